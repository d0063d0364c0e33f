// SSE2 twins of the resampling row kernels. Every one computes exactly what its `_C` reference computes: the table
// terms of the filters are rebuilt in 16-bit lanes from the rule the tables follow, (v * weight + half) >> shift
// with the two caps as a minimum, and the sums are formed in integers, so lane order changes nothing. Outputs the
// vector loop does not reach (and any step the twin was not written for) go to the reference.
#include <emmintrin.h>

#include <cmath>
#include <utility>

#include "platform/md_log.h"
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

// Table term of a fixed weight W over 2^Shift for eight 16-bit samples. Only the largest weight of a table reaches
// its cap; a weight of one needs no product.
template <int W, int Shift, int Cap>
inline __m128i FixedTerm(__m128i v)
{
    const __m128i half = _mm_set1_epi16(1 << (Shift - 1));
    const __m128i product = W == 1 ? v : _mm_mullo_epi16(v, _mm_set1_epi16(W));
    const __m128i term = _mm_srli_epi16(_mm_add_epi16(product, half), Shift);
    return ((255 * W + (1 << (Shift - 1))) >> Shift) > Cap ? _mm_min_epi16(term, _mm_set1_epi16(Cap)) : term;
}

// Adds the terms of weight W of sixteen samples of one tap row to the sums of outputs j .. j + 15.
template <int W, int Shift, int Cap>
inline void AddTap(const uint8_t* row, __m128i& lo, __m128i& hi)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = Load(row);
    lo = _mm_add_epi16(lo, FixedTerm<W, Shift, Cap>(_mm_unpacklo_epi8(v, zero)));
    hi = _mm_add_epi16(hi, FixedTerm<W, Shift, Cap>(_mm_unpackhi_epi8(v, zero)));
}

// The vector part of a row reduction: outputs 0 .. 16k - 1 from tap rows P with weights W over 2^Shift. Returns
// the first output it did not write.
template <int Shift, int Cap, int... W, size_t... P>
int FilterRowsVector(const uint8_t* const taps[], uint8_t* dst, int width, std::index_sequence<P...>)
{
    int j = 0;
    for (; j + 16 <= width; j += 16) {
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
        (AddTap<W, Shift, Cap>(taps[P] + j, lo, hi), ...);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), PackSums(lo, hi));
    }
    return j;
}

void FilterRowsFourRow_SSE2(const uint8_t* const taps[8], uint8_t* dst, int width)
{
    const int j =
        FilterRowsVector<5, kCapFour, 1, 3, 5, 7, 7, 5, 3, 1>(taps, dst, width, std::make_index_sequence<8>());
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
    const int j = FilterRowsVector<3, kCapTwo, 1, 3, 3, 1>(taps, dst, width, std::make_index_sequence<4>());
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

// The running values of a group of four rows, one row per lane.
struct WarpLanes {
    __m128 un, vn, den;
};

inline WarpLanes StartLanes(const float h[9], int yFirst)
{
    const __m128 y = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(yFirst), _mm_setr_epi32(0, 1, 2, 3)));
    WarpLanes w;
    w.un = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(h[1]), y), _mm_set1_ps(h[2]));
    w.vn = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(h[4]), y), _mm_set1_ps(h[5]));
    w.den = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(h[7]), y), _mm_set1_ps(h[8]));
    return w;
}

struct WarpPlane {
    const uint8_t* src;
    __m128i rowWeights;  // (1, stride) in each 32-bit lane, for madd over (column, row) pairs
    __m128i colLast;     // width - 1 in every 16-bit lane
    __m128i rowLast;     // source height - 1 in every 16-bit lane
    __m128 h0, h3, h6;
};

// Indices of positions p of four rows, in 32-bit lanes. NaN, infinities and positions beyond int32 convert to
// INT32_MIN, and the 16-bit pack that follows saturates the rest, so the range test on the packed indices is the
// reference's range test.
inline __m128i Index32(__m128 p) { return _mm_cvttps_epi32(_mm_add_ps(p, _mm_set1_ps(kWarpRoundBias))); }

// Writes one output column of eight rows from their packed 16-bit column (cols) and row (rows) indices; out points
// at the column in row 0, rows `width` bytes apart.
inline void StoreEight(const WarpPlane& p, __m128i cols, __m128i rows, uint8_t* out, ptrdiff_t width)
{
    // An index is in range when, taken as unsigned, it does not exceed the last one: only then does the
    // saturating difference vanish.
    const __m128i beyond = _mm_or_si128(_mm_subs_epu16(cols, p.colLast), _mm_subs_epu16(rows, p.rowLast));
    const __m128i ok = _mm_cmpeq_epi16(beyond, _mm_setzero_si128());
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(cols, rows), p.rowWeights);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(cols, rows), p.rowWeights);
    const int in = _mm_movemask_epi8(ok);
    if (in != 0xFFFF) {
        // Near the plane's edges: lanes outside read byte 0 and are then cleared.
        lo = _mm_and_si128(lo, _mm_unpacklo_epi16(ok, ok));
        hi = _mm_and_si128(hi, _mm_unpackhi_epi16(ok, ok));
    }
    // Indices are non-negative, two to a 64-bit word.
    const uint64_t i01 = static_cast<uint64_t>(_mm_cvtsi128_si64(lo));
    const uint64_t i23 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lo, lo)));
    const uint64_t i45 = static_cast<uint64_t>(_mm_cvtsi128_si64(hi));
    const uint64_t i67 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(hi, hi)));
    uint8_t* const out4 = out + 4 * width;
    out[0] = p.src[static_cast<uint32_t>(i01)];
    out[width] = p.src[i01 >> 32];
    out[2 * width] = p.src[static_cast<uint32_t>(i23)];
    out[3 * width] = p.src[i23 >> 32];
    out4[0] = p.src[static_cast<uint32_t>(i45)];
    out4[width] = p.src[i45 >> 32];
    out4[2 * width] = p.src[static_cast<uint32_t>(i67)];
    out4[3 * width] = p.src[i67 >> 32];
    if (in != 0xFFFF) {
        for (int lane = 0; lane < 8; ++lane) {
            if (((in >> (2 * lane)) & 1) == 0) {
                out[lane * width] = 0;
            }
        }
    }
}

