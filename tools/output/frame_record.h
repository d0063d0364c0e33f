// One frame's line of frames.jsonl, and the ground truth the demo scene adds to it.
#ifndef QUORVEL_TOOLS_OUTPUT_FRAME_RECORD_H
#define QUORVEL_TOOLS_OUTPUT_FRAME_RECORD_H

#include <string>
#include <vector>

#include "run/pipeline.h"

namespace quorvel_tool {

struct FrameTruth {
    bool known = false;
    bool objectVisible = false;
    bool objectMoving = false;
    int box[4] = {0, 0, 0, 0};  // left, top, right, bottom in working-size pixels (right and bottom exclusive)
};

// Cells of the block mask that are set, as (row, column), for a grid of gridWidth x gridHeight cells. An impossible
// grid (more cells than the mask has bits) yields none.
std::vector<std::pair<int, int>> BlockMaskCells(const MdParamOut& out);

// The ROI box the library reports is [top_left, bottom_right]; true when it is not empty.
bool HasRoi(const MdParamOut& out);

// Intersection over union of two boxes given as left, top, right, bottom (right and bottom exclusive).
double BoxIou(const int a[4], const int b[4]);

std::string FrameJson(const FrameResult& r, const FrameTruth& truth);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_OUTPUT_FRAME_RECORD_H
