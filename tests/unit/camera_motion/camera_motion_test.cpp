// The estimator: frame times, rotation search, homography per camera and zoom, image shift and motion level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "camera_motion/camera_motion.h"
#include "camera_motion_test_peers.h"
#include "support/alloc_fail.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::Peer;

using testing::ElementsAre;
using testing::HasSubstr;
using ZQ_ALGO::CameraModel;
using ZQ_ALGO::CameraMotion;
using ZQ_ALGO::Euler;
using ZQ_ALGO::HomoMatrix;

// Nanoseconds per millisecond. It is 64 bits wide because a product such as 3001 * kMs no longer
// fits 32 bits.
constexpr int64_t kMs = 1000000;

struct Rate {
    float x, y, z;  // sensor axes, rad/s
};

// Sensor samples every `stepMs` over [fromMs, toMs] at a constant rate. A real sensor never repeats a value exactly,
// and a full window takes repeats for a frozen sensor, so a three-step jitter of 1e-5 rad/s rides on every axis.
std::vector<MdGyroInfo> Trace(int64_t fromMs, int64_t toMs, Rate r, int64_t stepMs = 5, bool jitter = true)
{
    std::vector<MdGyroInfo> v;
    // Both ends are included, so a follow-up trace starts one step later: 900 to 1000 is continued
    // from 1005.
    for (int64_t t = fromMs; t <= toMs; t += stepMs) {
        // The jitter runs -1, 0, +1 times 1e-5 and cancels over three samples: t = 900, 905, 910
        // give 180, 181, 182, modulo 3 that is 0, 1, 2. What is left over an interval is about one
        // sample's worth, 1e-5 * 0.005 s = 5e-8 rad, within the 1e-7 the angle checks allow.
        const float j = jitter ? 1e-5f * static_cast<float>((t / stepMs) % 3 - 1) : 0.0f;
        MdGyroInfo s{};
        s.x = r.x + j;
        s.y = r.y + j;
        s.z = r.z + j;
        s.timestamp = t * kMs;
        v.push_back(s);
    }
    return v;
}

// Rotation matrix of the rotation vector (x, y, z), in double.
void ReferenceRotation(double x, double y, double z, double r[9])
{
    const double t = std::sqrt(x * x + y * y + z * z);
    const double c = std::cos(t);
    const double s = std::sin(t);
    // Without the guard a zero vector would divide 0 by 0 and fill the matrix with NaN. With a
    // zero axis and c = 1 the formula below gives the identity.
    const double kx = t > 0 ? x / t : 0;
    const double ky = t > 0 ? y / t : 0;
    const double kz = t > 0 ? z / t : 0;
    const double v = 1 - c;
    const double m[9] = {c + kx * kx * v,      kx * ky * v - kz * s, kx * kz * v + ky * s,
                         ky * kx * v + kz * s, c + ky * ky * v,      ky * kz * v - kx * s,
                         kz * kx * v - ky * s, kz * ky * v + kx * s, c + kz * kz * v};
    // The size is taken from m because r is a pointer here, despite the [9] in the parameter list.
    std::memcpy(r, m, sizeof(m));
}

// f * K * R * K^-1 in double, K with focal f and principal point (w/2, h/2).
void ReferenceHomography(double f, double w, double h, const double r[9], double out[9])
{
    const double k[9] = {f, 0, w / 2, 0, f, h / 2, 0, 0, 1};
    // This is already f times the inverse of K, which carries the leading factor f and avoids a
    // division. With R as the identity the product is f on the diagonal and 0 elsewhere, since -f
    // * w / 2 and w / 2 * f cancel.
    const double kinv[9] = {1, 0, -w / 2, 0, 1, -h / 2, 0, 0, f};
    double kr[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            kr[i * 3 + j] = k[i * 3] * r[j] + k[i * 3 + 1] * r[3 + j] + k[i * 3 + 2] * r[6 + j];
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[i * 3 + j] = kr[i * 3] * kinv[j] + kr[i * 3 + 1] * kinv[3 + j] + kr[i * 3 + 2] * kinv[6 + j];
        }
    }
}

void ExpectHomography(const float* got, double f, double w, double h, double rx, double ry, double rz,
                      const std::string& what)
{
    double r[9];
    double ref[9];
    ReferenceRotation(rx, ry, rz, r);
    ReferenceHomography(f, w, h, r, ref);
    // For f = 555.5 at 640 x 480 an element near 0 may be off by about 0.011 + 0.311 = 0.32. The
    // second part grows with the image size, so larger frames are checked more loosely.
    for (int i = 0; i < 9; ++i) {
        // The translation column cancels terms of size f * (w + h) in float.
        EXPECT_NEAR(got[i], ref[i], 2e-5 * (std::fabs(ref[i]) + f) + 5e-7 * f * (w + h)) << what << ", element " << i;
    }
}

