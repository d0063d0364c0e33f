// Exported warp and downsample operations.
#include "interface/api_resample.h"

#include "interface/api_common.h"
#include "resample/image_warper.h"

namespace ZQ_ALGO {

// The image check runs first because it also rejects a null environment, so the lookup is reached
// only with a non-null one.
DownSampler* GetDsHandle(const unsigned char* src, int height, int width, int stride, void* env)
{
    if (!CheckImageArgs(env, src, height, width, stride)) {
        return nullptr;
    }
    return FindInstance<DownSampler>(env, DOWNSAMPLER_ALGO, "No Downsampler instance exist!");
}

}  // namespace ZQ_ALGO

extern "C" MD_EXPORT unsigned char* GetWarpAny(const unsigned char* src, MdImageSize size, int stride,
                                               const CameraMotionResult& motion, void* env)
{
    // The accepted maximum of 768 rows by 1440 columns is 1105920 bytes, exactly the warper's
    // output capacity, so raising a limit means enlarging that buffer too.
    if (!ZQ_ALGO::CheckImageArgs(env, src, size.height, size.width, stride)) {
        return nullptr;
    }
    auto* warper =
        ZQ_ALGO::FindInstance<ZQ_ALGO::ImageWarper>(env, IMAGE_WARPER_ALGO, "No ImageWarper instance exist!");
    if (warper == nullptr) {
        return nullptr;
    }
    return warper->GetWarp(src, size.height, size.width, stride, motion);
}

extern "C" MD_EXPORT unsigned char* GetWarp(const unsigned char* src, int height, int width,
                                            const CameraMotionResult& motion, void* env)
{
    // Passing width as the stride means rows without padding. A plane 640 wide stored at 704 bytes
    // per row has to go through GetWarpAny. MdImageSize takes height first, and swapped values
    // would still compile.
    return GetWarpAny(src, MdImageSize{height, width}, width, motion, env);
}

extern "C" MD_EXPORT unsigned char* GetDownsampleAny(unsigned char* src, MdImageSize size, int stride, int ratio,
                                                     void* env)
{
    ZQ_ALGO::DownSampler* ds = ZQ_ALGO::GetDsHandle(src, size.height, size.width, stride, env);
    if (ds == nullptr) {
        return nullptr;
    }
    // The shared check covers the plane only; ratio reaches Process just as the caller gave it.
    return ds->Process(src, size.height, size.width, stride, ratio);
}

extern "C" MD_EXPORT unsigned char* GetDownsample(unsigned char* src, int height, int width, int ratio, void* env)
{
    return GetDownsampleAny(src, MdImageSize{height, width}, width, ratio, env);
}

// Takes the stride directly, so padded rows need no separate variant as they do for the other
// downsample operations.
extern "C" MD_EXPORT unsigned char* GetDownsampleHalf(unsigned char* src, int height, int width, int stride, void* env)
{
    ZQ_ALGO::DownSampler* ds = ZQ_ALGO::GetDsHandle(src, height, width, stride, env);
    if (ds == nullptr) {
        return nullptr;
    }
    return ds->ProcessHalf(src, height, width, stride);
}

// Looks up the downsampler alone, which shrinks and warps in one call, so the environment need not
// have been created with IMAGE_WARPER_ALGO.
extern "C" MD_EXPORT unsigned char* GetDownsampleWarpAny(unsigned char* src, MdImageSize size, int stride,
                                                         const CameraMotionResult& motion, void* env)
{
    ZQ_ALGO::DownSampler* ds = ZQ_ALGO::GetDsHandle(src, size.height, size.width, stride, env);
    if (ds == nullptr) {
        return nullptr;
    }
    return ds->ProcessQuaterWithWarp(src, size.height, size.width, stride, motion);
}

extern "C" MD_EXPORT unsigned char* GetDownsampleWarp(unsigned char* src, int height, int width,
                                                      const CameraMotionResult& motion, void* env)
{
    // Unpadded rows again: a 768 x 576 plane is passed on as height 576, width 768, stride 768.
    return GetDownsampleWarpAny(src, MdImageSize{height, width}, width, motion, env);
}
