#include "resample/image_warper.h"

#include <cmath>
#include <new>

#include "platform/md_log.h"
#include "resample/resample_rows.h"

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
