// GetWarp: a full-size plane (height x width, packed) through a hostile homography.
#include "fuzz_common.h"
#include "fuzz_formats.h"

using namespace quorvel_fuzz;

// Decodes one input record, builds a packed plane from the input's bytes and checks GetWarp in
// both directions: arguments ImageArgsValid accepts must give a plane, read back over height x
// width bytes, and arguments it rejects must give null.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* env = ProcessEnv(IMAGE_WARPER_ALGO);
    Input in(data, size);
    const WarpInput hdr = in.Take<WarpInput>();
    CameraMotionResult motion = hdr.motion;
    NormaliseBools(motion);
    Block plane(PlaneBytes(hdr.height, hdr.width, hdr.width));
    in.FillCyclic(plane.data(), plane.size());
    const unsigned char* out = GetWarp(plane.data(), hdr.height, hdr.width, motion, env);
    if (ImageArgsValid(hdr.height, hdr.width, hdr.width)) {
        Check(out != nullptr, "GetWarp refused a valid plane");
        ReadPlane(out, static_cast<uint64_t>(hdr.height) * static_cast<uint64_t>(hdr.width));
    } else {
        Check(out == nullptr, "GetWarp accepted a plane out of range");
    }
    return 0;
}
