#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "input/gyro_log.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::ScratchDir;
using quorvel_tool_test::WriteText;

TEST(GyroLog, HeaderCommentsBlankLinesAndCrlf)
{
    const std::string path = ScratchDir() + "/gyro.csv";
    WriteText(path, "t_ns,gx_rad_s,gy_rad_s,gz_rad_s\r\n"
                    "# a comment\r\n"
                    "4328040426741000,0.003973,0.038338,0.014778\r\n"
                    "\r\n"
                    "4328040429167000, -0.5 ,1e-3,2\n");
    GyroLog log;
    std::string error;
    ASSERT_TRUE(log.Load(path, &error)) << error;
    ASSERT_EQ(log.Samples().size(), 2u);
    EXPECT_EQ(log.Samples()[0].timestampNs, 4328040426741000);
    EXPECT_DOUBLE_EQ(log.Samples()[0].y, 0.038338);
    EXPECT_DOUBLE_EQ(log.Samples()[1].x, -0.5);
    EXPECT_DOUBLE_EQ(log.Samples()[1].z, 2.0);
}

TEST(GyroLog, NoHeader)
{
    const std::string path = ScratchDir() + "/gyro.csv";
    WriteText(path, "100,1,2,3\n200,4,5,6\n");
    GyroLog log;
    std::string error;
    ASSERT_TRUE(log.Load(path, &error)) << error;
    EXPECT_EQ(log.Samples().size(), 2u);
}

struct BadRow {
    const char* name;
    std::string text;
    int line;
    const char* message;
};

void PrintTo(const BadRow& c, std::ostream* os) { *os << c.name; }

class GyroLogBad : public ::testing::TestWithParam<BadRow> {};

