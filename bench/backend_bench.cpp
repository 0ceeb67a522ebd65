// Backend materialisation: preparation on a warm cache, the cold copy of a
// 300-MB backend folder against `cp -a` of the same folder, and the SHA-256 of
// a 1-GB file against `sha256sum`, in one run. The big files live in a
// temporary folder under /tmp and are removed at the end.
#include "backend/backend_cache.h"
#include "backend/backend_identity.h"
#include "backend/folder_copy.h"
#include "backend/prepare_backend.h"
#include "core/data_locations.h"
#include "support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kExecutableBytes = 150 * kMiB;
constexpr int kFolders = 30;
constexpr int kFilesPerFolder = 50;
constexpr size_t kSmallFileBytes = 100 * 1024;  // 1500 x 100 KiB = 150 MiB
constexpr size_t kDigestFileBytes = 1024 * kMiB;

TempFolder* g_scratch = nullptr;

// Incompressible bytes, so no layer below can shortcut the work.
void writeFile(const std::string& path, size_t bytes, unsigned seed) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(seed);
    std::vector<uint64_t> block(kMiB / sizeof(uint64_t));
    for (size_t written = 0; written < bytes; written += kMiB) {
        for (auto& word : block)
            word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(std::min(kMiB, bytes - written)));
    }
}

std::string bundleBackendFolder() { return g_scratch->path() + "/repo/build/bundle/TockwiseCapture.app/Contents/Resources/tockwise-backend"; }
std::string bigFile() { return g_scratch->path() + "/digest-input.bin"; }

void buildFixtures() {
    std::string bundle = g_scratch->path() + "/repo/build/bundle/TockwiseCapture.app";
    g_scratch->write("repo/build/bundle/TockwiseCapture.app/Contents/Info.json", "{}");
    g_scratch->write("repo/build/bundle/TockwiseCapture.app/Contents/MacOS/tockwise-capture", "", 0755);
    overrideExecutablePathForTesting(bundle + "/Contents/MacOS/tockwise-capture");

    std::string folder = bundleBackendFolder();
    writeFile(folder + "/tockwise-backend", kExecutableBytes, 1);
    fs::permissions(folder + "/tockwise-backend", fs::perms(0755));
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < kFilesPerFolder; ++i)
            writeFile(folder + "/lib/pkg" + std::to_string(f) + "/mod" + std::to_string(i) + ".so", kSmallFileBytes,
                      static_cast<unsigned>(100 + f * kFilesPerFolder + i));
        fs::create_symlink("mod0.so", folder + "/lib/pkg" + std::to_string(f) + "/current.so");
    }
    std::ofstream(folder + "/build-id.txt") << "bench-build";
    writeFile(bigFile(), kDigestFileBytes, 7);
    sync();
}

// Runs a tool with its output discarded; true when it exits 0.
bool runTool(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_PrepareBackendWarmCache(benchmark::State& state) {
    setenv("XDG_DATA_HOME", (g_scratch->path() + "/xdg").c_str(), 1);
    std::optional<std::string> path;
    if (!ensureLocalBackendCache(&path, nullptr)) {
        state.SkipWithError("could not fill the cache");
        return;
    }
    std::string projectRoot = g_scratch->path() + "/repo";
    for (auto _ : state) {
        std::counting_semaphore<> signal(0);
        PreparedBackend record;
        prepareBackend(projectRoot, signal, record);
        signal.acquire();
        benchmark::DoNotOptimize(record.ready);
    }
}
BENCHMARK(BM_PrepareBackendWarmCache)->Unit(benchmark::kMillisecond);

void copyBenchmark(benchmark::State& state, bool useCp) {
    std::string destination = g_scratch->path() + (useCp ? "/copy-cp" : "/copy-own");
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(destination, ignored);
        // Neither copy should pay for the other's write-back.
        sync();
        state.ResumeTiming();
        bool ok;
        if (useCp) {
            ok = runTool({"cp", "-a", bundleBackendFolder(), destination});
        } else {
            std::string error;
            ok = replaceFolderWithCopy(bundleBackendFolder(), destination, error);
        }
        if (!ok)
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kExecutableBytes + kFolders * kFilesPerFolder * kSmallFileBytes));
    std::error_code ignored;
    fs::remove_all(destination, ignored);
}

void BM_CopyBackendFolder300MB(benchmark::State& state) { copyBenchmark(state, false); }
void BM_CpA300MB(benchmark::State& state) { copyBenchmark(state, true); }
BENCHMARK(BM_CopyBackendFolder300MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CpA300MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Sha256FileHex1GB(benchmark::State& state) {
    for (auto _ : state) {
        auto digest = sha256FileHex(bigFile());
        if (!digest)
            state.SkipWithError("digest failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kDigestFileBytes));
}

void BM_Sha256sum1GB(benchmark::State& state) {
    for (auto _ : state) {
        if (!runTool({"sha256sum", bigFile()}))
            state.SkipWithError("sha256sum failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kDigestFileBytes));
}
BENCHMARK(BM_Sha256FileHex1GB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sha256sum1GB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TempFolder scratch;
    g_scratch = &scratch;
    buildFixtures();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scratch = nullptr;
    return 0;
}
