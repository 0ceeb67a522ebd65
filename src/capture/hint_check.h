// A check that what snapshots carry to the next never changes a record: with
// TOCKWISE_HINT_CHECK naming a file, each written record is made again at
// once without the hints earlier snapshots left, and again with them
// scrambled, and all three are appended to that file as JSON lines, each
// saying whether one of its walks ran out of time (then it may have got less
// far, whatever the hints).
#pragma once

#include "platform/snapshot_scope.h"
#include "util/json.h"

#include <functional>
#include <optional>

// Whether the check is asked for; read once.
bool hintCheckWanted();

// Appends `written` (`outOfTime` when a walk of it ran out of time) and what
// `readAgain` makes in a new scope for each other way of taking the hints
// (nothing for one that gave way).
void appendHintCheck(const Json& written, bool outOfTime, const std::function<std::optional<Json>()>& readAgain);
