// `quorvel gyro check`: lints a gyro log before it is used. Reads it leniently (it reports what the strict reader of
// `quorvel run` would refuse) and names the line and time of every finding.
#ifndef QUORVEL_TOOLS_GYRO_GYRO_CHECK_H
#define QUORVEL_TOOLS_GYRO_GYRO_CHECK_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvel_tool {

struct CheckFinding {
    std::string severity;  // "error" (the log is not usable), "warning" or "info"
    std::string kind;      // malformed, backwards, repeat, gap, same-ms, stuck-axis, stuck-sample, frozen, clipping,
                           // too-large, startup, coverage, rate, axes
    long line = 0;         // first line concerned (1-based, in the file), 0: the whole log
    long lastLine = 0;
    double timeS = 0;  // seconds from the first sample
    long count = 0;    // samples (or frames) concerned
    std::string text;
};

struct CheckGap {
    long line = 0;  // the line of the sample after the gap
    double timeS = 0;
    double ms = 0;
};

struct CheckReport {
    long rows = 0;     // data rows read (numeric or not)
    long samples = 0;  // numeric rows
    long malformed = 0;
    bool header = false;
    int64_t firstNs = 0;
    int64_t lastNs = 0;
    double medianDtMs = 0;
    double rateHz = 0;
    double jitterMs = 0;        // median absolute deviation of the intervals
    double irregularShare = 0;  // intervals more than 25 % off the median
    long repeats = 0;
    long backwards = 0;
    long sameMs = 0;             // samples the library drops: same millisecond as the sample kept before
    long frozen = 0;             // samples the library's frozen-value rule zeroes
    long tooLarge = 0;           // samples beyond 20 rad/s, which the library zeroes
    std::vector<CheckGap> gaps;  // the largest, largest first
    long gapCount = 0;
    // Frames against the log.
    long frames = 0;
    long framesOutside = 0;
    long framesInGaps = 0;  // within the log's range, but far from any sample
    int64_t firstFrameNs = 0;
    int64_t lastFrameNs = 0;
    double axisRms[3] = {0, 0, 0};  // rad/s, over the frames' span when there are frames
    double axisShare[3] = {0, 0, 0};
    double axisPeak[3] = {0, 0, 0};
    std::vector<CheckFinding> findings;
    bool usable = true;
    std::string reason;  // why not, when not
};

// Checks the log at `path` against frame times (ns on the frames' clock, any order; may be empty) shifted by the
// clock offset. False only when the file cannot be read at all.
bool CheckGyroLog(const std::string& path, const std::vector<int64_t>& frameTimesNs, double clockOffsetMs,
                  CheckReport* report, std::string* error);

std::string CheckReportText(const CheckReport& report, const std::string& path);
std::string CheckReportJson(const CheckReport& report, const std::string& path);

struct CheckJob {
    std::string gyroPath;
    std::string frameTimesPath;
    double clockOffsetMs = 0;
    std::string out;  // folder for check.json; empty: none
};

// Prints the report and writes check.json. Returns 0 when the log is usable, 1 when it is not (or unreadable).
int RunCheckJob(const CheckJob& job, FILE* out, FILE* err);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_GYRO_GYRO_CHECK_H
