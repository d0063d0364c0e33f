// Test control of the host clock stand-in: a fake time source for tests that drive the output hold by hand. Not
// part of the device's clock library; only tests use it.
#ifndef QUORVEL_PLATFORM_HOST_MONOTONIC_CLOCK_CONTROL_H
#define QUORVEL_PLATFORM_HOST_MONOTONIC_CLOCK_CONTROL_H

#include "monotonic_clock.h"

namespace ZQ_PLATFORM {

// A non-null source replaces the system clock in MonotonicNowMs until it is reset with nullptr.
using MonotonicSource = int64_t (*)(void* user);
QCLOCK_API void SetMonotonicSourceForTest(MonotonicSource source, void* user);

}  // namespace ZQ_PLATFORM

#endif  // QUORVEL_PLATFORM_HOST_MONOTONIC_CLOCK_CONTROL_H
