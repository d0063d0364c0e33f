// The tests' one way into FastWarp's row state and dispatch table, declared its friend. The row state is handed out
// by reference, so that a test can set up a row before it calls one of the row functions.
#ifndef QUORVEL_TESTS_UNIT_RESAMPLE_FAST_WARP_TEST_PEER_H
#define QUORVEL_TESTS_UNIT_RESAMPLE_FAST_WARP_TEST_PEER_H

#include "resample/fast_warp.h"

namespace ZQ_ALGO {

class FastWarpTestPeer {
public:
    using FuncTable = FastWarp::RowFunc[8][3];

    explicit FastWarpTestPeer(FastWarp& warp) : warp_(warp) {}

    int32_t (&caseCode() const)[4] { return warp_.caseCode; }
    int32_t (&posCode() const)[4] { return warp_.posCode; }
    int32_t& rowBegin() const { return warp_.rowBegin; }
    int32_t& rowEnd() const { return warp_.rowEnd; }
    int32_t& crossLeft() const { return warp_.crossLeft; }
    int32_t& crossTop() const { return warp_.crossTop; }
    int32_t& crossRight() const { return warp_.crossRight; }
    int32_t& crossBottom() const { return warp_.crossBottom; }
    bool& rowEmpty() const { return warp_.rowEmpty; }
    float (&warpMat() const)[9] { return warp_.warpMat; }
    FuncTable& funcTable() const { return warp_.funcTable; }

private:
    FastWarp& warp_;
};

inline FastWarpTestPeer Peer(FastWarp& warp) { return FastWarpTestPeer(warp); }

}  // namespace ZQ_ALGO

#endif  // QUORVEL_TESTS_UNIT_RESAMPLE_FAST_WARP_TEST_PEER_H