// Exact, because this identity is written and not computed. A homography computed from a zero
// rotation would have the focal length on its diagonal, so the two outcomes cannot be confused.
void ExpectIdentity(const float* m, const std::string& what)
{
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(m[i], id[i]) << what << ", element " << i;
    }
}

// An fs of 0 selects the per-camera mode of the loader. The tele ratio has to be set, since
// LoadAlgoParam refuses the 0 that the memset leaves.
MDXmlParam Config(float fs)
{
    MDXmlParam c;
    std::memset(&c, 0, sizeof(c));
    c.fs = fs;
    c.teleZoomRatio = 4.63f;
    return c;
}

class CameraMotionTest : public testing::Test {
protected:
    void SetUp() override { Load(Config(555.5f)); }

    void Load(const MDXmlParam& config)
    {
        // Models from an earlier configuration would otherwise stay in the map, for instance an
        // fs-mode camera 100 next to newly loaded cameras.
        models_.clear();
        // A failing ASSERT leaves only Load. After a failure in SetUp the test body is not run,
        // but a test that calls Load itself goes on.
        ASSERT_TRUE(ZQ_ALGO::LoadCameraModel(config, models_));
        ASSERT_TRUE(cm_.AllocateBuffer());
        ASSERT_TRUE(cm_.LoadAlgoParam(config));
    }

    // Runs one frame through the three calls in their required order. The vector is passed on by
    // address; a temporary given as the argument lives until the call has returned, which covers
    // all three steps.
    CameraMotionResult Frame(int64_t ms, const std::vector<MdGyroInfo>& gyro, int cameraId = 100, float zoom = 1.0f,
                             int w = 640, int h = 480)
    {
        CameraMotionParam p{};
        p.tinyWidth = w;
        p.tinyHeight = h;
        p.frameTime = ms * kMs;
        p.cameraId = cameraId;
        p.zoomRatio = zoom;
        p.gyroInfo = &gyro;
        CameraMotionResult r;
        // A field that Postprocess does not write keeps the 0xAB pattern and fails the checks,
        // where a zeroed struct could pass for a valid result.
        std::memset(&r, 0xAB, sizeof(r));
        cm_.Preprocess(p);
        cm_.Process();
        cm_.Postprocess(r);
        return r;
    }

    // Two frames 40 ms apart under a constant rate; returns the second frame's result.
    CameraMotionResult TwoFrames(Rate rate, int cameraId = 100, float zoom = 1.0f, int w = 640, int h = 480)
    {
        Frame(1000, Trace(900, 1000, rate), cameraId, zoom, w, h);
        // The first frame only sets the previous time, so its result is dropped. This trace runs
        // on to 1060 so that samples lie on both sides of the frame time 1040.
        return Frame(1040, Trace(1005, 1060, rate), cameraId, zoom, w, h);
    }

    std::map<int, CameraModel> models_;
    // The estimator keeps the address of models_, so the map must be declared first: it is then
    // built before cm_ and destroyed after it. Load refills the same map, which cm_ goes on using.
    CameraMotion cm_{&models_};
};

