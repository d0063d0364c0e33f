// Exported optical-flow operation.
#include <cstring>

#include "interface/api_common.h"
#include "optical_flow/optical_flow.h"

// Either frame may be null, but not both. With both, the first is processed before the second;
// with only the second, the FRAME_FIRST step is skipped and the instance works from the state
// earlier calls left in it.
extern "C" MD_EXPORT int GetOpticalFlow(const unsigned char* first, const unsigned char* second,
                                        OpticalFlowResult& result, void* env)
{
    if (env == nullptr) {
        MD_LOGE("env is nullptr!");
        return 1;
    }
    if (first == nullptr && second == nullptr) {
        MD_LOGE("Invalid buffer!");
        // Clears the pointers so that a flow from an earlier call is not taken for a new one; the
        // other failure returns leave result as it was.
        result.flow = nullptr;
        result.reserved1 = nullptr;
        result.reserved2 = nullptr;
        result.reserved3 = nullptr;
        return 1;
    }
    auto* flow = ZQ_ALGO::FindInstance<ZQ_ALGO::OpticalFlow>(env, OPTICALFLOW_ALGO, "No OpticalFlow instance exist!");
    if (flow == nullptr) {
        return 1;
    }
    // The expansion's stack rows and the work arrays have a fixed capacity; a frame beyond it is refused whole.
    if (!ZQ_ALGO::OpticalFlow::FrameFits(result.flowHeight, result.flowWidth)) {
        MD_LOGE("Unsupported flow frame size %u x %d (width x height)!", result.flowWidth, result.flowHeight);
        return 1;
    }
    if (first != nullptr) {
        flow->SetInput(first, result);
        flow->Process(ZQ_ALGO::FRAME_FIRST);
    }
    // A first frame alone is a success, yet result.flow is not assigned here, so status 0 does not
    // by itself mean a new field.
    if (second == nullptr) {
        return 0;
    }
    flow->SetInput(second, result);
    flow->Process(ZQ_ALGO::FRAME_SECOND);
    result.flow = flow->FlowField();
    result.reserved1 = nullptr;
    result.reserved2 = nullptr;
    result.reserved3 = nullptr;
    return 0;
}
