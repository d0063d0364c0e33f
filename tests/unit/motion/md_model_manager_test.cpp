/*
 * Drives the model runner through creation, runs and destruction against a scripted neural-network
 * runtime, and checks what it logs, what it returns and which runtime calls it makes. A script
 * sets how the runtime answers, and each call it receives is added to a journal as text, so call
 * order and arguments are compared as strings. A count of live runtime objects shows whether
 * everything created was released. The script has to be set before the runner is created, and the
 * runtime is reset around each test because script, journal and count are shared by all of them.
 */
#include "motion/md_model_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nn_runtime_script.h"
#include "support/alloc_fail.h"
#include "support/log_capture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using quorvel_nnrt::NnrtJournal;
using quorvel_nnrt::NnrtLiveObjects;
using quorvel_nnrt::NnrtScript;
using quorvel_nnrt::TensorShape;
using quorvel_nnrt::TensorView;
using ZQ_ALGO::MD_MODEL_NAME;
using ZQ_ALGO::MD_MODEL_PATH;
using ZQ_ALGO::MdModelManager;

// One image is 128 * 192 floats, or 98304 bytes, the input size that appears in the journals.
constexpr size_t kImageFloats = 24576;

// The journal text of the load call up to its result. Tests append the result, such as "0" or
// "-7", so a change to any argument of the load breaks them all in one place.
const char* const kLoad =
    "ModelManager_loadFromModelDescriptions(manager#1, "
    "{\"opflow\", \"/chip_prod/etc/camera/motiondetection/aiflow.om\", 0, \"\", \"\", 0, \"\", 1, 3, 1}, 1) -> ";

class MdModelManagerTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps one test's script and journal out of the next, and restarts
    // the object numbers that the expected texts rely on, such as manager#1.
    void SetUp() override { quorvel_nnrt::ResetNnrt(); }
    void TearDown() override { quorvel_nnrt::ResetNnrt(); }

    // A model that loads; the output is the sum of the inputs in its first plane and their difference in its second.
    static NnrtScript LoadingModel()
    {
        // Tests start from this script and change the one answer they are about.
        NnrtScript script;
        script.loadResult = 0;
        script.producer = [](const TensorView& in0, const TensorView& in1, TensorView& out) {
            const auto* a = static_cast<const float*>(in0.data);
            const auto* b = static_cast<const float*>(in1.data);
            auto* o = static_cast<float*>(out.data);
            // The size comes from the first input, and the output must hold twice as many floats:
            // 24576 in, 49152 out.
            const size_t n = in0.bytes / sizeof(float);
            for (size_t i = 0; i < n; ++i) {
                o[i] = a[i] + b[i];
                // The sum alone would not notice swapped inputs; the difference changes sign when
                // they are exchanged.
                o[n + i] = a[i] - b[i];
            }
        };
        return script;
    }

    static std::vector<float> Ramp(float start, float step)
    {
        // With a non-zero step the values differ along the image, so a shifted or shortened copy
        // is noticed. Ramp(1, 0.5) begins 1, 1.5, 2.
        std::vector<float> v(kImageFloats);
        for (size_t i = 0; i < v.size(); ++i) {
            v[i] = start + step * static_cast<float>(i);
        }
        return v;
    }

    // Part of the fixture, so it is already capturing when a test builds its runner, and the
    // constructor's own line is recorded too.
    quorvel_test::LogCapture log;
};

TEST_F(MdModelManagerTest, ConstructedAndDestroyedWithoutModelReleasesNothing)
{
    {
        // The inner scope runs the destructor before the log is examined.
        MdModelManager runner;
    }
    EXPECT_THAT(log.Strings(), ElementsAre("I:Enter::MdModelManager", "I:Destroy."));
    EXPECT_TRUE(NnrtJournal().empty());
}

TEST_F(MdModelManagerTest, DestroyIsRepeatableAndTheDestructorLogsAgain)
{
    {
        MdModelManager runner;
        runner.Destroy();
        runner.Destroy();
    }
    // Two explicit calls and the destructor write three lines; a repeated destroy is not silent,
    // but it never reaches the runtime.
    EXPECT_THAT(log.Strings(), ElementsAre("I:Enter::MdModelManager", "I:Destroy.", "I:Destroy.", "I:Destroy."));
    EXPECT_TRUE(NnrtJournal().empty());
}

