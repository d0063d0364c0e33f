// Pinhole intrinsic model of one camera: turns a rotation into an image homography.
#ifndef QUORVEL_CAMERA_MOTION_CAMERA_MODEL_H
#define QUORVEL_CAMERA_MOTION_CAMERA_MODEL_H

#include <cstdint>
#include <map>

#include "camera_motion/homo_matrix.h"
#include "interface/motion_detect_api.h"

namespace ZQ_ALGO {

class CameraModel {
public:
    CameraModel() = default;
    CameraModel(float fl, float pp, int rw, int refWidth);

    void SetTinyWidth(int w);
    void SetTinyHeight(int h);
    void SetZoomFactor(float z);
    void UpdateIntrinsicMat();
    HomoMatrix GetHomoMat(const HomoMatrix& r);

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

bool LoadCameraModel(const MDXmlParam& config, std::map<int, CameraModel>& models);

}  // namespace ZQ_ALGO

#endif  // QUORVEL_CAMERA_MOTION_CAMERA_MODEL_H
