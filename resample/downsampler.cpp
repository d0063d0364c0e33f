/*
 * Shrinks 8-bit planes in two separable passes: a row reduction writes dsHor, then a column
 * reduction reads dsHor and writes dst, both steered by passFactor and tapOffset. Reduction by 8
 * first box-averages the frame into half, while the warp path filters warpHalf. AllocateBuffer
 * must have succeeded before any of this runs. Returned planes are the object's own buffers, so a
 * later call may overwrite them.
 */
#include "resample/downsampler.h"

#include <algorithm>
#include <new>

#include "platform/md_log.h"
#include "resample/downsample_tables.h"
#include "resample/resample_rows.h"

namespace ZQ_ALGO {
namespace {

// Index of a tap into 0 .. n - 1, reflected with the edge sample repeated. The passes never reach further than one
// plane length beyond an edge; the clamp only keeps an inconsistent pass factor from leaving the plane.
int ReflectIndex(int64_t r, int n)
{
    // With n = 360, index -2 maps to 1 and index 360 maps to 359.
    if (r < 0) {
        r = -r - 1;
    } else if (r >= n) {
        r = 2 * static_cast<int64_t>(n) - 1 - r;
    }
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(r, 0), n - 1));
}

// Left undefined, so a tap count other than 8 or 4 fails to compile. Term gives one tap's rounded
// share of the sum: v = 100 at p = 3 of the eight taps reads table row 3 and gives 22.
template <int Taps>
struct TapTables;

template <>
struct TapTables<kFourTaps> {
    static unsigned Term(int p, uint8_t v) { return g_kernelMap[g_kernel[p]][v]; }
};

template <>
struct TapTables<kTwoTaps> {
    static unsigned Term(int p, uint8_t v) { return g_kernelMap2[g_kernel2[p]][v]; }
};

// Zeros come in from the left even for a negative value, so -4 shifted by 1 gives 2147483646.
int LogicalShiftRight(int value, int bits) { return static_cast<int>(static_cast<uint32_t>(value) >> bits); }

}  // namespace

DownSampler::DownSampler(int requestedRatio)
{
    ratio = requestedRatio;
    // Both 6 and 12 become 8, giving passFactor 4 and tapOffset 2. Process derives the two again
    // from its own ratio argument.
    if (requestedRatio > 8 || requestedRatio % 4 != 0) {
        MD_LOGE("Unsupported downsample ratio!");
        ratio = 8;
    }
    passFactor = LogicalShiftRight(ratio, 1);
    tapOffset = LogicalShiftRight(ratio, 2);
    // GetWarp clips its rows through this table, so it has to be filled before the first warp.
    fastWarp.FillFuncTable();
}

DownSampler::~DownSampler()
{
    // Pointers that a failed AllocateBuffer never reached are still null, which delete[] accepts.
    delete[] dst;
    dst = nullptr;
    delete[] half;
    half = nullptr;
    delete[] warpHalf;
    warpHalf = nullptr;
    delete[] dsHor;
    dsHor = nullptr;
}

// A failure returns at once and keeps the buffers already obtained for the destructor to free.
// Earlier pointers are overwritten, so call it once per object.
bool DownSampler::AllocateBuffer()
{
    // Zeroed once here: a box average of a width that is not a multiple of 16 leaves half-size columns unwritten,
    // and the passes after it read them, so they must hold defined bytes from the start.
    dst = new (std::nothrow) unsigned char[kDstBytes]();
    if (dst == nullptr) {
        MD_LOGE("Allocate buffer for dst fail!");
        return false;
    }
    half = new (std::nothrow) unsigned char[kHalfBytes]();
    if (half == nullptr) {
        MD_LOGE("Allocate buffer for half fail!");
        return false;
    }
    warpHalf = new (std::nothrow) unsigned char[kHalfBytes]();
    if (warpHalf == nullptr) {
        MD_LOGE("Allocate buffer for half fail!");
        return false;
    }
    dsHor = new (std::nothrow) unsigned char[kDsHorBytes]();
    if (dsHor == nullptr) {
        MD_LOGE("Allocate buffer for dsHor fail!");
        return false;
    }
    return true;
}

