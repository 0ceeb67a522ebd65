// Cost of the X11 desktop queries a snapshot makes, on the X server of
// $DISPLAY (run it through bench/x11_desktop_bench.py for a private desktop
// with a known number of windows).
#include "platform/application_naming.h"
#include "platform/x11/x11_desktop.h"

#include <benchmark/benchmark.h>

#include <glib.h>

namespace {

// The desktop keeps what it read for one turn of the main loop, as long as a
// snapshot takes; each iteration is a turn of its own.
void endTurn(benchmark::State& state) {
    state.PauseTiming();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    state.ResumeTiming();
}

bool needsServer(benchmark::State& state) {
    if (x11WindowList())
        return true;
    state.SkipWithError("no X server on $DISPLAY");
    return false;
}

void BM_WindowList(benchmark::State& state) {
    if (!needsServer(state))
        return;
    size_t windows = 0;
    for (auto _ : state) {
        endTurn(state);
        auto list = x11WindowList();
        windows = list ? list->size() : 0;
        benchmark::DoNotOptimize(list);
    }
    state.counters["windows"] = static_cast<double>(windows);
}
BENCHMARK(BM_WindowList)->Unit(benchmark::kMicrosecond);

void BM_FrontmostApplication(benchmark::State& state) {
    if (!needsServer(state))
        return;
    for (auto _ : state) {
        endTurn(state);
        benchmark::DoNotOptimize(x11FrontmostApplication());
    }
}
BENCHMARK(BM_FrontmostApplication)->Unit(benchmark::kMicrosecond);

// What one snapshot asks of X11: the front application, the window list (for
// the window number, the title and the screen-recording check) and the frame
// of the front window.
void BM_SnapshotQueries(benchmark::State& state) {
    if (!needsServer(state))
        return;
    for (auto _ : state) {
        endTurn(state);
        benchmark::DoNotOptimize(x11FrontmostApplication());
        auto list = x11WindowList();
        if (list && !list->empty() && list->front().bounds)
            benchmark::DoNotOptimize(x11FrameOfReportedWindow(*list->front().bounds));
    }
}
BENCHMARK(BM_SnapshotQueries)->Unit(benchmark::kMicrosecond);

void BM_RunningApplications(benchmark::State& state) {
    if (!needsServer(state))
        return;
    size_t apps = 0;
    for (auto _ : state) {
        endTurn(state);
        auto running = x11RunningApplications();
        apps = running.size();
        benchmark::DoNotOptimize(running);
    }
    state.counters["apps"] = static_cast<double>(apps);
}
BENCHMARK(BM_RunningApplications)->Unit(benchmark::kMicrosecond);

void BM_CaptureWindowImage(benchmark::State& state) {
    if (!needsServer(state))
        return;
    auto list = x11WindowList();
    if (!list || list->empty() || !list->front().number) {
        state.SkipWithError("no window to capture");
        return;
    }
    const auto window = static_cast<uint32_t>(*list->front().number);
    for (auto _ : state)
        benchmark::DoNotOptimize(x11CaptureWindowImage(window));
}
BENCHMARK(BM_CaptureWindowImage)->Unit(benchmark::kMicrosecond);

// A name that matches no entry: the GTK id, two StartupWMClass and four
// desktop-id lookups, the worst case of one application per query.
void BM_DesktopEntryMiss(benchmark::State& state) {
    AppIdentityHints hints{"org.example.NotInstalled", "not-installed", "Not Installed"};
    for (auto _ : state)
        benchmark::DoNotOptimize(matchDesktopEntry(hints, systemDesktopEntries()));
}
BENCHMARK(BM_DesktopEntryMiss)->Unit(benchmark::kMicrosecond);

// A name found through StartupWMClass: the entry is read for its Name.
void BM_DesktopEntryHit(benchmark::State& state) {
    AppIdentityHints hints{"", "xterm", "XTerm"};
    if (!matchDesktopEntry(hints, systemDesktopEntries())) {
        state.SkipWithError("no desktop entry with StartupWMClass=XTerm");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(matchDesktopEntry(hints, systemDesktopEntries()));
}
BENCHMARK(BM_DesktopEntryHit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
