// Nearest-neighbour warp of a half-size plane without a division per pixel. Each output row is first clipped to the
// columns whose source position lies inside the source plane; the row is then walked in segments over which the
// source row stays the same and in runs over which the source column advances by one per pixel, each run copied as a
// block of bytes.
#ifndef QUORVEL_RESAMPLE_FAST_WARP_H
#define QUORVEL_RESAMPLE_FAST_WARP_H

#include <cstdint>

#include "interface/motion_detect_api.h"

namespace ZQ_ALGO {

class FastWarpTestPeer;

class FastWarp {
public:
    using RowFunc = void (FastWarp::*)();

    // Fills funcTable; called once by the owning DownSampler's constructor.
    void FillFuncTable();

    // Warps `src` (rows x cols, packed) into `out` (same size) through the homography of `result`, which is given on
    // the full-size grid. Never reads outside src nor writes outside out, whatever the homography.
    void GetWarp(unsigned char* src, unsigned char* out, int rows, int cols, const CameraMotionResult& result);

    // One per (case, position) pair: each narrows the writable columns of the current row to one side of an edge.
    void FuncA1B0();
    void FuncA1B1();
    void FuncA1B2();
    void FuncA2B0();
    void FuncA2B1();
    void FuncA2B2();
    void FuncA3B0();
    void FuncA3B1();
    void FuncA3B2();
    void FuncA4B0();
    void FuncA4B1();
    void FuncA4B2();
    void FuncA5B0();
    void FuncA5B1();
    void FuncA5B2();
    void FuncA6B0();
    void FuncA6B1();
    void FuncA6B2();
    void FuncA7B0();
    void FuncA7B1();
    void FuncA7B2();
    void FuncA8B0();
    void FuncA8B1();
    void FuncA8B2();

private:
    // The one way in for tests that must see or set up the row state (defined with the unit tests).
    friend class FastWarpTestPeer;

    int32_t caseCode[4] = {0, 0, 0, 0};  // per edge: 1/2 left, 3/4 top, 5/6 right, 7/8 bottom
    int32_t posCode[4] = {0, 0, 0, 0};   // per edge: crossing before (0), inside (1) or after (2) the writable columns
    int32_t rowBegin = 0;                // first writable column of the current row
    int32_t rowEnd = 0;                  // one past the last writable column
    int32_t crossLeft = 0;
    int32_t crossTop = 0;
    int32_t crossRight = 0;
    int32_t crossBottom = 0;
    bool rowEmpty = false;
    float warpMat[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // the homography on the half-size grid
    RowFunc funcTable[8][3] = {};                    // [case - 1][position]

    void ClipRow(float y, int rows, int cols);
    void WarpRow(const unsigned char* src, unsigned char* outRow, int rows, int cols, float y);
    void CopyRun(const unsigned char* src, unsigned char* outRow, int rows, int cols, int x, int k, int32_t iv,
                 int32_t ru);
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_RESAMPLE_FAST_WARP_H
