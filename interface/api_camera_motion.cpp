// Exported camera-motion operations.
#include "camera_motion/camera_motion.h"
#include "interface/api_common.h"

namespace ZQ_ALGO {
namespace {

// Turns the lookup into a status: 0 with *instance set, or 1 with *instance null. The callers can
// then return at once, leaving result untouched.
int GetCameraMotionInstance(void* env, CameraMotion** instance)
{
    *instance = FindInstance<CameraMotion>(env, CAMERA_MOTION_ALGO, "No CameraMotion instance exist!");
    return *instance == nullptr ? 1 : 0;
}

}  // namespace
}  // namespace ZQ_ALGO

extern "C" MD_EXPORT int GetCameraMotion(const CameraMotionParam& param, CameraMotionResult& result, void* env)
{
    ZQ_ALGO::CameraMotion* instance = nullptr;
    if (ZQ_ALGO::GetCameraMotionInstance(env, &instance) != 0) {
        return 1;
    }
    // The parameters go in only at the first step and the result comes out only at the last, so
    // the instance carries the data between them and the order must stay.
    instance->Preprocess(param);
    instance->Process();
    instance->Postprocess(result);
    const float* m = result.homoMat;
    MD_LOGD("HOMOMATRIX is [%f, %f, %f],[%f, %f, %f],[%f, %f, %f]", static_cast<double>(m[0]),
            static_cast<double>(m[1]), static_cast<double>(m[2]), static_cast<double>(m[3]), static_cast<double>(m[4]),
            static_cast<double>(m[5]), static_cast<double>(m[6]), static_cast<double>(m[7]), static_cast<double>(m[8]));
    return 0;
}

extern "C" MD_EXPORT int GetWarpMat(int64_t prevFrameTime, int64_t curFrameTime, CameraMotionResult& result, void* env)
{
    ZQ_ALGO::CameraMotion* instance = nullptr;
    if (ZQ_ALGO::GetCameraMotionInstance(env, &instance) != 0) {
        return 1;
    }
    // No gyro samples come with this call, only two times. long has to be 64 bits wide to hold
    // them: a 32-bit long ends at 2147483647, about 2.1 seconds in nanoseconds.
    instance->GetWarpMat(static_cast<long>(prevFrameTime), static_cast<long>(curFrameTime), result);
    const float* m = result.homoMat;
    MD_LOGD("warpmat HOMOMATRIX is [%f, %f, %f],[%f, %f, %f],[%f, %f, %f]", static_cast<double>(m[0]),
            static_cast<double>(m[1]), static_cast<double>(m[2]), static_cast<double>(m[3]), static_cast<double>(m[4]),
            static_cast<double>(m[5]), static_cast<double>(m[6]), static_cast<double>(m[7]), static_cast<double>(m[8]));
    return 0;
}
