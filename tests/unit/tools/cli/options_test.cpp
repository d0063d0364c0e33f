#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"

namespace quorvel_tool {
namespace {

bool Parse(std::vector<std::string> args, Options* o, std::string* error) { return ParseOptions(args, o, error); }

TEST(Options, DefaultsAreTheDocumentedOnes)
{
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"demo"}, &o, &error)) << error;
    EXPECT_EQ(o.command, Command::kDemo);
    const PipelineConfig& p = o.pipeline;
    EXPECT_EQ(p.workWidth, 768);
    EXPECT_EQ(p.workHeight, 576);
    EXPECT_EQ(p.fit, FitMode::kRefuse);
    EXPECT_EQ(p.xml.fs, 555.5f);
    EXPECT_EQ(p.xml.teleZoomRatio, 4.63f);
    EXPECT_EQ(p.xml.uiRoiConfirmFrames, 10);
    EXPECT_EQ(p.cameraId, 100);
    EXPECT_EQ(p.zoomRatio, 1.0f);
    const MotionCalculatorParamIn& m = p.motion;
    EXPECT_EQ(m.blockCols, 32);
    EXPECT_EQ(m.blockRows, 24);
    EXPECT_EQ(m.cameraState, 1);
    EXPECT_EQ(m.motionOnFrames, 2);
    EXPECT_EQ(m.motionOffFrames, 5);
    EXPECT_EQ(m.ofThred, 0.6f);
    EXPECT_EQ(m.l2uThTinyds, 0.3f);
    EXPECT_EQ(m.m2lThTinyds, 1.0f);
    EXPECT_EQ(m.h2mThTinyds, 3.0f);
    EXPECT_EQ(m.minRegionBlocks, 3);
    EXPECT_FALSE(m.enableModel);
    EXPECT_TRUE(m.blurMode);
    EXPECT_FALSE(m.odInfo.valid);
    EXPECT_EQ(o.demo.kind, DemoKind::kObject);
    EXPECT_EQ(o.demo.focal, 555.5);
    EXPECT_EQ(o.axes.Text(), "-y,-x,-z");
}

TEST(Options, BothFlagFormsAndEveryRecord)
{
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"run", "--input", "clip.y4m", "--gyro=g.csv", "--frame-times", "t.csv", "--clock-offset-ms=13",
                       "--gyro-axes=-y,-x,-z", "--fs=574", "--ui-roi-confirm-frames=3", "--tele-zoom-ratio=3",
                       "--camera101=5.58,0.8,4096", "--camera-id=101", "--zoom-ratio=2", "--grid=16x12",
                       "--of-thred=0.3", "--motion-on-frames=0", "--motion-off-frames=9", "--camera-state=2",
                       "--l2u-th=0.5", "--m2l-th=1.5", "--h2m-th=4", "--min-region-blocks=4", "--blur-mode=off",
                       "--blur-table=1,2,3,4,5,6", "--blur-ratio-scale=2", "--object-box=0.1,0.2,0.3,0.4",
                       "--fit=crop", "--compare-compensation=on", "--tiny-size=384x288"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.input, "clip.y4m");
    EXPECT_EQ(o.frameTimesPath, "t.csv");
    EXPECT_EQ(o.clockOffsetMs, 13.0);
    const PipelineConfig& p = o.pipeline;
    EXPECT_EQ(p.xml.fs, 574.0f);
    EXPECT_EQ(p.xml.cameraParams[1].fl, 5.58f);
    EXPECT_EQ(p.xml.cameraParams[1].rw, 4096);
    EXPECT_EQ(p.cameraId, 101);
    EXPECT_EQ(p.tinyWidth, 384);
    EXPECT_EQ(p.motion.blockCols, 16);
    EXPECT_EQ(p.motion.cameraState, 2);
    EXPECT_FALSE(p.motion.blurMode);
    EXPECT_EQ(p.motion.blurTable[5], 6.0f);
    EXPECT_TRUE(p.motion.odInfo.valid);
    EXPECT_EQ(p.motion.odInfo.bottom, 0.4f);
    EXPECT_EQ(p.fit, FitMode::kCrop);
    EXPECT_EQ(o.compare, Tristate::kOn);
}

TEST(Options, Refusals)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"walk"}, "unknown command \"walk\""},
        {{"run"}, "run needs --input=CLIP"},
        {{"demo", "--colour=red"}, "unknown flag --colour"},
        {{"demo", "--fs"}, "--fs needs a value"},
        {{"demo", "stray"}, "unexpected argument \"stray\""},
        {{"demo", "--grid=33x24"}, "--grid=33x24: 1x1 up to 32x24 blocks"},
        {{"demo", "--grid=32x25"}, "--grid=32x25"},
        {{"demo", "--work-size=256x576"}, "--grid=32x24: square blocks of 6 flow rows do not fit the 64x144"},
        {{"demo", "--work-size=784x576"}, "--work-size=784x576"},
        {{"demo", "--work-size=770x576"}, "multiple of 16"},
        {{"demo", "--blur-table=1,2,2,4,5,6"}, "--blur-table=1,2,2,4,5,6: not a valid value"},
        {{"demo", "--object-box=0,0,1.5,1"}, "--object-box"},
        {{"demo", "--gyro-axes=x,x,y"}, "each of x, y and z must appear once"},
        {{"demo", "--tele-zoom-ratio=10"}, "--tele-zoom-ratio must lie between 1 and 10"},
        {{"demo", "--model=on", "--work-size=384x288", "--grid=16x12"}, "--model=on needs the 768x576"},
        {{"demo", "--fs=0"}, "demo renders with --fs"},
        {{"demo", "--scene=party"}, "--scene=party"},
        {{"run", "--input=a.y4m", "--fps=30", "--frame-times=t.csv"}, "exclude each other"},
        {{"demo", "--motion-on-frames=-1"}, "--motion-on-frames=-1"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, &o, &error)) << c.args.back();
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Options, HelpNeedsNothing)
{
    for (const char* h : {"help", "--help", "-h"}) {
        Options o;
        std::string error;
        ASSERT_TRUE(Parse({h}, &o, &error));
        EXPECT_EQ(o.command, Command::kHelp);
    }
    EXPECT_NE(UsageText().find("--grid=COLSxROWS [32x24]"), std::string::npos);
}

}  // namespace
}  // namespace quorvel_tool
