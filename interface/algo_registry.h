// The creation table of the algorithm kinds, in creation order.
#ifndef QUORVEL_INTERFACE_ALGO_REGISTRY_H
#define QUORVEL_INTERFACE_ALGO_REGISTRY_H

#include <cstddef>
#include <map>

#include "interface/motion_detection_env.h"

namespace ZQ_ALGO {

struct AlgoKindEntry {
    int flag;
    MDAlgoBase* (*create)(MotionDetectionEnv& env);  // non-throwing; null on allocation failure
    bool loadsParam;                                 // LoadAlgoParam is called after AllocateBuffer
    bool failureBeforeRollback;                      // the failure line precedes the rollback's own lines
    const char* successMessage;
    const char* failureMessage;
};

const AlgoKindEntry* AlgoKindTable(size_t* count);

// CreateMotionDetect over an explicit kind table (the real one, or a test's).
int CreateEnvironment(int flags, const MDXmlParam& config, void** env, const AlgoKindEntry* kinds, size_t count);

// Fills the environment's camera models from the configuration.
bool LoadCameraModelsForEnvironment(const MDXmlParam& config, std::map<int, CameraModel>& models);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_INTERFACE_ALGO_REGISTRY_H
