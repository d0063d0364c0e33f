// NEON twins of the resampling row kernels, computing exactly what their `_C` references compute: the table terms
// of the filters are rebuilt in 16-bit lanes from the rule the tables follow, (v * weight + half) >> shift with the
// two caps as a minimum, and the sums are formed in integers. Outputs the vector loop does not reach (and any step
// the twin was not written for) go to the reference.
#include <arm_neon.h>

#include <cmath>

#include "resample/resample_rows.h"

namespace ZQ_ALGO {
namespace {

// Largest term of a by-four (by-two) table: the caps make every larger product give this.
const uint16_t kCapFour = 55;
const uint16_t kCapTwo = 95;

// Table term of weight w over 2^Shift for eight 16-bit samples: min((v * w + 2^(Shift-1)) >> Shift, cap).
template <int Shift>
inline uint16x8_t Term(uint16x8_t v, uint16_t weight, uint16_t cap)
{
    const uint16x8_t product = vmlaq_n_u16(vdupq_n_u16(1 << (Shift - 1)), v, weight);
    return vminq_u16(vshrq_n_u16(product, Shift), vdupq_n_u16(cap));
}

template <int Shift>
inline uint16x8_t TermV(uint16x8_t v, uint16x8_t weight, uint16_t cap)
{
    const uint16x8_t product = vmlaq_u16(vdupq_n_u16(1 << (Shift - 1)), v, weight);
    return vminq_u16(vshrq_n_u16(product, Shift), vdupq_n_u16(cap));
}

// Byte sums kept as 16-bit lanes, mod 256.
inline uint8x16_t PackSums(uint16x8_t lo, uint16x8_t hi) { return vcombine_u8(vmovn_u16(lo), vmovn_u16(hi)); }

}  // namespace

void HalfBoxRow_NEON(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int dstWidth)
{
    const uint8_t* s0 = src;
    const uint8_t* s1 = src + stride;
    int c = 0;
    for (; c + 16 <= dstWidth; c += 16) {
        // Pairwise sums of neighbouring bytes: the two columns of one output, in each of the two rows.
        const uint16x8_t a0 = vpaddlq_u8(vld1q_u8(s0 + 2 * c));
        const uint16x8_t a1 = vpaddlq_u8(vld1q_u8(s0 + 2 * c + 16));
        const uint16x8_t sum0 = vpadalq_u8(a0, vld1q_u8(s1 + 2 * c));
        const uint16x8_t sum1 = vpadalq_u8(a1, vld1q_u8(s1 + 2 * c + 16));
        vst1q_u8(dst + c, vcombine_u8(vshrn_n_u16(sum0, 2), vshrn_n_u16(sum1, 2)));
    }
    for (; c + 8 <= dstWidth; c += 8) {
        const uint16x8_t sum = vpadalq_u8(vpaddlq_u8(vld1q_u8(s0 + 2 * c)), vld1q_u8(s1 + 2 * c));
        vst1_u8(dst + c, vshrn_n_u16(sum, 2));
    }
    if (c < dstWidth) {
        HalfBoxRow_C(s0 + 2 * c, stride, dst + c, dstWidth - c);
    }
}

void FilterRowsFourRow_NEON(const uint8_t* const taps[8], uint8_t* dst, int width)
{
    static const uint16_t kWeight[8] = {1, 3, 5, 7, 7, 5, 3, 1};
    int j = 0;
    for (; j + 16 <= width; j += 16) {
        uint16x8_t lo = vdupq_n_u16(0);
        uint16x8_t hi = vdupq_n_u16(0);
        // Unrolled, so that the taps' terms are independent work the core can overlap and the weights constants;
        // only the additions into lo and hi stay in tap order.
#pragma GCC unroll 8
        for (int p = 0; p < 8; ++p) {
            const uint8x16_t v = vld1q_u8(taps[p] + j);
            lo = vaddq_u16(lo, Term<5>(vmovl_u8(vget_low_u8(v)), kWeight[p], kCapFour));
            hi = vaddq_u16(hi, Term<5>(vmovl_u8(vget_high_u8(v)), kWeight[p], kCapFour));
        }
        vst1q_u8(dst + j, PackSums(lo, hi));
    }
    if (j < width) {
        const uint8_t* rest[8];
        for (int p = 0; p < 8; ++p) {
            rest[p] = taps[p] + j;
        }
        FilterRowsFourRow_C(rest, dst + j, width - j);
    }
}

void FilterRowsTwoRow_NEON(const uint8_t* const taps[4], uint8_t* dst, int width)
{
    static const uint16_t kWeight[4] = {1, 3, 3, 1};
    int j = 0;
    for (; j + 16 <= width; j += 16) {
        uint16x8_t lo = vdupq_n_u16(0);
        uint16x8_t hi = vdupq_n_u16(0);
#pragma GCC unroll 4
        for (int p = 0; p < 4; ++p) {
            const uint8x16_t v = vld1q_u8(taps[p] + j);
            lo = vaddq_u16(lo, Term<3>(vmovl_u8(vget_low_u8(v)), kWeight[p], kCapTwo));
            hi = vaddq_u16(hi, Term<3>(vmovl_u8(vget_high_u8(v)), kWeight[p], kCapTwo));
        }
        vst1q_u8(dst + j, PackSums(lo, hi));
    }
    if (j < width) {
        const uint8_t* rest[4] = {taps[0] + j, taps[1] + j, taps[2] + j, taps[3] + j};
        FilterRowsTwoRow_C(rest, dst + j, width - j);
    }
}

void FilterColsFourRow_NEON(const uint8_t* src, int step, uint8_t* dst, int dstWidth)
{
    if (step != 4) {
        FilterColsFourRow_C(src, step, dst, dstWidth);
        return;
    }
    // A 32-bit lane holds taps 0..3 (first load) or 4..7 (load 4 bytes on) of one output, so every 16-bit lane
    // after widening has a fixed weight.
    static const uint16_t kFirst[8] = {1, 3, 5, 7, 1, 3, 5, 7};
    static const uint16_t kSecond[8] = {7, 5, 3, 1, 7, 5, 3, 1};
    const uint16x8_t wFirst = vld1q_u16(kFirst);
    const uint16x8_t wSecond = vld1q_u16(kSecond);
    int j = 0;
    for (; j + 8 <= dstWidth; j += 8) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(4) * j;
        const uint8x16_t a0 = vld1q_u8(s);
        const uint8x16_t a1 = vld1q_u8(s + 16);
        const uint8x16_t b0 = vld1q_u8(s + 4);
        const uint8x16_t b1 = vld1q_u8(s + 20);
        const uint16x8_t v0 = vaddq_u16(TermV<5>(vmovl_u8(vget_low_u8(a0)), wFirst, kCapFour),
                                        TermV<5>(vmovl_u8(vget_low_u8(b0)), wSecond, kCapFour));
        const uint16x8_t v1 = vaddq_u16(TermV<5>(vmovl_u8(vget_high_u8(a0)), wFirst, kCapFour),
                                        TermV<5>(vmovl_u8(vget_high_u8(b0)), wSecond, kCapFour));
        const uint16x8_t v2 = vaddq_u16(TermV<5>(vmovl_u8(vget_low_u8(a1)), wFirst, kCapFour),
                                        TermV<5>(vmovl_u8(vget_low_u8(b1)), wSecond, kCapFour));
        const uint16x8_t v3 = vaddq_u16(TermV<5>(vmovl_u8(vget_high_u8(a1)), wFirst, kCapFour),
                                        TermV<5>(vmovl_u8(vget_high_u8(b1)), wSecond, kCapFour));
        // Two pairwise additions bring the four partial sums of an output together.
        const uint16x8_t q01 = vpaddq_u16(v0, v1);
        const uint16x8_t q23 = vpaddq_u16(v2, v3);
        const uint16x8_t sums = vpaddq_u16(q01, q23);
        vst1_u8(dst + j, vmovn_u16(sums));
    }
    if (j < dstWidth) {
        FilterColsFourRow_C(src + static_cast<ptrdiff_t>(4) * j, step, dst + j, dstWidth - j);
    }
}

