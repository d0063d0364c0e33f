/*
 * Runs a complete gyro sync: reads the frames, measures the motion of each consecutive pair,
 * searches for the axes, clock offset and focal length with which the gyro log explains that
 * motion, and presents the result as text, JSON and a plot. RunSyncJob fills a SyncOutcome step by
 * step, and the report, JSON and plot functions just read it, so they need it complete, run flags
 * included. Unusable input ends the job with a message in error, whereas a pair without a motion
 * fit is counted and the work goes on. An undecided search still produces its output but has its
 * own return code.
 */
#include "gyro/sync_job.h"

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "common/whole_file.h"
#include "gyro/motion_measure.h"
#include "gyro/text_format.h"
#include "input/frame_source.h"
#include "input/frame_times.h"
#include "output/bitmap_font.h"
#include "output/json_writer.h"

namespace quorvel_tool {
namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// How many times --fit=downsample halves a frame of this size before cropping it to the working size.
int Halvings(const SyncJob& job, int w, int h)
{
    if (job.fit != "downsample") {
        return 0;
    }
    int n = 0;
    // For a 3840x2160 frame and a 960x540 working size this gives 1920x1080, then 960x540, so 2.
    // The loop relies on a positive working size to end.
    while (w >= 2 * job.workWidth && h >= 2 * job.workHeight) {
        // The width is cut to a multiple of 32 and the height to an even number before halving, so
        // 1000 px wide becomes 992 and then 496.
        w = w / 32 * 32 / 2;
        h = h / 2 * 2 / 2;
        ++n;
    }
    return n;
}

// An array of numbers under `key` (nullptr inside an array).
template <typename Numbers>
void DoubleArray(JsonWriter* j, const char* key, const Numbers& values)
{
    j->BeginArray(key);
    for (double v : values) {
        j->Double(nullptr, v);
    }
    j->EndArray();
}

}  // namespace

