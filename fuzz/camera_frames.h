// Feeding CameraFrame records (with their raw gyro samples) to GetCameraMotion, shared by the camera targets.
#ifndef QUORVEL_FUZZ_CAMERA_FRAMES_H
#define QUORVEL_FUZZ_CAMERA_FRAMES_H

#include <vector>

#include "fuzz_common.h"
#include "fuzz_formats.h"

namespace quorvel_fuzz {

// Reads one CameraFrame and its samples and calls GetCameraMotion with them; the caller's result record persists
// between frames, as a caller's would.
inline void RunCameraFrame(Input& in, CameraMotionResult& result, void* env)
{
    const CameraFrame f = in.Take<CameraFrame>();
    std::vector<MdGyroInfo> gyro;
    gyro.reserve(f.gyroCount);
    for (int i = 0; i < f.gyroCount && !in.Empty(); ++i) {
        gyro.push_back(in.Take<MdGyroInfo>());
    }
    CameraMotionParam p;
    std::memset(&p, 0, sizeof(p));
    p.tinyWidth = f.tinyWidth;
    p.tinyHeight = f.tinyHeight;
    p.frameTime = f.frameTime;
    p.cameraId = f.cameraId;
    p.zoomRatio = f.zoomRatio;
    p.gyroInfo = &gyro;
    Check(GetCameraMotion(p, result, env) == 0, "GetCameraMotion failed on an environment with kind 1");
    Check(result.motionLevel >= 0 && result.motionLevel <= 3, "motionLevel outside 0..3");
}

}  // namespace quorvel_fuzz

#endif  // QUORVEL_FUZZ_CAMERA_FRAMES_H
