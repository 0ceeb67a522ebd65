// A bundle in a temporary folder whose shell path the code under test takes
// for its own, with a scripted stand-in for the signature tool. The user's
// data folder is <temp>/xdg; the project root is <temp>/<folder>.
#pragma once

#include "support/temp_folder.h"

#include <optional>
#include <string>
#include <vector>

class SigningBundle {
public:
    // `folder` is the path of the project root below the temporary folder.
    explicit SigningBundle(const std::string& folder = "repo", bool managed = false);
    ~SigningBundle();
    SigningBundle(const SigningBundle&) = delete;
    SigningBundle& operator=(const SigningBundle&) = delete;

    // The stand-in tool writes exactly `text` to stderr (and `stdoutText` to
    // stdout), for every command, and logs its arguments.
    void toolPrints(const std::string& text, const std::string& stdoutText = "");
    // Signature details in the tool's own form.
    void toolDescribes(const std::string& authority, const std::string& fingerprint);
    // How often the tool ran since the last call.
    int takeToolRuns();

    const std::string& root() const { return root_; }
    std::string contents() const { return root_ + "/build/bundle/TockwiseCapture.app/Contents"; }
    std::string tool() const { return contents() + "/MacOS/tockwise-codesign"; }
    std::string runtime() const;
    std::string inRuntime(const std::string& name) const { return runtime() + "/" + name; }

    TempFolder temp;

private:
    ScopedEnv dataHome_;
    std::string root_;
    std::string log_;
};

// Runs a shell command line; its exit status.
int runCommand(const std::string& command);
// A path quoted for a shell command line.
std::string shellQuoted(const std::string& path);
