// Turns the shell's frontmost.json into the current context and a timeline
// of context changes with their durations.
#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <string>

class ActivityTracker {
public:
    // Takes one reading of the snapshot file; a new context closes the
    // running timeline entry and opens another.
    void observe(const nlohmann::json& snapshot, double now);
    void observeMissing(double now);

    // {"status", "current", "timeline" (newest first), "totals"}.
    nlohmann::json state(double now) const;

private:
    struct Segment {
        std::string key;
        std::string app;
        std::string title;
        std::string detail;
        std::string kind;  // "app", "away" or "setup"
        double startedAt = 0;
        double endedAt = 0;  // 0 while running
    };

    void switchTo(Segment next, double at);

    mutable std::mutex mutex_;
    std::deque<Segment> segments_;  // oldest first
    nlohmann::json current_ = nlohmann::json::object();
    std::string status_ = "waiting";
    double lastSnapshotAt_ = 0;
    uint64_t lastSequence_ = 0;
    int64_t lastHelperPid_ = 0;
};
