// The runtime copy of the backend under the project root, kept while its
// identity matches the bundle copy's and replaced when it is stale.
#pragma once

#include <optional>
#include <string>

// (project root)/runtime/backend/tockwise-backend/tockwise-backend
std::string runtimeBackendExecutable(const std::string& projectRoot);

// Replaces the runtime folder with a copy of the bundle's backend folder.
// `outIdentity`, when given, receives the bundle identity before copying.
bool copyBundledBackendToRuntime(const std::string& projectRoot, std::optional<std::string>* outIdentity = nullptr);

// True when a runtime copy is usable afterwards.
bool ensureRuntimeBackend(const std::string& projectRoot);
