// Whether the gyro log gives the library what it needs for a frame: the library turns sample and frame times into
// whole milliseconds, keeps the last 100 samples (at most one per millisecond), integrates nothing across a gap of
// 300 ms or more, and interpolates the camera's angle at the previous and at the current frame time between the
// samples around each. A frame whose interval the log does not cover in that sense gets no rotation, silently.
#ifndef QUORVEL_TOOLS_INPUT_GYRO_COVERAGE_H
#define QUORVEL_TOOLS_INPUT_GYRO_COVERAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel_tool {

enum class GyroCover {
    kNoLog,       // no gyro log: nothing to cover
    kFirstFrame,  // no previous frame, so no interval
    kCovered,
    kStartsLate,  // no sample before the previous frame's time
    kEndsEarly,   // no sample at or after the frame's time had arrived with the frame
    kGap,         // samples 300 ms or more apart around the interval
    kWindowFull,  // more than the library's 100 samples between the two frame times
};

// What a frame's cover means, for messages: "the log starts after the previous frame", ...
const char* GyroCoverReason(GyroCover c);

class GyroCoverage {
public:
    // The sample times as the library will see them (nanoseconds, already moved by the tool's clock shift), in log
    // order.
    void SetSamples(const std::vector<int64_t>& libraryNs);
    // The cover of the interval from `prevNs` to `curNs` (library clock) when the samples up to `arrivedNs` have
    // been handed over.
    GyroCover Check(int64_t prevNs, int64_t curNs, int64_t arrivedNs) const;

private:
    std::vector<int64_t> ms_;  // the samples the library keeps: strictly increasing milliseconds
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_INPUT_GYRO_COVERAGE_H
