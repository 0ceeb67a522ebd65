// Whether each element is shown, left out for its children or hidden, and the
// reads ahead that ask what tells it of many elements at once.
#pragma once

#include "platform/atspi/elements/atspi_element.h"
#include "platform/atspi/vocabulary/atspi_presentation.h"

#include <atspi/atspi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Children as unresolved indexes into `element`; nullopt when they cannot be counted.
std::optional<std::vector<std::shared_ptr<AtspiElement>>> atspiChildrenOf(const std::shared_ptr<AtspiElement>& element);
// The children the walks and the searches by hand look through: all of them,
// but of a long list in a toolkit whose every child costs a pass through the
// list (GTK 3), only as many as a presented list takes.
std::optional<std::vector<std::shared_ptr<AtspiElement>>> atspiChildrenLookedThrough(
    const std::shared_ptr<AtspiElement>& element);
// Whether the element's value is its text.
bool atspiHoldsText(const std::shared_ptr<AtspiElement>& element);
// The accessibles of elements [from, from + count), resolved.
std::vector<AtspiAccessible*> atspiAccessiblesOf(const std::vector<std::shared_ptr<AtspiElement>>& elements,
                                                 size_t from = 0, size_t count = SIZE_MAX);
// Lists the children of `parents` in one round trip and reads what places
// the first few of each (at most `most` of each) in another; those children.
std::vector<std::shared_ptr<AtspiElement>> atspiReadFirstChildrenOf(
    const std::vector<std::shared_ptr<AtspiElement>>& parents, size_t most);
// The presented tree's source on AT-SPI: children, placement and read-ahead.
const PresentationSource<std::shared_ptr<AtspiElement>>& atspiPresentation();