// The checks that need no frames come first, so a bad pattern, log or input is reported before the
// slow measuring starts. kSyncUnavailable covers both a build without OpenCV and a sync.json that
// could not be written.
int RunSyncJob(const SyncJob& job, SyncOutcome* out, FILE* log, std::string* error)
{
    *out = SyncOutcome();
    if (!MotionMeasureAvailable()) {
        *error = "gyro sync measures the frames' motion with OpenCV, and this build of quorvel has none "
                 "(apt-get install libopencv-dev, then rebuild; scripts/install-deps.sh tools)";
        return kSyncUnavailable;
    }
    std::vector<SignedAxes> candidates;
    if (!ParseAxesPattern(job.axesPattern, &candidates, error)) {
        return kSyncBadInput;
    }
    GyroLog gyro;
    if (!gyro.Load(job.gyroPath, error)) {
        *error += " (quorvel gyro check --gyro=" + job.gyroPath + " lists what is wrong with a log)";
        return kSyncBadInput;
    }
    std::unique_ptr<FrameSource> source = OpenFrameSource(job.input, error);
    if (!source) {
        return kSyncBadInput;
    }
    FrameTimes times;
    if (!job.frameTimesPath.empty()) {
        if (!times.Load(job.frameTimesPath, error)) {
            return kSyncBadInput;
        }
    } else {
        // Without a times file the rate comes from the job, then from the source, then falls back
        // to 30. A source rate of 30000/1001 gives about 29.97.
        double fps = job.fps;
        if (fps <= 0 && source->RateNum() > 0 && source->RateDen() > 0) {
            fps = static_cast<double>(source->RateNum()) / source->RateDen();
        }
        times.SetRate(fps > 0 ? fps : 30.0, job.startNs);
    }

    const auto t0 = std::chrono::steady_clock::now();
    // A long clip takes a while: on a terminal, a progress line.
    const bool tty = log != nullptr && ::isatty(2) != 0;
    MotionMeasurer measurer;
    std::vector<PairMotion> pairs;
    LumaFrame frame;
    long number = 0;
    // A maxFrames of zero or less means no limit. The index counts frames read here, while number
    // is the source's own numbering; the time lookup gets both.
    for (long index = 0; job.maxFrames <= 0 || index < job.maxFrames; ++index) {
        const ReadStatus st = source->Next(&frame, &number, error);
        if (st == ReadStatus::kEnd) {
            break;
        }
        if (st != ReadStatus::kFrame) {
            return kSyncBadInput;
        }
        int64_t t = 0;
        if (!times.Lookup(index, number, &t, error)) {
            return kSyncBadInput;
        }
        // The first frame's size stands for the whole clip: the focal length and the run flags are
        // worked out from it. A later change of size shows up as a failed pair.
        if (index == 0) {
            out->frameWidth = frame.width;
            out->frameHeight = frame.height;
        }
        ++out->frames;
        // Goes to stderr and returns to the start of the line each time, so that the counter
        // overwrites itself.
        if (tty && out->frames % 10 == 0) {
            std::fprintf(stderr, "\rgyro sync: measuring frame %ld", out->frames);
        }
        PairMotion p;
        if (measurer.Add(frame, number, t, &p)) {
            if (!p.ok) {
                ++out->failedPairs;
                // Only the first five reasons are kept for the report; failedPairs holds the full
                // count.
                if (out->failures.size() < 5) {
                    out->failures.push_back("frames " + std::to_string(p.number0) + "-" + std::to_string(p.number1) +
                                            ": " + p.why);
                }
            }
            // Failed pairs are passed on too, so the search receives the whole sequence and has to
            // look at ok.
            pairs.push_back(p);
        }
    }
    // The limit of 10 matches the first progress message: with fewer frames there is no line to
    // erase.
    if (tty && out->frames >= 10) {
        std::fputs("\r\033[K", stderr);
    }
    const auto t1 = std::chrono::steady_clock::now();
    out->measureSeconds = Seconds(t0, t1);
    if (pairs.empty()) {
        *error = job.input + ": a sync needs at least two frames";
        return kSyncBadInput;
    }

    // Works on a copy, so the job keeps its settings. Width and candidates are always replaced
    // here, the focal length only when the user knows it.
    SyncConfig c = job.search;
    c.frameWidth = out->frameWidth;
    c.candidates = candidates;
    // A focal length in pixels shrinks with the picture, so each halving is a factor of 2. After
    // two halvings, 500 px at the working size is 2000 px in the source frame. Cropping does not
    // change it.
    const double toRun = std::pow(2.0, Halvings(job, out->frameWidth, out->frameHeight));
    if (job.knownRunFocalPx > 0) {
        c.focalPx = job.knownRunFocalPx * toRun;
    }
    if (!SyncGyro(gyro.Samples(), pairs, c, &out->result, error)) {
        return kSyncBadInput;
    }
    out->searchSeconds = Seconds(t1, std::chrono::steady_clock::now());

    const SyncResult& r = out->result;
    out->runFocalPx = r.focalPx / toRun;
    out->runFlags = "--gyro-axes=" + r.axes.Text() + " --clock-offset-ms=" + Fmt("%.1f", r.offsetMs) +
                    " --fs=" + Fmt("%.1f", out->runFocalPx);
    const bool otherSize = out->frameWidth != job.workWidth || out->frameHeight != job.workHeight;
    // An explicit fit is repeated in the flags, except "refuse". With that or no fit, frames of
    // another size get a crop, which agrees with the factor of 1 used for the focal length above.
    if (!job.fit.empty() && job.fit != "refuse") {
        out->runFlags += " --fit=" + job.fit;
    } else if (otherSize) {
        out->runFlags += " --fit=crop";
    }

    if (!job.out.empty()) {
        // The JSON is the required result, so failing to write it ends the job before the report
        // is printed. A failed plot is just noted in the log.
        if (!WriteWholeFile(job.out + "/sync.json", SyncJson(job, *out), error)) {
            return kSyncUnavailable;
        }
        std::string plotError;
        if (!WriteSyncPlot(*out, job.out + "/sync.png", &plotError) && log != nullptr) {
            std::fprintf(log, "quorvel: %s\n", plotError.c_str());
        }
    }
    if (log != nullptr) {
        std::fputs(SyncReportText(job, *out).c_str(), log);
    }
    return r.decided ? kSyncDecided : kSyncUndecided;
}

