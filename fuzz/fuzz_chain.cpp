// The whole road on one environment with every algorithm, over up to 8 frames: gyro samples into GetCameraMotion
// (and GetWarpMat), the caller's full-size frame through a warp and downsample chain, the small plane copied into
// the caller's flow frame of the size its flow record declares, GetOpticalFlow between the previous and this flow
// frame, and GetMotionState on the record GetOpticalFlow filled. Frame times may go backwards, every record field
// is raw, and the library's own planes are handed back to it as a caller would (the half plane into the
// warp-downsample and the ratio-4 downsample, the warped plane into the ratio-8 downsample).
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "fuzz_common.h"
#include "fuzz_formats.h"
#include "model_script.h"

using namespace quorvel_fuzz;

namespace {

constexpr int kMaxFrames = 8;
constexpr int kMaxGyro = 64;

MDXmlParam ChainConfig()
{
    MDXmlParam config;
    std::memset(&config, 0, sizeof(config));
    config.uiRoiConfirmFrames = 2;
    config.cameraParams[0] = MDCameraParam{4.0f, 1.0f, 4000};
    config.cameraParams[1] = MDCameraParam{2.2f, 1.2f, 3000};
    config.cameraParams[2] = MDCameraParam{12.0f, 0.8f, 4000};
    config.teleZoomRatio = 4.63f;
    return config;
}

// The caller's own time arithmetic wraps instead of overflowing: hostile steps are the library's input, not ours.
int64_t WrapAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t WrapMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (SilenceLog(), true);
    (void)silenced;
    Input in(data, size);
    const ChainInput hdr = in.Take<ChainInput>();
    std::vector<ChainFrame> frames;
    for (int i = 0; i < hdr.frameCount % (kMaxFrames + 1); ++i) {
        frames.push_back(in.Take<ChainFrame>());
    }
    ApplyModelScript(hdr.model);
    ScopedEnv env(CAMERA_MOTION_ALGO | IMAGE_WARPER_ALGO | DOWNSAMPLER_ALGO | OPTICALFLOW_ALGO | MOTION_CALCULATOR_ALGO,
                  ChainConfig());
    Check(env.ok(), "CreateMotionDetect failed with a valid configuration");

    const int32_t h = hdr.height;
    const int32_t w = hdr.width;
    Block texture(PlaneBytes(h, w, w));
    in.FillCyclic(texture.data(), texture.size());

    CameraMotionResult motion;
    std::memset(&motion, 0, sizeof(motion));
    OpticalFlowResult record;
    std::memset(&record, 0, sizeof(record));
    MdParamOut out;
    std::memset(&out, 0, sizeof(out));
    int64_t t = 0;
    int64_t offX = 0;
    int64_t offY = 0;
    std::unique_ptr<Block> prevTiny;

