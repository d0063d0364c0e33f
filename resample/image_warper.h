// Nearest-neighbour backward warp of a full-size 8-bit plane through the camera-motion homography: each output pixel
// takes the source pixel nearest to its mapped position, 0 outside the source.
#ifndef QUORVEL_RESAMPLE_IMAGE_WARPER_H
#define QUORVEL_RESAMPLE_IMAGE_WARPER_H

#include <cstddef>
#include <cstdint>

#include "interface/md_algo_base.h"

namespace ZQ_ALGO {

// Warps one output row. The projective numerators and the denominator are accumulated column by column in single
// precision (not recomputed from x), which the output bytes depend on. Logs "dividsion error!" twice for every pixel
// whose denominator is at most 1e-6 in magnitude and samples it undivided.
void WarpNearestRow_C(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, const float h[9], float y,
                      uint8_t* dst);
// One pixel of that row from its running values un, vn and den (logging as the row does); the twins finish the
// pixels they cannot take in vectors with it.
uint8_t WarpNearestPixel_C(const uint8_t* src, ptrdiff_t stride, int srcHeight, int width, float un, float vn,
                           float den);

class ImageWarper : public MDAlgoBase {
public:
    static constexpr size_t kDstBytes = 1105920;  // 768 x 1440

    ImageWarper() = default;
    ~ImageWarper() override;
    ImageWarper(const ImageWarper&) = delete;
    ImageWarper& operator=(const ImageWarper&) = delete;

    bool AllocateBuffer() override;

    // Returns dst holding height rows of width bytes, packed; null (dst untouched) when that does not fit in dst.
    unsigned char* GetWarp(const unsigned char* src, int height, int width, int stride,
                           const CameraMotionResult& result);

    unsigned char* dst = nullptr;
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_RESAMPLE_IMAGE_WARPER_H
