#pragma once
// A main for the benchmark binaries: the console report, the run times by name for ratios, and a
// non-zero exit when a benchmark reported an error (such as a frame that allocated).
#include <cstdio>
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
            if (r.error_occurred) ++errors;
            else if (r.run_type == Run::RT_Iteration) realTime[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> realTime;  // in each benchmark's time unit
    int errors = 0;
};

// Runs the benchmarks, then `after` with the times; returns the exit status.
inline int Main(int argc, char** argv, const std::function<void(const Reporter&)>& after = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (after) after(reporter);
    benchmark::Shutdown();
    if (reporter.errors > 0) {
        std::fprintf(stderr, "%d benchmark(s) failed\n", reporter.errors);
        return 1;
    }
    return 0;
}

}  // namespace bench
