// CreateMotionDetect and DestroyMotionDetect: any algorithm mask with any configuration record, then one call of
// each camera-motion operation on every camera id the record may have produced (the models are built from its
// hostile geometry), then destruction.
#include <vector>

#include "fuzz_common.h"
#include "fuzz_formats.h"

using namespace quorvel_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (SilenceLog(), true);
    (void)silenced;
    Input in(data, size);
    const CreateInput hdr = in.Take<CreateInput>();
    const MDXmlParam config = hdr.config;
    if ((hdr.nullOutParam & 1) != 0) {
        Check(CreateMotionDetect(hdr.flags, config, nullptr) == 1, "CreateMotionDetect accepted a null out-parameter");
    }
    void* env = reinterpret_cast<void*>(static_cast<uintptr_t>(1));  // must be overwritten either way
    const int status = CreateMotionDetect(hdr.flags, config, &env);
    Check(status == 0 || status == 1, "CreateMotionDetect returned neither 0 nor 1");
    if (status != 0) {
        Check(env == nullptr, "a failed CreateMotionDetect left an environment behind");
        return 0;
    }
    Check(env != nullptr, "CreateMotionDetect succeeded without an environment");
    if ((hdr.flags & CAMERA_MOTION_ALGO) != 0) {
        // A small rotation over two frames, so that the homography of each camera model is formed.
        std::vector<MdGyroInfo> gyro;
        for (int i = 0; i < 8; ++i) {
            gyro.push_back(MdGyroInfo{0.01f, -0.02f, 0.03f, 1000000000LL + i * 5000000LL});
        }
        const int ids[] = {100, 101, 102, 103, 104, 0};
        int64_t t = 1000000000LL;
        for (int id : ids) {
            CameraMotionParam p;
            std::memset(&p, 0, sizeof(p));
            p.tinyWidth = 192;
            p.tinyHeight = 144;
            p.frameTime = t;
            p.cameraId = id;
            p.zoomRatio = 2.0f;
            p.gyroInfo = &gyro;
            CameraMotionResult r;
            std::memset(&r, 0, sizeof(r));
            Check(GetCameraMotion(p, r, env) == 0, "GetCameraMotion failed on an environment with kind 1");
            Check(GetWarpMat(t - 33000000LL, t, r, env) == 0, "GetWarpMat failed on an environment with kind 1");
            t += 33000000LL;
        }
    } else {
        CameraMotionResult r;
        std::memset(&r, 0, sizeof(r));
        Check(GetWarpMat(0, 33000000LL, r, env) == 1, "GetWarpMat succeeded without kind 1");
    }
    DestroyMotionDetect(env);
    DestroyMotionDetect(nullptr);
    return 0;
}
