#include "interface/api_common.h"

#include "resample/downsampler.h"
#include "resample/image_warper.h"

// The published plane limits are what the warper's and the downsampler's output buffers hold; a row may be strided
// by at most the widest row.
static_assert(static_cast<size_t>(MD_IMAGE_MAX_HEIGHT) * MD_IMAGE_MAX_WIDTH == ZQ_ALGO::ImageWarper::kDstBytes,
              "plane limits agree with the warper");
static_assert(static_cast<size_t>(MD_IMAGE_MAX_HEIGHT) * MD_IMAGE_MAX_WIDTH == ZQ_ALGO::DownSampler::kDstBytes,
              "plane limits agree with the downsampler");
static_assert(MD_IMAGE_MAX_STRIDE == MD_IMAGE_MAX_WIDTH, "stride limit is the widest row");

namespace ZQ_ALGO {

bool CheckImageArgs(const void* env, const unsigned char* src, int height, int width, int stride)
{
    if (env == nullptr) {
        MD_LOGE("env is nullptr!");
        return false;
    }
    if (src == nullptr || height < 1 || height > MD_IMAGE_MAX_HEIGHT || width < 1 || width > MD_IMAGE_MAX_WIDTH ||
        stride < 1 || stride > MD_IMAGE_MAX_STRIDE) {
        MD_LOGE("Invalid buffer!");
        return false;
    }
    return true;
}

}  // namespace ZQ_ALGO
