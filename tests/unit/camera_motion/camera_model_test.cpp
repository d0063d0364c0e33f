// Focal length from the camera geometry, the loader's modes and clamps, and the lazily rebuilt intrinsics.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "camera_motion/camera_model.h"
#include "camera_motion_test_peers.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::Peer;

using testing::ElementsAre;
using ZQ_ALGO::CameraModel;
using ZQ_ALGO::HomoMatrix;

// Zero bytes leave fs and every camera entry at 0, so a test sets only the fields it cares about.
// The memset relies on MDXmlParam holding plain data only.
MDXmlParam ZeroConfig()
{
    MDXmlParam c;
    std::memset(&c, 0, sizeof(c));
    return c;
}

// With an identity rotation K and its inverse cancel and only the focal factor stays on the
// diagonal, so this reads back the focal length GetHomoMat used. The comparison is exact: the
// principal point terms must cancel to 0.
void ExpectScaledIdentity(const HomoMatrix& m, float f)
{
    const float expected[9] = {f, 0, 0, 0, f, 0, 0, 0, f};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(m.data[i], expected[i]) << "element " << i;
    }
}

TEST(CameraModelTest, FocalLengthUsesTheIntegerWidthQuotient)
{
    struct Case {
        const char* name;
        float fl, pp;
        int rw, refWidth;
        float fs;
        int divisionErrors;
    };
    // The focal length is fl / pp / (rw / refWidth) * 1000 with an integer quotient: 4000 / 768
    // gives 5 and thus 800, where 5.208 would give 768. A vanishing divisor is skipped and logs
    // one error, so 700 / 768 = 0 leaves 4 / 2 * 1000 = 2000. In the last row pitch, reference
    // width and quotient all vanish: three errors.
    const Case cases[] = {
        {"4096 / 768 is 5", 5.58f, 0.8f, 4096, 768, ((5.58f / 0.8f) / 5.0f) * 1000.0f, 0},
        {"4000 / 768 is 5, not 5.2", 4.0f, 1.0f, 4000, 768, 800.0f, 0},
        {"raw below 768", 4.0f, 2.0f, 700, 768, (4.0f / 2.0f) * 1000.0f, 1},
        {"tiny pitch", 4.0f, 5e-7f, 7680, 768, (4.0f / 10.0f) * 1000.0f, 1},
        {"zero reference width", 4.0f, 2.0f, 3, 0, ((4.0f / 2.0f) / 3.0f) * 1000.0f, 1},
        {"everything vanishes", 4.0f, 0.0f, 0, 0, 4000.0f, 3},
    };
    for (const Case& c : cases) {
        // A new capture per row keeps the error counts apart, and it must exist before the
        // constructor runs, which is where the divisions are logged.
        quorvel_test::LogCapture log;
        CameraModel m(c.fl, c.pp, c.rw, c.refWidth);
        EXPECT_EQ(Peer(m).Fs(), c.fs) << c.name;
        EXPECT_EQ(log.Count('E', "dividsion error!"), c.divisionErrors) << c.name;
        EXPECT_EQ(Peer(m).Pp(), c.pp) << c.name << ": the given pitch is kept";
        EXPECT_EQ(Peer(m).RefWidth(), c.refWidth) << c.name;
        EXPECT_EQ(Peer(m).TinyWidth(), 0);
        EXPECT_FALSE(Peer(m).IntrinsicValid());
    }
    // By hand: 5.58 / 0.8 = 6.975, divided by 5 is 1.395, times 1000 is 1395. This checks the
    // formula without repeating its float expression.
    CameraModel built(5.58f, 0.8f, 4096, 768);
    EXPECT_NEAR(Peer(built).Fs(), 1395.0f, 0.01f);
}

TEST(CameraModelTest, ZoomAppliesOnlyToTheFirstUpdateAfterSetZoomFactor)
{
    CameraModel m;
    Peer(m).Fs() = 555.5f;
    m.SetTinyWidth(768);
    m.SetTinyHeight(576);
    ExpectScaledIdentity(m.GetHomoMat(HomoMatrix(true)), 555.5f);

    m.SetZoomFactor(2.0f);
    EXPECT_FALSE(Peer(m).IntrinsicValid());
    // 555.5 / 2 = 277.75 is exact in float, so equality can be asked for. The principal point
    // below is half the tiny size, 384 and 288.
    ExpectScaledIdentity(m.GetHomoMat(HomoMatrix(true)), 277.75f);
    EXPECT_EQ(Peer(m).IntrinsicMat().data[0], 277.75f);
    EXPECT_EQ(Peer(m).IntrinsicMat().data[2], 384.0f);
    EXPECT_EQ(Peer(m).IntrinsicMat().data[5], 288.0f);
    // A second call without any change reuses the cached matrices.
    ExpectScaledIdentity(m.GetHomoMat(HomoMatrix(true)), 277.75f);

    // An unchanged size keeps the cache; a new one rebuilds it with fs itself.
    m.SetTinyWidth(768);
    EXPECT_TRUE(Peer(m).IntrinsicValid());
    m.SetTinyWidth(640);
    // The rebuild after a resize drops the zoom, because the earlier update already used up the
    // change mark. Whoever resizes must set the zoom factor again to keep it.
    ExpectScaledIdentity(m.GetHomoMat(HomoMatrix(true)), 555.5f);
    EXPECT_EQ(Peer(m).IntrinsicMat().data[2], 320.0f);

    // Setting the same factor again still counts.
    m.SetZoomFactor(2.0f);
    EXPECT_EQ(m.GetHomoMat(HomoMatrix(true)).data[8], 277.75f);
}

