// Flow records at and past the library's limits, as a caller of libquorvel.so can build them: every buffer here is
// exactly as large as its record declares, so a read or write past it is the library's own (and the sanitizer
// build stops on it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "nn_runtime_script.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::DefaultParamIn;
using quorvel_test::FlowRecord;
using quorvel_test::LogCapture;
using testing::ElementsAre;

// A texture that the flow estimator finds something in, exactly width x height bytes.
std::vector<unsigned char> Texture(uint32_t width, int32_t height, int shift)
{
    std::vector<unsigned char> p(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            p[static_cast<size_t>(y) * width + x] = static_cast<unsigned char>((x + shift) * 37 + y * 11 + (x ^ y));
        }
    }
    return p;
}

class FlowFieldLimits : public quorvel_test::EnvironmentTest<OPTICALFLOW_ALGO | MOTION_CALCULATOR_ALGO> {
protected:
    // The library's own flow buffer, as a first frame pair of 192 x 144 leaves it in the record.
    OpticalFlowResult LibraryFlow()
    {
        const std::vector<unsigned char> a = Texture(192, 144, 0);
        const std::vector<unsigned char> b = Texture(192, 144, 2);
        OpticalFlowResult r = FlowRecord(192, 144, nullptr, 0);
        EXPECT_EQ(GetOpticalFlow(a.data(), b.data(), r, env), 0);
        EXPECT_NE(r.flow, nullptr);
        return r;
    }
};

// The declared field is what the chaining caller hands on to GetMotionState, so the flow estimator refuses any field
// its buffer cannot hold, odd widths (which it processes two columns wide) included.
TEST_F(FlowFieldLimits, OpticalFlowRefusesEveryDeclaredFieldItsBufferCannotHold)
{
    struct Case {
        uint32_t width;
        int32_t height;
        int result;
        int cols, rows;  // a grid that fits the field, for the motion state
    };
    const Case cases[] = {
        {193, 400, 1, 0, 0},    // 77,200 pixels: the fuzzer's case
        {193, 10, 1, 0, 0},     // narrow enough in pixels, but wider than any row the buffers hold
        {191, 362, 1, 0, 0},    // 69,142 pixels
        {191, 361, 0, 12, 22},  // 68,951 pixels: held, processed two wide
        {7, 9874, 0, 1, 1},     // 69,118 pixels
        {7, 9875, 1, 0, 0},     // 69,125 pixels
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> a = Texture(c.width, c.height, 0);
        const std::vector<unsigned char> b = Texture(c.width, c.height, 1);
        LogCapture log;
        OpticalFlowResult r = FlowRecord(c.width, c.height, nullptr, 0);
        EXPECT_EQ(GetOpticalFlow(a.data(), b.data(), r, env), c.result) << c.width << " x " << c.height;
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        if (c.result == 1) {
            EXPECT_EQ(r.flow, nullptr) << size;
            EXPECT_THAT(log.Strings("E"), ElementsAre("E:Unsupported flow frame size " + size + " (width x height)!"));
        } else {
            ASSERT_NE(r.flow, nullptr) << size;
            // Handed on as returned, the record is analysed within the buffer.
            MotionCalculatorParamIn in = DefaultParamIn(c.cols, c.rows);
            LogCapture motionLog;
            const int result = GetMotionState(r, out, in, env);
            if (c.rows == 1) {
                // So tall a field on one block: the walk would read it 1,410 times over.
                EXPECT_EQ(result, 1) << size;
            } else {
                EXPECT_EQ(result, 0) << size;
                EXPECT_THAT(motionLog.Strings("E"), testing::IsEmpty()) << size;
            }
        }
    }
}

// A record that points at the library's flow buffer but declares more than it holds (a caller that changed the
// sizes, or kept the pointer of an earlier frame) is refused before any block reads it.
TEST_F(FlowFieldLimits, MotionStateRefusesFieldsLargerThanTheLibraryProduces)
{
    OpticalFlowResult r = LibraryFlow();
    const MotionCalculatorParamIn in = DefaultParamIn(32, 24);
    struct Case {
        uint32_t width;
        int32_t height;
    };
    for (const Case c : {Case{193, 400}, Case{192, 361}, Case{193, 144}, Case{4000, 4000}, Case{0x80000000u, 1}}) {
        OpticalFlowResult bad = r;
        bad.flowWidth = c.width;
        bad.flowHeight = c.height;
        std::memset(&out, 0x5A, sizeof(out));
        const MdParamOut before = out;
        LogCapture log;
        EXPECT_EQ(GetMotionState(bad, out, in, env), 1);
        EXPECT_THAT(log.Strings("E"), ElementsAre("E:Unsupported flow field size " + std::to_string(c.width) + " x " +
                                                  std::to_string(c.height) + " (width x height), frame not analysed"));
        EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0) << "the output record is left as it was";
    }
    // The largest field the estimator produces is taken.
    OpticalFlowResult largest = r;
    largest.flowWidth = 192;
    largest.flowHeight = 360;
    EXPECT_EQ(GetMotionState(largest, out, in, env), 0);
}

