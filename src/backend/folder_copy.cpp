#include "backend/folder_copy.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool failWith(const std::error_code& error, const fs::path& staging, std::string& errorDescription) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    errorDescription = error.message();
    if (errorDescription.empty())
        errorDescription = "unknown";
    return false;
}

} // namespace

bool replaceFolderWithCopy(const std::string& source, const std::string& destination, std::string& errorDescription) {
    if (source.empty() || destination.empty()) {
        errorDescription = "unknown";
        return false;
    }
    const fs::path target(destination);
    const fs::path staging(destination + ".partial");
    std::error_code ignored;
    fs::create_directories(target.parent_path(), ignored);
    fs::remove_all(target, ignored);
    fs::remove_all(staging, ignored);

    std::error_code error;
    fs::copy(source, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error)
        return failWith(error, staging, errorDescription);
    fs::rename(staging, target, error);
    if (error)
        return failWith(error, staging, errorDescription);
    return true;
}
