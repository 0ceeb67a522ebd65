// Cost of one capture snapshot on the real desktop of $DISPLAY (run it on the
// private desktop: tests/support/desktop_session.py build/bench/snapshot_bench),
// and on an empty in-memory desktop for the writer's own share.
#include "capture/snapshot_writer.h"
#include "support/memory_desktop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string scratchPath() {
    return std::string("/tmp/tockwise-snapshot-bench-") + std::to_string(getpid()) + ".json";
}

void BM_SnapshotRealDesktop(benchmark::State& state) {
    setDesktopInspection(nullptr);
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    std::string path = scratchPath();
    for (auto _ : state)
        writeFrontmostSnapshot(path);
    unlink(path.c_str());
}
BENCHMARK(BM_SnapshotRealDesktop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SnapshotEmptyDesktop(benchmark::State& state) {
    MemoryDesktop desktop{Json{{"frontmost", 1}, {"apps", {{{"pid", 1}, {"name", "Editor"}}}}}};
    setDesktopInspection(&desktop);
    std::string path = scratchPath();
    for (auto _ : state)
        writeFrontmostSnapshot(path);
    unlink(path.c_str());
    setDesktopInspection(nullptr);
}
BENCHMARK(BM_SnapshotEmptyDesktop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
