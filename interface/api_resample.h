// The downsampler's handle, shared by the five downsample operations.
#ifndef QUORVEL_INTERFACE_API_RESAMPLE_H
#define QUORVEL_INTERFACE_API_RESAMPLE_H

#include "resample/downsampler.h"

namespace ZQ_ALGO {

// The image check of the operations, then the lookup of the downsampler; null after logging why.
DownSampler* GetDsHandle(const unsigned char* src, int height, int width, int stride, void* env);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_INTERFACE_API_RESAMPLE_H
