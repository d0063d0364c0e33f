#include "resample/fast_warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/md_log.h"
#include "platform/securec.h"

namespace ZQ_ALGO {
namespace {

constexpr float kSlopeEps = 1.1920929e-7f;  // 2^-23
constexpr int32_t kMaxSegment = 64;         // source row re-evaluated at least this often
constexpr int32_t kMaxRun = 32;             // further pixels of a run whose column step is exactly one
// Crossings beyond this are far off the plane; shrinking them keeps their + 1 and comparisons from overflowing.
constexpr int32_t kCrossLimit = 100000000;

// Float to int32 with saturation: +-infinity and out-of-range values to the extremes, not-a-number to 0.
// The argument is integral wherever this is used, so truncation is exact.
int32_t SaturateToInt32(float v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v < -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

int32_t SaturateToInt32(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483648.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v < -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

int32_t WrappingAddOne(int32_t v)
{
    return v == std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::min() : v + 1;
}

int32_t LimitCrossing(int32_t p) { return (p < -kCrossLimit || p > kCrossLimit) ? p / 4 : p; }

// An edge whose crossing denominator vanishes is parallel to the row (the identity and every motion without a
// perspective term make the top and bottom ones vanish): the row lies wholly on one side of it, and the quotient
// would be +-infinity or not-a-number depending on the sign of a zero. Such an edge instead gets a crossing column
// that the dispatch reads as "no restriction" (row inside) or "row empty" (row outside): before the writable columns
// (-1) or beyond them (cols). With the projective denominator positive, as for the camera motions this warp serves:
//   leading edges (u = -0.5, v = -0.5; cases 2, 4 for a zero denominator): inside when the numerator is <= 0;
//   trailing edges (u = C, v = R; cases 6, 8): inside when the numerator is >= 0.
// A not-a-number numerator counts as outside.
int32_t ParallelLeadingCrossing(float num, int cols) { return num <= 0.0f ? cols : -1; }

int32_t ParallelTrailingCrossing(float num, int cols) { return num >= 0.0f ? -1 : cols; }

int32_t LeadingCrossing(float num, float den, int cols)
{
    if (den == 0.0f) {
        return ParallelLeadingCrossing(num, cols);
    }
    return LimitCrossing(SaturateToInt32(std::ceil(num / den)));
}

int32_t TrailingCrossing(float num, float den, int cols)
{
    if (den == 0.0f) {
        return ParallelTrailingCrossing(num, cols);
    }
    return LimitCrossing(WrappingAddOne(SaturateToInt32(std::floor(num / den))));
}

}  // namespace

void FastWarp::FillFuncTable()
{
    const RowFunc table[8][3] = {
        {&FastWarp::FuncA1B0, &FastWarp::FuncA1B1, &FastWarp::FuncA1B2},
        {&FastWarp::FuncA2B0, &FastWarp::FuncA2B1, &FastWarp::FuncA2B2},
        {&FastWarp::FuncA3B0, &FastWarp::FuncA3B1, &FastWarp::FuncA3B2},
        {&FastWarp::FuncA4B0, &FastWarp::FuncA4B1, &FastWarp::FuncA4B2},
        {&FastWarp::FuncA5B0, &FastWarp::FuncA5B1, &FastWarp::FuncA5B2},
        {&FastWarp::FuncA6B0, &FastWarp::FuncA6B1, &FastWarp::FuncA6B2},
        {&FastWarp::FuncA7B0, &FastWarp::FuncA7B1, &FastWarp::FuncA7B2},
        {&FastWarp::FuncA8B0, &FastWarp::FuncA8B1, &FastWarp::FuncA8B2},
    };
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 3; ++b) {
            funcTable[a][b] = table[a][b];
        }
    }
}

// Odd cases: the coordinate grows with x, so the inside columns start at the crossing. Even cases: it shrinks, so
// they end there. Cases 1-4 bound the low side (u, v >= -0.5), cases 5-8 the high side (u <= C, v <= R).
void FastWarp::FuncA1B0() {}
void FastWarp::FuncA1B1() { rowBegin = crossLeft; }
void FastWarp::FuncA1B2() { rowEmpty = true; }
void FastWarp::FuncA2B0() { rowEmpty = true; }
void FastWarp::FuncA2B1() { rowEnd = crossLeft + 1; }
void FastWarp::FuncA2B2() {}
void FastWarp::FuncA3B0() {}
void FastWarp::FuncA3B1() { rowBegin = crossTop; }
void FastWarp::FuncA3B2() { rowEmpty = true; }
void FastWarp::FuncA4B0() { rowEmpty = true; }
void FastWarp::FuncA4B1() { rowEnd = crossTop + 1; }
void FastWarp::FuncA4B2() {}
void FastWarp::FuncA5B0() { rowEmpty = true; }
void FastWarp::FuncA5B1() { rowEnd = crossRight + 1; }
void FastWarp::FuncA5B2() {}
void FastWarp::FuncA6B0() {}
void FastWarp::FuncA6B1() { rowBegin = crossRight; }
void FastWarp::FuncA6B2() { rowEmpty = true; }
void FastWarp::FuncA7B0() { rowEmpty = true; }
void FastWarp::FuncA7B1() { rowEnd = crossBottom + 1; }
void FastWarp::FuncA7B2() {}
void FastWarp::FuncA8B0() {}
void FastWarp::FuncA8B1() { rowBegin = crossBottom; }
void FastWarp::FuncA8B2() { rowEmpty = true; }

void FastWarp::ClipRow(float y, int rows, int cols)
{
    const float* m = warpMat;
    const float c = static_cast<float>(cols) - 0.5f;
    const float r = static_cast<float>(rows) - 0.5f;
    const float s = m[7] * y + m[8];
    crossLeft = LeadingCrossing(((-0.5f * s) - m[1] * y) - m[2], m[0] + 0.5f * m[6], cols);
    crossTop = LeadingCrossing(((-0.5f * s) - m[4] * y) - m[5], m[3] + 0.5f * m[6], cols);
    crossRight = TrailingCrossing(((c * s) - m[1] * y) - m[2], m[0] - c * m[6], cols);
    crossBottom = TrailingCrossing(((r * s) - m[4] * y) - m[5], m[3] - r * m[6], cols);

    rowBegin = 0;
    rowEnd = cols;
    rowEmpty = false;
    const int32_t cross[4] = {crossLeft, crossTop, crossRight, crossBottom};
    for (int e = 0; e < 4; ++e) {
        const int32_t p = cross[e];
        const int32_t b = (p >= rowBegin ? 2 : 1) - (p < rowEnd ? 1 : 0);
        posCode[e] = b;
        // Taken into a local first: GCC 12 with -fsanitize=bounds miscompiles a call through an indexed
        // member-function pointer.
        const RowFunc func = funcTable[caseCode[e] - 1][b];
        (this->*func)();
    }
}

void FastWarp::CopyRun(const unsigned char* src, unsigned char* outRow, int rows, int cols, int x, int k, int32_t iv,
                       int32_t ru)
{
    if (iv < 0 || iv >= rows) {
        return;
    }
    // Source columns ru .. ru + k, of which only those inside the plane are copied.
    const int64_t lo = std::max<int64_t>(0, -static_cast<int64_t>(ru));
    const int64_t hi = std::min<int64_t>(k, static_cast<int64_t>(cols) - 1 - ru);
    if (lo > hi) {
        return;
    }
    const unsigned char* from = src + static_cast<ptrdiff_t>(iv) * cols + (static_cast<int64_t>(ru) + lo);
    std::memcpy(outRow + x + lo, from, static_cast<size_t>(hi - lo + 1));
}

void FastWarp::WarpRow(const unsigned char* src, unsigned char* outRow, int rows, int cols, float y)
{
    if (rowEmpty || rowEnd - 1 <= rowBegin) {
        return;
    }
    const float* m = warpMat;
    const int last = rowEnd - 1;
    int x = rowBegin;
    while (x < last) {
        // Segment: how far round(v) stays the same.
        const float xs = static_cast<float>(x);
        const float vn = m[5] + (m[3] * xs + m[4] * y);
        const float d = m[8] + (m[6] * xs + m[7] * y);
        const float v = vn / d;
        const float v1 = (m[3] + vn) / (m[6] + d);
        const float dv = v1 - v;
        const float rv = std::round(v);
        int32_t n = kMaxSegment;
        if (dv > kSlopeEps) {
            n = SaturateToInt32(std::floor(((rv + 0.5f) - v) / dv));
        } else if (dv < -kSlopeEps) {
            n = SaturateToInt32(std::floor(((rv - 0.5f) - v) / dv));
        }
        n = std::max(0, std::min({n, kMaxSegment, last - x}));
        const int next = x + n + 1;
        const int segEnd = std::min(last, next);
        while (x < segEnd) {
            // Run: how far the source column advances by exactly one per pixel.
            const float xr = static_cast<float>(x);
            const float un = m[2] + (m[0] * xr + m[1] * y);
            const float dr = m[8] + (m[6] * xr + m[7] * y);
            const float u = un / dr;
            const float u1 = (m[0] + un) / (m[6] + dr);
            const float du = u1 - u;
            const float ru = std::round(u);
            int32_t k = kMaxRun;
            if (du > 1.0f + kSlopeEps) {
                k = SaturateToInt32(std::ceil((static_cast<double>(ru - u) + 0.5) / static_cast<double>(du - 1.0f)));
            } else if (du < 1.0f - kSlopeEps) {
                k = SaturateToInt32(std::floor((static_cast<double>(ru - u) - 0.5) / static_cast<double>(du - 1.0f)));
            }
            k = std::max(0, std::min(k, segEnd - x));
            const float vr = (m[5] + (m[3] * xr + m[4] * y)) / dr;
            CopyRun(src, outRow, rows, cols, x, k, SaturateToInt32(std::round(vr)), SaturateToInt32(ru));
            x += k + 1;
        }
        x = next;
    }
}

void FastWarp::GetWarp(unsigned char* src, unsigned char* out, int rows, int cols, const CameraMotionResult& result)
{
    const float* h = result.homoMat;
    // The homography maps full-size pixels; on the half-size grid the translations halve and the perspective terms
    // double.
    warpMat[0] = h[0];
    warpMat[1] = h[1];
    warpMat[2] = h[2] * 0.5f;
    warpMat[3] = h[3];
    warpMat[4] = h[4];
    warpMat[5] = h[5] * 0.5f;
    warpMat[6] = h[6] + h[6];
    warpMat[7] = h[7] + h[7];
    warpMat[8] = h[8];
    if (h[0] <= 0.0f || h[4] <= 0.0f || h[8] <= 0.0f) {
        MD_LOGE("large camera motion, exit GetWarp");
        return;
    }
    const size_t bytes = (rows > 0 && cols > 0) ? static_cast<size_t>(rows) * static_cast<size_t>(cols) : 0;
    if (MemsetSec(out, bytes, 0, bytes) != EOK) {
        MD_LOGE("memsetSec return error");
    }
    if (bytes == 0) {
        return;
    }
    const float* m = warpMat;
    const float c = static_cast<float>(cols) - 0.5f;
    const float r = static_cast<float>(rows) - 0.5f;
    caseCode[0] = (m[0] + m[6] * 0.5f > 0.0f) ? 1 : 2;
    caseCode[1] = (m[3] + m[6] * 0.5f > 0.0f) ? 3 : 4;
    caseCode[2] = (m[0] - c * m[6] > 0.0f) ? 5 : 6;
    caseCode[3] = (m[3] - r * m[6] > 0.0f) ? 7 : 8;
    for (int y = 0; y < rows; ++y) {
        const float yf = static_cast<float>(y);
        ClipRow(yf, rows, cols);
        WarpRow(src, out + static_cast<ptrdiff_t>(y) * cols, rows, cols, yf);
    }
}

}  // namespace ZQ_ALGO
