// Camera motion as a caller of libquorvel.so sees it: creation of kind 1, GetCameraMotion and GetWarpMat.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "support/alloc_fail.h"
#include "support/log_capture.h"
#include "support/test_data.h"

namespace {

using quorvel_test::DefaultConfig;
using quorvel_test::LogCapture;
using testing::ElementsAre;

constexpr int64_t kMs = 1000000;

std::vector<MdGyroInfo> Trace(int64_t fromMs, int64_t toMs, float x, float y, float z)
{
    std::vector<MdGyroInfo> v;
    for (int64_t t = fromMs; t <= toMs; t += 5) {
        MdGyroInfo s{};
        s.x = x;
        s.y = y;
        s.z = z;
        s.timestamp = t * kMs;
        v.push_back(s);
    }
    return v;
}

std::string MatrixLine(const char* prefix, const float* m)
{
    char buf[512];
    std::snprintf(buf, sizeof(buf), "D:%sHOMOMATRIX is [%f, %f, %f],[%f, %f, %f],[%f, %f, %f]", prefix, m[0], m[1],
                  m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    return buf;
}

// Lines of creation, without the camera-model line that precedes them.
std::vector<std::string> CreationLines(const LogCapture& log)
{
    std::vector<std::string> out;
    for (const std::string& s : log.Strings("IWE")) {
        if (s.rfind("I:Creating camera model", 0) != 0) {
            out.push_back(s);
        }
    }
    return out;
}

TEST(CameraMotionApi, CreationChecksTheTeleRatio)
{
    struct Case {
        float ratio;
        int flags;
        int result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {1.0f, 1, 1, {"E:Fail to create CAMERA_MOTION_ALGO!"}},
        {10.0f, 1, 1, {"E:Fail to create CAMERA_MOTION_ALGO!"}},
        {4.63f, 1, 0, {"I:Create CAMERA_MOTION_ALGO successfully!"}},
        {9.99f, 1, 0, {"I:Create CAMERA_MOTION_ALGO successfully!"}},
        {1.0f, 0, 0, {}},  // never looked at without kind 1
    };
    for (const Case& c : cases) {
        MDXmlParam config = DefaultConfig();
        config.teleZoomRatio = c.ratio;
        void* env = reinterpret_cast<void*>(0x1);
        LogCapture log;
        EXPECT_EQ(CreateMotionDetect(c.flags, config, &env), c.result) << c.ratio;
        EXPECT_EQ(CreationLines(log), c.lines) << c.ratio;
        EXPECT_EQ(env == nullptr, c.result == 1) << c.ratio;
        DestroyMotionDetect(env);
    }
}

TEST(CameraMotionApi, AllocationFailuresFailTheKind)
{
    // Allocation 1 is the environment, 2 the estimator, 3 its gyro window.
    for (int n : {2, 3}) {
        void* env = reinterpret_cast<void*>(0x1);
        LogCapture log;
        {
            quorvel_test::ScopedAllocFailure fail(n);
            EXPECT_EQ(CreateMotionDetect(CAMERA_MOTION_ALGO, DefaultConfig(), &env), 1) << n;
        }
        EXPECT_EQ(env, nullptr);
        EXPECT_THAT(CreationLines(log), ElementsAre("E:Fail to create CAMERA_MOTION_ALGO!")) << n;
    }
}

class CameraMotionApiTest : public testing::Test {
protected:
    void Create(const MDXmlParam& config) { ASSERT_EQ(CreateMotionDetect(CAMERA_MOTION_ALGO, config, &env_), 0); }
    void TearDown() override { DestroyMotionDetect(env_); }

    CameraMotionResult Frame(int64_t ms, const std::vector<MdGyroInfo>& gyro, int camera = 100)
    {
        CameraMotionParam p{};
        p.tinyWidth = 160;
        p.tinyHeight = 120;
        p.frameTime = ms * kMs;
        p.cameraId = camera;
        p.zoomRatio = 1.0f;
        p.gyroInfo = &gyro;
        CameraMotionResult r;
        std::memset(&r, 0, sizeof(r));
        EXPECT_EQ(GetCameraMotion(p, r, env_), 0);
        return r;
    }

    void* env_ = nullptr;
};

TEST_F(CameraMotionApiTest, FramesGiveIdentityFirstThenTheRotationsHomography)
{
    Create(DefaultConfig());  // camera 100 with fs 555.5
    LogCapture log;
    CameraMotionResult first = Frame(1000, Trace(900, 1000, 0.0f, 0.0f, 0.5f));
    EXPECT_EQ(first.motionLevel, 0);
    EXPECT_EQ(first.imageShift, 0.0f);
    EXPECT_TRUE(first.gyroInTime);
    EXPECT_TRUE(first.homoValid);
    const CameraMotionResult id = quorvel_test::IdentityMotion();
    EXPECT_EQ(std::memcmp(first.homoMat, id.homoMat, sizeof(id.homoMat)), 0);
    EXPECT_THAT(log.Strings("IWE"), ElementsAre("I:Skip the first frame, prev_t=0, cur_t=1000"));
    EXPECT_EQ(log.Strings().back(), "D:HOMOMATRIX is [1.000000, 0.000000, 0.000000],[0.000000, 1.000000, 0.000000],"
                                    "[0.000000, 0.000000, 1.000000]");

    log.Clear();
    CameraMotionResult second = Frame(1040, Trace(1005, 1060, 0.0f, 0.0f, 0.5f));
    // 0.02 rad about the optical axis: f * K * R * K^-1 with f = 555.5 and the centre (80, 60).
    const double f = 555.5;
    const double c = std::cos(0.02);
    const double s = std::sin(0.02);
    const double expected[9] = {f * c, -f * s, f * (80 - 80 * c + 60 * s), f * s, f * c, f * (60 - 80 * s - 60 * c), 0,
                                0,     f};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(second.homoMat[i], expected[i], 2e-5 * (std::fabs(expected[i]) + f)) << i;
    }
    EXPECT_GT(second.imageShift, 5.0f);
    EXPECT_EQ(second.motionLevel, 0);  // fewer than five shifts so far
    EXPECT_TRUE(second.gyroInTime);
    EXPECT_TRUE(log.Strings("IWE").empty());
    EXPECT_EQ(log.Strings().back(), MatrixLine("", second.homoMat));

    // GetWarpMat over the same interval gives the same matrix and writes nothing else.
    CameraMotionResult warp;
    std::memset(&warp, 0x5A, sizeof(warp));
    log.Clear();
    EXPECT_EQ(GetWarpMat(1000 * kMs, 1040 * kMs, warp, env_), 0);
    EXPECT_EQ(std::memcmp(warp.homoMat, second.homoMat, sizeof(warp.homoMat)), 0);
    EXPECT_EQ(warp.motionLevel, 0x5A5A5A5A);
    EXPECT_EQ(log.Strings().front(), "D:GetWarpMat:timespace=40");
    EXPECT_EQ(log.Strings().back(), MatrixLine("warpmat ", warp.homoMat));
}

TEST_F(CameraMotionApiTest, GetWarpMatTooFarApartWritesErrorInfoAndDebug)
{
    Create(DefaultConfig());
    CameraMotionResult r;
    std::memset(&r, 0, sizeof(r));
    r.homoMat[0] = 0.25f;
    LogCapture log;
    EXPECT_EQ(GetWarpMat(1000 * kMs, 2001 * kMs, r, env_), 0);
    EXPECT_THAT(log.Strings(),
                ElementsAre("D:GetWarpMat:timespace=1001",
                            "E:encounter exception of curFrameTime(2001) and prevFrameTime(1000)",
                            "I:warpmat HOMOMATRIX is [0.250000, 0.000000, 0.000000],[0.000000, 0.000000, 0.000000],"
                            "[0.000000, 0.000000, 0.000000]",
                            "D:warpmat HOMOMATRIX is [1.000000, 0.000000, 0.000000],[0.000000, 1.000000, 0.000000],"
                            "[0.000000, 0.000000, 1.000000]"));
}

TEST_F(CameraMotionApiTest, MissingCamera100IsToleratedAndGivesInvalidHomographies)
{
    MDXmlParam config = DefaultConfig();
    config.fs = 0.0f;
    config.cameraParams[0] = {5.58f, 0.8f, 0};
    LogCapture log;
    Create(config);
    EXPECT_THAT(log.Strings("IWE"), ElementsAre("E:LoadCameraModelFail!", "I:Create CAMERA_MOTION_ALGO successfully!"));
    Frame(1000, Trace(900, 1000, 0.0f, 0.5f, 0.0f));
    CameraMotionResult r = Frame(1040, Trace(1005, 1060, 0.0f, 0.5f, 0.0f));
    EXPECT_FALSE(r.homoValid);
    EXPECT_EQ(r.homoMat[0], 1.0f);
    EXPECT_EQ(r.homoMat[5], 0.0f);
    EXPECT_GT(r.imageShift, 1.0f);  // the reference model exists all the same
}

TEST_F(CameraMotionApiTest, PerCameraConfigurationDrivesTheFocalLength)
{
    MDXmlParam config = DefaultConfig();
    config.fs = 0.0f;
    config.cameraParams[0] = {5.58f, 0.8f, 4096};  // about 1395 px
    LogCapture log;
    Create(config);
    EXPECT_EQ(log.Count('I', "Creating camera model(100):fl=5.580000,pp=0.800000,rw=4096"), 1);
    Frame(1000, Trace(900, 1000, 0.0f, 0.0f, 0.5f));
    CameraMotionResult r = Frame(1040, Trace(1005, 1060, 0.0f, 0.0f, 0.5f));
    EXPECT_NEAR(r.homoMat[8], 1395.0f, 0.05f);
}

TEST(CameraMotionApiLookup, NullOrMissingInstanceFails)
{
    std::vector<MdGyroInfo> none;
    CameraMotionParam p{160, 120, 1000 * kMs, 100, 1.0f, &none};
    CameraMotionResult r{};
    LogCapture log;
    EXPECT_EQ(GetCameraMotion(p, r, nullptr), 1);
    EXPECT_EQ(GetWarpMat(0, 1, r, nullptr), 1);
    EXPECT_THAT(log.Strings(), ElementsAre("E:env is nullptr!", "E:env is nullptr!"));
}

// Real footage: a handheld phone clip with its gyro log on the same clock (see the data folder's SOURCE.md).
struct Clip {
    std::vector<int64_t> frameNs;  // index = frame number - 1
    std::vector<MdGyroInfo> gyro;
};

bool ReadClip(const std::string& dir, Clip* clip)
{
    std::ifstream frames(dir + "/frames.csv");
    std::ifstream gyro(dir + "/gyro.csv");
    if (!frames || !gyro) {
        return false;
    }
    std::string line;
    std::getline(frames, line);
    while (std::getline(frames, line)) {
        std::istringstream row(line);
        std::string frame;
        std::string sof;
        std::getline(row, frame, ',');
        std::getline(row, sof, ',');
        clip->frameNs.push_back(std::stoll(sof));
    }
    std::getline(gyro, line);
    while (std::getline(gyro, line)) {
        MdGyroInfo s{};
        char comma;
        std::istringstream row(line);
        long long t;
        row >> t >> comma >> s.x >> comma >> s.y >> comma >> s.z;
        s.timestamp = t;
        clip->gyro.push_back(s);
    }
    return !clip->frameNs.empty() && !clip->gyro.empty();
}

// GetCameraMotion for the phone clip's frame read out at t, with the log's samples from *next on up to 10 ms past t,
// as the phone hands them over; *next moves past them.
int PhoneFrameMotion(const Clip& clip, int64_t t, size_t* next, void* env, CameraMotionResult* r)
{
    std::vector<MdGyroInfo> batch;
    while (*next < clip.gyro.size() && clip.gyro[*next].timestamp <= t + 10 * kMs) {
        batch.push_back(clip.gyro[(*next)++]);
    }
    CameraMotionParam p{768, 576, t, 100, 1.0f, &batch};
    return GetCameraMotion(p, *r, env);
}

// Mean absolute difference between `prev` and `cur` sampled through `h` (nearest neighbour), over the outside scene
// (rows above the dashboard) and only where the source lies inside the frame.
double AlignmentError(const std::vector<uint8_t>& prev, const std::vector<uint8_t>& cur, int w, const float* h,
                      int rows)
{
    double sum = 0.0;
    long count = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < w; ++x) {
            const double d = h[6] * x + h[7] * y + h[8];
            const double sx = (h[0] * x + h[1] * y + h[2]) / d;
            const double sy = (h[3] * x + h[4] * y + h[5]) / d;
            if (!(sx >= 0 && sx <= w - 1 && sy >= 0 && sy <= rows - 1)) {
                continue;
            }
            const int ix = static_cast<int>(std::lround(sx));
            const int iy = static_cast<int>(std::lround(sy));
            sum += std::abs(static_cast<int>(prev[static_cast<size_t>(y) * w + x]) -
                            static_cast<int>(cur[static_cast<size_t>(iy) * w + ix]));
            ++count;
        }
    }
    return count > 0 ? sum / count : 1e9;
}

