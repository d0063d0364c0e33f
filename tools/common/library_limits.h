// The sizes libquorvel accepts, as the tool checks them before it asks: the one place in the tool that states them.
// The command line refuses what lies outside, and the pipeline tiles a larger frame by them.
#ifndef QUORVEL_TOOLS_COMMON_LIBRARY_LIMITS_H
#define QUORVEL_TOOLS_COMMON_LIBRARY_LIMITS_H

namespace quorvel_tool {

// A plane handed to the library in one call.
constexpr int kMaxLibWidth = 1440;
constexpr int kMaxLibHeight = 768;
// The flow estimator's own buffers: rows of at most 192 pixels, at most 69,120 pixels.
constexpr int kMaxFlowWidth = 192;
constexpr int kMaxFlowPixels = 69120;
// The motion calculator's block buffers.
constexpr int kMaxBlockCols = 32;
constexpr int kMaxBlockRows = 24;
constexpr int kMaxBlocks = kMaxBlockCols * kMaxBlockRows;
// The neural flow model takes flow frames of exactly this size.
constexpr int kModelFlowWidth = 192;
constexpr int kModelFlowHeight = 144;

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_COMMON_LIBRARY_LIMITS_H
