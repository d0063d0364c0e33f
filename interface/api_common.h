// Checks shared by the exported per-frame operations.
#ifndef QUORVEL_INTERFACE_API_COMMON_H
#define QUORVEL_INTERFACE_API_COMMON_H

#include "interface/motion_detection_env.h"

namespace ZQ_ALGO {

constexpr int kMaxImageHeight = 768;
constexpr int kMaxImageWidth = 1440;
constexpr int kMaxImageStride = 1440;

// The image check of the warp and downsample operations: environment first, then the plane.
// Logs and returns false on the first failing check.
bool CheckImageArgs(const void* env, const unsigned char* src, int height, int width, int stride);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_INTERFACE_API_COMMON_H
