// Fixed-ratio downsampling of 8-bit planes: by 2 with a 2 x 2 box, by 4 and by 8 with separable fixed-point triangle
// filters, and the quarter-size plane of a warped frame.
//
// Every call takes the full-size frame's height and width; the planes it reads and writes are sized from them:
// half-size (height >> 1) x (width >> 1), output of ratio r (height / r) x (width / r), all packed. The caller
// guarantees height <= 768 and width <= 1440 (the exported operations check it), which every buffer holds.
#ifndef QUORVEL_RESAMPLE_DOWNSAMPLER_H
#define QUORVEL_RESAMPLE_DOWNSAMPLER_H

#include <cstddef>
#include <cstdint>

#include "interface/md_algo_base.h"
#include "resample/fast_warp.h"

namespace ZQ_ALGO {

class DownSamplerTestPeer;

class DownSampler : public MDAlgoBase {
public:
    static constexpr size_t kDstBytes = 1105920;  // 768 x 1440
    static constexpr size_t kHalfBytes = 276480;  // 384 x 720
    static constexpr size_t kDsHorBytes = 518400;
    static constexpr int kStepNeon = 8;  // half-size columns per step of the box average

    explicit DownSampler(int ratio);
    ~DownSampler() override;
    DownSampler(const DownSampler&) = delete;
    DownSampler& operator=(const DownSampler&) = delete;

    bool AllocateBuffer() override;

    // Ratio 4: src is a half-size plane (stride unused). Ratio 8: src is the full-size frame with the given stride.
    // Returns dst holding outHeight x outWidth bytes; other ratios leave dst as it was.
    unsigned char* Process(unsigned char* src, int height, int width, int stride, int ratio);
    // 2 x 2 box average of the full-size frame into half; returns half.
    unsigned char* ProcessHalf(unsigned char* src, int height, int width, int stride);
    // Warps the half-size plane src into warpHalf and shrinks that by two into dst; null when it does not fit.
    unsigned char* ProcessQuaterWithWarp(unsigned char* src, int height, int width, int stride,
                                         const CameraMotionResult& result);

    // Row reductions of a rows x cols plane into dsHor (outRows x cols), column reductions of a rows x cols plane
    // into dst (rows x outCols); they use passFactor and tapOffset.
    int DownSampleWithFixedHorizontalFour(unsigned char* src, int rows, int cols, int outRows);
    int DownSampleWithFixedHorizontalTwo(unsigned char* src, int rows, int cols, int outRows);
    int DownSampleWithFixedVerticalFour(unsigned char* src, int cols, int rows, int outCols);
    int DownSampleWithFixedVerticalTwo(unsigned char* src, int cols, int rows, int outCols);

private:
    // The one way in for tests that must see or set up the buffers and factors (defined with the unit tests).
    friend class DownSamplerTestPeer;

    unsigned char* dst = nullptr;
    unsigned char* half = nullptr;
    unsigned char* warpHalf = nullptr;
    unsigned char* dsHor = nullptr;
    int32_t height = 0;
    int32_t width = 0;
    int32_t stride = 0;
    int32_t ratio = 8;
    int32_t passFactor = 4;
    int32_t tapOffset = 2;
    int32_t outHeight = 0;
    int32_t outWidth = 0;
    FastWarp fastWarp;

    void HalfBoxAverage(const unsigned char* src, int srcHeight, int srcWidth, int srcStride);
    template <int Taps>
    void FilterRows(const unsigned char* src, int rows, int cols, int outRows);
    template <int Taps>
    void FilterCols(const unsigned char* src, int cols, int rows, int outCols);
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_RESAMPLE_DOWNSAMPLER_H
