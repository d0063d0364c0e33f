/*
 * Runs one clip from its first frame to its exit code. RunClip settles the working size from the
 * first frame, sets up the Pipeline and the outputs, and then loops: RunFrame sends a frame
 * through the library, writes its record and overlay picture and adds it to the shared RunSummary.
 * After the loop the sums become means, the library's log lines are counted, gyro warnings are
 * given and the end files are written, in that order, as later steps read what earlier ones put in
 * the summary. A signal ends the loop between frames through g_stopSignal, and the outputs are
 * still finished.
 */
#include "run/runner.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>

#include "common/file_handle.h"
#include "common/library_limits.h"
#include "input/frame_source.h"
#include "output/ffmpeg_encoder.h"
#include "output/json_writer.h"
#include "output/overlay.h"
#include "output/summary_plot.h"
#include "output/y4m_writer.h"
#include "report/frame_collector.h"
#include "run/log_filter.h"
#include "run/work_size.h"

namespace quorvel_tool {
namespace {

// Creates the folder and the missing ones above it by trying mkdir at every slash and once more at
// the end: "a/b" makes "a", then "a/b". A leading slash leaves cur empty and is skipped.
bool MakeDirs(const std::string& path, std::string* error)
{
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            // EEXIST is accepted because the upper folders normally exist already. mkdir gives the
            // same code for a plain file of that name, so the stat below decides whether the
            // result really is a folder.
            if (!cur.empty() && ::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) {
                *error = cur + ": cannot create folder: " + std::strerror(errno);
                return false;
            }
        }
        if (i < path.size()) {
            cur.push_back(path[i]);
        }
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + ": not a folder";
        return false;
    }
    return true;
}

std::string Fixed(double v, int digits)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.*f", digits, v);
    return buf;
}

// Set by the signal handler or by RequestStop and polled by RunClip; 0 means that no stop was
// asked for. A handler may write volatile sig_atomic_t without the main code seeing a half-written
// value.
volatile std::sig_atomic_t g_stopSignal = 0;

// Stores the number and leaves the winding down to RunClip, as very little is allowed inside a
// handler. With the default action restored, the same signal again ends the process at once,
// without finishing the outputs.
void OnStopSignal(int sig)
{
    g_stopSignal = sig;
    // A second one is not asked twice.
    std::signal(sig, SIG_DFL);
}

// Rounds to whole seconds first so that the fields carry correctly: 59.6 becomes 60 and prints
// "1:00", and 3725 prints "1:02:05".
std::string Clock(double seconds)
{
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof(buf), "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof(buf), "%ld:%02ld", s / 60, s % 60);
    }
    return buf;
}

// Prints the frame count, the mean rate and the time left to the user's stream. last_ starts equal
// to start_, so the first line appears after a full interval, unless the run ends sooner. Members
// are initialised in the order they are declared, so start_ has to stay above last_.
class Progress {
public:
    Progress(Tristate mode, long total) : start_(std::chrono::steady_clock::now()), last_(start_), total_(total)
    {
        tty_ = ::isatty(2) != 0;
        enabled_ = mode == Tristate::kOn || (mode == Tristate::kAuto);
    }
    void Update(long frames, bool final)
    {
        if (!enabled_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        const double sinceLast = std::chrono::duration<double>(now - last_).count();
        // On a terminal the line is redrawn twice a second; into a file, one line every five seconds.
        if (!final && sinceLast < (tty_ ? 0.5 : 5.0)) {
            return;
        }
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double fps = elapsed > 0 ? frames / elapsed : 0;
        std::string line = std::to_string(frames);
        if (total_ > 0) {
            line += "/" + std::to_string(total_);
        }
        char rate[64];
        std::snprintf(rate, sizeof(rate), " frames, %.1f fps", fps);
        line += rate;
        // The estimate assumes the mean rate so far: at 100 of 300 frames and 25 fps, 200 / 25 = 8
        // s are left, shown as "0:08 left". With an unknown total, or once the total is reached,
        // no estimate is given.
        if (total_ > 0 && !final && fps > 0 && frames < total_) {
            line += ", " + Clock(static_cast<double>(total_ - frames) / fps) + " left";
        } else if (final) {
            line += ", " + Clock(elapsed);
        }
        // On a terminal the carriage return goes back to the start of the line, and for a redrawn
        // line the escape sequence erases what a longer earlier one left behind. The newline comes
        // with the final line there, and with every line in a file.
        std::fprintf(LogFilter::UserStream(), "%s%s%s", tty_ ? "\r" : "", line.c_str(),
                     tty_ && !final ? "\x1b[K" : "\n");
        std::fflush(LogFilter::UserStream());
    }

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    long total_ = -1;
    bool tty_ = false;
    bool enabled_ = true;
};

std::string Seconds(int64_t ns)
{
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%.3f", static_cast<double>(ns) / 1e9);
    return buf;
}

}  // namespace