std::string SyncReportText(const SyncJob& job, const SyncOutcome& o)
{
    const SyncResult& r = o.result;
    std::string s;
    s += "gyro sync: " + std::to_string(o.frames) + " frames of " + std::to_string(o.frameWidth) + "x" +
         std::to_string(o.frameHeight) + ", " + std::to_string(r.pairsMeasured) + " pairs measured (" +
         std::to_string(o.failedPairs) + " without a motion fit), " + std::to_string(r.pairsUsed) + " used, " +
         std::to_string(r.pairsInformative) + " moving enough to decide\n";
    for (const std::string& f : o.failures) {
        s += "  no fit: " + f + "\n";
    }
    s += "  searched " + std::to_string(r.ranking.size());
    s += " mapping(s) over " + Fmt("%+.0f", job.search.baseOffsetMs - job.search.rangeMs) + ".." +
         Fmt("%+.0f", job.search.baseOffsetMs + job.search.rangeMs) + " ms\n";
    s += "  gyro axes     " + r.axes.Text() + "\n";
    s += "  clock offset  " + Fmt("%+.2f", r.offsetMs) + " ms\n";
    s += "  focal length  " + Fmt("%.1f", r.focalPx) + " px at " + std::to_string(o.frameWidth) + " px wide" +
         (r.focalEstimated ? " (estimated)" : " (given)") + "\n";
    // Going from 4.0 px to 0.4 px reads as 90 % removed. With no measured motion the share is
    // given as 0 to avoid dividing by zero.
    s += "  motion left   " + Fmt("%.3f", r.residualRmsPx) + " px RMS per frame pair, from " +
         Fmt("%.3f", r.motionRmsPx) + " px without compensation (" +
         Fmt("%.0f", r.motionRmsPx > 0 ? 100.0 * (1.0 - r.residualRmsPx / r.motionRmsPx) : 0.0) + " % removed); " +
         Fmt("%.3f", r.baseResidualRmsPx) + " px at offset " + Fmt("%+.0f", job.search.baseOffsetMs) + " ms\n";
    s += "                median " + Fmt("%.3f", r.residualMedianPx) + " px from " + Fmt("%.3f", r.motionMedianPx) +
         " px; " + std::to_string(r.poorPairs) + " pair(s) off by more than " +
         Fmt("%.1f", 3 * job.search.lossScalePx) + " px (a moving object, or a failed fit)\n";
    // The pairs that fit worst: where a moving object or a failed fit is worth a look.
    std::vector<std::pair<double, const PairFit*>> worst;
    // The three components are all in pixels, the turn being scaled by the radius, so they can be
    // combined into one distance.
    for (const PairFit& p : r.pairs) {
        const double e0 = p.measured[0] - p.predicted[0];
        const double e1 = p.measured[1] - p.predicted[1];
        const double e2 = p.measured[2] - p.predicted[2];
        const double e = std::sqrt(e0 * e0 + e1 * e1 + e2 * e2);
        // The same limit as in the line above: a loss scale of 1 px lists pairs that are off by
        // more than 3 px. The stored pointers stay valid because the outcome is not changed here.
        if (e > 3 * job.search.lossScalePx) {
            worst.push_back({e, &p});
        }
    }
    std::sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < worst.size() && i < 3; ++i) {
        s += "                off by " + Fmt("%.2f", worst[i].first) + " px: frames " +
             std::to_string(worst[i].second->number0) + "-" + std::to_string(worst[i].second->number1) + "\n";
    }
    s += "  steady drift  " + Fmt("%+.2f", r.biasPx[0]) + ", " + Fmt("%+.2f", r.biasPx[1]) +
         " px per pair at the "
         "centre, turn " +
         Fmt("%+.2f", r.biasPx[2]) +
         " px (a gyro bias or the camera's own sideways motion; left "
         "out of the fit)\n";
    s += "  runner-up     ";
    // Entry 0 is taken as the winner and entry 1 as the next best, so the ranking must arrive
    // sorted by the search.
    if (r.ranking.size() > 1) {
        s += r.ranking[1].axes.Text() + " at " + Fmt("%+.1f", r.ranking[1].offsetMs) + " ms, cost " +
             Fmt("%.3g", r.ranking[1].cost) + " against " + Fmt("%.3g", r.cost) + "\n";
    } else {
        s += "none (one candidate)\n";
    }
    s += "  confidence    " + Fmt("%.2f", r.confidence) + " (mapping margin " + Fmt("%.2f", r.mappingMargin) +
         ", offset margin " + Fmt("%.2f", r.offsetMargin) + ")\n";
    s += "  time          " + Fmt("%.2f", o.measureSeconds) + " s measuring the frames, " +
         Fmt("%.2f", o.searchSeconds) + " s searching\n";
    // Returns before the flags are printed, so the text offers no command line for a guess. The
    // JSON does contain run_flags in that case, and its readers must check "decided".
    if (!r.decided) {
        s += "UNDECIDED: the result above would be a guess:\n";
        for (const std::string& d : r.doubts) {
            s += "  - " + d + "\n";
        }
        return s;
    }
    s += "flags for quorvel run:\n  " + o.runFlags + "\n";
    s += "  e.g. quorvel run --input=" + job.input + " --gyro=" + job.gyroPath;
    if (!job.frameTimesPath.empty()) {
        s += " --frame-times=" + job.frameTimesPath;
    }
    s += " " + o.runFlags + "\n";
    return s;
}

