/*
 * Checks pointers, then sizes, then overlap before handing over to memset or memcpy, so a refused
 * request leaves the destination untouched.
 */
#include "securec.h"

#include <cstdint>
#include <cstring>

namespace ZQ_ALGO {

int MemsetSec(void* dest, size_t destMax, int c, size_t count)
{
    if (dest == nullptr) {
        return ERR_NULL_DEST;
    }
    if (destMax == 0 || count > destMax) {
        return ERR_RANGE;
    }
    std::memset(dest, c, count);
    return EOK;
}

int MemcpySec(void* dest, size_t destMax, const void* src, size_t count)
{
    if (dest == nullptr) {
        return ERR_NULL_DEST;
    }
    if (src == nullptr) {
        return ERR_NULL_SRC;
    }
    if (destMax == 0 || count > destMax) {
        return ERR_RANGE;
    }
    const uintptr_t d = reinterpret_cast<uintptr_t>(dest);
    const uintptr_t s = reinterpret_cast<uintptr_t>(src);
    // Each subtraction takes the smaller address from the larger, so it cannot wrap. With d = 100
    // and s = 104, count 4 passes and 5 is refused.
    if (count > 0 && ((d <= s && s - d < count) || (s < d && d - s < count))) {
        return ERR_OVERLAP;
    }
    std::memcpy(dest, src, count);
    return EOK;
}

}  // namespace ZQ_ALGO
