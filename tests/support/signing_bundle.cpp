#include "support/signing_bundle.h"

#include "core/data_locations.h"
#include "util/files.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

SigningBundle::SigningBundle(const std::string& folder, bool managed)
    : dataHome_("XDG_DATA_HOME", (temp / "xdg").c_str()) {
    root_ = temp / folder;
    log_ = temp / "tool-runs.log";
    temp.write(folder + "/build/bundle/TockwiseCapture.app/Contents/Info.json",
               managed ? R"({"TOCKWISEManagedRoot": true})" : R"({"TOCKWISEManagedRoot": false})");
    temp.write(folder + "/build/bundle/TockwiseCapture.app/Contents/MacOS/tockwise-capture", "", 0755);
    overrideExecutablePathForTesting(contents() + "/MacOS/tockwise-capture");
    createFolderWithParents(runtime());
}

SigningBundle::~SigningBundle() { overrideExecutablePathForTesting(std::nullopt); }

std::string SigningBundle::runtime() const { return runtimeDataDir(); }

void SigningBundle::toolPrints(const std::string& text, const std::string& stdoutText) {
    std::string errFile = temp / "tool-stderr.txt";
    std::string outFile = temp / "tool-stdout.txt";
    writeFileAtomically(errFile, text);
    writeFileAtomically(outFile, stdoutText);
    writeFileAtomically(tool(), "#!/bin/sh\necho \"$*\" >> " + shellQuoted(log_) + "\ncat " + shellQuoted(errFile) +
                                    " >&2\ncat " + shellQuoted(outFile) + "\n");
    chmod(tool().c_str(), 0755);
}

void SigningBundle::toolDescribes(const std::string& authority, const std::string& fingerprint) {
    toolPrints("Executable=x\nIdentifier=com.tockwise.capture\nCDHash=" + fingerprint + "\nAuthority=" + authority +
               "\n");
}

int SigningBundle::takeToolRuns() {
    auto log = readWholeFile(log_);
    removeFile(log_);
    if (!log)
        return 0;
    int runs = 0;
    for (char c : *log)
        runs += c == '\n';
    return runs;
}

int runCommand(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellQuoted(const std::string& path) {
    std::string quoted = "'";
    for (char c : path) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