    for (const ChainFrame& f : frames) {
        const int64_t prevT = t;
        t = WrapAdd(t, f.frameTimeStep);
        std::vector<MdGyroInfo> gyro;
        for (int i = 0; i < f.gyroCount % (kMaxGyro + 1); ++i) {
            gyro.push_back(MdGyroInfo{f.rateX, f.rateY, f.rateZ, WrapAdd(prevT, WrapMul(f.gyroStep, i))});
        }
        CameraMotionParam p;
        std::memset(&p, 0, sizeof(p));
        p.tinyWidth = f.tinyWidth;
        p.tinyHeight = f.tinyHeight;
        p.frameTime = t;
        p.cameraId = f.cameraId;
        p.zoomRatio = f.zoomRatio;
        p.gyroInfo = &gyro;
        Check(GetCameraMotion(p, motion, env.get()) == 0, "GetCameraMotion failed with kind 1 present");
        const int op = f.resample % 5;
        if (op == 4) {
            Check(GetWarpMat(prevT, t, motion, env.get()) == 0, "GetWarpMat failed with kind 1 present");
        }

        // The caller's full-size frame: the texture moved by the scene's accumulated motion (wrapping round).
        offX = (offX + f.sceneDx) % (w > 0 ? w : 1);
        offY = (offY + f.sceneDy) % (h > 0 ? h : 1);
        Block full(texture.size());
        if (full.size() > 0) {
            const int64_t sx = ((-offX) % w + w) % w;  // column of the texture that lands in column 0
            for (int64_t y = 0; y < h; ++y) {
                const int64_t sy = ((y - offY) % h + h) % h;
                const uint8_t* row = texture.data() + sy * w;
                uint8_t* dst = full.data() + y * w;
                std::memcpy(dst, row + sx, static_cast<size_t>(w - sx));
                std::memcpy(dst + (w - sx), row, static_cast<size_t>(sx));
            }
        }

        unsigned char* small = nullptr;
        int64_t smallH = 0;
        int64_t smallW = 0;
        const bool valid = ImageArgsValid(h, w, w);
        if (op == 0 || op == 4 || op == 3) {
            unsigned char* half = GetDownsampleHalf(full.data(), h, w, w, env.get());
            Check((half != nullptr) == valid, "GetDownsampleHalf result does not match its arguments");
            if (half != nullptr) {
                small = op == 3 ? GetDownsample(half, h, w, 4, env.get())
                                : GetDownsampleWarp(half, h, w, motion, env.get());
                Check(small != nullptr, "a quarter-size plane was refused for a valid frame");
                smallH = h / 4;
                smallW = w / 4;
            }
        } else {
            unsigned char* src = full.data();
            if (op == 2) {
                src = GetWarp(full.data(), h, w, motion, env.get());
                Check((src != nullptr) == valid, "GetWarp result does not match its arguments");
            }
            if (src != nullptr) {
                small = GetDownsample(src, h, w, 8, env.get());
                Check((small != nullptr) == valid, "GetDownsample result does not match its arguments");
                smallH = h / 8;
                smallW = w / 8;
            }
        }

        // The caller's flow frame, of the size its record declares, cut from (or padded round) the small plane.
        const uint64_t pixels = FieldPixels(f.flowHeight, f.flowWidth);
        auto tiny = std::make_unique<Block>(pixels);
        std::memset(tiny->data(), 0, tiny->size());
        if (small != nullptr && pixels > 0 && tiny->size() == pixels) {
            const uint64_t rows =
                std::min<uint64_t>(static_cast<uint64_t>(f.flowHeight), static_cast<uint64_t>(smallH));
            const uint64_t cols = std::min<uint64_t>(f.flowWidth, static_cast<uint64_t>(smallW));
            for (uint64_t y = 0; y < rows; ++y) {
                std::memcpy(tiny->data() + y * f.flowWidth, small + y * static_cast<uint64_t>(smallW), cols);
            }
        }
        const bool prevFits = prevTiny != nullptr && prevTiny->size() == tiny->size();

        record.srcHeight = f.srcHeight;
        record.srcWidth = f.srcWidth;
        record.flowHeight = f.flowHeight;
        record.flowWidth = f.flowWidth;
        record.flowType = f.flowType;
        const unsigned char* first = (f.flowFrames & 1) != 0 && prevFits ? prevTiny->data() : nullptr;
        const unsigned char* second = (f.flowFrames & 2) != 0 ? tiny->data() : nullptr;
        const int flowStatus = GetOpticalFlow(first, second, record, env.get());
        Check(flowStatus == 0 || flowStatus == 1, "GetOpticalFlow returned neither 0 nor 1");

        record.prevFrame = prevFits ? prevTiny->data() : tiny->data();
        record.currFrame = tiny->data();
        const MotionCalculatorParamIn param = f.param;
        const int status = GetMotionState(record, out, param, env.get());
        Check(status == 0 || status == 1, "GetMotionState returned neither 0 nor 1");
        prevTiny = std::move(tiny);
        record.prevFrame = nullptr;
        record.currFrame = nullptr;
    }
    return 0;
}
