// GetDownsample: any ratio. Ratio 4 reads the frame's packed half-size plane, every other ratio the full-size plane.
#include "fuzz_common.h"
#include "fuzz_formats.h"

using namespace quorvel_fuzz;

// Makes one call per input on an environment that lives as long as the process, then requires a
// null result exactly when height or width is out of range. The ratio never counts as a reason to
// refuse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* env = ProcessEnv(DOWNSAMPLER_ALGO);
    Input in(data, size);
    const DownsampleInput hdr = in.Take<DownsampleInput>();
    Block plane(hdr.ratio == 4 ? HalfPlaneBytes(hdr.height, hdr.width) : PlaneBytes(hdr.height, hdr.width, hdr.width));
    in.FillCyclic(plane.data(), plane.size());
    const unsigned char* out = GetDownsample(plane.data(), hdr.height, hdr.width, hdr.ratio, env);
    if (ImageArgsValid(hdr.height, hdr.width, hdr.width)) {
        Check(out != nullptr, "GetDownsample refused a valid plane");
        // Other ratios, even 0 or negative, must still return a plane, but its size is not assumed
        // here.
        if (hdr.ratio == 4 || hdr.ratio == 8) {
            ReadPlane(out,
                      static_cast<uint64_t>(hdr.height / hdr.ratio) * static_cast<uint64_t>(hdr.width / hdr.ratio));
        }
    } else {
        Check(out == nullptr, "GetDownsample accepted a plane out of range");
    }
    return 0;
}
