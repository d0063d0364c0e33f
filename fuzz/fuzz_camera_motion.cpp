// GetCameraMotion: a hostile configuration (camera geometry, tele ratio), then up to 64 frames with any image size,
// frame time (backwards, huge, equal), camera id, zoom ratio and raw gyro samples (NaN rates, unsorted times).
#include "camera_frames.h"

using namespace quorvel_fuzz;

namespace {
constexpr int kMaxFrames = 64;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (SilenceLog(), true);
    (void)silenced;
    Input in(data, size);
    const CameraMotionInput hdr = in.Take<CameraMotionInput>();
    ScopedEnv env(CAMERA_MOTION_ALGO, hdr.config);
    if (!env.ok()) {
        return 0;
    }
    CameraMotionResult result;
    std::memset(&result, 0, sizeof(result));
    for (int frame = 0; frame < kMaxFrames && !in.Empty(); ++frame) {
        RunCameraFrame(in, result, env.get());
    }
    return 0;
}