TEST_F(CameraMotionTest, FirstFrameIsSkippedWithTheIdentity)
{
    quorvel_test::LogCapture log;
    CameraMotionResult r = Frame(1000, Trace(900, 1010, {0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(r.motionLevel, 0);
    EXPECT_EQ(r.imageShift, 0.0f);
    EXPECT_TRUE(r.gyroInTime);
    EXPECT_TRUE(r.homoValid);
    ExpectIdentity(r.homoMat, "first frame");
    EXPECT_THAT(log.Strings("IWE"), ElementsAre("I:Skip the first frame, prev_t=0, cur_t=1000"));
    EXPECT_EQ(log.Count('D', "zero theta"), 1);
    // A skipped frame adds nothing to the shift history, so it cannot pull the averages behind the
    // motion level towards 0.
    EXPECT_EQ(Peer(cm_).ShiftHistoryPos(), 0);
    // A first frame before 1 ms leaves prevFrameTime at 0 for the next one too.
    CameraMotion early(&models_);
    CameraMotionParam p{};
    std::vector<MdGyroInfo> none;
    p.gyroInfo = &none;
    // 999999 ns is 0 in whole milliseconds, and a previous time of 0 is what marks a first frame.
    // The frame at 40 ms is therefore skipped as well.
    p.frameTime = 999999;
    early.Preprocess(p);
    early.Process();
    p.frameTime = 40 * kMs;
    early.Preprocess(p);
    log.Clear();
    early.Process();
    EXPECT_EQ(log.Count('I', "Skip the first frame, prev_t=0, cur_t=40"), 1);
}

TEST_F(CameraMotionTest, RotationAboutEachAxisGivesFocalTimesKRKInverse)
{
    struct Case {
        const char* name;
        Rate sensor;
        double rx, ry, rz;  // expected rotation vector in image axes over 40 ms
    };
    // The expected angle is rate times 0.04 s: 0.5 gives 0.02 and -0.75 gives -0.03. In the mixed
    // row the sensor's x rate 0.2 becomes 0.008 about image y, and its y rate -0.1 becomes -0.004
    // about image x.
    const Case cases[] = {
        // The sensor's y rate turns the image about x and its x rate about y.
        {"image x", {0.0f, 0.5f, 0.0f}, 0.02, 0.0, 0.0},
        {"image y", {-0.75f, 0.0f, 0.0f}, 0.0, -0.03, 0.0},
        {"optical axis", {0.0f, 0.0f, 1.0f}, 0.0, 0.0, 0.04},
        {"mixed", {0.2f, -0.1f, 0.3f}, -0.004, 0.008, 0.012},
    };
    for (const Case& c : cases) {
        // Each row gets its own estimator, so neither the gyro samples nor the previous frame time
        // of the row before can leak into it.
        CameraMotion cm(&models_);
        std::vector<MdGyroInfo> g1 = Trace(900, 1000, c.sensor);
        std::vector<MdGyroInfo> g2 = Trace(1005, 1060, c.sensor);
        CameraMotionParam p{640, 480, 1000 * kMs, 100, 1.0f, &g1};
        CameraMotionResult r{};
        cm.Preprocess(p);
        cm.Process();
        p.frameTime = 1040 * kMs;
        p.gyroInfo = &g2;
        cm.Preprocess(p);
        cm.Process();
        cm.Postprocess(r);
        EXPECT_TRUE(r.gyroInTime) << c.name;
        EXPECT_TRUE(r.homoValid) << c.name;
        EXPECT_NEAR(Peer(cm).EulerData().x, c.rx, 1e-7) << c.name;
        EXPECT_NEAR(Peer(cm).EulerData().y, c.ry, 1e-7) << c.name;
        EXPECT_NEAR(Peer(cm).EulerData().z, c.rz, 1e-7) << c.name;
        ExpectHomography(r.homoMat, 555.5, 640, 480, c.rx, c.ry, c.rz, c.name);
        EXPECT_GT(r.imageShift, 1.0f) << c.name;
    }
}

TEST_F(CameraMotionTest, FramesUpTo1000MsApartAreProcessed)
{
    const Rate rate{0.0f, 0.0f, 0.01f};
    Frame(1000, Trace(900, 2100, rate, 20));
    // No new samples are needed: the first trace already runs to 2100. The angle is 0.01 rad/s
    // over 1 s, and element 3 is the focal length times its sine, about 5.555.
    CameraMotionResult r = Frame(2000, {});
    EXPECT_NEAR(r.homoMat[3], 0.01 * 555.5, 0.01);  // a rotation of 0.01 rad about the optical axis
    EXPECT_EQ(Peer(cm_).ShiftHistoryPos(), 1);

    quorvel_test::LogCapture log;
    // 3001 - 2000 = 1001 ms is the first gap that is refused. The history position stays at 1, and
    // the message has debug level here, while GetWarpMat reports the same condition as an error.
    r = Frame(3001, Trace(2120, 3100, rate, 20));
    ExpectIdentity(r.homoMat, "1001 ms");
    EXPECT_EQ(r.imageShift, 0.0f);
    EXPECT_EQ(Peer(cm_).ShiftHistoryPos(), 1);
    EXPECT_EQ(log.Count('D', "encounter exception of curFrameTime(3001) and prevFrameTime(2000)"), 1);
    EXPECT_EQ(log.Count('D', "zero theta"), 1);
    EXPECT_TRUE(log.Strings("IWE").empty());
}

TEST_F(CameraMotionTest, CameraWithoutModelGivesIdentityButStillMeasuresShift)
{
    // Camera 103 has no entry in the map. The shift is measured on the reference model 104 and so
    // does not depend on the camera having one.
    CameraMotionResult r = TwoFrames({0.0f, 0.5f, 0.0f}, 103);
    ExpectIdentity(r.homoMat, "camera 103");
    EXPECT_FALSE(r.homoValid);
    EXPECT_GT(r.imageShift, 1.0f);
    EXPECT_EQ(Peer(cm_).ShiftHistoryPos(), 1);
    // The rotation matrix of the found rotation is kept.
    EXPECT_NE(Peer(cm_).RotationMat().data[5], 0.0f);
}

TEST_F(CameraMotionTest, ZoomTableSetsTheFocalLengthPerCamera)
{
    MDXmlParam config = Config(0.0f);
    config.cameraParams[0] = {4.0f, 1.0f, 3840};  // fs 800
    config.cameraParams[1] = {2.0f, 1.0f, 1536};  // fs 1000
    config.cameraParams[2] = {6.0f, 1.0f, 7680};  // fs 600
    Load(config);
    struct Case {
        int camera;
        float zoom;
        double focal;
        int divisionErrors;
    };
    // The neighbouring floats pin down on which side of each limit the limit itself falls, which
    // rounder values could not show.
    const float kBelow5 = std::nextafter(5.0f, 0.0f);
    const float kBelow11 = std::nextafter(11.0f, 0.0f);
    const float kAbove1e6 = std::nextafter(1e-6f, 1.0f);
    // Inside its range a camera's focal length grows with zoom over native ratio: 1 for camera
    // 100, 0.6 for 101, 4.63 for 102. So 101 at 1.2 gives 1000 * 1.2 / 0.6 = 2000, and 102 at 9.26
    // gives 600 * 2 = 1200. With a vanished ratio the division is skipped: 101 is left with its
    // factor 0.6 and gives 1000 / 0.6, the others fall back to their plain focal length.
    const Case cases[] = {
        {100, 1.0f, 800, 0},
        {100, 2.0f, 1600, 0},
        {100, 4.9f, 800 * 4.9, 0},
        {100, 6.0f, 800, 0},
        {100, 0.0f, 800, 1},
        {101, 0.6f, 1000, 0},
        {101, 1.2f, 2000, 0},
        {101, 0.0f, 1000 / 0.6, 1},
        {102, 3.0f, 600, 0},
        {102, 9.26f, 1200, 0},
        {102, 12.0f, 600, 0},
        {102, 0.0f, 600, 1},
        // Exactly at the limits: camera 100 crops below 5 only, camera 102 below 11 only and from its native ratio
        // on; a ratio of magnitude 1e-6 (as a float) is a vanished divisor, the next float up is not.
        {100, 5.0f, 800, 0},
        {100, kBelow5, 800.0 * kBelow5, 0},
        {102, 11.0f, 600, 0},
        {102, kBelow11, 600.0 * kBelow11 / 4.63f, 0},
        {102, 4.63f, 600, 0},
        {100, 1e-6f, 800, 1},
        {100, -1e-6f, 800, 1},
        {101, 1e-6f, 1000 / 0.6, 1},
        {102, 1e-6f, 600, 1},
        {102, kAbove1e6, 600, 0},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.camera) + " at " + std::to_string(c.zoom);
        quorvel_test::LogCapture log;
        // The estimator is shared by all rows, so from the second row on the first frame steps
        // back from 1040 to 1000. Only the result of the second frame is checked.
        CameraMotionResult r = TwoFrames({0.0f, 0.0f, 0.5f}, c.camera, c.zoom, 320, 240);
        EXPECT_TRUE(r.homoValid) << name;
        ExpectHomography(r.homoMat, c.focal, 320, 240, 0, 0, 0.02, name);
        EXPECT_EQ(log.Count('E', "dividsion error!"), 2 * c.divisionErrors) << name;  // once per frame
    }
}

// Rotation angle about the image x axis whose corner shift on the reference model is `shift` pixels.
double AngleForShift(float shift)
{
    double lo = 0.0;
    double hi = 0.2;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        HomoMatrix h = (HomoMatrix(555.5f, 768, 576, false) * Euler(0, 0, static_cast<float>(mid)).GetRotationMat()) *
                       HomoMatrix(555.5f, 768, 576, true);
        (h.CalcCornerShift(-384, -288) < shift ? lo : hi) = mid;
    }
    return lo;
}

TEST_F(CameraMotionTest, MotionLevelFollowsTheFiveAveragedShifts)
{
    struct Case {
        float shift;
        int level;
    };
    // One shift for each band between the limits 0.125, 2 and 12.5 that a new estimator starts
    // with: 0.1 is below the first, 1 and 3 lie on either side of the second, and 20 exceeds the
    // valid maximum and yields level 0.
    const Case cases[] = {{0.1f, 1}, {1.0f, 2}, {3.0f, 3}, {20.0f, 0}};
    for (const Case& c : cases) {
        CameraMotion cm(&models_);
        // Frames are 40 ms apart, so this rate turns the camera by exactly the wanted angle from
        // one frame to the next. It goes on the sensor's y axis, which turns the image about x.
        const float rate = static_cast<float>(AngleForShift(c.shift) / 0.04);
        std::vector<int> levels;
        std::vector<float> shifts;
        for (int frame = 0; frame < 7; ++frame) {
            const int64_t t = 1000 + 40 * frame;
            // Neighbouring traces share one sample: the first ends at 1005 and the second starts
            // there. The repeated timestamp must not change the measured shift.
            std::vector<MdGyroInfo> g = Trace(t - 35, t + 5, {0.0f, rate, 0.0f});
            CameraMotionParam p{768, 576, t * kMs, 100, 1.0f, &g};
            CameraMotionResult r{};
            cm.Preprocess(p);
            cm.Process();
            cm.Postprocess(r);
            levels.push_back(r.motionLevel);
            shifts.push_back(r.imageShift);
        }
        const std::string name = std::to_string(c.shift) + " px";
        // Frame 0 is skipped and frames 1 to 4 are still filling the five-entry history, so the
        // level stays 0 until the fifth rotation, in frame 5.
        EXPECT_THAT(levels, ElementsAre(0, 0, 0, 0, 0, c.level, c.level)) << name;
        for (int frame = 1; frame < 7; ++frame) {
            EXPECT_NEAR(shifts[frame], c.shift, 0.002 * c.shift) << name << " frame " << frame;
        }
        // After the fifth rotation the averages had climbed 1/5, 2/5, ... 5/5 of the shift; the sixth is 5/5 again.
        std::vector<float> avgs(Peer(cm).AvgShiftHistory(), Peer(cm).AvgShiftHistory() + 5);
        // The history is a ring, so its storage order depends on the write position, and sorting
        // removes that. The sixth average has replaced the 1/5 entry, leaving 2/5, 3/5, 4/5 and
        // twice 5/5.
        std::sort(avgs.begin(), avgs.end());
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(avgs[k], c.shift * static_cast<float>(k + 2) / 5.0f, 0.002 * c.shift) << name;
        }
        EXPECT_NEAR(avgs[4], c.shift, 0.002 * c.shift) << name;
    }
}

