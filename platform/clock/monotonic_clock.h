// Monotonic clock adapter. The motion calculator's output hold reads the time only through this function so that a
// device build can bind the system clock and tests can drive time by hand.
#ifndef QUORVEL_PLATFORM_MONOTONIC_CLOCK_H
#define QUORVEL_PLATFORM_MONOTONIC_CLOCK_H

#include <cstdint>

#if defined(__GNUC__)
#define QCLOCK_API __attribute__((visibility("default")))
#else
#define QCLOCK_API
#endif

namespace ZQ_PLATFORM {

// clock_gettime(CLOCK_MONOTONIC) as (seconds * 1e9 + nanoseconds) / 1e6, integer division; or the fake time.
QCLOCK_API int64_t MonotonicNowMs();

// Test control: a non-null source replaces the system clock until it is reset with nullptr.
using MonotonicSource = int64_t (*)(void* user);
QCLOCK_API void SetMonotonicSourceForTest(MonotonicSource source, void* user);

}  // namespace ZQ_PLATFORM

#endif  // QUORVEL_PLATFORM_MONOTONIC_CLOCK_H
