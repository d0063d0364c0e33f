// SSE2 twins of the resampling row kernels. Every one computes exactly what its `_C` reference computes: the table
// terms of the filters are rebuilt in 16-bit lanes from the rule the tables follow, (v * weight + half) >> shift
// with the two caps as a minimum, and the sums are formed in integers, so lane order changes nothing. Outputs the
// vector loop does not reach (and any step the twin was not written for) go to the reference.
#include <emmintrin.h>

#include <cmath>

#include "platform/md_log.h"
#include "resample/image_warper.h"
#include "resample/resample_rows.h"

namespace ZQ_ALGO {
namespace {

// Table term of weight w over 2^shift for eight 16-bit samples v: min((v * w + 2^(shift-1)) >> shift, cap).
template <int Shift>
inline __m128i Term(__m128i v, __m128i weight, __m128i cap)
{
    const __m128i half = _mm_set1_epi16(1 << (Shift - 1));
    return _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, weight), half), Shift), cap);
}

// Largest term of a by-four (by-two) table: the caps make every larger product give this.
const int kCapFour = 55;
const int kCapTwo = 95;

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Byte sums kept as 16-bit lanes, mod 256, then packed to bytes.
inline __m128i PackSums(__m128i lo, __m128i hi)
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    return _mm_packus_epi16(_mm_and_si128(lo, low), _mm_and_si128(hi, low));
}

}  // namespace

void HalfBoxRow_SSE2(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int dstWidth)
{
    const uint8_t* s0 = src;
    const uint8_t* s1 = src + stride;
    const __m128i low = _mm_set1_epi16(0x00FF);
    int c = 0;
    for (; c + 16 <= dstWidth; c += 16) {
        const __m128i a0 = Load(s0 + 2 * c);
        const __m128i a1 = Load(s0 + 2 * c + 16);
        const __m128i b0 = Load(s1 + 2 * c);
        const __m128i b1 = Load(s1 + 2 * c + 16);
        // Even plus odd byte of every 16-bit lane: the two columns of one output, in each of the two rows.
        const __m128i sum0 = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a0, low), _mm_srli_epi16(a0, 8)),
                                           _mm_add_epi16(_mm_and_si128(b0, low), _mm_srli_epi16(b0, 8)));
        const __m128i sum1 = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a1, low), _mm_srli_epi16(a1, 8)),
                                           _mm_add_epi16(_mm_and_si128(b1, low), _mm_srli_epi16(b1, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c),
                         _mm_packus_epi16(_mm_srli_epi16(sum0, 2), _mm_srli_epi16(sum1, 2)));
    }
    for (; c + 8 <= dstWidth; c += 8) {
        const __m128i a = Load(s0 + 2 * c);
        const __m128i b = Load(s1 + 2 * c);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8)),
                                          _mm_add_epi16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8)));
        const __m128i packed = _mm_packus_epi16(_mm_srli_epi16(sum, 2), sum);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + c), packed);
    }
    if (c < dstWidth) {
        HalfBoxRow_C(s0 + 2 * c, stride, dst + c, dstWidth - c);
    }
}

void FilterRowsFourRow_SSE2(const uint8_t* const taps[8], uint8_t* dst, int width)
{
    static const int16_t kWeight[8] = {1, 3, 5, 7, 7, 5, 3, 1};
    const __m128i zero = _mm_setzero_si128();
    const __m128i cap = _mm_set1_epi16(kCapFour);
    int j = 0;
    for (; j + 16 <= width; j += 16) {
        __m128i lo = zero;
        __m128i hi = zero;
        for (int p = 0; p < 8; ++p) {
            const __m128i v = Load(taps[p] + j);
            const __m128i w = _mm_set1_epi16(kWeight[p]);
            lo = _mm_add_epi16(lo, Term<5>(_mm_unpacklo_epi8(v, zero), w, cap));
            hi = _mm_add_epi16(hi, Term<5>(_mm_unpackhi_epi8(v, zero), w, cap));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), PackSums(lo, hi));
    }
    if (j < width) {
        const uint8_t* rest[8];
        for (int p = 0; p < 8; ++p) {
            rest[p] = taps[p] + j;
        }
        FilterRowsFourRow_C(rest, dst + j, width - j);
    }
}

