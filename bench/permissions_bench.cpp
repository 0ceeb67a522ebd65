// Cost of one permission question on each answer path, on the in-memory
// desktop (the rules' own share) and on the real desktop of $DISPLAY (run it on
// the private desktop: tests/support/desktop_session.py build/bench/permissions_bench),
// and of one signature-tool run on the built shell.
#include "core/data_locations.h"
#include "permissions/permission_probes.h"
#include "permissions/signing_identity.h"
#include "support/memory_desktop.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kApplications = 20;

Json application(int pid, bool readable, const char* bundleId = nullptr) {
    Json app = {{"pid", pid}, {"name", "App " + std::to_string(pid)}};
    if (bundleId)
        app["bundle_id"] = bundleId;
    app["element"] = readable ? Json{{"AXWindows", {{{"AXRole", "AXWindow"}}}}} : Json{{"fail", {"AXWindows"}}};
    return app;
}

// `kApplications` named applications; the readable one, if any, at `readableAt`.
Json applications(int readableAt, bool finderLast) {
    Json apps = Json::array();
    for (int i = 1; i <= kApplications; ++i) {
        bool last = i == kApplications;
        apps.push_back(application(100 + i, i == readableAt, finderLast && last ? "com.apple.finder" : nullptr));
    }
    return apps;
}

Json windows(int capturableAt) {
    Json list = Json::array();
    for (int i = 1; i <= kApplications; ++i)
        list.push_back({{"pid", 100 + i}, {"layer", 0}, {"number", i}, {"capturable", i == capturableAt}});
    return list;
}

template <typename Question>
void ask(benchmark::State& state, const Json& description, Question question) {
    MemoryDesktop desktop{description};
    setDesktopInspection(&desktop);
    for (auto _ : state)
        benchmark::DoNotOptimize(question());
    setDesktopInspection(nullptr);
}

void BM_AccessibilitySystemFlag(benchmark::State& state) {
    ask(state, {{"trusted", true}, {"apps", applications(0, false)}}, accessibilityGranted);
}
void BM_AccessibilityPreferredTargetFirst(benchmark::State& state) {
    ask(state, {{"apps", applications(kApplications, true)}}, accessibilityGranted);
}
void BM_AccessibilityLastNamedTarget(benchmark::State& state) {
    ask(state, {{"apps", applications(kApplications, false)}}, accessibilityGranted);
}
void BM_AccessibilityNothingReadable(benchmark::State& state) {
    ask(state, {{"apps", applications(0, false)}}, accessibilityGranted);
}
void BM_ScreenRecordingPreflight(benchmark::State& state) {
    ask(state, {{"preflight", true}, {"windows", windows(0)}}, screenRecordingGranted);
}
void BM_ScreenRecordingFirstImage(benchmark::State& state) {
    ask(state, {{"windows", windows(1)}}, screenRecordingGranted);
}
void BM_ScreenRecordingNoImage(benchmark::State& state) {
    ask(state, {{"windows", windows(0)}}, screenRecordingGranted);
}
BENCHMARK(BM_AccessibilitySystemFlag);
BENCHMARK(BM_AccessibilityPreferredTargetFirst);
BENCHMARK(BM_AccessibilityLastNamedTarget);
BENCHMARK(BM_AccessibilityNothingReadable);
BENCHMARK(BM_ScreenRecordingPreflight);
BENCHMARK(BM_ScreenRecordingFirstImage);
BENCHMARK(BM_ScreenRecordingNoImage);

template <typename Question>
void askRealDesktop(benchmark::State& state, Question question) {
    setDesktopInspection(nullptr);
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(question());
}
void BM_AccessibilityRealDesktop(benchmark::State& state) { askRealDesktop(state, accessibilityGranted); }
void BM_ScreenRecordingRealDesktop(benchmark::State& state) { askRealDesktop(state, screenRecordingGranted); }
void BM_ImageProbeRealDesktop(benchmark::State& state) { askRealDesktop(state, screenRecordingWorksFunctionally); }
BENCHMARK(BM_AccessibilityRealDesktop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenRecordingRealDesktop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageProbeRealDesktop)->Unit(benchmark::kMicrosecond);

// The built shell beside this benchmark: <build>/bench/x -> <build>/bundle/...
std::string builtShell() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "";
    std::string self(buffer, static_cast<size_t>(n));
    std::string build = self.substr(0, self.rfind('/'));
    build = build.substr(0, build.rfind('/'));
    return build + "/bundle/TockwiseCapture.app/Contents/MacOS/tockwise-capture";
}

void BM_SignatureToolOnTheShell(benchmark::State& state) {
    std::string shell = builtShell();
    overrideExecutablePathForTesting(shell);
    if (currentCodeFingerprint() == "unknown") {
        state.SkipWithError(("no signature details for " + shell).c_str());
    } else {
        for (auto _ : state)
            benchmark::DoNotOptimize(codesignDetailOutput());
    }
    overrideExecutablePathForTesting(std::nullopt);
}
BENCHMARK(BM_SignatureToolOnTheShell)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
