/*
 * Runs the library on one luma frame after another and collects the outcome in a FrameResult.
 * Process brings the frame to the working size, asks for the camera's homography, makes a plain
 * and a warped quarter-size view, computes the flow from the previous frame's plain view to the
 * warped one, and passes that flow on for motion state and regions. Init must succeed first, and
 * frames must arrive in order, since the plain view of one frame is the reference for the next.
 */
#include "run/pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "common/library_limits.h"

namespace quorvel_tool {
namespace {

constexpr int kAlgorithms = CAMERA_MOTION_ALGO | DOWNSAMPLER_ALGO | OPTICALFLOW_ALGO | MOTION_CALCULATOR_ALGO;
// Flow pixels this close to the edge are left out of the mean: the estimator down-weights them and the warp leaves
// the strip the turned frame does not cover at zero.
constexpr int kMeanMargin = 8;

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// The caller makes sure that the input is at least w x h. With an odd surplus the smaller part is
// cut at the left or top: from 1925 to 1920 columns, 2 go at the left and 3 at the right.
void CropCentre(const LumaFrame& in, int w, int h, LumaFrame* out)
{
    out->Resize(w, h);
    const int x0 = (in.width - w) / 2;
    const int y0 = (in.height - h) / 2;
    for (int y = 0; y < h; ++y) {
        std::memcpy(out->Row(y), in.Row(y0 + y) + x0, static_cast<size_t>(w));
    }
}

}  // namespace

PipelineConfig DefaultPipelineConfig()
{
    PipelineConfig c;
    c.xml.uiRoiConfirmFrames = 10;
    c.xml.fs = 555.5f;
    c.xml.teleZoomRatio = 4.63f;
    MotionCalculatorParamIn& m = c.motion;
    m.cameraState = 1;
    m.motionOnFrames = 2;
    m.motionOffFrames = 5;
    m.ofThred = 0.6f;
    // The finest grid the calculator takes.
    m.blockCols = kMaxBlockCols;
    m.blockRows = kMaxBlockRows;
    m.h2mThTinyds = 3.0f;
    m.m2lThTinyds = 1.0f;
    m.l2uThTinyds = 0.3f;
    m.minRegionBlocks = 3;
    m.blurRatioScale = 1.0f;
    m.enableModel = false;
    m.blurMode = true;
    const float table[6] = {2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 64.0f};
    std::memcpy(m.blurTable, table, sizeof(table));
    m.odInfo.valid = false;
    return c;
}

// Stops at the first rule broken and writes error only then. Later checks rely on earlier ones, so
// their order matters.
bool ValidatePipelineConfig(const PipelineConfig& c, std::string* error)
{
    // The flow field is a quarter of the working size each way: 640 x 480 gives 160 x 120.
    const int fw = c.workWidth / 4;
    const int fh = c.workHeight / 4;
    if (c.workWidth < 64 || c.workHeight < 64 || c.workWidth % 16 != 0 || c.workHeight % 8 != 0) {
        *error = "--work-size=" + SizeText(c.workWidth, c.workHeight) +
                 ": the width must be a multiple of 16 and the height a multiple of 8, both at least 64";
        return false;
    }
    // The width has no check of its own; it is bounded through the flow width.
    if (c.workHeight > kMaxLibHeight || fw > kMaxFlowWidth || fw * fh > kMaxFlowPixels) {
        *error = "--work-size=" + SizeText(c.workWidth, c.workHeight) + ": at most " +
                 std::to_string(4 * kMaxFlowWidth) + " wide and " + std::to_string(kMaxLibHeight) +
                 " high (the flow runs at a quarter of it, at most " + std::to_string(kMaxFlowWidth) + " pixels wide)";
        return false;
    }
    const MotionCalculatorParamIn& m = c.motion;
    // Has to come before the division by blockRows below.
    if (m.blockCols < 1 || m.blockRows < 1 || m.blockCols > kMaxBlockCols || m.blockRows > kMaxBlockRows) {
        *error = "--grid=" + SizeText(m.blockCols, m.blockRows) + ": 1x1 up to " +
                 SizeText(kMaxBlockCols, kMaxBlockRows) + " blocks";
        return false;
    }
    // Blocks are square, and their side follows from the rows. On a 160 x 120 flow field 12 rows
    // give blocks of 10 pixels, so 16 columns just fit and 17 would need 170.
    const int block = fh / m.blockRows;
    if (block < 1 || block * m.blockCols > fw) {
        *error = "--grid=" + SizeText(m.blockCols, m.blockRows) + ": square blocks of " + std::to_string(block) +
                 " flow rows do not fit the " + SizeText(fw, fh) + " flow field";
        return false;
    }
    if (c.motion.enableModel && (fw != kModelFlowWidth || fh != kModelFlowHeight)) {
        *error = "--model=on needs the " + SizeText(4 * kModelFlowWidth, 4 * kModelFlowHeight) +
                 " working size (the model takes " + SizeText(kModelFlowWidth, kModelFlowHeight) + " flow frames)";
        return false;
    }
    // Written as a negated range test so that NaN is refused as well.
    if (!(c.xml.teleZoomRatio > 1.0f && c.xml.teleZoomRatio < 10.0f)) {
        *error = "--tele-zoom-ratio must lie between 1 and 10 (exclusive); the library refuses other values";
        return false;
    }
    return true;
}

Pipeline::~Pipeline()
{
    // env_ stays null when Init was not called or failed, and then there is nothing to destroy.
    if (env_ != nullptr) {
        DestroyMotionDetect(env_);
    }
}

bool Pipeline::Init(const PipelineConfig& config, std::string* error)
{
    if (!ValidatePipelineConfig(config, error)) {
        return false;
    }
    config_ = config;
    // Both the return code and the handle are checked. Resetting env_ on failure keeps the
    // destructor from passing a half-made handle to DestroyMotionDetect.
    if (CreateMotionDetect(kAlgorithms, config_.xml, &env_) != 0 || env_ == nullptr) {
        env_ = nullptr;
        *error = "CreateMotionDetect failed (the library's log above says which algorithm)";
        return false;
    }
    // The buffers are sized once here for the fixed working size: one byte per pixel for each view
    // and two floats per pixel for the planar flow. Process copies into them without checking
    // sizes again.
    const size_t quarter = static_cast<size_t>(FlowWidth()) * static_cast<size_t>(FlowHeight());
    prevQuarter_.assign(quarter, 0);
    curQuarter_.assign(quarter, 0);
    curWarped_.assign(quarter, 0);
    planar_.assign(2 * quarter, 0.0f);
    // The first frame has nothing to be compared with; it only becomes the reference.
    havePrev_ = false;
    return true;
}

bool Pipeline::Halve(const LumaFrame& in, LumaFrame* out, std::string* error)
{
    // The 2 x 2 box average has no reach beyond its own two rows and columns, so a frame larger than the library
    // takes in one call is halved in tiles (packed copies, since the stride is limited too) with the same result.
    const int w = in.width / 32 * 32;
    const int h = in.height / 2 * 2;
    const int x0 = (in.width - w) / 2;
    const int y0 = (in.height - h) / 2;
    out->Resize(w / 2, h / 2);
    std::vector<uint8_t> tile;
    for (int ty = 0; ty < h; ty += kMaxLibHeight) {
        const int th = std::min(kMaxLibHeight, h - ty);
        for (int tx = 0; tx < w; tx += kMaxLibWidth) {
            const int tw = std::min(kMaxLibWidth, w - tx);
            tile.resize(static_cast<size_t>(tw) * static_cast<size_t>(th));
            for (int y = 0; y < th; ++y) {
                std::memcpy(tile.data() + static_cast<size_t>(y) * tw, in.Row(y0 + ty + y) + x0 + tx,
                            static_cast<size_t>(tw));
            }
            const unsigned char* half = GetDownsampleHalf(tile.data(), th, tw, tw, env_);
            if (half == nullptr) {
                *error = "GetDownsampleHalf returned no plane while fitting the frame (is the downsampler built?)";
                return false;
            }
            for (int y = 0; y < th / 2; ++y) {
                // A tile lands at half its own offset, which relies on kMaxLibWidth and
                // kMaxLibHeight being even. The returned plane is read as packed rows of tw / 2
                // bytes.
                std::memcpy(out->Row(ty / 2 + y) + tx / 2, half + static_cast<size_t>(y) * (tw / 2),
                            static_cast<size_t>(tw / 2));
            }
        }
    }
    return true;
}

// Leaves a frame of exactly the working size in work_, or returns false with the reason in error.
// The number is only used in that message.
bool Pipeline::Fit(const LumaFrame& input, long number, std::string* error)
{
    const int W = config_.workWidth;
    const int H = config_.workHeight;
    // A matching frame is taken whatever the fit mode, so kRefuse turns away only other sizes.
    if (input.width == W && input.height == H) {
        work_ = input;
        return true;
    }
    const std::string sizes = "frame " + std::to_string(number) + " is " + SizeText(input.width, input.height) +
                              ", the working size is " + SizeText(W, H);
    switch (config_.fit) {
        case FitMode::kRefuse:
            *error = sizes + "; use --fit=crop (centre crop) or --fit=downsample (library downsampler, then crop), "
                             "or --work-size";
            return false;
        case FitMode::kCrop:
            if (input.width < W || input.height < H) {
                *error = sizes + ": too small to crop";
                return false;
            }
            CropCentre(input, W, H, &work_);
            return true;
        case FitMode::kDownsample: {
            if (input.width < W || input.height < H) {
                *error = sizes + ": too small (the downsampler only shrinks)";
                return false;
            }
            LumaFrame cur = input;
            // Halves as long as the result still covers the working size, then crops the rest.
            // 1920 x 1080 for 640 x 480 is halved once to 960 x 540 and cropped by 160 columns and
            // 30 rows on each side. The trimming in Halve cannot go below the target, because 2 *
            // W is a multiple of 32 and 2 * H is even.
            while (cur.width >= 2 * W && cur.height >= 2 * H) {
                if (!Halve(cur, &scratch_, error)) {
                    return false;
                }
                // The halved frame becomes the next input, and the old one's storage is reused for
                // the next output.
                std::swap(cur, scratch_);
            }
            CropCentre(cur, W, H, &work_);
            return true;
        }
    }
    return false;
}

// Clears the whole struct first, so a call that reports success without setting a field is caught
// by the null check. Anything needed from an earlier result must be read before the struct is used
// again.
bool Pipeline::RunFlow(const unsigned char* prev, const unsigned char* cur, OpticalFlowResult* flow)
{
    std::memset(flow, 0, sizeof(*flow));
    flow->srcHeight = config_.workHeight;
    flow->srcWidth = config_.workWidth;
    flow->flowHeight = FlowHeight();
    flow->flowWidth = static_cast<uint32_t>(FlowWidth());
    return GetOpticalFlow(prev, cur, *flow, env_) == 0 && flow->flow != nullptr;
}

// Averages the lengths of the vectors, so opposite movements do not cancel: (3, 4) and (-3, -4)
// give 5. Expects dx and dy interleaved. Returns -1 when no pixel counts, as with a 16 x 16 flow
// field, where the margins leave nothing.
double Pipeline::MeanFlow(const float* f) const
{
    const int fw = FlowWidth();
    const int fh = FlowHeight();
    double sum = 0;
    long n = 0;
    for (int y = kMeanMargin; y < fh - kMeanMargin; ++y) {
        for (int x = kMeanMargin; x < fw - kMeanMargin; ++x) {
            const size_t i = 2 * (static_cast<size_t>(y) * fw + x);
            const double dx = f[i];
            const double dy = f[i + 1];
            const double m = std::sqrt(dx * dx + dy * dy);
            // A non-finite vector is left out of both the sum and the count; a single one would
            // otherwise spoil the mean.
            if (std::isfinite(m)) {
                sum += m;
                ++n;
            }
        }
    }
    return n > 0 ? sum / n : -1;
}

// Averages dx and dy separately in each cell, so opposite movements do cancel here, unlike in
// MeanFlow. It covers the whole field, edges included, and a cell without a finite vector gets a
// zero arrow.
void Pipeline::CoarseArrows(const float* f, FrameResult* r) const
{
    const int fw = FlowWidth();
    const int fh = FlowHeight();
    const int cols = config_.arrowCols;
    const int rows = config_.arrowRows;
    r->arrows.assign(2 * static_cast<size_t>(cols) * rows, 0.0f);
    for (int cy = 0; cy < rows; ++cy) {
        for (int cx = 0; cx < cols; ++cx) {
            // Each cell starts where the previous one ends, so uneven divisions leave no gap or
            // overlap. With 160 pixels in 12 columns the first cells are 0 to 13 and 13 to 26, and
            // the last ends at 160.
            const int x0 = cx * fw / cols;
            const int x1 = (cx + 1) * fw / cols;
            const int y0 = cy * fh / rows;
            const int y1 = (cy + 1) * fh / rows;
            double sx = 0;
            double sy = 0;
            long n = 0;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const size_t i = 2 * (static_cast<size_t>(y) * fw + x);
                    if (std::isfinite(f[i]) && std::isfinite(f[i + 1])) {
                        sx += f[i];
                        sy += f[i + 1];
                        ++n;
                    }
                }
            }
            const size_t o = 2 * (static_cast<size_t>(cy) * cols + cx);
            r->arrows[o] = n > 0 ? static_cast<float>(sx / n) : 0.0f;
            r->arrows[o + 1] = n > 0 ? static_cast<float>(sy / n) : 0.0f;
        }
    }
}

