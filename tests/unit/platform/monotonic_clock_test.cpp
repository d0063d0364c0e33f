// The clock stand-in's value is what the output hold compares against 500 ms: it must be CLOCK_MONOTONIC (not the
// wall clock, which jumps when the time is set) and it must be in whole milliseconds, truncated.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "monotonic_clock_control.h"

namespace {

int64_t SystemMs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return (static_cast<int64_t>(ts.tv_sec) * 1000000000LL + static_cast<int64_t>(ts.tv_nsec)) / 1000000LL;
}

TEST(MonotonicClock, IsTheSystemsMonotonicClockInMilliseconds)
{
    int64_t previous = 0;
    for (int i = 0; i < 200; ++i) {
        const int64_t before = SystemMs(CLOCK_MONOTONIC);
        const int64_t now = ZQ_PLATFORM::MonotonicNowMs();
        const int64_t after = SystemMs(CLOCK_MONOTONIC);
        ASSERT_LE(before, now) << "read " << i;
        ASSERT_LE(now, after) << "read " << i;
        ASSERT_GE(now, previous);
        previous = now;
    }
    // A wall clock in milliseconds lies decades away from the monotonic one (seconds since boot).
    EXPECT_GT(SystemMs(CLOCK_REALTIME) - previous, 1000LL * 3600 * 24 * 365);
}

TEST(MonotonicClock, AdvancesBySleptMilliseconds)
{
    const int64_t start = ZQ_PLATFORM::MonotonicNowMs();
    const timespec pause{0, 30 * 1000000L};
    nanosleep(&pause, nullptr);
    const int64_t elapsed = ZQ_PLATFORM::MonotonicNowMs() - start;
    EXPECT_GE(elapsed, 30);  // a clock in seconds would show 0 or 1, one in microseconds 30000 or more
    EXPECT_LT(elapsed, 5000);
}

}  // namespace
