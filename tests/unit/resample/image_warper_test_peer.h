// The tests' one way into ImageWarper's output buffer, declared its friend.
#ifndef QUORVEL_TESTS_UNIT_RESAMPLE_IMAGE_WARPER_TEST_PEER_H
#define QUORVEL_TESTS_UNIT_RESAMPLE_IMAGE_WARPER_TEST_PEER_H

#include "resample/image_warper.h"

namespace ZQ_ALGO {

class ImageWarperTestPeer {
public:
    explicit ImageWarperTestPeer(ImageWarper& warper) : warper_(warper) {}

    unsigned char* dst() const { return warper_.dst; }

private:
    ImageWarper& warper_;
};

inline ImageWarperTestPeer Peer(ImageWarper& warper) { return ImageWarperTestPeer(warper); }

}  // namespace ZQ_ALGO

#endif  // QUORVEL_TESTS_UNIT_RESAMPLE_IMAGE_WARPER_TEST_PEER_H
