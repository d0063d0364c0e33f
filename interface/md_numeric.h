// The numeric rules that every algorithm of the library shares, one home each: the guarded division with its
// epsilon and its log line, the defined (saturating or truncating) conversions to integers, and nanoseconds to
// milliseconds. Each rule is part of the results' bytes, so a step never writes its own variant.
#ifndef QUORVEL_INTERFACE_MD_NUMERIC_H
#define QUORVEL_INTERFACE_MD_NUMERIC_H

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/md_log.h"

namespace ZQ_ALGO {

// A float divisor of at most this magnitude counts as vanished. 1e-6 as a float lies just below the double 1e-6 and
// the next float lies above it, so |d| <= this in single precision is the same test as |d| <= 1e-6 in double.
constexpr float kDivisorEpsilon = 0.000001f;

// A float divisor, or 1 (logged) when it vanishes. NaN is not a vanished divisor and is returned as it is.
inline float FloatDivisorOrOne(float d)
{
    if (std::fabs(d) <= kDivisorEpsilon) {
        MD_LOGE("dividsion error!");
        return 1.0f;
    }
    return d;
}

// An integer divisor, or 1 (logged) when it is 0.
inline int64_t IntDivisorOrOne(int64_t d)
{
    if (d == 0) {
        MD_LOGE("dividsion error!");
        return 1;
    }
    return d;
}

// An int64 pinned to the int32 range.
inline int32_t SaturateInt(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

// Truncation toward zero that is defined for every float: NaN gives 0, values beyond the int32 range saturate.
inline int32_t TruncToInt(float v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0f) {
        return 2147483647;
    }
    if (v <= -2147483648.0f) {
        return -2147483647 - 1;
    }
    return static_cast<int32_t>(v);
}

// Truncation toward zero into uint32: NaN and values up to 0 give 0, values beyond the range saturate.
inline uint32_t TruncToUint(float v)
{
    if (!(v > 0.0f)) {  // also NaN
        return 0;
    }
    if (v >= 4294967295.0f) {
        return 4294967295u;
    }
    return static_cast<uint32_t>(v);
}

// num / den, truncated, with a zero den logged and replaced by 1; the quotient saturates to int32.
inline int32_t DivideOrOne(int32_t num, int32_t den)
{
    return SaturateInt(static_cast<int64_t>(num) / IntDivisorOrOne(den));
}

// num / den, truncated, with a zero den logged and num kept undivided; the quotient saturates to int32.
inline int32_t DivideOrKeep(int32_t num, int32_t den)
{
    if (den == 0) {
        MD_LOGE("dividsion error!");
        return num;
    }
    return SaturateInt(static_cast<int64_t>(num) / den);
}

inline int32_t MultiplySat(int32_t a, int32_t b) { return SaturateInt(static_cast<int64_t>(a) * b); }

// Times cross the interface in nanoseconds; the library keeps whole milliseconds, truncated toward zero.
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t NsToMs(int64_t ns) { return ns / kNsPerMs; }

}  // namespace ZQ_ALGO

#endif  // QUORVEL_INTERFACE_MD_NUMERIC_H
