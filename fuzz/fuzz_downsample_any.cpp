// GetDownsampleAny: any ratio and stride. Ratio 4 reads the frame's packed half-size plane, every other ratio the
// full-size plane with the given stride.
#include "fuzz_common.h"
#include "fuzz_formats.h"

using namespace quorvel_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* env = ProcessEnv(DOWNSAMPLER_ALGO);
    Input in(data, size);
    const DownsampleAnyInput hdr = in.Take<DownsampleAnyInput>();
    const MdImageSize s = hdr.size;
    Block plane(hdr.ratio == 4 ? HalfPlaneBytes(s.height, s.width) : PlaneBytes(s.height, s.width, hdr.stride));
    in.FillCyclic(plane.data(), plane.size());
    const unsigned char* out = GetDownsampleAny(plane.data(), s, hdr.stride, hdr.ratio, env);
    if (ImageArgsValid(s.height, s.width, hdr.stride)) {
        Check(out != nullptr, "GetDownsampleAny refused a valid plane");
        if (hdr.ratio == 4 || hdr.ratio == 8) {
            ReadPlane(out, static_cast<uint64_t>(s.height / hdr.ratio) * static_cast<uint64_t>(s.width / hdr.ratio));
        }
    } else {
        Check(out == nullptr, "GetDownsampleAny accepted a plane out of range");
    }
    return 0;
}
