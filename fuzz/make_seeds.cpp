// Writes the seed corpora (valid calls, so that fuzzing starts past the argument checks) and the regression inputs
// (one per fault found by fuzzing) in the byte layouts of fuzz_formats.h.
//   fuzz_make_seeds OUTDIR   writes OUTDIR/corpus/<target>/<name> and OUTDIR/regressions/<target>/<name>
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_formats.h"

using namespace quorvel_fuzz;

namespace {

// Builds each input in memory as raw records followed, for some targets, by texture bytes, and
// writes it below the output directory held here. The group functions called from main share the
// motions, configurations and frame builders defined between them. Record order and the counts in
// the headers must match what the fuzz target takes back, because nothing in a file marks where
// one record ends. Records are stored as their in-memory bytes, so a change to a struct's layout
// means generating the files again.
std::string g_out;

// Append-only buffer for one input. Put and Texture return the object itself, so a file can be
// composed in a single expression, in the order the target will read it.
class Bytes {
public:
    template <typename T>
    Bytes& Put(const T& v)
    {
        // Copies the object representation, padding included, so T must be trivially copyable.
        // Builders that fill a struct field by field clear it with memset first to keep the output
        // repeatable.
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        data_.insert(data_.end(), p, p + sizeof(T));
        return *this;
    }
    // A smooth texture with detail at several scales, so that flow and warps have something to follow.
    Bytes& Texture(size_t n, uint32_t seed)
    {
        // A linear congruential generator in wrapping 32-bit arithmetic: the same seed gives the
        // same texture on each run. The noise is taken from bits 24 to 28 because the low bits of
        // such a generator repeat quickly.
        uint32_t s = seed;
        for (size_t i = 0; i < n; ++i) {
            s = s * 1664525u + 1013904223u;
            // The two sines have periods of about 17 and 123 bytes. The sum runs from 28 up to 128
            // + 60 + 40 + 31 = 259, so the upper clamp is needed before the conversion to a byte.
            const double v = 128.0 + 60.0 * std::sin(static_cast<double>(i) * 0.37) +
                             40.0 * std::sin(static_cast<double>(i) * 0.051) + static_cast<double>((s >> 24) & 0x1F);
            data_.push_back(static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)));
        }
        return *this;
    }
    const std::vector<uint8_t>& data() const { return data_; }

private:
    std::vector<uint8_t> data_;
};

void MakeDir(const std::string& path)
{
    // mkdir creates one level only, so parents must be made first. An existing path is accepted,
    // which lets the generator run again over the same directory.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
    }
}

void Write(const char* kind, const char* target, const char* name, const Bytes& b)
{
    const std::string dir = g_out + "/" + kind + "/" + target;
    // The kind directory must come before the target directory inside it; g_out itself is made by
    // main.
    MakeDir(g_out + "/" + kind);
    MakeDir(dir);
    const std::string path = dir + "/" + name;
    // Opening with "wb" replaces a file of the same name, so two seeds of one target must not
    // share a name.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return;
    }
    std::fwrite(b.data().data(), 1, b.data().size(), f);
    std::fclose(f);
}

void Seed(const char* target, const char* name, const Bytes& b) { Write("corpus", target, name, b); }
void Regression(const char* target, const char* name, const Bytes& b) { Write("regressions", target, name, b); }

// Copies the values into homoMat in list order, so the list must not be longer than that array; a
// shorter list leaves the remaining entries zero.
CameraMotionResult Motion(std::initializer_list<float> h)
{
    CameraMotionResult r;
    std::memset(&r, 0, sizeof(r));
    r.homoValid = true;
    r.gyroInTime = true;
    int i = 0;
    for (float v : h) {
        r.homoMat[i++] = v;
    }
    return r;
}

