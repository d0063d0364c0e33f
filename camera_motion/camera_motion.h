// Camera rotation between two frame times from the gyro alone, as an image homography, plus an image-shift measure
// and a coarse motion level.
#ifndef QUORVEL_CAMERA_MOTION_CAMERA_MOTION_H
#define QUORVEL_CAMERA_MOTION_CAMERA_MOTION_H

#include <cstdint>
#include <map>

#include "camera_motion/camera_model.h"
#include "camera_motion/euler.h"
#include "camera_motion/gyro_window.h"
#include "camera_motion/homo_matrix.h"
#include "interface/md_algo_base.h"

namespace ZQ_ALGO {

class CameraMotion : public MDAlgoBase {
public:
    static constexpr int kShiftRing = 5;

    explicit CameraMotion(std::map<int, CameraModel>* models);
    ~CameraMotion() override = default;
    CameraMotion(const CameraMotion&) = delete;
    CameraMotion& operator=(const CameraMotion&) = delete;

    // Nothing to allocate beyond the gyro window built with the object; fails when that or the models are missing.
    bool AllocateBuffer() override;
    // Keeps the tele ratio whatever it is; accepts only 1 < ratio < 10.
    bool LoadAlgoParam(const MDXmlParam& config) override;

    void Preprocess(const CameraMotionParam& param);
    void Process();
    void Postprocess(CameraMotionResult& result) const;
    // Homography between two arbitrary times (ns) from the samples and camera settings already supplied; leaves the
    // window, the frame times and the shift history alone.
    void GetWarpMat(long prevTimeNs, long curTimeNs, CameraMotionResult& result);

    void CalcEuler();
    void CalcHomoMat();
    void CalcImageShift();

private:
    friend class CameraMotionTestPeer;

    float shiftLevelLow = 0.125f;
    float shiftLevelHigh = 2.0f;
    float shiftValidMax = 12.5f;
    int32_t tinyWidth = 0;
    int32_t tinyHeight = 0;
    float teleZoomRatio = 4.63f;
    HomoMatrix rotationMat;
    HomoMatrix homoMat;
    HomoMatrix shiftHomoMat;
    int64_t prevFrameTime = 0;  // ms
    int64_t curFrameTime = 0;   // ms
    int32_t motionLevel = 0;
    Euler eulerData;
    GyroWind gyroWindow;
    float shiftHistory[kShiftRing] = {};
    float imageShift = 0.0f;
    int32_t shiftHistoryPos = 0;
    float avgShiftHistory[kShiftRing] = {};
    int32_t avgShiftHistoryPos = 0;
    bool gyroInTime = true;
    bool homoValid = true;
    int32_t cameraId = 0;
    float zoomRatio = 1.0f;
    std::map<int, CameraModel>* cameraModels;  // the environment's; not owned

    // Rotation between the two times (ms) from the integrated angles at each; when that is zero, the same 60 ms
    // earlier, with gyroInTime cleared.
    void InterpRotation(int64_t prevMs, int64_t curMs);
    float ZoomFactor() const;
    int32_t LevelFromHistory() const;
};

}  // namespace ZQ_ALGO

#endif  // QUORVEL_CAMERA_MOTION_CAMERA_MOTION_H
