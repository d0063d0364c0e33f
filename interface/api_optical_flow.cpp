// Exported optical-flow operation.
#include <cstring>

#include "interface/api_common.h"

extern "C" MD_EXPORT int GetOpticalFlow(const unsigned char* first, const unsigned char* second,
                                        OpticalFlowResult& result, void* env)
{
    if (env == nullptr) {
        MD_LOGE("env is nullptr!");
        return 1;
    }
    if (first == nullptr && second == nullptr) {
        MD_LOGE("Invalid buffer!");
        result.flow = nullptr;
        result.reserved1 = nullptr;
        result.reserved2 = nullptr;
        result.reserved3 = nullptr;
        return 1;
    }
    ZQ_ALGO::MDAlgoBase* flow = ZQ_ALGO::FindAlgoInstance(env, OPTICALFLOW_ALGO, "No OpticalFlow instance exist!");
    if (flow == nullptr) {
        return 1;
    }
    return 1;
}
