// The tree changes every application announces (children-changed,
// property-change:accessible-role), tallied per application. They only say
// where to search first (a window found too large for a search by hand):
// Firefox and Chromium change their trees without announcing it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The listener is registered for every tree change; before, nothing is known.
void atspiNoteTreeChangesHeard();
// A children or role change announced by the application on `busName`.
void atspiNoteTreeChange(const std::string& busName);

// How many tree changes were delivered so far; nothing until they are heard.
std::optional<uint64_t> atspiTreeChangesSoFar();
// True when the application on `busName` announced no change after the
// first `mark` delivered; false when the tally cannot tell any more.
bool atspiTreeUnchangedSince(const std::string& busName, uint64_t mark);