TEST_F(MdModelManagerTest, EmptyOrMissingPathOrNameFailsWithoutCallingTheRuntime)
{
    // The scripted model would load, so an empty journal at the end proves that the arguments were
    // turned down before any runtime call.
    quorvel_nnrt::SetNnrtScript(LoadingModel());
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {{"", MD_MODEL_NAME},
                          {MD_MODEL_PATH, ""},
                          {nullptr, MD_MODEL_NAME},
                          {MD_MODEL_PATH, nullptr},
                          {"", ""}};
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so null arguments get a printable
        // text.
        SCOPED_TRACE(std::string(c.path ? c.path : "(null)") + " / " + (c.name ? c.name : "(null)"));
        MdModelManager runner;
        // Drops the constructor's line, leaving only what Create writes.
        log.Clear();
        EXPECT_EQ(runner.Create(c.path, c.name), 1);
        EXPECT_FALSE(runner.IsCreated());
        EXPECT_THAT(log.Strings(), ElementsAre("E:Mdmodel path or name is empty", "E:Load model failed!"));
    }
    EXPECT_TRUE(NnrtJournal().empty());
}

TEST_F(MdModelManagerTest, CreateAfterDestroyFailsBecauseTheProxyIsGone)
{
    quorvel_nnrt::SetNnrtScript(LoadingModel());
    MdModelManager runner;
    // Destroying the runner is final: a later Create fails even with good arguments, and reports
    // it with the same text as an empty path. A new runner is needed to load again.
    runner.Destroy();
    log.Clear();
    EXPECT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 1);
    EXPECT_THAT(log.Strings(), ElementsAre("E:Mdmodel path or name is empty", "E:Load model failed!"));
    EXPECT_TRUE(NnrtJournal().empty());
}

TEST_F(MdModelManagerTest, RunAndOutputBeforeCreateFail)
{
    MdModelManager runner;
    std::vector<float> img(kImageFloats);
    log.Clear();
    EXPECT_EQ(runner.RunModel(img.data(), img.data()), 1);
    EXPECT_EQ(runner.GetOutputTensorBuffer(0), nullptr);
    // One line for two failing calls: RunModel reports the missing tensors, while
    // GetOutputTensorBuffer returns null silently.
    EXPECT_THAT(log.Strings(), ElementsAre("E:Input or output tensor is nullptr."));
    EXPECT_TRUE(NnrtJournal().empty());
}

TEST_F(MdModelManagerTest, NegativeLoadDestroysTheManagerAtOnce)
{
    NnrtScript script = LoadingModel();
    script.loadResult = -7;
    quorvel_nnrt::SetNnrtScript(script);
    MdModelManager runner;
    log.Clear();
    EXPECT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 1);
    EXPECT_THAT(log.Strings(), ElementsAre("E:LoadModel ModelManager_loadFromModelDescriptions failed! ret=-7\n",
                                           "E:Load model failed!"));
    // No unload appears, because nothing was loaded. The manager is destroyed inside Create
    // itself, so the journal must be unchanged after the explicit Destroy below, which would
    // otherwise release it twice.
    const std::vector<std::string> afterCreate{"ModelManager_create(null) -> manager#1", std::string(kLoad) + "-7",
                                               "ModelManager_destroy(manager#1)"};
    EXPECT_THAT(NnrtJournal(), ElementsAreArray(afterCreate));
    runner.Destroy();
    EXPECT_THAT(NnrtJournal(), ElementsAreArray(afterCreate));
    EXPECT_EQ(NnrtLiveObjects(), 0);
}

TEST_F(MdModelManagerTest, PositiveLoadResultCountsAsLoaded)
{
    NnrtScript script = LoadingModel();
    // Only a result below zero is a failed load; testing for non-zero would reject this one.
    script.loadResult = 2;
    quorvel_nnrt::SetNnrtScript(script);
    MdModelManager runner;
    EXPECT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 0);
    EXPECT_TRUE(runner.IsCreated());
}

