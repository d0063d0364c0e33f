// The motion calculator's own steps: construction, buffers and their allocation failures, configuration, the model
// step, the per-frame driver (no-flow counting, output hold, ROI clearing, refused grids) and ArrangeOutput.
#include "motion/motion_calculator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "monotonic_clock_control.h"
#include "motion_test_util.h"
#include "nn_runtime_script.h"
#include "support/alloc_fail.h"
#include "support/log_capture.h"

namespace {

using ::testing::ElementsAre;
using quorvel_test::Peer;
using quorvel_test::BlockPattern;
using quorvel_test::DefaultParamIn;
using quorvel_test::FlowField;
using quorvel_test::kGridRows;
using quorvel_test::LogCapture;
using ZQ_ALGO::MotionCalculator;

// A hand-driven monotonic clock.
struct FakeClock {
    // Starts well above zero because a hold start time of 0 stands for "no hold running"; a clock
    // that began at 0 could not tell a hold that has just started from none.
    int64_t nowMs = 10000;
    static int64_t Read(void* user) { return static_cast<FakeClock*>(user)->nowMs; }
    // Registers the address of this object, so it has to stay where it was built for as long as
    // the calculator reads the time. A copy would not be registered itself, and its destructor
    // would take the original's source away.
    FakeClock() { ZQ_PLATFORM::SetMonotonicSourceForTest(&FakeClock::Read, this); }
    // Withdraws the source together with its pointer; otherwise the next reading of the clock in a
    // later test would go through an object that no longer exists.
    ~FakeClock() { ZQ_PLATFORM::SetMonotonicSourceForTest(nullptr, nullptr); }
};

// A 4 x 4 square of moving blocks with its top-left block at (r, c); refinement keeps all but its corners.
void PaintSquare(FlowField& f, int r, int c, float dx, float dy)
{
    // Rows r to r + 3 and columns c to c + 3 are painted, with no clipping here. At (5, 5) that is
    // blocks 5 to 8 both ways, 16 blocks, of which 12 are left once refinement has dropped the
    // corners. Callers must leave room for the square within the grid.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            f.SetBlock(r + i, c + j, kGridRows, dx, dy);
        }
    }
}

// The record is cleared as raw memory, so a field added later starts at zero as well, without a
// change here.
MdParamOut ZeroOut()
{
    MdParamOut out;
    std::memset(&out, 0, sizeof(out));
    return out;
}

