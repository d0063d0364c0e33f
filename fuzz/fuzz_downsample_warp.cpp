// GetDownsampleWarp: the frame's packed half-size plane through a hostile homography, shrunk to quarter size.
#include "fuzz_common.h"
#include "fuzz_formats.h"

using namespace quorvel_fuzz;

// Takes size and motion record from the input, makes one call on the process-wide environment, and
// lets only the size decide between a plane and null, whatever the motion holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* env = ProcessEnv(DOWNSAMPLER_ALGO);
    Input in(data, size);
    const DownsampleWarpInput hdr = in.Take<DownsampleWarpInput>();
    CameraMotionResult motion = hdr.motion;
    NormaliseBools(motion);
    // Each side is halved rounding down, so 7 x 9 gives 3 x 4 = 12 bytes, and the result read
    // below is 1 x 2.
    Block plane(HalfPlaneBytes(hdr.height, hdr.width));
    in.FillCyclic(plane.data(), plane.size());
    const unsigned char* out = GetDownsampleWarp(plane.data(), hdr.height, hdr.width, motion, env);
    if (ImageArgsValid(hdr.height, hdr.width, hdr.width)) {
        Check(out != nullptr, "GetDownsampleWarp refused a valid plane");
        ReadPlane(out, static_cast<uint64_t>(hdr.height / 4) * static_cast<uint64_t>(hdr.width / 4));
    } else {
        Check(out == nullptr, "GetDownsampleWarp accepted a plane out of range");
    }
    return 0;
}
