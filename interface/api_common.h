// Checks shared by the exported per-frame operations.
#ifndef QUORVEL_INTERFACE_API_COMMON_H
#define QUORVEL_INTERFACE_API_COMMON_H

#include "interface/motion_detection_env.h"

namespace ZQ_ALGO {

// The image check of the warp and downsample operations: environment first, then the plane against the limits of
// the chief header.
// Logs and returns false on the first failing check.
bool CheckImageArgs(const void* env, const unsigned char* src, int height, int width, int stride);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_INTERFACE_API_COMMON_H