// Compares bytes rather than fields, so a write to whichever field of the record is noticed,
// including those no test names. Padding counts too, which is why the record must have been
// cleared with memset before the call under test, as NoFlow does.
bool AllZero(const MdParamOut& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&out);
    for (size_t i = 0; i < sizeof(out); ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

// Counts the runtime calls journalled so far under a given name. The journal is emptied by
// ResetNnrt, so within a fixture test the count covers everything since SetUp, not just the last
// frame.
int JournalCount(const std::string& prefix)
{
    int n = 0;
    for (const std::string& line : quorvel_nnrt::NnrtJournal()) {
        // Searching backwards from position 0 can match at the start of the line only, which makes
        // this a prefix test. A name that begins another name would therefore count the longer one
        // as well.
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

// Pins the state between construction and AllocateBuffer. The null pointers matter most: a
// calculator may be destroyed before or halfway through the allocation, and the failure test
// further down tells obtained buffers from missing ones by comparing with null.
TEST(MotionCalculatorInit, MembersStartAtTheirInitialValues)
{
    MotionCalculator calc;
    EXPECT_EQ(Peer(calc).BlockFlowX(), nullptr);
    EXPECT_EQ(Peer(calc).BlockFlowY(), nullptr);
    EXPECT_EQ(Peer(calc).LabelParent(), nullptr);
    EXPECT_EQ(Peer(calc).LabelMap(), nullptr);
    EXPECT_EQ(Peer(calc).MotionMap(), nullptr);
    EXPECT_EQ(Peer(calc).ZeroLabelRow(), nullptr);
    EXPECT_EQ(Peer(calc).ZeroMapRow(), nullptr);
    EXPECT_FALSE(Peer(calc).RoiEffective());
    EXPECT_FALSE(Peer(calc).BlurMode());
    // The tolerance for calls without a flow starts full, so a calculator whose very first calls
    // bring no flow still gets four of them before it resets.
    EXPECT_EQ(Peer(calc).HoldFrames(), 4);
    EXPECT_EQ(Peer(calc).HoldStartMs(), 0);
    EXPECT_EQ(Peer(calc).SrcHeight(), 0);
    EXPECT_EQ(Peer(calc).SrcWidth(), 0);
    EXPECT_EQ(Peer(calc).FlowHeight(), 0);
    EXPECT_EQ(Peer(calc).FlowWidth(), 0);
    EXPECT_EQ(Peer(calc).BlockCols(), 0);
    EXPECT_EQ(Peer(calc).BlockRows(), 0);
    EXPECT_EQ(Peer(calc).UiRoiCount(), 0);
    EXPECT_EQ(Peer(calc).HeightBlurRtio(), 1.0f);
    EXPECT_EQ(Peer(calc).WidthBlurRatio(), 1.0f);
    EXPECT_EQ(Peer(calc).MeanSpeed(), 0.0f);
    EXPECT_EQ(Peer(calc).MotionOnFrames(), 0);
    EXPECT_EQ(Peer(calc).MotionOffFrames(), 0);
    EXPECT_EQ(Peer(calc).ValidRegionNum(), 0);
    EXPECT_EQ(Peer(calc).OdInfo().left, 0.0f);
    EXPECT_FALSE(Peer(calc).OdInfo().valid);
    EXPECT_EQ(Peer(calc).OfThred(), 0.145152f);
    EXPECT_EQ(Peer(calc).MinRegionDensity(), 0.5f);
    EXPECT_EQ(Peer(calc).UiRoiConfirmFrames(), 10);
    EXPECT_EQ(Peer(calc).BorderMargin(), 1);
    EXPECT_EQ(Peer(calc).MinRegionBlocks(), 3);
    EXPECT_EQ(Peer(calc).FlowResult(), nullptr);
    EXPECT_EQ(Peer(calc).ParamOut(), nullptr);
    EXPECT_EQ(Peer(calc).RegionInfo(), nullptr);
    EXPECT_EQ(Peer(calc).SpeedInfo(), nullptr);
    EXPECT_EQ(Peer(calc).MotionInfo(), nullptr);
    for (float v : Peer(calc).BlurTable()) {
        EXPECT_EQ(v, 0.0f);
    }
    // The postprocessor holds its own pointers to the three records. They are null until
    // AllocateBuffer binds them, a separate step from obtaining the records.
    EXPECT_EQ(Peer(Peer(calc).Postprocessor()).RegionInfo(), nullptr);
    EXPECT_EQ(Peer(Peer(calc).Postprocessor()).SpeedInfo(), nullptr);
    EXPECT_EQ(Peer(Peer(calc).Postprocessor()).MotionInfo(), nullptr);
    EXPECT_EQ(Peer(calc).FlowOut(), nullptr);
    EXPECT_EQ(Peer(calc).PrevImg(), nullptr);
    EXPECT_EQ(Peer(calc).CurrImg(), nullptr);
    EXPECT_FALSE(Peer(calc).ModelRunner().IsCreated());
}

// Compares by value, so a floating-point -0.0 passes here where a byte comparison would reject it.
// The pointer is not checked: p must point to at least n elements, and a null buffer crashes
// rather than fails the expectation.
template <typename T>
bool Zeroed(const T* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(MotionCalculatorBuffers, AllocateBufferObtainsZeroedBuffersAndBindsTheRecords)
{
    MotionCalculator calc;
    // Sets the allocation counter back after the calculator is built, so that the count below
    // belongs to AllocateBuffer alone.
    quorvel_test::ResetAllocFailure();
    ASSERT_TRUE(calc.AllocateBuffer());
    // Seven block buffers, three records and three model buffers make 13. The failure test lists
    // the same 13 in its table, so a new allocation needs a change in both places.
    EXPECT_EQ(quorvel_test::NothrowAllocCount(), 13);
    // The sizes follow from the largest grid and the model's image: 32 x 24 blocks give 768
    // entries, a zero row is 32 wide, two flow planes of 192 x 144 give 55296 floats, and an input
    // image of 192 x 128 gives 24576.
    EXPECT_TRUE(Zeroed(Peer(calc).BlockFlowX(), 768));
    EXPECT_TRUE(Zeroed(Peer(calc).BlockFlowY(), 768));
    EXPECT_TRUE(Zeroed(Peer(calc).LabelMap(), 768));
    EXPECT_TRUE(Zeroed(Peer(calc).LabelParent(), 1000));
    EXPECT_TRUE(Zeroed(Peer(calc).MotionMap(), 768));
    EXPECT_TRUE(Zeroed(Peer(calc).ZeroLabelRow(), 32));
    EXPECT_TRUE(Zeroed(Peer(calc).ZeroMapRow(), 32));
    EXPECT_TRUE(Zeroed(Peer(calc).FlowOut(), 55296));
    EXPECT_TRUE(Zeroed(Peer(calc).PrevImg(), 24576));
    EXPECT_TRUE(Zeroed(Peer(calc).CurrImg(), 24576));
    EXPECT_TRUE(Zeroed(Peer(calc).RegionInfo()->roiArray[0].reserved, 4));
    // The region record shares the calculator's buffers instead of holding copies. The pointers
    // must be identical, or the labelling would work on other memory than the calculator reads.
    EXPECT_EQ(Peer(calc).RegionInfo()->labelParent, Peer(calc).LabelParent());
    EXPECT_EQ(Peer(calc).RegionInfo()->motionMap, Peer(calc).MotionMap());
    EXPECT_EQ(Peer(calc).RegionInfo()->zeroLabelRow, Peer(calc).ZeroLabelRow());
    EXPECT_EQ(Peer(calc).RegionInfo()->zeroMapRow, Peer(calc).ZeroMapRow());
    EXPECT_EQ(Peer(Peer(calc).Postprocessor()).RegionInfo(), Peer(calc).RegionInfo());
    EXPECT_EQ(Peer(Peer(calc).Postprocessor()).SpeedInfo(), Peer(calc).SpeedInfo());
    EXPECT_EQ(Peer(Peer(calc).Postprocessor()).MotionInfo(), Peer(calc).MotionInfo());
    EXPECT_EQ(Peer(calc).MotionInfo()->previewState, 0);
    EXPECT_EQ(Peer(calc).SpeedInfo()->prevSpeedLevel, 0);
}

// The n-th allocation of AllocateBuffer fails: it stops there, the earlier buffers stay for the destructor.
TEST(MotionCalculatorBuffers, EachAllocationFailureStopsTheStep)
{
    // One row per allocation, in the order AllocateBuffer makes them. The order carries meaning:
    // row n - 1 is the allocation that fails in round n, so swapping two allocations in the
    // calculator means swapping their rows. The getters capture nothing, which lets them convert
    // to plain function pointers.
    struct Step {
        const char* what;
        const void* (*get)(MotionCalculator&);
        const char* line;  // nullptr: silent
    };
    const Step steps[] = {
        {"mBlockFlowX", [](MotionCalculator& c) -> const void* { return Peer(c).BlockFlowX(); }, nullptr},
        {"mBlockFlowY", [](MotionCalculator& c) -> const void* { return Peer(c).BlockFlowY(); }, nullptr},
        {"mLabelMap", [](MotionCalculator& c) -> const void* { return Peer(c).LabelMap(); }, nullptr},
        {"mLabelParent", [](MotionCalculator& c) -> const void* { return Peer(c).LabelParent(); }, nullptr},
        {"mMotionMap", [](MotionCalculator& c) -> const void* { return Peer(c).MotionMap(); }, nullptr},
        {"mZeroLabelRow", [](MotionCalculator& c) -> const void* { return Peer(c).ZeroLabelRow(); }, nullptr},
        {"mZeroMapRow", [](MotionCalculator& c) -> const void* { return Peer(c).ZeroMapRow(); }, nullptr},
        {"mSpeedInfo", [](MotionCalculator& c) -> const void* { return Peer(c).SpeedInfo(); }, nullptr},
        {"mMotionInfo", [](MotionCalculator& c) -> const void* { return Peer(c).MotionInfo(); }, nullptr},
        {"mRegionInfo", [](MotionCalculator& c) -> const void* { return Peer(c).RegionInfo(); }, nullptr},
        {"flowOut", [](MotionCalculator& c) -> const void* { return Peer(c).FlowOut(); },
         "allocate memory for flowOut fail"},
        {"prevImg", [](MotionCalculator& c) -> const void* { return Peer(c).PrevImg(); },
         "allocate memory for prevImg fail"},
        {"currImg", [](MotionCalculator& c) -> const void* { return Peer(c).CurrImg(); },
         "allocate memory for currImg fail"},
    };
    const int count = static_cast<int>(sizeof(steps) / sizeof(steps[0]));
    for (int n = 1; n <= count; ++n) {
        // A fresh calculator for each round. Its destructor runs at the end of the round on a
        // partly allocated object, so the loop also exercises the release of whatever had been
        // obtained by then.
        MotionCalculator calc;
        LogCapture log;
        bool ok;
        {
            // The failure is limited to this inner block, so the checks and their messages
            // afterwards can allocate normally.
            quorvel_test::ScopedAllocFailure fail(n);
            ok = calc.AllocateBuffer();
        }
        EXPECT_FALSE(ok) << n;
        for (int i = 0; i < count; ++i) {
            // Splits the table at the failing step. With n = 11, rows 0 to 9 must hold a buffer,
            // while flowOut, prevImg and currImg must still be null: the step gives up at once and
            // neither skips the failed buffer nor tries the later ones.
            if (i < n - 1) {
                EXPECT_NE(steps[i].get(calc), nullptr) << "failure " << n << ", " << steps[i].what;
            } else {
                EXPECT_EQ(steps[i].get(calc), nullptr) << "failure " << n << ", " << steps[i].what;
            }
        }
        const char* line = steps[n - 1].line;
        if (line == nullptr) {
            EXPECT_TRUE(log.Strings("EWI").empty()) << n;
        } else {
            EXPECT_THAT(log.Strings("EWI"), ElementsAre(std::string("E:") + line)) << n;
        }
        // The records are bound only once everything was obtained.
        EXPECT_EQ(Peer(Peer(calc).Postprocessor()).RegionInfo(), nullptr) << n;
    }
}

TEST(MotionCalculatorConfig, ConfirmFramesAreLimitedToZeroToFifty)
{
    struct Case {
        int32_t given, taken;
    };
    // Values on both sides of each limit: -5 is raised to 0 and 51 is lowered to 50, while 0, 1
    // and 50 pass unchanged. A value out of range is adjusted without failing the load, so the
    // call returns true in each case.
    const Case cases[] = {{-5, 0}, {0, 0}, {1, 1}, {50, 50}, {51, 50}, {99, 50}};
    for (const Case& k : cases) {
        MotionCalculator calc;
        MDXmlParam config;
        std::memset(&config, 0, sizeof(config));
        config.uiRoiConfirmFrames = k.given;
        EXPECT_TRUE(calc.LoadAlgoParam(config));
        EXPECT_EQ(Peer(calc).UiRoiConfirmFrames(), k.taken) << k.given;
    }
}

// Gives every test a ready calculator and one pair of input and output records that live as long
// as the test. Changes to in therefore stay in force from frame to frame, and out carries over
// whatever the frame before left in it.
class MotionCalculatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears script and journal before the calculator is made, so a model scripted by an
        // earlier test cannot answer here and the call counts start from zero.
        quorvel_nnrt::ResetNnrt();
        calc = quorvel_test::MakeCalculator();
        ASSERT_NE(calc, nullptr);
        in = DefaultParamIn();
        out = ZeroOut();
    }
    void TearDown() override
    {
        // The calculator goes before the runtime is reset, so that anything it still holds from
        // the runtime is given back while the test's script is in place.
        calc.reset();
        quorvel_nnrt::ResetNnrt();
    }

    // Leaves out as it stands. Several tests depend on this, since they check that a frame keeps
    // fields published earlier or leaves a marker value alone.
    void Frame(FlowField& f) { calc->Process(f.record, in, out, MD_OUTPUT_NORMAL); }
    // As GetMotionState does it when no flow is given.
    void NoFlow(OpticalFlowResult& record)
    {
        std::memset(&out, 0, sizeof(out));
        calc->Process(record, in, out, MD_OUTPUT_NO_FLOW);
    }

    // One frame is enough to confirm motion with the default parameters. A failing ASSERT returns
    // from this helper only, so the calling test goes on and may report further failures that
    // follow from the first.
    void ConfirmMotion()
    {
        FlowField f;
        PaintSquare(f, 5, 5, 3.0f, 0.0f);
        Frame(f);
        ASSERT_EQ(Peer(*calc).MotionInfo()->previewState, 1);
        ASSERT_EQ(out.motionState, 1);
    }

    std::unique_ptr<MotionCalculator> calc;
    MotionCalculatorParamIn in;
    MdParamOut out;
};

// The plain path through Process: the flow is averaged into blocks, the region found and judged,
// and the result published in the same call.
TEST_F(MotionCalculatorTest, FrameWithARegionConfirmsMotionAndPublishes)
{
    FlowField f;
    PaintSquare(f, 5, 5, 3.0f, 0.0f);
    Frame(f);
    EXPECT_EQ(Peer(*calc).ValidRegionNum(), 1);
    EXPECT_EQ(Peer(*calc).RegionInfo()->roiArray[0].blockCount, 12);
    EXPECT_EQ(Peer(*calc).MotionInfo()->motionRatio, 2.0f);  // 16 of 768 before refinement
    EXPECT_EQ(out.motionState, 1);
    EXPECT_EQ(out.motionStateCopy1, 1);
    EXPECT_EQ(out.motionStateCopy2, 1);
    EXPECT_EQ(Peer(*calc).HoldFrames(), 4);
    // The caller's records were borrowed for the call only.
    EXPECT_EQ(Peer(*calc).FlowResult(), nullptr);
    EXPECT_EQ(Peer(*calc).ParamOut(), nullptr);
    EXPECT_EQ(Peer(*calc).MotionInfo()->cameraState, 1);
    EXPECT_EQ(Peer(*calc).HeightBlurRtio(), 10.0f);
    EXPECT_EQ(Peer(*calc).WidthBlurRatio(), 10.0f);
}

// Two identical frames show which state a log line describes. The judgement line is written before
// the new region is known, so frame one reports 0 blocks and no motion, and frame two reports the
// 12 blocks and the confirmed state that frame one left behind.
TEST_F(MotionCalculatorTest, FrameLogsItsInputsAtDebug)
{
    FlowField f;
    PaintSquare(f, 5, 5, 3.0f, 0.0f);
    // Halves the ratio of 10 that a frame has with the default scale, giving the 5.000000 expected
    // in the log.
    in.blurRatioScale = 0.5f;
    LogCapture log;
    Frame(f);
    Frame(f);
    const std::vector<std::string> lines = log.Strings("D");
    auto has = [&lines](const std::string& line) { return std::count(lines.begin(), lines.end(), "D:" + line); };
    EXPECT_EQ(has("roiArray=0, previewState=0, judgeMotion=0"), 1);
    EXPECT_EQ(has("roiArray=12, previewState=1, judgeMotion=0"), 1);
    EXPECT_EQ(has("widthBlurRatio = 5.000000, heightBlurRtio = 5.000000"), 2);
    EXPECT_EQ(has("ofThred=0.145152, h2mThTinyds=4.000000, m2lThTinyds=2.000000, l2uThTinyds=1.000000"), 2);
    // The first line of a frame is the judgement, before the ratios and the thresholds.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "D:roiArray=0, previewState=0, judgeMotion=0");
    EXPECT_EQ(lines[1], "D:widthBlurRatio = 5.000000, heightBlurRtio = 5.000000");
    EXPECT_EQ(lines[2], "D:ofThred=0.145152, h2mThTinyds=4.000000, m2lThTinyds=2.000000, l2uThTinyds=1.000000");
}

TEST_F(MotionCalculatorTest, FrameParametersAreTakenAndTheBlurTableOnlyInBlurMode)
{
    FlowField f;
    in.blockCols = 16;
    in.blockRows = 12;
    in.ofThred = 0.25f;
    in.minRegionBlocks = 5;
    in.h2mThTinyds = 9.0f;
    in.m2lThTinyds = 8.0f;
    in.l2uThTinyds = 7.0f;
    // The marker is present in both frames, and the blur flag is the one input that changes
    // between them. That shows the table is ignored without blur mode, rather than merely absent.
    in.blurTable[0] = 42.0f;
    Frame(f);
    EXPECT_EQ(Peer(*calc).BlockCols(), 16);
    EXPECT_EQ(Peer(*calc).BlockRows(), 12);
    EXPECT_EQ(Peer(*calc).OfThred(), 0.25f);
    EXPECT_EQ(Peer(*calc).MinRegionBlocks(), 5);
    EXPECT_EQ(Peer(*calc).SpeedInfo()->h2mThTinyds, 9.0f);
    EXPECT_EQ(Peer(*calc).SpeedInfo()->m2lThTinyds, 8.0f);
    EXPECT_EQ(Peer(*calc).SpeedInfo()->l2uThTinyds, 7.0f);
    EXPECT_EQ(Peer(*calc).BlurTable()[0], 0.0f);
    EXPECT_FALSE(Peer(*calc).BlurMode());
    in.blurMode = true;
    Frame(f);
    EXPECT_EQ(Peer(*calc).BlurTable()[0], 42.0f);
    EXPECT_TRUE(Peer(*calc).BlurMode());
}

// The tolerance counts 4, 3, 2, 1, 0 over the first four calls, which touch neither the motion
// record nor the cleared output. The fifth finds it used up and resets the state, and the counter
// stays at 0 instead of going negative.
TEST_F(MotionCalculatorTest, FiveNoFlowCallsKeepTheStateFourTimesThenReset)
{
    ConfirmMotion();
    // Values set by hand that one moving square would not yield, so that the checks can tell a
    // kept field from one computed anew.
    Peer(*calc).MotionInfo()->speedLevel = 2;
    Peer(*calc).MotionInfo()->speedDirection = 5;
    Peer(*calc).MotionInfo()->massCenterX = 9;
    OpticalFlowResult none;
    std::memset(&none, 0, sizeof(none));
    for (int call = 1; call <= 4; ++call) {
        NoFlow(none);
        EXPECT_EQ(Peer(*calc).HoldFrames(), 4 - call) << call;
        EXPECT_EQ(Peer(*calc).MotionInfo()->previewState, 1) << call;
        EXPECT_EQ(Peer(*calc).MotionInfo()->speedLevel, 2) << call;
        EXPECT_EQ(Peer(*calc).MotionInfo()->massCenterX, 9) << call;
        EXPECT_TRUE(AllZero(out)) << call;
    }
    in.cameraState = 2;
    NoFlow(none);
    const MdMotionInfo& info = *Peer(*calc).MotionInfo();
    EXPECT_EQ(info.previewState, 0);
    EXPECT_EQ(info.speedLevel, 0);
    EXPECT_EQ(info.speedDirection, 0);
    EXPECT_EQ(info.motionCount, 0);
    EXPECT_EQ(info.stillCount, 0);
    EXPECT_EQ(info.massCenterX, 0);
    EXPECT_EQ(info.motionRatio, 0.0f);
    EXPECT_EQ(info.cameraState, 2);  // set this call, kept by the reset
    // On a reset the first copy is 1 while the state itself and the second copy are 0. The three
    // fields are equal after a normal frame, so here they must not be treated as interchangeable.
    EXPECT_EQ(out.motionStateCopy1, 1);
    EXPECT_EQ(out.motionStateCopy2, 0);
    EXPECT_EQ(out.motionState, 0);
    EXPECT_EQ(Peer(*calc).HoldFrames(), 0);
    // Every further call resets again; a flow restores the tolerance.
    NoFlow(none);
    EXPECT_EQ(out.motionStateCopy1, 1);
    FlowField f;
    Frame(f);
    EXPECT_EQ(Peer(*calc).HoldFrames(), 4);
}

TEST_F(MotionCalculatorTest, ResetClearsTheGridAndMaskFieldsOfTheOutput)
{
    // Uses up the tolerance directly, since the accessor returns a reference. The very next call
    // without a flow is then the resetting one.
    Peer(*calc).HoldFrames() = 0;
    out.gridWidth = 16;
    out.gridHeight = 12;
    out.uiRoiValid = 1;
    std::memset(out.blockMask, 0xFF, sizeof(out.blockMask));
    // Marks a field the reset leaves alone. The reset clears chosen fields, not the whole record,
    // so wiping it with memset would fail here.
    out.reserved3[0] = 0x5A;
    OpticalFlowResult none;
    std::memset(&none, 0, sizeof(none));
    calc->Process(none, in, out, static_cast<MDOutputMode>(7));  // any mode but 0 means no flow
    EXPECT_EQ(out.gridWidth, 0);
    EXPECT_EQ(out.gridHeight, 0);
    EXPECT_EQ(out.uiRoiValid, 0);
    EXPECT_TRUE(Zeroed(out.blockMask, sizeof(out.blockMask)));
    EXPECT_EQ(out.reserved3[0], 0x5A);
    EXPECT_EQ(out.motionStateCopy1, 1);
}

// Follows one hold from start to end. Internally the motion ends at once and previewState drops to
// 0, while the published state stays at 1 until the time is over. The two may differ during a
// hold, so neither can stand in for the other.
TEST_F(MotionCalculatorTest, OutputHoldAfterCameraStateTwoToThree)
{
    FakeClock clock;
    in.cameraState = 2;
    ConfirmMotion();
    // Motion stops while the camera changes state: the published state stays frozen for more than 500 ms.
    FlowField still;
    in.cameraState = 3;
    clock.nowMs = 20000;
    Frame(still);
    EXPECT_EQ(Peer(*calc).HoldStartMs(), 20000);
    EXPECT_EQ(Peer(*calc).MotionInfo()->previewState, 0);
    EXPECT_EQ(out.motionState, 1);
    clock.nowMs = 20500;  // a difference of exactly 500 still holds
    Frame(still);
    EXPECT_EQ(out.motionState, 1);
    EXPECT_EQ(Peer(*calc).HoldStartMs(), 20000);
    // 20501 - 20000 = 501 is the first difference above the limit. This same frame ends the hold,
    // publishes the real state and sets the start time back to 0.
    clock.nowMs = 20501;
    Frame(still);
    EXPECT_EQ(out.motionState, 0);
    EXPECT_EQ(out.motionStateCopy1, 0);
    EXPECT_EQ(Peer(*calc).HoldStartMs(), 0);
    // 3 then 3 again: no new hold.
    ConfirmMotion();
    EXPECT_EQ(Peer(*calc).HoldStartMs(), 0);
}

// The counterpart of the hold test: the camera state again becomes 3 as motion stops, but it comes
// from 1. The end of motion is then published in the same frame.
TEST_F(MotionCalculatorTest, NoHoldWithoutAStateTwoBefore)
{
    FakeClock clock;
    in.cameraState = 1;
    ConfirmMotion();
    in.cameraState = 3;
    FlowField still;
    Frame(still);
    EXPECT_EQ(Peer(*calc).HoldStartMs(), 0);
    EXPECT_EQ(out.motionState, 0);
}

TEST_F(MotionCalculatorTest, TwoSurvivingRegionsClearTheRoi)
{
    FlowField f;
    // The squares cover rows 3 to 6 with columns 3 to 6, and rows 12 to 15 with columns 20 to 23.
    // The wide gap keeps refinement and labelling from joining them into one region.
    PaintSquare(f, 3, 3, 3.0f, 0.0f);
    PaintSquare(f, 12, 20, 3.0f, 0.0f);
    in.blurMode = true;  // the tracking step then leaves the region box in place
    // Four different non-zero values, so that a field left out of the clearing shows up, and shows
    // which one it is. Motion is confirmed in this frame, so the clearing comes from the number of
    // regions and not from missing motion.
    out.top_left_x = 11;
    out.top_left_y = 22;
    out.bottom_right_x = 33;
    out.bottom_right_y = 44;
    Frame(f);
    EXPECT_EQ(Peer(*calc).ValidRegionNum(), 2);
    EXPECT_EQ(Peer(*calc).MotionInfo()->previewState, 1);
    EXPECT_EQ(out.top_left_x, 0);
    EXPECT_EQ(out.top_left_y, 0);
    EXPECT_EQ(out.bottom_right_x, 0);
    EXPECT_EQ(out.bottom_right_y, 0);
}

TEST_F(MotionCalculatorTest, NoConfirmedMotionClearsTheRoiEveryFrameAfterRecordingIt)
{
    // Blur mode without a region: no step before the end of the frame touches the four ROI fields.
    in.blurMode = true;
    FlowField still;
    for (int frame = 0; frame < 3; ++frame) {
        // The left edge changes with the frame, which proves that the previous box is recorded
        // anew each time. The recording must come before the clearing; in the other order prevRoi
        // would hold four zeros.
        out.top_left_x = 10 + frame;
        out.bottom_right_x = 20;
        out.top_left_y = 30;
        out.bottom_right_y = 40;
        Frame(still);
        EXPECT_EQ(Peer(*calc).MotionInfo()->previewState, 0);
        EXPECT_EQ(out.top_left_x, 0) << frame;
        EXPECT_EQ(out.top_left_y, 0) << frame;
        EXPECT_EQ(out.bottom_right_x, 0) << frame;
        EXPECT_EQ(out.bottom_right_y, 0) << frame;
        // What stood in the record before the clearing, in the order left, right, top, bottom.
        const int32_t* prev = Peer(*calc).RegionInfo()->prevRoi;
        EXPECT_EQ(prev[0], 10 + frame);
        EXPECT_EQ(prev[1], 20);
        EXPECT_EQ(prev[2], 30);
        EXPECT_EQ(prev[3], 40);
    }
}

TEST_F(MotionCalculatorTest, GridsBeyondTheBlockBuffersAreNotAnalysed)
{
    struct Case {
        int cols, rows;
    };
    // Each dimension has its own limit. 33 x 24 and 32 x 25 go one step over on one side, and 1000
    // x 1 has a fitting row count but far too many columns.
    const Case cases[] = {{33, 24}, {32, 25}, {64, 48}, {1000, 1}};
    for (const Case& k : cases) {
        FlowField f;
        f.Fill(3.0f, 0.0f);
        in.blockCols = k.cols;
        in.blockRows = k.rows;
        out = ZeroOut();
        // A value the calculator does not publish itself; finding it unchanged shows that the
        // refused frame stopped before the output was written.
        out.motionState = 7;
        LogCapture log;
        Frame(f);
        EXPECT_EQ(log.Count('E', "block grid " + std::to_string(k.cols) + " x " + std::to_string(k.rows) +
                                     " exceeds 32 x 24, frame not analysed"),
                  1);
        EXPECT_EQ(out.motionState, 7);  // not published
        EXPECT_EQ(Peer(*calc).MotionInfo()->motionRatio, 0.0f);
        EXPECT_EQ(Peer(*calc).HoldFrames(), 4);
    }
    // The largest grid that fits is analysed.
    FlowField f;
    PaintSquare(f, 5, 5, 3.0f, 0.0f);
    in.blockCols = 32;
    in.blockRows = 24;
    Frame(f);
    EXPECT_EQ(out.motionState, 1);
}

TEST_F(MotionCalculatorTest, ZeroAndNegativeGridsAreReportedAndStayInBounds)
{
    struct Case {
        int cols, rows;
    };
    // The pair -32 and -24 multiplies to +768, exactly the number of blocks that fit, so a limit
    // on the product alone would let it through. Moving flow is supplied everywhere, so a region
    // count of 0 comes from the grid and not from a still picture.
    const Case cases[] = {{0, 0}, {32, 0}, {0, 24}, {-4, 6}, {4, -6}, {-32, -24}};
    for (const Case& k : cases) {
        FlowField f;
        f.Fill(3.0f, 0.0f);
        in.blockCols = k.cols;
        in.blockRows = k.rows;
        Frame(f);
        EXPECT_EQ(Peer(*calc).RegionInfo()->roiArray[0].blockCount, 0) << k.cols << "x" << k.rows;
        EXPECT_EQ(Peer(*calc).MotionInfo()->previewState, 0);
    }
}

// The label map is not emptied between frames. If refinement fails and labelling is skipped,
// counting regions from the map would find the old square again and keep motion alive in a still
// picture. The frame must count as having no region.
TEST_F(MotionCalculatorTest, FailedRefinementDoesNotCountTheLabelsOfTheFrameBefore)
{
    ConfirmMotion();
    ASSERT_NE(Peer(*calc).LabelMap()[6 * 32 + 6], 0);  // the square's labels stay in the label map after the frame
    FlowField still;
    LogCapture log;
    {
        // Entered after the flow and the log capture exist, so that the first allocation to fail
        // belongs to the frame.
        quorvel_test::ScopedAllocFailure fail(1);  // the refinement's row buffer
        Frame(still);
    }
    EXPECT_EQ(log.Count('E', "allocate memory for vsum fail"), 1);
    EXPECT_EQ(Peer(*calc).RegionInfo()->roiArray[0].blockCount, 0);
    EXPECT_EQ(Peer(*calc).ValidRegionNum(), 0);
    EXPECT_EQ(Peer(*calc).MotionInfo()->previewState, 0);
}

TEST_F(MotionCalculatorTest, CheckerboardOfMovingBlocksHandsOutMoreLabelsThanTheTableHolds)
{
    // The board survives refinement (five of nine), and every surviving block is a region of its own.
    FlowField f;
    // 384 of the 768 blocks move, hence the ratio of 50. A moving block away from the edge has
    // itself and four diagonal neighbours moving in its 3 x 3 window, while a still block has only
    // four. The survivors touch at corners only, which does not join them, and single blocks are
    // too small to count as a region.
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 32; ++c) {
            if ((r + c) % 2 == 0) {
                f.SetBlock(r, c, kGridRows, 3.0f, 0.0f);
            }
        }
    }
    // Repeated so that labels and parents left by one frame are present when the next begins; the
    // result must not drift.
    for (int frame = 0; frame < 3; ++frame) {
        Frame(f);
        EXPECT_EQ(Peer(*calc).MotionInfo()->motionRatio, 50.0f);
        EXPECT_EQ(Peer(*calc).ValidRegionNum(), 0);
        EXPECT_EQ(Peer(*calc).RegionInfo()->roiArray[0].blockCount, 0);
        EXPECT_EQ(out.motionState, 0);
    }
}