void FilterRowsTwoRow_SSE2(const uint8_t* const taps[4], uint8_t* dst, int width)
{
    static const int16_t kWeight[4] = {1, 3, 3, 1};
    const __m128i zero = _mm_setzero_si128();
    const __m128i cap = _mm_set1_epi16(kCapTwo);
    int j = 0;
    for (; j + 16 <= width; j += 16) {
        __m128i lo = zero;
        __m128i hi = zero;
        for (int p = 0; p < 4; ++p) {
            const __m128i v = Load(taps[p] + j);
            const __m128i w = _mm_set1_epi16(kWeight[p]);
            lo = _mm_add_epi16(lo, Term<3>(_mm_unpacklo_epi8(v, zero), w, cap));
            hi = _mm_add_epi16(hi, Term<3>(_mm_unpackhi_epi8(v, zero), w, cap));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), PackSums(lo, hi));
    }
    if (j < width) {
        const uint8_t* rest[4] = {taps[0] + j, taps[1] + j, taps[2] + j, taps[3] + j};
        FilterRowsTwoRow_C(rest, dst + j, width - j);
    }
}

void FilterColsFourRow_SSE2(const uint8_t* src, int step, uint8_t* dst, int dstWidth)
{
    if (step != 4) {
        FilterColsFourRow_C(src, step, dst, dstWidth);
        return;
    }
    // A 32-bit lane holds taps 0..3 (first load) or 4..7 (load 4 bytes on) of one output, so every 16-bit lane
    // after widening has a fixed weight.
    const __m128i zero = _mm_setzero_si128();
    const __m128i cap = _mm_set1_epi16(kCapFour);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i wFirst = _mm_setr_epi16(1, 3, 5, 7, 1, 3, 5, 7);
    const __m128i wSecond = _mm_setr_epi16(7, 5, 3, 1, 7, 5, 3, 1);
    int j = 0;
    for (; j + 8 <= dstWidth; j += 8) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(4) * j;
        const __m128i a0 = Load(s);
        const __m128i a1 = Load(s + 16);
        const __m128i b0 = Load(s + 4);
        const __m128i b1 = Load(s + 20);
        // Per output: the four sums t(p) + t(7 - p), two outputs per vector.
        const __m128i v0 = _mm_add_epi16(Term<5>(_mm_unpacklo_epi8(a0, zero), wFirst, cap),
                                         Term<5>(_mm_unpacklo_epi8(b0, zero), wSecond, cap));
        const __m128i v1 = _mm_add_epi16(Term<5>(_mm_unpackhi_epi8(a0, zero), wFirst, cap),
                                         Term<5>(_mm_unpackhi_epi8(b0, zero), wSecond, cap));
        const __m128i v2 = _mm_add_epi16(Term<5>(_mm_unpacklo_epi8(a1, zero), wFirst, cap),
                                         Term<5>(_mm_unpacklo_epi8(b1, zero), wSecond, cap));
        const __m128i v3 = _mm_add_epi16(Term<5>(_mm_unpackhi_epi8(a1, zero), wFirst, cap),
                                         Term<5>(_mm_unpackhi_epi8(b1, zero), wSecond, cap));
        // Two pairwise additions bring the four partial sums of an output together.
        const __m128i q0 = _mm_madd_epi16(_mm_packs_epi32(_mm_madd_epi16(v0, ones), _mm_madd_epi16(v1, ones)), ones);
        const __m128i q1 = _mm_madd_epi16(_mm_packs_epi32(_mm_madd_epi16(v2, ones), _mm_madd_epi16(v3, ones)), ones);
        const __m128i sums = _mm_and_si128(_mm_packs_epi32(q0, q1), _mm_set1_epi16(0x00FF));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(sums, sums));
    }
    if (j < dstWidth) {
        FilterColsFourRow_C(src + static_cast<ptrdiff_t>(4) * j, step, dst + j, dstWidth - j);
    }
}