// The flow means are left out when no frame contributed to them, so a reader can tell "not
// measured" from "no flow"; the gyro and score entries likewise need a log or a known truth. Has
// to run after FinishMeans, because until then meanFlow and meanFlowRaw hold sums.
std::string SummaryJson(const RunSummary& s)
{
    JsonWriter j;
    j.BeginObject();
    j.Int("frames", s.frames).Int("frames_with_motion", s.motionFrames).Double("mean_ms_per_frame", s.meanMs);
    j.Bool("compensated", s.compensated).Int("flow_frames", s.flowFrames);
    if (s.flowFrames > 0) {
        j.Double("mean_flow_magnitude", s.meanFlow);
    }
    if (s.rawFrames > 0) {
        j.Int("uncompensated_flow_frames", s.rawFrames).Double("mean_flow_magnitude_uncompensated", s.meanFlowRaw);
    }
    j.Bool("compensation_worse", s.compensationWorse);
    j.BeginObject("problems");
    for (const auto& p : s.problems) {
        j.Int(p.first.c_str(), p.second);
    }
    j.EndObject();
    if (s.workWidth > 0) {
        j.BeginObject("work_size").Int("width", s.workWidth).Int("height", s.workHeight).Int("halvings", s.halvings);
        j.EndObject();
        j.Double("fs", s.fs);
    }
    j.Bool("gyro_log", s.gyroLog);
    if (s.gyroLog) {
        j.Int("clock_shift_ns", s.clockShiftNs)
            .Int("frames_gyro_covered", s.framesGyroCovered)
            .Int("frames_without_gyro", s.framesWithoutGyro)
            .Int("frames_gyro_not_in_time", s.framesGyroNotInTime)
            .Int("gyro_samples_zeroed", s.gyroFrozen + s.gyroTooLarge)
            .Int("gyro_samples_frozen", s.gyroFrozen)
            .Int("gyro_samples_too_large", s.gyroTooLarge)
            .Int("gyro_sample_time_exceptions", s.gyroTimeExceptions);
    }
    j.Int("library_division_errors", s.divisionErrors);
    s.regions.WriteJson(j);
    if (!s.error.empty()) {
        j.String("stopped", s.error);
    }
    if (s.stopSignal != 0) {
        j.Int("stopped_by_signal", s.stopSignal);
    }
    if (s.scored) {
        j.BeginObject("score")
            .Int("frames_object_moving", s.movingFrames)
            .Int("frames_confirmed_while_moving", s.hitFrames)
            .Int("frames_missed", s.missFrames)
            .Int("frames_confirmed_without_motion", s.falseFrames)
            .Int("frames_with_box", s.boxFrames)
            .Double("mean_iou", s.meanIou)
            .Int("first_moving", s.firstMoving)
            .Int("last_moving", s.lastMoving)
            .Int("first_confirmed", s.firstConfirmed)
            .Int("last_confirmed", s.lastConfirmed)
            .EndObject();
    }
    j.EndObject();
    return j.Text();
}

