// Pinhole intrinsic model of one camera: turns a rotation into an image homography.
#ifndef QUORVEL_CAMERA_MOTION_CAMERA_MODEL_H
#define QUORVEL_CAMERA_MOTION_CAMERA_MODEL_H

#include <cstdint>
#include <map>

#include "camera_motion/homo_matrix.h"
#include "interface/motion_detect_api.h"

namespace ZQ_ALGO {

// Fixed camera ids: the three configured cameras and the reference model that measures image shift.
enum CameraId : int {
    CAMERA_MAIN = 100,
    CAMERA_WIDE = 101,
    CAMERA_TELE = 102,
    CAMERA_SHIFT_REFERENCE = 104,
};

constexpr float kReferenceFocal = 555.5f;  // focal length in pixels of the reference model, for 768 x 576
constexpr int kReferenceWidth = 768;       // image width to which every configured focal length refers

class CameraModel {
public:
    CameraModel() = default;
    // fs = ((fl / pp) / (rw / refWidth, an integer quotient)) * 1000, with every vanishing divisor replaced by 1.
    CameraModel(float fl, float pp, int rw, int refWidth);
    // A model given by its focal length in pixels alone, every other member zero or false.
    static CameraModel FromFocal(float fs);

    void SetTinyWidth(int w);
    void SetTinyHeight(int h);
    // Divides fs at the next intrinsic update only; a later update caused by a size change uses fs itself.
    void SetZoomFactor(float z);
    void UpdateIntrinsicMat();
    // f * K * r * K^-1, not normalised.
    HomoMatrix GetHomoMat(const HomoMatrix& r);

private:
    friend class CameraModelTestPeer;

    HomoMatrix intrinsicMat;
    HomoMatrix invIntrinsicMat;
    float fs = 0.0f;
    float fl = 0.0f;
    float pp = 0.0f;
    int32_t rw = 0;
    int32_t refWidth = 0;
    int32_t tinyWidth = 0;
    int32_t tinyHeight = 0;
    float zoomFactor = 0.0f;
    bool intrinsicValid = false;
    bool zoomChanged = false;
};

// Entry 104 always; then camera 100 from config.fs alone, or cameras 100..102 from config.cameraParams.
// False only when the per-camera configuration lacks a usable camera 100.
bool LoadCameraModel(const MDXmlParam& config, std::map<int, CameraModel>& models);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_CAMERA_MOTION_CAMERA_MODEL_H
