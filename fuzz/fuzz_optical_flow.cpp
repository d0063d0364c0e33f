// GetOpticalFlow: up to 8 calls on one environment with any declared frame size (zero, odd, negative, huge), any
// combination of present frames, and the flow record's other fields raw. Both frames are caller blocks of exactly
// flowHeight x flowWidth bytes; after a call that produced a flow the caller reads the whole field the record
// declares (flowHeight x flowWidth pairs), as a caller of the interface would.
#include <memory>
#include <vector>

#include "fuzz_common.h"
#include "fuzz_formats.h"

using namespace quorvel_fuzz;

namespace {
constexpr int kMaxCalls = 8;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (SilenceLog(), true);
    (void)silenced;
    Input in(data, size);
    const OpticalFlowInput hdr = in.Take<OpticalFlowInput>();
    std::vector<FlowCall> calls;
    for (int i = 0; i < hdr.callCount % (kMaxCalls + 1); ++i) {
        calls.push_back(in.Take<FlowCall>());
    }
    ScopedEnv env(OPTICALFLOW_ALGO, ValidConfig());
    Check(env.ok(), "CreateMotionDetect failed with a valid configuration");
    OpticalFlowResult record;
    std::memset(&record, 0, sizeof(record));
    size_t phase = 0;
    for (const FlowCall& c : calls) {
        record.srcHeight = c.srcHeight;
        record.srcWidth = c.srcWidth;
        record.flowHeight = c.flowHeight;
        record.flowWidth = c.flowWidth;
        record.flowType = c.flowType;
        const uint64_t pixels = FieldPixels(c.flowHeight, c.flowWidth);
        Block first(pixels);
        Block second(pixels);
        in.FillCyclic(first.data(), first.size(), phase);
        phase += 7919;
        // The second frame is the first moved by (shiftX, shiftY), so that the flow has something to find.
        const uint64_t w = c.flowWidth;
        for (size_t i = 0; i < second.size(); ++i) {
            const int64_t y = static_cast<int64_t>(i / w) - c.shiftY;
            const int64_t x = static_cast<int64_t>(i % w) - c.shiftX;
            const bool inside = y >= 0 && x >= 0 && static_cast<uint64_t>(x) < w &&
                                static_cast<uint64_t>(y) * w + static_cast<uint64_t>(x) < first.size();
            second.data()[i] = inside ? first.data()[static_cast<uint64_t>(y) * w + static_cast<uint64_t>(x)] : 0;
        }
        const unsigned char* a = (c.frames & 1) != 0 ? first.data() : nullptr;
        const unsigned char* b = (c.frames & 2) != 0 ? second.data() : nullptr;
        const int status = GetOpticalFlow(a, b, record, env.get());
        Check(status == 0 || status == 1, "GetOpticalFlow returned neither 0 nor 1");
        if (a == nullptr && b == nullptr) {
            Check(status == 1 && record.flow == nullptr, "GetOpticalFlow without frames did not fail and clear");
        }
        if (status == 0 && b != nullptr) {
            Check(record.flow != nullptr, "GetOpticalFlow produced no flow");
            ReadFloats(record.flow, 2 * pixels);
        }
    }
    return 0;
}
