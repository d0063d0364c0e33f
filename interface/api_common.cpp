#include "interface/api_common.h"

namespace ZQ_ALGO {

bool CheckImageArgs(const void* env, const unsigned char* src, int height, int width, int stride)
{
    if (env == nullptr) {
        MD_LOGE("env is nullptr!");
        return false;
    }
    if (src == nullptr || height < 1 || height > kMaxImageHeight || width < 1 || width > kMaxImageWidth ||
        stride < 1 || stride > kMaxImageStride) {
        MD_LOGE("Invalid buffer!");
        return false;
    }
    return true;
}

}  // namespace ZQ_ALGO
