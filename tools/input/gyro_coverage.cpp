#include "input/gyro_coverage.h"

#include <algorithm>

namespace quorvel_tool {
namespace {

constexpr int64_t kNsPerMs = 1000000;
// The library's window: 100 slots, and a gap from 300 ms on has its turn dropped.
constexpr long kWindowSlots = 100;
constexpr int64_t kGapMs = 300;

}  // namespace

const char* GyroCoverReason(GyroCover c)
{
    switch (c) {
        case GyroCover::kStartsLate: return "the log has no sample before the previous frame's time (it starts later)";
        case GyroCover::kEndsEarly:
            return "no sample at or after the frame's time had arrived with the frame (the log ends earlier or "
                   "pauses there, or --gyro-lookahead-ms is too short for its rate)";
        case GyroCover::kGap:
            return "the log has a gap of 300 ms or more there, across which the library integrates no turn";
        case GyroCover::kWindowFull:
            return "more than 100 samples lie between the two frame times, more than the library's window keeps";
        default: return "";
    }
}

void GyroCoverage::SetSamples(const std::vector<int64_t>& libraryNs)
{
    ms_.clear();
    for (int64_t ns : libraryNs) {
        // The library drops a sample in the same millisecond as the one before, and any at or before 0 ms.
        const int64_t ms = ns / kNsPerMs;
        if (ms > (ms_.empty() ? 0 : ms_.back())) {
            ms_.push_back(ms);
        }
    }
}

GyroCover GyroCoverage::Check(int64_t prevNs, int64_t curNs, int64_t arrivedNs) const
{
    const int64_t p = prevNs / kNsPerMs;
    const int64_t c = curNs / kNsPerMs;
    const int64_t a = arrivedNs / kNsPerMs;
    // The newest sample before p, and the last one handed over.
    const auto before = std::lower_bound(ms_.begin(), ms_.end(), p);
    if (before == ms_.begin()) {
        return GyroCover::kStartsLate;
    }
    const auto last = std::upper_bound(ms_.begin(), ms_.end(), a);
    if (last == ms_.begin() || *(last - 1) < c) {
        return GyroCover::kEndsEarly;
    }
    // From the sample before p to the first at or after c.
    const auto from = before - 1;
    const auto to = std::lower_bound(ms_.begin(), ms_.end(), c);
    for (auto it = from; it != to; ++it) {
        if (*(it + 1) - *it >= kGapMs) {
            return GyroCover::kGap;
        }
    }
    if ((last - 1) - from >= kWindowSlots) {
        return GyroCover::kWindowFull;
    }
    return GyroCover::kCovered;
}

}  // namespace quorvel_tool
