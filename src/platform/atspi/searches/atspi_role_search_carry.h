// Searches by role alone, carried from one snapshot to the next. Their answer
// changes only with the shape of the tree or an element's role, and a
// toolkit announces both (children-changed, property-change:accessible-role),
// which the application registry's listener hears from every application
// (atspi_tree_changes.h). While the application a search ran in has announced
// neither since, its answer is still the toolkit's. It spares a heartbeat, and an activation, the walk of
// the application's whole tree that the toolkit makes for such a search.
#pragma once

#include "platform/atspi/elements/atspi_element.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The carried answer of the search `key` in the application on `busName`,
// nothing when there is none or that application announced a change since.
std::optional<std::vector<std::shared_ptr<AtspiElement>>> atspiCarriedRoleSearch(const std::string& key, const std::string& busName);

// Carries what the search `key` found. `mark` is atspiTreeChangesSoFar() from
// before the search, so a change delivered while it ran undoes the answer.
void atspiCarryRoleSearch(const std::string& key, const std::string& busName, KeptAccessibles found, uint64_t mark);
