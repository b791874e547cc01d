#pragma once

// What the two-process benchmarks share: a process pinned to one core, a bootstrap namespace of
// the run's own, and a reporter that keeps each benchmark's median.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vessa_bench {

inline void pin(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// A namespace of the run's own, for the forked service to register in.
struct PrivateNamespace {
    PrivateNamespace() {
        char folder[] = "/tmp/vessa-bench-XXXXXX";
        path = ::mkdtemp(folder);
        ::setenv("VESSA_BOOTSTRAP_DIR", path.c_str(), 1);
    }
    ~PrivateNamespace() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Prints as the console does and keeps each benchmark's median of its repetitions, by
// "name/arguments", for the ratios printed at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") medians[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace vessa_bench