TEST(CameraModelTest, ZeroZoomFactorIsGuarded)
{
    quorvel_test::LogCapture log;
    CameraModel m;
    Peer(m).Fs() = 600.0f;
    m.SetZoomFactor(0.0f);
    ExpectScaledIdentity(m.GetHomoMat(HomoMatrix(true)), 600.0f);
    EXPECT_THAT(log.Strings(), ElementsAre("E:dividsion error!"));
}

// Only an exactly vanishing factor is refused: a tiny one still divides (camera 101 at a zoom ratio of 1.2e6 asks for
// 5e-7), giving the long finite focal length it stands for, without a log line.
TEST(CameraModelTest, TinyNonZeroZoomFactorStillDivides)
{
    // 5e-7 counts as vanished when it is a pixel pitch in the constructor, but not here. Even 600
    // / 1e-30 = 6e32 stays below the float maximum of about 3.4e38.
    for (float z : {5e-7f, -1e-6f, 1e-30f}) {
        quorvel_test::LogCapture log;
        CameraModel m;
        Peer(m).Fs() = 600.0f;
        m.SetZoomFactor(z);
        ExpectScaledIdentity(m.GetHomoMat(HomoMatrix(true)), 600.0f / z);
        EXPECT_TRUE(log.Lines().empty()) << z;
    }
}

TEST(CameraModelTest, HomographyIsFocalTimesKRKInverse)
{
    CameraModel m;
    Peer(m).Fs() = 500.0f;
    m.SetTinyWidth(200);
    m.SetTinyHeight(100);
    HomoMatrix r(true);
    r.data[2] = 0.01f;  // any matrix will do
    r.data[3] = -0.02f;
    HomoMatrix h = m.GetHomoMat(r);
    // Float products are not associative, so the exact comparison below holds only with this
    // grouping: K times R first, then the inverse.
    HomoMatrix expected = (HomoMatrix(500.0f, 200, 100, false) * r) * HomoMatrix(500.0f, 200, 100, true);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(h.data[i], expected.data[i]);
    }
}

struct LoadCase {
    const char* name;
    float fs;
    // Entries are focal length, pitch and raw width; index i belongs to camera id 100 + i, and
    // braces left empty mean all zeros.
    MDCameraParam cams[3];
    bool ok;
    std::map<int, float> focal;  // id -> fs of every model expected
    std::vector<std::string> log;
};

