/*
 * Turns each frame's gyro samples into a rotation since the previous frame, then into an image
 * homography, a shift in pixels and a motion level. Preprocess stores the camera settings, feeds
 * the gyro window and advances the frame times; Process derives the results from them, and
 * Postprocess copies them out. GetWarpMat runs the same rotation and homography steps for two
 * times chosen by the caller, so it shares eulerData, rotationMat and homoMat with the frame path.
 */
#include "camera_motion/camera_motion.h"

#include <cmath>

#include "interface/md_numeric.h"
#include "platform/md_log.h"

namespace ZQ_ALGO {
namespace {

// Millisecond times travel as long (the %ld of the log lines) and must hold any int64 nanosecond time / 10^6.
static_assert(sizeof(long) == sizeof(int64_t), "long must be 64 bits");

constexpr int64_t kMaxFrameGapMs = 1000;  // frames further apart than this carry no usable rotation
constexpr int64_t kRetryBackMs = 60;      // gyro delivery lags the frames; look this far back once
// Ring slots not yet written hold 0 and fall below this bound, which keeps the level at 0 until
// the ring of averages is full.
constexpr float kMinValidShift = 1e-6f;
constexpr float kMainMaxZoom = 5.0f;     // camera 100 crops digitally up to this ratio
constexpr float kWideNativeZoom = 0.6f;  // camera 101's native ratio
constexpr float kTeleMaxZoom = 11.0f;    // camera 102 crops digitally up to this ratio
constexpr int kShiftWidth = 768;
constexpr int kShiftHeight = 576;
constexpr float kMinTeleRatio = 1.0f;
constexpr float kMaxTeleRatio = 10.0f;

}  // namespace

CameraMotion::CameraMotion(std::map<int, CameraModel>* models) : cameraModels(models) {}

// CalcHomoMat and CalcImageShift dereference cameraModels without a check, so processing requires
// that this returned true.
bool CameraMotion::AllocateBuffer() { return cameraModels != nullptr && gyroWindow.Valid(); }

bool CameraMotion::LoadAlgoParam(const MDXmlParam& config)
{
    teleZoomRatio = config.teleZoomRatio;
    return teleZoomRatio > kMinTeleRatio && teleZoomRatio < kMaxTeleRatio;
}

void CameraMotion::Preprocess(const CameraMotionParam& param)
{
    cameraId = param.cameraId;
    zoomRatio = param.zoomRatio;
    tinyWidth = param.tinyWidth;
    tinyHeight = param.tinyHeight;
    // Without gyro data the window keeps its samples, while the frame times below still advance.
    if (param.gyroInfo != nullptr) {
        gyroWindow.Update(*param.gyroInfo);
    }
    // The old current time must be saved before it is overwritten. On the first call it is still
    // 0, which CalcEuler takes as the sign that no previous frame exists.
    prevFrameTime = curFrameTime;
    curFrameTime = NsToMs(param.frameTime);
}

void CameraMotion::InterpRotation(int64_t prevMs, int64_t curMs)
{
    // The window returns running integrals, so subtracting the two cancels whatever angle had
    // built up before prevMs.
    Euler a = gyroWindow.InterpTheta(static_cast<long>(prevMs));
    Euler b = gyroWindow.InterpTheta(static_cast<long>(curMs));
    eulerData = Euler(b.z - a.z, b.y - a.y, b.x - a.x);
    gyroInTime = true;
    // Two times past the newest sample both get its angles, so their difference is zero. With
    // frames at 1000 and 1033 ms and the newest sample at 990, the retry asks for 940 and 973,
    // which the samples can bracket. A camera at rest takes this path too.
    if (eulerData.IsZero()) {
        MD_LOGD("try to interp again!");
        a = gyroWindow.InterpTheta(static_cast<long>(prevMs - kRetryBackMs));
        b = gyroWindow.InterpTheta(static_cast<long>(curMs - kRetryBackMs));
        eulerData = Euler(b.z - a.z, b.y - a.y, b.x - a.x);
        gyroInTime = false;
    }
    MD_LOGD("eulerData.x=%e, eulerData.y=%e, eulerData.z=%e", static_cast<double>(eulerData.x),
            static_cast<double>(eulerData.y), static_cast<double>(eulerData.z));
}

void CameraMotion::CalcEuler()
{
    if (prevFrameTime == 0) {
        MD_LOGI("Skip the first frame, prev_t=%ld, cur_t=%ld", 0L, static_cast<long>(curFrameTime));
        eulerData = Euler();
        return;
    }
    // A gap of exactly 1000 ms is still used; 1001 ms gives the zero rotation.
    if (curFrameTime - prevFrameTime > kMaxFrameGapMs) {
        MD_LOGD("encounter exception of curFrameTime(%ld) and prevFrameTime(%ld)", static_cast<long>(curFrameTime),
                static_cast<long>(prevFrameTime));
        eulerData = Euler();
        return;
    }
    InterpRotation(prevFrameTime, curFrameTime);
}

// Ratio handed to SetZoomFactor, where a smaller value means a longer focal length. Camera 100 at
// zoom 2 gives 0.5 and from zoom 5 on gives 1; camera 101 at zoom 1.2 gives 0.5. Camera 102 with a
// tele ratio of 4.63 gives about 0.5 at zoom 9.26, and is capped at 1 below zoom 4.63.
float CameraMotion::ZoomFactor() const
{
    switch (cameraId) {
        case CAMERA_MAIN: return zoomRatio < kMainMaxZoom ? 1.0f / FloatDivisorOrOne(zoomRatio) : 1.0f;
        case CAMERA_WIDE: return kWideNativeZoom / FloatDivisorOrOne(zoomRatio);
        case CAMERA_TELE:
            if (zoomRatio < kTeleMaxZoom) {
                const float zf = teleZoomRatio / FloatDivisorOrOne(zoomRatio);
                return zf < 1.0f ? zf : 1.0f;
            }
            return 1.0f;
        default: return 1.0f;
    }
}

void CameraMotion::CalcHomoMat()
{
    if (eulerData.IsZero()) {
        homoMat = HomoMatrix(true);
        rotationMat = HomoMatrix(true);
        MD_LOGD("zero theta");
        return;
    }
    // Computed before the model lookup because CalcImageShift needs it even when the current
    // camera has no model.
    rotationMat = eulerData.GetRotationMat();
    auto it = cameraModels->find(cameraId);
    if (it == cameraModels->end()) {
        homoMat = HomoMatrix(true);
        homoValid = false;
        return;
    }
    const float zf = ZoomFactor();
    CameraModel& model = it->second;
    model.SetTinyWidth(tinyWidth);
    model.SetTinyHeight(tinyHeight);
    model.SetZoomFactor(zf);
    homoMat = model.GetHomoMat(rotationMat);
    homoValid = true;
}

// Measures the rotation through the reference model at a fixed size, so the shift does not depend
// on the active camera or its zoom.
void CameraMotion::CalcImageShift()
{
    imageShift = 0.0f;
    // A zero rotation reports a shift of 0 but leaves both rings untouched, so the motion level
    // continues from the earlier averages.
    if (eulerData.IsZero()) {
        return;
    }
    auto it = cameraModels->find(CAMERA_SHIFT_REFERENCE);
    if (it == cameraModels->end()) {
        return;  // only a map not filled by LoadCameraModel lacks the reference model
    }
    CameraModel& reference = it->second;
    reference.SetTinyWidth(kShiftWidth);
    reference.SetTinyHeight(kShiftHeight);
    shiftHomoMat = reference.GetHomoMat(rotationMat);
    const float s = shiftHomoMat.CalcCornerShift(-kShiftWidth / 2, -kShiftHeight / 2);

    shiftHistory[shiftHistoryPos] = s;
    // The ring is summed afresh each time, so rounding errors do not pile up and a NaN is gone
    // once its slot is overwritten. The divisor is 5 even while slots are still empty: a first
    // shift of 5 averages to 1.
    float sum = 0.0f;
    for (float h : shiftHistory) {
        sum = sum + h;
    }
    const float avg = sum / static_cast<float>(kShiftRing);
    imageShift = s;
    shiftHistoryPos = (shiftHistoryPos + 1) % kShiftRing;

    avgShiftHistory[avgShiftHistoryPos] = avg;
    avgShiftHistoryPos = (avgShiftHistoryPos + 1) % kShiftRing;
}

// Returns the highest level among the stored averages, or 0 if a single one is invalid. Averages
// of 0.1, 0.1, 0.5, 1 and 3 rate 1, 1, 2, 2 and 3, giving 3.
int32_t CameraMotion::LevelFromHistory() const
{
    int32_t level = 0;
    for (float avg : avgShiftHistory) {
        // Written so that a NaN average also counts as invalid.
        if (!(avg >= kMinValidShift && avg <= shiftValidMax)) {
            return 0;
        }
        const int32_t entryLevel = avg <= shiftLevelLow ? 1 : (avg <= shiftLevelHigh ? 2 : 3);
        if (entryLevel > level) {
            level = entryLevel;
        }
    }
    return level;
}

// The order matters: each step reads what the one before it stored, from eulerData through
// rotationMat to the ring of averages.
void CameraMotion::Process()
{
    CalcEuler();
    CalcHomoMat();
    CalcImageShift();
    motionLevel = LevelFromHistory();
}

void CameraMotion::Postprocess(CameraMotionResult& result) const
{
    result.motionLevel = motionLevel;
    result.imageShift = imageShift;
    result.gyroInTime = gyroInTime;
    result.homoValid = homoValid;
    for (int i = 0; i < 9; ++i) {
        result.homoMat[i] = homoMat.data[i];
    }
}

// Writes only homoMat in the result. A Postprocess call made after the normal path here copies
// this homography, not the frame's.
void CameraMotion::GetWarpMat(long prevTimeNs, long curTimeNs, CameraMotionResult& result)
{
    const int64_t p = NsToMs(static_cast<int64_t>(prevTimeNs));
    const int64_t c = NsToMs(static_cast<int64_t>(curTimeNs));
    const int64_t d = c - p;  // both within +-2^63 / 10^6, so no overflow
    // Saturated for the log only: the comparison below is made on the full 64-bit difference.
    MD_LOGD("%s:timespace=%d", "GetWarpMat", SaturateInt(d));
    if (d > kMaxFrameGapMs) {
        MD_LOGE("encounter exception of curFrameTime(%ld) and prevFrameTime(%ld)", static_cast<long>(c),
                static_cast<long>(p));
        // Logs the matrix the caller passed in, before the identity replaces it.
        const float* m = result.homoMat;
        MD_LOGI("warpmat HOMOMATRIX is [%f, %f, %f],[%f, %f, %f],[%f, %f, %f]", static_cast<double>(m[0]),
                static_cast<double>(m[1]), static_cast<double>(m[2]), static_cast<double>(m[3]),
                static_cast<double>(m[4]), static_cast<double>(m[5]), static_cast<double>(m[6]),
                static_cast<double>(m[7]), static_cast<double>(m[8]));
        eulerData = Euler();
        const HomoMatrix identity(true);
        for (int i = 0; i < 9; ++i) {
            result.homoMat[i] = identity.data[i];
        }
        return;
    }
    InterpRotation(p, c);
    CalcHomoMat();
    for (int i = 0; i < 9; ++i) {
        result.homoMat[i] = homoMat.data[i];
    }
}

}  // namespace ZQ_ALGO