TEST_F(CameraMotionApiTest, GyroHomographyAlignsRealPhoneFrames)
{
    const std::string data = quorvel_test::DataDir();
    const std::string dir = data + "/phone_gyro_video";
    Clip clip;
    if (data.empty() || !ReadClip(dir, &clip)) {
        GTEST_SKIP() << "phone clip not available";
    }
    MDXmlParam config = DefaultConfig();
    config.fs = 574.0f;  // the clip's calibrated focal length for this width
    Create(config);

    // Mid-readout of the rolling shutter: 13 ms after start of frame.
    const int64_t readoutNs = 13 * kMs;
    size_t next = 0;
    double gyroError = 0.0;
    double stillError = 0.0;
    double reverseError = 0.0;
    int64_t prevT = 0;
    std::vector<uint8_t> prev;
    for (int frame = 100; frame <= 111; ++frame) {
        const int64_t t = clip.frameNs[static_cast<size_t>(frame - 1)] + readoutNs;
        CameraMotionResult r{};
        ASSERT_EQ(PhoneFrameMotion(clip, t, &next, env_, &r), 0);
        int w = 0;
        int h = 0;
        std::vector<uint8_t> cur;
        ASSERT_TRUE(quorvel_test::ReadPgm(dir + "/luma_768x576/frame-" + std::to_string(frame) + ".pgm", &w, &h, &cur));
        ASSERT_EQ(w, 768);
        ASSERT_EQ(h, 576);
        if (!prev.empty()) {
            EXPECT_TRUE(r.gyroInTime) << frame;
            EXPECT_TRUE(r.homoValid) << frame;
            const CameraMotionResult id = quorvel_test::IdentityMotion();
            const double withGyro = AlignmentError(prev, cur, w, r.homoMat, 408);
            const double without = AlignmentError(prev, cur, w, id.homoMat, 408);
            // The rotation the other way round must not fit: the direction of the map is part of the contract.
            CameraMotionResult back{};
            ASSERT_EQ(GetWarpMat(t, prevT, back, env_), 0);
            const double reversed = AlignmentError(prev, cur, w, back.homoMat, 408);
            gyroError += withGyro;
            stillError += without;
            reverseError += reversed;
            std::printf("frame %d: shift %.2f px level %d, error %.2f with gyro, %.2f without, %.2f reversed\n", frame,
                        r.imageShift, r.motionLevel, withGyro, without, reversed);
        }
        prev = cur;
        prevT = t;
    }
    // The current frame sampled through the homography lines up with the previous one far better than unwarped.
    EXPECT_LT(gyroError, 0.8 * stillError);
    EXPECT_LT(gyroError, 0.8 * reverseError);
}