std::string SyncJson(const SyncJob& job, const SyncOutcome& o)
{
    const SyncResult& r = o.result;
    JsonWriter j;
    j.BeginObject();
    j.Bool("decided", r.decided);
    j.BeginArray("doubts");
    for (const std::string& d : r.doubts) {
        j.String(nullptr, d);
    }
    j.EndArray();
    j.Double("clock_offset_ms", r.offsetMs);
    j.String("gyro_axes", r.axes.Text());
    // Exactly one of the two keys is written, so a reader can tell an estimate from a value the
    // user supplied.
    if (r.focalEstimated) {
        j.Double("focal_px", r.focalPx);
    } else {
        j.Double("focal_px_given", r.focalPx);
    }
    j.Int("frame_width", o.frameWidth);
    j.Int("frame_height", o.frameHeight);
    j.Double("run_fs", o.runFocalPx);
    j.String("run_flags", o.runFlags);
    j.Double("confidence", r.confidence);
    j.Double("mapping_margin", r.mappingMargin);
    j.Double("offset_margin", r.offsetMargin);
    j.Double("residual_rms_px", r.residualRmsPx);
    j.Double("motion_rms_px", r.motionRmsPx);
    j.Double("residual_median_px", r.residualMedianPx);
    j.Double("motion_median_px", r.motionMedianPx);
    j.Int("poor_pairs", r.poorPairs);
    j.Double("base_offset_residual_rms_px", r.baseResidualRmsPx);
    DoubleArray(&j, "steady_bias_px", r.biasPx);
    j.BeginObject("frames");
    j.Int("read", o.frames);
    j.Int("pairs_measured", r.pairsMeasured);
    j.Int("pairs_without_fit", o.failedPairs);
    j.Int("pairs_used", r.pairsUsed);
    j.Int("pairs_informative", r.pairsInformative);
    j.EndObject();
    j.BeginObject("search");
    j.Double("base_offset_ms", job.search.baseOffsetMs);
    j.Double("range_ms", job.search.rangeMs);
    j.Double("step_ms", job.search.stepMs);
    j.String("axes_pattern", job.axesPattern);
    // The full number of mappings tried; the ranking array below stops at ten.
    j.Int("candidates", static_cast<int64_t>(r.ranking.size()));
    j.Double("measure_s", o.measureSeconds);
    j.Double("search_s", o.searchSeconds);
    j.EndObject();
    j.BeginArray("ranking");
    for (size_t i = 0; i < r.ranking.size() && i < 10; ++i) {
        j.BeginObject();
        j.String("gyro_axes", r.ranking[i].axes.Text());
        j.Double("cost", r.ranking[i].cost);
        j.Double("offset_ms", r.ranking[i].offsetMs);
        j.Double("focal_px", r.ranking[i].focalPx);
        j.EndObject();
    }
    j.EndArray();
    j.BeginObject("cost_curve");
    DoubleArray(&j, "offset_ms", r.curveOffsetMs);
    DoubleArray(&j, "cost", r.curveCost);
    DoubleArray(&j, "rms_px", r.curveRmsPx);
    j.EndObject();
    j.BeginArray("pairs");
    for (const PairFit& p : r.pairs) {
        j.BeginObject();
        j.Int("frame", p.number0);
        j.Int("next_frame", p.number1);
        DoubleArray(&j, "measured", p.measured);
        DoubleArray(&j, "predicted", p.predicted);
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
    return j.Text() + "\n";
}

namespace {

// Sizes in pixels. The left margin leaves room for the value labels, and each panel's height
// includes its title strip.
constexpr int kPlotWidth = 720;
constexpr int kPanel = 120;
constexpr int kLeft = 60;
constexpr int kRight = 16;
constexpr int kTitle = 20;
// Colours are packed as 0xRRGGBB.
constexpr uint32_t kMeasured = 0x202020;
constexpr uint32_t kPredicted = 0xe07000;

// Drops points outside the picture, so lines and text need no clipping of their own. The buffer
// must already hold w * h * 3 bytes.
void Put(std::vector<uint8_t>* rgb, int w, int h, int x, int y, uint32_t c)
{
    if (x < 0 || y < 0 || x >= w || y >= h) {
        return;
    }
    // Three bytes per pixel, row by row: in a 720 px wide picture, x 2 and y 1 start at byte 2166.
    uint8_t* p = rgb->data() + (static_cast<size_t>(y) * w + x) * 3;
    p[0] = static_cast<uint8_t>(c >> 16);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c);
}

void Line(std::vector<uint8_t>* rgb, int w, int h, int x0, int y0, int x1, int y1, uint32_t c)
{
    // One step per pixel of the longer side leaves no gaps: from (0, 0) to (4, 2) five points are
    // set. Equal end points give n = 0 and a single point.
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i) {
        const double t = n > 0 ? static_cast<double>(i) / n : 0.0;
        Put(rgb, w, h, static_cast<int>(std::lround(x0 + (x1 - x0) * t)),
            static_cast<int>(std::lround(y0 + (y1 - y0) * t)), c);
    }
}

