// Exported warp and downsample operations.
#include "interface/api_common.h"

namespace ZQ_ALGO {

MDAlgoBase* GetDsHandle(const unsigned char* src, int height, int width, int stride, void* env)
{
    if (!CheckImageArgs(env, src, height, width, stride)) {
        return nullptr;
    }
    return FindAlgoInstance(env, DOWNSAMPLER_ALGO, "No Downsampler instance exist!");
}

}  // namespace ZQ_ALGO

extern "C" MD_EXPORT unsigned char* GetWarpAny(const unsigned char* src, MdImageSize size, int stride,
                                               const CameraMotionResult& motion, void* env)
{
    (void)motion;
    if (!ZQ_ALGO::CheckImageArgs(env, src, size.height, size.width, stride)) {
        return nullptr;
    }
    ZQ_ALGO::MDAlgoBase* warper = ZQ_ALGO::FindAlgoInstance(env, IMAGE_WARPER_ALGO, "No ImageWarper instance exist!");
    if (warper == nullptr) {
        return nullptr;
    }
    return nullptr;
}

extern "C" MD_EXPORT unsigned char* GetWarp(const unsigned char* src, int height, int width,
                                            const CameraMotionResult& motion, void* env)
{
    return GetWarpAny(src, MdImageSize{height, width}, width, motion, env);
}

extern "C" MD_EXPORT unsigned char* GetDownsampleAny(unsigned char* src, MdImageSize size, int stride, int ratio,
                                                     void* env)
{
    (void)ratio;
    ZQ_ALGO::MDAlgoBase* ds = ZQ_ALGO::GetDsHandle(src, size.height, size.width, stride, env);
    if (ds == nullptr) {
        return nullptr;
    }
    return nullptr;
}

extern "C" MD_EXPORT unsigned char* GetDownsample(unsigned char* src, int height, int width, int ratio, void* env)
{
    return GetDownsampleAny(src, MdImageSize{height, width}, width, ratio, env);
}

extern "C" MD_EXPORT unsigned char* GetDownsampleHalf(unsigned char* src, int height, int width, int stride,
                                                      void* env)
{
    ZQ_ALGO::MDAlgoBase* ds = ZQ_ALGO::GetDsHandle(src, height, width, stride, env);
    if (ds == nullptr) {
        return nullptr;
    }
    return nullptr;
}

extern "C" MD_EXPORT unsigned char* GetDownsampleWarpAny(unsigned char* src, MdImageSize size, int stride,
                                                         const CameraMotionResult& motion, void* env)
{
    (void)motion;
    ZQ_ALGO::MDAlgoBase* ds = ZQ_ALGO::GetDsHandle(src, size.height, size.width, stride, env);
    if (ds == nullptr) {
        return nullptr;
    }
    return nullptr;
}

extern "C" MD_EXPORT unsigned char* GetDownsampleWarp(unsigned char* src, int height, int width,
                                                      const CameraMotionResult& motion, void* env)
{
    return GetDownsampleWarpAny(src, MdImageSize{height, width}, width, motion, env);
}