// Returns false only when the frame cannot be brought to the working size. A failing library call
// is noted in r->problems and the result still counts, so callers have to look at the flags in r
// as well.
bool Pipeline::Process(const LumaFrame& input, long index, long number, int64_t timeNs,
                       const std::vector<MdGyroInfo>& gyro, FrameResult* r, std::string* error)
{
    *r = FrameResult();
    r->index = index;
    r->number = number;
    r->timeNs = timeNs;
    r->gyroSamples = static_cast<int>(gyro.size());
    const auto start = std::chrono::steady_clock::now();
    if (!Fit(input, number, error)) {
        return false;
    }
    const int W = config_.workWidth;
    const int H = config_.workHeight;

    // The homography is asked for the working-size frame: its principal point is then the frame's centre, and the
    // fast warp scales it to the half-size plane itself.
    CameraMotionParam cp{};
    cp.tinyWidth = config_.tinyWidth > 0 ? config_.tinyWidth : W;
    cp.tinyHeight = config_.tinyHeight > 0 ? config_.tinyHeight : H;
    cp.frameTime = timeNs;
    cp.cameraId = config_.cameraId;
    cp.zoomRatio = config_.zoomRatio;
    cp.gyroInfo = &gyro;
    r->cameraOk = GetCameraMotion(cp, r->camera, env_) == 0;
    if (!r->cameraOk) {
        r->problems.push_back("GetCameraMotion failed");
        // Drops whatever the failed call may have written and leaves the identity homography,
        // which means no camera movement. The warp is skipped for this frame too.
        std::memset(&r->camera, 0, sizeof(r->camera));
        r->camera.homoMat[0] = r->camera.homoMat[4] = r->camera.homoMat[8] = 1.0f;
    }

    const size_t quarter = curQuarter_.size();
    bool haveQuarter = false;
    unsigned char* half = GetDownsampleHalf(work_.pixels.data(), H, W, W, env_);
    if (half == nullptr) {
        r->problems.push_back("GetDownsampleHalf returned no plane");
    } else {
        // Both quarter-size views come from the same half-size plane: the plain one is the next frame's reference,
        // the warped one is compared with this frame's reference.
        const unsigned char* plain = GetDownsample(half, H, W, 4, env_);
        if (plain == nullptr) {
            r->problems.push_back("GetDownsample(ratio 4) returned no plane");
        } else {
            // Copied into the pipeline's own buffer because this view is needed again when the
            // next frame arrives.
            std::memcpy(curQuarter_.data(), plain, quarter);
            haveQuarter = true;
            if (config_.compensate && r->cameraOk) {
                const unsigned char* warped = GetDownsampleWarp(half, H, W, r->camera, env_);
                if (warped == nullptr) {
                    r->problems.push_back("GetDownsampleWarp returned no plane");
                    // A failed warp falls back to the plain view, so the flow still runs, only
                    // with the camera's movement left in it.
                    std::memcpy(curWarped_.data(), plain, quarter);
                } else {
                    std::memcpy(curWarped_.data(), warped, quarter);
                }
            } else {
                // With compensation off or no homography, curWarped_ holds the plain view, and the
                // steps below need no separate case.
                std::memcpy(curWarped_.data(), plain, quarter);
            }
        }
    }

    if (haveQuarter && havePrev_) {
        OpticalFlowResult flow;
        // The comparison run goes first, and its mean is taken at once, since the main run reuses
        // the same struct.
        if (config_.compareCompensation) {
            if (RunFlow(prevQuarter_.data(), curQuarter_.data(), &flow)) {
                r->meanFlowRaw = MeanFlow(flow.flow);
            } else {
                r->problems.push_back("GetOpticalFlow gave no flow (uncompensated run)");
            }
        }
        r->flowOk = RunFlow(prevQuarter_.data(), curWarped_.data(), &flow);
        if (!r->flowOk) {
            r->problems.push_back("GetOpticalFlow gave no flow");
        } else {
            r->meanFlow = MeanFlow(flow.flow);
            CoarseArrows(flow.flow, r);
            // MeanFlow and CoarseArrows read interleaved pairs, so this conversion has to follow
            // them. The planar form puts every dx before every dy: dx0 dy0 dx1 dy1 becomes dx0 dx1
            // dy0 dy1.
            if (config_.layout == FlowLayout::kPlanar) {
                const float* f = flow.flow;
                for (size_t i = 0; i < quarter; ++i) {
                    planar_[i] = f[2 * i];
                    planar_[quarter + i] = f[2 * i + 1];
                }
                flow.flow = planar_.data();
                flow.flowType = MD_FLOW_PLANAR;
            } else {
                flow.flowType = MD_FLOW_INTERLEAVED;
            }
            // The calculator gets the same two images that the flow was computed from, so the
            // current one is the warped view.
            flow.prevFrame = prevQuarter_.data();
            flow.currFrame = curWarped_.data();
            // Set before the call, so that a failed call can be told from a frame that never got
            // this far. Regions are asked for only after the state call has succeeded.
            r->stateCalled = true;
            r->stateRc = GetMotionState(flow, r->state, config_.motion, env_);
            if (r->stateRc != 0) {
                r->problems.push_back("GetMotionState failed");
            } else if (GetMotionRegions(r->regions, env_) == 0) {
                r->regionsCalled = true;
            } else {
                r->problems.push_back("GetMotionRegions failed");
            }
        }
    }
    // The plain view becomes the reference even if the flow failed. Without a new view the old
    // reference stays: if frame 7 yields none, frame 8 is compared with frame 6. Swapping avoids a
    // copy, and the old buffer is overwritten next time.
    if (haveQuarter) {
        std::swap(prevQuarter_, curQuarter_);
        havePrev_ = true;
    }
    r->ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return true;
}

}  // namespace quorvel_tool