TEST_F(CameraMotionTest, GyroBehindTheFramesIsLookedUp60MsEarlier)
{
    const Rate rate{0.0f, 0.0f, 0.5f};
    // The trace starts at 800 so that the look-up 60 ms before the frames, at 940, still finds
    // samples around it.
    Frame(1000, Trace(800, 1000, rate));
    quorvel_test::LogCapture log;
    // No sample reaches 1040, and 1000 is the newest: both look-ups give the newest angles.
    CameraMotionResult r = Frame(1040, {});
    EXPECT_EQ(log.Count('D', "try to interp again!"), 1);
    // The flag tells the caller that the rotation came from the earlier interval. Both times move
    // back by the same 60 ms, so the interval keeps its 40 ms and the angle is 0.5 * 0.04 = 0.02
    // rad.
    EXPECT_FALSE(r.gyroInTime);
    EXPECT_TRUE(r.homoValid);
    ExpectHomography(r.homoMat, 555.5, 640, 480, 0, 0, 0.5 * 0.04, "retry");  // 940 .. 980 ms
    // Samples in time again: back to 1.
    r = Frame(1080, Trace(1005, 1100, rate));
    EXPECT_TRUE(r.gyroInTime);
}

TEST_F(CameraMotionTest, StillCameraKeepsTheIdentityAndTheFlags)
{
    const Rate still{0.0f, 0.0f, 0.0f};
    TwoFrames({0.0f, 0.5f, 0.0f}, 103);  // homoValid 0
    Frame(1080, Trace(1065, 1100, still, 5, false), 103);
    // Sixty milliseconds before this pair of frames is 1020 to 1140, which still reaches into the
    // moving samples that end at 1060. Only the next pair is still at both look-ups.
    Frame(1200, Trace(1105, 1220, still, 5, false), 103);
    quorvel_test::LogCapture log;
    // Still at 1200 .. 1260 and, 60 ms earlier, at 1140 .. 1200.
    CameraMotionResult r2 = Frame(1260, Trace(1225, 1280, still, 5, false), 103);
    EXPECT_EQ(log.Count('D', "try to interp again!"), 1);
    ExpectIdentity(r2.homoMat, "still");
    // No rotation was found, so no homography is computed and the flag keeps the value that the
    // frames of camera 103 left behind.
    EXPECT_FALSE(r2.homoValid);
    EXPECT_FALSE(r2.gyroInTime);
    EXPECT_EQ(r2.imageShift, 0.0f);
    EXPECT_GE(log.Count('D', "zero theta"), 1);
}

