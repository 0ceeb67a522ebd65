#include "core/data_locations.h"

#include "util/files.h"
#include "util/json.h"
#include "util/text.h"
#include "util/web_address.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kExecutablePathBuffer = 1024;

std::string startupWorkingDirectory() {
    // Taken once: a relative start path is relative to where the process began,
    // and the backend launch changes the working directory later.
    static const std::string cwd = [] {
        char buffer[4096];
        return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
    }();
    return cwd;
}

std::string envValue(const char* name) {
    const char* value = getenv(name);
    return value ? std::string(value) : std::string();
}

// Reads a dictionary value with the platform's boolValue rules: booleans,
// numbers (non-zero) and strings ("YES"/"true"/"y"/"t" or a non-zero number).
bool boolReading(const Json& value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (!value.is_string())
        return false;
    std::string text = value.get<std::string>();
    size_t i = text.find_first_not_of(" \t\n\r");
    if (i == std::string::npos)
        return false;
    char c = text[i];
    if (c == '+' || c == '-')
        c = i + 1 < text.size() ? text[i + 1] : '0';
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
        return true;
    if (c >= '1' && c <= '9')
        return true;
    return false;
}

Json infoDictionary() {
    auto text = readUtf8File(pathJoin(bundleContentsFolder(), "Info.json"));
    if (!text)
        return Json::object();
    Json parsed = Json::parse(*text, nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

} // namespace

std::string supportFolder() {
    std::string xdg = envValue("XDG_DATA_HOME");
    if (!xdg.empty())
        return xdg;
    std::string home = envValue("HOME");
    return home.empty() ? std::string() : pathJoin(home, ".local/share");
}

namespace {
std::optional<std::string> g_executable_path_override;
}

void overrideExecutablePathForTesting(std::optional<std::string> path) { g_executable_path_override = std::move(path); }

std::string executablePath() {
    if (g_executable_path_override)
        return *g_executable_path_override;
    std::string path;
    if (auto* execfn = reinterpret_cast<const char*>(getauxval(AT_EXECFN)))
        path = execfn;
    if (path.empty()) {
        char buffer[kExecutablePathBuffer];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
            return "";
        path.assign(buffer, static_cast<size_t>(n));
    }
    if (path.front() != '/')
        path = pathJoin(startupWorkingDirectory(), path);
    if (path.size() >= kExecutablePathBuffer)
        return "";
    return path;
}

std::string bundleContentsFolder() {
    std::string exe = executablePath();
    if (exe.empty())
        return "";
    return removeLastPathComponent(removeLastPathComponent(exe));
}

std::string bundleResourceFolder() {
    std::string contents = bundleContentsFolder();
    return contents.empty() ? "" : pathJoin(contents, "Resources");
}

std::optional<std::string> infoDictionaryString(const std::string& key) {
    Json info = infoDictionary();
    auto it = info.find(key);
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool bundleIsManaged() {
    Json info = infoDictionary();
    auto it = info.find("TOCKWISEManagedRoot");
    return it != info.end() && boolReading(*it);
}

std::string managedDataRoot() {
    std::string support = supportFolder();
    return support.empty() ? "" : pathJoin(support, "TockWise/Capture");
}

std::optional<std::string> projectRootFromExecutable() {
    if (bundleIsManaged()) {
        std::string root = managedDataRoot();
        if (root.empty())
            return std::nullopt;
        return root;
    }
    std::string exe = executablePath();
    if (exe.empty())
        return std::nullopt;
    std::string candidate = exe;
    for (int i = 0; i < 4; ++i)
        candidate = removeLastPathComponent(candidate);
    for (const char* marker : {"config", "data", "runtime"}) {
        if (pathExists(pathJoin(candidate, marker)))
            return candidate;
    }
    return removeLastPathComponent(removeLastPathComponent(candidate));
}

std::string runtimeDataDir() {
    auto root = projectRootFromExecutable();
    return root ? pathJoin(*root, "runtime/state") : "";
}

std::string localHelperStateRoot() {
    if (bundleIsManaged()) {
        std::string managed = managedDataRoot();
        if (!managed.empty())
            return pathJoin(managed, "runtime/state");
    }
    return inSupportFolderElseProjectRoot("TockWise/HelperState", "runtime/state");
}

std::string inSupportFolderElseProjectRoot(const std::string& supportRelative, const std::string& projectRelative) {
    std::string support = supportFolder();
    if (!support.empty())
        return pathJoin(support, supportRelative);
    auto root = projectRootFromExecutable();
    if (root && !root->empty())
        return pathJoin(*root, projectRelative);
    return "";
}

std::string localFrontmostPath() {
    std::string folder = localHelperStateRoot();
    createFolderWithParents(folder);
    return pathJoin(folder, "frontmost.json");
}

std::string windowUrlPath() {
    return pathJoin(removeLastPathComponent(localFrontmostPath()), "window_url.txt");
}

std::optional<std::string> readWindowUrl() {
    auto text = readUtf8File(windowUrlPath());
    if (!text)
        return std::nullopt;
    std::string trimmed = trimWhitespace(*text);
    if (!isRecordedLoopbackAddress(trimmed))
        return std::nullopt;
    return trimmed;
}

std::optional<std::string> bundledBackendExecutable() {
    std::string contents = bundleContentsFolder();
    if (contents.empty())
        return std::nullopt;
    std::string exe = pathJoin(contents, "Resources/tockwise-backend/tockwise-backend");
    if (!isExecutableFile(exe))
        return std::nullopt;
    return exe;
}

std::string bundledProgramRoot() {
    auto exe = bundledBackendExecutable();
    if (!exe || exe->empty())
        return "";
    return removeLastPathComponent(*exe);
}