void FilterColsTwoRow_SSE2(const uint8_t* src, int step, uint8_t* dst, int dstWidth)
{
    if (step != 2) {
        FilterColsTwoRow_C(src, step, dst, dstWidth);
        return;
    }
    // Output j takes columns 2j .. 2j + 3 with table rows 0 1 1 0: the even and odd bytes of two loads two bytes
    // apart.
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i cap = _mm_set1_epi16(kCapTwo);
    const __m128i w1 = _mm_set1_epi16(1);
    const __m128i w3 = _mm_set1_epi16(3);
    int j = 0;
    for (; j + 16 <= dstWidth; j += 16) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(2) * j;
        __m128i sums[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i a = Load(s + 16 * h);
            const __m128i b = Load(s + 16 * h + 2);
            sums[h] = _mm_add_epi16(_mm_add_epi16(Term<3>(_mm_and_si128(a, low), w1, cap),
                                                  Term<3>(_mm_srli_epi16(a, 8), w3, cap)),
                                    _mm_add_epi16(Term<3>(_mm_and_si128(b, low), w3, cap),
                                                  Term<3>(_mm_srli_epi16(b, 8), w1, cap)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), PackSums(sums[0], sums[1]));
    }
    if (j < dstWidth) {
        FilterColsTwoRow_C(src + static_cast<ptrdiff_t>(2) * j, step, dst + j, dstWidth - j);
    }
}

