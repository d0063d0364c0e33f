// Exported motion-state operation.
#include "interface/api_common.h"
#include "motion/motion_calculator.h"
#include "platform/securec.h"

extern "C" MD_EXPORT int GetMotionState(OpticalFlowResult& flow, MdParamOut& out, const MotionCalculatorParamIn& param,
                                        void* env)
{
    if (env == nullptr) {
        MD_LOGE("env is nullptr!");
        return 1;
    }
    auto* calc = ZQ_ALGO::FindInstance<ZQ_ALGO::MotionCalculator>(env, MOTION_CALCULATOR_ALGO,
                                                                   "No MotionCalculator instance exist!");
    if (calc == nullptr) {
        return 1;
    }
    if (flow.flow != nullptr) {
        calc->Process(flow, param, out, MD_OUTPUT_NORMAL);
        return 0;
    }
    if (ZQ_ALGO::MemsetSec(&out, sizeof(MdParamOut), 0, sizeof(MdParamOut)) != ZQ_ALGO::EOK) {
        MD_LOGE("memsetSec return error");
    }
    // The model may still run here and hand back a flow, but the call reports that none was given.
    calc->Process(flow, param, out, MD_OUTPUT_NO_FLOW);
    return 1;
}
