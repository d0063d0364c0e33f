#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gyro/gyro_sync.h"
#include "gyro/motion_measure.h"
#include "input/demo_scene.h"

namespace quorvel_tool {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kStart = 1000000000;

// A hand-held shake in the log's axes: a few sines per axis, 400 Hz, `seconds` long.
std::vector<GyroSample> ShakeLog(double seconds, double zScale = 1.0)
{
    std::vector<GyroSample> g;
    for (int i = 0; i <= static_cast<int>(seconds * 400); ++i) {
        const double t = i / 400.0;
        GyroSample s{};
        s.timestampNs = kStart + static_cast<int64_t>(std::llround(t * 1e9));
        s.x = 0.20 * std::sin(2 * kPi * 1.3 * t + 0.4) + 0.08 * std::sin(2 * kPi * 4.1 * t);
        s.y = 0.15 * std::sin(2 * kPi * 0.9 * t + 2.0) + 0.07 * std::sin(2 * kPi * 3.3 * t + 1.0);
        s.z = zScale * (0.10 * std::sin(2 * kPi * 1.7 * t + 1.1) + 0.05 * std::sin(2 * kPi * 5.2 * t + 0.3));
        g.push_back(s);
    }
    return g;
}

// What a perfect measurement of frames at 30 fps would give, for a log whose clock reads `offsetMs` ahead of the
// frames', mounted as `truth`, seen with focal length f; every `outlierEvery`-th pair is taken over by a moving
// object (its motion unrelated to the camera's).
// A search over +-rangeMs for frames `width` pixels wide, the rest as the sync's defaults.
SyncConfig Config(double width, double rangeMs)
{
    SyncConfig cfg;
    cfg.frameWidth = width;
    cfg.rangeMs = rangeMs;
    return cfg;
}

std::vector<PairMotion> Measure(const std::vector<GyroSample>& log, const SignedAxes& truth, double offsetMs, double f,
                                int frames, int outlierEvery, double bias = 0)
{
    const GyroIntegral integral(log);
    std::vector<PairMotion> pairs;
    for (int k = 0; k + 1 < frames; ++k) {
        PairMotion p;
        p.number0 = k;
        p.number1 = k + 1;
        p.t0Ns = kStart + 200000000 + static_cast<int64_t>(std::llround(k * 1e9 / 30));
        p.t1Ns = kStart + 200000000 + static_cast<int64_t>(std::llround((k + 1) * 1e9 / 30));
        double a[3];
        double b[3];
        integral.At(static_cast<double>(p.t0Ns) + offsetMs * 1e6, a);
        integral.At(static_cast<double>(p.t1Ns) + offsetMs * 1e6, b);
        const double raw[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double th[3];
        truth.Apply(raw, th);
        p.ok = true;
        p.dx = -f * th[1] + bias;
        p.dy = f * th[0];
        p.roll = -th[2];
        p.radius = 250;
        if (outlierEvery > 0 && k % outlierEvery == 3) {
            p.dx = 9.0 * std::sin(k * 1.7);
            p.dy = -7.0;
        }
        pairs.push_back(p);
    }
    return pairs;
}

SignedAxes Axes(const std::string& text)
{
    std::vector<SignedAxes> c;
    std::string error;
    EXPECT_TRUE(ParseAxesPattern(text, &c, &error)) << error;
    return c.empty() ? SignedAxes() : c[0];
}

struct TruthCase {
    const char* axes;
    double offsetMs;
    double focal;
    bool focalKnown;
    double bias;  // px per pair of steady drift
};

void PrintTo(const TruthCase& c, std::ostream* os) { *os << c.axes << " " << c.offsetMs << " ms f " << c.focal; }

class SyncTruth : public ::testing::TestWithParam<TruthCase> {};

// From the measured motion alone, the mounting, the offset (to well under a millisecond) and the focal length come
// back, with a tenth of the pairs spoiled by a moving object and a steady sideways drift.
TEST_P(SyncTruth, FindsMappingOffsetAndFocalLength)
{
    const TruthCase c = GetParam();
    const std::vector<GyroSample> log = ShakeLog(5.0);
    const SignedAxes truth = Axes(c.axes);
    const std::vector<PairMotion> pairs = Measure(log, truth, c.offsetMs, c.focal, 90, 10, c.bias);
    SyncConfig cfg = Config(800, 150);
    cfg.focalPx = c.focalKnown ? c.focal : 0;
    SyncResult r;
    std::string error;
    ASSERT_TRUE(SyncGyro(log, pairs, cfg, &r, &error)) << error;
    EXPECT_TRUE(r.decided) << (r.doubts.empty() ? "" : r.doubts[0]);
    EXPECT_EQ(r.axes.Text(), truth.Text());
    EXPECT_NEAR(r.offsetMs, c.offsetMs, 0.2);
    EXPECT_NEAR(r.focalPx, c.focal, 0.01 * c.focal);
    EXPECT_EQ(r.focalEstimated, !c.focalKnown);
    EXPECT_NEAR(r.biasPx[0], c.bias, 0.1);
    EXPECT_GT(r.confidence, 0.8);
    EXPECT_EQ(r.ranking.size(), 48u);
    EXPECT_EQ(r.pairsUsed, 89);
    // The cost curve has its minimum at the grid point next to the offset.
    ASSERT_EQ(r.curveOffsetMs.size(), 301u);
    size_t best = 0;
    for (size_t i = 1; i < r.curveCost.size(); ++i) {
        best = r.curveCost[i] < r.curveCost[best] ? i : best;
    }
    EXPECT_NEAR(r.curveOffsetMs[best], c.offsetMs, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Truths, SyncTruth,
                         ::testing::Values(TruthCase{"-y,-x,-z", 13.0, 574, false, 0.0},
                                           TruthCase{"z,-x,y", -87.4, 420, false, 0.4},
                                           TruthCase{"y,x,z", 0.0, 1500, true, 0.0},  // improper: a mirrored log
                                           TruthCase{"-x,z,-y", 121.3, 900, false, -0.6}));

// Ambiguous cases say so instead of guessing.
TEST(SyncGyro, TooLittleMotionIsUndecided)
{
    std::vector<GyroSample> log = ShakeLog(5.0);
    for (GyroSample& s : log) {
        s.x *= 1e-4;
        s.y *= 1e-4;
        s.z *= 1e-4;
    }
    const std::vector<PairMotion> pairs = Measure(log, Axes("-y,-x,-z"), 13, 574, 90, 0);
    SyncConfig cfg = Config(800, 100);
    SyncResult r;
    std::string error;
    ASSERT_TRUE(SyncGyro(log, pairs, cfg, &r, &error)) << error;
    EXPECT_FALSE(r.decided);
    EXPECT_EQ(r.pairsInformative, 0);
    ASSERT_FALSE(r.doubts.empty());
    EXPECT_NE(r.doubts[0].find("too little motion"), std::string::npos) << r.doubts[0];
}

TEST(SyncGyro, NoTurnAboutTheOpticalAxisLeavesItsSignOpen)
{
    const std::vector<GyroSample> log = ShakeLog(5.0, 0.0);
    const std::vector<PairMotion> pairs = Measure(log, Axes("-y,-x,-z"), 13, 574, 90, 0);
    SyncConfig cfg = Config(800, 100);
    SyncResult r;
    std::string error;
    ASSERT_TRUE(SyncGyro(log, pairs, cfg, &r, &error)) << error;
    EXPECT_FALSE(r.decided);
    bool tie = false;
    for (const std::string& d : r.doubts) {
        tie = tie || (d.find("two mappings fit about equally") != std::string::npos &&
                      d.find("-y,-x,z") != std::string::npos && d.find("-y,-x,-z") != std::string::npos);
    }
    EXPECT_TRUE(tie);
    // Knowing the sign settles it.
    ASSERT_TRUE(ParseAxesPattern("?y,?x,-z", &cfg.candidates, &error)) << error;
    ASSERT_TRUE(SyncGyro(log, pairs, cfg, &r, &error)) << error;
    EXPECT_TRUE(r.decided) << (r.doubts.empty() ? "" : r.doubts[0]);
    EXPECT_EQ(r.axes.Text(), "-y,-x,-z");
    EXPECT_EQ(r.ranking.size(), 4u);
}

TEST(SyncGyro, PairsOutsideTheLogAreLeftOutAndNoneIsAnError)
{
    const std::vector<GyroSample> log = ShakeLog(1.0);
    std::vector<PairMotion> pairs = Measure(ShakeLog(5.0), Axes("-y,-x,-z"), 0, 574, 90, 0);
    SyncConfig cfg = Config(800, 100);
    SyncResult r;
    std::string error;
    ASSERT_TRUE(SyncGyro(log, pairs, cfg, &r, &error)) << error;
    // Frames start 0.2 s into the log; with 0.1 s of search either way, pairs up to 0.9 s are covered.
    EXPECT_EQ(r.pairsMeasured, 89);
    EXPECT_EQ(r.pairsUsed, 21);
    for (PairMotion& p : pairs) {
        p.t0Ns += 2000000000;
        p.t1Ns += 2000000000;
    }
    EXPECT_FALSE(SyncGyro(log, pairs, cfg, &r, &error));
    EXPECT_NE(error.find("no frame pair"), std::string::npos) << error;
}

TEST(GyroIntegral, TrapezoidAndClampedEnds)
{
    std::vector<GyroSample> log = {{1000, 1, 0, 0}, {2000, 3, 0, -2}, {4000, 3, 0, -2}};
    const GyroIntegral g(log);
    double a[3];
    g.At(2000, a);
    EXPECT_DOUBLE_EQ(a[0], 2e-6);  // (1 + 3) / 2 over 1 us
    g.At(3000, a);
    EXPECT_DOUBLE_EQ(a[0], 5e-6);
    EXPECT_DOUBLE_EQ(a[2], -3e-6);
    g.At(9000, a);
    EXPECT_DOUBLE_EQ(a[0], 8e-6);
    g.At(0, a);
    EXPECT_DOUBLE_EQ(a[0], 0.0);
    EXPECT_TRUE(g.Covers(1000));
    EXPECT_TRUE(g.Covers(4000));
    EXPECT_FALSE(g.Covers(4001));
}

// The built-in scene's renderer with a chosen mounting, clock offset and focal length, and its object crossing the
// view: the whole road from pictures (OpenCV tracks) to the answer.
TEST(SyncGyro, DemoSceneWithAKnownMountingOffsetAndFocalLength)
{
    if (!MotionMeasureAvailable()) {
        GTEST_SKIP() << "built without OpenCV";
    }
    DemoConfig dc;
    dc.kind = DemoKind::kObject;
    dc.frames = 48;
    dc.width = 512;
    dc.height = 384;
    dc.focal = 450;
    dc.shakeRate = 0.3;
    dc.objectEnterFrame = 2;
    dc.objectSize = 80;
    dc.objectSpeed = 8;
    const DemoScene scene(dc);
    const SignedAxes truth = Axes("z,-x,y");
    const double offsetMs = 37.0;
    // The scene's log is mounted as --gyro-axes' default; re-mount it and move its clock.
    const SignedAxes demoAxes = Axes("-y,-x,-z");
    std::vector<GyroSample> log;
    for (const GyroSample& s : scene.Gyro()) {
        const double raw[3] = {s.x, s.y, s.z};
        double cam[3];
        demoAxes.Apply(raw, cam);
        double re[3];
        truth.Unapply(cam, re);
        log.push_back({s.timestampNs + static_cast<int64_t>(offsetMs * 1e6), re[0], re[1], re[2]});
    }
    MotionMeasurer measurer;
    std::vector<PairMotion> pairs;
    int objectFrames = 0;
    for (int k = 0; k < scene.Frames(); ++k) {
        LumaFrame f;
        FrameTruth t;
        scene.Render(k, &f, &t);
        objectFrames += t.objectVisible ? 1 : 0;
        PairMotion p;
        if (measurer.Add(f, k, scene.FrameTimeNs(k), &p)) {
            EXPECT_TRUE(p.ok) << k << ": " << p.why;
            pairs.push_back(p);
        }
    }
    EXPECT_GT(objectFrames, 40);
    SyncConfig cfg = Config(dc.width, 100);
    SyncResult r;
    std::string error;
    ASSERT_TRUE(SyncGyro(log, pairs, cfg, &r, &error)) << error;
    EXPECT_TRUE(r.decided) << (r.doubts.empty() ? "" : r.doubts[0]);
    EXPECT_EQ(r.axes.Text(), "z,-x,y");
    EXPECT_NEAR(r.offsetMs, offsetMs, 1.0);
    EXPECT_NEAR(r.focalPx, dc.focal, 0.03 * dc.focal);
    EXPECT_LT(r.residualRmsPx, 0.25 * r.motionRmsPx);
}

}  // namespace
}  // namespace quorvel_tool
