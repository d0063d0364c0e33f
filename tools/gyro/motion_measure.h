// Global image motion between consecutive frames, measured with OpenCV: corners tracked by pyramidal Lucas-Kanade
// (kept only when tracking back lands where it started), then a homography fitted by RANSAC, so that a moving
// object or a near, parallax-shifted foreground is left out as outliers. Built only when OpenCV is found.
#ifndef QUORVEL_TOOLS_GYRO_MOTION_MEASURE_H
#define QUORVEL_TOOLS_GYRO_MOTION_MEASURE_H

#include <cstdint>
#include <memory>
#include <string>

#include "common/luma_frame.h"
#include "gyro/gyro_sync.h"

namespace quorvel_tool {

struct MeasureConfig {
    int maxCorners = 300;
    int maxWidth = 1024;       // larger frames are halved first (the motion is scaled back)
    double ransacPx = 1.5;     // inlier distance of the homography fit, pixels of the frame
    double backTrackPx = 0.5;  // a track is kept when tracking it back ends this close to its start
    int minInliers = 12;
};

// Whether this build can measure motion (it has OpenCV).
bool MotionMeasureAvailable();

class MotionMeasurer {
public:
    explicit MotionMeasurer(const MeasureConfig& config = MeasureConfig());
    ~MotionMeasurer();
    MotionMeasurer(const MotionMeasurer&) = delete;
    MotionMeasurer& operator=(const MotionMeasurer&) = delete;

    // Adds the next frame. From the second frame on, `pair` receives the motion from the previous frame to this one
    // and the call returns true. Frames must all have one size.
    bool Add(const LumaFrame& frame, long number, int64_t timeNs, PairMotion* pair);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_GYRO_MOTION_MEASURE_H
