// The tests' one way into OpticalFlow's work arrays and frame state, declared its friend. The arrays are handed out
// as pointers into the instance's own buffer, so that a test can poison them or set up the expansions of a step.
#ifndef QUORVEL_TESTS_UNIT_OPTICAL_FLOW_OPTICAL_FLOW_TEST_PEER_H
#define QUORVEL_TESTS_UNIT_OPTICAL_FLOW_OPTICAL_FLOW_TEST_PEER_H

#include "optical_flow/optical_flow.h"

namespace ZQ_ALGO {

class OpticalFlowTestPeer {
public:
    explicit OpticalFlowTestPeer(const OpticalFlow& flow) : flow_(flow) {}

    float* flowBuf() const { return flow_.flowBuf; }
    float* workBuf() const { return flow_.workBuf; }
    const unsigned char* input() const { return flow_.input; }
    float* prevExpansion() const { return flow_.prevExpansion; }
    float* currExpansion() const { return flow_.currExpansion; }
    float* matrices() const { return flow_.matrices; }
    int32_t height() const { return flow_.height; }
    int32_t width() const { return flow_.width; }
    bool firstFrameMissing() const { return flow_.firstFrameMissing; }
    int32_t rowFloats() const { return flow_.rowFloats; }

private:
    const OpticalFlow& flow_;
};

inline OpticalFlowTestPeer Peer(const OpticalFlow& flow) { return OpticalFlowTestPeer(flow); }

}  // namespace ZQ_ALGO

#endif  // QUORVEL_TESTS_UNIT_OPTICAL_FLOW_OPTICAL_FLOW_TEST_PEER_H