TEST_F(MotionCalculatorTest, ArrangeOutputPublishesOrKeepsTheSpeedFields)
{
    // Process sets this pointer for the length of a call and clears it again. Calling
    // ArrangeOutput by itself therefore needs it set by hand.
    Peer(*calc).ParamOut() = &out;
    MdMotionInfo& info = *Peer(*calc).MotionInfo();
    MdSpeedInfo& speed = *Peer(*calc).SpeedInfo();
    info.previewState = 1;
    info.speedLevel = 2;
    info.speedDirection = 7;
    info.motionRatio = 12.0f;
    speed.dirBinCount = 3;
    speed.blurValue = 2.5f;
    calc->ArrangeOutput();
    EXPECT_EQ(out.motionState, 1);
    EXPECT_EQ(out.speedLevel, 2);
    EXPECT_EQ(out.speedDirection, 7);
    EXPECT_EQ(out.motionRatio, 12u);
    EXPECT_EQ(out.directionSpread, 3);
    EXPECT_EQ(out.blurLevel, 2.5);
    EXPECT_EQ(out.motionStateCopy1, 1);
    EXPECT_EQ(out.motionStateCopy2, 1);
    // Motion with a speed level of 0: the five fields keep what they held.
    info.speedLevel = 0;
    // New values in all the sources, so a field that was published after all would differ from
    // what the first call wrote.
    info.speedDirection = 1;
    info.motionRatio = 50.0f;
    speed.dirBinCount = 9;
    speed.blurValue = 4.0f;
    calc->ArrangeOutput();
    EXPECT_EQ(out.speedLevel, 2);
    EXPECT_EQ(out.speedDirection, 7);
    EXPECT_EQ(out.motionRatio, 12u);
    EXPECT_EQ(out.directionSpread, 3);
    EXPECT_EQ(out.blurLevel, 2.5);
    // No motion: all cleared.
    info.previewState = 0;
    calc->ArrangeOutput();
    EXPECT_EQ(out.motionState, 0);
    EXPECT_EQ(out.speedLevel, 0);
    EXPECT_EQ(out.speedDirection, 0);
    EXPECT_EQ(out.motionRatio, 0u);
    EXPECT_EQ(out.directionSpread, 0);
    EXPECT_EQ(out.blurLevel, 0.0);
    EXPECT_EQ(out.motionStateCopy2, 0);
    // No record.
    Peer(*calc).ParamOut() = nullptr;
    LogCapture log;
    calc->ArrangeOutput();
    EXPECT_THAT(log.Strings("E"), ElementsAre("E:invalid parameters pointer!"));
}

