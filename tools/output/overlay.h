// Draws what the library decided onto the working-size frame: the ROI box, the block-mask cells, every motion region
// with its id and the block motion map, a coarse field of flow arrows and a status line (and, for the demo, the true
// object box).
#ifndef QUORVEL_TOOLS_OUTPUT_OVERLAY_H
#define QUORVEL_TOOLS_OUTPUT_OVERLAY_H

#include <cstdint>
#include <vector>

#include "common/luma_frame.h"
#include "output/frame_record.h"
#include "run/pipeline.h"

namespace quorvel_tool {

// A 4:2:0 picture, planes packed.
struct ColourFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;
    int ChromaWidth() const { return (width + 1) / 2; }
    int ChromaHeight() const { return (height + 1) / 2; }
};

struct Colour {
    uint8_t y;
    uint8_t u;
    uint8_t v;
};

class Overlay {
public:
    // `arrowScale` lengthens the drawn flow vectors (flow is in quarter-size pixels and small).
    explicit Overlay(float arrowScale = 4.0f) : arrowScale_(arrowScale) {}
    void Draw(const LumaFrame& work, const FrameResult& r, const FrameTruth& truth, const PipelineConfig& config,
              ColourFrame* out) const;

    // Drawing primitives, clipped to the picture.
    static void Pixel(ColourFrame* f, int x, int y, Colour c);
    static void Line(ColourFrame* f, int x0, int y0, int x1, int y1, Colour c);
    static void Box(ColourFrame* f, int left, int top, int right, int bottom, int thickness, Colour c);
    static void TintCell(ColourFrame* f, int left, int top, int right, int bottom, Colour c);

private:
    float arrowScale_;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_OUTPUT_OVERLAY_H