// Draws the series over a shared value range and a shared index axis. The colours list needs an
// entry for each series, and later series are drawn over earlier ones.
void Panel(std::vector<uint8_t>* rgb, int w, int h, int top, const std::string& title,
           const std::vector<std::vector<double>>& series, const std::vector<uint32_t>& colours, bool symmetric)
{
    auto black = [&](int x, int y) { Put(rgb, w, h, x, y, 0x000000); };
    DrawText(title, kLeft, top + 6, 1, black);
    const int y0 = top + kTitle;
    // With the constants above the plot area is 92 px high and, in a 720 px wide picture, 644 px
    // wide.
    const int ph = kPanel - kTitle - 8;
    const int pw = w - kLeft - kRight;
    // Starting at zero keeps zero in the range, so costs between 3 and 5 are drawn on a scale from
    // 0 to 5.
    double lo = 0;
    double hi = 0;
    size_t n = 0;
    for (const auto& s : series) {
        n = std::max(n, s.size());
        for (double v : s) {
            // One infinite value would otherwise stretch the scale until the rest became a flat
            // line.
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    // Values from -2 to 5 get the range -5 to 5, which puts zero at mid-height.
    if (symmetric) {
        hi = std::max(std::fabs(lo), std::fabs(hi));
        lo = -hi;
    }
    // Empty or all-zero data would leave a range of zero height and a division by zero below.
    if (!(hi > lo)) {
        hi = lo + 1;
    }
    for (int x = kLeft; x < kLeft + pw; ++x) {
        Put(rgb, w, h, x, y0, 0xc0c0c0);
        Put(rgb, w, h, x, y0 + ph, 0xc0c0c0);
        // The zero line is drawn only when it lies strictly inside the range; otherwise it would
        // fall on the frame.
        if (lo < 0 && hi > 0) {
            Put(rgb, w, h, x, y0 + static_cast<int>(std::lround(ph * hi / (hi - lo))), 0xe0e0e0);
        }
    }
    DrawText(Fmt("%.3g", hi), 2, y0, 1, black);
    DrawText(Fmt("%.3g", lo), 2, y0 + ph - kGlyphHeight, 1, black);
    for (size_t si = 0; si < series.size(); ++si) {
        const auto& s = series[si];
        int px = -1;
        int py = -1;
        for (size_t i = 0; i < s.size(); ++i) {
            if (!std::isfinite(s[i])) {
                // A negative px means there is no previous point, so the curve breaks at a gap
                // instead of bridging it. A finite value with gaps on both sides therefore draws
                // nothing.
                px = -1;
                continue;
            }
            // Scaled by the longest series, so a shorter one ends early. With 101 values, index 50
            // lands at x = 60 + 321 = 381.
            const int x = kLeft + static_cast<int>(n > 1 ? i * (pw - 1) / (n - 1) : 0);
            // Picture rows grow downwards, so the highest value maps to y0 and the lowest to y0 +
            // ph.
            const int y = y0 + static_cast<int>(std::lround((hi - s[i]) / (hi - lo) * ph));
            if (px >= 0) {
                Line(rgb, w, h, px, py, x, y, colours[si]);
            }
            px = x;
            py = y;
        }
    }
}

}  // namespace

void RenderSyncPlot(const SyncOutcome& o, std::vector<uint8_t>* rgb, int* width, int* height)
{
    const SyncResult& r = o.result;
    const int w = kPlotWidth;
    // Four panels of 120 px and a 24 px strip for the summary line make 504.
    const int h = 4 * kPanel + 24;
    rgb->assign(static_cast<size_t>(w) * h * 3, 255);
    const char* names[3] = {"DX AT CENTRE PX", "DY AT CENTRE PX", "TURN X RADIUS PX"};
    for (int c = 0; c < 3; ++c) {
        std::vector<double> m;
        std::vector<double> p;
        for (const PairFit& f : r.pairs) {
            m.push_back(f.measured[c]);
            p.push_back(f.predicted[c]);
        }
        // Measured comes first so that the gyro curve is drawn on top of it. Both share one
        // symmetric scale and can be compared directly.
        Panel(rgb, w, h, c * kPanel, std::string(names[c]) + " - MEASURED (BLACK), GYRO AFTER SYNC (ORANGE)", {m, p},
              {kMeasured, kPredicted}, true);
    }
    // The curve may be empty, and front and back need at least one element; the title then shows
    // zeros.
    Panel(rgb, w, h, 3 * kPanel,
          "COST OVER CLOCK OFFSET, " + Fmt("%+.0f", r.curveOffsetMs.empty() ? 0.0 : r.curveOffsetMs.front()) + " TO " +
              Fmt("%+.0f MS", r.curveOffsetMs.empty() ? 0.0 : r.curveOffsetMs.back()),
          {r.curveCost}, {0x1f5fbf}, false);
    auto black = [&](int x, int y) { Put(rgb, w, h, x, y, 0x000000); };
    DrawText("AXES " + r.axes.Text() + "  OFFSET " + Fmt("%+.1f MS", r.offsetMs) + "  F " + Fmt("%.0f PX", r.focalPx) +
                 "  CONFIDENCE " + Fmt("%.2f", r.confidence),
             kLeft, h - 16, 1, black);
    *width = w;
    *height = h;
}

bool WriteSyncPlot(const SyncOutcome& o, const std::string& path, std::string* error)
{
    // Without PNG support nothing is drawn and the writer is handed an empty 0x0 picture; its
    // result is returned as it is.
    std::vector<uint8_t> rgb;
    int w = 0;
    int h = 0;
#if QUORVEL_TOOL_HAVE_PNG
    RenderSyncPlot(o, &rgb, &w, &h);
#else
    (void)o;
#endif
    return WriteRgbPng(rgb, w, h, path, error);
}

}  // namespace quorvel_tool
