#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "input/gyro_coverage.h"

namespace quorvel_tool {
namespace {

constexpr int64_t kMs = 1000000;

// Samples every `stepMs` from `fromMs` to `toMs`, in nanoseconds.
std::vector<int64_t> Every(int64_t fromMs, int64_t toMs, int64_t stepMs)
{
    std::vector<int64_t> t;
    for (int64_t ms = fromMs; ms <= toMs; ms += stepMs) {
        t.push_back(ms * kMs);
    }
    return t;
}

struct CoverCase {
    const char* name;
    std::vector<int64_t> samples;
    int64_t prevMs, curMs, arrivedMs;
    GyroCover expected;
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

class GyroCoverageCases : public ::testing::TestWithParam<CoverCase> {};

TEST_P(GyroCoverageCases, AsTheLibrarySeesTheWindow)
{
    const CoverCase& c = GetParam();
    GyroCoverage cover;
    cover.SetSamples(c.samples);
    EXPECT_EQ(cover.Check(c.prevMs * kMs, c.curMs * kMs, c.arrivedMs * kMs), c.expected);
}

std::vector<int64_t> WithGap()
{
    std::vector<int64_t> a = Every(1000, 1100, 5);
    const std::vector<int64_t> b = Every(1400, 1600, 5);
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, GyroCoverageCases,
    ::testing::Values(
        CoverCase{"Inside", Every(1000, 2000, 5), 1500, 1533, 1543, GyroCover::kCovered},
        // The library needs a sample strictly before the earlier time and one at or after the later one.
        CoverCase{"StartsAtThePreviousFrame", Every(1500, 2000, 5), 1500, 1533, 1543, GyroCover::kStartsLate},
        CoverCase{"StartsAfter", Every(1600, 2000, 5), 1500, 1533, 1543, GyroCover::kStartsLate},
        CoverCase{"EndsBefore", Every(1000, 1530, 5), 1500, 1533, 1543, GyroCover::kEndsEarly},
        CoverCase{"EndsExactlyAtTheFrame", Every(1000, 1535, 5), 1500, 1535, 1545, GyroCover::kCovered},
        // The next sample after the frame has not arrived within the look-ahead.
        CoverCase{"SparseLogShortLookahead", Every(1000, 2000, 40), 1500, 1533, 1535, GyroCover::kEndsEarly},
        CoverCase{"SparseLogLongLookahead", Every(1000, 2000, 40), 1500, 1533, 1560, GyroCover::kCovered},
        // Inside a pause of the log the next sample has not arrived; across its end the library drops the turn.
        CoverCase{"InAPause", WithGap(), 1200, 1233, 1243, GyroCover::kEndsEarly},
        CoverCase{"AcrossTheGapsEnd", WithGap(), 1380, 1413, 1423, GyroCover::kGap},
        CoverCase{"AfterTheGap", WithGap(), 1450, 1483, 1493, GyroCover::kCovered},
        // Samples closer than a millisecond count once; 100 of them span at most 99 ms.
        CoverCase{"WindowFull", Every(1000, 2000, 1), 1500, 1600, 1610, GyroCover::kWindowFull},
        CoverCase{"WindowJustHolds", Every(1000, 2000, 1), 1500, 1590, 1598, GyroCover::kCovered},
        CoverCase{"NonPositiveTimesAreDropped", Every(-100, 0, 5), -50, -17, -7, GyroCover::kStartsLate}),
    [](const ::testing::TestParamInfo<CoverCase>& info) { return info.param.name; });

TEST(GyroCoverage, EveryReasonHasItsText)
{
    for (GyroCover c : {GyroCover::kStartsLate, GyroCover::kEndsEarly, GyroCover::kGap, GyroCover::kWindowFull}) {
        EXPECT_GT(std::string(GyroCoverReason(c)).size(), 20u);
    }
}

}  // namespace
}  // namespace quorvel_tool