// Nothing scripted: the host runtime finds no runnable model, whether the file is missing or present.
TEST_F(MdModelManagerTest, UnscriptedRuntimeFailsTheLoadCleanly)
{
    // A real file with unusable content separates the two failures: a missing path and a file that
    // is no model give different runtime results, and both must appear in the log.
    const std::string present = ::testing::TempDir() + "md_model_manager_test_model.om";
    std::FILE* f = std::fopen(present.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a model", f);
    std::fclose(f);

    struct Case {
        std::string path;
        int ret;
    };
    const Case cases[] = {{MD_MODEL_PATH, QOVA_ERR_MODEL_NOT_FOUND}, {present, QOVA_ERR_UNSUPPORTED_MODEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each turn starts a new journal and numbering, so the expected text can name manager#1
        // both times.
        quorvel_nnrt::ResetNnrt();
        MdModelManager runner;
        log.Clear();
        EXPECT_EQ(runner.Create(c.path.c_str(), MD_MODEL_NAME), 1);
        EXPECT_THAT(log.Strings(), ElementsAre("E:LoadModel ModelManager_loadFromModelDescriptions failed! ret=" +
                                                   std::to_string(c.ret) + "\n",
                                               "E:Load model failed!"));
        runner.Destroy();
        EXPECT_EQ(NnrtLiveObjects(), 0);
        EXPECT_EQ(NnrtJournal().back(), "ModelManager_destroy(manager#1)");
    }
    std::remove(present.c_str());
}

TEST_F(MdModelManagerTest, ManagerCreationFailure)
{
    NnrtScript script = LoadingModel();
    script.managerCreateFails = true;
    quorvel_nnrt::SetNnrtScript(script);
    MdModelManager runner;
    log.Clear();
    EXPECT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 1);
    EXPECT_THAT(log.Strings(), ElementsAre("E:LoadModel ModelManager_create fail!", "E:Load model failed!"));
    runner.Destroy();
    // No destroy call follows, since there is no manager to release.
    EXPECT_THAT(NnrtJournal(), ElementsAre("ModelManager_create(null) -> null"));
}

TEST_F(MdModelManagerTest, MissingTensorDescriptionFailsAndDestroyReleasesTheManager)
{
    NnrtScript script = LoadingModel();
    script.tensorInfoFails = true;
    quorvel_nnrt::SetNnrtScript(script);
    MdModelManager runner;
    log.Clear();
    EXPECT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 1);
    EXPECT_THAT(log.Strings(),
                ElementsAre("E:QOVA_ModelManager_getModelTensorInfo (opflow) failed!", "E:Create tensor failed!"));
    // Only the calls made by Destroy matter from here. The load had succeeded, so unlike after a
    // failed load the manager is still alive and has to be unloaded before it is destroyed.
    quorvel_nnrt::ClearNnrtJournal();
    runner.Destroy();
    EXPECT_THAT(NnrtJournal(),
                ElementsAre("ModelManager_unloadModel(manager#1) -> 0", "ModelManager_destroy(manager#1)"));
    EXPECT_EQ(NnrtLiveObjects(), 0);
}

TEST_F(MdModelManagerTest, TensorArrayAllocationFailures)
{
    struct Case {
        int failAt;
        const char* line;
    };
    // Creation makes two allocations that can be failed here: the first holds the input tensors,
    // the second the output tensors.
    const Case cases[] = {{1, "E:Create mInputTensors failed!"}, {2, "E:Create mOutputTensors failed!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        quorvel_nnrt::ResetNnrt();
        quorvel_nnrt::SetNnrtScript(LoadingModel());
        MdModelManager runner;
        log.Clear();
        {
            // Limited to the Create call, so the vectors and strings used by the checks are not
            // affected.
            quorvel_test::ScopedAllocFailure fail(c.failAt);
            EXPECT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 1);
        }
        EXPECT_THAT(log.Strings(), ElementsAre(c.line, "E:Create tensor failed!"));
        std::vector<float> img(kImageFloats);
        EXPECT_EQ(runner.RunModel(img.data(), img.data()), 1);
        runner.Destroy();
        EXPECT_EQ(NnrtLiveObjects(), 0);
        const std::vector<std::string> journal = NnrtJournal();
        // Both arrays are allocated before any tensor is created, so neither failure may leave a
        // tensor creation in the journal.
        EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                                [](const std::string& l) { return l.rfind("TensorBuffer_create", 0) == 0; }),
                  0);
    }
}