// A log whose one axis is constant (a two-axis sensor, or an axis that holds still) keeps the rotation about the
// others: a steady axis repeats its value sample after sample, which is no frozen sensor. The same log with that axis
// jittered by a few nanoradians per second gives the same homography to within that jitter.
TEST_F(CameraMotionApiTest, AConstantAxisKeepsTheRotationAboutTheOthers)
{
    Create(DefaultConfig());
    // 1 s at 200 Hz: the window is full long before the last frame. The two moving axes change at every sample.
    auto trace = [](float constantAxis, bool jitterIt) {
        std::vector<MdGyroInfo> v;
        for (int i = 0; i <= 200; ++i) {
            const float j = 1e-4f * static_cast<float>(i % 7);
            MdGyroInfo s{};
            s.x = constantAxis + (jitterIt ? 1e-6f * static_cast<float>(i % 3) : 0.0f);
            s.y = 0.30f + j;
            s.z = -0.20f - j;
            s.timestamp = (1000 + 5 * i) * kMs;
            v.push_back(s);
        }
        return v;
    };
    for (const float constant : {0.0f, 0.25f}) {
        LogCapture log;
        const std::vector<MdGyroInfo> steady = trace(constant, false);
        const std::vector<MdGyroInfo> jittered = trace(constant, true);
        CameraMotionResult r[2];
        for (int k = 0; k < 2; ++k) {
            TearDown();
            Create(DefaultConfig());
            const std::vector<MdGyroInfo>& g = k == 0 ? steady : jittered;
            const std::vector<MdGyroInfo> head(g.begin(), g.begin() + 181);  // up to 1900 ms
            const std::vector<MdGyroInfo> tail(g.begin() + 181, g.end());
            Frame(1850, head);
            r[k] = Frame(1950, tail);
        }
        EXPECT_EQ(log.Count('E', "encounter frozen gyro value"), 0) << constant;
        // 0.1 s at about 0.3 rad/s: the image moves by some 16 px at f = 555.5.
        EXPECT_GT(r[0].imageShift, 5.0f) << constant;
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(r[0].homoMat[i], r[1].homoMat[i], 1e-3 * (std::fabs(r[1].homoMat[i]) + 1.0f))
                << constant << " element " << i;
        }
    }
}

// The phone's log repeats single axes at the sensor's resolution on 7 % of its samples but never a whole sample
// three times: fed in whole through the camera motion, no sample of it is taken for frozen.
TEST_F(CameraMotionApiTest, TheRealPhoneLogHasNoFrozenSample)
{
    const std::string data = quorvel_test::DataDir();
    Clip clip;
    if (data.empty() || !ReadClip(data + "/phone_gyro_video", &clip)) {
        GTEST_SKIP() << "phone clip not available";
    }
    MDXmlParam config = DefaultConfig();
    config.fs = 574.0f;
    Create(config);
    LogCapture log;
    size_t next = 0;
    for (const int64_t sof : clip.frameNs) {
        const int64_t t = sof + 13 * kMs;
        CameraMotionResult r{};
        ASSERT_EQ(PhoneFrameMotion(clip, t, &next, env_, &r), 0);
    }
    EXPECT_GT(next, 10000u);
    EXPECT_EQ(log.Count('E', "encounter frozen gyro value"), 0);
}

}  // namespace
