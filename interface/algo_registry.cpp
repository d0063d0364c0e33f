/*
 * Pairs each algorithm flag with a factory, two switches and the log lines for success and
 * failure, so creation code can loop over rows instead of naming classes. The factories share one
 * signature and use nothrow new, so a failed allocation comes back as null, not as an exception.
 * AlgoKindTable hands out the rows with their count.
 */
#include "interface/algo_registry.h"

#include <new>

#include "camera_motion/camera_motion.h"
#include "motion/motion_calculator.h"
#include "optical_flow/optical_flow.h"
#include "resample/downsampler.h"
#include "resample/image_warper.h"

namespace ZQ_ALGO {
namespace {

// Of the five factories only this one uses the environment: it passes the address of the camera
// model map, not a copy.
MDAlgoBase* CreateCameraMotion(MotionDetectionEnv& env) { return new (std::nothrow) CameraMotion(&env.cameraModels); }
MDAlgoBase* CreateImageWarper(MotionDetectionEnv&) { return new (std::nothrow) ImageWarper(); }
MDAlgoBase* CreateDownSampler(MotionDetectionEnv&) { return new (std::nothrow) DownSampler(8); }
MDAlgoBase* CreateMotionCalculator(MotionDetectionEnv&) { return new (std::nothrow) MotionCalculator(); }

MDAlgoBase* CreateOpticalFlow(MotionDetectionEnv& env)
{
    (void)env;
    return new (std::nothrow) OpticalFlow();
}

// Creation walks this table in order; it ends at the entry without a factory.
const AlgoKindEntry kKinds[] = {
    {CAMERA_MOTION_ALGO, &CreateCameraMotion, true, true, "Create CAMERA_MOTION_ALGO successfully!",
     "Fail to create CAMERA_MOTION_ALGO!"},
    {IMAGE_WARPER_ALGO, &CreateImageWarper, false, false, "Create IMAGE_WARPER_ALGO successfully!",
     "Fail to create IMAGE_WARPER_ALGO!"},
    {DOWNSAMPLER_ALGO, &CreateDownSampler, false, false, "Create DOWNSAMPLER_ALGO successfully!",
     "Fail to create DOWNSAMPLER"},
    {OPTICALFLOW_ALGO, &CreateOpticalFlow, false, false, "Create OPTICALFLOW_ALGO successfully!",
     "Fail to create OPTICAL_FLOW"},
    {MOTION_CALCULATOR_ALGO, &CreateMotionCalculator, true, false, "Create MOTION_CALCULATOR_ALGO successfully!",
     "Fail to create MOTION_CALCULATOR_ALGO"},
    {0, nullptr, false, false, "", ""},
};

}  // namespace

const AlgoKindEntry* AlgoKindTable(size_t* count)
{
    // Counts up to the first null factory, here 5, so a new row must stand above the closing one
    // to be seen.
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