TEST_F(MdModelManagerTest, FullJournalOfCreateTwoRunsAndDestroy)
{
    quorvel_nnrt::SetNnrtScript(LoadingModel());
    // Built up alongside the run: creation first, then the calls of each frame, then the release,
    // and compared once as a whole so that extra or reordered calls are found too.
    std::vector<std::string> expected;
    std::vector<float> prev = Ramp(1.0f, 0.5f);
    std::vector<float> curr = Ramp(-3.0f, 0.25f);
    {
        MdModelManager runner;
        ASSERT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 0);
        EXPECT_TRUE(runner.IsCreated());
        // All three tensors are created before any size is asked for, and the sizes are what the
        // fit check works on: 128 * 192 * 4 = 98304 bytes per input and twice that for the output.
        expected = {"ModelManager_create(null) -> manager#1",
                    std::string(kLoad) + "0",
                    "ModelManager_getModelTensorInfo(manager#1, \"opflow\") -> info#1",
                    "TensorBuffer_create(1, 1, 128, 192) -> tensor#1",
                    "TensorBuffer_create(1, 1, 128, 192) -> tensor#2",
                    "TensorBuffer_create(1, 2, 128, 192) -> tensor#3",
                    "TensorBuffer_getBufferSize(tensor#1) -> 98304",
                    "TensorBuffer_getBufferSize(tensor#2) -> 98304",
                    "TensorBuffer_getBufferSize(tensor#3) -> 196608"};
        for (int frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE(frame);
            ASSERT_EQ(runner.RunModel(prev.data(), curr.data()), 0);
            // The buffer belongs to the runner's output tensor, so it is read before the next run
            // and before the runner goes away.
            const auto* out = static_cast<const float*>(runner.GetOutputTensorBuffer(0));
            ASSERT_NE(out, nullptr);
            for (size_t i = 0; i < kImageFloats; ++i) {
                ASSERT_EQ(out[i], prev[i] + curr[i]) << i;
                ASSERT_EQ(out[kImageFloats + i], prev[i] - curr[i]) << i;
            }
            // The buffers and input sizes are fetched again for each frame, and the last entry
            // comes from the GetOutputTensorBuffer call above.
            expected.insert(
                expected.end(),
                {"TensorBuffer_getRawBuffer(tensor#1) -> data", "TensorBuffer_getBufferSize(tensor#1) -> 98304",
                 "TensorBuffer_getRawBuffer(tensor#2) -> data", "TensorBuffer_getBufferSize(tensor#2) -> 98304",
                 "ModelManager_runModel(manager#1, [tensor#1, tensor#2], 2, [tensor#3], 1, 200, \"opflow\") -> 0",
                 "TensorBuffer_getRawBuffer(tensor#3) -> data"});
            // The second frame gets the images in exchanged roles, which turns the sign of the
            // second plane, so a result left over from the first frame would fail.
            std::swap(prev, curr);
        }
    }
    // The release order is fixed: tensor description, model, manager, and only then the tensors,
    // in the order they were created.
    expected.insert(expected.end(),
                    {"ModelManager_releaseModelTensorInfo(info#1)", "ModelManager_unloadModel(manager#1) -> 0",
                     "ModelManager_destroy(manager#1)", "TensorBuffer_destroy(tensor#1)",
                     "TensorBuffer_destroy(tensor#2)", "TensorBuffer_destroy(tensor#3)"});
    EXPECT_THAT(NnrtJournal(), ElementsAreArray(expected));
    EXPECT_THAT(log.Strings(), ElementsAre("I:Enter::MdModelManager", "I:Create tensor succ.", "I:Create model succ.",
                                           "I:runModel return value:[0], run Mdmodel success.",
                                           "I:runModel return value:[0], run Mdmodel success.", "I:Destroy."));
    EXPECT_EQ(NnrtLiveObjects(), 0);
}