// Level 2 covers the speed 3, level 3 the speed 5, level 1 the speed 1.5 and level 0 the speed
// 0.5. Each frame's raw level is compared with the raw level of the frame before, not with the
// accepted one. After 5, 5 the sequence 1.5, 3, 3 gives raw 1, 2, 2, so level 3 stays until the
// second 2 arrives.
TEST_F(MotionCalculatorTest, SpeedLevelIsTakenWhenTwoFramesAgreeOrWhenItRisesFromZero)
{
    struct Step {
        float speed;   // horizontal flow of the moving square
        int raw;       // level of this frame
        int accepted;  // speedLevel afterwards
    };
    // Thresholds 1, 2, 4.
    const Step steps[] = {
        {3.0f, 2, 2},                                            // rises from 0: taken at once
        {5.0f, 3, 2},                                            // differs from the previous frame: not yet
        {5.0f, 3, 3},                                            // two frames agree
        {1.5f, 1, 3}, {3.0f, 2, 3}, {3.0f, 2, 2}, {0.5f, 0, 2},  // below the lowest threshold but still a motion block
        {0.5f, 0, 0},
    };
    for (const Step& k : steps) {
        FlowField f;
        PaintSquare(f, 6, 8, k.speed, 0.0f);
        Frame(f);
        ASSERT_EQ(Peer(*calc).MotionInfo()->previewState, 1) << k.speed;
        EXPECT_EQ(Peer(*calc).SpeedInfo()->prevSpeedLevel, k.raw) << k.speed;
        EXPECT_EQ(Peer(*calc).MotionInfo()->speedLevel, k.accepted) << k.speed;
    }
}