TEST_F(CameraMotionTest, GetWarpMatBetweenArbitraryTimesTouchesNoHistory)
{
    const Rate rate{0.0f, 0.0f, 0.5f};
    // GetWarpMat is given only two times, so the size, camera and zoom behind its matrix are those
    // of the last frame. That is why 320 x 240 is expected below.
    Frame(1000, Trace(700, 1000, rate), 100, 1.0f, 320, 240);
    Frame(1040, Trace(1005, 1060, rate), 100, 1.0f, 320, 240);
    const int64_t prevFrame = Peer(cm_).PrevFrameTime();
    const int64_t curFrame = Peer(cm_).CurFrameTime();
    const int32_t pos = Peer(cm_).ShiftHistoryPos();
    const float shift = Peer(cm_).ImageShift();
    // These values are what the next Process call builds on. Had GetWarpMat changed them, a query
    // between frames would alter the following frame's rotation, shift average or motion level.
    const int32_t head = Peer(Peer(cm_).GyroWindow()).HeadPos();

    CameraMotionResult forward{};
    forward.motionLevel = 77;
    quorvel_test::LogCapture log;
    cm_.GetWarpMat(800 * kMs, 900 * kMs, forward);
    EXPECT_EQ(log.Strings()[0], "D:GetWarpMat:timespace=100");
    EXPECT_EQ(forward.motionLevel, 77);  // only homoMat is written
    ExpectHomography(forward.homoMat, 555.5, 320, 240, 0, 0, 0.05, "forward");

    CameraMotionResult backward{};
    // Swapping the times negates the angle: 0.5 rad/s over 100 ms gives 0.05 rad forward and -0.05
    // rad back.
    cm_.GetWarpMat(900 * kMs, 800 * kMs, backward);
    ExpectHomography(backward.homoMat, 555.5, 320, 240, 0, 0, -0.05, "reverse");

    EXPECT_EQ(Peer(cm_).PrevFrameTime(), prevFrame);
    EXPECT_EQ(Peer(cm_).CurFrameTime(), curFrame);
    EXPECT_EQ(Peer(cm_).ShiftHistoryPos(), pos);
    EXPECT_EQ(Peer(cm_).ImageShift(), shift);
    EXPECT_EQ(Peer(Peer(cm_).GyroWindow()).HeadPos(), head);

    // 1000 ms apart is processed; time 0 is used as it is.
    CameraMotionResult r{};
    cm_.GetWarpMat(0, 1000 * kMs, r);
    // Element 1 is 0 in the identity, so any other value shows that a rotation was computed. In
    // Process a previous time of 0 would have meant a first frame and been skipped.
    EXPECT_NE(r.homoMat[1], 0.0f);
}