namespace {

// Largest float whose magnitude, widened to double, is at most 1e-6: |den| <= this in single precision is exactly
// the reference's test in double.
float SmallDenominatorBound()
{
    float t = 1e-6f;
    while (static_cast<double>(t) > 1e-6) {
        t = std::nextafter(t, 0.0f);
    }
    return t;
}

// trunc(double(p) + 0.5) of four positions that lie in (-1.5, 2^31), rounded as the reference rounds them: for
// p >= 0 that is trunc(p) plus one when the fraction p - trunc(p) (exact in single precision) is at least one half;
// for p in (-1.5, 0) the result may come out as -1 instead of 0, which the caller clamps. Other lanes give garbage
// that the caller masks.
inline __m128i NearestIndex4(__m128 p)
{
    const __m128i t = _mm_cvttps_epi32(p);
    const __m128 fraction = _mm_sub_ps(p, _mm_cvtepi32_ps(t));
    return _mm_sub_epi32(t, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
}

}  // namespace

namespace {

// The running values of four rows, one row per lane.
struct WarpLanes {
    __m128 un, vn, den;
    uint8_t* out[4];
};

}  // namespace

// Four rows per vector, one row per lane, and two vectors at a time: the running sums of a row stay a chain of
// single-precision additions in column order, exactly as in the reference; only independent rows share a vector.
void WarpNearestRows_SSE2(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float h[9], int y0,
                          int rowCount, uint8_t* dst)
{
    int r = 0;
    // The index is formed with 16-bit multiplies; larger planes take the reference.
    const bool fits16 = stride >= 0 && stride <= 32767 && width <= 32767 && srcHeight <= 32767;
    if (fits16 && width > 0) {
        const float kSmall = SmallDenominatorBound();
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 small = _mm_set1_ps(kSmall);
        const __m128 low = _mm_set1_ps(-1.5f);
        const __m128 uHigh = _mm_set1_ps(static_cast<float>(width) - 0.5f);
        const __m128 vHigh = _mm_set1_ps(static_cast<float>(srcHeight) - 0.5f);
        const __m128 h0 = _mm_set1_ps(h[0]);
        const __m128 h3 = _mm_set1_ps(h[3]);
        const __m128 h6 = _mm_set1_ps(h[6]);
        const __m128i rowWeights = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(stride) << 16) | 1u));
        const __m128i zero = _mm_setzero_si128();
        auto start = [&](int row, WarpLanes& w) {
            const __m128 y = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(y0 + row), _mm_setr_epi32(0, 1, 2, 3)));
            w.un = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(h[1]), y), _mm_set1_ps(h[2]));
            w.vn = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(h[4]), y), _mm_set1_ps(h[5]));
            w.den = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(h[7]), y), _mm_set1_ps(h[8]));
            for (int i = 0; i < 4; ++i) {
                w.out[i] = dst + static_cast<ptrdiff_t>(row + i) * width;
            }
        };
        // One column of four rows.
        auto pixel = [&](WarpLanes& w, int x) {
            const __m128 isSmall = _mm_cmple_ps(_mm_and_ps(w.den, absMask), small);
            __m128 u = _mm_div_ps(w.un, w.den);
            __m128 v = _mm_div_ps(w.vn, w.den);
            const int smallLanes = _mm_movemask_ps(isSmall);
            if (smallLanes != 0) {
                u = _mm_or_ps(_mm_and_ps(isSmall, w.un), _mm_andnot_ps(isSmall, u));
                v = _mm_or_ps(_mm_and_ps(isSmall, w.vn), _mm_andnot_ps(isSmall, v));
                for (int lane = 0; lane < 4; ++lane) {
                    if ((smallLanes >> lane) & 1) {
                        MD_LOGE("dividsion error!");
                        MD_LOGE("dividsion error!");
                    }
                }
            }
            // double(p) + 0.5 lies in (-1, size) exactly when p lies in (-1.5, size - 0.5); NaN fails both.
            const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(u, low), _mm_cmplt_ps(u, uHigh)),
                                             _mm_and_ps(_mm_cmpgt_ps(v, low), _mm_cmplt_ps(v, vHigh)));
            const __m128i keep = _mm_castps_si128(inside);
            // (ix, iy) as 16-bit pairs, clamped at 0 from below, then ix + iy * stride; lanes outside read byte 0.
            const __m128i both = _mm_max_epi16(_mm_packs_epi32(NearestIndex4(u), NearestIndex4(v)), zero);
            const __m128i pairs = _mm_unpacklo_epi16(both, _mm_srli_si128(both, 8));
            const __m128i index = _mm_and_si128(_mm_madd_epi16(pairs, rowWeights), keep);
            // Indices are non-negative, two to a 64-bit word.
            const uint64_t i01 = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
            const uint64_t i23 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
            w.out[0][x] = src[static_cast<uint32_t>(i01)];
            w.out[1][x] = src[i01 >> 32];
            w.out[2][x] = src[static_cast<uint32_t>(i23)];
            w.out[3][x] = src[i23 >> 32];
            // Inside the plane every lane is kept; near its edges the lanes outside are cleared.
            const int in = _mm_movemask_ps(inside);
            if (in != 0xF) {
                for (int lane = 0; lane < 4; ++lane) {
                    if (((in >> lane) & 1) == 0) {
                        w.out[lane][x] = 0;
                    }
                }
            }
            w.un = _mm_add_ps(w.un, h0);
            w.vn = _mm_add_ps(w.vn, h3);
            w.den = _mm_add_ps(w.den, h6);
        };
        for (; r + 8 <= rowCount; r += 8) {
            WarpLanes a;
            WarpLanes b;
            start(r, a);
            start(r + 4, b);
            for (int x = 0; x < width; ++x) {
                pixel(a, x);
                pixel(b, x);
            }
        }
        for (; r + 4 <= rowCount; r += 4) {
            WarpLanes a;
            start(r, a);
            for (int x = 0; x < width; ++x) {
                pixel(a, x);
            }
        }
    }
    for (; r < rowCount; ++r) {
        WarpNearestRow_C(src, stride, srcHeight, width, h, static_cast<float>(y0 + r),
                         dst + static_cast<ptrdiff_t>(r) * width);
    }
}

}  // namespace ZQ_ALGO
