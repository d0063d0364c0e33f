// One 8-bit luma plane, packed (row distance = width), as the readers deliver it and the pipeline consumes it.
#ifndef QUORVEL_TOOLS_COMMON_LUMA_FRAME_H
#define QUORVEL_TOOLS_COMMON_LUMA_FRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel_tool {

struct LumaFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height bytes, row after row

    void Resize(int w, int h)
    {
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    }
    uint8_t* Row(int y) { return pixels.data() + static_cast<ptrdiff_t>(y) * width; }
    const uint8_t* Row(int y) const { return pixels.data() + static_cast<ptrdiff_t>(y) * width; }
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_COMMON_LUMA_FRAME_H
