// Exported motion-state operation.
#include "interface/api_common.h"

extern "C" MD_EXPORT int GetMotionState(OpticalFlowResult& flow, MdParamOut& out, const MotionCalculatorParamIn& param,
                                        void* env)
{
    (void)flow;
    (void)out;
    (void)param;
    if (env == nullptr) {
        MD_LOGE("env is nullptr!");
        return 1;
    }
    ZQ_ALGO::MDAlgoBase* calc =
        ZQ_ALGO::FindAlgoInstance(env, MOTION_CALCULATOR_ALGO, "No MotionCalculator instance exist!");
    if (calc == nullptr) {
        return 1;
    }
    return 1;
}
