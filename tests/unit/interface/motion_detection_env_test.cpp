// Creation, rollback and lookup of the environment, driven through test kinds whose set-up can be told to fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "interface/algo_registry.h"
#include "support/alloc_fail.h"
#include "support/log_capture.h"

namespace {

using testing::ElementsAre;
using ZQ_ALGO::AlgoKindEntry;
using ZQ_ALGO::MDAlgoBase;
using ZQ_ALGO::MotionDetectionEnv;

// Shared by the test kinds and the tests, because the factories take no test state. A fail field
// of 0 matches none of the kinds 1, 4, 8 and 32, so by default every set-up step succeeds.
struct Script {
    int allocFailKind = 0;  // kind whose AllocateBuffer returns false
    int loadFailKind = 0;   // kind whose LoadAlgoParam returns false
    int alive = 0;
    std::vector<int> loadCalls;
};
Script g_script;

// The kind is a template argument so that each one gets its own plain factory function, which the
// table can hold as a pointer.
template <int Kind>
class TestKind : public MDAlgoBase {
public:
    // Construction and destruction move the counter by one each way, so it is back at 0 only when
    // every instance built has been deleted.
    TestKind() { ++g_script.alive; }
    ~TestKind() override
    {
        --g_script.alive;
        // Writing destruction to the log puts it in one sequence with the ok and fail lines, which
        // lets the tests check the order of a rollback.
        MD_LOGI("destroy %d", Kind);
    }
    bool AllocateBuffer() override { return g_script.allocFailKind != Kind; }
    bool LoadAlgoParam(const MDXmlParam&) override
    {
        g_script.loadCalls.push_back(Kind);
        return g_script.loadFailKind != Kind;
    }
};

template <int Kind>
MDAlgoBase* Make(MotionDetectionEnv&)
{
    // The non-throwing form returns null when memory runs out, so an allocation failure reaches
    // the creation code as a null instance and not as an exception.
    return new (std::nothrow) TestKind<Kind>();
}

// Kinds 1 and 32 have the first flag set, and they are the ones whose LoadAlgoParam the tests see
// called. Kind 1 alone has the second flag set, and its failure line comes before the rollback
// instead of after it.
const AlgoKindEntry kTestKinds[] = {
    {1, &Make<1>, true, true, "ok 1", "fail 1"},
    {4, &Make<4>, false, false, "ok 4", "fail 4"},
    {8, &Make<8>, false, false, "ok 8", "fail 8"},
    {32, &Make<32>, true, false, "ok 32", "fail 32"},
};
constexpr size_t kTestKindCount = sizeof(kTestKinds) / sizeof(kTestKinds[0]);

class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The script is a global that outlives each fixture, so failures and counts from the
        // previous test must be wiped here.
        g_script = Script{};
        std::memset(&config_, 0, sizeof(config_));
        config_.fs = 555.5f;  // a usable camera 100, so that loading the models logs nothing
    }
    void TearDown() override { EXPECT_EQ(g_script.alive, 0) << "an instance leaked"; }

    // The lines of the kinds under test, without the camera-model line that every creation writes first.
    std::vector<std::string> KindLines() const
    {
        std::vector<std::string> out;
        for (const std::string& line : log_.Strings()) {
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a prefix test.
            if (line.rfind("I:Creating camera model", 0) != 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    int Create(int flags, void** env)
    {
        return ZQ_ALGO::CreateEnvironment(flags, config_, env, kTestKinds, kTestKindCount);
    }

    MDXmlParam config_;
    quorvel_test::LogCapture log_;
};

TEST_F(RegistryTest, BuildsSelectedKindsInOrderAndLoadsParamsOnlyWhereAsked)
{
    void* env = nullptr;
    // Bits 2 and 64 have no row in the table and are passed over without an error; kind 4 has a
    // row but its bit is not set. That leaves three instances.
    ASSERT_EQ(Create(1 | 2 | 8 | 32 | 64, &env), 0);
    ASSERT_NE(env, nullptr);
    auto* e = static_cast<MotionDetectionEnv*>(env);
    EXPECT_EQ(e->algoInstances.size(), 3u);
    EXPECT_THAT(g_script.loadCalls, ElementsAre(1, 32));
    EXPECT_THAT(KindLines(), ElementsAre("I:ok 1", "I:ok 8", "I:ok 32"));
    log_.Clear();
    DestroyMotionDetect(env);
    EXPECT_THAT(log_.Strings(), ElementsAre("I:destroy 1", "I:destroy 8", "I:destroy 32"));
}

TEST_F(RegistryTest, ThirdKindFailingRollsBackTheFirstTwo)
{
    g_script.allocFailKind = 8;
    // A non-null starting value shows that a failed creation writes null itself and does not just
    // leave the pointer alone.
    void* env = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(Create(1 | 4 | 8 | 32, &env), 1);
    EXPECT_EQ(env, nullptr);
    // Kinds other than 1 report after their rollback; kind 32 is never attempted.
    EXPECT_THAT(KindLines(), ElementsAre("I:ok 1", "I:ok 4", "I:destroy 1", "I:destroy 4", "I:destroy 8", "E:fail 8"));
}

TEST_F(RegistryTest, FirstKindReportsItsFailureBeforeTheRollback)
{
    g_script.loadFailKind = 1;
    void* env = nullptr;
    EXPECT_EQ(Create(1 | 4, &env), 1);
    EXPECT_EQ(env, nullptr);
    EXPECT_THAT(KindLines(), ElementsAre("E:fail 1", "I:destroy 1"));
}

TEST_F(RegistryTest, LoadAlgoParamFailureOfLastKindFailsCreation)
{
    g_script.loadFailKind = 32;
    void* env = nullptr;
    EXPECT_EQ(Create(4 | 32, &env), 1);
    EXPECT_THAT(KindLines(), ElementsAre("I:ok 4", "I:destroy 4", "I:destroy 32", "E:fail 32"));
}

TEST_F(RegistryTest, AllocateBufferFailureSkipsLoadAlgoParam)
{
    // Kind 32 would load parameters if its buffers had been allocated, so an empty call list
    // proves that the second step was skipped.
    g_script.allocFailKind = 32;
    void* env = nullptr;
    EXPECT_EQ(Create(32, &env), 1);
    EXPECT_TRUE(g_script.loadCalls.empty());
}

TEST_F(RegistryTest, InstanceAllocationFailureFailsTheKind)
{
    void* env = nullptr;
    {
        // Allocation 1 is the environment, 2 the first kind, 3 the second kind.
        quorvel_test::ScopedAllocFailure fail(3);
        EXPECT_EQ(Create(1 | 4 | 8, &env), 1);
    }
    EXPECT_EQ(env, nullptr);
    EXPECT_THAT(KindLines(), ElementsAre("I:ok 1", "I:destroy 1", "E:fail 4"));
}

TEST_F(RegistryTest, EnvironmentAllocationFailureLogsNothing)
{
    void* env = reinterpret_cast<void*>(0x1);
    {
        quorvel_test::ScopedAllocFailure fail(1);
        EXPECT_EQ(Create(1 | 4, &env), 1);
    }
    EXPECT_EQ(env, nullptr);
    // This looks at the raw lines, not KindLines, so it also proves that the camera-model line was
    // not written.
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(RegistryTest, NullOutParameterAllocatesNothing)
{
    quorvel_test::FailNthNothrowAlloc(0);
    EXPECT_EQ(Create(1, nullptr), 1);
    EXPECT_EQ(quorvel_test::ResetAllocFailure(), 0);
    EXPECT_THAT(log_.Strings(), ElementsAre("E:env is nullptr!"));
}

TEST_F(RegistryTest, LookupsNeverChangeTheRegistry)
{
    void* env = nullptr;
    ASSERT_EQ(Create(4, &env), 0);
    auto* e = static_cast<MotionDetectionEnv*>(env);
    log_.Clear();
    // A lookup through operator[] would insert a null entry for kind 16 and raise the size to 2;
    // repeating the miss shows that the size stays at 1 and that each miss is logged.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ZQ_ALGO::FindAlgoInstance(env, 16, "No OpticalFlow instance exist!"), nullptr);
    }
    EXPECT_EQ(e->algoInstances.size(), 1u);
    EXPECT_NE(ZQ_ALGO::FindAlgoInstance(env, 4, "absent"), nullptr);
    EXPECT_EQ(log_.Count('E', "No OpticalFlow instance exist!"), 3);

    // A damaged registry (a null entry) is reported as a failed cast.
    e->algoInstances[64] = nullptr;
    EXPECT_EQ(ZQ_ALGO::FindAlgoInstance(env, 64, "absent"), nullptr);
    EXPECT_EQ(log_.Count('E', "dynamic_cast fail!"), 1);
    EXPECT_EQ(ZQ_ALGO::FindAlgoInstance(nullptr, 4, "absent"), nullptr);
    EXPECT_EQ(log_.Count('E', "env is nullptr!"), 1);
    // The null entry for kind 64 is still registered, so destruction has to get past it and still
    // delete kind 4, which TearDown checks.
    DestroyMotionDetect(env);
}

}  // namespace
