#include "interface/algo_registry.h"

#include <new>

#include "optical_flow/optical_flow.h"

namespace ZQ_ALGO {
namespace {

MDAlgoBase* CreateOpticalFlow(MotionDetectionEnv& env)
{
    (void)env;
    return new (std::nothrow) OpticalFlow();
}

// Creation walks this table in order; it ends at the entry without a factory.
const AlgoKindEntry kKinds[] = {
    {OPTICALFLOW_ALGO, &CreateOpticalFlow, false, false, "Create OPTICALFLOW_ALGO successfully!",
     "Fail to create OPTICAL_FLOW"},
    {0, nullptr, false, false, "", ""},
};

}  // namespace

const AlgoKindEntry* AlgoKindTable(size_t* count)
{
    size_t n = 0;
    while (kKinds[n].create != nullptr) {
        ++n;
    }
    *count = n;
    return kKinds;
}

bool LoadCameraModelsForEnvironment(const MDXmlParam& config, std::map<int, CameraModel>& models)
{
    (void)config;
    (void)models;
    return true;
}

}  // namespace ZQ_ALGO