const CameraMotionResult kIdentity = Motion({1, 0, 0, 0, 1, 0, 0, 0, 1});
// Read row by row, the last row makes the divisor vary across the image: at x = 100, y = 100 it is
// 0.01 + 0.02 + 1 = 1.03.
const CameraMotionResult kProjective = Motion({1.001f, 0.01f, 1.5f, -0.01f, 1.002f, -2.2f, 0.0001f, 0.0002f, 1});
// What GetCameraMotion returns for a small rotation: f times a near-identity, f = 555.5.
const CameraMotionResult kRotation = Motion({555.3f, -3.1f, 120.0f, 3.0f, 555.4f, -40.0f, 0.002f, -0.001f, 555.5f});
// With the last row all zero, the projective divisor is 0 at every pixel.
const CameraMotionResult kNoDivisor = Motion({1, 0, 0.4f, 0, 1, 0.6f, 0, 0, 0});
// Negating x sends each column but the first to a negative coordinate, outside the plane.
const CameraMotionResult kLargeMotion = Motion({-1, 0, 0, 0, 1, 0, 0, 0, 1});

// Sets fs and leaves the cameraParams entries zero; CameraConfig does the reverse, so the two
// cover both ways of describing the optics.
MDXmlParam FsConfig()
{
    MDXmlParam c;
    std::memset(&c, 0, sizeof(c));
    c.fs = 555.5f;
    c.teleZoomRatio = 4.63f;
    return c;
}

MDXmlParam CameraConfig()
{
    MDXmlParam c;
    std::memset(&c, 0, sizeof(c));
    c.uiRoiConfirmFrames = 3;
    c.cameraParams[0] = MDCameraParam{4.0f, 1.0f, 4000};
    c.cameraParams[1] = MDCameraParam{2.2f, 1.2f, 3000};
    c.cameraParams[2] = MDCameraParam{12.0f, 0.8f, 4000};
    c.teleZoomRatio = 4.63f;
    return c;
}

void Resample()
{
    struct Size {
        int32_t h, w;
    };
    const Size sizes[] = {{24, 40}, {48, 80}, {32, 32}, {20, 20}, {1, 1}, {768, 1440}};
    for (const Size& s : sizes) {
        const size_t px = static_cast<size_t>(s.h) * static_cast<size_t>(s.w);
        const std::string tag = std::to_string(s.h) + "x" + std::to_string(s.w);
        // Larger planes need no full image in the file, since the warp targets spread the input's
        // bytes over the plane with FillCyclic: 24x40 stores all 960 bytes, 48x80 only 1024 of
        // 3840.
        const size_t texture = px < 1024 ? px : 1024;
        for (const auto& m : {std::make_pair("identity", kIdentity), std::make_pair("projective", kProjective),
                              std::make_pair("rotation", kRotation), std::make_pair("nodivisor", kNoDivisor),
                              std::make_pair("large", kLargeMotion)}) {
            // The largest plane once per target: it is slow to run, and what matters there is that it fits exactly.
            if (s.h == 768 && std::strcmp(m.first, "rotation") != 0) {
                continue;
            }
            const std::string name = tag + "-" + m.first;
            Seed("warp", name.c_str(), Bytes().Put(WarpInput{s.h, s.w, m.second}).Texture(texture, 1));
            // The stride is eight bytes wider than the image but capped at 1440: width 40 gives
            // 48, while width 1440 stays packed.
            Seed("warp_any", name.c_str(),
                 Bytes()
                     .Put(WarpAnyInput{MdImageSize{s.h, s.w}, s.w + 8 > 1440 ? 1440 : s.w + 8, m.second})
                     .Texture(texture, 2));
            Seed("downsample_warp", name.c_str(),
                 Bytes().Put(DownsampleWarpInput{s.h, s.w, m.second}).Texture(texture, 3));
            Seed("downsample_warp_any", name.c_str(),
                 Bytes().Put(DownsampleWarpAnyInput{MdImageSize{s.h, s.w}, s.w, m.second}).Texture(texture, 4));
        }
        for (int32_t ratio : {8, 4, 2, 0}) {
            if (s.h == 768 && ratio != 8 && ratio != 4) {
                continue;
            }
            const std::string name = tag + "-r" + std::to_string(ratio);
            Seed("downsample", name.c_str(), Bytes().Put(DownsampleInput{s.h, s.w, ratio}).Texture(texture, 5));
            // Here the stride is four bytes less than the width where the width allows it (40
            // gives 36), so neighbouring rows overlap; width 1 keeps stride 1.
            Seed("downsample_any", name.c_str(),
                 Bytes()
                     .Put(DownsampleAnyInput{MdImageSize{s.h, s.w}, s.w > 8 ? s.w - 4 : s.w, ratio})
                     .Texture(texture, 6));
        }
        Seed("downsample_half", (tag + "-packed").c_str(),
             Bytes().Put(DownsampleHalfInput{s.h, s.w, s.w}).Texture(texture, 7));
        // For width 1440 the padded stride below would be capped to 1440 again and only repeat the
        // packed seed.
        if (s.h == 768) {
            continue;
        }
        Seed("downsample_half", (tag + "-stride").c_str(),
             Bytes().Put(DownsampleHalfInput{s.h, s.w, s.w + 16 > 1440 ? 1440 : s.w + 16}).Texture(texture, 8));
    }
    // Odd strides and a stride smaller than the width.
    Seed("warp_any", "33x50-stride7", Bytes().Put(WarpAnyInput{MdImageSize{33, 50}, 7, kRotation}).Texture(512, 9));
    Seed("downsample_half", "40x36-stride20", Bytes().Put(DownsampleHalfInput{40, 36, 20}).Texture(512, 9));
}

