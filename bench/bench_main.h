#pragma once
// A main for the benchmark binaries: the console report, the times by name for ratios, the
// figures each binary states beside its goal, and a non-zero exit when a benchmark reported an
// error (such as a frame that allocated).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

class Reporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) {
                ++errors;
                continue;
            }
            // Keyed by the benchmark's own name and arguments (not its iteration or repetition
            // settings), so that ratios survive repetitions and --benchmark_report_aggregates_only:
            // the mean wins over single runs.
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            for (const auto& [counter, value] : r.counters)
                if (counter.rfind("allocs_per", 0) == 0) {
                    allocations = std::max(allocations, static_cast<double>(value));
                    countsAllocations = true;
                }
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean") {
                times[name] = r.GetAdjustedCPUTime();
                wallTimes[name] = r.GetAdjustedRealTime();
                counters[name] = r.counters;
                means[name] = true;
            } else if (r.run_type == Run::RT_Iteration && !means[name]) {
                times[name] = r.GetAdjustedCPUTime();
                wallTimes[name] = r.GetAdjustedRealTime();
                counters[name] = r.counters;
            }
        }
    }
    // The time of a benchmark (in its time unit), or a negative value when it did not run. It is
    // the CPU time of the benchmark's thread: on a shared machine, the time it was not waiting.
    double Time(const std::string& name) const {
        auto it = times.find(name);
        return it == times.end() ? -1 : it->second;
    }
    // The wall time of a benchmark, for work that may use threads of its own; negative when it did not run.
    double WallTime(const std::string& name) const {
        auto it = wallTimes.find(name);
        return it == wallTimes.end() ? -1 : it->second;
    }
    // A counter of a benchmark, or a negative value.
    double Counter(const std::string& name, const std::string& counter) const {
        auto it = counters.find(name);
        if (it == counters.end()) return -1;
        auto c = it->second.find(counter);
        return c == it->second.end() ? -1 : static_cast<double>(c->second);
    }
    // a / b, or a negative value when either did not run.
    double Ratio(const std::string& a, const std::string& b) const {
        const double ta = Time(a), tb = Time(b);
        return ta < 0 || tb <= 0 ? -1 : ta / tb;
    }
    std::map<std::string, double> times;
    std::map<std::string, double> wallTimes;
    std::map<std::string, benchmark::UserCounters> counters;
    std::map<std::string, bool> means;
    double allocations = 0;  // the most heap allocations per step that any benchmark counted
    bool countsAllocations = false;
    int errors = 0;
};

// States a figure beside its goal: printed, and appended to the file that HL_BENCH_FIGURES names
// (one line each: figure, value, goal, "ok" or "MISSED"), from which `make bench` prints its table.
// A negative value means the benchmarks behind it did not run and states nothing.
inline void Figure(const std::string& what, double value, const char* format, const std::string& goal, bool met) {
    if (value < 0) return;
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    std::printf("%s: %s (goal %s%s)\n", what.c_str(), text, goal.c_str(), met ? "" : ", MISSED");
    if (const char* path = std::getenv("HL_BENCH_FIGURES"); path && *path) {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\t%s\t%s\t%s\n", what.c_str(), text, goal.c_str(), met ? "ok" : "MISSED");
            std::fclose(f);
        }
    }
}

// Times `a` and `b` back to back for `rounds` rounds, in alternating order, so that a loaded
// machine slows both alike, and gives the median of the rounds' ratios a / b, untouched by a round
// that was preempted. `ratios` holds room for the rounds, reserved by the caller, so they allocate
// nothing.
template <class A, class B>
double PairedMedianRatio(std::vector<double>& ratios, size_t rounds, A&& a, B&& b) {
    using Clock = std::chrono::steady_clock;
    auto time = [](auto&& f) {
        const auto t0 = Clock::now();
        f();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    ratios.clear();
    for (size_t r = 0; r < rounds; ++r) {
        double ta = 0, tb = 0;
        if (r % 2 == 0) {
            ta = time(a);
            tb = time(b);
        } else {
            tb = time(b);
            ta = time(a);
        }
        ratios.push_back(ta / tb);
    }
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(rounds / 2), ratios.end());
    return ratios[rounds / 2];
}

// Runs the benchmarks, then `after` with the times; returns the exit status.
inline int Main(int argc, char** argv, const std::function<void(const Reporter&)>& after = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (after) after(reporter);
    std::string binary = argc > 0 ? argv[0] : "bench";
    binary = binary.substr(binary.find_last_of('/') + 1);
    if (reporter.countsAllocations)
        Figure("heap allocations per steady frame or step, most of any in " + binary, reporter.allocations, "%.2f", "0",
               reporter.allocations == 0);
    if (reporter.errors > 0)
        Figure("benchmarks that reported an error (an allocating frame among them) in " + binary, reporter.errors,
               "%.0f", "0", false);
    benchmark::Shutdown();
    if (reporter.errors > 0) {
        std::fprintf(stderr, "%d benchmark(s) failed\n", reporter.errors);
        return 1;
    }
    return 0;
}

}  // namespace bench
