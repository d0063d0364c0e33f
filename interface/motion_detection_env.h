// The environment behind the caller's void*: camera models plus one instance of each selected algorithm.
#ifndef QUORVEL_INTERFACE_MOTION_DETECTION_ENV_H
#define QUORVEL_INTERFACE_MOTION_DETECTION_ENV_H

#include <map>

#include "camera_motion/camera_model.h"
#include "interface/md_algo_base.h"
#include "platform/md_log.h"

namespace ZQ_ALGO {

class MotionDetectionEnv {
public:
    MotionDetectionEnv() = default;
    virtual ~MotionDetectionEnv() = default;
    MotionDetectionEnv(const MotionDetectionEnv&) = delete;
    MotionDetectionEnv& operator=(const MotionDetectionEnv&) = delete;

    std::map<int, CameraModel> cameraModels;
    // Declared after cameraModels so that it is destroyed first.
    std::map<int, MDAlgoBase*> algoInstances;
};

// Deletes every instance in ascending key order, clearing its entry, then the environment itself.
void ReleaseEnvironment(MotionDetectionEnv* env);

// Finds the instance registered under `kind` without ever inserting into the registry. Logs and returns null when
// the environment is null, the kind is absent (with `absentMessage`) or its entry is null.
MDAlgoBase* FindAlgoInstance(void* env, int kind, const char* absentMessage);

// A key only ever holds an instance of its own kind's class, so the downcast needs no run-time type test.
template <typename T>
T* FindInstance(void* env, int kind, const char* absentMessage)
{
    return static_cast<T*>(FindAlgoInstance(env, kind, absentMessage));
}

}  // namespace ZQ_ALGO

#endif  // QUORVEL_INTERFACE_MOTION_DETECTION_ENV_H