TEST_F(CameraMotionTest, GetWarpMatTooFarApartLogsTheEntryMatrixAndGivesIdentity)
{
    struct Case {
        int64_t prev, cur;
        const char* lines[3];
    };
    // The logged gap is limited to 32 bits, while the two frame times are printed in full: the
    // largest int64 in nanoseconds is 9223372036854 ms.
    const Case cases[] = {
        {1000 * kMs,
         2001 * kMs,
         {"D:GetWarpMat:timespace=1001", "E:encounter exception of curFrameTime(2001) and prevFrameTime(1000)",
          "I:warpmat HOMOMATRIX is [2.000000, 0.000000, 0.000000],[0.000000, 3.000000, 0.000000],"
          "[0.000000, 0.000000, 0.500000]"}},
        // A gap beyond int32 is reported saturated, never wrapped.
        {0,
         std::numeric_limits<int64_t>::max(),
         {"D:GetWarpMat:timespace=2147483647",
          "E:encounter exception of curFrameTime(9223372036854) and prevFrameTime(0)",
          "I:warpmat HOMOMATRIX is [2.000000, 0.000000, 0.000000],[0.000000, 3.000000, 0.000000],"
          "[0.000000, 0.000000, 0.500000]"}},
    };
    for (const Case& c : cases) {
        CameraMotionResult r{};
        // Distinct values on the diagonal prove that the log line prints the matrix as the caller
        // passed it, before the identity overwrites it. The angles are made non-zero below for the
        // same reason, to show that they are reset.
        r.homoMat[0] = 2.0f;
        r.homoMat[4] = 3.0f;
        r.homoMat[8] = 0.5f;
        Peer(cm_).EulerData() = Euler(1, 1, 1);
        quorvel_test::LogCapture log;
        cm_.GetWarpMat(c.prev, c.cur, r);
        EXPECT_THAT(log.Strings(), ElementsAre(c.lines[0], c.lines[1], c.lines[2]));
        ExpectIdentity(r.homoMat, c.lines[0]);
        EXPECT_TRUE(Peer(cm_).EulerData().IsZero());
    }
    // The far negative gap is not an exception: it is a (reverse) look-up, logged saturated.
    quorvel_test::LogCapture log;
    CameraMotionResult r{};
    // The limit of 1000 ms applies to positive gaps only. 0 minus the largest int64 still fits 64
    // bits, and the logged value stops at the smallest int32.
    cm_.GetWarpMat(std::numeric_limits<int64_t>::max(), 0, r);
    EXPECT_EQ(log.Strings()[0], "D:GetWarpMat:timespace=-2147483648");
}

