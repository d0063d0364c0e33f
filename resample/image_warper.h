// Nearest-neighbour backward warp of a full-size 8-bit plane through the camera-motion homography: each output pixel
// takes the source pixel nearest to its mapped position, 0 outside the source.
#ifndef QUORVEL_RESAMPLE_IMAGE_WARPER_H
#define QUORVEL_RESAMPLE_IMAGE_WARPER_H

#include <cstddef>
#include <cstdint>

#include "interface/md_algo_base.h"

namespace ZQ_ALGO {

class ImageWarperTestPeer;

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

private:
    // The one way in for tests that must see or set up the output buffer (defined with the unit tests).
    friend class ImageWarperTestPeer;

    unsigned char* dst = nullptr;
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_RESAMPLE_IMAGE_WARPER_H
