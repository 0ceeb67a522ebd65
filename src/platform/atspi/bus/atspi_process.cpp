// Which processes an application started, from /proc.
#include "platform/atspi/bus/atspi_process.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Deeper process trees than this are not an application's own.
constexpr int kMaxAncestry = 32;

} // namespace

bool processDescendsFrom(int32_t pid, int32_t ancestor, const ParentOfProcess& parentOf) {
    if (pid <= 1 || ancestor <= 0 || pid == ancestor)
        return false;
    int32_t current = pid;
    for (int step = 0; step < kMaxAncestry && current > 1; ++step) {
        const int32_t parent = parentOf(current);
        if (parent == ancestor)
            return true;
        if (parent == current)
            return false;
        current = parent;
    }
    return false;
}

bool processDescendsFrom(int32_t pid, int32_t ancestor) {
    return processDescendsFrom(pid, ancestor, parentOfProcess);
}

int32_t parentOfProcess(int32_t pid) {
    if (pid <= 0)
        return 0;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return 0;
    // "pid (comm) state ppid ...": the command may itself hold spaces and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long parent = 0;
    if (!(rest >> state >> parent))
        return 0;
    return static_cast<int32_t>(parent);
}