TEST(LoadCameraModelTest, ModesClampsAndAbsentCameras)
{
    // Presence is judged by magnitude before clamping: camera 101 with -5 and -768 is loaded and
    // then clamped to 0, while a raw width of 0 leaves it out. Only camera 100 is mandatory, and
    // the reference model 104 is there even when loading fails. In the clamps row 10000 / 768 = 13
    // and the pitch of 1e-6 is skipped as a divisor.
    const LoadCase cases[] = {
        {"fs mode",
         600.0f,
         {{5, 1, 4000}, {}, {}},
         true,
         {{104, 555.5f}, {100, 600.0f}},
         {"I:Creating camera model(100):fs=600.000000"}},
        {"fs clamped high",
         2500.0f,
         {},
         true,
         {{104, 555.5f}, {100, 1000.0f}},
         {"I:Creating camera model(100):fs=1000.000000"}},
        {"negative fs still selects fs mode",
         -3.0f,
         {},
         true,
         {{104, 555.5f}, {100, 0.0f}},
         {"I:Creating camera model(100):fs=0.000000"}},
        {"per camera",
         0.0f,
         {{5.58f, 0.8f, 4096}, {2.0f, 1.0f, 1536}, {10.0f, 1.0f, 768}},
         true,
         {{104, 555.5f}, {100, ((5.58f / 0.8f) / 5.0f) * 1000.0f}, {101, 1000.0f}, {102, 10000.0f}},
         {"I:Creating camera model(100):fl=5.580000,pp=0.800000,rw=4096",
          "I:Creating camera model(101):fl=2.000000,pp=1.000000,rw=1536",
          "I:Creating camera model(102):fl=10.000000,pp=1.000000,rw=768"}},
        {"camera 101 without raw width",
         0.0f,
         {{4, 1, 768}, {4, 1, 0}, {4, 1, 768}},
         true,
         {{104, 555.5f}, {100, 4000.0f}, {102, 4000.0f}},
         {"I:Creating camera model(100):fl=4.000000,pp=1.000000,rw=768",
          "I:Creating camera model(102):fl=4.000000,pp=1.000000,rw=768"}},
        {"camera 100 without raw width",
         0.0f,
         {{5.58f, 0.8f, 0}, {4, 1, 768}, {4, 1, 768}},
         false,
         {{104, 555.5f}},
         {}},
        {"camera 100 without focal length", 1e-7f, {{1e-7f, 0.8f, 4000}, {}, {}}, false, {{104, 555.5f}}, {}},
        {"camera 100 without pitch", 0.0f, {{5, -1e-7f, 4000}, {}, {}}, false, {{104, 555.5f}}, {}},
        {"clamps",
         0.0f,
         {{2000, 1e-6f, 20000}, {-5, 3000, -768}, {}},
         true,
         {{104, 555.5f}, {100, ((1000.0f / 1.0f) / 13.0f) * 1000.0f}, {101, 0.0f}},
         {"I:Creating camera model(100):fl=1000.000000,pp=0.000001,rw=10000", "E:dividsion error!",
          "I:Creating camera model(101):fl=0.000000,pp=1000.000000,rw=0", "E:dividsion error!"}},
    };
    for (const LoadCase& c : cases) {
        MDXmlParam config = ZeroConfig();
        config.fs = c.fs;
        std::memcpy(config.cameraParams, c.cams, sizeof(config.cameraParams));
        std::map<int, CameraModel> models;
        quorvel_test::LogCapture log;
        EXPECT_EQ(ZQ_ALGO::LoadCameraModel(config, models), c.ok) << c.name;
        EXPECT_EQ(log.Strings(), c.log) << c.name;
        ASSERT_EQ(models.size(), c.focal.size()) << c.name;
        for (const auto& [id, fs] : c.focal) {
            // operator[] would insert a default model for an absent id, so presence is asserted
            // before the lookup.
            ASSERT_EQ(models.count(id), 1u) << c.name << " id " << id;
            EXPECT_EQ(Peer(models[id]).Fs(), fs) << c.name << " id " << id;
        }
    }
}

TEST(LoadCameraModelTest, ReferenceAndFsModelsCarryNothingButTheFocalLength)
{
    MDXmlParam config = ZeroConfig();
    config.fs = 600.0f;
    std::map<int, CameraModel> models;
    ASSERT_TRUE(ZQ_ALGO::LoadCameraModel(config, models));
    for (int id : {100, 104}) {
        CameraModel& m = models[id];
        EXPECT_EQ(Peer(m).Fl(), 0.0f);
        EXPECT_EQ(Peer(m).Pp(), 0.0f);
        EXPECT_EQ(Peer(m).Rw(), 0);
        EXPECT_EQ(Peer(m).RefWidth(), 0);
        EXPECT_EQ(Peer(m).ZoomFactor(), 0.0f);
        EXPECT_FALSE(Peer(m).IntrinsicValid());
        EXPECT_FALSE(Peer(m).ZoomChanged());
    }
    CameraModel& ref = models[104];
    ref.SetTinyWidth(768);
    ref.SetTinyHeight(576);
    // The zoom factor is 0 here but was never marked as changed, so it is not divided by and fs
    // comes through as it is.
    ExpectScaledIdentity(ref.GetHomoMat(HomoMatrix(true)), 555.5f);
}

TEST(LoadCameraModelTest, NonFiniteValuesNeverReachTheModels)
{
    MDXmlParam config = ZeroConfig();
    config.fs = NAN;  // no magnitude above 2^-23: per-camera mode
    config.cameraParams[0] = {NAN, 1.0f, 768};
    std::map<int, CameraModel> models;
    EXPECT_TRUE(ZQ_ALGO::LoadCameraModel(config, models));
    EXPECT_EQ(Peer(models[100]).Fs(), 0.0f);
    // The map still holds camera 100 from the first load, so this also shows that a second load
    // replaces an existing model.
    config.fs = INFINITY;
    EXPECT_TRUE(ZQ_ALGO::LoadCameraModel(config, models));
    EXPECT_EQ(Peer(models[100]).Fs(), 1000.0f);
}

}  // namespace
