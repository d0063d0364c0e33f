#include "interface/algo_registry.h"

#include <new>

#include "motion/motion_calculator.h"

namespace ZQ_ALGO {
namespace {

MDAlgoBase* CreateMotionCalculator(MotionDetectionEnv& env)
{
    (void)env;
    return new (std::nothrow) MotionCalculator();
}

// Creation walks this table in order; it ends at the entry without a factory.
const AlgoKindEntry kKinds[] = {
    {MOTION_CALCULATOR_ALGO, &CreateMotionCalculator, true, false, "Create MOTION_CALCULATOR_ALGO successfully!",
     "Fail to create MOTION_CALCULATOR_ALGO"},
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
