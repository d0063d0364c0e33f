// Exported camera-motion operations.
#include "interface/api_common.h"

namespace ZQ_ALGO {
namespace {

int GetCameraMotionInstance(void* env, MDAlgoBase** instance)
{
    *instance = FindAlgoInstance(env, CAMERA_MOTION_ALGO, "No CameraMotion instance exist!");
    return *instance == nullptr ? 1 : 0;
}

}  // namespace
}  // namespace ZQ_ALGO

extern "C" MD_EXPORT int GetCameraMotion(const CameraMotionParam& param, CameraMotionResult& result, void* env)
{
    (void)param;
    (void)result;
    ZQ_ALGO::MDAlgoBase* instance = nullptr;
    if (ZQ_ALGO::GetCameraMotionInstance(env, &instance) != 0) {
        return 1;
    }
    return 1;
}

extern "C" MD_EXPORT int GetWarpMat(int64_t prevFrameTime, int64_t curFrameTime, CameraMotionResult& result,
                                    void* env)
{
    (void)prevFrameTime;
    (void)curFrameTime;
    (void)result;
    ZQ_ALGO::MDAlgoBase* instance = nullptr;
    if (ZQ_ALGO::GetCameraMotionInstance(env, &instance) != 0) {
        return 1;
    }
    return 1;
}