// One message naming the file and the line, and nothing loaded.
TEST_P(GyroLogBad, FileAndLineInTheMessage)
{
    const BadRow c = GetParam();
    const std::string path = ScratchDir() + "/gyro.csv";
    WriteText(path, c.text);
    GyroLog log;
    std::string error;
    EXPECT_FALSE(log.Load(path, &error));
    EXPECT_EQ(error.rfind(path + ": line " + std::to_string(c.line) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GyroLogBad,
    ::testing::Values(
        BadRow{"MissingField", "t,x,y,z\n1,2,3,4\n5,6,7\n", 3, "too few columns: 3, the z is in column 4"},
        BadRow{"Word", "t,x,y,z\n1,2,3,4\n2,2,abc,4\n", 3, "gyro row refused: y rate \"abc\" is not a number"},
        BadRow{"FractionalTime", "1.5,2,3,4\n", 1, "time \"1.5\" is not a whole number of nanoseconds"},
        BadRow{"NotANumber", "1,nan,3,4\n", 1, "x rate \"nan\" is not finite (NaN or infinity)"},
        BadRow{"Infinite", "1,2,inf,4\n", 1, "y rate \"inf\" is not finite"},
        BadRow{"InfiniteTime", "1,2,3,4\n-inf,2,3,4\n", 2, "time \"-inf\" is not finite"},
        BadRow{"EmptyField", "1,2,,4\n", 1, "y rate is empty"},
        BadRow{"SecondHeader", "t,x,y,z\nt,x,y,z\n", 2, "time \"t\" is not a number"},
        BadRow{"TooLargeForTheUnit", "9300000000000000000,0,0,0\n", 1, "time 9300000000000000000 is out of range"},
        BadRow{"Backwards", "10,0,0,0\n20,0,0,0\n\n15,0,0,0\n", 4, "gyro time goes backwards (15 ns after 20 ns)"}),
    [](const ::testing::TestParamInfo<BadRow>& info) { return info.param.name; });

// Real logs: named or numbered columns among others, and times in other units.
TEST(GyroLog, ColumnsByNameOrNumberAndTimeUnits)
{
    const std::string dir = ScratchDir();
    WriteText(dir + "/named.csv", "index,timestamp_us,temp,gz,gy,gx\n"
                                  "0,1000000,31.5,0.3,0.2,0.1\n"
                                  "1,1002500.5,31.5,-3,-2,-1\n");
    GyroCsvFormat named;
    std::string error;
    ASSERT_TRUE(named.ParseColumns("timestamp_us,gx,gy,gz", &error)) << error;
    ASSERT_TRUE(named.ParseTimeUnit("us", &error)) << error;
    GyroLog log;
    ASSERT_TRUE(log.Load(dir + "/named.csv", named, &error)) << error;
    ASSERT_EQ(log.Samples().size(), 2u);
    EXPECT_EQ(log.Samples()[0].timestampNs, 1000000000);
    EXPECT_EQ(log.Samples()[1].timestampNs, 1002500500);
    EXPECT_DOUBLE_EQ(log.Samples()[0].x, 0.1);
    EXPECT_DOUBLE_EQ(log.Samples()[1].z, -3.0);

    // The same by numbers, without the header; extra columns are ignored.
    WriteText(dir + "/numbered.csv", "0,1.0,31.5,0.3,0.2,0.1,extra\n1,1.0025,31.5,-3,-2,-1\n");
    GyroCsvFormat numbered;
    ASSERT_TRUE(numbered.ParseColumns("2,6,5,4", &error)) << error;
    ASSERT_TRUE(numbered.ParseTimeUnit("s", &error)) << error;
    ASSERT_TRUE(log.Load(dir + "/numbered.csv", numbered, &error)) << error;
    ASSERT_EQ(log.Samples().size(), 2u);
    EXPECT_EQ(log.Samples()[1].timestampNs, 1002500000);
    EXPECT_DOUBLE_EQ(log.Samples()[1].x, -1.0);
    WriteText(dir + "/wide.csv", "1,2,3,4,5\n");
    ASSERT_TRUE(log.Load(dir + "/wide.csv", &error)) << error;
    EXPECT_EQ(log.Samples().size(), 1u);

    // A name the header lacks, and names without a header.
    GyroCsvFormat missing;
    ASSERT_TRUE(missing.ParseColumns("t,gx,gy,gz", &error)) << error;
    EXPECT_FALSE(log.Load(dir + "/named.csv", missing, &error));
    EXPECT_EQ(error, dir + "/named.csv: line 1: no column named \"t\" in the header (for the time, --gyro-columns)");
    EXPECT_FALSE(log.Load(dir + "/numbered.csv", named, &error));
    EXPECT_EQ(error, dir + "/numbered.csv: line 1: --gyro-columns names columns, but the file has no header line");

    for (const char* bad : {"t,x,y", "t,x,y,z,w", "0,x,y,z", "t,,y,z"}) {
        GyroCsvFormat f;
        EXPECT_FALSE(f.ParseColumns(bad, &error)) << bad;
        EXPECT_EQ(error.rfind("--gyro-columns=", 0), 0u) << error;
    }
    GyroCsvFormat f;
    EXPECT_FALSE(f.ParseTimeUnit("sec", &error));
    EXPECT_EQ(error, "--gyro-time-unit=sec: ns, us, ms or s");
}

TEST(GyroLog, EmptyFile)
{
    const std::string path = ScratchDir() + "/gyro.csv";
    WriteText(path, "t,x,y,z\n");
    GyroLog log;
    std::string error;
    EXPECT_FALSE(log.Load(path, &error));
    EXPECT_EQ(error, path + ": no gyro samples");
}

TEST(GyroLog, TakeUntilHandsEachSampleOutOnce)
{
    GyroLog log;
    log.Set({{10, 0.1, 0.2, 0.3}, {20, 0, 0, 0}, {30, 0, 0, 0}, {40, 0, 0, 0}});
    AxisMap axes;
    std::vector<MdGyroInfo> out;
    log.TakeUntil(5, axes, &out);
    EXPECT_TRUE(out.empty());
    log.TakeUntil(20, axes, &out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].timestamp, 10);
    EXPECT_EQ(out[1].timestamp, 20);
    log.TakeUntil(20, axes, &out);
    EXPECT_TRUE(out.empty());
    log.TakeUntil(1000, axes, &out);
    EXPECT_EQ(out.size(), 2u);
}

TEST(AxisMap, DefaultPassesTheLogToTheLibraryUnchanged)
{
    AxisMap axes;
    EXPECT_EQ(axes.Text(), "-y,-x,-z");
    const MdGyroInfo g = axes.ToLibrary({123, 0.25, -0.5, 2.0});
    EXPECT_EQ(g.x, 0.25f);
    EXPECT_EQ(g.y, -0.5f);
    EXPECT_EQ(g.z, 2.0f);
    EXPECT_EQ(g.timestamp, 123);
}

TEST(AxisMap, CameraFrameRatesAreTurnedIntoTheLibrarysSample)
{
    // A log whose axes already are the camera frame: x right, y down, z forward.
    AxisMap axes;
    std::string error;
    ASSERT_TRUE(axes.Parse("x,+y,z", &error)) << error;
    double wx = 0;
    double wy = 0;
    double wz = 0;
    axes.CameraRate({0, 1, 2, 3}, &wx, &wy, &wz);
    EXPECT_EQ(wx, 1);
    EXPECT_EQ(wy, 2);
    EXPECT_EQ(wz, 3);
    const MdGyroInfo g = axes.ToLibrary({0, 1, 2, 3});
    EXPECT_EQ(g.x, -2.0f);  // the library's x is the (opposite) turn about the camera's y axis
    EXPECT_EQ(g.y, -1.0f);
    EXPECT_EQ(g.z, -3.0f);
    ASSERT_TRUE(axes.Parse("z,-x,y", &error));
    axes.CameraRate({0, 1, 2, 3}, &wx, &wy, &wz);
    EXPECT_EQ(wx, 3);
    EXPECT_EQ(wy, -1);
    EXPECT_EQ(wz, 2);
}

TEST(AxisMap, NamedPresets)
{
    AxisMap axes;
    std::string error;
    ASSERT_TRUE(axes.Parse("camera", &error)) << error;
    EXPECT_EQ(axes.Text(), "x,y,z");
    ASSERT_TRUE(axes.Parse("phone", &error)) << error;
    EXPECT_EQ(axes.Text(), "-y,-x,-z");
}

TEST(AxisMap, BadMappingsKeepThePreviousOne)
{
    AxisMap axes;
    for (const char* bad : {"", "x,y", "x,y,z,x", "x,x,z", "x,y,w", "--x,y,z", "xy,z,x", "x,,z"}) {
        std::string error;
        EXPECT_FALSE(axes.Parse(bad, &error)) << bad;
        EXPECT_NE(error.find("--gyro-axes="), std::string::npos) << error;
        EXPECT_EQ(axes.Text(), "-y,-x,-z");
    }
}

}  // namespace
}  // namespace quorvel_tool

