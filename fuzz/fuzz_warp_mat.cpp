// GetWarpMat: a hostile configuration, a few GetCameraMotion frames to fill the gyro window and set the camera,
// then up to 64 GetWarpMat calls with any pair of times (backwards, equal, 1000/1001 ms apart, extreme) and any
// record contents on entry.
#include "camera_frames.h"

using namespace quorvel_fuzz;

namespace {
constexpr int kMaxCalls = 64;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (SilenceLog(), true);
    (void)silenced;
    Input in(data, size);
    const WarpMatInput hdr = in.Take<WarpMatInput>();
    ScopedEnv env(CAMERA_MOTION_ALGO, hdr.config);
    if (!env.ok()) {
        return 0;
    }
    CameraMotionResult result;
    std::memset(&result, 0, sizeof(result));
    for (int frame = 0; frame < hdr.warmFrames % 16 && !in.Empty(); ++frame) {
        RunCameraFrame(in, result, env.get());
    }
    for (int call = 0; call < kMaxCalls && !in.Empty(); ++call) {
        const WarpMatCall c = in.Take<WarpMatCall>();
        CameraMotionResult r = c.result;
        NormaliseBools(r);
        const CameraMotionResult before = r;
        Check(GetWarpMat(c.prevFrameTime, c.curFrameTime, r, env.get()) == 0,
              "GetWarpMat failed on an environment with kind 1");
        // Only the homography is written.
        Check(std::memcmp(&r, &before, offsetof(CameraMotionResult, homoMat)) == 0,
              "GetWarpMat wrote fields other than homoMat");
    }
    return 0;
}