void Create()
{
    Seed("create", "all-fs", Bytes().Put(CreateInput{63, 1, FsConfig()}));
    Seed("create", "all-cameras", Bytes().Put(CreateInput{61, 0, CameraConfig()}));
    Seed("create", "camera-only", Bytes().Put(CreateInput{1, 0, CameraConfig()}));
    Seed("create", "none", Bytes().Put(CreateInput{0, 0, FsConfig()}));
    // Starts from the same configuration as camera-only and changes one field, so any difference
    // in outcome comes from the tele ratio.
    MDXmlParam badTele = CameraConfig();
    badTele.teleZoomRatio = 10.0f;
    Seed("create", "tele-10", Bytes().Put(CreateInput{1, 0, badTele}));
    MDXmlParam noCamera = CameraConfig();
    noCamera.cameraParams[0].rw = 0;
    noCamera.uiRoiConfirmFrames = -3;
    Seed("create", "no-camera-100", Bytes().Put(CreateInput{33, 0, noCamera}));
}

// Camera frames 33 ms apart with gyro samples every 5 ms since the previous frame.
Bytes& CameraFrames(Bytes& b, int count, int32_t cameraId, float zoom, float rate, int64_t start, int64_t step)
{
    for (int k = 0; k < count; ++k) {
        const int64_t t = start + k * step;
        const uint8_t n = 7;
        // The count n goes into the frame record and must equal the number of gyro records that
        // follow, or the reader loses its place in the rest of the file.
        b.Put(CameraFrame{192, 144, t, cameraId, zoom, n});
        for (int i = 0; i < n; ++i) {
            MdGyroInfo g;
            std::memset(&g, 0, sizeof(g));  // the padding too: a seed file is the same on every run
            g.x = rate;
            g.y = -0.5f * rate;
            g.z = 0.25f * rate;
            // Integer division keeps the samples from passing the frame time: 33,000,000 / 7 is
            // 4,714,285, so the last one falls 5 ns before t. A step of 1,001,000,000 divides
            // evenly and ends exactly on t. With a negative step the samples start after t and
            // descend towards it.
            g.timestamp = t - step + (i + 1) * (step / n);
            b.Put(g);
        }
    }
    return b;
}

