/*
 * Turns the results of one frame into a single JSON object and supplies small helpers for block
 * masks and boxes. FrameJson sends each part through one JsonWriter in a fixed order, and
 * WriteRegions adds its part to the same writer. Parts without a result become null or are left
 * out, so a reader of the log can tell a missing value from a zero.
 */
#include "output/frame_record.h"

#include <algorithm>
#include <cstdio>

#include "output/json_writer.h"
#include "output/region_record.h"

namespace quorvel_tool {

std::vector<std::pair<int, int>> BlockMaskCells(const MdParamOut& out)
{
    std::vector<std::pair<int, int>> cells;
    const int gw = out.gridWidth;
    const int gh = out.gridHeight;
    // Refusing larger grids keeps the byte index below inside blockMask.
    if (gw < 1 || gh < 1 || gw * gh > static_cast<int>(sizeof(out.blockMask) * 8)) {
        return cells;
    }
    for (int row = 0; row < gh; ++row) {
        for (int col = 0; col < gw; ++col) {
            // Cells are numbered row by row, lowest bit of each byte first. In a grid 16 wide, row
            // 1, column 3 is bit 19, which is bit 3 of byte 2.
            const int bit = row * gw + col;
            if ((out.blockMask[bit / 8] >> (bit % 8)) & 1) {
                cells.emplace_back(row, col);
            }
        }
    }
    return cells;
}

bool HasRoi(const MdParamOut& out)
{
    // Both comparisons are strict, so a box of zero width or height, including the all-zero one,
    // counts as empty.
    return out.bottom_right_x > out.top_left_x && out.bottom_right_y > out.top_left_y;
}

double BoxIou(const int a[4], const int b[4])
{
    // Clamping at 0 matters for boxes that lie apart: two negative extents would otherwise
    // multiply to a positive overlap. For {0,0,10,10} and {5,0,15,10} the overlap is 5 x 10 = 50,
    // the union 100 + 100 - 50 = 150 and the result 1/3.
    const double iw = std::max(0, std::min(a[2], b[2]) - std::max(a[0], b[0]));
    const double ih = std::max(0, std::min(a[3], b[3]) - std::max(a[1], b[1]));
    const double inter = iw * ih;
    const double areaA = std::max(0, a[2] - a[0]) * static_cast<double>(std::max(0, a[3] - a[1]));
    const double areaB = std::max(0, b[2] - b[0]) * static_cast<double>(std::max(0, b[3] - b[1]));
    const double uni = areaA + areaB - inter;
    // Two empty boxes have no union, and the result is 0 instead of a division by zero.
    return uni > 0 ? inter / uni : 0.0;
}

std::string FrameJson(const FrameResult& r, const FrameTruth& truth)
{
    JsonWriter j;
    j.BeginObject();
    j.Int("index", r.index).Int("number", r.number).Int("time_ns", r.timeNs);
    // Double rounds to nine significant digits, so time_ns is the exact value and this one a
    // convenience.
    j.Double("time_s", static_cast<double>(r.timeNs) * 1e-9);
    j.Int("gyro_samples", r.gyroSamples);

    j.BeginObject("camera").Bool("ok", r.cameraOk);
    if (r.cameraOk) {
        j.Int("motion_level", r.camera.motionLevel)
            .Double("image_shift", r.camera.imageShift)
            .Bool("gyro_in_time", r.camera.gyroInTime)
            .Bool("homo_valid", r.camera.homoValid);
        j.BeginArray("homography");
        for (float h : r.camera.homoMat) {
            j.Double(nullptr, h);
        }
        j.EndArray();
    }
    j.EndObject();

    j.BeginObject("flow").Bool("ok", r.flowOk);
    // A negative mean stands for no value. This key is then written as null, whereas the
    // uncompensated one below is left out entirely.
    if (r.meanFlow >= 0) {
        j.Double("mean_magnitude", r.meanFlow);
    } else {
        j.Null("mean_magnitude");
    }
    if (r.meanFlowRaw >= 0) {
        j.Double("mean_magnitude_uncompensated", r.meanFlowRaw);
    }
    j.EndObject();

    if (!r.stateCalled) {
        j.Null("state");
    } else {
        const MdParamOut& s = r.state;
        // The values follow whatever the return code is, so a reader has to check rc before using
        // them.
        j.BeginObject("state").Int("rc", r.stateRc);
        j.Int("motion_state", s.motionState)
            .Int("speed_level", s.speedLevel)
            .Int("speed_direction", s.speedDirection)
            .Int("motion_ratio", s.motionRatio)
            .Int("direction_spread", s.directionSpread)
            .Double("blur_level", s.blurLevel);
        j.BeginObject("roi")
            .Int("left", s.top_left_x)
            .Int("top", s.top_left_y)
            .Int("right", s.bottom_right_x)
            .Int("bottom", s.bottom_right_y)
            .EndObject();
        j.BeginObject("grid").Int("width", s.gridWidth).Int("height", s.gridHeight).EndObject();
        j.Int("ui_roi_valid", s.uiRoiValid);
        std::string hex;
        // Two digits per byte in memory order. Since the low bit comes first, a mask with only
        // cell 0 set starts with "01".
        for (uint8_t b : s.blockMask) {
            char buf[4];
            std::snprintf(buf, sizeof(buf), "%02x", b);
            hex += buf;
        }
        j.String("block_mask", hex);
        j.BeginArray("block_mask_cells");
        // The same mask again as [row, column] pairs, so that readers need not unpack the hex
        // string.
        for (const auto& cell : BlockMaskCells(s)) {
            j.BeginArray().Int(nullptr, cell.first).Int(nullptr, cell.second).EndArray();
        }
        j.EndArray();
        j.Int("still_object", s.isStillObject);
        j.Int("motion_state_copy1", s.motionStateCopy1).Int("motion_state_copy2", s.motionStateCopy2);
        j.EndObject();
    }
    WriteRegions(r, j);
    j.Double("ms", r.ms);
    j.BeginArray("problems");
    for (const std::string& p : r.problems) {
        j.String(nullptr, p);
    }
    j.EndArray();
    // The key is absent when nothing is known about the scene; a known scene with the object out
    // of sight has a null box instead.
    if (truth.known) {
        j.BeginObject("truth").Bool("object_visible", truth.objectVisible).Bool("object_moving", truth.objectMoving);
        if (truth.objectVisible) {
            j.BeginArray("box");
            for (int v : truth.box) {
                j.Int(nullptr, v);
            }
            j.EndArray();
        } else {
            j.Null("box");
        }
        j.EndObject();
    }
    j.EndObject();
    return j.Text();
}

}  // namespace quorvel_tool
