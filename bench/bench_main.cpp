// Runs every benchmark, then prints each of ours against its peer as a ratio, from the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "hilog_host_control.h"

namespace {

// Keeps the real time per iteration of every run (the median when repetitions are asked for) beside the console.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred) {
                continue;
            }
            const std::string name = r.benchmark_name();
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") {
                    medians_[r.run_name.str()] = r.GetAdjustedRealTime() * Scale(r.time_unit);
                }
            } else {
                times_[name] = r.GetAdjustedRealTime() * Scale(r.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Nanoseconds per iteration, or a negative value when the benchmark did not run.
    double Ns(const std::string& name) const
    {
        auto m = medians_.find(name);
        if (m != medians_.end()) {
            return m->second;
        }
        auto t = times_.find(name);
        return t != times_.end() ? t->second : -1.0;
    }

private:
    static double Scale(benchmark::TimeUnit u)
    {
        switch (u) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1.0;
        }
    }
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};

struct Pair {
    const char* what;
    std::vector<const char*> ours;   // summed: the job may take several of our calls
    std::vector<const char*> peers;  // summed: a peer may take several calls to do our one
    double goal;                     // peer time / ours at least this (0: no goal)
};

const Pair kPairs[] = {
    {"optical flow 192x144 vs Farneback 1 scale",
     {"ours/GetOpticalFlow/192x144"},
     {"opencv/farneback_levels0/192x144"},
     4.0},
    {"warp 1440x768 vs warpPerspective nearest",
     {"ours/GetWarp/1440/768"},
     {"opencv/warpPerspective_nearest/1440/768"},
     4.0},
    {"warped quarter 768x576 vs warp half+area/2",
     {"ours/GetDownsampleWarp/768/576"},
     {"opencv/warp_half_then_resize2/768/576"},
     1.0},
    {"downsample /8 1440x768 vs area/8", {"ours/GetDownsample/1440/768/8"}, {"opencv/resize_area/1440/768/8"}, 3.0},
    {"downsample /8 768x576 vs area/8", {"ours/GetDownsample/768/576/8"}, {"opencv/resize_area/768/576/8"}, 3.0},
    {"downsample /4 of half 1440x768 vs area/2",
     {"ours/GetDownsample/1440/768/4"},
     {"opencv/resize_area_of_half_by2/1440/768"},
     0.0},
    {"downsample /4 of half 768x576 vs area/2",
     {"ours/GetDownsample/768/576/4"},
     {"opencv/resize_area_of_half_by2/768/576"},
     0.0},
    {"half then /4, 1440x768 vs area/4",
     {"ours/GetDownsampleHalf/1440/768", "ours/GetDownsample/1440/768/4"},
     {"opencv/resize_area/1440/768/4"},
     0.0},
    {"half then /4, 768x576 vs area/4",
     {"ours/GetDownsampleHalf/768/576", "ours/GetDownsample/768/576/4"},
     {"opencv/resize_area/768/576/4"},
     0.0},
    {"downsample /2 1440x768 vs area/2", {"ours/GetDownsampleHalf/1440/768"}, {"opencv/resize_area/1440/768/2"}, 1.0},
    {"downsample /2 768x576 vs area/2", {"ours/GetDownsampleHalf/768/576"}, {"opencv/resize_area/768/576/2"}, 1.0},
    {"pipeline 768x576 vs Farneback alone", {"ours/Pipeline/768x576"}, {"opencv/farneback_levels0/192x144"}, 1.0},
    {"downsample /2 1440x768 vs memcpy (floor)", {"ours/GetDownsampleHalf/1440/768"}, {"floor/memcpy/1440/768"}, 0.0},
};

// Sum of the named times, or a negative value when one of them did not run.
double SumNs(const CollectingReporter& reporter, const std::vector<const char*>& names)
{
    double sum = 0.0;
    for (const char* name : names) {
        const double t = reporter.Ns(name);
        if (t < 0) {
            return -1.0;
        }
        sum += t;
    }
    return sum;
}

}  // namespace

// Warnings and errors the library logs while it is timed: a benchmark that drives an operation into a failure path
// measures that path, not the one the product runs, so the run reports them and fails.
struct LoggedTrouble {
    long count = 0;
    std::string first;
};

void CountTrouble(void* user, OHOS::HiviewDFX::HostLogLevel level, const OHOS::HiviewDFX::HiLogLabel&, const char* text)
{
    if (level < OHOS::HiviewDFX::HostLogLevel::WARN) {
        return;
    }
    LoggedTrouble* t = static_cast<LoggedTrouble*>(user);
    if (t->count++ == 0) {
        t->first = text;
    }
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    LoggedTrouble trouble;
    OHOS::HiviewDFX::HostLogSetCaptureLevel(OHOS::HiviewDFX::HostLogLevel::WARN);
    OHOS::HiviewDFX::HostLogSetCapture(&CountTrouble, &trouble);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    OHOS::HiviewDFX::HostLogSetCapture(nullptr, nullptr);

    std::printf("\nSummary: ours against the peer, same run (speed-up = peer time / our time)\n");
    std::printf("%-44s %12s %12s %9s %6s\n", "operation", "ours", "peer", "speed-up", "goal");
    for (const Pair& p : kPairs) {
        const double ours = SumNs(reporter, p.ours);
        const double peer = SumNs(reporter, p.peers);
        if (ours < 0 || peer < 0) {
            std::printf("%-44s %12s %12s\n", p.what, ours < 0 ? "n/a" : "", peer < 0 ? "n/a" : "");
            continue;
        }
        const double ratio = peer / ours;
        char goal[16] = "";
        if (p.goal > 0) {
            std::snprintf(goal, sizeof(goal), "%s%.0fx", ratio >= p.goal ? ">=" : "<", p.goal);
        }
        std::printf("%-44s %10.1fus %10.1fus %8.2fx %6s\n", p.what, ours / 1e3, peer / 1e3, ratio, goal);
    }
    if (trouble.count > 0) {
        std::printf("\nThe library logged %ld warnings or errors while timed, the first: \"%s\"\n", trouble.count,
                    trouble.first.c_str());
        return 1;
    }
    return 0;
}