// The same summary for a person, with lines left out where there is nothing to tell. It lists
// s.outputs, so it has to run after FinishOutputs has filled that list.
std::string SummaryText(const RunSummary& s, const Options& o, const ClipInput& input)
{
    std::string t;
    t += "input:   " + input.Describe() + "\n";
    t += "frames:  " + std::to_string(s.frames) + ", with motion confirmed: " + std::to_string(s.motionFrames) + "\n";
    if (s.workWidth > 0) {
        t += "size:    " + std::to_string(s.workWidth) + "x" + std::to_string(s.workHeight) + " working size" +
             (s.workSizeNote.empty() ? "" : " (" + s.workSizeNote + ")") + ", fs " + Fixed(s.fs, 2) + " px" +
             (s.fsNote.empty() ? "" : " (" + s.fsNote + ")") + "\n";
    }
    t += "time:    " + Fixed(s.meanMs, 2) + " ms per frame in the pipeline\n";
    if (s.flowFrames > 0) {
        t += "flow:    mean magnitude " + Fixed(s.meanFlow, 3) + " px/frame (quarter size, " +
             (s.compensated ? "gyro-compensated" : "not compensated") + ", " + std::to_string(s.flowFrames) +
             " frames)\n";
    }
    if (s.rawFrames > 0) {
        t += "         without compensation " + Fixed(s.meanFlowRaw, 3) + " px/frame";
        // The share of the raw flow that the warp took away: 2.0 px/frame without it and 0.5 with
        // it give 100 * (1 - 0.25) = 75.0 %. The figure turns negative when compensation adds
        // flow, and is left out for a raw mean of 0, which would be the divisor.
        if (s.meanFlowRaw > 0) {
            t += ": compensation removes " + Fixed(100.0 * (1.0 - s.meanFlow / s.meanFlowRaw), 1) + " %";
        }
        t += "\n";
    }
    if (s.compensationWorse) {
        t += "warning: compensation made the residual flow larger (" + Fixed(s.meanFlow, 3) + " against " +
             Fixed(s.meanFlowRaw, 3) +
             " px/frame): the gyro axes, their signs or the clock offset are probably "
             "wrong; quorvel gyro sync measures them from the clip\n";
    }
    if (s.gyroLog) {
        t += "gyro:    " + std::to_string(s.framesGyroCovered) + " frames covered by the log, " +
             std::to_string(s.framesGyroNotInTime) + " not in time, " + std::to_string(s.framesWithoutGyro) +
             " without samples; " + std::to_string(s.gyroFrozen + s.gyroTooLarge) + " samples zeroed by the library (" +
             std::to_string(s.gyroFrozen) + " frozen, " + std::to_string(s.gyroTooLarge) + " above 20 rad/s)";
        if (s.gyroTimeExceptions > 0) {
            t += ", " + std::to_string(s.gyroTimeExceptions) + " sample gaps refused";
        }
        if (s.clockShiftNs != 0) {
            t += "; clocks moved by " + Seconds(s.clockShiftNs) + " s for the library";
        }
        t += "\n";
    }
    if (s.divisionErrors > 0) {
        t += "library: \"dividsion error!\" logged " +
             (s.divisionErrors == 1 ? std::string("once") : std::to_string(s.divisionErrors) + " times") +
             ": in blur mode the library logs it for every frame without a motion region (normal; "
             "--log-level=I shows the lines)\n";
    }
    for (const auto& p : s.problems) {
        t +=
            "problem: " + p.first + " on " + std::to_string(p.second) + " of " + std::to_string(s.frames) + " frames\n";
    }
    t += s.regions.Text();
    // With nothing moving there are no hits or misses to count, so false confirmations are the one
    // figure that matters.
    if (s.scored && s.movingFrames == 0) {
        t += "score:   nothing moves in this scene; motion confirmed in " + std::to_string(s.falseFrames) +
             " frames (must be 0)\n";
    } else if (s.scored) {
        t += "score:   object moving in " + std::to_string(s.movingFrames) + " frames (" +
             std::to_string(s.firstMoving) + ".." + std::to_string(s.lastMoving) + "); motion confirmed in " +
             std::to_string(s.hitFrames) + " of them, missed " + std::to_string(s.missFrames) +
             ", confirmed with nothing moving " + std::to_string(s.falseFrames) + "\n";
        if (s.firstConfirmed >= 0) {
            t += "         confirmed from frame " + std::to_string(s.firstConfirmed) + " to " +
                 std::to_string(s.lastConfirmed) + "\n";
        }
        if (s.movingFrames > 0) {
            t += "         box reported in " + std::to_string(s.boxFrames) + " frames with the object in view";
            if (s.boxFrames > 0) {
                t += ", mean IoU with the true box " + Fixed(s.meanIou, 3);
            }
            t += "\n";
        }
    }
    if (!s.error.empty()) {
        t += "stopped: " + s.error + "\n";
    }
    if (s.stopSignal != 0) {
        t += "stopped: by signal " + std::to_string(s.stopSignal) + " after " + std::to_string(s.frames) +
             " frames; the outputs hold those\n";
    }
    t += "outputs:";
    for (size_t i = 0; i < s.outputs.size(); ++i) {
        t += (i == 0 ? " " : ", ") + o.out + "/" + s.outputs[i];
    }
    t += s.outputs.empty() ? " none\n" : "\n";
    return t;
}

