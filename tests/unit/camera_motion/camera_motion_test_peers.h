// The tests' one way into the state of each camera-motion class: a peer per class, each accessor handing out the
// member itself, so that a test can set up or read a frame's state without the classes publishing their members.
#ifndef QUORVEL_TESTS_UNIT_CAMERA_MOTION_CAMERA_MOTION_TEST_PEERS_H
#define QUORVEL_TESTS_UNIT_CAMERA_MOTION_CAMERA_MOTION_TEST_PEERS_H

#include "camera_motion/camera_model.h"
#include "camera_motion/camera_motion.h"
#include "camera_motion/gyro_window.h"

namespace ZQ_ALGO {

// Each peer holds a reference to one camera-motion object and returns its members by reference, so
// a test reads and writes the live state and not a copy. The Peer overloads at the end pick the
// peer class from the argument's type, which lets tests write Peer(w).HeadPos() for any of the
// three. A write made this way skips the object's own methods, so a test has to keep related
// members consistent itself. A peer must not be used after the object it wraps is gone.
class CameraModelTestPeer {
public:
    explicit CameraModelTestPeer(CameraModel& model) : m_(model) {}

    // The return type is auto& and not auto: plain auto would return a copy, and a test's
    // assignment would be lost.
    auto& IntrinsicMat() { return m_.intrinsicMat; }
    auto& InvIntrinsicMat() { return m_.invIntrinsicMat; }
    auto& Fs() { return m_.fs; }
    auto& Fl() { return m_.fl; }
    auto& Pp() { return m_.pp; }
    auto& Rw() { return m_.rw; }
    auto& RefWidth() { return m_.refWidth; }
    auto& TinyWidth() { return m_.tinyWidth; }
    auto& TinyHeight() { return m_.tinyHeight; }
    auto& ZoomFactor() { return m_.zoomFactor; }
    auto& IntrinsicValid() { return m_.intrinsicValid; }
    auto& ZoomChanged() { return m_.zoomChanged; }

private:
    CameraModel& m_;
};

class GyroWindTestPeer {
public:
    explicit GyroWindTestPeer(GyroWind& window) : w_(window) {}

    // Index of the slot the next sample goes to, so the newest sample sits one slot before it,
    // modulo 100.
    auto& HeadPos() { return w_.headPos; }
    auto& ValidCount() { return w_.validCount; }
    auto& Samples() { return w_.samples; }

private:
    GyroWind& w_;
};

class CameraMotionTestPeer {
public:
    explicit CameraMotionTestPeer(CameraMotion& motion) : c_(motion) {}

    auto& ShiftLevelLow() { return c_.shiftLevelLow; }
    auto& ShiftLevelHigh() { return c_.shiftLevelHigh; }
    auto& ShiftValidMax() { return c_.shiftValidMax; }
    auto& TinyWidth() { return c_.tinyWidth; }
    auto& TinyHeight() { return c_.tinyHeight; }
    auto& TeleZoomRatio() { return c_.teleZoomRatio; }
    auto& RotationMat() { return c_.rotationMat; }
    auto& HomoMat() { return c_.homoMat; }
    auto& ShiftHomoMat() { return c_.shiftHomoMat; }
    auto& PrevFrameTime() { return c_.prevFrameTime; }
    auto& CurFrameTime() { return c_.curFrameTime; }
    auto& MotionLevel() { return c_.motionLevel; }
    auto& EulerData() { return c_.eulerData; }
    auto& GyroWindow() { return c_.gyroWindow; }
    auto& ShiftHistory() { return c_.shiftHistory; }
    auto& ImageShift() { return c_.imageShift; }
    auto& ShiftHistoryPos() { return c_.shiftHistoryPos; }
    auto& AvgShiftHistory() { return c_.avgShiftHistory; }
    auto& AvgShiftHistoryPos() { return c_.avgShiftHistoryPos; }
    auto& GyroInTime() { return c_.gyroInTime; }
    auto& HomoValid() { return c_.homoValid; }
    auto& CameraId() { return c_.cameraId; }
    auto& ZoomRatio() { return c_.zoomRatio; }
    auto& CameraModels() { return c_.cameraModels; }

private:
    CameraMotion& c_;
};

}  // namespace ZQ_ALGO

namespace quorvel_test {

// The peer is a temporary returned by value, but the references its accessors give point into the
// wrapped object and stay good after the peer is gone. The parameter is a non-const reference, so
// a const object or a temporary does not compile.
inline ZQ_ALGO::CameraModelTestPeer Peer(ZQ_ALGO::CameraModel& model) { return ZQ_ALGO::CameraModelTestPeer(model); }
inline ZQ_ALGO::GyroWindTestPeer Peer(ZQ_ALGO::GyroWind& window) { return ZQ_ALGO::GyroWindTestPeer(window); }
inline ZQ_ALGO::CameraMotionTestPeer Peer(ZQ_ALGO::CameraMotion& motion)
{
    return ZQ_ALGO::CameraMotionTestPeer(motion);
}

}  // namespace quorvel_test

#endif  // QUORVEL_TESTS_UNIT_CAMERA_MOTION_CAMERA_MOTION_TEST_PEERS_H