TEST(CameraMotionSetupTest, TeleRatioIsStoredAndAcceptedOnlyBetweenOneAndTen)
{
    struct Case {
        float ratio;
        bool ok;
    };
    // Both limits are excluded, and NaN is refused as well.
    const Case cases[] = {{1.0f, false},  {1.0001f, true}, {4.63f, true}, {9.99f, true},
                          {10.0f, false}, {-5.0f, false},  {NAN, false}};
    std::map<int, CameraModel> models;
    for (const Case& c : cases) {
        CameraMotion cm(&models);
        MDXmlParam config = Config(555.5f);
        config.teleZoomRatio = c.ratio;
        EXPECT_EQ(cm.LoadAlgoParam(config), c.ok) << c.ratio;
        // The ratio is stored even when it is refused, so a caller has to heed the return value.
        // The bytes are compared because NaN is not equal to itself.
        EXPECT_TRUE(std::memcmp(&Peer(cm).TeleZoomRatio(), &c.ratio, sizeof(float)) == 0) << c.ratio;
    }
}

TEST(CameraMotionSetupTest, InitialStateAndBufferChecks)
{
    std::map<int, CameraModel> models;
    CameraMotion cm(&models);
    // An empty map is enough here; what is refused is a null map pointer, as noModels shows below.
    EXPECT_TRUE(cm.AllocateBuffer());
    EXPECT_EQ(Peer(cm).TeleZoomRatio(), 4.63f);
    EXPECT_EQ(Peer(cm).ShiftLevelLow(), 0.125f);
    EXPECT_EQ(Peer(cm).ShiftLevelHigh(), 2.0f);
    EXPECT_EQ(Peer(cm).ShiftValidMax(), 12.5f);
    EXPECT_EQ(Peer(cm).ZoomRatio(), 1.0f);
    EXPECT_TRUE(Peer(cm).GyroInTime());
    EXPECT_TRUE(Peer(cm).HomoValid());
    EXPECT_EQ(Peer(Peer(cm).GyroWindow()).ValidCount(), 0);

    CameraMotion noModels(nullptr);
    EXPECT_FALSE(noModels.AllocateBuffer());

    // The gyro window is the estimator's only allocation; without it the estimator refuses to be set up.
    quorvel_test::ScopedAllocFailure fail(1);
    // The failure is armed before the constructor runs. Other tests process whole frames without
    // ever calling AllocateBuffer, so the window does not depend on that call, which here only
    // reports that it is absent.
    CameraMotion noWindow(&models);
    EXPECT_FALSE(noWindow.AllocateBuffer());
    // Even so it never touches the missing slots.
    std::vector<MdGyroInfo> g = Trace(900, 1100, {0.1f, 0.1f, 0.1f});
    Peer(noWindow).GyroWindow().Update(g);
    EXPECT_TRUE(Peer(noWindow).GyroWindow().InterpTheta(1000).IsZero());
}