void DownSampler::HalfBoxAverage(const unsigned char* src, int srcHeight, int srcWidth, int srcStride)
{
    const int halfWidth = srcWidth >> 1;
    // Tests bits 1 to 3 only, so an odd width alone does not warn. Width 1430 gives 715 half-size
    // columns, of which 712 are written.
    if ((srcWidth & 14) != 0) {
        MD_LOGW("halfWidth(%d) can not be divided by STEPNEON(%d)", halfWidth, kStepNeon);
    }
    if (srcWidth < 16) {
        return;
    }
    // Only whole steps are written; the remaining columns keep what half held.
    const int written = halfWidth / kStepNeon * kStepNeon;
    const ResampleRows& k = ActiveResampleRows();
    for (int i = 0; i < (srcHeight >> 1); ++i) {
        k.halfBox(src + static_cast<ptrdiff_t>(2 * i) * srcStride, srcStride,
                  half + static_cast<ptrdiff_t>(i) * halfWidth, written);
    }
}

template <int Taps>
void DownSampler::FilterRows(const unsigned char* src, int rows, int cols, int outRows)
{
    if (rows < 1 || cols < 1) {
        return;
    }
    const ResampleRows& k = ActiveResampleRows();
    const uint8_t* taps[Taps];
    for (int i = 0; i < outRows; ++i) {
        // Centres the taps on the output. With factor 4 and offset 2, output row 0 covers rows -2
        // to 5, reflected to 1, 0, 0, 1, 2, 3, 4, 5, so taps can hold the same pointer twice.
        const int64_t first = static_cast<int64_t>(passFactor) * i - tapOffset;
        for (int p = 0; p < Taps; ++p) {
            taps[p] = src + static_cast<ptrdiff_t>(ReflectIndex(first + p, rows)) * cols;
        }
        unsigned char* out = dsHor + static_cast<ptrdiff_t>(i) * cols;
        if constexpr (Taps == kFourTaps) {
            k.filterRowsFour(taps, out, cols);
        } else {
            k.filterRowsTwo(taps, out, cols);
        }
    }
}

template <int Taps>
void DownSampler::FilterCols(const unsigned char* src, int cols, int rows, int outCols)
{
    const int f = passFactor;
    const int o = tapOffset;
    // f divides below, and Process leaves it at 0 after a zero ratio.
    if (cols < 1 || outCols < 1 || f < 1 || o < 0) {
        return;
    }
    // Outputs [lo, hi) have all their taps inside the row; the ones before and after are reflected pixel by pixel.
    const int64_t lastFree = static_cast<int64_t>(cols) - Taps + o;
    // A negative lastFree needs its own case because division truncates toward zero: 5 columns, 8
    // taps, f = 4 and o = 2 give -1, and -1 / 4 + 1 would admit one output. With 720 columns
    // lastFree is 714 and hi is 179.
    const int hi = lastFree < 0 ? 0 : static_cast<int>(std::min<int64_t>(lastFree / f + 1, outCols));
    // o / f rounded up is the first output whose leading tap is not negative, 1 for both filters.
    // Capping it at hi keeps narrow rows from computing an output twice.
    const int lo = std::min((o + f - 1) / f, hi);
    const ResampleRows& k = ActiveResampleRows();
    for (int r = 0; r < rows; ++r) {
        const unsigned char* in = src + static_cast<ptrdiff_t>(r) * cols;
        unsigned char* out = dst + static_cast<ptrdiff_t>(r) * outCols;
        auto edgePixel = [&](int j) {
            const int64_t first = static_cast<int64_t>(f) * j - o;
            unsigned sum = 0;
            for (int p = 0; p < Taps; ++p) {
                sum += TapTables<Taps>::Term(p, in[ReflectIndex(first + p, cols)]);
            }
            out[j] = static_cast<unsigned char>(sum);
        };
        for (int j = 0; j < lo; ++j) {
            edgePixel(j);
        }
        if (hi > lo) {
            // For f = 4, o = 2 and lo = 1 this is column 2; the kernel then advances f columns per
            // output without reflection.
            const unsigned char* firstTap = in + static_cast<ptrdiff_t>(f) * lo - o;
            if constexpr (Taps == kFourTaps) {
                k.filterColsFour(firstTap, f, out + lo, hi - lo);
            } else {
                k.filterColsTwo(firstTap, f, out + lo, hi - lo);
            }
        }
        for (int j = std::max(hi, lo); j < outCols; ++j) {
            edgePixel(j);
        }
    }
}

