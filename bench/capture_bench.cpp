// Cost of capturing one application over the accessibility bus: the whole
// snapshot, the capture part of it (observer, window number, title and
// evidence), and the two tree walks with how far they got. Needs a desktop
// with the application in front; bench/capture_bench.py sets that up with
// the fixture application and passes TOCKWISE_BENCH_PID and TOCKWISE_BENCH_APP.
// The main loop runs between two snapshots, as in the helper: what one
// snapshot has read is forgotten before the next.
#include "capture/ax_observer.h"
#include "capture/context_evidence.h"
#include "capture/front_window.h"
#include "capture/snapshot_writer.h"
#include "capture/title_resolution.h"
#include "platform/atspi/atspi_desktop.h"
#include "platform/atspi/elements/atspi_element.h"
#include "platform/atspi/vocabulary/atspi_vocabulary.h"
#include "support/dbus_message_count.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <string>
#include <unistd.h>

namespace {

// Forwards to the real desktop and counts the accessibility reads.
class CountingDesktop final : public DesktopInspection {
public:
    explicit CountingDesktop(DesktopInspection& real) : real_(real) {}
    uint64_t reads = 0;

    AXRef axCreateApplication(int32_t pid) override { return real_.axCreateApplication(pid); }
    int axCopyAttributeValue(const AXRef& element, const std::string& attribute, AXValue& value) override {
        ++reads;
        return real_.axCopyAttributeValue(element, attribute, value);
    }
    AXWindowNumberFunction axLookupWindowNumberFunction() override { return real_.axLookupWindowNumberFunction(); }
    std::unique_ptr<AXObserver> axCreateObserver(int32_t pid, AXObserverCallback callback) override {
        return real_.axCreateObserver(pid, std::move(callback));
    }
    void axWillReadChildren(const std::vector<AXRef>& elements) override { real_.axWillReadChildren(elements); }
    int axCopyChildren(const AXRef& element, size_t most, AXValue& value) override {
        ++reads;
        return real_.axCopyChildren(element, most, value);
    }
    bool axIsProcessTrusted() override { return real_.axIsProcessTrusted(); }
    void axPromptForTrust() override {}
    std::optional<std::vector<WindowListEntry>> cgWindowList() override { return real_.cgWindowList(); }
    WindowImageFunction cgLookupWindowImageFunction() override { return real_.cgLookupWindowImageFunction(); }
    bool cgPreflightScreenCaptureAccess() override { return real_.cgPreflightScreenCaptureAccess(); }
    void cgRequestScreenCaptureAccess() override {}
    std::optional<RunningApplication> frontmostApplication() override { return real_.frontmostApplication(); }
    std::vector<RunningApplication> runningApplications() override { return real_.runningApplications(); }
    std::optional<OwnWindow> ownMainWindow() override { return real_.ownMainWindow(); }
    std::optional<OwnWindow> ownKeyWindow() override { return real_.ownKeyWindow(); }
    std::optional<UserIdle> userIdle() override { return real_.userIdle(); }
    bool frontChangeWaiting() override { return real_.frontChangeWaiting(); }

private:
    DesktopInspection& real_;
};

struct Target {
    int32_t pid = 0;
    std::string app;
};

Target target() {
    const char* pid = std::getenv("TOCKWISE_BENCH_PID");
    const char* app = std::getenv("TOCKWISE_BENCH_APP");
    return {pid ? std::atoi(pid) : 0, app ? app : ""};
}

CountingDesktop& countingDesktop() {
    static CountingDesktop desktop = [] {
        setDesktopInspection(nullptr);
        return CountingDesktop(desktopInspection());
    }();
    setDesktopInspection(&desktop);
    return desktop;
}

double percentile95(const std::vector<double>& values) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Bus calls and AX reads per iteration.
template <typename Body>
void measure(benchmark::State& state, Body&& body) {
    Target t = target();
    if (t.pid <= 0) {
        state.SkipWithError("run through bench/capture_bench.py (TOCKWISE_BENCH_PID unset)");
        return;
    }
    CountingDesktop& desktop = countingDesktop();
    const uint64_t calls = atspiCallCount();
    const uint64_t roundTrips = atspiRoundTripCount();
    const uint64_t reads = desktop.reads;
    const uint64_t sent = dbusMessagesSent();
    for (auto _ : state) {
        // Between two snapshots the helper's main loop runs, which ends what
        // libatspi may answer from its cache.
        state.PauseTiming();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        state.ResumeTiming();
        body(state, t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["dbus_messages"] = static_cast<double>(dbusMessagesSent() - sent) / n;
    state.counters["atspi_calls"] = static_cast<double>(atspiCallCount() - calls) / n;
    state.counters["round_trips"] = static_cast<double>(atspiRoundTripCount() - roundTrips) / n;
    state.counters["ax_reads"] = static_cast<double>(desktop.reads - reads) / n;
}

void BM_Snapshot(benchmark::State& state) {
    const std::string path = "/tmp/tockwise-capture-bench-" + std::to_string(getpid()) + ".json";
    measure(state, [&](benchmark::State&, const Target&) { writeFrontmostSnapshot(path); });
    unlink(path.c_str());
}

// The snapshot without its up-to-50-ms event turn, the writer and the probes.
void BM_Capture(benchmark::State& state) {
    measure(state, [](benchmark::State&, const Target& t) {
        bindAXObserver(t.pid);
        benchmark::DoNotOptimize(snapshotWindowId(t.pid, true));
        benchmark::DoNotOptimize(bestTitleForPid(t.pid, t.app));
    });
    resetAXObserver();
}

// Finding the application element of a pid, as each snapshot does several times.
void BM_ResolveApplication(benchmark::State& state) {
    measure(state, [](benchmark::State&, const Target& t) {
        benchmark::DoNotOptimize(desktopInspection().axCreateApplication(t.pid));
    });
}

void BM_EvidenceWalk(benchmark::State& state) {
    double visited = 0;
    double deadlines = 0;
    measure(state, [&](benchmark::State&, const Target& t) {
        WalkStats stats;
        benchmark::DoNotOptimize(axEvidenceForPid(t.pid, t.app, &stats));
        visited += stats.visited;
        deadlines += stats.deadlineReached ? 1 : 0;
    });
    state.counters["visited"] = visited / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["deadline_hit"] = deadlines / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

void BM_TitleTreeWalk(benchmark::State& state) {
    double visited = 0;
    measure(state, [&](benchmark::State&, const Target& t) {
        WalkStats stats;
        benchmark::DoNotOptimize(axTreeTitleForPid(t.pid, t.app, kTitleTreeDepth, &stats));
        visited += stats.visited;
    });
    state.counters["visited"] = visited / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

// The front window's document, found the two ways the capture can: one
// collection query that the toolkit answers from its own tree, or a
// breadth-first search over the bus (role, states and children of every
// element on the way). Bus calls are counted by hand here.
GObjectPtr<AtspiAccessible> activeFrame(int32_t pid) {
    auto app = atspiElement(atspiCreateApplication(pid));
    if (!app)
        return nullptr;
    auto count = atspiChildCount(app->accessible());
    for (int i = 0; count && i < *count; ++i) {
        auto child = atspiChildAt(app->accessible(), i);
        if (child && atspiHasState(child.get(), ATSPI_STATE_ACTIVE))
            return child;
    }
    return nullptr;
}

bool isShowingDocument(AtspiAccessible* accessible, double& calls) {
    calls += 2;
    AtspiRole role = atspi_accessible_get_role(accessible, nullptr);
    return atspiRoleIsDocument(role) && atspiHasState(accessible, ATSPI_STATE_SHOWING);
}

// The front window of the benchmark's target; the benchmark is skipped without one.
GObjectPtr<AtspiAccessible> activeFrameOrSkip(benchmark::State& state) {
    auto frame = activeFrame(target().pid);
    if (!frame)
        state.SkipWithError("no active window");
    return frame;
}

void BM_DocumentByCollection(benchmark::State& state) {
    auto frame = activeFrameOrSkip(state);
    if (!frame)
        return;
    double calls = 0;
    bool found = false;
    for (auto _ : state) {
        GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(frame.get()));
        g_autoptr(GArray) states = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
        AtspiStateType showing = ATSPI_STATE_SHOWING;
        g_array_append_val(states, showing);
        GObjectPtr<AtspiStateSet> stateSet(atspi_state_set_new(states));
        g_autoptr(GArray) roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
        for (AtspiRole role : kAtspiDocumentRoles)
            g_array_append_val(roles, role);
        GObjectPtr<AtspiMatchRule> rule(atspi_match_rule_new(stateSet.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                             ATSPI_Collection_MATCH_ALL, roles,
                                                             ATSPI_Collection_MATCH_ANY, nullptr,
                                                             ATSPI_Collection_MATCH_ALL, FALSE));
        GArray* matches = collection ? atspi_collection_get_matches(collection.get(), rule.get(),
                                                                    ATSPI_Collection_SORT_ORDER_CANONICAL, 8, TRUE,
                                                                    nullptr)
                                     : nullptr;
        calls += 1;
        found = matches && matches->len > 0;
        for (guint i = 0; matches && i < matches->len; ++i)
            g_object_unref(g_array_index(matches, AtspiAccessible*, i));
        if (matches)
            g_array_unref(matches);
    }
    state.counters["atspi_calls"] = calls / static_cast<double>(state.iterations());
    state.counters["found"] = found ? 1 : 0;
}

void BM_DocumentByBreadthFirst(benchmark::State& state) {
    auto frame = activeFrameOrSkip(state);
    if (!frame)
        return;
    double calls = 0;
    double visited = 0;
    bool found = false;
    for (auto _ : state) {
        found = false;
        std::deque<GObjectPtr<AtspiAccessible>> queue;
        queue.push_back(GObjectPtr<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(frame.get()))));
        while (!queue.empty() && !found) {
            GObjectPtr<AtspiAccessible> element = std::move(queue.front());
            queue.pop_front();
            visited += 1;
            if (isShowingDocument(element.get(), calls)) {
                found = true;
                break;
            }
            calls += 1;
            auto count = atspiChildCount(element.get());
            for (int i = 0; count && i < *count; ++i) {
                calls += 1;
                if (auto child = atspiChildAt(element.get(), i))
                    queue.push_back(std::move(child));
            }
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["atspi_calls"] = calls / n;
    state.counters["visited"] = visited / n;
    state.counters["found"] = found ? 1 : 0;
}

// One snapshot per repetition, so median and p95 are over single snapshots.
void perSnapshot(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(40)
        ->ComputeStatistics("p95", percentile95)
        ->ComputeStatistics("max", largest)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Snapshot)->Apply(perSnapshot);
BENCHMARK(BM_Capture)->Apply(perSnapshot);
BENCHMARK(BM_ResolveApplication)->Apply(perSnapshot);
BENCHMARK(BM_EvidenceWalk)->Apply(perSnapshot);
BENCHMARK(BM_TitleTreeWalk)->Apply(perSnapshot);
BENCHMARK(BM_DocumentByCollection)->Apply(perSnapshot);
BENCHMARK(BM_DocumentByBreadthFirst)->Apply(perSnapshot);

} // namespace

BENCHMARK_MAIN();
