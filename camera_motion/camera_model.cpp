#include "camera_motion/camera_model.h"

#include <cmath>

#include "interface/md_numeric.h"
#include "platform/md_log.h"

namespace ZQ_ALGO {
namespace {

constexpr float kMaxFocalOrPitch = 1000.0f;
constexpr int32_t kMaxRawWidth = 10000;

// Clamps to [0, hi]; NaN is taken as 0 so that a broken configuration value cannot reach the matrices.
float ClampNonNegative(float v, float hi)
{
    if (!(v >= 0.0f)) {
        return 0.0f;
    }
    return v > hi ? hi : v;
}

}  // namespace

CameraModel::CameraModel(float flIn, float ppIn, int rwIn, int refWidthIn)
    : fl(flIn), pp(ppIn), rw(rwIn), refWidth(refWidthIn)
{
    const float pitch = FloatDivisorOrOne(pp);
    const int64_t width = IntDivisorOrOne(refWidth);
    // Integer quotient on purpose: 4000 / 768 is 5. Done in 64 bits so that no pair of int32 values overflows.
    const int64_t quotient = IntDivisorOrOne(static_cast<int64_t>(rw) / width);
    fs = ((fl / pitch) / static_cast<float>(quotient)) * 1000.0f;
}

CameraModel CameraModel::FromFocal(float fsIn)
{
    CameraModel model;
    model.fs = fsIn;
    return model;
}

void CameraModel::SetTinyWidth(int w)
{
    if (w != tinyWidth) {
        tinyWidth = w;
        intrinsicValid = false;
    }
}

void CameraModel::SetTinyHeight(int h)
{
    if (h != tinyHeight) {
        tinyHeight = h;
        intrinsicValid = false;
    }
}

void CameraModel::SetZoomFactor(float z)
{
    zoomFactor = z;
    intrinsicValid = false;
    zoomChanged = true;
}

void CameraModel::UpdateIntrinsicMat()
{
    float f = fs;
    if (zoomChanged) {
        float divisor = zoomFactor;
        // A zero factor would make every element of the homography infinite. Any other factor, however small,
        // stands for a finite (if long) focal length and divides as it is.
        if (divisor == 0.0f) {
            MD_LOGE("dividsion error!");
            divisor = 1.0f;
        }
        f = fs / divisor;
        zoomChanged = false;
    }
    const float w = static_cast<float>(tinyWidth);
    const float h = static_cast<float>(tinyHeight);
    intrinsicMat = HomoMatrix(f, w, h, false);
    invIntrinsicMat = HomoMatrix(f, w, h, true);
    intrinsicValid = true;
}

HomoMatrix CameraModel::GetHomoMat(const HomoMatrix& r)
{
    if (!intrinsicValid) {
        UpdateIntrinsicMat();
    }
    return (intrinsicMat * r) * invIntrinsicMat;
}

// Builds camera `id` (100, 101 or 102) from its own configuration record; false when the record marks it absent.
bool LoadNewCameraModel(const MDXmlParam& config, int id, std::map<int, CameraModel>& models)
{
    const MDCameraParam& param = config.cameraParams[id - CAMERA_MAIN];
    if (std::fabs(param.fl) <= kTinyF) {
        return false;
    }
    const float fl = ClampNonNegative(param.fl, kMaxFocalOrPitch);
    if (std::fabs(param.pp) <= kTinyF) {
        return false;
    }
    const float pp = ClampNonNegative(param.pp, kMaxFocalOrPitch);
    if (param.rw == 0) {
        return false;
    }
    int32_t rw = param.rw < kMaxRawWidth ? param.rw : kMaxRawWidth;
    if (rw < 0) {
        rw = 0;
    }
    MD_LOGI("Creating camera model(%d):fl=%f,pp=%f,rw=%d", id, static_cast<double>(fl), static_cast<double>(pp), rw);
    models[id] = CameraModel(fl, pp, rw, kReferenceWidth);
    return true;
}

bool LoadCameraModel(const MDXmlParam& config, std::map<int, CameraModel>& models)
{
    models[CAMERA_SHIFT_REFERENCE] = CameraModel::FromFocal(kReferenceFocal);

    if (std::fabs(config.fs) > kTinyF) {
        const float fs = ClampNonNegative(config.fs, kMaxFocalOrPitch);
        MD_LOGI("Creating camera model(%d):fs=%f", static_cast<int>(CAMERA_MAIN), static_cast<double>(fs));
        models[CAMERA_MAIN] = CameraModel::FromFocal(fs);
        return true;
    }
    if (!LoadNewCameraModel(config, CAMERA_MAIN, models)) {
        return false;
    }
    (void)LoadNewCameraModel(config, CAMERA_WIDE, models);
    (void)LoadNewCameraModel(config, CAMERA_TELE, models);
    return true;
}

}  // namespace ZQ_ALGO
