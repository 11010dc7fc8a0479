// The sample scene as the runner plays it, load included: 600 simulated seconds at the runner's
// frame time, as simulated seconds per second of the run's CPU time (its wall time on a quiet
// machine; on a shared one, the time it was not waiting), and the process's peak memory. The
// figure is the median of five runs, so that one run slowed by a busy neighbour does not make it.
// A binary of its own, so that the peak is the scene's.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "apps/runner.h"
#include "bench/bench_main.h"
#include "engine/core/log.h"

namespace {

constexpr double Seconds = 600;
constexpr int Runs = 5;

std::filesystem::path SourceDir() {
    if (const char* dir = std::getenv("HL_SOURCE_DIR")) return dir;
    return std::filesystem::path(__FILE__).parent_path().parent_path();
}

// Swallows the trace: the runner's formatting is measured, not a terminal.
class NullBuffer final : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

double simulatedPerWall = -1;
double simulatedPerCpu = -1;

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_SampleScene(benchmark::State& state) {
    engine::SetConsoleLog(false);
    const auto dir = SourceDir() / "scenes";
    const auto prefs =
        std::filesystem::temp_directory_path() / ("hollowlight-sample-bench-" + std::to_string(::getpid()) + ".json");
    runner::Options options;
    options.scene = (dir / "sample.scene.json").string();
    options.input = (dir / "sample.input.json").string();
    options.seconds = Seconds;
    options.prefs = prefs.string();
    options.config = (SourceDir() / "config").string();
    NullBuffer nothing;
    std::ostream out(&nothing);
    std::ostringstream err;
    std::vector<double> perWall, perCpu;
    for (auto _ : state) {
        for (int run = 0; run < Runs; ++run) {
            std::filesystem::remove(prefs);  // every run tells the story of a first visit
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = CpuSeconds();
            const int status = runner::Run(options, out, err);
            const double cpu = CpuSeconds() - cpuStart;
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (status != 0) {
                state.SkipWithError(("the runner failed: " + err.str()).c_str());
                break;
            }
            perWall.push_back(Seconds / wall);
            perCpu.push_back(Seconds / cpu);
        }
    }
    if (perCpu.size() == static_cast<size_t>(Runs)) {
        simulatedPerWall = Median(perWall);
        simulatedPerCpu = Median(perCpu);
        state.counters["slowest_sim_s_per_cpu_s"] = *std::min_element(perCpu.begin(), perCpu.end());
    }
    std::filesystem::remove(prefs);
    state.counters["sim_s_per_wall_s"] = simulatedPerWall;
    state.counters["sim_s_per_cpu_s"] = simulatedPerCpu;
}
BENCHMARK(BM_SampleScene)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return bench::Main(argc, argv, [](const bench::Reporter&) {
        bench::Figure("the sample scene, simulated seconds per second of its run, load included", simulatedPerCpu,
                      "%.0f", ">= 1000", simulatedPerCpu >= 1000);
        rusage usage{};
        if (simulatedPerWall > 0 && getrusage(RUSAGE_SELF, &usage) == 0) {
            const double mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
            bench::Figure("the sample scene's peak memory (MB)", mb, "%.1f", "<= 25", mb <= 25);
        }
    });
}
