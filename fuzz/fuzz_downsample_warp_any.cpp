// GetDownsampleWarpAny: as GetDownsampleWarp, with a stride argument of any value in or out of range.
#include "fuzz_common.h"
#include "fuzz_formats.h"

using namespace quorvel_fuzz;

// Runs one call per input on the process-wide environment with a raw size, stride and motion
// record, and expects null exactly when height, width or stride is out of range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* env = ProcessEnv(DOWNSAMPLER_ALGO);
    Input in(data, size);
    const DownsampleWarpAnyInput hdr = in.Take<DownsampleWarpAnyInput>();
    CameraMotionResult motion = hdr.motion;
    NormaliseBools(motion);
    const MdImageSize s = hdr.size;
    // The stride does not affect this size: an 8 x 8 frame gets 16 bytes even with stride 0, which
    // must then be refused.
    Block plane(HalfPlaneBytes(s.height, s.width));
    in.FillCyclic(plane.data(), plane.size());
    const unsigned char* out = GetDownsampleWarpAny(plane.data(), s, hdr.stride, motion, env);
    if (ImageArgsValid(s.height, s.width, hdr.stride)) {
        Check(out != nullptr, "GetDownsampleWarpAny refused a valid plane");
        ReadPlane(out, static_cast<uint64_t>(s.height / 4) * static_cast<uint64_t>(s.width / 4));
    } else {
        Check(out == nullptr, "GetDownsampleWarpAny accepted a plane out of range");
    }
    return 0;
}