// Runs through whole frames what the ArrangeOutput test does with values set by hand. The internal
// direction moves on to 7 while the output stays at 4, so a reader of the output sees the last
// direction that had a non-zero speed level.
TEST_F(MotionCalculatorTest, ConfirmedMotionAtSpeedZeroKeepsThePublishedSpeedFields)
{
    FlowField fast;
    PaintSquare(fast, 6, 8, 3.0f, 0.0f);
    Frame(fast);
    ASSERT_EQ(out.speedLevel, 2);
    FlowField slowDown;
    PaintSquare(slowDown, 10, 3, 0.0f, 0.5f);  // level 0, not yet accepted: level 2 and the new direction publish
    Frame(slowDown);
    ASSERT_EQ(Peer(*calc).MotionInfo()->speedLevel, 2);
    ASSERT_EQ(out.speedDirection, 4);
    const uint32_t ratio = out.motionRatio;
    const int32_t spread = out.directionSpread;
    FlowField slowLeft;
    PaintSquare(slowLeft, 4, 12, -0.5f, 0.0f);  // level 0 accepted: nothing of the speed fields is published
    Frame(slowLeft);
    EXPECT_EQ(Peer(*calc).MotionInfo()->speedLevel, 0);
    EXPECT_EQ(Peer(*calc).MotionInfo()->speedDirection, 7);
    EXPECT_EQ(out.motionState, 1);
    EXPECT_EQ(out.speedLevel, 2);
    EXPECT_EQ(out.speedDirection, 4);
    EXPECT_EQ(out.motionRatio, ratio);
    EXPECT_EQ(out.directionSpread, spread);
}

