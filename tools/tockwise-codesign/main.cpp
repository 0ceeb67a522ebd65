// tockwise-codesign: the signature details and the code-signing trust store of
// Tockwise Capture.
//
//   tockwise-codesign -dvv PATH                      details of PATH on stderr
//   tockwise-codesign find-identity -v -p codesigning  trusted identities on stdout
//   tockwise-codesign add-trusted-cert PATH           trust a signing certificate
#include "signature_details.h"
#include "trust_store.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The Resources folder of the bundle that holds this tool
// (Contents/MacOS/tockwise-codesign -> Contents/Resources).
std::string ownResourceFolder() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "";
    std::string path(buffer, static_cast<size_t>(n));
    for (int i = 0; i < 2; ++i) {
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return "";
        path.resize(slash);
    }
    return path + "/Resources";
}

int usage() {
    std::fputs("usage: tockwise-codesign -dvv PATH\n"
               "       tockwise-codesign find-identity [-v] [-p codesigning]\n"
               "       tockwise-codesign add-trusted-cert PATH\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "-dvv")
        return displaySignatureDetails(args[1], ownResourceFolder());
    if (!args.empty() && args[0] == "find-identity")
        return findIdentities(std::vector<std::string>(args.begin() + 1, args.end()));
    if (args.size() == 2 && args[0] == "add-trusted-cert")
        return addTrustedCertificate(args[1]);
    return usage();
}
