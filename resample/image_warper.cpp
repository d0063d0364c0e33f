#include "resample/image_warper.h"

#include <new>

#include "platform/md_log.h"
#include "resample/resample_rows.h"

namespace ZQ_ALGO {
ImageWarper::~ImageWarper()
{
    delete[] dst;
    dst = nullptr;
}

bool ImageWarper::AllocateBuffer()
{
    dst = new (std::nothrow) unsigned char[kDstBytes];
    return dst != nullptr;
}

unsigned char* ImageWarper::GetWarp(const unsigned char* src, int height, int width, int stride,
                                    const CameraMotionResult& result)
{
    if (static_cast<int64_t>(height) * width > static_cast<int64_t>(kDstBytes)) {
        // No caller of the library can ask for this; a plane that does not fit is refused whole rather than cut.
        MD_LOGE("No enough space for warp!");
        return nullptr;
    }
    if (height <= 0 || width <= 0) {
        return dst;
    }
    ActiveResampleRows().warpNearestRows(src, stride, height, width, result.homoMat, 0, height, dst);
    return dst;
}

}  // namespace ZQ_ALGO
