// The library's exported operations at the sizes a camera pipeline runs them at.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_frames.h"

namespace quorvel_bench {
namespace {

// One environment per algorithm mask, made on first use and kept for the whole run, so that a kind that cannot be
// created (or is not built yet) only skips the benchmarks that need it.
class Env {
public:
    explicit Env(int mask)
    {
        MDXmlParam c = Config();
        if (CreateMotionDetect(mask, c, &env_) != 0) {
            env_ = nullptr;
        }
    }
    ~Env() { DestroyMotionDetect(env_); }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
    void* get() const { return env_; }

private:
    void* env_ = nullptr;
};

void* SharedEnv(int mask)
{
    static std::map<int, std::unique_ptr<Env>> envs;
    std::unique_ptr<Env>& e = envs[mask];
    if (!e) {
        e.reset(new Env(mask));
    }
    return e->get();
}

// The host runner's environment: camera motion, downsampler, optical flow, motion calculator.
constexpr int kPipelineMask = CAMERA_MOTION_ALGO | DOWNSAMPLER_ALGO | OPTICALFLOW_ALGO | MOTION_CALCULATOR_ALGO;

// The environment for `mask`, or null after marking the benchmark as skipped.
void* NeedEnv(benchmark::State& state, int mask)
{
    void* env = SharedEnv(mask);
    if (env == nullptr) {
        state.SkipWithError("CreateMotionDetect failed for this algorithm mask");
    }
    return env;
}

// Times one plane-returning operation; a null plane ends the benchmark with an error naming the operation.
template <typename Call>
void TimePlaneCall(benchmark::State& state, const char* name, Call call)
{
    for (auto _ : state) {
        unsigned char* out = call();
        if (out == nullptr) {
            state.SkipWithError((std::string(name) + " returned null").c_str());
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_GetDownsampleHalf(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    void* env = NeedEnv(state, DOWNSAMPLER_ALGO);
    if (env == nullptr)
        return;
    std::vector<uint8_t> src = Texture(w, h, 1);
    TimePlaneCall(state, "GetDownsampleHalf", [&] { return GetDownsampleHalf(src.data(), h, w, w, env); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h);
}

void BM_GetDownsample(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int ratio = static_cast<int>(state.range(2));
    void* env = NeedEnv(state, DOWNSAMPLER_ALGO);
    if (env == nullptr)
        return;
    // Ratio 4 shrinks a half-size plane; ratio 8 the full-size frame.
    std::vector<uint8_t> src = ratio == 4 ? Texture(w / 2, h / 2, 2) : Texture(w, h, 2);
    TimePlaneCall(state, "GetDownsample", [&] { return GetDownsample(src.data(), h, w, ratio, env); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}

void BM_GetDownsampleWarp(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    void* env = NeedEnv(state, DOWNSAMPLER_ALGO);
    if (env == nullptr)
        return;
    std::vector<uint8_t> half = Texture(w / 2, h / 2, 3);
    const CameraMotionResult motion = SmallRotation(w, h, 555.5f, 0.004, -0.006, 0.003);
    TimePlaneCall(state, "GetDownsampleWarp", [&] { return GetDownsampleWarp(half.data(), h, w, motion, env); });
}

void BM_GetWarp(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    void* env = NeedEnv(state, IMAGE_WARPER_ALGO);
    if (env == nullptr)
        return;
    std::vector<uint8_t> src = Texture(w, h, 4);
    const CameraMotionResult motion = SmallRotation(w, h, 555.5f, 0.004, -0.006, 0.003);
    TimePlaneCall(state, "GetWarp", [&] { return GetWarp(src.data(), h, w, motion, env); });
}

// A flow record of a 768 x 576 frame: to be filled by GetOpticalFlow (no field yet) or read by GetMotionState (an
// interleaved field).
OpticalFlowResult FlowRecord(float* flow, int w, int h)
{
    OpticalFlowResult r;
    std::memset(&r, 0, sizeof(r));
    r.srcWidth = 768;
    r.srcHeight = 576;
    r.flowWidth = w;
    r.flowHeight = h;
    r.flow = flow;
    r.flowType = 0;
    return r;
}

void BM_GetOpticalFlow(benchmark::State& state)
{
    const int w = 192, h = 144;
    void* env = NeedEnv(state, OPTICALFLOW_ALGO);
    if (env == nullptr)
        return;
    std::vector<uint8_t> a = Texture(w, h, 5), b = Texture(w, h, 5, 0.7, -0.4);
    OpticalFlowResult r = FlowRecord(nullptr, w, h);
    for (auto _ : state) {
        if (GetOpticalFlow(a.data(), b.data(), r, env) != 0) {
            state.SkipWithError("GetOpticalFlow failed");
            return;
        }
        benchmark::DoNotOptimize(r.flow);
    }
}

void BM_GetCameraMotion(benchmark::State& state)
{
    void* env = NeedEnv(state, CAMERA_MOTION_ALGO);
    if (env == nullptr)
        return;
    // About one frame's worth of samples at 400 Hz per call. The environment lives for the whole run, so the
    // stream does too.
    static GyroStream stream;
    std::vector<MdGyroInfo> gyro;
    CameraMotionParam p;
    std::memset(&p, 0, sizeof(p));
    p.tinyWidth = 768;
    p.tinyHeight = 576;
    p.cameraId = 100;
    p.zoomRatio = 1.0f;
    p.gyroInfo = &gyro;
    CameraMotionResult res;
    for (auto _ : state) {
        p.frameTime = stream.NextFrame(gyro);
        if (GetCameraMotion(p, res, env) != 0) {
            state.SkipWithError("GetCameraMotion failed");
            return;
        }
        benchmark::DoNotOptimize(res);
    }
}

// A flow field with a moving square on a still background.
std::vector<float> MovingRegionFlow(int w, int h)
{
    std::vector<float> flow(static_cast<size_t>(w) * h * 2, 0.0f);
    for (int y = 40; y < 90; ++y) {
        for (int x = 60; x < 120; ++x) {
            flow[(static_cast<size_t>(y) * w + x) * 2] = 2.0f;
            flow[(static_cast<size_t>(y) * w + x) * 2 + 1] = 1.0f;
        }
    }
    return flow;
}

void BM_GetMotionState(benchmark::State& state)
{
    void* env = NeedEnv(state, MOTION_CALCULATOR_ALGO);
    if (env == nullptr)
        return;
    const int w = 192, h = 144;
    std::vector<float> flow = MovingRegionFlow(w, h);
    const MotionCalculatorParamIn in = MotionParams();
    MdParamOut out;
    std::memset(&out, 0, sizeof(out));
    for (auto _ : state) {
        OpticalFlowResult r = FlowRecord(flow.data(), w, h);
        if (GetMotionState(r, out, in, env) != 0) {
            state.SkipWithError("GetMotionState failed");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}

// The same frames with the regions asked for after each: the difference to GetMotionState alone is what a caller of
// GetMotionRegions pays (the report, the map and the id matching of one frame).
void BM_GetMotionStateAndRegions(benchmark::State& state)
{
    void* env = NeedEnv(state, MOTION_CALCULATOR_ALGO);
    if (env == nullptr)
        return;
    const int w = 192, h = 144;
    std::vector<float> flow = MovingRegionFlow(w, h);
    const MotionCalculatorParamIn in = MotionParams();
    MdParamOut out;
    std::memset(&out, 0, sizeof(out));
    MdMotionRegionsOut regions;
    for (auto _ : state) {
        OpticalFlowResult r = FlowRecord(flow.data(), w, h);
        if (GetMotionState(r, out, in, env) != 0 || GetMotionRegions(regions, env) != 0) {
            state.SkipWithError("GetMotionState or GetMotionRegions failed");
            return;
        }
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(regions);
    }
}

// The host runner's per-frame path on its working size: camera motion; the half-size plane; from it the plain
// quarter-size frame (ratio 4) and the warped one; the flow from the previous plain quarter to this warped one;
// the motion state from that flow handed over as planes (flowType 1), with the two frames for the model.
void BM_Pipeline(benchmark::State& state)
{
    const int w = 768, h = 576, fw = w / 4, fh = h / 4;
    void* env = NeedEnv(state, kPipelineMask);
    if (env == nullptr)
        return;
    const MotionCalculatorParamIn in = MotionParams();
    MdParamOut out;
    std::memset(&out, 0, sizeof(out));
    // A still flow field settles the calculator; the call fails when the build has no motion calculator, and the
    // path then stops at the flow and says so in its label.
    std::vector<float> still(static_cast<size_t>(2) * fw * fh, 0.0f);
    OpticalFlowResult probe;
    std::memset(&probe, 0, sizeof(probe));
    probe.srcWidth = w;
    probe.srcHeight = h;
    probe.flowWidth = fw;
    probe.flowHeight = fh;
    probe.flow = still.data();
    const bool withState = GetMotionState(probe, out, in, env) == 0;
    if (!withState) {
        state.SetLabel("no motion calculator: without GetMotionState");
    }
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(Texture(w, h, 9, 0.8 * i, 0.3 * i));
    }
    const size_t quarter = static_cast<size_t>(fw) * fh;
    std::vector<uint8_t> prevPlain(quarter), curPlain(quarter), curWarped(quarter);
    std::vector<float> planar(2 * quarter);
    static GyroStream stream;
    std::vector<MdGyroInfo> gyro;
    CameraMotionParam p;
    std::memset(&p, 0, sizeof(p));
    p.tinyWidth = w;
    p.tinyHeight = h;
    p.cameraId = 100;
    p.zoomRatio = 1.0f;
    p.gyroInfo = &gyro;
    size_t idx = 0;
    bool havePrev = false;
    for (auto _ : state) {
        p.frameTime = stream.NextFrame(gyro);
        CameraMotionResult motion;
        if (GetCameraMotion(p, motion, env) != 0) {
            state.SkipWithError("GetCameraMotion failed");
            return;
        }
        std::vector<uint8_t>& f = frames[idx++ % frames.size()];
        unsigned char* half = GetDownsampleHalf(f.data(), h, w, w, env);
        const unsigned char* plain = half ? GetDownsample(half, h, w, 4, env) : nullptr;
        if (plain == nullptr) {
            state.SkipWithError("downsampling returned null");
            return;
        }
        std::memcpy(curPlain.data(), plain, quarter);
        const unsigned char* warped = GetDownsampleWarp(half, h, w, motion, env);
        if (warped == nullptr) {
            state.SkipWithError("GetDownsampleWarp returned null");
            return;
        }
        std::memcpy(curWarped.data(), warped, quarter);
        if (havePrev) {
            OpticalFlowResult r;
            std::memset(&r, 0, sizeof(r));
            r.srcWidth = w;
            r.srcHeight = h;
            r.flowWidth = fw;
            r.flowHeight = fh;
            if (GetOpticalFlow(prevPlain.data(), curWarped.data(), r, env) != 0 || r.flow == nullptr) {
                state.SkipWithError("GetOpticalFlow failed");
                return;
            }
            for (size_t i = 0; i < quarter; ++i) {
                planar[i] = r.flow[2 * i];
                planar[quarter + i] = r.flow[2 * i + 1];
            }
            r.flow = planar.data();
            r.flowType = 1;
            r.prevFrame = prevPlain.data();
            r.currFrame = curWarped.data();
            if (withState && GetMotionState(r, out, in, env) != 0) {
                state.SkipWithError("GetMotionState failed");
                return;
            }
        }
        benchmark::DoNotOptimize(out);
        prevPlain.swap(curPlain);
        havePrev = true;
    }
}

}  // namespace

BENCHMARK(BM_GetDownsampleHalf)->Name("ours/GetDownsampleHalf")->Args({1440, 768})->Args({768, 576});
BENCHMARK(BM_GetDownsample)
    ->Name("ours/GetDownsample")
    ->Args({1440, 768, 4})
    ->Args({1440, 768, 8})
    ->Args({768, 576, 4})
    ->Args({768, 576, 8});
BENCHMARK(BM_GetDownsampleWarp)->Name("ours/GetDownsampleWarp")->Args({768, 576});
BENCHMARK(BM_GetWarp)->Name("ours/GetWarp")->Args({1440, 768});
BENCHMARK(BM_GetOpticalFlow)->Name("ours/GetOpticalFlow/192x144");
BENCHMARK(BM_GetCameraMotion)->Name("ours/GetCameraMotion/14samples");
BENCHMARK(BM_GetMotionState)->Name("ours/GetMotionState/192x144_32x24");
BENCHMARK(BM_GetMotionStateAndRegions)->Name("ours/GetMotionStateAndRegions/192x144_32x24");
BENCHMARK(BM_Pipeline)->Name("ours/Pipeline/768x576");

}  // namespace quorvel_bench
