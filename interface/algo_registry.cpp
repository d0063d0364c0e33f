#include "interface/algo_registry.h"

#include <new>

#include "camera_motion/camera_motion.h"

namespace ZQ_ALGO {
namespace {

MDAlgoBase* CreateCameraMotion(MotionDetectionEnv& env)
{
    return new (std::nothrow) CameraMotion(&env.cameraModels);
}

// Creation walks this table in order; it ends at the entry without a factory.
const AlgoKindEntry kKinds[] = {
    {CAMERA_MOTION_ALGO, &CreateCameraMotion, true, true, "Create CAMERA_MOTION_ALGO successfully!",
     "Fail to create CAMERA_MOTION_ALGO!"},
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
    return LoadCameraModel(config, models);
}

}  // namespace ZQ_ALGO