void FilterColsTwoRow_NEON(const uint8_t* src, int step, uint8_t* dst, int dstWidth)
{
    if (step != 2) {
        FilterColsTwoRow_C(src, step, dst, dstWidth);
        return;
    }
    // Output j takes columns 2j .. 2j + 3 with table rows 0 1 1 0: the even and odd bytes of two loads two bytes
    // apart.
    int j = 0;
    for (; j + 16 <= dstWidth; j += 16) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(2) * j;
        uint16x8_t sums[2];
        for (int h = 0; h < 2; ++h) {
            const uint16x8_t a = vreinterpretq_u16_u8(vld1q_u8(s + 16 * h));
            const uint16x8_t b = vreinterpretq_u16_u8(vld1q_u8(s + 16 * h + 2));
            const uint16x8_t low = vdupq_n_u16(0x00FF);
            sums[h] =
                vaddq_u16(vaddq_u16(Term<3>(vandq_u16(a, low), 1, kCapTwo), Term<3>(vshrq_n_u16(a, 8), 3, kCapTwo)),
                          vaddq_u16(Term<3>(vandq_u16(b, low), 3, kCapTwo), Term<3>(vshrq_n_u16(b, 8), 1, kCapTwo)));
        }
        vst1q_u8(dst + j, PackSums(sums[0], sums[1]));
    }
    if (j < dstWidth) {
        FilterColsTwoRow_C(src + static_cast<ptrdiff_t>(2) * j, step, dst + j, dstWidth - j);
    }
}

