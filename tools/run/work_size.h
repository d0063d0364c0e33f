// The working size the tool picks for a clip when none is given: the largest frame the library takes that the
// clip's frames fill with their shape kept, reached by a centre crop and, for large frames, the library's own 2 x 2
// downsampler; with a grid of square blocks on the quarter-size flow field.
#ifndef QUORVEL_TOOLS_RUN_WORK_SIZE_H
#define QUORVEL_TOOLS_RUN_WORK_SIZE_H

#include <string>

namespace quorvel_tool {

struct WorkSizeChoice {
    int width = 0;
    int height = 0;
    int halvings = 0;  // 2 x 2 downsamplings before the centre crop
    int gridCols = 0;  // square blocks on the width / 4 x height / 4 flow field
    int gridRows = 0;
    // When the crop keeps less than three quarters of the frames' width and one more halving gives a size that
    // keeps more: that size (the user may prefer the wider view to the larger frame); 0 x 0 otherwise.
    int widerWidth = 0;
    int widerHeight = 0;
};

// How many times the pipeline's downsample fit halves a `w` x `h` frame for a `workW` x `workH` working size: as
// long as the frame is at least twice the working size both ways.
int HalvingsToFit(int w, int h, int workW, int workH);

// The frame size after one of those halvings (the width first trimmed to a multiple of 32, as the tiles need).
void HalvedSize(int w, int h, int* hw, int* hh);

// The finest grid of square blocks on a `flowW` x `flowH` field within the calculator's 32 x 24.
void SquareGrid(int flowW, int flowH, int* cols, int* rows);

// False when even the smallest working size (64 x 64) does not fit; `error` then says so.
bool ChooseWorkSize(int frameW, int frameH, WorkSizeChoice* choice, std::string* error);

// How the choice reaches the working size from the frames: "the 1920x1080 frames halved once by the library's
// downsampler to 960x540, then centre-cropped; grid 32x18 of square blocks of 6 flow pixels".
std::string DescribeChoice(int frameW, int frameH, const WorkSizeChoice& c);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_RUN_WORK_SIZE_H