// ---- the model step -------------------------------------------------------------------------------------------

// A loading model whose output planes hold 2.0 (horizontal) and -1.0 (vertical); it records its inputs.
struct ScriptedModel {
    std::vector<float> seen0;
    std::vector<float> seen1;
    void Install(float dx = 2.0f, float dy = -1.0f)
    {
        quorvel_nnrt::NnrtScript script;
        script.loadResult = 0;
        // The callback keeps a pointer to this object, so the model must outlive each frame that
        // may run it. The input is copied because the tensor views are only handed in for the
        // call.
        script.producer = [this, dx, dy](const quorvel_nnrt::TensorView& a, const quorvel_nnrt::TensorView& b,
                                         quorvel_nnrt::TensorView& o) {
            const auto* pa = static_cast<const float*>(a.data);
            const auto* pb = static_cast<const float*>(b.data);
            seen0.assign(pa, pa + a.bytes / sizeof(float));
            seen1.assign(pb, pb + b.bytes / sizeof(float));
            auto* po = static_cast<float*>(o.data);
            // The output tensor holds the two planes one after the other, the first half
            // horizontal and the second half vertical, not interleaved pairs.
            const size_t half = o.bytes / sizeof(float) / 2;
            for (size_t i = 0; i < half; ++i) {
                po[i] = dx;
                po[half + i] = dy;
            }
        };
        quorvel_nnrt::SetNnrtScript(script);
    }
};