TEST(CameraMotionSetupTest, MissingSamplesVectorAndMissingReferenceModelAreSurvived)
{
    // A map not filled by the loader: camera 100 only, no reference model.
    std::map<int, CameraModel> models;
    Peer(models[100]).Fs() = 500.0f;
    CameraMotion cm(&models);
    std::vector<MdGyroInfo> g1 = Trace(900, 1000, {0.0f, 0.0f, 0.5f});
    std::vector<MdGyroInfo> g2 = Trace(1005, 1060, {0.0f, 0.0f, 0.5f});
    CameraMotionParam p{320, 240, 1000 * kMs, 100, 1.0f, &g1};
    CameraMotionResult r{};
    cm.Preprocess(p);
    cm.Process();
    p.frameTime = 1040 * kMs;
    p.gyroInfo = &g2;
    cm.Preprocess(p);
    cm.Process();
    cm.Postprocess(r);
    EXPECT_TRUE(r.homoValid);
    // Rotation about the optical axis leaves the last row as 0, 0, f. Finding 500 rather than 1
    // shows that the model of camera 100 was used and not the identity.
    EXPECT_EQ(r.homoMat[8], 500.0f);
    EXPECT_EQ(r.imageShift, 0.0f);  // nothing to measure it with
    // The reference model has to be looked up without operator[], which would insert an empty
    // model 104 into the caller's map.
    EXPECT_EQ(models.count(104), 0u);

    // A null samples pointer is taken as no new samples.
    p.frameTime = 1080 * kMs;
    p.gyroInfo = nullptr;
    const int32_t head = Peer(Peer(cm).GyroWindow()).HeadPos();
    cm.Preprocess(p);
    cm.Process();
    EXPECT_EQ(Peer(Peer(cm).GyroWindow()).HeadPos(), head);
    // The frame time moves on even without samples, and it is held in milliseconds although the
    // parameter is in nanoseconds.
    EXPECT_EQ(Peer(cm).CurFrameTime(), 1080);
}

}  // namespace

namespace {

// The same trace must give the same bytes on every architecture: an irregular trace over several frames.
TEST(CameraMotionReproducibilityTest, FixedTraceGivesFixedBits)
{
    MDXmlParam config = Config(0.0f);
    config.cameraParams[0] = {5.58f, 0.8f, 4096};
    std::map<int, CameraModel> models;
    ASSERT_TRUE(ZQ_ALGO::LoadCameraModel(config, models));
    CameraMotion cm(&models);
    uint32_t hash = 2166136261u;  // FNV-1a over the bytes of every result
    for (int frame = 0; frame < 12; ++frame) {
        std::vector<MdGyroInfo> g;
        for (int k = 0; k < 13; ++k) {
            // Thirteen samples 2.537 ms apart span 30.444 ms, so the step to the next frame's
            // first sample is 2.556 ms. The uneven spacing, off whole milliseconds, makes the
            // interpolation work with fractions.
            const int64_t ns = (1000 + frame * 33) * kMs + k * 2537000LL;
            const float ph = 0.37f * static_cast<float>(frame * 13 + k);
            MdGyroInfo s{};
            s.x = 0.3f * std::sin(ph);
            s.y = -0.2f * std::cos(1.3f * ph);
            s.z = 0.05f + 0.1f * std::sin(0.7f * ph);
            s.timestamp = ns;
            g.push_back(s);
        }
        // The frame time lies 7 ms into its own trace, between two samples. The zoom climbs from
        // 1.0 to 2.1, below camera 100's limit of 5, so the focal length changes with each frame.
        CameraMotionParam p{640, 480, (1000 + frame * 33) * kMs + 7 * kMs, 100, 1.0f + 0.1f * frame, &g};
        CameraMotionResult r;
        std::memset(&r, 0, sizeof(r));
        cm.Preprocess(p);
        cm.Process();
        cm.Postprocess(r);
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&r);
        for (size_t i = 0; i < sizeof(r); ++i) {
            // These offsets follow from the layout of CameraMotionResult. Padding has no defined
            // content, so hashing it could change the result without any field differing; a change
            // to the struct's members means checking them again.
            if (i == 10 || i == 11) {
                continue;  // padding
            }
            hash = (hash ^ b[i]) * 16777619u;
        }
    }
    // One differing bit in one of the twelve results changes the hash, so even a reordered float
    // expression in the estimator can show up here. The message prints the new value, which
    // belongs here only when the change in results is intended.
    EXPECT_EQ(hash, 2639143689u) << "results changed: " << hash;
}

}  // namespace