// The model's field lives in a smaller buffer than the estimator's: a record left pointing there is held to it.
TEST_F(FlowFieldLimits, MotionStateHoldsARecordPointingAtTheModelFieldToThatField)
{
    quorvel_nnrt::NnrtScript script;
    script.loadResult = 0;
    script.producer = [](const quorvel_nnrt::TensorView&, const quorvel_nnrt::TensorView&,
                         quorvel_nnrt::TensorView& o) { std::memset(o.data, 0, o.bytes); };
    quorvel_nnrt::SetNnrtScript(script);
    std::vector<unsigned char> prev(192 * 144, 10);
    std::vector<unsigned char> curr(192 * 144, 20);
    OpticalFlowResult record = FlowRecord(192, 144, nullptr, 1);
    record.prevFrame = prev.data();
    record.currFrame = curr.data();
    MotionCalculatorParamIn in = DefaultParamIn(32, 24);
    in.enableModel = true;
    in.blurMode = true;
    EXPECT_EQ(GetMotionState(record, out, in, env), 1);
    ASSERT_NE(record.flow, nullptr);

    in.enableModel = false;
    record.flowHeight = 200;  // fits the estimator's buffer, not the model's
    LogCapture log;
    EXPECT_EQ(GetMotionState(record, out, in, env), 1);
    EXPECT_THAT(log.Strings("E"),
                ElementsAre("E:Unsupported flow field size 192 x 200 (width x height), frame not analysed"));
    record.flowHeight = 144;
    EXPECT_EQ(GetMotionState(record, out, in, env), 0);
}

// Blocks are sized from the height; past the last column the walk repeats it. A field so narrow for its grid that the
// walk would read far more than the field holds (minutes of work for the 1 x 60,000 field) is refused at once; grids
// that reach moderately past the edge keep being analysed.
TEST_F(FlowFieldLimits, BlockWalksAreBoundedByTheField)
{
    struct Case {
        uint32_t width;
        int32_t height;
        int cols, rows;
        int32_t flowType;
        const char* line;  // null: analysed
    };
    const Case cases[] = {
        {1, 60000, 1, 1, 1,
         "E:block grid 1 x 1 of 60000-pixel blocks reads 3600000000 values of a 1 x 60000 flow field, frame not "
         "analysed"},
        {2, 34560, 1, 1, 0,
         "E:block grid 1 x 1 of 34560-pixel blocks reads 1194393600 values of a 2 x 34560 flow field, frame not "
         "analysed"},
        {192, 144, 32, 1, 1,
         "E:block grid 32 x 1 of 144-pixel blocks reads 663552 values of a 192 x 144 flow field, frame not analysed"},
        {100, 144, 32, 24, 1, nullptr},  // reads 1.92 times the field
        {144, 192, 32, 24, 0, nullptr},  // a portrait field: 1.78 times
        {108, 192, 32, 24, 1, nullptr},  // 2.37 times
        {192, 360, 32, 24, 0, nullptr},  // the estimator's tallest full-width field: 2.5 times
        {192, 144, 32, 24, 1, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<float> flow(2 * static_cast<size_t>(c.width) * static_cast<size_t>(c.height), 1.0f);
        OpticalFlowResult r = FlowRecord(c.width, c.height, flow.data(), c.flowType);
        const MotionCalculatorParamIn in = DefaultParamIn(c.cols, c.rows);
        LogCapture log;
        const int result = GetMotionState(r, out, in, env);
        if (c.line != nullptr) {
            EXPECT_EQ(result, 1) << c.width << " x " << c.height;
            EXPECT_THAT(log.Strings("E"), ElementsAre(c.line));
        } else {
            EXPECT_EQ(result, 0) << c.width << " x " << c.height;
            EXPECT_THAT(log.Strings("E"), testing::IsEmpty()) << c.width << " x " << c.height;
        }
    }
}

// Any int the caller passes as a grid: negative and huge grids keep their logged handling, and nothing outside the
// 768-entry maps is touched (a wrapped row bound once walked the motion map past its end).
TEST_F(FlowFieldLimits, ExtremeGridsTouchNothingOutsideTheMaps)
{
    std::vector<float> flow(2 * 192 * 144, 3.0f);
    const int rowValues[] = {INT_MIN, INT_MIN + 1, -1, 0, 24, 25, INT_MAX};
    const int colValues[] = {INT_MIN, INT_MIN + 1, -1, 0, 32, 33, INT_MAX};
    for (int rows : rowValues) {
        for (int cols : colValues) {
            OpticalFlowResult r = FlowRecord(192, 144, flow.data(), 1);
            const MotionCalculatorParamIn in = DefaultParamIn(cols, rows);
            LogCapture log;
            EXPECT_EQ(GetMotionState(r, out, in, env), 0) << cols << " x " << rows;
            const bool huge = rows > 24 || cols > 32;
            int refusals = 0;
            for (const std::string& line : log.Strings("E")) {
                refusals += line.find("frame not analysed") != std::string::npos ? 1 : 0;
            }
            EXPECT_EQ(refusals, huge ? 1 : 0) << cols << " x " << rows;
        }
    }
}

}  // namespace
