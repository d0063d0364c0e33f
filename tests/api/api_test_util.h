// Helpers shared by the API tests, which see the library only through libquorvel.so.
#ifndef QUORVEL_TESTS_API_TEST_UTIL_H
#define QUORVEL_TESTS_API_TEST_UTIL_H

#include <cstring>

#include "motion_detect_api.h"

namespace quorvel_test {

// A configuration that every kind accepts: camera 100 from fs, the default tele ratio.
inline MDXmlParam DefaultConfig()
{
    MDXmlParam config;
    std::memset(&config, 0, sizeof(config));
    config.fs = 555.5f;
    config.teleZoomRatio = 4.63f;
    config.uiRoiConfirmFrames = 0;
    return config;
}

inline CameraMotionResult IdentityMotion()
{
    CameraMotionResult r;
    std::memset(&r, 0, sizeof(r));
    r.homoMat[0] = 1.0f;
    r.homoMat[4] = 1.0f;
    r.homoMat[8] = 1.0f;
    return r;
}

}  // namespace quorvel_test

#endif  // QUORVEL_TESTS_API_TEST_UTIL_H