TEST_F(MdModelManagerTest, FailedRunIsReportedWithTheRuntimeResult)
{
    NnrtScript script = LoadingModel();
    script.runResult = 5;
    quorvel_nnrt::SetNnrtScript(script);
    MdModelManager runner;
    ASSERT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 0);
    std::vector<float> img(kImageFloats, 1.0f);
    log.Clear();
    // The runtime's 5 is not passed on; callers get 1 and find the original value only in the log.
    EXPECT_EQ(runner.RunModel(img.data(), img.data()), 1);
    EXPECT_THAT(log.Strings(), ElementsAre("E:RunModel return value:[5], run Mdmodel failed!"));
}

TEST_F(MdModelManagerTest, FailedCopyOfAnInputIsLoggedAndTheRunGoesOn)
{
    quorvel_nnrt::SetNnrtScript(LoadingModel());
    MdModelManager runner;
    ASSERT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 0);
    std::vector<float> img(kImageFloats, 2.0f);
    log.Clear();
    // A null image makes the copy into input 1 fail, but the run still counts as a success, so the
    // return value alone does not reveal it.
    EXPECT_EQ(runner.RunModel(img.data(), nullptr), 0);
    EXPECT_THAT(log.Strings(),
                ElementsAre("E:memsetSec return error", "I:runModel return value:[0], run Mdmodel success."));
    // Input 1 kept its previous (zero) contents.
    const auto* out = static_cast<const float*>(runner.GetOutputTensorBuffer(0));
    ASSERT_NE(out, nullptr);
    // The sum 2 + 0 and the difference 2 - 0 are both 2, which shows that the second input was
    // read as zero.
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[kImageFloats], 2.0f);
}

TEST_F(MdModelManagerTest, OnlyOutputZeroExists)
{
    quorvel_nnrt::SetNnrtScript(LoadingModel());
    MdModelManager runner;
    ASSERT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 0);
    EXPECT_NE(runner.GetOutputTensorBuffer(0), nullptr);
    // Covers the first index past the end, a negative one, and one further out.
    for (int index : {1, -1, 2}) {
        EXPECT_EQ(runner.GetOutputTensorBuffer(index), nullptr) << index;
    }
    runner.Destroy();
    // The tensors are gone after Destroy, so the getter has to return null and not the old buffer
    // address.
    EXPECT_EQ(runner.GetOutputTensorBuffer(0), nullptr);
}

