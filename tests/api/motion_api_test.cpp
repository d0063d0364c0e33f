// GetMotionState and the motion calculator's creation, as a caller of libquorvel.so sees them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "monotonic_clock_control.h"
#include "nn_runtime_script.h"
#include "support/alloc_fail.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::DefaultConfig;
using quorvel_test::DefaultParamIn;
using quorvel_test::LogCapture;
using testing::ElementsAre;

// Builds motion environments, feeds them flow records and compares return codes, log lines and the
// published output record. An environment carries state from one GetMotionState call to the next,
// so the same flow can give another answer on the second call and the order of calls within a test
// matters. Most input is a hand-painted flow field; the model tests script the network runtime so
// that the library produces or refuses a field itself. Allocation failures, the model script and
// the clock are process-wide hooks set outside the environment.
constexpr int kW = 192;
constexpr int kH = 144;

// A planar flow field of 192 x 144 with a moving 24 x 24-pixel square (4 x 4 blocks of 6 pixels).
struct Flow {
    // Two planes one after the other, all dx and then all dy, 2 * 192 * 144 floats. It must stay
    // declared before record, whose initializer takes the address of this buffer. A copied Flow
    // would still have its record pointing at the buffer of the original.
    std::vector<float> data = std::vector<float>(2 * kW * kH, 0.0f);
    OpticalFlowResult record = quorvel_test::FlowRecord(kW, kH, data.data(), 1);
    // Paints without clipping, so x0 may be at most 168 and y0 at most 120. A corner on a multiple
    // of 6 fills whole blocks: 60 gives blocks 10 to 13 on both axes.
    void Square(int x0, int y0, float dx, float dy)
    {
        for (int y = y0; y < y0 + 24; ++y) {
            for (int x = x0; x < x0 + 24; ++x) {
                data[y * kW + x] = dx;
                // kW * kH skips the dx plane, so the same pixel's dy lies 27648 floats further on.
                data[kW * kH + y * kW + x] = dy;
            }
        }
    }
};

