// Clips whose whole picture moves by a known step per frame, and the library's name for each direction.
#ifndef QUORVEL_TESTS_UNIT_TOOLS_SHIFTED_CLIP_H
#define QUORVEL_TESTS_UNIT_TOOLS_SHIFTED_CLIP_H

#include <cstdint>
#include <ostream>

#include "common/luma_frame.h"
#include "input/demo_scene.h"

namespace quorvel_tool_test {

// The library's direction sectors: twelve of 30 degrees, sector k centred on (k - 1) x 30 degrees counted from the
// +x axis (right) towards +y (down) in image coordinates.
constexpr int kSectorRight = 1;
constexpr int kSectorDown = 4;
constexpr int kSectorLeft = 7;
constexpr int kSectorUp = 10;

// Frame k of a textured 768 x 576 picture whose content moves (dx, dy) pixels per frame: frame k + 1 is frame k
// shifted by (dx, dy), the uncovered edge filled from the same texture.
inline quorvel_tool::LumaFrame ShiftedFrame(int k, int dx, int dy)
{
    quorvel_tool::LumaFrame f;
    f.Resize(768, 576);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            f.Row(y)[x] = static_cast<uint8_t>(quorvel_tool::DemoTexture(x - dx * k, y - dy * k, 7, 6.0));
        }
    }
    return f;
}

struct ShiftCase {
    const char* name;
    int dx;  // working-size pixels per frame
    int dy;
    int sector;
};

inline void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }

// 8 pixels per frame: 2 flow pixels, between the default --m2l-th and --h2m-th, so speed level 2.
constexpr ShiftCase kShiftCases[] = {
    {"Right", 8, 0, kSectorRight},
    {"Down", 0, 8, kSectorDown},
    {"Left", -8, 0, kSectorLeft},
    {"Up", 0, -8, kSectorUp},
};

}  // namespace quorvel_tool_test

#endif  // QUORVEL_TESTS_UNIT_TOOLS_SHIFTED_CLIP_H
