// Bounds-checked fill and copy with memset_s / memcpy_s semantics: the destination's size is always given, and any
// request that would write outside it, or read from nowhere, fails with a nonzero result instead of running.
#ifndef QUORVEL_PLATFORM_SECUREC_H
#define QUORVEL_PLATFORM_SECUREC_H

#include <cstddef>

namespace ZQ_ALGO {

enum SecureResult : int {
    EOK = 0,
    ERR_NULL_DEST = 1,
    ERR_NULL_SRC = 2,
    ERR_RANGE = 3,    // count larger than the destination, or a zero-sized destination
    ERR_OVERLAP = 4,  // source and destination ranges overlap
};

// Fills count bytes of dest (destMax bytes long) with the low byte of c.
int MemsetSec(void* dest, size_t destMax, int c, size_t count);

// Copies count bytes from src into dest (destMax bytes long). Overlapping ranges are refused.
int MemcpySec(void* dest, size_t destMax, const void* src, size_t count);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_PLATFORM_SECUREC_H