// Quotients of one column of eight rows (a: rows 0-3, b: rows 4-7).
struct WarpQuotients {
    __m128 ua, ub, va, vb;
};

inline WarpQuotients Divide(const WarpLanes& a, const WarpLanes& b)
{
    return {_mm_div_ps(a.un, a.den), _mm_div_ps(b.un, b.den), _mm_div_ps(a.vn, a.den), _mm_div_ps(b.vn, b.den)};
}

inline void Advance(const WarpPlane& p, WarpLanes& w)
{
    w.un = _mm_add_ps(w.un, p.h0);
    w.vn = _mm_add_ps(w.vn, p.h3);
    w.den = _mm_add_ps(w.den, p.h6);
}

// Eight rows whose denominators all stay clear of the guard: no pixel needs the undivided fallback. The divisions
// of the next column are issued before the bytes of the current one are fetched, so the divider, the slowest unit
// here, keeps working while the loads and stores go on.
void WarpEightClearRows(const WarpPlane& p, const float h[9], int yFirst, int width, uint8_t* dst)
{
    WarpLanes a = StartLanes(h, yFirst);
    WarpLanes b = StartLanes(h, yFirst + 4);
    WarpQuotients q = Divide(a, b);
    int x = 0;
    for (; x + 1 < width; ++x) {
        const __m128i cols = _mm_packs_epi32(Index32(q.ua), Index32(q.ub));
        const __m128i rows = _mm_packs_epi32(Index32(q.va), Index32(q.vb));
        Advance(p, a);
        Advance(p, b);
        q = Divide(a, b);
        StoreEight(p, cols, rows, dst + x, width);
    }
    StoreEight(p, _mm_packs_epi32(Index32(q.ua), Index32(q.ub)), _mm_packs_epi32(Index32(q.va), Index32(q.vb)), dst + x,
               width);
}

// Positions of one column of four rows; lanes whose denominator is within the guard are logged and sampled
// undivided.
inline void GuardedPositions(const WarpLanes& w, __m128 small, __m128& u, __m128& v)
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 isSmall = _mm_cmple_ps(_mm_and_ps(w.den, absMask), small);
    u = _mm_div_ps(w.un, w.den);
    v = _mm_div_ps(w.vn, w.den);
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
}

// Four rows, any denominators.
void WarpFourGuardedRows(const WarpPlane& p, const float h[9], int yFirst, int width, uint8_t* dst)
{
    const __m128 small = _mm_set1_ps(WarpGuardBound());
    WarpLanes a = StartLanes(h, yFirst);
    uint8_t spill[8];
    for (int x = 0; x < width; ++x) {
        __m128 u;
        __m128 v;
        GuardedPositions(a, small, u, v);
        const __m128i cols = Index32(u);
        const __m128i rows = Index32(v);
        // The upper four lanes repeat the lower ones into a scratch column.
        StoreEight(p, _mm_packs_epi32(cols, cols), _mm_packs_epi32(rows, rows), spill, 1);
        for (int lane = 0; lane < 4; ++lane) {
            dst[lane * width + x] = spill[lane];
        }
        Advance(p, a);
    }
}

}  // namespace

// Four rows per vector, one row per lane: the running sums of a row stay a chain of single-precision additions in
// column order, exactly as in the reference; only independent rows share a vector. Blocks of eight rows whose
// denominators cannot reach the guard skip its test; the others test every pixel.
void WarpNearestRows_SSE2(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float h[9], int y0,
                          int rowCount, uint8_t* dst)
{
    int r = 0;
    // The indices are tested and combined in 16-bit lanes; larger planes, and empty sources, take the reference.
    const bool fits16 = stride >= 0 && stride <= 32767 && width <= 32766 && srcHeight >= 1 && srcHeight <= 32766;
    if (fits16 && width > 0) {
        WarpPlane p;
        p.src = src;
        p.rowWeights = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(stride) << 16) | 1u));
        p.colLast = _mm_set1_epi16(static_cast<int16_t>(width - 1));
        p.rowLast = _mm_set1_epi16(static_cast<int16_t>(srcHeight - 1));
        p.h0 = _mm_set1_ps(h[0]);
        p.h3 = _mm_set1_ps(h[3]);
        p.h6 = _mm_set1_ps(h[6]);
        for (; r + 4 <= rowCount; r += 4) {
            uint8_t* const out = dst + static_cast<ptrdiff_t>(r) * width;
            if (r + 8 <= rowCount && WarpDenominatorsStayClear(h, y0 + r, 8, width)) {
                WarpEightClearRows(p, h, y0 + r, width, out);
                r += 4;
            } else {
                WarpFourGuardedRows(p, h, y0 + r, width, out);
            }
        }
    }
    for (; r < rowCount; ++r) {
        WarpNearestRow_C(src, stride, srcHeight, width, h, static_cast<float>(y0 + r),
                         dst + static_cast<ptrdiff_t>(r) * width);
    }
}

}  // namespace ZQ_ALGO
