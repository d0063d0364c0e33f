// GetDownsampleHalf: the 2 x 2 box average of a full-size plane with its own stride.
#include "fuzz_common.h"
#include "fuzz_formats.h"

using namespace quorvel_fuzz;

// Sizes the source block from the input's height, width and stride, makes one call on the
// process-wide environment, and expects a plane only when all three are in range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* env = ProcessEnv(DOWNSAMPLER_ALGO);
    Input in(data, size);
    const DownsampleHalfInput hdr = in.Take<DownsampleHalfInput>();
    // The last row carries no padding: 3 rows of 5 with stride 8 take 2 * 8 + 5 = 21 bytes.
    Block plane(PlaneBytes(hdr.height, hdr.width, hdr.stride));
    in.FillCyclic(plane.data(), plane.size());
    const unsigned char* out = GetDownsampleHalf(plane.data(), hdr.height, hdr.width, hdr.stride, env);
    if (ImageArgsValid(hdr.height, hdr.width, hdr.stride)) {
        Check(out != nullptr, "GetDownsampleHalf refused a valid plane");
        ReadPlane(out, static_cast<uint64_t>(hdr.height >> 1) * static_cast<uint64_t>(hdr.width >> 1));
    } else {
        Check(out == nullptr, "GetDownsampleHalf accepted a plane out of range");
    }
    return 0;
}