namespace {

void SayToUser(const std::string& message) { std::fprintf(LogFilter::UserStream(), "quorvel: %s\n", message.c_str()); }

// What the library is asked for on this clip: without a gyro log the camera is taken as still, so the warp would be
// the identity, and there is nothing to compare it with.
PipelineConfig ClipConfig(const Options& o, const ClipInput& input)
{
    PipelineConfig config = o.pipeline;
    // kOn asks for the second flow in any case; kAuto does so only when there is a gyro log and
    // the warp is switched on, since otherwise both flows would be the same.
    config.compareCompensation =
        o.compare == Tristate::kOn || (o.compare == Tristate::kAuto && input.HasGyro() && config.compensate);
    if (!input.HasGyro()) {
        config.compensate = false;
    }
    return config;
}

// The working size, grid and fs for this clip, from its first frame (`first`, null when the clip has none) when
// the size is "auto"; `s` records what was chosen and the user is told.
bool SizeForClip(const Options& o, const LumaFrame* first, PipelineConfig* config, RunSummary* s, std::string* error,
                 bool* badInput)
{
    // The demo command keeps the size in its configuration even when the size option says auto.
    const bool automatic = o.workSizeAuto && o.command != Command::kDemo;
    if (automatic) {
        WorkSizeChoice choice;
        if (first == nullptr || config->motion.enableModel) {
            // Nothing to size by, or the neural model, which takes the reference size only.
            choice.width = 768;
            choice.height = 576;
            choice.gridCols = kMaxBlockCols;
            choice.gridRows = kMaxBlockRows;
            if (first != nullptr) {
                choice.halvings = HalvingsToFit(first->width, first->height, 768, 576);
            }
        } else if (!ChooseWorkSize(first->width, first->height, &choice, error)) {
            *badInput = true;
            return false;
        }
        config->workWidth = choice.width;
        config->workHeight = choice.height;
        // An automatic size is reached by halving and cropping, whatever fit mode was configured.
        // The halvings count below depends on this value, so it has to be set first.
        config->fit = FitMode::kDownsample;
        // A grid given by the user is kept as it is; the validation at the end then checks it
        // together with the chosen size.
        if (!o.gridSet) {
            config->motion.blockCols = choice.gridCols;
            config->motion.blockRows = choice.gridRows;
        }
        if (first != nullptr) {
            s->workSizeNote = DescribeChoice(first->width, first->height, choice);
        }
    }
    // Counted again from the final configuration, so that it also holds for a size given by hand.
    // The refusing and cropping modes do not downsample, which makes the count 0.
    s->halvings = first != nullptr && config->fit == FitMode::kDownsample
                      ? HalvingsToFit(first->width, first->height, config->workWidth, config->workHeight)
                      : 0;
    // std::ldexp(f, -n) divides by 2 to the power n: 3000 px after two halvings becomes 750 px.
    // Without a focal length the configured fs stays untouched.
    if (o.focalPx > 0) {
        // A crop keeps the focal length in pixels; each 2 x 2 downsampling halves it.
        config->xml.fs = static_cast<float>(std::ldexp(o.focalPx, -s->halvings));
        s->fsNote = "from --focal-px=" + Fixed(o.focalPx, 2) +
                    (s->halvings == 0   ? ", no downsampling"
                     : s->halvings == 1 ? ", halved once"
                                        : ", halved " + std::to_string(s->halvings) + " times");
    }
    s->workWidth = config->workWidth;
    s->workHeight = config->workHeight;
    s->fs = config->xml.fs;
    if (automatic && !s->workSizeNote.empty()) {
        SayToUser("--work-size=auto: " + std::to_string(s->workWidth) + "x" + std::to_string(s->workHeight) + ", " +
                  s->workSizeNote);
    }
    if (!s->fsNote.empty()) {
        SayToUser("fs " + Fixed(s->fs, 2) + " px for the working size, " + s->fsNote);
    }
    return ValidatePipelineConfig(*config, error);
}

// The files written frame by frame, each closed by its owner on every way out of the run.
struct FrameOutputs {
    // Kept for the message when a later write fails.
    std::string jsonPath;
    FileHandle json;
    std::string overlayName;  // empty: no overlay
    // Takes over the encoder's pipe when the overlay is an mp4, so one Y4M writer serves both
    // formats.
    Y4mWriter overlay;
    FfmpegEncoder encoder;
};

// kAuto becomes mp4 when the ffmpeg command is found and falls back to y4m when it is not; a mode
// chosen by the user passes unchanged.
OverlayMode ResolveOverlay(OverlayMode mode)
{
    if (mode == OverlayMode::kAuto) {
        return CommandOnPath("ffmpeg") ? OverlayMode::kMp4 : OverlayMode::kY4m;
    }
    return mode;
}

// Tells the user the reason itself before it returns false, so RunClip only has to return the exit
// code. frames.jsonl is opened for every overlay mode, and "wb" empties one left by an earlier
// run.
bool OpenFrameOutputs(const Options& o, const PipelineConfig& config, const ClipInput& input, FrameOutputs* out)
{
    out->jsonPath = o.out + "/frames.jsonl";
    out->json = OpenFile(out->jsonPath, "wb");
    if (!out->json) {
        SayToUser(out->jsonPath + ": cannot create: " + std::strerror(errno));
        return false;
    }
    const OverlayMode mode = ResolveOverlay(o.overlay);
    if (mode == OverlayMode::kOff) {
        return true;
    }
    std::string error;
    if (mode == OverlayMode::kMp4) {
        // kAuto reached mp4 by passing this same test, so the message speaks to someone who asked
        // for mp4 explicitly.
        if (!CommandOnPath("ffmpeg")) {
            SayToUser("--overlay=mp4 needs the ffmpeg command (apt-get install ffmpeg); --overlay=y4m needs nothing");
            return false;
        }
        out->overlayName = "overlay.mp4";
        FileHandle pipe;
        // The encoder starts first because it supplies the pipe, which the writer then owns
        // through the move. The || stops at the first failure, so error holds the message of the
        // step that failed.
        if (!out->encoder.Start(o.out + "/" + out->overlayName, &pipe, &error) ||
            !out->overlay.Open(std::move(pipe), o.out + "/" + out->overlayName, config.workWidth, config.workHeight,
                               input.RateNum(), input.RateDen(), Y4mChroma::k420jpeg, &error)) {
            SayToUser(error);
            return false;
        }
        return true;
    }
    out->overlayName = "overlay.y4m";
    if (!out->overlay.Open(o.out + "/" + out->overlayName, config.workWidth, config.workHeight, input.RateNum(),
                           input.RateDen(), Y4mChroma::k420jpeg, &error)) {
        SayToUser(error);
        return false;
    }
    return true;
}

// Sums over the frames, turned into the summary's means at the end.
struct RunTotals {
    double ms = 0;
    // Summed over the frames counted in boxFrames, which is also what it is divided by later.
    double iou = 0;
};

// Counts one frame's gyro against the log: covered, not in time, without samples; runs of frames left without a
// turn for the same reason are kept for the warning.
void TallyGyro(const InputFrame& in, RunSummary* s)
{
    if (in.cover == GyroCover::kNoLog) {
        return;
    }
    // A frame can be covered by the log and still have brought no samples; it then counts in
    // framesGyroCovered and in framesWithoutGyro, and goes into a gap.
    const bool noSamples = in.gyro.empty();
    s->framesWithoutGyro += noSamples ? 1 : 0;
    // The first frame counts neither as covered nor as not in time.
    const bool notInTime = in.cover != GyroCover::kCovered && in.cover != GyroCover::kFirstFrame;
    s->framesGyroNotInTime += notInTime ? 1 : 0;
    s->framesGyroCovered += in.cover == GyroCover::kCovered ? 1 : 0;
    if (!notInTime && !noSamples) {
        return;
    }
    const std::string reason = notInTime ? GyroCoverReason(in.cover)
                                         : "no sample arrived with the frame (within --gyro-lookahead-ms of its time)";
    // A gap grows while the reason stays the same and the frame numbers follow on. Frames 4, 5 and
    // 6 with one reason give a single entry from 4 to 6 with frames = 3; another reason at 7, or a
    // jump to 9, starts a new entry.
    if (!s->gyroGaps.empty() && s->gyroGaps.back().reason == reason && s->gyroGaps.back().lastNumber + 1 == in.number) {
        GyroGap& g = s->gyroGaps.back();
        g.lastNumber = in.number;
        g.lastNs = in.timeNs;
        ++g.frames;
        return;
    }
    GyroGap g;
    g.firstNumber = g.lastNumber = in.number;
    g.firstNs = g.lastNs = in.timeNs;
    g.frames = 1;
    g.reason = reason;
    s->gyroGaps.push_back(g);
}

// Counts one processed frame into the summary, and against the scene's truth when it is known.
void TallyFrame(long index, const FrameResult& r, const FrameTruth& truth, RunSummary* s, RunTotals* totals)
{
    ++s->frames;
    totals->ms += r.ms;
    // The state is read only if GetMotionState was called for this frame; otherwise the frame
    // counts as not confirmed.
    const bool confirmed = r.stateCalled && r.state.motionState == 1;
    s->motionFrames += confirmed ? 1 : 0;
    // A negative value marks a frame without a measured flow. It stays out of both the sum and the
    // count, so it cannot pull the mean down. The summary field serves as the running sum until
    // FinishMeans.
    if (r.meanFlow >= 0) {
        s->meanFlow += r.meanFlow;
        ++s->flowFrames;
    }
    if (r.meanFlowRaw >= 0) {
        s->meanFlowRaw += r.meanFlowRaw;
        ++s->rawFrames;
    }
    for (const std::string& p : r.problems) {
        ++s->problems[p];
    }
    // Stands before the truth check because regions are also counted for clips whose truth is not
    // known.
    s->regions.Add(index, r, truth);
    if (!truth.known) {
        return;
    }
    s->scored = true;
    const bool moving = truth.objectMoving;
    // A moving frame is either a hit or a miss, so hitFrames + missFrames equals movingFrames. A
    // still frame is counted only when motion was confirmed on it.
    s->movingFrames += moving;
    s->hitFrames += moving && confirmed;
    s->missFrames += moving && !confirmed;
    s->falseFrames += !moving && confirmed;
    if (moving) {
        s->firstMoving = s->firstMoving < 0 ? index : s->firstMoving;
        s->lastMoving = index;
    }
    if (confirmed) {
        // This span covers every confirmed frame, also those confirmed with nothing moving.
        s->firstConfirmed = s->firstConfirmed < 0 ? index : s->firstConfirmed;
        s->lastConfirmed = index;
    }
    // The box is scored whenever the object is in view, moving or not. A frame without a reported
    // box is left out of boxFrames and does not lower the mean IoU.
    if (truth.objectVisible && r.stateCalled && HasRoi(r.state)) {
        const int box[4] = {r.state.top_left_x, r.state.top_left_y, r.state.bottom_right_x, r.state.bottom_right_y};
        totals->iou += BoxIou(box, truth.box);
        ++s->boxFrames;
    }
}

// Compensation that leaves more flow than none, by more than the warp's own rounding could add, points at a log
// whose axes, signs or clock do not match the clip.
constexpr double kWorseRatio = 1.02;
constexpr double kWorseMargin = 0.01;

// Divides the sums in the summary in place, so it has to run exactly once, after the last frame: a
// second call would divide the means again. A count of zero gives 0 instead of a division by zero.
void FinishMeans(const RunTotals& totals, RunSummary* s)
{
    s->meanMs = s->frames > 0 ? totals.ms / s->frames : 0;
    s->meanFlow = s->flowFrames > 0 ? s->meanFlow / s->flowFrames : 0;
    s->meanFlowRaw = s->rawFrames > 0 ? s->meanFlowRaw / s->rawFrames : 0;
    s->meanIou = s->boxFrames > 0 ? totals.iou / s->boxFrames : 0;
    // Raw 1.00 against compensated 1.05 passes both tests (1.05 > 1.02 and 0.05 > 0.01) and is
    // called worse. Raw 0.20 against 0.205 passes the ratio (0.205 > 0.204) but differs by only
    // 0.005, so it is not.
    s->compensationWorse = s->compensated && s->rawFrames > 0 && s->meanFlow > kWorseRatio * s->meanFlowRaw &&
                           s->meanFlow - s->meanFlowRaw > kWorseMargin;
}

// kBadInput leads to kExitBadInput and kOutputFailed to kExitSetup; in both cases RunFrame has
// already put the reason into the summary's error.
enum class FrameStep { kNext, kBadInput, kOutputFailed };

// A frame's buffers, kept from frame to frame so that a run allocates them once.
struct FrameBuffers {
    // Filled by RunClip before RunFrame is called; the clip's first frame waits here through the
    // whole setup.
    InputFrame in;
    FrameResult result;
    ColourFrame colour;
};

// One frame, already read: run the library, write its record and overlay frame, count it.
FrameStep RunFrame(long index, const ClipInput& input, Pipeline& pipeline, FrameOutputs& out, const Overlay& overlay,
                   SummaryPlot& plot, FrameBuffers& buffers, RunSummary* s, RunTotals* totals,
                   FrameCollector* collector)
{
    // Counting comes after the writing, so a frame whose processing or output failed is not in
    // s->frames, although its line may already stand in frames.jsonl.
    InputFrame& in = buffers.in;
    FrameResult& r = buffers.result;
    std::string error;
    if (!pipeline.Process(in.frame, index, in.number, in.libraryTimeNs, in.gyro, &r, &error)) {
        const std::string name = input.FrameName(in.number);
        // A name that does not begin with "frame " is put in front of the message, so that the
        // user can find the input it concerns.
        s->error = name.compare(0, 6, "frame ") == 0 ? error : name + ": " + error;
        return FrameStep::kBadInput;
    }
    // The library was given libraryTimeNs, which may be shifted. From here on the record, the
    // overlay and the plot get the clip's own time.
    r.timeNs = in.timeNs;
    const std::string line = FrameJson(r, in.truth) + "\n";
    // Flushing after each line keeps the finished records in the file if the process ends
    // abruptly, and makes a full disk show up at the frame that hits it.
    if (std::fwrite(line.data(), 1, line.size(), out.json.get()) != line.size() || std::fflush(out.json.get()) != 0) {
        s->error = out.jsonPath + ": write failed: " + std::strerror(errno);
        return FrameStep::kOutputFailed;
    }
    if (out.overlay.IsOpen()) {
        ColourFrame& colour = buffers.colour;
        overlay.Draw(pipeline.WorkFrame(), r, in.truth, pipeline.Config(), &colour);
        if (!out.overlay.WriteFrame(colour.y.data(), colour.u.data(), colour.v.data(), nullptr, &error)) {
            s->error = error;
            return FrameStep::kOutputFailed;
        }
    }
    plot.Add(r, in.truth);
    TallyGyro(in, s);
    TallyFrame(index, r, in.truth, s, totals);
    if (collector != nullptr) {
        collector->OnFrame(index, in.number, in.truth, r, pipeline.WorkFrame());
    }
    return FrameStep::kNext;
}

// Written beside its place and renamed into it once whole, so that summary.json is never empty or cut short.
bool WriteTextFile(const std::string& path, const std::string& text, std::string* error)
{
    // The part file lies in the same folder as its target, so the rename stays within one file
    // system and replaces an older file in one step.
    const std::string part = path + ".part";
    FileHandle file = OpenFile(part, "wb");
    if (!file) {
        *error = path + ": cannot create " + part + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Saved before CloseFile, which may change errno. The message uses this value after a short
    // write, and the later errno when the write passed but the close failed.
    const int writeErrno = errno;
    // CloseFile stands first so that the file is closed after a short write too. Its result counts
    // as well, because buffered data may reach the disk, and fail, only at this point.
    if (!CloseFile(file) || !written) {
        *error = path + ": write failed: " + std::strerror(written ? errno : writeErrno);
        std::remove(part.c_str());
        return false;
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        *error = path + ": cannot put it in place: " + std::strerror(errno);
        std::remove(part.c_str());
        return false;
    }
    return true;
}

// The library's log lines the summary counts, read from the filter.
void CountLibraryLines(const LogFilter* filter, RunSummary* s)
{
    // Without a filter nothing was read from the log, and the counts stay as they are.
    if (filter == nullptr) {
        return;
    }
    s->gyroFrozen = filter->CountContaining("encounter frozen gyro value");
    s->gyroTooLarge = filter->CountContaining("encounter too large gyro value");
    s->gyroTimeExceptions = filter->CountContaining("exception of gyro sample time");
    // These texts have to match what the library logs, spelling included: a tidied "division
    // error!" would find nothing.
    s->divisionErrors = filter->CountContaining("dividsion error!");
}

// The warnings about the gyro log, once the run is over: which frames it left without a turn, and why.
void WarnAboutGyro(const ClipInput& input, RunSummary* s)
{
    int64_t first = 0;
    int64_t last = 0;
    if (!s->gyroLog || !input.GyroRangeNs(&first, &last)) {
        return;
    }
    const std::string logRange = "the gyro log spans " + Seconds(first) + " to " + Seconds(last) + " s";
    // Keeps a clip with many gaps from flooding the user: 13 stretches print ten warnings and then
    // "and 3 more".
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < s->gyroGaps.size() && i < kShown; ++i) {
        const GyroGap& g = s->gyroGaps[i];
        const std::string frames =
            g.frames == 1 ? "frame " + std::to_string(g.firstNumber)
                          : "frames " + std::to_string(g.firstNumber) + " to " + std::to_string(g.lastNumber);
        SayToUser("warning: " + frames + " (" + Seconds(g.firstNs) + " to " + Seconds(g.lastNs) + " s): " + g.reason +
                  "; " + logRange);
    }
    if (s->gyroGaps.size() > kShown) {
        SayToUser("warning: and " + std::to_string(s->gyroGaps.size() - kShown) + " more such stretches of frames");
    }
    // A single frame proves nothing, as the first one is not counted as covered. Clearing
    // compensated here changes what summary.json and the summary text say, so this function has to
    // run before both are written.
    if (s->frames >= 2 && s->framesGyroCovered == 0) {
        s->compensated = false;
        SayToUser("the gyro log covers none of the clip's frames (" + logRange +
                  "), so nothing was compensated: check the frame times (--frame-times, --fps, --start-ns), "
                  "--clock-offset-ms and --gyro-time-unit");
    }
    if (s->compensationWorse) {
        SayToUser("warning: with compensation the mean residual flow is " + Fixed(s->meanFlow, 3) +
                  " px/frame, without it " + Fixed(s->meanFlowRaw, 3) +
                  ": the gyro axes (--gyro-axes), their signs or the clock offset (--clock-offset-ms) are probably "
                  "wrong; quorvel gyro sync measures them from the clip");
    }
}

// Closes the overlay and writes the end-of-run files. False when one of them failed (s->error says which).
bool FinishOutputs(const Options& o, const SummaryPlot& plot, FrameOutputs& out, RunSummary* s)
{
    // A failed file does not stop the others from being finished; s->error then holds the message
    // of the last one that failed.
    bool ok = true;
    // Every line of frames.jsonl was flushed when written, and a failure there stopped the run.
    out.json.reset();
    s->outputs.push_back("frames.jsonl");
    std::string error;
    if (out.overlay.IsOpen()) {
        // ffmpeg reads until its input ends, so the writer closes the pipe before the encoder is
        // finished. Both calls are made before either result is tested, so a failed close does not
        // skip Finish.
        const bool closed = out.overlay.Close(&error);
        const bool encoded = out.encoder.Finish(&error);
        if (closed && encoded) {
            s->outputs.push_back(out.overlayName);
        } else {
            s->error = error;
            ok = false;
        }
    }
    // A build without PNG support is only reported to the user; ok, and with it the exit code,
    // stays as it was.
    if (!SummaryPlot::PngSupported()) {
        SayToUser("summary.png not written: this build has no cairo or no libpng");
    } else if (!plot.WritePng(o.out + "/summary.png", &error)) {
        s->error = error;
        ok = false;
    } else {
        s->outputs.push_back("summary.png");
    }
    // Written last, so that an overlay or plot failure already in s->error appears in it as
    // "stopped". The name is taken back from the list if the write fails.
    s->outputs.push_back("summary.json");
    if (!WriteTextFile(o.out + "/summary.json", SummaryJson(*s) + "\n", &error)) {
        s->outputs.pop_back();
        s->error = error;
        ok = false;
    }
    return ok;
}

// The exit code once the summary is out: output trouble first, then a signal, failed library steps, a gyro log
// that covers nothing, and an empty clip.
int ExitCodeOf(const RunSummary& s, int code, bool outputFailed)
{
    if (outputFailed) {
        return kExitSetup;
    }
    // SIGINT is 2, so Ctrl-C gives kExitSignalBase + 2.
    if (s.stopSignal != 0) {
        return kExitSignalBase + s.stopSignal;
    }
    // This test and the ones after it act only on kExitOk, so the first cause found sets the code,
    // and a read error met in the loop is kept.
    if (code == kExitOk && !s.problems.empty()) {
        SayToUser("some library steps failed (listed above); the outputs are incomplete");
        code = kExitIncomplete;
    }
    if (code == kExitOk && s.gyroLog && s.frames >= 2 && s.framesGyroCovered == 0) {
        code = kExitBadInput;
    }
    if (code == kExitOk && s.frames == 0) {
        SayToUser("the clip has no frames");
        code = kExitBadInput;
    }
    return code;
}

}  // namespace

