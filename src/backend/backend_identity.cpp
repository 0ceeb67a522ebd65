#include "backend/backend_identity.h"

#include "app/data_locations.h"
#include "util/files.h"

std::optional<std::string> bundledBackendExecutable() {
    std::string contents = bundleContentsFolder();
    if (contents.empty())
        return std::nullopt;
    std::string exe = pathJoin(contents, "Resources/tockwise-backend/tockwise-backend");
    if (!isExecutableFile(exe))
        return std::nullopt;
    return exe;
}
