// GetWarpAny: a full-size plane with its own stride (also smaller than the width) through a hostile homography.
#include "fuzz_common.h"
#include "fuzz_formats.h"

using namespace quorvel_fuzz;

// Decodes a record with size, stride and motion, fills a plane sized for that stride, and holds
// GetWarpAny to ImageArgsValid: a result is required exactly when the arguments pass. The output
// is read as height x width bytes, so the input stride plays no part there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* env = ProcessEnv(IMAGE_WARPER_ALGO);
    Input in(data, size);
    const WarpAnyInput hdr = in.Take<WarpAnyInput>();
    CameraMotionResult motion = hdr.motion;
    NormaliseBools(motion);
    const MdImageSize s = hdr.size;
    Block plane(PlaneBytes(s.height, s.width, hdr.stride));
    in.FillCyclic(plane.data(), plane.size());
    const unsigned char* out = GetWarpAny(plane.data(), s, hdr.stride, motion, env);
    if (ImageArgsValid(s.height, s.width, hdr.stride)) {
        Check(out != nullptr, "GetWarpAny refused a valid plane");
        ReadPlane(out, static_cast<uint64_t>(s.height) * static_cast<uint64_t>(s.width));
    } else {
        Check(out == nullptr, "GetWarpAny accepted a plane out of range");
    }
    return 0;
}
