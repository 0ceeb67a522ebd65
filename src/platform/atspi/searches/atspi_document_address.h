// The address of the document a window shows: the document attributes of the
// page on show below it, found among the documents a browser keeps per tab.
#pragma once

#include "platform/atspi/elements/atspi_element.h"

#include <memory>
#include <string>

// The address of the page on show. Background tabs keep their documents in
// the tree. The focused document first: a browser moves the focus to the
// page of the tab it switches to at once, while it marks that page and the
// one before as showing or not only a moment later. Else the first showing
// document below the window that names one.
// "" when none names one.
std::string atspiDocumentAddressBelow(const std::shared_ptr<AtspiElement>& root);
