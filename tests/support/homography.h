// Camera-motion records built around a given homography, for the warp tests.
#ifndef QUORVEL_TESTS_HOMOGRAPHY_H
#define QUORVEL_TESTS_HOMOGRAPHY_H

#include <cstring>
#include <initializer_list>

#include "interface/motion_detect_api.h"

namespace quorvel_test {

// A record whose homoMat holds the given values (row-major, the rest of the matrix zero) and every other byte zero.
inline CameraMotionResult Motion(std::initializer_list<float> h)
{
    CameraMotionResult r;
    std::memset(&r, 0, sizeof(r));
    int i = 0;
    for (float v : h) {
        r.homoMat[i++] = v;
    }
    return r;
}

}  // namespace quorvel_test

#endif  // QUORVEL_TESTS_HOMOGRAPHY_H