namespace quorvel_tool {
namespace {

// The homography's source position for the frame centre after one frame interval of a constant camera-axes rate,
// as the library computes it from the samples the axis map makes.
void CentreSourceAfterTurn(const char* axesText, double wx, double wy, double wz, double* sx, double* sy)
{
    AxisMap axes;
    std::string error;
    ASSERT_TRUE(axes.Parse(axesText, &error)) << error;
    MDXmlParam xml{};
    xml.fs = 555.5f;
    xml.teleZoomRatio = 4.63f;
    void* env = nullptr;
    ASSERT_EQ(CreateMotionDetect(CAMERA_MOTION_ALGO, xml, &env), 0);
    // A log at 200 Hz from 0.9 s to 1.2 s (the library's 100 samples span both frame times); frames at 1.0 and 1.1 s.
    std::vector<MdGyroInfo> first;
    std::vector<MdGyroInfo> second;
    for (int64_t ms = 900; ms <= 1200; ms += 5) {
        const MdGyroInfo g = axes.ToLibrary({ms * 1000000, wx, wy, wz});
        (ms <= 1010 ? first : second).push_back(g);
    }
    CameraMotionResult r{};
    CameraMotionParam p{};
    p.tinyWidth = 768;
    p.tinyHeight = 576;
    p.cameraId = 100;
    p.zoomRatio = 1.0f;
    p.frameTime = 1000000000;
    p.gyroInfo = &first;
    ASSERT_EQ(GetCameraMotion(p, r, env), 0);
    p.frameTime = 1100000000;
    p.gyroInfo = &second;
    ASSERT_EQ(GetCameraMotion(p, r, env), 0);
    DestroyMotionDetect(env);
    const float* h = r.homoMat;
    const double x = 384;
    const double y = 288;
    const double d = h[6] * x + h[7] * y + h[8];
    *sx = (h[0] * x + h[1] * y + h[2]) / d;
    *sy = (h[3] * x + h[4] * y + h[5]) / d;
}

// What the chief header and --gyro-axes say about the axes, held through libquorvel.so: a camera panning right
// (a positive rate about its y axis, which points down) sees the picture move left, so the warp that carries the
// later frame back onto the earlier one takes each pixel from f * tan(angle) further left; tilting up (a positive
// rate about x, which points right: forward turns towards up) moves the picture down, so the source lies lower. The phone preset hands the log to the library
// unchanged: the library's x is the rate about the camera's up axis (-y), its y about the left axis (-x).
TEST(AxisMap, CameraPanningRightMovesThePictureLeftThroughTheLibrary)
{
    const double angle = 0.5 * 0.1;  // 0.5 rad/s for 100 ms
    const double shift = 555.5 * std::tan(angle);
    double sx = 0;
    double sy = 0;
    CentreSourceAfterTurn("camera", 0, 0.5, 0, &sx, &sy);
    EXPECT_NEAR(sx - 384, -shift, 0.02 * shift);
    EXPECT_NEAR(sy - 288, 0, 0.5);
    CentreSourceAfterTurn("camera", 0.5, 0, 0, &sx, &sy);
    EXPECT_NEAR(sx - 384, 0, 0.5);
    EXPECT_NEAR(sy - 288, shift, 0.02 * shift);
    // The phone convention: MdGyroInfo x = -0.5 is the same pan to the right.
    CentreSourceAfterTurn("phone", -0.5, 0, 0, &sx, &sy);
    EXPECT_NEAR(sx - 384, -shift, 0.02 * shift);
    EXPECT_NEAR(sy - 288, 0, 0.5);
    // MdGyroInfo y = -0.5 tilts it up: the picture moves down.
    CentreSourceAfterTurn("phone", 0, -0.5, 0, &sx, &sy);
    EXPECT_NEAR(sx - 384, 0, 0.5);
    EXPECT_NEAR(sy - 288, shift, 0.02 * shift);
}

}  // namespace
}  // namespace quorvel_tool
