// The regions part of a frames.jsonl line: every region GetMotionRegions reported for the frame, with its id, and
// the frame's block motion map.
#ifndef QUORVEL_TOOLS_OUTPUT_REGION_RECORD_H
#define QUORVEL_TOOLS_OUTPUT_REGION_RECORD_H

#include <string>

#include "output/json_writer.h"
#include "run/pipeline.h"

namespace quorvel_tool {

// The regions the record holds (at most MD_MAX_MOTION_REGIONS, fewer when the record says so).
int ListedRegions(const MdMotionRegionsOut& m);

// A region's box as left, top, right, bottom in working-size pixels (right and bottom exclusive).
void RegionBox(const MdMotionRegion& g, int box[4]);

// The motion map as hex digits: one byte per 8 blocks of the grid (blockCols x blockRows, rounded up), in the
// library's bit order (bit row x blockCols + column, least significant bit first). Empty for an impossible grid.
std::string MotionMapHex(const MdMotionRegionsOut& m);

// Writes "regions" (a list of {id, left, top, right, bottom, blocks, dx, dy, speed_level, direction}, empty when
// none), "region_count" (every region of the frame, listed or not) and "motion_map" {cols, rows, blocks, hex}; all
// three are null for a frame that was not analysed.
void WriteRegions(const FrameResult& r, JsonWriter& j);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_OUTPUT_REGION_RECORD_H