// The lines of a creation, without those of the camera models, which every environment loads.
std::vector<std::string> CreationLines(const LogCapture& log)
{
    std::vector<std::string> lines;
    for (const std::string& line : log.Strings("EWI")) {
        // rfind with position 0 can match only at the start of the line, which makes this a prefix
        // test; a line that merely contains the words is kept.
        if (line.rfind("I:Creating camera model", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

class MotionApiTest : public quorvel_test::EnvironmentTest<MOTION_CALCULATOR_ALGO> {
protected:
    // The test framework builds a new fixture for each test, so a test may change these parameters
    // without affecting the next.
    MotionCalculatorParamIn in = DefaultParamIn();
};

TEST(MotionApiCreate, CreationLogsTheRunnerAndTheKind)
{
    // The capture has to exist before the creation whose lines it is to hold.
    LogCapture log;
    MDXmlParam config = DefaultConfig();
    void* env = nullptr;
    ASSERT_EQ(CreateMotionDetect(MOTION_CALCULATOR_ALGO, config, &env), 0);
    EXPECT_THAT(CreationLines(log),
                ElementsAre("I:Enter::MdModelManager", "I:Create MOTION_CALCULATOR_ALGO successfully!"));
    // Drops the creation's lines, so that the exact match below sees what the destruction logs and
    // nothing else.
    log.Clear();
    DestroyMotionDetect(env);
    EXPECT_THAT(log.Strings("EWI"), ElementsAre("I:Destroy."));
}

// Every non-throwing allocation of the creation fails in turn: the environment itself silently, the calculator
// object with the kind's line only, its buffers with their own line (if any), the rollback's "Destroy." and then
// the kind's line.
TEST(MotionApiCreate, EachAllocationFailureFailsCreationWithItsLines)
{
    MDXmlParam config = DefaultConfig();
    void* env = nullptr;
    quorvel_test::ResetAllocFailure();
    ASSERT_EQ(CreateMotionDetect(MOTION_CALCULATOR_ALGO, config, &env), 0);
    // Taken after one successful creation and before the destruction, this count is the number of
    // failure points the loop below walks through.
    const int total = quorvel_test::NothrowAllocCount();
    DestroyMotionDetect(env);
    // Fatal on purpose: the loop indexes bufferLines with n - 3, so a total above 15 would read
    // past its 13 entries.
    ASSERT_EQ(total, 15);  // environment, calculator, 13 buffers and records

    // Indexed by allocation number less 3, as the first two allocations are the environment and
    // the calculator. Allocation 13 is entry 10, the flowOut line, and allocation 15 is entry 12,
    // the last. A null entry stands for a buffer whose failure has no line of its own.
    const char* bufferLines[13] = {nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   "E:allocate memory for flowOut fail",
                                   "E:allocate memory for prevImg fail",
                                   "E:allocate memory for currImg fail"};
    for (int n = 1; n <= total; ++n) {
        LogCapture log;
        // A non-null start value: finding nullptr afterwards proves that the failed creation wrote
        // the handle, not that it left it alone.
        env = reinterpret_cast<void*>(0x1);
        {
            // The inner scope limits the failure to this one creation, so it is over before the
            // expected lines are put together.
            quorvel_test::ScopedAllocFailure fail(n);
            EXPECT_EQ(CreateMotionDetect(MOTION_CALCULATOR_ALGO, config, &env), 1) << n;
        }
        EXPECT_EQ(env, nullptr) << n;
        // For n == 1 no branch applies and the list stays empty, which demands a creation without
        // any line.
        std::vector<std::string> want;
        if (n == 2) {
            want = {"E:Fail to create MOTION_CALCULATOR_ALGO"};
        } else if (n > 2) {
            want.push_back("I:Enter::MdModelManager");
            if (bufferLines[n - 3] != nullptr) {
                want.push_back(bufferLines[n - 3]);
            }
            want.push_back("I:Destroy.");
            want.push_back("E:Fail to create MOTION_CALCULATOR_ALGO");
        }
        EXPECT_EQ(CreationLines(log), want) << n;
    }
}

TEST(MotionApiCreate, MissingEnvironmentOrKindFails)
{
    OpticalFlowResult flow;
    std::memset(&flow, 0, sizeof(flow));
    MdParamOut out;
    // A pattern is needed because a null flow inside the calculator also returns 1, but clears the
    // record. The surviving pattern tells a refusal at the entry from that case.
    std::memset(&out, 0x11, sizeof(out));
    const MotionCalculatorParamIn in = DefaultParamIn();
    {
        LogCapture log;
        EXPECT_EQ(GetMotionState(flow, out, in, nullptr), 1);
        EXPECT_THAT(log.Strings("EWI"), ElementsAre("E:env is nullptr!"));
    }
    MDXmlParam config = DefaultConfig();
    void* env = nullptr;
    // A valid environment without a motion calculator, so the failure comes from the missing kind
    // and not from the handle.
    ASSERT_EQ(CreateMotionDetect(DOWNSAMPLER_ALGO, config, &env), 0);
    {
        LogCapture log;
        EXPECT_EQ(GetMotionState(flow, out, in, env), 1);
        EXPECT_THAT(log.Strings("EWI"), ElementsAre("E:No MotionCalculator instance exist!"));
    }
    DestroyMotionDetect(env);
    EXPECT_EQ(out.motionState, 0x11111111);  // never reached the calculator
}

TEST_F(MotionApiTest, NullFlowClearsTheWholeRecordAndReturnsOne)
{
    OpticalFlowResult none;
    std::memset(&none, 0, sizeof(none));
    // Non-zero everywhere, padding included, so any byte the call fails to clear shows up in the
    // loop below.
    std::memset(&out, 0x5A, sizeof(out));
    EXPECT_EQ(GetMotionState(none, out, in, env), 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&out);
    for (size_t i = 0; i < sizeof(out); ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
}

TEST_F(MotionApiTest, MovingSquareIsConfirmedAndReleased)
{
    Flow flow;
    flow.Square(60, 60, 3.0f, 0.0f);
    // With 1, the first frame with a region only starts the count and the second confirms. The
    // release is delayed alike: the first still frame keeps state 1 and the second gives 0.
    in.motionOnFrames = 1;
    in.motionOffFrames = 1;
    EXPECT_EQ(GetMotionState(flow.record, out, in, env), 0);
    EXPECT_EQ(out.motionState, 0);
    EXPECT_EQ(GetMotionState(flow.record, out, in, env), 0);
    EXPECT_EQ(out.motionState, 1);
    EXPECT_EQ(out.motionStateCopy1, 1);
    EXPECT_EQ(out.motionStateCopy2, 1);
    Flow still;
    EXPECT_EQ(GetMotionState(still.record, out, in, env), 0);
    EXPECT_EQ(out.motionState, 1);
    EXPECT_EQ(GetMotionState(still.record, out, in, env), 0);
    EXPECT_EQ(out.motionState, 0);
    // The release also empties the published speed and box; nothing of the earlier square may
    // linger.
    EXPECT_EQ(out.speedLevel, 0);
    EXPECT_EQ(out.top_left_x, 0);
    EXPECT_EQ(out.bottom_right_y, 0);
}

TEST_F(MotionApiTest, StillObjectBesideTheMotion)
{
    Flow flow;
    flow.Square(60, 60, 3.0f, 0.0f);  // blocks 10..13: pixels 600..780 of 1920
    // As fractions of the frame, 0.7 to 0.9 is 1344 to 1728 across, well clear of the motion, so
    // the object counts as still. The second box, 0.3 to 0.5, is 576 to 960 and overlaps the
    // motion, which turns the flag off.
    in.odInfo = {0.7f, 0.7f, 0.9f, 0.9f, true, {}};
    EXPECT_EQ(GetMotionState(flow.record, out, in, env), 0);
    EXPECT_EQ(out.isStillObject, 1);
    in.odInfo = {0.3f, 0.3f, 0.5f, 0.5f, true, {}};
    EXPECT_EQ(GetMotionState(flow.record, out, in, env), 0);
    EXPECT_EQ(out.isStillObject, 0);
}

// The input flags are bytes: a caller that writes 2 or 0xFF instead of 1 gets exactly what 1 gives.
TEST(MotionApiFlags, AnyNonzeroFlagByteActsAsSet)
{
    // Each run gets its own environment, so no state passes from one flag pair to the next. It
    // returns the four output records joined byte for byte.
    auto runFrames = [](uint8_t blurByte, uint8_t validByte) {
        MDXmlParam config = DefaultConfig();
        void* env = nullptr;
        // Not an ASSERT, because those return without a value and this lambda returns a vector.
        EXPECT_EQ(CreateMotionDetect(MOTION_CALCULATOR_ALGO, config, &env), 0);
        MotionCalculatorParamIn in = DefaultParamIn();
        in.blurMode = blurByte;
        const float table[6] = {1, 2, 3, 4, 5, 6};
        std::memcpy(in.blurTable, table, sizeof(table));
        in.odInfo = {0.7f, 0.7f, 0.9f, 0.9f, validByte, {}};
        MdParamOut out;
        // Bytes the library leaves unwritten would otherwise hold stack contents and could differ
        // between runs that behave alike.
        std::memset(&out, 0, sizeof(out));
        std::vector<unsigned char> bytes;
        Flow flow;
        flow.Square(60, 60, 3.0f, 1.0f);
        for (int frame = 0; frame < 4; ++frame) {
            GetMotionState(flow.record, out, in, env);
            const auto* b = reinterpret_cast<const unsigned char*>(&out);
            bytes.insert(bytes.end(), b, b + sizeof(out));
        }
        DestroyMotionDetect(env);
        return bytes;
    };
    const std::vector<unsigned char> reference = runFrames(1, 1);
    EXPECT_EQ(runFrames(2, 0x80), reference);
    EXPECT_EQ(runFrames(0xFF, 0xFF), reference);
    EXPECT_NE(runFrames(0, 0), reference);  // the flags do change the outcome here
}

// A loading model whose flow moves everything by (dx, 0).
void ScriptModel(float dx)
{
    quorvel_nnrt::NnrtScript script;
    script.loadResult = 0;
    // dx is captured by value because the script is kept and called after this function has
    // returned.
    script.producer = [dx](const quorvel_nnrt::TensorView&, const quorvel_nnrt::TensorView&,
                           quorvel_nnrt::TensorView& o) {
        auto* p = static_cast<float*>(o.data);
        // Number of values in one plane: the output tensor holds all dx first and then all dy.
        const size_t half = o.bytes / sizeof(float) / 2;
        for (size_t i = 0; i < half; ++i) {
            p[i] = dx;
            p[half + i] = 0.0f;
        }
    };
    quorvel_nnrt::SetNnrtScript(script);
}

TEST_F(MotionApiTest, ModelFlowReplacesAMissingFlowInBlurMode)
{
    ScriptModel(2.0f);
    std::vector<unsigned char> prev(kW * kH, 10);
    std::vector<unsigned char> curr(kW * kH, 20);
    OpticalFlowResult record;
    // Leaves flow null, so a non-null pointer after the call can only come from the model.
    std::memset(&record, 0, sizeof(record));
    record.srcHeight = 1440;
    record.srcWidth = 1920;
    record.flowHeight = kH;
    record.flowWidth = kW;
    record.prevFrame = prev.data();
    record.currFrame = curr.data();
    in.enableModel = true;
    in.blurMode = true;
    const float table[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(in.blurTable, table, sizeof(table));
    LogCapture log;
    EXPECT_EQ(GetMotionState(record, out, in, env), 1);  // no flow given, though the model produced one
    ASSERT_NE(record.flow, nullptr);
    EXPECT_EQ(record.flowType, 1);
    // Row 8 is the first the model fills; the rows above it stay zero, as flow[0] shows.
    EXPECT_EQ(record.flow[8 * kW], 2.0f);
    EXPECT_EQ(record.flow[0], 0.0f);
    EXPECT_EQ(out.motionStateCopy1, 0);  // cleared record, no reset on the first no-flow call
    EXPECT_EQ(log.Count('I', "Create model succ."), 1);
    // The record now carries the flow stored by the first call, so this call has something to
    // analyse. 704 of 768 blocks is 91.67 percent, published as 91.
    EXPECT_EQ(GetMotionState(record, out, in, env), 0);
    // Block rows 1 to 22 overlap the model's rows 8 to 135: 704 of 768 blocks move.
    EXPECT_EQ(out.motionState, 1);
    EXPECT_EQ(out.motionRatio, 91u);
    EXPECT_EQ(log.Count('I', "runModel return value:[0], run Mdmodel success."), 2);
}

// The model needs both frames: with either one missing on its own, the model is created but not run, the caller's
// flow is analysed as given, and the record keeps its flow and layout.
TEST(MotionApiModelInput, EitherFrameMissingAloneKeepsTheCallersFlow)
{
    const std::vector<unsigned char> frame(kW * kH, 10);
    struct Case {
        const char* name;
        const unsigned char* prev;
        const unsigned char* curr;
    };
    const Case cases[] = {
        {"previous frame missing", nullptr, frame.data()},
        {"current frame missing", frame.data(), nullptr},
    };
    for (const Case& c : cases) {
        // Clears the runtime's state from the previous case, so the counts below belong to this
        // case alone.
        quorvel_nnrt::ResetNnrt();
        ScriptModel(2.0f);
        void* env = nullptr;
        ASSERT_EQ(CreateMotionDetect(MOTION_CALCULATOR_ALGO, DefaultConfig(), &env), 0) << c.name;
        Flow flow;
        flow.Square(60, 60, 3.0f, 0.0f);
        flow.record.prevFrame = c.prev;
        flow.record.currFrame = c.curr;
        // A separate copy of the values: the pointer check below catches a swapped buffer, this
        // one catches writes into the caller's own.
        const std::vector<float> given = flow.data;
        MotionCalculatorParamIn in = DefaultParamIn();
        in.enableModel = 1;
        in.blurMode = 1;
        const float table[6] = {1, 2, 3, 4, 5, 6};
        std::memcpy(in.blurTable, table, sizeof(table));
        MdParamOut out;
        std::memset(&out, 0, sizeof(out));
        LogCapture log;
        EXPECT_EQ(GetMotionState(flow.record, out, in, env), 0) << c.name;
        EXPECT_EQ(log.Count('I', "Create model succ."), 1) << c.name;
        EXPECT_THAT(log.Strings("E"), ElementsAre("E:error input")) << c.name;
        EXPECT_EQ(log.Count('I', "runModel return value:[0], run Mdmodel success."), 0) << c.name;
        EXPECT_EQ(flow.record.flow, flow.data.data()) << c.name;
        EXPECT_EQ(flow.record.flowType, MD_FLOW_PLANAR) << c.name;
        EXPECT_EQ(flow.data, given) << c.name;
        // The square's 16 blocks of 768, not the model's field, which would move 704 of them.
        EXPECT_EQ(out.motionState, 1) << c.name;
        // 16 * 100 / 768 is 2.08, cut to 2.
        EXPECT_EQ(out.motionRatio, 2u) << c.name;
        DestroyMotionDetect(env);
    }
    quorvel_nnrt::ResetNnrt();
}

struct FakeClock {
    int64_t nowMs = 5000;
    static int64_t Read(void* user) { return static_cast<FakeClock*>(user)->nowMs; }
    FakeClock() { ZQ_PLATFORM::SetMonotonicSourceForTest(&FakeClock::Read, this); }
    // The hook holds the address of this object, so it must be removed before the object goes
    // away; later reads would otherwise use a dead clock.
    ~FakeClock() { ZQ_PLATFORM::SetMonotonicSourceForTest(nullptr, nullptr); }
};

TEST_F(MotionApiTest, CameraStateTwoToThreeFreezesTheOutputForMoreThanHalfASecond)
{
    FakeClock clock;
    Flow moving;
    moving.Square(60, 60, 3.0f, 0.0f);
    Flow still;
    in.cameraState = 2;
    EXPECT_EQ(GetMotionState(moving.record, out, in, env), 0);
    EXPECT_EQ(out.motionState, 1);
    in.cameraState = 3;
    // The hold starts at 5000. At 5500 exactly 500 ms have passed and the old state still shows;
    // at 5501 the limit is exceeded and the still flow gets through.
    const int64_t times[] = {5000, 5200, 5500, 5501};
    const int32_t states[] = {1, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        clock.nowMs = times[i];
        EXPECT_EQ(GetMotionState(still.record, out, in, env), 0);
        EXPECT_EQ(out.motionState, states[i]) << times[i];
    }
}

}  // namespace
