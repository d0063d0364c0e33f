#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gyro/motion_measure.h"
#include "gyro/sync_job.h"
#include "input/frame_source.h"
#include "support/test_data.h"
#include "unit/tools/tool_test_util.h"

namespace quorvel_tool {
namespace {

using quorvel_tool_test::FileSize;
using quorvel_tool_test::ReadText;
using quorvel_tool_test::ScratchDir;

struct PhoneCase {
    const char* name;
    const char* input;  // under phone_gyro_video/
    bool needsFfmpeg;
    long frames;
    double focalTolerance;  // fraction of 574 px
};

void PrintTo(const PhoneCase& c, std::ostream* os) { *os << c.name; }

class PhoneSync : public ::testing::TestWithParam<PhoneCase> {};

// The phone clip end to end: the mounting -y,-x,-z, the offset that fits the rolling shutter's mid-readout (+11 to
// +15 ms after the start-of-frame times), and the focal length near the maker's 574 px (the crops are cut from the
// 800 px frames, not scaled, so it is 574 px for both).
TEST_P(PhoneSync, MappingOffsetAndFocalLength)
{
    const PhoneCase c = GetParam();
    const std::string data = quorvel_test::DataDir();
    if (data.empty() || !MotionMeasureAvailable() || (c.needsFfmpeg && !CommandOnPath("ffmpeg"))) {
        GTEST_SKIP() << "needs the real footage and OpenCV" << (c.needsFfmpeg ? " and ffmpeg" : "");
    }
    const std::string d = data + "/phone_gyro_video/";
    SyncJob job;
    job.input = d + c.input;
    job.gyroPath = d + "gyro.csv";
    job.frameTimesPath = d + "frames.csv";
    job.out = ScratchDir();
    SyncOutcome o;
    std::string error;
    ASSERT_EQ(RunSyncJob(job, &o, nullptr, &error), kSyncDecided) << error << SyncReportText(job, o);
    const SyncResult& r = o.result;
    EXPECT_EQ(o.frames, c.frames);
    EXPECT_EQ(o.failedPairs, 0);
    EXPECT_EQ(r.axes.Text(), "-y,-x,-z");
    EXPECT_GE(r.offsetMs, 11.0);
    EXPECT_LE(r.offsetMs, 15.0);
    EXPECT_TRUE(r.focalEstimated);
    EXPECT_NEAR(r.focalPx, 574.0, c.focalTolerance * 574.0);
    EXPECT_GT(r.confidence, 0.5);
    // With the offset at 0 the same mapping leaves at least twice as much unexplained.
    EXPECT_GT(r.baseResidualRmsPx, 2 * r.residualRmsPx);
    EXPECT_EQ(o.runFlags.substr(0, 40), "--gyro-axes=-y,-x,-z --clock-offset-ms=1");
    const std::string json = ReadText(job.out + "/sync.json");
    for (const char* key : {"\"clock_offset_ms\":", "\"gyro_axes\":\"-y,-x,-z\"",
                            "\"focal_px\":", "\"confidence\":", "\"cost_curve\":", "\"run_flags\":"}) {
        EXPECT_NE(json.find(key), std::string::npos) << key;
    }
#if QUORVEL_TOOL_HAVE_PNG
    EXPECT_GT(FileSize(job.out + "/sync.png"), 1000);
#endif
}

// The 12 crops give only 11 pairs, so their focal length is looser than the whole clip's.
INSTANTIATE_TEST_SUITE_P(Clips, PhoneSync,
                         ::testing::Values(PhoneCase{"crops", "luma_768x576/frame-100.pgm", false, 12, 0.08},
                                           PhoneCase{"jpegs", "frames_jpg/RE_frame-99.jpg", true, 103, 0.05}));

TEST(PhoneSync, KnownFocalLengthAndAxesPattern)
{
    const std::string data = quorvel_test::DataDir();
    if (data.empty() || !MotionMeasureAvailable()) {
        GTEST_SKIP() << "needs the real footage and OpenCV";
    }
    const std::string d = data + "/phone_gyro_video/";
    SyncJob job;
    job.input = d + "luma_768x576/frame-100.pgm";
    job.gyroPath = d + "gyro.csv";
    job.frameTimesPath = d + "frames.csv";
    job.axesPattern = "?y,?x,?z";
    job.knownRunFocalPx = 574;
    SyncOutcome o;
    std::string error;
    ASSERT_EQ(RunSyncJob(job, &o, nullptr, &error), kSyncDecided) << error << SyncReportText(job, o);
    EXPECT_EQ(o.result.ranking.size(), 8u);
    EXPECT_EQ(o.result.axes.Text(), "-y,-x,-z");
    EXPECT_FALSE(o.result.focalEstimated);
    EXPECT_EQ(o.result.focalPx, 574.0);
    EXPECT_EQ(o.runFlags.substr(o.runFlags.size() - 10), "--fs=574.0");
    EXPECT_GE(o.result.offsetMs, 11.0);
    EXPECT_LE(o.result.offsetMs, 15.0);
}

// Without two frames, or with a log that does not reach the frames, the job says what is missing.
TEST(SyncJob, InputsItCannotUse)
{
    if (!MotionMeasureAvailable()) {
        SyncJob job;
        SyncOutcome o;
        std::string error;
        EXPECT_EQ(RunSyncJob(job, &o, nullptr, &error), kSyncUnavailable);
        EXPECT_NE(error.find("OpenCV"), std::string::npos) << error;
        return;
    }
    const std::string dir = ScratchDir();
    quorvel_tool_test::WriteText(dir + "/gyro.csv", "1000000000,0,0,0\n1002500000,0,0,0\n");
    std::string pgm = "P5\n64 48\n255\n" + std::string(64 * 48, '\x80');
    quorvel_tool_test::WriteText(dir + "/frame-1.pgm", pgm);
    SyncJob job;
    job.input = dir + "/frame-1.pgm";
    job.gyroPath = dir + "/gyro.csv";
    SyncOutcome o;
    std::string error;
    EXPECT_EQ(RunSyncJob(job, &o, nullptr, &error), kSyncBadInput);
    EXPECT_NE(error.find("at least two frames"), std::string::npos) << error;
    quorvel_tool_test::WriteText(dir + "/frame-2.pgm", pgm);
    EXPECT_EQ(RunSyncJob(job, &o, nullptr, &error), kSyncBadInput);
    EXPECT_NE(error.find("no frame pair"), std::string::npos) << error;
    EXPECT_EQ(o.failedPairs, 1);  // a flat picture has nothing to track
    job.gyroPath = dir + "/none.csv";
    EXPECT_EQ(RunSyncJob(job, &o, nullptr, &error), kSyncBadInput);
    EXPECT_NE(error.find("quorvel gyro check"), std::string::npos) << error;
}

}  // namespace
}  // namespace quorvel_tool

