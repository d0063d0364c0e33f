// Monotonic clock adapter. The motion calculator's output hold reads the time only through this function, which the
// platform's clock library serves (on a host, our stand-in, whose test control is monotonic_clock_control.h).
#ifndef QUORVEL_PLATFORM_MONOTONIC_CLOCK_H
#define QUORVEL_PLATFORM_MONOTONIC_CLOCK_H

#include <cstdint>

#if defined(__GNUC__)
#define QCLOCK_API __attribute__((visibility("default")))
#else
#define QCLOCK_API
#endif

namespace ZQ_PLATFORM {

// clock_gettime(CLOCK_MONOTONIC) as (seconds * 1e9 + nanoseconds) / 1e6, integer division.
QCLOCK_API int64_t MonotonicNowMs();

}  // namespace ZQ_PLATFORM

#endif  // QUORVEL_PLATFORM_MONOTONIC_CLOCK_H