void Camera()
{
    Bytes a;
    a.Put(CameraMotionInput{FsConfig()});
    Seed("camera_motion", "fs-camera100", CameraFrames(a, 10, 100, 1.0f, 0.05f, 1000000000LL, 33000000LL));
    Bytes b;
    b.Put(CameraMotionInput{CameraConfig()});
    CameraFrames(b, 4, 101, 2.0f, 0.2f, 2000000000LL, 33000000LL);
    // Starts at 2132 ms, one regular step after the last frame at 2099 ms, so the camera and zoom
    // change without a break in time.
    CameraFrames(b, 4, 102, 9.26f, 0.02f, 2132000000LL, 33000000LL);
    Seed("camera_motion", "cameras-101-102", b);
    Bytes c;
    c.Put(CameraMotionInput{CameraConfig()});
    CameraFrames(c, 3, 100, 6.0f, 0.1f, 5000000000LL, 33000000LL);
    // The first of these frames comes 935 ms after the one at 5066 ms, the second 1001 ms after
    // the first; both carry zoom 0.
    CameraFrames(c, 2, 100, 0.0f, 0.1f, 6001000000LL, 1001000000LL);  // 1001 ms apart
    CameraFrames(c, 2, 103, 1.0f, 0.1f, 4000000000LL, -33000000LL);   // backwards, unknown camera
    Seed("camera_motion", "jumps", c);

    Bytes w;
    // The 6 must match the frames written next: the target consumes that many camera frames and
    // reads what remains as GetWarpMat calls.
    w.Put(WarpMatInput{CameraConfig(), 6});
    CameraFrames(w, 6, 100, 1.0f, 0.1f, 1000000000LL, 33000000LL);
    // The frames span 1000 to 1165 ms. The pairs go forwards, backwards, 1001 ms apart, exactly
    // 1000 ms apart, from time 0, and between equal times that match no frame.
    const int64_t times[][2] = {{1033000000LL, 1066000000LL},
                                {1066000000LL, 1033000000LL},
                                {1000000000LL, 2001000000LL},
                                {1000000000LL, 2000000000LL},
                                {0, 1100000000LL},
                                {1150000000LL, 1150000000LL}};
    for (const auto& t : times) {
        w.Put(WarpMatCall{t[0], t[1], kRotation});
    }
    Seed("warp_mat", "after-six-frames", w);
}

void Flow()
{
    Bytes a;
    // The header's count must equal the FlowCall records that follow; extra ones would be taken as
    // image bytes.
    a.Put(OpticalFlowInput{3});
    // The three calls supply the first frame only, the second only, then both.
    a.Put(FlowCall{144, 192, 36, 48, 0, 1, 0, 0});
    a.Put(FlowCall{144, 192, 36, 48, 0, 2, 1, 0});
    a.Put(FlowCall{144, 192, 36, 48, 0, 3, -1, 2});
    // 36 * 48 = 1728 bytes are one whole frame. The target starts each later call 7919 bytes
    // further on, so the calls do not all see the same image.
    Seed("optical_flow", "36x48", a.Texture(36 * 48, 11));
    Bytes b;
    b.Put(OpticalFlowInput{1});
    b.Put(FlowCall{1440, 1920, 144, 192, 0, 3, 2, 1});
    Seed("optical_flow", "144x192", b.Texture(4096, 12));
    Bytes c;
    c.Put(OpticalFlowInput{2});
    c.Put(FlowCall{1440, 1920, 360, 192, 0, 3, 1, 1});
    // A small odd field follows a large one on the same environment, so the second call meets
    // whatever state the first left.
    c.Put(FlowCall{100, 100, 7, 7, 0, 3, 1, 1});
    Seed("optical_flow", "360x192-then-odd", c.Texture(4096, 13));
    Bytes d;
    d.Put(OpticalFlowInput{2});
    d.Put(FlowCall{10, 10, 1, 2, 0, 3, 0, 0});
    d.Put(FlowCall{10, 10, 10, 10, 0, 3, 1, 0});
    Seed("optical_flow", "tiny", d.Texture(100, 14));

    // GetOpticalFlow took an odd width whatever the declared field: 193 x 400 was processed as 2 columns and the
    // record then declared a field larger than the flow buffer, which the caller reads.
    Bytes r;
    r.Put(OpticalFlowInput{1});
    r.Put(FlowCall{1600, 772, 400, 193, 0, 3, 1, 0});
    Regression("optical_flow", "odd-width-193x400", r.Texture(256, 15));
}

