/*
 * Builds a colour picture from a grey frame and that frame's analysis, painting layer over layer,
 * so the order of the calls in Draw decides what stays visible. Draw first sizes and fills the
 * three planes, because the primitives index straight into them. Lines, boxes and text all end in
 * Pixel, which does the clipping, while TintCell clips its own rectangle and changes chroma alone.
 * Colours are Y, U, V triples, with 128 as neutral chroma.
 */
#include "output/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "output/bitmap_font.h"
#include "output/region_record.h"

namespace quorvel_tool {
namespace {

constexpr Colour kRed{76, 85, 255};
constexpr Colour kGreen{150, 44, 21};
constexpr Colour kYellow{226, 1, 149};
constexpr Colour kCyan{179, 171, 1};
constexpr Colour kWhite{235, 128, 128};
constexpr Colour kBlack{16, 128, 128};
// The block motion map: a faint blue wash, under everything else.
constexpr Colour kMapTint{0, 160, 120};
// Region boxes, by id: magenta, blue, orange, pink, lime, violet, sky blue, white; none of them the ROI's red, the
// mask's green, the arrows' yellow or the true box's cyan.
constexpr Colour kRegionColours[] = {{105, 212, 234}, {41, 240, 110}, {146, 53, 193}, {152, 139, 189},
                                     {177, 35, 90},   {75, 199, 178}, {122, 193, 51}, {235, 128, 128}};
constexpr int kRegionColourCount = sizeof(kRegionColours) / sizeof(kRegionColours[0]);

// The colour depends on the id alone, so a region that keeps its id keeps its colour from frame to
// frame. Ids 1 to 8 take entries 0 to 7 and id 9 starts again at magenta; id 0 is handled apart
// because id - 1 would wrap round.
Colour RegionColour(uint32_t id) { return id == 0 ? kWhite : kRegionColours[(id - 1) % kRegionColourCount]; }

// The blocks that moved, washed faintly, and every region's box with its id at its top-left corner.
void DrawRegions(const MdMotionRegionsOut& m, ColourFrame* out)
{
    const int bw = m.blockWidth;
    const int bh = m.blockHeight;
    // The hex text is used here as a validity test: it is empty unless both grid dimensions are
    // positive and the cells fit in motionMap, which keeps the bit index below in range.
    if (!MotionMapHex(m).empty() && bw > 0 && bh > 0) {
        for (int row = 0; row < m.blockRows; ++row) {
            for (int col = 0; col < m.blockCols; ++col) {
                // Row-major bit number, lowest bit first: with 10 columns, row 2, column 3 is bit
                // 23, which is bit 7 of byte 2.
                const int bit = row * m.blockCols + col;
                if ((m.motionMap[bit / 8] >> (bit % 8)) & 1) {
                    Overlay::TintCell(out, col * bw, row * bh, (col + 1) * bw, (row + 1) * bh, kMapTint);
                }
            }
        }
    }
    for (int i = 0; i < ListedRegions(m); ++i) {
        const MdMotionRegion& g = m.regions[i];
        const Colour c = RegionColour(g.id);
        Overlay::Box(out, g.left, g.top, g.right, g.bottom, 1, c);
        const std::string label = std::to_string(g.id);
        // The shadow goes first, one pixel right and down, so that the coloured digits drawn next
        // stay whole.
        DrawText(label, g.left + 3, g.top + 3, 1, [&](int x, int y) { Overlay::Pixel(out, x + 1, y + 1, kBlack); });
        DrawText(label, g.left + 3, g.top + 3, 1, [&](int x, int y) { Overlay::Pixel(out, x, y, c); });
    }
}

}  // namespace

void Overlay::Pixel(ColourFrame* f, int x, int y, Colour c)
{
    // Callers may pass coordinates outside the picture, such as arrow tips or labels near an edge;
    // those pixels are dropped.
    if (x < 0 || y < 0 || x >= f->width || y >= f->height) {
        return;
    }
    f->y[static_cast<size_t>(y) * f->width + x] = c.y;
    // One chroma sample serves a 2x2 block of luma pixels, so the last colour written there tints
    // all four. In a picture 8 wide, pixel (5, 3) is luma index 29 and chroma index 1 * 4 + 2 = 6.
    const size_t ci = static_cast<size_t>(y / 2) * f->ChromaWidth() + x / 2;
    f->u[ci] = c.u;
    f->v[ci] = c.v;
}

// Bresenham's line in integers, both end points included. err tracks the distance from the ideal
// line and decides whether x, y or both advance: (0,0) to (4,2) plots (0,0), (1,1), (2,1), (3,2),
// (4,2).
void Overlay::Line(ColourFrame* f, int x0, int y0, int x1, int y1, Colour c)
{
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    // The bound limits the work for far-off end points, since steps outside the picture still
    // count; a longer line is cut short.
    for (int guard = 0; guard < 100000; ++guard) {
        Pixel(f, x0, y0, c);
        if (x0 == x1 && y0 == y1) {
            return;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// right and bottom are exclusive, hence the - 1, and thickness grows inwards. With left 10, right
// 20 and thickness 2, the vertical edges are columns 10 and 19, then 11 and 18.
void Overlay::Box(ColourFrame* f, int left, int top, int right, int bottom, int thickness, Colour c)
{
    for (int t = 0; t < thickness; ++t) {
        Line(f, left + t, top + t, right - 1 - t, top + t, c);
        Line(f, left + t, bottom - 1 - t, right - 1 - t, bottom - 1 - t, c);
        Line(f, left + t, top + t, left + t, bottom - 1 - t, c);
        Line(f, right - 1 - t, top + t, right - 1 - t, bottom - 1 - t, c);
    }
}

void Overlay::TintCell(ColourFrame* f, int left, int top, int right, int bottom, Colour c)
{
    // The rectangle is rounded outwards to whole chroma samples: left 5 and right 9 give chroma
    // columns 2 to 4, which cover luma columns 4 to 9.
    const int cl = std::max(0, left / 2);
    const int ct = std::max(0, top / 2);
    const int cr = std::min(f->ChromaWidth(), (right + 1) / 2);
    const int cb = std::min(f->ChromaHeight(), (bottom + 1) / 2);
    for (int y = ct; y < cb; ++y) {
        for (int x = cl; x < cr; ++x) {
            const size_t i = static_cast<size_t>(y) * f->ChromaWidth() + x;
            // Averaging moves the chroma halfway to the tint and leaves luma alone, so picture
            // detail stays visible: U of 128 with a tint of 160 becomes 144.
            f->u[i] = static_cast<uint8_t>((f->u[i] + c.u) / 2);
            f->v[i] = static_cast<uint8_t>((f->v[i] + c.v) / 2);
        }
    }
}

void Overlay::Draw(const LumaFrame& work, const FrameResult& r, const FrameTruth& truth, const PipelineConfig& config,
                   ColourFrame* out) const
{
    out->width = work.width;
    out->height = work.height;
    // Pixel addresses this copy as y * width + x, so work.pixels must be packed, without row
    // padding.
    out->y = work.pixels;
    out->u.assign(static_cast<size_t>(out->ChromaWidth()) * out->ChromaHeight(), 128);
    out->v.assign(out->u.size(), 128);
    const MdParamOut& s = r.state;

    if (r.regionsCalled) {
        DrawRegions(r.regions, out);
    }
    if (r.stateCalled && s.gridWidth > 0 && s.gridHeight > 0) {
        for (const auto& cell : BlockMaskCells(s)) {
            // Cells are (row, column) pairs. Multiplying before dividing makes neighbours share an
            // edge even when the grid does not divide the frame: at width 320 with 12 columns,
            // column 3 spans 80 to 106 and column 4 starts at 106.
            const int l = cell.second * work.width / s.gridWidth;
            const int rr = (cell.second + 1) * work.width / s.gridWidth;
            const int t = cell.first * work.height / s.gridHeight;
            const int b = (cell.first + 1) * work.height / s.gridHeight;
            TintCell(out, l, t, rr, b, kGreen);
            Box(out, l, t, rr, b, 1, kGreen);
        }
    }
    if (truth.known && truth.objectVisible) {
        Box(out, truth.box[0], truth.box[1], truth.box[2], truth.box[3], 1, kCyan);
    }

    // Flow arrows: quarter-size pixels scaled to the working size, then lengthened so that small motion shows.
    const int cols = config.arrowCols;
    const int rows = config.arrowRows;
    // Each cell holds a dx, dy pair. An array of another size is skipped, as the offsets below
    // would not match it.
    if (r.arrows.size() == 2 * static_cast<size_t>(cols) * rows) {
        // With both widths at 320 this is 320 / 80 = 4, so a flow of 0.5 at the default arrow
        // scale is drawn 8 pixels long.
        const float toWork = static_cast<float>(work.width) / static_cast<float>(config.workWidth / 4);
        for (int cy = 0; cy < rows; ++cy) {
            for (int cx = 0; cx < cols; ++cx) {
                const size_t o = 2 * (static_cast<size_t>(cy) * cols + cx);
                const float dx = r.arrows[o] * toWork * arrowScale_;
                const float dy = r.arrows[o + 1] * toWork * arrowScale_;
                // Centre of the cell: 16 columns over 320 pixels put the first arrow at x = 10 and
                // the next at 30.
                const int x0 = (2 * cx + 1) * work.width / (2 * cols);
                const int y0 = (2 * cy + 1) * work.height / (2 * rows);
                Pixel(out, x0, y0, kYellow);
                const float len = std::sqrt(dx * dx + dy * dy);
                // Short vectors keep just their dot. Written as a negation, the test also catches
                // NaN, which must not reach lround, and it keeps the division by len below away
                // from zero.
                if (!(len >= 2.0f)) {
                    continue;
                }
                // An arrow spans at most two cell widths; longer ones shrink to that and keep
                // their direction.
                const float maxLen = static_cast<float>(work.width) / cols * 2.0f;
                const float k = len > maxLen ? maxLen / len : 1.0f;
                const int x1 = x0 + static_cast<int>(std::lround(dx * k));
                const int y1 = y0 + static_cast<int>(std::lround(dy * k));
                Line(out, x0, y0, x1, y1, kYellow);
                // Arrow head: two strokes at +-150 degrees from the shaft.
                const float ux = dx / len;
                const float uy = dy / len;
                // The head is 40% of the drawn shaft, capped at 6 pixels, which is reached at a
                // shaft of 15.
                const float head = std::min(6.0f, len * k * 0.4f);
                // Cosine and sine of 150 degrees. For an arrow pointing right with a head of 6,
                // the strokes end 5 pixels back and 3 below or above the tip.
                const float c = -0.866f;
                const float sn = 0.5f;
                Line(out, x1, y1, x1 + static_cast<int>(std::lround(head * (ux * c - uy * sn))),
                     y1 + static_cast<int>(std::lround(head * (ux * sn + uy * c))), kYellow);
                Line(out, x1, y1, x1 + static_cast<int>(std::lround(head * (ux * c + uy * sn))),
                     y1 + static_cast<int>(std::lround(head * (-ux * sn + uy * c))), kYellow);
            }
        }
    }
    if (r.stateCalled && HasRoi(s)) {
        Box(out, s.top_left_x, s.top_left_y, s.bottom_right_x, s.bottom_right_y, 2, kRed);
    }

    std::string status = "FRAME " + std::to_string(r.number);
    // Without a state, flowOk tells which step is missing; the state's fields are read only in the
    // other branch.
    if (!r.stateCalled) {
        status += r.flowOk ? "  NO STATE" : "  NO FLOW";
    } else {
        status += s.motionState ? "  MOTION" : "  STILL";
        status += "  SPEED " + std::to_string(s.speedLevel) + "  DIR " + std::to_string(s.speedDirection) + "  RATIO " +
                  std::to_string(s.motionRatio) + "%";
    }
    if (!r.problems.empty()) {
        status += "  LIBRARY STEP FAILED";
    }
    const Colour text = r.stateCalled && s.motionState ? kRed : kWhite;
    auto plotShadow = [&](int x, int y) { Pixel(out, x + 1, y + 1, kBlack); };
    auto plot = [&](int x, int y) { Pixel(out, x, y, text); };
    DrawText(status, 6, 6, 2, plotShadow);
    DrawText(status, 6, 6, 2, plot);
}

}  // namespace quorvel_tool