struct Frames {
    std::vector<unsigned char> prev;
    std::vector<unsigned char> curr;
    Frames(int w, int h) : prev(static_cast<size_t>(w) * h), curr(static_cast<size_t>(w) * h)
    {
        for (size_t i = 0; i < prev.size(); ++i) {
            // The two frames follow different patterns, so exchanged inputs would be noticed. This
            // one repeats every 251 pixels, which does not fit the rows: skipping eight rows of
            // 192 shifts it by 1536 pixels, or 30 places within the pattern, so a wrong first row
            // shows as well.
            prev[i] = static_cast<unsigned char>(i * 7 % 251);
            curr[i] = static_cast<unsigned char>(255 - i % 256);
        }
    }
    // Lends pointers into the two vectors without copying; this object must stay alive while the
    // record is used.
    void Attach(OpticalFlowResult& r) const
    {
        r.prevFrame = prev.data();
        r.currFrame = curr.data();
    }
};

TEST_F(MotionCalculatorTest, FirstNoFlowCallInBlurModeRunsTheModelAndHandsBackItsFlow)
{
    ScriptedModel model;
    model.Install();
    FlowField f;
    f.record.flow = nullptr;
    f.record.flowType = 0;
    Frames frames(192, 144);
    frames.Attach(f.record);
    in.enableModel = true;
    in.blurMode = true;
    LogCapture log;
    NoFlow(f.record);
    EXPECT_EQ(f.record.flow, Peer(*calc).FlowOut());
    EXPECT_EQ(f.record.flowType, 1);
    EXPECT_EQ(Peer(*calc).HoldFrames(), 3);
    // Without a flow too, the caller's records are not kept past the call.
    EXPECT_EQ(Peer(*calc).FlowResult(), nullptr);
    EXPECT_EQ(Peer(*calc).ParamOut(), nullptr);
    EXPECT_TRUE(AllZero(out));
    EXPECT_EQ(log.Count('I', "runModel return value:[0], run Mdmodel success."), 1);
    // Inputs: rows 8..135 of each frame as unscaled floats.
    ASSERT_EQ(model.seen0.size(), 24576u);
    // The model takes 128 of the 144 rows, so eight are left out at each end and reading starts at
    // 8 * 192 = 1536.
    for (size_t k = 0; k < 24576; ++k) {
        ASSERT_EQ(model.seen0[k], static_cast<float>(frames.prev[8 * 192 + k])) << k;
        ASSERT_EQ(model.seen1[k], static_cast<float>(frames.curr[8 * 192 + k])) << k;
    }
    // Output: rows 8..135 of both planes; the top and bottom eight rows stay zero.
    for (int plane = 0; plane < 2; ++plane) {
        // One plane is 192 * 144 = 27648 floats, so the vertical plane starts there. The model's
        // 128 rows go back to the place they were taken from.
        const float* p = Peer(*calc).FlowOut() + plane * 27648;
        for (int y = 0; y < 144; ++y) {
            const float want = (y < 8 || y >= 136) ? 0.0f : (plane == 0 ? 2.0f : -1.0f);
            for (int x = 0; x < 192; ++x) {
                ASSERT_EQ(p[y * 192 + x], want) << plane << " " << y << " " << x;
            }
        }
    }
    // The next call with the same record runs the whole analysis on the model's flow.
    Frame(f);
    EXPECT_EQ(Peer(*calc).BlockFlowX()[12 * 32 + 10], 2.0f);
    EXPECT_EQ(Peer(*calc).BlockFlowY()[12 * 32 + 10], -1.0f);
    EXPECT_EQ(Peer(*calc).BlockFlowX()[0], 0.0f);                     // block row 0 lies in the unwritten rows
    // Rows 8 to 11 of this block carry the model's flow and rows 6 and 7 are zero. That makes 4 *
    // 6 = 24 of 36 pixels, so the mean is 2 * 24 / 36, about 1.33. The zero rows count in the
    // average.
    EXPECT_EQ(Peer(*calc).BlockFlowX()[1 * 32 + 3], 2.0f * 24 / 36);  // block row 1 covers rows 6..11
    // Blur mode runs the model in both calls, but it is loaded once and then kept.
    EXPECT_EQ(JournalCount("ModelManager_runModel"), 2);
    EXPECT_EQ(JournalCount("ModelManager_loadFromModelDescriptions"), 1);
}

