// What the image benchmarks share: a picture's test pixels, a reporter that keeps each run's real
// time per iteration, and the ratio lines printed at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Premultiplied pixels with every alpha from 0 to 255 and varied colours.
inline void fillPicture(std::uint8_t* p, std::int64_t count) {
    std::uint32_t seed = 12345;
    for (std::int64_t i = 0; i < count; ++i, p += 4) {
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t a = (seed >> 16) & 0xFF;
        p[3] = static_cast<std::uint8_t>(a);
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>(((seed >> (c * 5)) & 0xFF) * a / 255);
    }
}

class ImageRatioReporter : public benchmark::ConsoleReporter {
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

    // One line: own ÷ reference against its target; nothing when either did not run.
    void ratio(const char* label, const std::string& own, const std::string& ref, const char* target) const {
        const auto a = times.find(own), b = times.find(ref);
        if (a == times.end() || b == times.end() || b->second <= 0)
            return;
        std::printf("%-56s %6.2f  (target %s)\n", label, a->second / b->second, target);
    }

    // One line: own ÷ the faster of two references; nothing when own or both references did not run.
    void ratioToFaster(const char* label, const std::string& own, const std::string& refA,
                       const std::string& refB, const char* target) const {
        const auto a = times.find(refA), b = times.find(refB);
        const std::string& faster = a == times.end()                             ? refB
                                    : b == times.end() || a->second <= b->second ? refA
                                                                                 : refB;
        ratio(label, own, faster, target);
    }
};

} // namespace bench
