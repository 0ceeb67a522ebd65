#include "activity_tracker.h"

#include <algorithm>
#include <map>
#include <vector>

using nlohmann::json;

namespace {

constexpr size_t kTimelineLength = 60;
// A snapshot older than this means capture has stopped writing.
constexpr double kStaleSeconds = 20.0;
constexpr size_t kExcerptPreview = 240;

std::string text(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double number(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Cuts at a UTF-8 boundary so the JSON stays valid.
std::string preview(const std::string& value, size_t limit) {
    if (value.size() <= limit)
        return value;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return value.substr(0, cut) + "…";
}

std::string contextDetail(const json& snapshot) {
    for (const char* key : {"url", "document_path_if_exposed", "document_chat_email_page_title", "selected_tab_or_item"}) {
        std::string value = text(snapshot, key);
        if (!value.empty())
            return value;
    }
    return "";
}

} // namespace

void ActivityTracker::switchTo(Segment next, double at) {
    if (!segments_.empty()) {
        Segment& running = segments_.back();
        if (running.key == next.key)
            return;
        running.endedAt = std::max(at, running.startedAt);
    }
    next.startedAt = at;
    segments_.push_back(std::move(next));
    while (segments_.size() > kTimelineLength)
        segments_.pop_front();
}

void ActivityTracker::observe(const json& snapshot, double now) {
    std::lock_guard lock(mutex_);
    auto sequence = snapshot.value("sequence", uint64_t{0});
    auto helperPid = snapshot.value("helper_pid", int64_t{0});
    if (sequence == lastSequence_ && helperPid == lastHelperPid_ && sequence != 0)
        return;
    lastSequence_ = sequence;
    lastHelperPid_ = helperPid;
    double at = number(snapshot, "ts");
    lastSnapshotAt_ = at > 0 ? at : now;

    std::string phase = text(snapshot, "permission_phase");
    std::string boundary = text(snapshot, "system_boundary");
    Segment next;
    if (!phase.empty() && phase != "running") {
        status_ = "setup";
        next = {"setup:" + phase, "Setting up", "Waiting for the " + phase + " permission", "", "setup"};
    } else if (boundary == "lock" || boundary == "sleep") {
        status_ = "away";
        next = {"away:" + boundary, "Away", boundary == "lock" ? "Screen locked" : "Computer asleep", "", "away"};
    } else {
        status_ = "capturing";
        std::string app = text(snapshot, "app");
        std::string title = text(snapshot, "title");
        std::string detail = contextDetail(snapshot);
        next = {"app:" + app + "\x1f" + title + "\x1f" + detail, app, title, detail, "app"};
    }
    switchTo(std::move(next), lastSnapshotAt_);

    current_ = {
        {"app", text(snapshot, "app")},
        {"title", text(snapshot, "title")},
        {"title_source", text(snapshot, "title_source")},
        {"bundle_id", text(snapshot, "bundle_id")},
        {"pid", snapshot.value("pid", int64_t{0})},
        {"window_id", snapshot.value("window_id", int64_t{0})},
        {"url", text(snapshot, "url")},
        {"document", text(snapshot, "document_path_if_exposed")},
        {"page_title", text(snapshot, "document_chat_email_page_title")},
        {"selected", text(snapshot, "selected_tab_or_item")},
        {"focused_role", text(snapshot, "focused_role")},
        {"excerpt", preview(text(snapshot, "visible_excerpt"), kExcerptPreview)},
        {"confidence", number(snapshot, "capture_confidence")},
        {"secure_excluded", snapshot.value("secure_excluded", false)},
        {"ax_trusted", snapshot.value("ax_trusted", false)},
        {"screen_recording_granted", snapshot.value("screen_recording_granted", false)},
        {"permission_phase", phase},
        {"system_boundary", boundary},
        {"sequence", sequence},
        {"captured_at", lastSnapshotAt_},
    };
}

void ActivityTracker::observeMissing(double) {
    std::lock_guard lock(mutex_);
    if (lastSnapshotAt_ == 0)
        status_ = "waiting";
}

json ActivityTracker::state(double now) const {
    std::lock_guard lock(mutex_);
    std::string status = status_;
    if (lastSnapshotAt_ > 0 && now - lastSnapshotAt_ > kStaleSeconds)
        status = "paused";

    json timeline = json::array();
    std::map<std::string, double> totals;
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        double end = it->endedAt > 0 ? it->endedAt : now;
        double duration = std::max(0.0, end - it->startedAt);
        timeline.push_back({{"app", it->app}, {"title", it->title}, {"detail", it->detail}, {"kind", it->kind},
                            {"started_at", it->startedAt},
                            {"ended_at", it->endedAt > 0 ? json(it->endedAt) : json(nullptr)},
                            {"duration", duration}});
        if (it->kind == "app")
            totals[it->app] += duration;
    }
    std::vector<std::pair<std::string, double>> ranked(totals.begin(), totals.end());
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    json totalList = json::array();
    for (const auto& [app, seconds] : ranked)
        totalList.push_back({{"app", app}, {"seconds", seconds}});

    return {{"status", status}, {"now", now}, {"current", current_}, {"timeline", timeline}, {"totals", totalList}};
}
