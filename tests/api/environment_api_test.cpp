// The environment and the common frame of the exported operations, as a caller of libquorvel.so sees them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "support/alloc_fail.h"
#include "support/log_capture.h"

namespace {

using quorvel_test::DefaultConfig;
using quorvel_test::LogCapture;
using testing::ElementsAre;

TEST(EnvironmentApi, NullOutParameterIsRefused)
{
    LogCapture log;
    MDXmlParam config = DefaultConfig();
    // The mask and the configuration are the same ones that succeed elsewhere in these tests, so
    // the null third argument is the only reason left for the result 1.
    EXPECT_EQ(CreateMotionDetect(63, config, nullptr), 1);
    EXPECT_THAT(log.Strings(), ElementsAre("E:env is nullptr!"));
}

TEST(EnvironmentApi, DestroyNullDoesNothing)
{
    LogCapture log;
    DestroyMotionDetect(nullptr);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(EnvironmentApi, EnvironmentAllocationFailureReturnsNullSilently)
{
    LogCapture log;
    MDXmlParam config = DefaultConfig();
    // The starting value is a non-null marker that is never dereferenced. Finding null afterwards
    // proves that the failed call wrote to the out parameter instead of leaving it alone.
    void* env = reinterpret_cast<void*>(0x1);
    {
        // Mask 0 selects no kind, so the first counted allocation is the environment itself. The
        // block ends the forced failure before the assertions below run.
        quorvel_test::ScopedAllocFailure fail(1);
        EXPECT_EQ(CreateMotionDetect(0, config, &env), 1);
    }
    EXPECT_EQ(env, nullptr);
    EXPECT_TRUE(log.Lines("IWE").empty());
}

// Each exported operation, called on an environment, with valid-looking arguments.
struct Operation {
    // Only used to label a failed expectation, since the loops over the table would otherwise not
    // show which operation broke.
    const char* name;
    // A single bit of the creation mask. It is tested against a mask with & and also picks the
    // expected message in AbsentMessage, so it must not combine several kinds.
    int kind;
    std::function<bool(void* env)> fails;  // true when the call reported failure (1 or null)
};

// Builds the table that the tests loop over. Each entry folds its operation's own failure
// convention, a result of 1 or a null pointer, into one bool, so a loop needs no knowledge of the
// signatures. A new exported operation gets the common checks by being added here.
std::vector<Operation> AllOperations()
{
    // Static storage keeps the buffer alive after the table is returned, and lets the lambdas use
    // it without a capture. Its 4096 bytes match the 64 x 64 size and stride of 64 passed below.
    static unsigned char plane[64 * 64] = {};
    static std::vector<MdGyroInfo> gyro;
    return {
        {"GetCameraMotion", CAMERA_MOTION_ALGO,
         [](void* env) {
             CameraMotionParam p{};
             p.tinyWidth = 64;
             p.tinyHeight = 64;
             p.cameraId = 100;
             p.zoomRatio = 1.0f;
             // The record takes the address of the vector, which therefore has to outlive this
             // function as well. The vector stays empty.
             p.gyroInfo = &gyro;
             CameraMotionResult r{};
             return GetCameraMotion(p, r, env) == 1;
         }},
        {"GetWarpMat", CAMERA_MOTION_ALGO,
         [](void* env) {
             CameraMotionResult r{};
             return GetWarpMat(0, 33000000, r, env) == 1;
         }},
        {"GetWarpAny", IMAGE_WARPER_ALGO,
         [](void* env) {
             return GetWarpAny(plane, MdImageSize{64, 64}, 64, quorvel_test::IdentityMotion(), env) == nullptr;
         }},
        {"GetWarp", IMAGE_WARPER_ALGO,
         [](void* env) { return GetWarp(plane, 64, 64, quorvel_test::IdentityMotion(), env) == nullptr; }},
        {"GetDownsampleAny", DOWNSAMPLER_ALGO,
         [](void* env) {
             return GetDownsampleAny(plane, MdImageSize{64, 64}, 64, 8, env) == nullptr;
         }},
        {"GetDownsample", DOWNSAMPLER_ALGO, [](void* env) { return GetDownsample(plane, 64, 64, 8, env) == nullptr; }},
        {"GetDownsampleHalf", DOWNSAMPLER_ALGO,
         [](void* env) { return GetDownsampleHalf(plane, 64, 64, 64, env) == nullptr; }},
        {"GetDownsampleWarpAny", DOWNSAMPLER_ALGO,
         [](void* env) {
             return GetDownsampleWarpAny(plane, MdImageSize{64, 64}, 64, quorvel_test::IdentityMotion(), env) ==
                    nullptr;
         }},
        {"GetDownsampleWarp", DOWNSAMPLER_ALGO,
         [](void* env) { return GetDownsampleWarp(plane, 64, 64, quorvel_test::IdentityMotion(), env) == nullptr; }},
        {"GetOpticalFlow", OPTICALFLOW_ALGO,
         [](void* env) {
             OpticalFlowResult r{};
             r.flowHeight = 8;
             r.flowWidth = 8;
             // Both frames are non-null, because a call with two null frames ends in "Invalid
             // buffer!" before the instance lookup. The declared 8 x 8 field is far smaller than
             // the plane.
             return GetOpticalFlow(plane, plane, r, env) == 1;
         }},
        {"GetMotionState", MOTION_CALCULATOR_ALGO,
         [](void* env) {
             // All three records are zeroed and no flow is supplied, so this entry shows whether
             // the instance was found, not that an analysis succeeds.
             OpticalFlowResult f{};
             MdParamOut out{};
             MotionCalculatorParamIn in{};
             return GetMotionState(f, out, in, env) == 1;
         }},
    };
}

// Gives the message without the "E:" prefix, because Count takes the level separately while the
// comparisons with Strings add the prefix themselves.
std::string AbsentMessage(int kind)
{
    switch (kind) {
        case CAMERA_MOTION_ALGO: return "No CameraMotion instance exist!";
        case IMAGE_WARPER_ALGO: return "No ImageWarper instance exist!";
        case DOWNSAMPLER_ALGO: return "No Downsampler instance exist!";
        case OPTICALFLOW_ALGO: return "No OpticalFlow instance exist!";
        // The motion calculator has no case of its own, and any unknown value lands here too. A
        // new kind needs its own case, or it would be compared with the calculator's text.
        default: return "No MotionCalculator instance exist!";
    }
}

TEST(EnvironmentApi, EveryOperationOnAnEnvironmentWithoutItsKindFailsWithItsMessage)
{
    // Bit 2 selects nothing, so both masks give a valid, non-null environment that holds no
    // instance. An empty selection is a success, not an error.
    for (int mask : {0, 2}) {
        MDXmlParam config = DefaultConfig();
        void* env = nullptr;
        ASSERT_EQ(CreateMotionDetect(mask, config, &env), 0);
        ASSERT_NE(env, nullptr);
        for (const Operation& op : AllOperations()) {
            // The second round shows that a failed call leaves the environment answering in the
            // same way. Each round has its own capture, so exactly one error line is expected per
            // call.
            for (int repeat = 0; repeat < 2; ++repeat) {
                LogCapture log;
                EXPECT_TRUE(op.fails(env)) << op.name;
                EXPECT_EQ(log.Strings("E"), std::vector<std::string>{"E:" + AbsentMessage(op.kind)})
                    << op.name << " mask " << mask;
            }
        }
        DestroyMotionDetect(env);
    }
}

// The success and failure lines of the kinds, without the lines the kinds' own parts write while they are built.
std::vector<std::string> KindLines(const LogCapture& log)
{
    std::vector<std::string> lines;
    for (const std::string& line : log.Strings("IWE")) {
        // Calling rfind with position 0 can only match at the start of the line, which makes it a
        // prefix test.
        if (line.rfind("I:Create ", 0) == 0 || line.rfind("E:Fail to create ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Measures how many counted allocations a successful creation makes, the environment's own
// included. If it returns n, allocation n + 1 is the first one made by the next kind in order,
// which is how the rollback tests aim their failure without a fixed number.
int NothrowAllocationsToCreate(int mask)
{
    MDXmlParam config = DefaultConfig();
    void* env = nullptr;
    // The argument 0 matches no allocation, as counting starts at 1, so nothing fails and the
    // object only serves to count.
    quorvel_test::ScopedAllocFailure count(0);
    // An ASSERT macro cannot be used here, because it returns without a value and this function
    // returns an int.
    EXPECT_EQ(CreateMotionDetect(mask, config, &env), 0);
    // The count is read while the counting scope is still open and before destruction, so that it
    // covers creation alone.
    const int n = quorvel_test::NothrowAllocCount();
    DestroyMotionDetect(env);
    return n;
}

// Mask 63 (every kind, plus 2 which selects nothing): all five are created in kind order, and every operation
// reaches its algorithm.
TEST(EnvironmentApi, MaskSixtyThreeCreatesAllFiveKindsInOrderAndServesEveryOperation)
{
    MDXmlParam config = DefaultConfig();
    void* env = nullptr;
    {
        // The inner block limits this capture to the creation; the loop below opens a new one for
        // each operation.
        LogCapture log;
        ASSERT_EQ(CreateMotionDetect(63, config, &env), 0);
        ASSERT_NE(env, nullptr);
        EXPECT_THAT(KindLines(log),
                    ElementsAre("I:Create CAMERA_MOTION_ALGO successfully!", "I:Create IMAGE_WARPER_ALGO successfully!",
                                "I:Create DOWNSAMPLER_ALGO successfully!", "I:Create OPTICALFLOW_ALGO successfully!",
                                "I:Create MOTION_CALCULATOR_ALGO successfully!"));
    }
    for (const Operation& op : AllOperations()) {
        LogCapture log;
        op.fails(env);  // an algorithm may refuse this input on its own terms (GetMotionState without a flow, say)
        // ... but never for want of an instance.
        for (int kind : {1, 4, 8, 16, 32}) {
            EXPECT_EQ(log.Count('E', AbsentMessage(kind)), 0) << op.name;
        }
        EXPECT_EQ(log.Count('E', "env is nullptr!"), 0) << op.name;
    }
    DestroyMotionDetect(env);
}

// Only some kinds: those are served, the others keep reporting their absent instance.
TEST(EnvironmentApi, SelectedKindsServeTheirOperationsAndTheOthersStayAbsent)
{
    // Leaves out the optical flow and the motion calculator, so the table holds both served and
    // absent operations.
    const int mask = CAMERA_MOTION_ALGO | IMAGE_WARPER_ALGO | DOWNSAMPLER_ALGO;
    MDXmlParam config = DefaultConfig();
    void* env = nullptr;
    ASSERT_EQ(CreateMotionDetect(mask, config, &env), 0);
    for (const Operation& op : AllOperations()) {
        LogCapture log;
        // With the mask 1 | 4 | 8 = 13, a downsampler operation gives 8 & 13 = 8 and counts as
        // created, while optical flow gives 16 & 13 = 0 and must report its absence.
        const bool created = (op.kind & mask) != 0;
        // Stricter than the mask 63 test: a served operation has to succeed with the table's
        // arguments. That works because GetMotionState, which may refuse its empty flow, belongs
        // to a kind left out here.
        EXPECT_EQ(op.fails(env), !created) << op.name;
        if (created) {
            for (int kind : {1, 4, 8, 16, 32}) {
                EXPECT_EQ(log.Count('E', AbsentMessage(kind)), 0) << op.name;
            }
        } else {
            EXPECT_EQ(log.Strings("E"), std::vector<std::string>{"E:" + AbsentMessage(op.kind)}) << op.name;
        }
    }
    DestroyMotionDetect(env);
}

// The third selected kind fails: the two built before it are destroyed, their success lines stand before the
// failure line, and the caller gets null.
TEST(EnvironmentApi, ThirdKindFailingRollsBackTheTwoBeforeIt)
{
    // Measured at run time, so the test keeps hitting the right allocation when an earlier kind
    // changes how much it allocates. If the count were 10, the 11th allocation would fail.
    const int firstTwo = NothrowAllocationsToCreate(CAMERA_MOTION_ALGO | IMAGE_WARPER_ALGO);
    MDXmlParam config = DefaultConfig();
    void* env = reinterpret_cast<void*>(0x1);
    LogCapture log;
    {
        quorvel_test::ScopedAllocFailure fail(firstTwo + 1);  // the downsampler object itself
        EXPECT_EQ(CreateMotionDetect(CAMERA_MOTION_ALGO | IMAGE_WARPER_ALGO | DOWNSAMPLER_ALGO, config, &env), 1);
    }
    EXPECT_EQ(env, nullptr);
    EXPECT_THAT(KindLines(log),
                ElementsAre("I:Create CAMERA_MOTION_ALGO successfully!", "I:Create IMAGE_WARPER_ALGO successfully!",
                            "E:Fail to create DOWNSAMPLER"));
}

// The last kind's AllocateBuffer fails: destroying its own half-built instance writes the model runner's "Destroy."
// line, and only then does the kind's failure line follow the four success lines.
TEST(EnvironmentApi, MotionCalculatorBufferFailureLogsItsDestructionBeforeItsFailure)
{
    // The sum leaves out bit 2, although the creation below uses 63. The count still fits, because
    // that bit selects nothing.
    const int firstFour = NothrowAllocationsToCreate(1 | 4 | 8 | 16);
    MDXmlParam config = DefaultConfig();
    void* env = reinterpret_cast<void*>(0x1);
    LogCapture log;
    {
        // Adding 1 would hit the calculator object itself, leaving no instance to destroy. Adding
        // 2 lets the object exist and fails the step after it.
        quorvel_test::ScopedAllocFailure fail(firstFour + 2);  // the first allocation after the calculator object
        EXPECT_EQ(CreateMotionDetect(63, config, &env), 1);
    }
    EXPECT_EQ(env, nullptr);
    std::vector<std::string> tail;
    for (const std::string& line : log.Strings("IWE")) {
        // KindLines would drop "I:Destroy.", whose place in the sequence is the point here, so the
        // filter is repeated with that line added.
        if (line.rfind("I:Create ", 0) == 0 || line.rfind("E:Fail to create ", 0) == 0 || line == "I:Destroy.") {
            tail.push_back(line);
        }
    }
    // The match is exact, so "I:Destroy." must appear once only: rolling back the four earlier
    // kinds may not add another.
    EXPECT_THAT(tail,
                ElementsAre("I:Create CAMERA_MOTION_ALGO successfully!", "I:Create IMAGE_WARPER_ALGO successfully!",
                            "I:Create DOWNSAMPLER_ALGO successfully!", "I:Create OPTICALFLOW_ALGO successfully!",
                            "I:Destroy.", "E:Fail to create MOTION_CALCULATOR_ALGO"));
}

TEST(EnvironmentApi, EveryOperationWithANullEnvironmentReportsIt)
{
    for (const Operation& op : AllOperations()) {
        LogCapture log;
        // No environment exists, so the kind plays no part and the same single message is expected
        // for the whole table.
        EXPECT_TRUE(op.fails(nullptr)) << op.name;
        EXPECT_EQ(log.Strings("E"), std::vector<std::string>{"E:env is nullptr!"}) << op.name;
    }
}

// The image check of the warp and downsample operations: environment before image, one message for all cases.
struct ImageCase {
    int height;
    int width;
    // Checked against its own range and not against the width: a stride of 1 with a width of 1440
    // is accepted.
    int stride;
    bool nullSource;
    // True means that the image passes the check, not that the call succeeds; the call then fails
    // at the instance lookup.
    bool valid;
};

TEST(EnvironmentApi, ImageLimitsAreCheckedBeforeTheLookup)
{
    // The accepted ranges are 1 to 768 for the height and 1 to 1440 for both width and stride. The
    // rows sit on the limits, one past them, at zero and below zero, and the last has a good size
    // but a null source.
    const ImageCase cases[] = {
        {768, 1440, 1440, false, true},  {1, 1, 1, false, true},          {768, 1440, 1, false, true},
        {769, 1440, 1440, false, false}, {768, 1441, 1441, false, false}, {768, 1440, 1441, false, false},
        {0, 16, 16, false, false},       {16, 0, 16, false, false},       {16, 16, 0, false, false},
        {-1, 16, 16, false, false},      {16, -5, 16, false, false},      {16, 16, -16, false, false},
        {16, 16, 16, true, false},
    };
    static std::vector<unsigned char> plane(768 * 1440, 0);
    MDXmlParam config = DefaultConfig();
    void* env = nullptr;
    // An environment without instances makes the order of the checks visible: a bad image must
    // yield "Invalid buffer!", and only a good one gets as far as the missing instance message.
    ASSERT_EQ(CreateMotionDetect(0, config, &env), 0);
    const CameraMotionResult motion = quorvel_test::IdentityMotion();
    for (const ImageCase& c : cases) {
        unsigned char* src = c.nullSource ? nullptr : plane.data();
        // The lambdas capture the current case and source by reference, so the list is rebuilt for
        // each case and used only within that pass.
        const std::vector<std::pair<std::string, std::function<unsigned char*()>>> calls = {
            {"GetWarpAny",
             [&] {
                 return GetWarpAny(src, MdImageSize{c.height, c.width}, c.stride, motion, env);
             }},
            {"GetDownsampleAny",
             [&] {
                 return GetDownsampleAny(src, MdImageSize{c.height, c.width}, c.stride, 8, env);
             }},
            {"GetDownsampleHalf", [&] { return GetDownsampleHalf(src, c.height, c.width, c.stride, env); }},
            {"GetDownsampleWarpAny",
             [&] {
                 return GetDownsampleWarpAny(src, MdImageSize{c.height, c.width}, c.stride, motion, env);
             }},
        };
        for (const auto& call : calls) {
            LogCapture log;
            // Null is expected for valid images too, so only the message below tells the two
            // outcomes apart.
            EXPECT_EQ(call.second(), nullptr);
            // GetWarpAny is the only call in the list that looks up the warper;
            // GetDownsampleWarpAny belongs to the downsampler despite its name.
            const std::string expected = c.valid ? (call.first == "GetWarpAny" ? "E:No ImageWarper instance exist!"
                                                                               : "E:No Downsampler instance exist!")
                                                 : "E:Invalid buffer!";
            EXPECT_EQ(log.Strings("E"), std::vector<std::string>{expected})
                << call.first << " " << c.height << "x" << c.width << " stride " << c.stride;
        }
    }
    // A null environment is reported even when the source is null as well.
    LogCapture log;
    EXPECT_EQ(GetDownsample(nullptr, 16, 16, 8, nullptr), nullptr);
    EXPECT_EQ(GetWarp(nullptr, 16, 16, motion, nullptr), nullptr);
    EXPECT_THAT(log.Strings("E"), ElementsAre("E:env is nullptr!", "E:env is nullptr!"));
    DestroyMotionDetect(env);
}

TEST(EnvironmentApi, OpticalFlowWithBothFramesNullClearsTheOutputPointers)
{
    MDXmlParam config = DefaultConfig();
    void* env = nullptr;
    ASSERT_EQ(CreateMotionDetect(0, config, &env), 0);
    OpticalFlowResult r;
    // A non-zero fill makes both effects visible: bytes the call clears turn to 0, and bytes it
    // must leave alone keep 0xAB.
    std::memset(&r, 0xAB, sizeof(r));
    OpticalFlowResult before = r;
    LogCapture log;
    // The environment has no optical flow instance either, yet the buffer error is the one
    // reported, so the frames are checked before the lookup.
    EXPECT_EQ(GetOpticalFlow(nullptr, nullptr, r, env), 1);
    EXPECT_THAT(log.Strings("E"), ElementsAre("E:Invalid buffer!"));
    const auto* a = reinterpret_cast<const unsigned char*>(&r);
    const auto* b = reinterpret_cast<const unsigned char*>(&before);
    for (size_t i = 0; i < sizeof(r); ++i) {
        // Bytes 24 to 55 must be cleared and the rest untouched: byte 23 still holds 0xAB, byte 24
        // is 0 and byte 56 is 0xAB again. The bounds are fixed offsets into OpticalFlowResult, so
        // a change to its layout has to be carried over here.
        EXPECT_EQ(a[i], (i >= 24 && i < 56) ? 0 : b[i]) << "byte " << i;
    }
    DestroyMotionDetect(env);
}

}  // namespace
