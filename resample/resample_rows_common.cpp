#include "resample/resample_rows.h"

#include <atomic>
#include <cmath>

#include "platform/md_log.h"
#include "resample/downsample_tables.h"

namespace ZQ_ALGO {
namespace {

// Index of the nearest sample for a position p: trunc(p + 0.5) toward zero, or -1 when that lies outside
// 0 .. size - 1. Testing the double before converting keeps NaN and huge positions away from the conversion.
int NearestIndex(float p, int size)
{
    const double t = static_cast<double>(p) + 0.5;
    if (!(t > -1.0 && t < static_cast<double>(size))) {
        return -1;
    }
    return static_cast<int>(t);
}

}  // namespace

uint8_t WarpNearestPixel_C(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, float un, float vn,
                           float den)
{
    float u = un;
    float v = vn;
    if (std::fabs(static_cast<double>(den)) <= 1e-6) {
        MD_LOGE("dividsion error!");
        MD_LOGE("dividsion error!");
    } else {
        u = un / den;
        v = vn / den;
    }
    const int ix = NearestIndex(u, width);
    if (ix < 0) {
        return 0;
    }
    const int iy = NearestIndex(v, srcHeight);
    if (iy < 0) {
        return 0;
    }
    return src[static_cast<ptrdiff_t>(iy) * stride + ix];
}

void WarpNearestRow_C(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float h[9], float y,
                      uint8_t* dst)
{
    float un = h[1] * y + h[2];
    float vn = h[4] * y + h[5];
    float den = h[7] * y + h[8];
    for (int x = 0; x < width; ++x) {
        dst[x] = WarpNearestPixel_C(src, stride, srcHeight, width, un, vn, den);
        un += h[0];
        vn += h[3];
        den += h[6];
    }
}

void HalfBoxRow_C(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int dstWidth)
{
    const uint8_t* s0 = src;
    const uint8_t* s1 = src + stride;
    for (int c = 0; c < dstWidth; ++c) {
        const int sum = s0[2 * c] + s0[2 * c + 1] + s1[2 * c] + s1[2 * c + 1];
        dst[c] = static_cast<uint8_t>(sum >> 2);
    }
}

void FilterRowsFourRow_C(const uint8_t* const taps[8], uint8_t* dst, int width)
{
    for (int j = 0; j < width; ++j) {
        unsigned sum = 0;
        for (int p = 0; p < kFourTaps; ++p) {
            sum += g_kernelMap[g_kernel[p]][taps[p][j]];
        }
        dst[j] = static_cast<uint8_t>(sum);
    }
}

void FilterRowsTwoRow_C(const uint8_t* const taps[4], uint8_t* dst, int width)
{
    for (int j = 0; j < width; ++j) {
        unsigned sum = 0;
        for (int p = 0; p < kTwoTaps; ++p) {
            sum += g_kernelMap2[g_kernel2[p]][taps[p][j]];
        }
        dst[j] = static_cast<uint8_t>(sum);
    }
}

void FilterColsFourRow_C(const uint8_t* src, int step, uint8_t* dst, int dstWidth)
{
    for (int j = 0; j < dstWidth; ++j) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(step) * j;
        unsigned sum = 0;
        for (int p = 0; p < kFourTaps; ++p) {
            sum += g_kernelMap[g_kernel[p]][s[p]];
        }
        dst[j] = static_cast<uint8_t>(sum);
    }
}

void FilterColsTwoRow_C(const uint8_t* src, int step, uint8_t* dst, int dstWidth)
{
    for (int j = 0; j < dstWidth; ++j) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(step) * j;
        unsigned sum = 0;
        for (int p = 0; p < kTwoTaps; ++p) {
            sum += g_kernelMap2[g_kernel2[p]][s[p]];
        }
        dst[j] = static_cast<uint8_t>(sum);
    }
}

void WarpNearestRows_C(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float h[9], int y0,
                       int rowCount, uint8_t* dst)
{
    for (int r = 0; r < rowCount; ++r) {
        WarpNearestRow_C(src, stride, srcHeight, width, h, static_cast<float>(y0 + r),
                         dst + static_cast<ptrdiff_t>(r) * width);
    }
}

float WarpGuardBound()
{
    float t = 1e-6f;
    while (static_cast<double>(t) > 1e-6) {
        t = std::nextafter(t, 0.0f);
    }
    return t;
}

// A running sum that adds the same step every column moves monotonically, so along a row it stays within
// (width - 1) * |h6| of its start, up to the rounding of each addition (at most 2^-24 of the running value per
// column, bounded here with room to spare). NaN and infinities fail every comparison, so such rows are not clear.
bool WarpDenominatorsStayClear(const float h[9], int y0, int rows, int width)
{
    const double travel = static_cast<double>(width - 1) * std::fabs(static_cast<double>(h[6]));
    for (int i = 0; i < rows; ++i) {
        const float y = static_cast<float>(y0 + i);
        const double start = std::fabs(static_cast<double>(h[7] * y + h[8]));
        const double rounding = static_cast<double>(width) * 0x1p-22 * (start + travel);
        if (!(start - travel - rounding > 1e-6)) {
            return false;
        }
    }
    return true;
}

const ResampleRows& ReferenceResampleRows()
{
    static const ResampleRows rows = {&HalfBoxRow_C,        &FilterRowsFourRow_C, &FilterRowsTwoRow_C,
                                      &FilterColsFourRow_C, &FilterColsTwoRow_C,  &WarpNearestRows_C};
    return rows;
}

// The build compiles the _sse2 files only for x86-64 and the _neon files only for aarch64, where those instruction
// sets are always present.
const ResampleRows& TwinResampleRows()
{
#if defined(__x86_64__)
    static const ResampleRows rows = {&HalfBoxRow_SSE2,        &FilterRowsFourRow_SSE2, &FilterRowsTwoRow_SSE2,
                                      &FilterColsFourRow_SSE2, &FilterColsTwoRow_SSE2,  &WarpNearestRows_SSE2};
    return rows;
#elif defined(__aarch64__)
    static const ResampleRows rows = {&HalfBoxRow_NEON,        &FilterRowsFourRow_NEON, &FilterRowsTwoRow_NEON,
                                      &FilterColsFourRow_NEON, &FilterColsTwoRow_NEON,  &WarpNearestRows_NEON};
    return rows;
#else
    return ReferenceResampleRows();
#endif
}

namespace {

// Written only by tests through OverrideResampleRows; an atomic, so that a test may switch while another thread of
// it runs an operation on another environment.
std::atomic<const ResampleRows*> g_overrideRows{nullptr};

}  // namespace

void OverrideResampleRows(const ResampleRows* rows) { g_overrideRows.store(rows, std::memory_order_relaxed); }

// The one place where the kernels are chosen.
const ResampleRows& ActiveResampleRows()
{
    const ResampleRows* forced = g_overrideRows.load(std::memory_order_relaxed);
    if (forced != nullptr) {
        return *forced;
    }
#if defined(QUORVEL_REFERENCE_KERNELS)
    return ReferenceResampleRows();
#else
    return TwinResampleRows();
#endif
}

}  // namespace ZQ_ALGO
