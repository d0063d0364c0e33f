// The sizes libquorvel accepts, as the tool checks them before it asks: the one place in the tool that states them.
// The command line refuses what lies outside, and the pipeline tiles a larger frame by them.
#ifndef QUORVEL_TOOLS_COMMON_LIBRARY_LIMITS_H
#define QUORVEL_TOOLS_COMMON_LIBRARY_LIMITS_H

#include "motion_detect_api.h"

namespace quorvel_tool {

// The library states its limits in its chief header; the tool takes them from there.
// A plane handed to the library in one call.
constexpr int kMaxLibWidth = MD_IMAGE_MAX_WIDTH;
constexpr int kMaxLibHeight = MD_IMAGE_MAX_HEIGHT;
// The flow estimator's own buffers.
constexpr int kMaxFlowWidth = MD_FLOW_MAX_WIDTH;
constexpr int kMaxFlowPixels = MD_FLOW_MAX_PIXELS;
// The motion calculator's block buffers.
constexpr int kMaxBlockCols = MD_GRID_MAX_COLS;
constexpr int kMaxBlockRows = MD_GRID_MAX_ROWS;
constexpr int kMaxBlocks = MD_GRID_MAX_BLOCKS;
// The neural flow model takes flow frames of exactly this size.
constexpr int kModelFlowWidth = MD_MODEL_FLOW_WIDTH;
constexpr int kModelFlowHeight = MD_MODEL_FLOW_HEIGHT;

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_COMMON_LIBRARY_LIMITS_H
