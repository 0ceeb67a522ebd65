// The attempts ledger (permission-attempts.json) and the force marker
// (force_permission_prompt), both in the runtime data folder.
#pragma once

#include "util/json.h"

#include <string>

// <runtime data>/permission-attempts.json; "" without a runtime data folder.
std::string permissionAttemptsPath();
// The ledger object; empty when it is missing, unreadable, oversized, not
// JSON or not an object.
Json readPermissionAttempts();
// Records a prompt for `permission` under the current signing identity,
// replacing that permission's entry whole and keeping everything else.
void rememberPermissionPromptAttempt(const std::string& permission);
// A prompt was recorded for `permission` under the current identity.
bool permissionPromptWasAttempted(const std::string& permission);

// Reading rules of an entry: "requested" counts when it is true or a non-zero
// number; text fields read strings as they are, numbers as their decimal text,
// anything else (absent included) as "".
bool attemptCountsAsRequested(const Json& entry);
std::string attemptText(const Json& entry, const char* key);

std::string forcePermissionPromptPath();
bool forcePermissionPromptPresent();
void clearForcePermissionPrompt();