// Without these handlers SIGINT or SIGTERM would end the process at once. With them the frame in
// work is finished and RunClip still closes the outputs and writes the summary.
void InstallStopHandlers()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a read blocked on a pipe returns, and the run stops.
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Stops the run from within the program: a nonzero number is reported, and turned into the exit
// code, like a received signal. RunClip does not clear the flag, so a later run in the same
// process stops before its first frame unless 0 is passed here first.
void RequestStop(int signal) { g_stopSignal = signal; }

// A failed setup returns at once, without a summary. Once the loop is entered, every way out of it
// passes through the same closing steps, so the frames already done are kept and reported. log,
// filter and collector may be null; s is reset here, so nothing from an earlier run survives in
// it.
int RunClip(ClipInput& input, const Options& o, RunSummary* s, FILE* log, LogFilter* filter, FrameCollector* collector)
{
    *s = RunSummary();
    std::string error;
    if (!MakeDirs(o.out, &error)) {
        SayToUser(error);
        return kExitSetup;
    }
    FrameBuffers buffers;
    // The first frame is read before the library is set up: an "auto" working size is sized by it.
    ReadStatus pending = input.Next(&buffers.in, &error);
    // The setup below reuses error, so the message of a failed first read is put aside and
    // restored at index 0. Setup goes on meanwhile, which lets a clip that fails on its first read
    // still get a summary.
    std::string pendingError = error;
    PipelineConfig config = ClipConfig(o, input);
    bool badInput = false;
    // Only a read that gave a frame can size the run; an empty or unreadable clip passes null.
    if (!SizeForClip(o, pending == ReadStatus::kFrame ? &buffers.in.frame : nullptr, &config, s, &error, &badInput)) {
        SayToUser(error);
        // SizeForClip fails for two reasons: a first frame that no working size suits gives
        // kExitBadInput, and a configuration that does not pass validation gives kExitUsage.
        return badInput ? kExitBadInput : kExitUsage;
    }
    s->compensated = config.compensate;
    s->gyroLog = input.HasGyro();
    s->clockShiftNs = input.ClockShiftNs();
    if (s->clockShiftNs != 0) {
        SayToUser("frame or gyro times lie below 1 s, where the library takes a time as missing: both clocks are "
                  "moved by " +
                  Seconds(s->clockShiftNs) + " s for the library (frames.jsonl keeps yours)");
    }
    Pipeline pipeline;
    if (!pipeline.Init(config, &error)) {
        SayToUser(error);
        return kExitSetup;
    }
    FrameOutputs out;
    if (!OpenFrameOutputs(o, config, input, &out)) {
        return kExitSetup;
    }
    const Overlay overlay(o.arrowScale);
    SummaryPlot plot;
    long total = input.FrameCount();
    // A negative count means that the clip's length is not known, and the limit then serves as the
    // total. Otherwise the limit can only lower it: 500 frames with a limit of 100 are shown as
    // 100.
    if (o.maxFrames > 0 && (total < 0 || total > o.maxFrames)) {
        total = o.maxFrames;
    }
    Progress progress(o.progress, total);
    RunTotals totals;
    int code = kExitOk;
    bool outputFailed = false;
    for (long index = 0; o.maxFrames == 0 || index < o.maxFrames; ++index) {
        // Tested before each read, so a stop falls between frames and the one before it is
        // complete in every output.
        if (g_stopSignal != 0) {
            s->stopSignal = g_stopSignal;
            break;
        }
        const ReadStatus st = index == 0 ? pending : input.Next(&buffers.in, &error);
        if (index == 0) {
            error = pendingError;
        }
        if (st == ReadStatus::kEnd) {
            break;
        }
        if (st == ReadStatus::kError) {
            // A decoder or pipe cut short by the same Ctrl-C is the stop, not bad input.
            if (g_stopSignal != 0) {
                s->stopSignal = g_stopSignal;
            } else {
                s->error = error;
                code = kExitBadInput;
            }
            break;
        }
        const FrameStep step = RunFrame(index, input, pipeline, out, overlay, plot, buffers, s, &totals, collector);
        if (step == FrameStep::kBadInput) {
            code = kExitBadInput;
            break;
        }
        if (step == FrameStep::kOutputFailed) {
            outputFailed = true;
            break;
        }
        if (filter != nullptr) {
            filter->Pump();
        }
        progress.Update(s->frames, false);
    }
    if (g_stopSignal != 0 && code == kExitOk && !outputFailed) {
        // Also when the signal cut a read short, which then looked like the clip's end.
        s->stopSignal = g_stopSignal;
    }
    progress.Update(s->frames, true);
    FinishMeans(totals, s);
    if (filter != nullptr) {
        filter->Pump();
    }
    CountLibraryLines(filter, s);
    WarnAboutGyro(input, s);
    // FinishOutputs stands first in the expression so that it also runs after an earlier output
    // failure; the other way round, || would skip it.
    outputFailed = !FinishOutputs(o, plot, out, s) || outputFailed;
    if (log != nullptr) {
        std::fputs(SummaryText(*s, o, input).c_str(), log);
    }
    if (!s->error.empty()) {
        SayToUser(s->error);
    }
    return ExitCodeOf(*s, code, outputFailed);
}

}  // namespace quorvel_tool
