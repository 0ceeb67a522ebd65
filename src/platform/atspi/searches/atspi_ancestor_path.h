// The path from an element up to one of its ancestors, carried to the next
// snapshot so that its elements are read with the first one at once.
#pragma once

#include "platform/atspi/elements/atspi_element.h"

#include <memory>
#include <vector>

// The elements from `root` down to its descendant `below`, each the parent of
// the next; empty when `root` is not among the first ancestors. The ancestors
// the last path from `below` went through are read with it at once.
std::vector<std::shared_ptr<AtspiElement>> atspiPathDownTo(const std::shared_ptr<AtspiElement>& root,
                                                           const std::shared_ptr<AtspiElement>& below);