namespace {

// trunc(double(p) + 0.5) of four positions in (-0.5, 2^31), rounded as the reference rounds them.
inline int32x4_t NearestIndex4(float32x4_t p) { return vcvtq_s32_f32(vaddq_f32(p, vdupq_n_f32(kWarpRoundBias))); }

struct WarpNeonPlane {
    const uint8_t* src;
    ptrdiff_t stride;
    int srcHeight;
    int width;
};

// One group of four rows. Clear groups (no denominator can reach the division guard) skip the guard's test.
template <bool kClear>
void WarpFourRows(const WarpNeonPlane& p, const float h[9], int yFirst, uint8_t* dst)
{
    const float32x4_t small = vdupq_n_f32(WarpGuardBound());
    // Positions in (-0.5, size - 0.5) round to a sample inside; the rest of the reference's range, (-1.5, -0.5],
    // is left to the exact path.
    const float32x4_t low = vdupq_n_f32(-0.5f);
    const float32x4_t uHigh = vdupq_n_f32(static_cast<float>(p.width) - 0.5f);
    const float32x4_t vHigh = vdupq_n_f32(static_cast<float>(p.srcHeight) - 0.5f);
    const float32x4_t h0 = vdupq_n_f32(h[0]);
    const float32x4_t h3 = vdupq_n_f32(h[3]);
    const float32x4_t h6 = vdupq_n_f32(h[6]);
    const int32x4_t rowStride = vdupq_n_s32(static_cast<int32_t>(p.stride));
    static const int32_t kLane[4] = {0, 1, 2, 3};
    const float32x4_t y = vcvtq_f32_s32(vaddq_s32(vdupq_n_s32(yFirst), vld1q_s32(kLane)));
    // Products and sums as separate roundings, as in the reference (no fused multiply-add).
    float32x4_t un = vaddq_f32(vmulq_n_f32(y, h[1]), vdupq_n_f32(h[2]));
    float32x4_t vn = vaddq_f32(vmulq_n_f32(y, h[4]), vdupq_n_f32(h[5]));
    float32x4_t den = vaddq_f32(vmulq_n_f32(y, h[7]), vdupq_n_f32(h[8]));
    const ptrdiff_t w = p.width;
    float32x4_t u = vdivq_f32(un, den);
    float32x4_t v = vdivq_f32(vn, den);
    for (int x = 0; x < p.width; ++x) {
        // NaN fails every comparison.
        uint32x4_t inside = vandq_u32(vandq_u32(vcgtq_f32(u, low), vcltq_f32(u, uHigh)),
                                      vandq_u32(vcgtq_f32(v, low), vcltq_f32(v, vHigh)));
        if (!kClear) {
            inside = vbicq_u32(inside, vcleq_f32(vabsq_f32(den), small));
        }
        const float32x4_t cu = u;
        const float32x4_t cv = v;
        const float32x4_t cun = un;
        const float32x4_t cvn = vn;
        const float32x4_t cden = den;
        // The next column's divisions go ahead of this column's loads and stores.
        if (x + 1 < p.width) {
            un = vaddq_f32(un, h0);
            vn = vaddq_f32(vn, h3);
            den = vaddq_f32(den, h6);
            u = vdivq_f32(un, den);
            v = vdivq_f32(vn, den);
        }
        uint8_t* const out = dst + x;
        if (vminvq_u32(inside) != 0) {
            const int32x4_t at = vmlaq_s32(NearestIndex4(cu), NearestIndex4(cv), rowStride);
            out[0] = p.src[vgetq_lane_s32(at, 0)];
            out[w] = p.src[vgetq_lane_s32(at, 1)];
            out[2 * w] = p.src[vgetq_lane_s32(at, 2)];
            out[3 * w] = p.src[vgetq_lane_s32(at, 3)];
        } else {
            float uns[4];
            float vns[4];
            float dens[4];
            vst1q_f32(uns, cun);
            vst1q_f32(vns, cvn);
            vst1q_f32(dens, cden);
            for (int lane = 0; lane < 4; ++lane) {
                out[lane * w] =
                    WarpNearestPixel_C(p.src, p.stride, p.srcHeight, p.width, uns[lane], vns[lane], dens[lane]);
            }
        }
    }
}

}  // namespace

// Four rows at a time, one row per lane: the running sums of a row stay a chain of single-precision additions in
// column order, exactly as in the reference; only independent rows share a vector. A column step whose four
// positions all lie well inside the source is finished in vectors; any other (a lane near or beyond an edge, or a
// denominator at the division guard) is recomputed lane by lane exactly as the reference does.
void WarpNearestRows_NEON(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float h[9], int y0,
                          int rowCount, uint8_t* dst)
{
    int r = 0;
    const bool fits = stride >= 0 && stride <= 0x7FFF && width <= 0x7FFF && srcHeight <= 0x7FFF;
    if (fits && width > 0) {
        const WarpNeonPlane p = {src, stride, srcHeight, width};
        for (; r + 4 <= rowCount; r += 4) {
            uint8_t* const out = dst + static_cast<ptrdiff_t>(r) * width;
            if (WarpDenominatorsStayClear(h, y0 + r, 4, width)) {
                WarpFourRows<true>(p, h, y0 + r, out);
            } else {
                WarpFourRows<false>(p, h, y0 + r, out);
            }
        }
    }
    for (; r < rowCount; ++r) {
        WarpNearestRow_C(src, stride, srcHeight, width, h, static_cast<float>(y0 + r),
                         dst + static_cast<ptrdiff_t>(r) * width);
    }
}

}  // namespace ZQ_ALGO
