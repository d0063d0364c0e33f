/*
 * Exercises the model runtime's host back end through the proxy's C-style calls: tensor buffers,
 * managers, loading, shape queries and runs. A test creates handles, may set an NnrtScript that
 * decides what a load or run returns, then checks return codes, the journal of calls and the count
 * of live objects. A load has to succeed before shape information or a run is available, and under
 * the default script no load does. Script, journal and live objects are shared between tests, so
 * the fixture resets them around each one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nn_runtime_script.h"
#include "platform/nn_runtime/ai_model_manager_proxy.h"

namespace {

using ::testing::ElementsAre;
using quorvel_nnrt::NnrtJournal;
using quorvel_nnrt::NnrtLiveObjects;
using quorvel_nnrt::NnrtScript;
using quorvel_nnrt::TensorView;

class NnRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { quorvel_nnrt::ResetNnrt(); }
    // Some tests below leave managers and tensors undestroyed; this reset frees them.
    void TearDown() override { quorvel_nnrt::ResetNnrt(); }

    static QOVA_ModelDescription Description(const char* name, const char* path)
    {
        // Zeroed first, so that the fields left unset read as null or 0, which is also how the
        // journal prints them. Only the pointers are stored, so both strings must outlive the
        // description.
        QOVA_ModelDescription d;
        std::memset(&d, 0, sizeof(d));
        d.modelName = name;
        d.modelPath = path;
        return d;
    }

    // A manager with `name` loaded by the script.
    QOVA_ModelManager* LoadedManager(const char* name = "m")
    {
        // Only loadResult is changed, so the model gets the script's default tensor shapes. Any
        // script set earlier is replaced, so a test must set its own after this call. No test
        // creates /x.om: the scripted 0 decides the load. The check is an EXPECT because a fatal
        // ASSERT cannot be used in a function that returns a value.
        NnrtScript script;
        script.loadResult = 0;
        quorvel_nnrt::SetNnrtScript(script);
        QOVA_ModelManager* manager = proxy->QOVA_ModelManager_create(nullptr);
        const QOVA_ModelDescription d = Description(name, "/x.om");
        EXPECT_EQ(proxy->QOVA_ModelManager_loadFromModelDescriptions(manager, &d, 1), 0);
        return manager;
    }

    AiModelManagerProxy* proxy = AiModelManagerProxy::GetInstance();
};

TEST_F(NnRuntimeTest, OneProxyPerProcess)
{
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(AiModelManagerProxy::GetInstance(), proxy);
}

TEST_F(NnRuntimeTest, TensorsHoldTheBytesOfTheirShape)
{
    QOVA_TensorBuffer* t = proxy->QOVA_TensorBuffer_create(2, 3, 4, 5);
    ASSERT_NE(t, nullptr);
    // 2 * 3 * 4 * 5 = 120 elements of 4 bytes each, the 480 bytes walked below.
    EXPECT_EQ(proxy->QOVA_TensorBuffer_getBufferSize(t), 2 * 3 * 4 * 5 * 4);
    auto* data = static_cast<unsigned char*>(proxy->QOVA_TensorBuffer_getRawBuffer(t));
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 480; ++i) {
        ASSERT_EQ(data[i], 0) << i;
    }
    std::memset(data, 0xAB, 480);  // the whole buffer is writable (the sanitizer checks the end)
    proxy->QOVA_TensorBuffer_destroy(t);
    EXPECT_EQ(NnrtLiveObjects(), 0);
}

TEST_F(NnRuntimeTest, ShapesThatAreNotPositiveOrTooLargeMakeNoTensor)
{
    // The first three rows hold a zero or negative dimension. The last two are positive but too
    // large: 65536 * 65536 is 2^32 elements, which wraps to 0 in 32 bits, and 2^29 elements of 4
    // bytes are 2^31 bytes, one more than an int32_t can hold.
    const int32_t shapes[][4] = {{0, 1, 1, 1}, {1, -1, 1, 1}, {1, 1, 1, 0}, {65536, 65536, 1, 1}, {1, 1, 1, 1 << 29}};
    for (const auto& s : shapes) {
        EXPECT_EQ(proxy->QOVA_TensorBuffer_create(s[0], s[1], s[2], s[3]), nullptr) << s[0] << " " << s[3];
    }
    EXPECT_EQ(NnrtLiveObjects(), 0);
}

TEST_F(NnRuntimeTest, ForeignAndStaleHandlesAreRefused)
{
    // Only an int lies at this address, so a handle has to be recognised by its address, without
    // reading an object behind it.
    int foreign = 0;
    auto* fakeTensor = reinterpret_cast<QOVA_TensorBuffer*>(&foreign);
    auto* fakeManager = reinterpret_cast<QOVA_ModelManager*>(&foreign);
    EXPECT_EQ(proxy->QOVA_TensorBuffer_getRawBuffer(fakeTensor), nullptr);
    EXPECT_EQ(proxy->QOVA_TensorBuffer_getBufferSize(fakeTensor), 0);
    EXPECT_EQ(proxy->QOVA_TensorBuffer_getRawBuffer(nullptr), nullptr);
    proxy->QOVA_TensorBuffer_destroy(fakeTensor);
    proxy->QOVA_ModelManager_destroy(fakeManager);
    proxy->QOVA_ModelManager_releaseModelTensorInfo(nullptr);
    EXPECT_EQ(proxy->QOVA_ModelManager_unloadModel(fakeManager), QOVA_ERR_INVALID_ARGUMENT);
    const QOVA_ModelDescription d = Description("m", "/x.om");
    EXPECT_EQ(proxy->QOVA_ModelManager_loadFromModelDescriptions(fakeManager, &d, 1), QOVA_ERR_INVALID_ARGUMENT);

    QOVA_TensorBuffer* t = proxy->QOVA_TensorBuffer_create(1, 1, 1, 1);
    proxy->QOVA_TensorBuffer_destroy(t);
    // Nothing is created between the destroy and this call: a new object could take over the freed
    // address and make the stale handle look live.
    EXPECT_EQ(proxy->QOVA_TensorBuffer_getRawBuffer(t), nullptr);
    // Refused calls are journalled too, in call order, with null told apart from unknown. The same
    // tensor is tensor#1 while it lives and unknown once destroyed. Numbering starts at 1 because
    // SetUp has reset the runtime.
    EXPECT_THAT(NnrtJournal(),
                ElementsAre("TensorBuffer_getRawBuffer(unknown) -> null", "TensorBuffer_getBufferSize(unknown) -> 0",
                            "TensorBuffer_getRawBuffer(null) -> null", "TensorBuffer_destroy(unknown)",
                            "ModelManager_destroy(unknown)", "ModelManager_releaseModelTensorInfo(null)",
                            "ModelManager_unloadModel(unknown) -> -1",
                            "ModelManager_loadFromModelDescriptions(unknown, {\"m\", \"/x.om\", 0, null, null, 0, "
                            "null, "
                            "0, 0, 0}, 1) -> -1",
                            "TensorBuffer_create(1, 1, 1, 1) -> tensor#1", "TensorBuffer_destroy(tensor#1)",
                            "TensorBuffer_getRawBuffer(unknown) -> null"));
}

TEST_F(NnRuntimeTest, LoadRefusesBadDescriptions)
{
    QOVA_ModelManager* manager = proxy->QOVA_ModelManager_create(nullptr);
    // An empty name is refused just like a null path. The arguments are judged before the back end
    // looks for a file, as the result is the invalid-argument code and not the not-found one.
    const QOVA_ModelDescription noName = Description("", "/x.om");
    const QOVA_ModelDescription noPath = Description("m", nullptr);
    EXPECT_EQ(proxy->QOVA_ModelManager_loadFromModelDescriptions(manager, nullptr, 1), QOVA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(proxy->QOVA_ModelManager_loadFromModelDescriptions(manager, &noPath, 0), QOVA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(proxy->QOVA_ModelManager_loadFromModelDescriptions(manager, &noName, 1), QOVA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(proxy->QOVA_ModelManager_loadFromModelDescriptions(manager, &noPath, 1), QOVA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(proxy->QOVA_ModelManager_getModelTensorInfo(manager, "m"), nullptr);
    proxy->QOVA_ModelManager_destroy(manager);
}

// Unscripted, this host cannot run any model: a missing file and a present one both fail the load, and nothing is
// loaded afterwards.
TEST_F(NnRuntimeTest, HostBackEndFailsEveryModelFile)
{
    // The file is created empty. Its existence alone turns the result from not found into
    // unsupported model.
    const std::string present = ::testing::TempDir() + "nn_runtime_test_model.om";
    std::FILE* f = std::fopen(present.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    struct Case {
        std::string path;
        int result;
    };
    const Case cases[] = {{"/chip_prod/etc/camera/motiondetection/aiflow.om", QOVA_ERR_MODEL_NOT_FOUND},
                          {"/nonexistent-dir/model.om", QOVA_ERR_MODEL_NOT_FOUND},
                          {present, QOVA_ERR_UNSUPPORTED_MODEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QOVA_ModelManager* manager = proxy->QOVA_ModelManager_create(nullptr);
        ASSERT_NE(manager, nullptr);
        const QOVA_ModelDescription d = Description("opflow", c.path.c_str());
        EXPECT_EQ(proxy->QOVA_ModelManager_loadFromModelDescriptions(manager, &d, 1), c.result);
        EXPECT_EQ(proxy->QOVA_ModelManager_getModelTensorInfo(manager, "opflow"), nullptr);
        // One-element tensors are enough here, because a run without a loaded model reports that
        // first. With a model loaded, the same shapes would be refused as an invalid argument.
        QOVA_TensorBuffer* in[2] = {proxy->QOVA_TensorBuffer_create(1, 1, 1, 1),
                                    proxy->QOVA_TensorBuffer_create(1, 1, 1, 1)};
        QOVA_TensorBuffer* out[1] = {proxy->QOVA_TensorBuffer_create(1, 1, 1, 1)};
        EXPECT_EQ(proxy->QOVA_ModelManager_runModel(manager, in, 2, out, 1, 200, "opflow"), QOVA_ERR_NOT_LOADED);
        EXPECT_EQ(proxy->QOVA_ModelManager_unloadModel(manager), QOVA_ERR_NOT_LOADED);
        proxy->QOVA_ModelManager_destroy(manager);
        // Destroying the manager does not free tensors, which belong to the caller. Each round
        // must release its three for the live count to end at 0.
        for (QOVA_TensorBuffer* t : {in[0], in[1], out[0]}) {
            proxy->QOVA_TensorBuffer_destroy(t);
        }
    }
    EXPECT_EQ(NnrtLiveObjects(), 0);
    std::remove(present.c_str());
}

TEST_F(NnRuntimeTest, ScriptedFailures)
{
    NnrtScript script;
    script.managerCreateFails = true;
    quorvel_nnrt::SetNnrtScript(script);
    EXPECT_EQ(proxy->QOVA_ModelManager_create(nullptr), nullptr);

    // A fresh script clears managerCreateFails, so that the failure under test is now the load.
    // The scripted -9 reaches the caller unchanged.
    script = NnrtScript();
    script.loadResult = -9;
    quorvel_nnrt::SetNnrtScript(script);
    QOVA_ModelManager* manager = proxy->QOVA_ModelManager_create(nullptr);
    const QOVA_ModelDescription d = Description("m", "/x.om");
    EXPECT_EQ(proxy->QOVA_ModelManager_loadFromModelDescriptions(manager, &d, 1), -9);
    EXPECT_EQ(proxy->QOVA_ModelManager_getModelTensorInfo(manager, "m"), nullptr);

    // The manager whose load has just failed is used again and now loads. The shape query can
    // still fail after a good load, so a caller has to check both results.
    script.loadResult = 0;
    script.tensorInfoFails = true;
    quorvel_nnrt::SetNnrtScript(script);
    EXPECT_EQ(proxy->QOVA_ModelManager_loadFromModelDescriptions(manager, &d, 1), 0);
    EXPECT_EQ(proxy->QOVA_ModelManager_getModelTensorInfo(manager, "m"), nullptr);
    proxy->QOVA_ModelManager_destroy(manager);
    EXPECT_EQ(NnrtLiveObjects(), 0);
}

TEST_F(NnRuntimeTest, TensorInfoReportsTheScriptedShapesOfTheNamedModel)
{
    NnrtScript script;
    script.loadResult = 0;
    // All twelve dimensions differ, so swapped tensors or a changed order of dimensions would
    // show.
    script.inputShapes = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    script.outputShapes = {{9, 10, 11, 12}};
    quorvel_nnrt::SetNnrtScript(script);
    QOVA_ModelManager* manager = proxy->QOVA_ModelManager_create(nullptr);
    const QOVA_ModelDescription d = Description("m", "/x.om");
    ASSERT_EQ(proxy->QOVA_ModelManager_loadFromModelDescriptions(manager, &d, 1), 0);

    // Information is looked up by model name; an unknown name and a null one both give null.
    EXPECT_EQ(proxy->QOVA_ModelManager_getModelTensorInfo(manager, "other"), nullptr);
    EXPECT_EQ(proxy->QOVA_ModelManager_getModelTensorInfo(manager, nullptr), nullptr);
    QOVA_ModelTensorInfo* info = proxy->QOVA_ModelManager_getModelTensorInfo(manager, "m");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->inputCount, 2);
    ASSERT_EQ(info->outputCount, 1);
    // Shapes lie flat, four dimensions per tensor: two inputs make 8 values, the second starting
    // at index 4.
    EXPECT_EQ(std::vector<int32_t>(info->inputShapes, info->inputShapes + 8),
              (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(std::vector<int32_t>(info->outputShapes, info->outputShapes + 4), (std::vector<int32_t>{9, 10, 11, 12}));
    // The information is a live object of its own, released separately from the manager.
    proxy->QOVA_ModelManager_releaseModelTensorInfo(info);
    EXPECT_EQ(proxy->QOVA_ModelManager_unloadModel(manager), QOVA_OK);
    // Unloading drops the model but keeps the manager, which still has to be destroyed.
    EXPECT_EQ(proxy->QOVA_ModelManager_getModelTensorInfo(manager, "m"), nullptr);
    proxy->QOVA_ModelManager_destroy(manager);
    EXPECT_EQ(NnrtLiveObjects(), 0);
}

TEST_F(NnRuntimeTest, RunChecksItsArgumentsAgainstTheModel)
{
    // The loaded model has the script's default shapes, which in0, in1 and out match. small is one
    // column too narrow, 191 instead of 192.
    QOVA_ModelManager* manager = LoadedManager();
    QOVA_TensorBuffer* in0 = proxy->QOVA_TensorBuffer_create(1, 1, 128, 192);
    QOVA_TensorBuffer* in1 = proxy->QOVA_TensorBuffer_create(1, 1, 128, 192);
    QOVA_TensorBuffer* out = proxy->QOVA_TensorBuffer_create(1, 2, 128, 192);
    QOVA_TensorBuffer* small = proxy->QOVA_TensorBuffer_create(1, 1, 128, 191);
    int foreign = 0;
    auto* fake = reinterpret_cast<QOVA_TensorBuffer*>(&foreign);

    struct Case {
        const char* what;
        std::vector<QOVA_TensorBuffer*> inputs;
        std::vector<QOVA_TensorBuffer*> outputs;
        const char* name;
        int result;
    };
    // The first row shows that the tensors and the name are accepted, so each later row fails
    // through its one change. A name that is not loaded gives the not-loaded code, while a null
    // name counts as an invalid argument.
    const Case cases[] = {
        {"valid", {in0, in1}, {out}, "m", QOVA_OK},
        {"unknown model", {in0, in1}, {out}, "n", QOVA_ERR_NOT_LOADED},
        {"null model name", {in0, in1}, {out}, nullptr, QOVA_ERR_INVALID_ARGUMENT},
        {"one input", {in0}, {out}, "m", QOVA_ERR_INVALID_ARGUMENT},
        {"no output", {in0, in1}, {}, "m", QOVA_ERR_INVALID_ARGUMENT},
        {"wrong input shape", {in0, small}, {out}, "m", QOVA_ERR_INVALID_ARGUMENT},
        {"wrong output shape", {in0, in1}, {in0}, "m", QOVA_ERR_INVALID_ARGUMENT},
        {"null tensor", {in0, nullptr}, {out}, "m", QOVA_ERR_INVALID_ARGUMENT},
        {"foreign tensor", {in0, in1}, {fake}, "m", QOVA_ERR_INVALID_ARGUMENT},
    };
    // Taken by value: data() on the vectors of a const Case would only give pointers to const
    // elements.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(proxy->QOVA_ModelManager_runModel(manager, c.inputs.data(), static_cast<int32_t>(c.inputs.size()),
                                                    c.outputs.data(), static_cast<int32_t>(c.outputs.size()), 200,
                                                    c.name),
                  c.result);
    }
    QOVA_TensorBuffer* ins[2] = {in0, in1};
    // The count promises one output but the array itself is null, unlike the table's null tensor
    // inside a valid array.
    EXPECT_EQ(proxy->QOVA_ModelManager_runModel(manager, ins, 2, nullptr, 1, 200, "m"), QOVA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(proxy->QOVA_ModelManager_runModel(nullptr, ins, 2, &out, 1, 200, "m"), QOVA_ERR_INVALID_ARGUMENT);

    // Replacing the script does not unload the model. With valid arguments the run gets as far as
    // the scripted result, and 42 comes back as it is.
    NnrtScript script;
    script.loadResult = 0;
    script.runResult = 42;
    quorvel_nnrt::SetNnrtScript(script);
    EXPECT_EQ(proxy->QOVA_ModelManager_runModel(manager, ins, 2, &out, 1, 200, "m"), 42);
}

TEST_F(NnRuntimeTest, ProducerSeesTheInputsAndFillsTheOutput)
{
    // Loaded before the producer is set, because LoadedManager installs a script of its own.
    QOVA_ModelManager* manager = LoadedManager();
    NnrtScript script;
    script.loadResult = 0;
    int calls = 0;
    script.producer = [&](const TensorView& in0, const TensorView& in1, TensorView& out) {
        ++calls;
        // 128 * 192 = 24576 floats, or 98304 bytes, per input. The output has two such planes:
        // 49152 floats, 196608 bytes.
        EXPECT_EQ(in0.bytes, 98304u);
        EXPECT_EQ(in1.bytes, 98304u);
        // Fatal, unlike the input checks, so that the lambda returns before it writes to an output
        // of another size.
        ASSERT_EQ(out.bytes, 196608u);
        const auto* a = static_cast<const float*>(in0.data);
        const auto* b = static_cast<const float*>(in1.data);
        auto* o = static_cast<float*>(out.data);
        // Using the first and last element of each buffer shows that the views span the caller's
        // whole tensors: 3 * 4 = 12 lands at index 0 and -2 * 5 = -10 at index 49151.
        o[0] = a[0] * b[0];
        o[49151] = a[24575] * b[24575];
    };
    quorvel_nnrt::SetNnrtScript(script);
    QOVA_TensorBuffer* in[2] = {proxy->QOVA_TensorBuffer_create(1, 1, 128, 192),
                                proxy->QOVA_TensorBuffer_create(1, 1, 128, 192)};
    QOVA_TensorBuffer* out[1] = {proxy->QOVA_TensorBuffer_create(1, 2, 128, 192)};
    auto* a = static_cast<float*>(proxy->QOVA_TensorBuffer_getRawBuffer(in[0]));
    auto* b = static_cast<float*>(proxy->QOVA_TensorBuffer_getRawBuffer(in[1]));
    a[0] = 3.0f;
    b[0] = 4.0f;
    a[24575] = -2.0f;
    b[24575] = 5.0f;
    ASSERT_EQ(proxy->QOVA_ModelManager_runModel(manager, in, 2, out, 1, 200, "m"), 0);
    EXPECT_EQ(calls, 1);
    const auto* o = static_cast<const float*>(proxy->QOVA_TensorBuffer_getRawBuffer(out[0]));
    EXPECT_EQ(o[0], 12.0f);
    EXPECT_EQ(o[49151], -10.0f);

    // A scripted non-zero result ends the run before the producer is called, so calls stays at 1.
    script.runResult = 3;
    quorvel_nnrt::SetNnrtScript(script);
    EXPECT_EQ(proxy->QOVA_ModelManager_runModel(manager, in, 2, out, 1, 200, "m"), 3);
    EXPECT_EQ(calls, 1);
}

TEST_F(NnRuntimeTest, ResetFreesLeftoversAndRestartsNumbering)
{
    QOVA_ModelManager* manager = LoadedManager();
    ASSERT_NE(proxy->QOVA_ModelManager_getModelTensorInfo(manager, "m"), nullptr);
    ASSERT_NE(proxy->QOVA_TensorBuffer_create(1, 1, 1, 1), nullptr);
    // The manager, the tensor information and the tensor, all left undestroyed on purpose.
    EXPECT_EQ(NnrtLiveObjects(), 3);
    // From here on the old handles are stale, so manager is assigned anew before it is used.
    quorvel_nnrt::ResetNnrt();
    EXPECT_EQ(NnrtLiveObjects(), 0);
    EXPECT_TRUE(NnrtJournal().empty());
    // The script is back to its default: the host back end fails the load.
    manager = proxy->QOVA_ModelManager_create(nullptr);
    const QOVA_ModelDescription d = Description("m", "/nonexistent-dir/x.om");
    EXPECT_EQ(proxy->QOVA_ModelManager_loadFromModelDescriptions(manager, &d, 1), QOVA_ERR_MODEL_NOT_FOUND);
    // Number 1 again, although a manager was already created before the reset.
    EXPECT_EQ(NnrtJournal().front(), "ModelManager_create(null) -> manager#1");
    quorvel_nnrt::ClearNnrtJournal();
    EXPECT_TRUE(NnrtJournal().empty());
    // Clearing the journal forgets only the recorded calls; the new manager stays alive until
    // TearDown.
    EXPECT_EQ(NnrtLiveObjects(), 1);
}

}  // namespace
