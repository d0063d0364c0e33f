// GetMotionState, and GetMotionRegions after each call: up to 32 frames on one environment. Each frame's flow record and parameter record are raw (grid
// of any size or sign, thresholds NaN or infinite, flags of any byte value, flow type of any value); the flow field
// is a caller block of exactly 2 x flowHeight x flowWidth floats holding a synthetic scene (a moving rectangle on a
// background, disturbed by the input's bytes), or absent, or the pointer the library itself left in the record. The
// model frames are caller blocks of flowHeight x flowWidth bytes, and the host NN runtime is scripted per input so
// that the model path loads, runs, fails or reports tensors that do not fit.
#include <cmath>
#include <vector>

#include "fuzz_common.h"
#include "fuzz_formats.h"
#include "model_script.h"

using namespace quorvel_fuzz;

namespace {

constexpr int kMaxFrames = 32;

// The scene at frame k: flowType 1 stores the dx plane then the dy plane, every other value interleaved pairs.
void FillScene(const FlowScene& s, int k, const MotionFrame& f, const Input& noise, Block& field)
{
    const uint64_t w = f.flowWidth;
    const uint64_t pixels = field.floatCount() / 2;
    if (pixels == 0) {
        return;
    }
    const uint64_t h = pixels / w;
    // The library analyses at most 69,120 pixels; beyond a generous margin the field is left zero (it is cleared).
    const uint64_t scenePixels = pixels < (1u << 18) ? pixels : (1u << 18);
    std::memset(field.data(), 0, field.size());
    const float shiftX = s.vx * static_cast<float>(k);
    const float shiftY = s.vy * static_cast<float>(k);
    const int l = FractionIndex(s.left + shiftX, static_cast<int>(w > 1u << 24 ? 1u << 24 : w));
    const int r = FractionIndex(s.right + shiftX, static_cast<int>(w > 1u << 24 ? 1u << 24 : w));
    const int t = FractionIndex(s.top + shiftY, static_cast<int>(h > 1u << 24 ? 1u << 24 : h));
    const int b = FractionIndex(s.bottom + shiftY, static_cast<int>(h > 1u << 24 ? 1u << 24 : h));
    Block bytes(s.noise != 0 ? scenePixels : 0);
    noise.FillCyclic(bytes.data(), bytes.size(), static_cast<size_t>(k) * 131);
    float* p = field.floats();
    for (uint64_t i = 0; i < scenePixels; ++i) {
        const int64_t y = static_cast<int64_t>(i / w);
        const int64_t x = static_cast<int64_t>(i % w);
        const bool inside = x >= l && x < r && y >= t && y < b;
        float dx = inside ? s.fgDx : s.bgDx;
        float dy = inside ? s.fgDy : s.bgDy;
        if (s.noise != 0) {
            const float n = static_cast<float>(static_cast<int>(bytes.data()[i]) - 128) * s.noise / 1024.0f;
            dx += n;
            dy -= n;
        }
        if (f.flowType == 1) {
            p[i] = dx;
            p[pixels + i] = dy;
        } else {
            p[2 * i] = dx;
            p[2 * i + 1] = dy;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (SilenceLog(), true);
    (void)silenced;
    Input in(data, size);
    const MotionStateInput hdr = in.Take<MotionStateInput>();
    std::vector<MotionFrame> frames;
    for (int i = 0; i < hdr.frameCount % (kMaxFrames + 1); ++i) {
        frames.push_back(in.Take<MotionFrame>());
    }
    ApplyModelScript(hdr.model);
    MDXmlParam config = ValidConfig();
    config.uiRoiConfirmFrames = hdr.uiRoiConfirmFrames;
    ScopedEnv env(MOTION_CALCULATOR_ALGO, config);
    Check(env.ok(), "CreateMotionDetect failed with a valid configuration");

    OpticalFlowResult record;
    std::memset(&record, 0, sizeof(record));
    MdParamOut out;
    std::memset(&out, 0, sizeof(out));
    float* libraryFlow = nullptr;  // a field pointer the library put into the record (its model output)
    for (size_t k = 0; k < frames.size(); ++k) {
        const MotionFrame& f = frames[k];
        record.srcHeight = f.srcHeight;
        record.srcWidth = f.srcWidth;
        record.flowHeight = f.flowHeight;
        record.flowWidth = f.flowWidth;
        record.flowType = f.flowType;
        const uint64_t pixels = FieldPixels(f.flowHeight, f.flowWidth);
        Block field(f.flowSource == 1 ? 2 * pixels * sizeof(float) : 0);
        Block prev((f.modelFrames & 1) != 0 ? pixels : 0);
        Block curr((f.modelFrames & 2) != 0 ? pixels : 0);
        in.FillCyclic(prev.data(), prev.size(), 17 * k);
        in.FillCyclic(curr.data(), curr.size(), 17 * k + 5);
        record.prevFrame = (f.modelFrames & 1) != 0 ? prev.data() : nullptr;
        record.currFrame = (f.modelFrames & 2) != 0 ? curr.data() : nullptr;
        switch (f.flowSource) {
            case 1:
                FillScene(hdr.scene, static_cast<int>(k), f, in, field);
                record.flow = field.floats();
                break;
            case 2: record.flow = libraryFlow; break;
            default: record.flow = nullptr; break;
        }
        const MotionCalculatorParamIn param = f.param;
        if (Tracing()) {
            std::fprintf(stderr, "frame %zu: src %d x %d, field %u x %d type %d source %d (%zu floats), grid %d x %d\n",
                         k, f.srcWidth, f.srcHeight, f.flowWidth, f.flowHeight, f.flowType, f.flowSource,
                         field.floatCount(), param.blockCols, param.blockRows);
        }
        const int status = GetMotionState(record, out, param, env.get());
        Check(status == 0 || status == 1, "GetMotionState returned neither 0 nor 1");
        // The region report of whatever the frame left: bounded by its record whatever the grid and flow were.
        MdMotionRegionsOut regions;
        Check(GetMotionRegions(regions, env.get()) == 0,
              "GetMotionRegions failed on an environment with the calculator");
        Check(regions.regionCount >= 0 && regions.regionsWritten >= 0 &&
                  regions.regionsWritten ==
                      (regions.regionCount < MD_MAX_MOTION_REGIONS ? regions.regionCount : MD_MAX_MOTION_REGIONS),
              "GetMotionRegions: regionsWritten is not min(regionCount, MD_MAX_MOTION_REGIONS)");
        Check(static_cast<int64_t>(regions.blockCols) * regions.blockRows <= MD_GRID_MAX_BLOCKS,
              "GetMotionRegions: a grid larger than the map");
        if (record.flow != nullptr && record.flow != field.floats()) {
            libraryFlow = record.flow;
        }
        // The caller's blocks end with this frame; the record must not keep pointing at them.
        record.flow = nullptr;
        record.prevFrame = nullptr;
        record.currFrame = nullptr;
    }
    return 0;
}
