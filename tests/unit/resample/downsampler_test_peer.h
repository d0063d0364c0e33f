// The tests' one way into DownSampler's buffers and factors, declared its friend.
#ifndef QUORVEL_TESTS_UNIT_RESAMPLE_DOWNSAMPLER_TEST_PEER_H
#define QUORVEL_TESTS_UNIT_RESAMPLE_DOWNSAMPLER_TEST_PEER_H

#include "resample/downsampler.h"

namespace ZQ_ALGO {

// Hands the private state of one DownSampler to the tests. Buffer pointers and the warp come back
// writable, so a test can both preset a buffer and read the result. The peer copies no pixels and
// must not outlive the object it refers to.
class DownSamplerTestPeer {
public:
    explicit DownSamplerTestPeer(DownSampler& ds) : ds_(ds) {}

    unsigned char* dst() const { return ds_.dst; }
    unsigned char* half() const { return ds_.half; }
    unsigned char* warpHalf() const { return ds_.warpHalf; }
    unsigned char* dsHor() const { return ds_.dsHor; }
    int32_t height() const { return ds_.height; }
    int32_t width() const { return ds_.width; }
    int32_t stride() const { return ds_.stride; }
    int32_t ratio() const { return ds_.ratio; }
    int32_t passFactor() const { return ds_.passFactor; }
    int32_t tapOffset() const { return ds_.tapOffset; }
    int32_t outHeight() const { return ds_.outHeight; }
    int32_t outWidth() const { return ds_.outWidth; }
    FastWarp& fastWarp() const { return ds_.fastWarp; }

private:
    DownSampler& ds_;
};

// Lives beside DownSampler so that argument-dependent lookup finds it when tests write Peer(ds)
// without a namespace.
inline DownSamplerTestPeer Peer(DownSampler& ds) { return DownSamplerTestPeer(ds); }

}  // namespace ZQ_ALGO

#endif  // QUORVEL_TESTS_UNIT_RESAMPLE_DOWNSAMPLER_TEST_PEER_H
