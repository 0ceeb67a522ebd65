// Every folder and file of the shell, derived from the user's data folder,
// the path the shell was started by and the bundle's managed flag.
#pragma once

#include <optional>
#include <string>

// $XDG_DATA_HOME, else $HOME/.local/share; "" when neither is set.
std::string supportFolder();
// The path the executable was started by, absolute; "" when it is unknown
// or longer than the 1024-byte limit.
std::string executablePath();
// The executable path without its last two components.
std::string bundleContentsFolder();
std::string bundleResourceFolder();
// A text value of Contents/Info.json; an unreadable or non-JSON file has none.
std::optional<std::string> infoDictionaryString(const std::string& key);
// Tests stand in for the path the process was started by; "" = unavailable.
void overrideExecutablePathForTesting(std::optional<std::string> path);

// support folder + `supportRelative`, else project root + `projectRelative`, else "".
std::string inSupportFolderElseProjectRoot(const std::string& supportRelative, const std::string& projectRelative);

bool bundleIsManaged();
std::string managedDataRoot();
std::optional<std::string> projectRootFromExecutable();
std::string runtimeDataDir();
std::string localHelperStateRoot();
std::string localFrontmostPath();
std::string windowUrlPath();
std::optional<std::string> readWindowUrl();
// Contents/Resources/tockwise-backend/tockwise-backend, when it is executable.
std::optional<std::string> bundledBackendExecutable();
// The folder of the bundled backend; "" without one.
std::string bundledProgramRoot();
