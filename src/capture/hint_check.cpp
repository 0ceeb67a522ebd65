// The same record made again without hints, and with wrong ones, side by side.
#include "capture/hint_check.h"

#include "capture/element_walk.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const std::string& checkPath() {
    static const std::string path = [] {
        const char* named = std::getenv("TOCKWISE_HINT_CHECK");
        return std::string(named ? named : "");
    }();
    return path;
}

Json line(const char* hints, const Json& record, bool outOfTime) {
    Json entry = Json::object();
    entry["hints"] = hints;
    entry["out_of_time"] = outOfTime;
    entry["record"] = record;
    return entry;
}

} // namespace

bool hintCheckWanted() { return !checkPath().empty(); }

void appendHintCheck(const Json& written, bool outOfTime, const std::function<std::optional<Json>()>& readAgain) {
    std::string lines = line("taken", written, outOfTime).dump() + "\n";
    for (auto [hints, label] : {std::pair{SnapshotHints::SetAside, "set_aside"},
                                std::pair{SnapshotHints::Scrambled, "scrambled"}}) {
        std::optional<Json> again;
        const uint64_t walksBefore = walksOutOfTime();
        {
            SnapshotScope scope(hints);
            again = readAgain();
        }
        if (again)
            lines += line(label, *again, walksOutOfTime() != walksBefore).dump() + "\n";
    }
    std::ofstream out(checkPath(), std::ios::app | std::ios::binary);
    out << lines << std::flush;
}
