// Host stand-in of the clock library: the system's monotonic clock in milliseconds, or a test's fake source.
#include "monotonic_clock_control.h"

#include <ctime>

namespace ZQ_PLATFORM {
namespace {
MonotonicSource g_source = nullptr;
void* g_user = nullptr;
}  // namespace

int64_t MonotonicNowMs()
{
    if (g_source != nullptr) {
        return g_source(g_user);
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (static_cast<int64_t>(ts.tv_sec) * 1000000000LL + static_cast<int64_t>(ts.tv_nsec)) / 1000000LL;
}

void SetMonotonicSourceForTest(MonotonicSource source, void* user)
{
    g_source = source;
    g_user = user;
}

}  // namespace ZQ_PLATFORM