int DownSampler::DownSampleWithFixedHorizontalFour(unsigned char* src, int rows, int cols, int outRows)
{
    FilterRows<kFourTaps>(src, rows, cols, outRows);
    return 0;
}

int DownSampler::DownSampleWithFixedHorizontalTwo(unsigned char* src, int rows, int cols, int outRows)
{
    FilterRows<kTwoTaps>(src, rows, cols, outRows);
    return 0;
}

int DownSampler::DownSampleWithFixedVerticalFour(unsigned char* src, int cols, int rows, int outCols)
{
    FilterCols<kFourTaps>(src, cols, rows, outCols);
    return 0;
}

int DownSampler::DownSampleWithFixedVerticalTwo(unsigned char* src, int cols, int rows, int outCols)
{
    FilterCols<kTwoTaps>(src, cols, rows, outCols);
    return 0;
}

unsigned char* DownSampler::Process(unsigned char* src, int h, int w, int s, int r)
{
    height = h;
    width = w;
    stride = s;
    // Returns before h / r can divide by zero; dst keeps its previous content.
    if (r == 0) {
        MD_LOGE("dividsion error!");
        MD_LOGE("dividsion error!");
        outHeight = h;
        outWidth = w;
        passFactor = 0;
        tapOffset = 0;
        return dst;
    }
    passFactor = LogicalShiftRight(r, 1);
    tapOffset = LogicalShiftRight(r, 2);
    outHeight = h / r;
    outWidth = w / r;
    // Both ratios filter a half-size plane, which is why passFactor is r / 2. A 768 x 1440 frame
    // reduced by 8 goes through 384 x 720 in half and 96 x 720 in dsHor to 96 x 180 in dst.
    if (r == 4) {
        DownSampleWithFixedHorizontalTwo(src, h >> 1, w >> 1, outHeight);
        DownSampleWithFixedVerticalTwo(dsHor, w >> 1, outHeight, outWidth);
    } else if (r == 8) {
        HalfBoxAverage(src, h, w, s);
        DownSampleWithFixedHorizontalFour(half, h >> 1, w >> 1, outHeight);
        DownSampleWithFixedVerticalFour(dsHor, w >> 1, outHeight, outWidth);
    }
    return dst;
}

unsigned char* DownSampler::ProcessHalf(unsigned char* src, int h, int w, int s)
{
    // Leaves the stored sizes and factors alone, but shares half with a by-eight Process, which
    // overwrites the returned plane.
    HalfBoxAverage(src, h, w, s);
    return half;
}

unsigned char* DownSampler::ProcessQuaterWithWarp(unsigned char* src, int h, int w, int s,
                                                  const CameraMotionResult& result)
{
    height = h;
    width = w;
    stride = s;
    outHeight = h / 4;
    outWidth = w / 4;
    // The same factors as for ratio 4, since the warped plane is already half size.
    passFactor = 2;
    tapOffset = 1;
    const int rows = h >> 1;
    const int cols = w >> 1;
    // A 384 x 720 plane fills warpHalf exactly. The product is taken in 64 bits so it cannot
    // overflow, and the test must precede GetWarp, which clears and fills rows * cols bytes.
    if (static_cast<int64_t>(rows) * cols > static_cast<int64_t>(kHalfBytes)) {
        MD_LOGE("No enough space for warp!");
        return nullptr;
    }
    fastWarp.GetWarp(src, warpHalf, rows, cols, result);
    DownSampleWithFixedHorizontalTwo(warpHalf, rows, cols, outHeight);
    DownSampleWithFixedVerticalTwo(dsHor, cols, outHeight, outWidth);
    return dst;
}

}  // namespace ZQ_ALGO