MotionCalculatorParamIn Param(int32_t cols, int32_t rows)
{
    MotionCalculatorParamIn in;
    // Fields not set below stay zero, among them enableModel, blurMode and cameraState, which
    // individual seeds switch on in their own copy.
    std::memset(&in, 0, sizeof(in));
    in.motionOnFrames = 2;
    in.motionOffFrames = 2;
    in.ofThred = 0.145152f;
    in.blockCols = cols;
    in.blockRows = rows;
    in.h2mThTinyds = 4.0f;
    in.m2lThTinyds = 2.0f;
    in.l2uThTinyds = 0.3f;
    in.minRegionBlocks = 3;
    in.blurRatioScale = 1.0f;
    const float table[6] = {0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
    std::memcpy(in.blurTable, table, sizeof(table));
    in.odInfo = MdOdInfo{0.3f, 0.3f, 0.6f, 0.6f, 1, {0, 0, 0}};
    return in;
}

MotionFrame Frame(int32_t fh, uint32_t fw, uint8_t source, const MotionCalculatorParamIn& p, int32_t type = 0)
{
    MotionFrame f;
    std::memset(&f, 0, sizeof(f));
    f.srcHeight = 1440;
    f.srcWidth = 1920;
    f.flowHeight = fh;
    f.flowWidth = fw;
    f.flowType = type;
    f.flowSource = source;
    // Bits 1 and 2 are both set, so the target passes a previous and a current frame even where
    // the flow is absent.
    f.modelFrames = 3;
    f.param = p;
    return f;
}

const ModelScript kNoModel{0, 0, 0, 0, 0, 0, 0};
const ModelScript kModel{1, 2.0f, 0.5f, 0.25f, 0.25f, 0.75f, 0.75f};
// The rectangle drifts by 0.02 of the width per frame: on 192 columns its left edge is at 57 in
// frame 0 and at 92 in frame 9. The final 0 turns the noise off, so these seeds need no texture
// for the field.
const FlowScene kScene{0.0f, 0.0f, 1.5f, -0.5f, 0.3f, 0.3f, 0.6f, 0.6f, 0.02f, 0.01f, 0};

void MotionSeeds()
{
    const MotionCalculatorParamIn grid = Param(32, 24);
    Bytes a;
    a.Put(MotionStateInput{0, kNoModel, kScene, 10});
    for (int k = 0; k < 10; ++k) {
        a.Put(Frame(144, 192, 1, grid));
    }
    Seed("motion_state", "moving-rectangle", a);

    Bytes b;
    // A noise setting of 40 disturbs each vector by (byte - 128) * 40 / 1024, from -5 to just
    // under 5, using the bytes of the texture appended at the end.
    b.Put(
        MotionStateInput{2, kNoModel, FlowScene{0.1f, 0.0f, 3.0f, 2.0f, 0.1f, 0.2f, 0.5f, 0.9f, 0.05f, 0.0f, 40}, 12});
    MotionCalculatorParamIn blur = grid;
    blur.blurMode = 1;
    for (int k = 0; k < 12; ++k) {
        MotionCalculatorParamIn p = blur;
        p.cameraState = k == 3 ? 2 : (k == 4 ? 3 : 0);
        // The field layout alternates, planar on odd frames and interleaved on even ones, and
        // frame 8 has no flow at all, after eight frames that had one.
        b.Put(Frame(144, 192, k == 8 ? 0 : 1, p, k % 2));
    }
    Seed("motion_state", "blur-planar-hold", b.Texture(512, 21));

    Bytes c;
    c.Put(MotionStateInput{0, kModel, kScene, 8});
    MotionCalculatorParamIn model = grid;
    model.enableModel = 1;
    model.blurMode = 1;
    for (int k = 0; k < 8; ++k) {
        // Frame 0 passes no flow, which gives the library the chance to leave its own pointer in
        // the record. Frames 3 and 6 hand back the last such pointer, or null if there was none;
        // the others use the synthetic scene.
        c.Put(Frame(144, 192, k == 0 ? 0 : (k % 3 == 0 ? 2 : 1), model, 1));
    }
    Seed("motion_state", "model", c.Texture(512, 22));

    Bytes d;
    d.Put(MotionStateInput{0, kNoModel, kScene, 7});
    for (int k = 0; k < 7; ++k) {
        d.Put(Frame(36, 48, k < 2 ? 1 : 0, Param(8, 6)));  // then five calls without a flow
    }
    Seed("motion_state", "small-then-no-flow", d);

    // A 1 x 60,000 field with a 1 x 1 grid: one block of 60,000 x 60,000 reads, minutes of work.
    Bytes q;
    q.Put(MotionStateInput{0, kNoModel, kScene, 1});
    q.Put(Frame(60000, 1, 1, Param(1, 1)));
    Regression("motion_state", "one-column-60000-rows-one-block", q);

    // blockRows = INT_MIN: rows - 1 in the refinement overflowed and walked the motion map out of bounds.
    Bytes m;
    m.Put(MotionStateInput{0, kNoModel, kScene, 1});
    m.Put(Frame(144, 192, 1, Param(1, INT_MIN)));
    Regression("motion_state", "block-rows-int-min", m);
}

ChainFrame Chain(int64_t step, int32_t fh, uint32_t fw, uint8_t resample, uint8_t flowFrames,
                 const MotionCalculatorParamIn& p)
{
    ChainFrame f;
    std::memset(&f, 0, sizeof(f));
    // The chain seeds pass 1,000,000,000 for the first frame and 33,000,000 or its negative
    // afterwards, unlike CameraFrames, which stores absolute times.
    f.frameTimeStep = step;
    f.cameraId = 100;
    f.zoomRatio = 1.0f;
    f.tinyWidth = 192;
    f.tinyHeight = 144;
    f.gyroCount = 7;
    f.rateX = 0.02f;
    f.rateY = -0.01f;
    f.rateZ = 0.005f;
    f.gyroStep = 5000000;
    f.resample = resample;
    f.sceneDx = 4;
    f.sceneDy = 0;
    f.srcHeight = 1440;
    f.srcWidth = 1920;
    f.flowHeight = fh;
    f.flowWidth = fw;
    f.flowType = 0;
    f.flowFrames = flowFrames;
    f.param = p;
    return f;
}

void ChainSeeds()
{
    const MotionCalculatorParamIn grid = Param(16, 12);
    Bytes a;
    a.Put(ChainInput{144, 192, kNoModel, 8});
    a.Put(Chain(1000000000LL, 36, 48, 0, 2, grid));
    for (int k = 1; k < 8; ++k) {
        // Together with the 0 of the first frame, k % 5 takes each value from 0 to 4 within the
        // eight frames.
        a.Put(Chain(33000000LL, 36, 48, static_cast<uint8_t>(k % 5), 3, grid));
    }
    Seed("chain", "144x192-all-resamplers", a.Texture(4096, 31));

    Bytes b;
    b.Put(ChainInput{288, 384, kModel, 6});
    MotionCalculatorParamIn model = Param(32, 24);
    model.enableModel = 1;
    model.blurMode = 1;
    b.Put(Chain(1000000000LL, 144, 192, 0, 2, model));
    for (int k = 1; k < 6; ++k) {
        // Frame 3 steps back by 33 ms, so a time reversal occurs in the middle of the model
        // sequence.
        b.Put(Chain(k == 3 ? -33000000LL : 33000000LL, 144, 192, 0, 3, model));
    }
    Seed("chain", "288x384-model", b.Texture(4096, 32));

    // The field GetOpticalFlow accepted with an odd width (193 x 400, processed as 2 columns) is read in full by
    // GetMotionState on the same record, past the end of the flow buffer.
    Bytes r;
    r.Put(ChainInput{64, 64, kNoModel, 2});
    r.Put(Chain(1000000000LL, 400, 193, 0, 2, Param(32, 24)));
    r.Put(Chain(33000000LL, 400, 193, 0, 3, Param(32, 24)));
    Regression("chain", "odd-width-193x400-into-motion-state", r.Texture(64 * 64, 33));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    // The output directory has to exist before the builders run, since Write creates only the two
    // levels below it; its own parent must already be there.
    MakeDir(g_out);
    Resample();
    Create();
    Camera();
    Flow();
    MotionSeeds();
    ChainSeeds();
    return 0;
}
