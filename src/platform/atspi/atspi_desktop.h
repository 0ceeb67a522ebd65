// The AT-SPI side of desktop inspection, in the AX vocabulary: the AX
// attributes and where each comes from on AT-SPI.
#pragma once

#include "platform/atspi/events/atspi_applications.h"
#include "platform/desktop_inspection.h"

int atspiCopyAttributeValue(const AXRef& element, const std::string& attribute, AXValue& value);
// AXChildren cut to its first `most`, reading no element past them.
int atspiCopyChildren(const AXRef& element, size_t most, AXValue& value);
std::unique_ptr<AXObserver> atspiCreateObserver(int32_t pid, AXObserverCallback callback);
// Lists the children of `elements`, and reads what places the first few of
// each, in one round trip each for all of them.
void atspiWillReadChildren(const std::vector<AXRef>& elements);