// Tensors that the caller's 24,576-float images and 49,152-float read do not fit are refused at creation, and the
// runner stays unable to run until it is destroyed.
TEST_F(MdModelManagerTest, ModelsWhoseTensorsDoNotFitAreRefused)
{
    struct Case {
        const char* what;
        std::vector<TensorShape> inputs;
        std::vector<TensorShape> outputs;
        const char* line;
    };
    // The sizes follow from the shapes at four bytes a float: 129 * 192 * 4 = 99072 is too much
    // for an input, and 2 * 128 * 191 * 4 = 195584 is 1024 bytes short for the output. A zero
    // dimension counts as 0 bytes. The last two rows have the wrong number of tensors, which is
    // reported with a line of its own.
    const Case cases[] = {
        {"input 0 too large",
         {{1, 1, 129, 192}, {1, 1, 128, 192}},
         {{1, 2, 128, 192}},
         "E:Model tensors do not fit: inputs 99072 and 98304 bytes (at most 98304), output 196608 bytes (at least "
         "196608)."},
        {"input 1 too large",
         {{1, 1, 128, 192}, {2, 1, 128, 192}},
         {{1, 2, 128, 192}},
         "E:Model tensors do not fit: inputs 98304 and 196608 bytes (at most 98304), output 196608 bytes (at least "
         "196608)."},
        {"output too small",
         {{1, 1, 128, 192}, {1, 1, 128, 192}},
         {{1, 2, 128, 191}},
         "E:Model tensors do not fit: inputs 98304 and 98304 bytes (at most 98304), output 195584 bytes (at least "
         "196608)."},
        {"output not creatable",
         {{1, 1, 128, 192}, {1, 1, 128, 192}},
         {{1, 2, 0, 192}},
         "E:Model tensors do not fit: inputs 98304 and 98304 bytes (at most 98304), output 0 bytes (at least "
         "196608)."},
        {"one input",
         {{1, 1, 128, 192}},
         {{1, 2, 128, 192}},
         "E:Model opflow has 1 inputs and 1 outputs, needs 2 and 1."},
        {"no output",
         {{1, 1, 128, 192}, {1, 1, 128, 192}},
         {},
         "E:Model opflow has 2 inputs and 0 outputs, needs 2 and 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorvel_nnrt::ResetNnrt();
        NnrtScript script = LoadingModel();
        script.inputShapes = c.inputs;
        script.outputShapes = c.outputs;
        quorvel_nnrt::SetNnrtScript(script);
        MdModelManager runner;
        log.Clear();
        EXPECT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 1);
        EXPECT_FALSE(runner.IsCreated());
        EXPECT_THAT(log.Strings(), ElementsAre(c.line, "E:Create tensor failed!"));
        std::vector<float> img(kImageFloats);
        log.Clear();
        // A refused model leaves no usable tensors behind, so running fails exactly as it does
        // before any Create.
        EXPECT_EQ(runner.RunModel(img.data(), img.data()), 1);
        EXPECT_EQ(runner.GetOutputTensorBuffer(0), nullptr);
        EXPECT_THAT(log.Strings(), ElementsAre("E:Input or output tensor is nullptr."));
        runner.Destroy();
        // Tensors that were created before the refusal must be released too.
        EXPECT_EQ(NnrtLiveObjects(), 0);
    }
}

// Smaller inputs take only the first part of each image; a larger output is fine because the caller reads less.
TEST_F(MdModelManagerTest, SmallerInputsAndLargerOutputAreAccepted)
{
    NnrtScript script = LoadingModel();
    // 64 * 192 = 12288 floats, half an image, so the copy has to be cut to the tensor's size and
    // not the image's.
    script.inputShapes = {{1, 1, 64, 192}, {1, 1, 64, 192}};
    // 2 * 144 * 192 = 55296 floats, more than the 49152 that are needed.
    script.outputShapes = {{1, 2, 144, 192}};
    std::vector<float> seen0, seen1;
    // Replaces the usual producer to record what the model receives. The vectors are captured by
    // reference, so they are declared outside and must outlive the runs.
    script.producer = [&](const TensorView& in0, const TensorView& in1, TensorView& out) {
        seen0.assign(static_cast<const float*>(in0.data), static_cast<const float*>(in0.data) + in0.bytes / 4);
        seen1.assign(static_cast<const float*>(in1.data), static_cast<const float*>(in1.data) + in1.bytes / 4);
        std::memset(out.data, 0x3f, out.bytes);
    };
    quorvel_nnrt::SetNnrtScript(script);
    MdModelManager runner;
    ASSERT_EQ(runner.Create(MD_MODEL_PATH, MD_MODEL_NAME), 0);
    const std::vector<float> prev = Ramp(0.0f, 1.0f);
    const std::vector<float> curr = Ramp(7.0f, -1.0f);
    // RunModel takes non-const pointers, so the casts are needed to pass images that the test
    // keeps unchanged for the comparison.
    ASSERT_EQ(runner.RunModel(const_cast<float*>(prev.data()), const_cast<float*>(curr.data())), 0);
    // The tensor must hold the beginning of the image, unscaled and in the original order.
    EXPECT_EQ(seen0, std::vector<float>(prev.begin(), prev.begin() + 64 * 192));
    EXPECT_EQ(seen1, std::vector<float>(curr.begin(), curr.begin() + 64 * 192));
    EXPECT_NE(runner.GetOutputTensorBuffer(0), nullptr);
}

}  // namespace
