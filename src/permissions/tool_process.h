// Runs the system tools of the permission steps (the signature tool, the
// privileged trust request) as argument vectors: no shell ever parses a path.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class CollectedStream { Output, Error };

// Starts argv[0] with `argv`, standard input and environment inherited,
// collects `stream` to its end (the other output is discarded) and waits for
// the program to end. nullopt when it cannot be started. A program still
// running after `limitSeconds` is killed; what it wrote until then is returned.
std::optional<std::string> runToolCollecting(const std::vector<std::string>& argv, CollectedStream stream,
                                             double limitSeconds);

// Starts `argv` (argv[0] looked up in PATH when it has no slash) with both
// outputs discarded, then turns the main context in slices of `sliceSeconds`
// until the program ends or `limitSeconds` have passed; a program still running
// then is sent SIGTERM and reaped later. False when it could not be started.
bool runToolPumpingMainContext(const std::vector<std::string>& argv, double limitSeconds, double sliceSeconds);
