#include <gtest/gtest.h>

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
    WriteText(path,
              "t_ns,gx_rad_s,gy_rad_s,gz_rad_s\r\n"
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
    ::testing::Values(BadRow{"MissingField", "t,x,y,z\n1,2,3,4\n5,6,7\n", 3, "malformed gyro row"},
                      BadRow{"ExtraField", "1,2,3,4,5\n", 1, "malformed gyro row"},
                      BadRow{"Word", "t,x,y,z\n1,2,3,4\n2,2,abc,4\n", 3, "malformed gyro row"},
                      BadRow{"FractionalTime", "1.5,2,3,4\n", 1, "malformed gyro row"},
                      BadRow{"NotANumber", "1,nan,3,4\n", 1, "malformed gyro row"},
                      BadRow{"Infinite", "1,2,inf,4\n", 1, "malformed gyro row"},
                      BadRow{"EmptyField", "1,2,,4\n", 1, "malformed gyro row"},
                      BadRow{"SecondHeader", "t,x,y,z\nt,x,y,z\n", 2, "malformed gyro row"},
                      BadRow{"Backwards", "10,0,0,0\n20,0,0,0\n\n15,0,0,0\n", 4, "gyro time goes backwards"}),
    [](const ::testing::TestParamInfo<BadRow>& info) { return info.param.name; });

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