TEST_F(MotionCalculatorTest, ModelRunsOnlyInBlurModeOrWhileMotionIsBeingConfirmed)
{
    ScriptedModel model;
    model.Install(0.0f, 0.0f);
    FlowField f;
    PaintSquare(f, 5, 5, 3.0f, 0.0f);
    Frames frames(192, 144);
    frames.Attach(f.record);
    in.enableModel = true;
    // With three frames needed, the first frame finds the region without confirming motion. This
    // creates the state between the two in which the model may run outside blur mode.
    in.motionOnFrames = 3;
    // No region in the previous frame: no model.
    Frame(f);
    EXPECT_EQ(JournalCount("ModelManager_runModel"), 0);
    EXPECT_EQ(f.record.flow, f.data.data());
    ASSERT_NE(Peer(*calc).RegionInfo()->roiArray[0].blockCount, 0);
    // A region was seen and motion is not confirmed yet: the model replaces the flow.
    Frame(f);
    EXPECT_EQ(JournalCount("ModelManager_runModel"), 1);
    EXPECT_EQ(f.record.flow, Peer(*calc).FlowOut());
    EXPECT_EQ(Peer(*calc).RegionInfo()->roiArray[0].blockCount, 0);  // the model saw nothing move
    // Without enableModel the model never runs.
    f.record.flow = f.data.data();
    in.enableModel = false;
    in.blurMode = true;
    Frame(f);
    Frame(f);
    EXPECT_EQ(JournalCount("ModelManager_runModel"), 1);
}

TEST_F(MotionCalculatorTest, FlowHeightSixteenRunsTheModelOnThePreviousImages)
{
    ScriptedModel model;
    model.Install();
    FlowField f(192, 16);
    Frames frames(192, 16);
    frames.Attach(f.record);
    // With 16 rows, leaving out eight at each end leaves no row to copy, so the images keep their
    // earlier content. The marks 3 and 4 show that the model still runs, and on exactly that
    // content.
    for (size_t k = 0; k < 24576; ++k) {
        Peer(*calc).PrevImg()[k] = 3.0f;
        Peer(*calc).CurrImg()[k] = 4.0f;
    }
    in.enableModel = true;
    in.blurMode = true;
    in.blockCols = 8;
    in.blockRows = 2;
    Frame(f);
    EXPECT_EQ(JournalCount("ModelManager_runModel"), 1);
    ASSERT_EQ(model.seen0.size(), 24576u);
    EXPECT_EQ(model.seen0.front(), 3.0f);
    EXPECT_EQ(model.seen1.back(), 4.0f);
    EXPECT_EQ(f.record.flow, Peer(*calc).FlowOut());
}

TEST_F(MotionCalculatorTest, ModelIsSkippedWhenTheRecordSizesDoNotFitItsBuffers)
{
    // Each size breaks a limit. For 192 x 145, 129 rows remain after the edges where an image
    // holds 128. For 200 x 144, two planes need 57600 floats where flowOut has 55296. The size 385
    // x 16 would fit by amount and is refused for its width.
    struct Case {
        int w, h;
    };
    // Wider than the output rows allow, more input rows than an image holds, planes larger than flowOut, empty.
    const Case cases[] = {{385, 16}, {192, 145}, {200, 144}, {0, 144}, {192, 0}};
    ScriptedModel model;
    model.Install();
    in.enableModel = true;
    in.blurMode = true;
    for (const Case& k : cases) {
        FlowField f(k.w, k.h);
        Frames frames(k.w, k.h);
        frames.Attach(f.record);
        LogCapture log;
        Frame(f);
        EXPECT_EQ(log.Count('E', "flow size " + std::to_string(k.w) + " x " + std::to_string(k.h) +
                                     " does not fit the model buffers, model skipped"),
                  1);
        EXPECT_EQ(f.record.flow, f.data.data());
    }
    // The size is checked before the model is created, so refused records cost no load at all.
    EXPECT_EQ(JournalCount("ModelManager_create"), 0);
    // Sizes that fit without being the model's own: 384 wide, 16 high.
    FlowField f(384, 16);
    Frames frames(384, 16);
    frames.Attach(f.record);
    in.blockCols = 32;
    in.blockRows = 2;
    Frame(f);
    EXPECT_EQ(f.record.flow, Peer(*calc).FlowOut());
}

TEST_F(MotionCalculatorTest, FailedModelCreationDisablesTheModelAndKeepsTheCallersFlow)
{
    // The host back end loads no model file unless scripted to.
    FlowField f;
    PaintSquare(f, 5, 5, 3.0f, 0.0f);
    Frames frames(192, 144);
    frames.Attach(f.record);
    in.enableModel = true;
    in.blurMode = true;
    LogCapture log;
    Frame(f);
    EXPECT_EQ(f.record.flow, f.data.data());
    EXPECT_EQ(log.Count('E', "MdModelManager: create failed."), 1);
    EXPECT_EQ(log.Count('I', "Destroy."), 1);
    EXPECT_EQ(out.motionState, 1);  // the analysis ran on the caller's flow
    log.Clear();
    Frame(f);
    // Creation is tried again on the next frame, but the failure has also cleared the model's path
    // and name. The second attempt therefore stops before it reaches the runtime, and the caller's
    // flow is used once more.
    EXPECT_THAT(log.Strings("EI"), ElementsAre("E:Mdmodel path or name is empty", "E:Load model failed!",
                                               "E:MdModelManager: create failed.", "I:Destroy."));
}

TEST_F(MotionCalculatorTest, ModelStepFailuresLeaveTheFlowUnchanged)
{
    struct Case {
        const char* name;
        bool framesMissing;
        int runResult;
        const char* line;
    };
    const Case cases[] = {
        {"frames missing", true, 0, "error input"},
        {"run fails", false, 3, "MdModelManager: onProcess fail"},
    };
    for (const Case& k : cases) {
        quorvel_nnrt::ResetNnrt();
        // A new calculator per case, made after the runtime reset, so that a model loaded in the
        // first case plays no part in the second.
        auto fresh = quorvel_test::MakeCalculator();
        quorvel_nnrt::NnrtScript script;
        script.loadResult = 0;
        // Loading succeeds in both cases, which places the failure in the step itself: once at the
        // missing frames and once at the result of the run. Neither may leave the record pointing
        // to a half-filled output buffer.
        script.runResult = k.runResult;
        quorvel_nnrt::SetNnrtScript(script);
        FlowField f;
        Frames frames(192, 144);
        if (!k.framesMissing) {
            frames.Attach(f.record);
        }
        in.enableModel = true;
        in.blurMode = true;
        LogCapture log;
        fresh->Process(f.record, in, out, MD_OUTPUT_NORMAL);
        EXPECT_EQ(log.Count('E', k.line), 1) << k.name;
        EXPECT_EQ(f.record.flow, f.data.data()) << k.name;
        EXPECT_EQ(f.record.flowType, 1) << k.name;
    }
}

}  // namespace