namespace quorvel_tool {
namespace {

SyncOutcome SmallOutcome()
{
    SyncOutcome o;
    o.frameWidth = 800;
    o.frameHeight = 600;
    o.frames = 4;
    o.runFocalPx = 560;
    o.runFlags = "--gyro-axes=-y,-x,-z --clock-offset-ms=13.0 --fs=560.0";
    SyncResult& r = o.result;
    r.decided = false;
    r.doubts = {"too little motion: \"3\" pairs"};
    r.offsetMs = 13;
    r.focalPx = 560;
    r.focalEstimated = true;
    for (int k = 0; k < 3; ++k) {
        PairFit p;
        p.number0 = 10 + k;
        p.number1 = 11 + k;
        p.measured[1] = 5.0 * (k - 1);
        p.predicted[1] = 4.0 * (k - 1);
        r.pairs.push_back(p);
    }
    r.curveOffsetMs = {-1, 0, 1};
    r.curveCost = {2, 1, 2};
    r.curveRmsPx = {3, 2, 3};
    MappingScore m;
    m.cost = 1;
    r.ranking = {m};
    return o;
}

// The record: the result's keys, the doubts escaped, every pair with its frames.
TEST(SyncJson, KeysDoubtsAndPairs)
{
    SyncJob job;
    const std::string j = SyncJson(job, SmallOutcome());
    for (const char* key :
         {"\"decided\":false", "\"doubts\":[\"too little motion: \\\"3\\\" pairs\"]", "\"clock_offset_ms\":13",
          "\"gyro_axes\":\"x,y,z\"", "\"focal_px\":560", "\"run_flags\":\"--gyro-axes=-y,-x,-z", "\"confidence\":0",
          "\"cost_curve\":{\"offset_ms\":[-1,0,1],\"cost\":[2,1,2],\"rms_px\":[3,2,3]}",
          "{\"frame\":12,\"next_frame\":13,\"measured\":[0,5,0],\"predicted\":[0,4,0]}"}) {
        EXPECT_NE(j.find(key), std::string::npos) << key << "\n" << j;
    }
    EXPECT_EQ(j.back(), '\n');
    // An undecided result prints its doubts, not flags to use.
    const std::string text = SyncReportText(job, SmallOutcome());
    EXPECT_NE(text.find("UNDECIDED"), std::string::npos);
    EXPECT_EQ(text.find("flags for quorvel run"), std::string::npos);
}

// The plot: measured in black, the gyro's prediction in orange, the cost curve in blue.
TEST(SyncPlot, SeriesInTheirColours)
{
    std::vector<uint8_t> rgb;
    int w = 0;
    int h = 0;
    RenderSyncPlot(SmallOutcome(), &rgb, &w, &h);
    ASSERT_EQ(w, 720);
    ASSERT_EQ(h, 504);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(w) * h * 3);
    auto count = [&](uint32_t c, int y0, int y1) {
        long n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                n += p[0] == (c >> 16) && p[1] == ((c >> 8) & 255) && p[2] == (c & 255) ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_GT(count(0xe07000, 120, 240), 100);  // the dy panel's prediction
    EXPECT_GT(count(0x202020, 120, 240), 100);  // and its measurement
    EXPECT_GT(count(0x1f5fbf, 360, 480), 100);  // the cost curve
    EXPECT_EQ(count(0x1f5fbf, 0, 360), 0);
}

}  // namespace
}  // namespace quorvel_tool
