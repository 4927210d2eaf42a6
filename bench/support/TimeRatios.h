// The image benchmarks' reporter: keeps each run's real time per iteration so that the ratios can
// be printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class TimeRatios : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions only the mean counts; otherwise the single run.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration ? !r.repetitions || r.repetitions == 1
                                                : r.aggregate_name == "mean")
                times[r.run_name.str()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& name) const {
        const auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }
    // Prints own ÷ reference, where both ran.
    void print(const char* label, const std::string& own, double reference, const char* target) const {
        const double t = time(own);
        if (t <= 0 || reference <= 0)
            return;
        std::printf("%-52s %6.2f  (target %s)\n", label, t / reference, target);
    }
    void print(const char* label, const std::string& own, const std::string& reference,
               const char* target) const {
        print(label, own, time(reference), target);
    }
};

} // namespace bench
