#include "run/runner.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_handle.h"
#include "output/json_writer.h"
#include "output/overlay.h"
#include "output/summary_plot.h"
#include "output/y4m_writer.h"
#include "run/log_filter.h"

namespace quorvel_tool {
namespace {

bool MakeDirs(const std::string& path, std::string* error)
{
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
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

class Progress {
public:
    Progress(Tristate mode) : start_(std::chrono::steady_clock::now()), last_(start_)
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
        std::fprintf(LogFilter::UserStream(), "%s%ld frames, %.1f fps%s", tty_ ? "\r" : "", frames, fps,
                     tty_ && !final ? "" : "\n");
        std::fflush(LogFilter::UserStream());
    }

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
    bool tty_ = false;
    bool enabled_ = true;
};

}  // namespace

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
    j.BeginObject("problems");
    for (const auto& p : s.problems) {
        j.Int(p.first.c_str(), p.second);
    }
    j.EndObject();
    s.regions.WriteJson(j);
    if (!s.error.empty()) {
        j.String("stopped", s.error);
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

std::string SummaryText(const RunSummary& s, const Options& o, const ClipInput& input)
{
    std::string t;
    t += "input:   " + input.Describe() + "\n";
    t += "frames:  " + std::to_string(s.frames) + ", with motion confirmed: " + std::to_string(s.motionFrames) + "\n";
    t += "time:    " + Fixed(s.meanMs, 2) + " ms per frame in the pipeline\n";
    if (s.flowFrames > 0) {
        t += "flow:    mean magnitude " + Fixed(s.meanFlow, 3) + " px/frame (quarter size, " +
             (s.compensated ? "gyro-compensated" : "not compensated") + ", " + std::to_string(s.flowFrames) +
             " frames)\n";
    }
    if (s.rawFrames > 0) {
        t += "         without compensation " + Fixed(s.meanFlowRaw, 3) + " px/frame";
        if (s.meanFlowRaw > 0) {
            t += ": compensation removes " + Fixed(100.0 * (1.0 - s.meanFlow / s.meanFlowRaw), 1) + " %";
        }
        t += "\n";
    }
    for (const auto& p : s.problems) {
        t += "problem: " + p.first + " on " + std::to_string(p.second) + " of " + std::to_string(s.frames) +
             " frames\n";
    }
    t += s.regions.Text();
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
    t += "outputs: " + o.out + "/frames.jsonl, " + o.out + "/overlay.y4m, " + o.out + "/summary.png, " + o.out +
         "/summary.json\n";
    return t;
}

namespace {

void SayToUser(const std::string& message) { std::fprintf(LogFilter::UserStream(), "quorvel: %s\n", message.c_str()); }

// What the library is asked for on this clip: without a gyro log the camera is taken as still, so the warp would be
// the identity, and there is nothing to compare it with.
PipelineConfig ClipConfig(const Options& o, const ClipInput& input)
{
    PipelineConfig config = o.pipeline;
    config.compareCompensation =
        o.compare == Tristate::kOn || (o.compare == Tristate::kAuto && input.HasGyro() && config.compensate);
    if (!input.HasGyro()) {
        config.compensate = false;
    }
    return config;
}

// The files written frame by frame, each closed by its owner on every way out of the run.
struct FrameOutputs {
    std::string jsonPath;
    FileHandle json;
    Y4mWriter overlay;
};

bool OpenFrameOutputs(const Options& o, const PipelineConfig& config, const ClipInput& input, FrameOutputs* out)
{
    out->jsonPath = o.out + "/frames.jsonl";
    out->json = OpenFile(out->jsonPath, "wb");
    if (!out->json) {
        SayToUser(out->jsonPath + ": cannot create: " + std::strerror(errno));
        return false;
    }
    std::string error;
    if (!out->overlay.Open(o.out + "/overlay.y4m", config.workWidth, config.workHeight, input.RateNum(),
                           input.RateDen(), Y4mChroma::k420jpeg, &error)) {
        SayToUser(error);
        return false;
    }
    return true;
}

// Sums over the frames, turned into the summary's means at the end.
struct RunTotals {
    double ms = 0;
    double iou = 0;
};

// Counts one processed frame into the summary, and against the scene's truth when it is known.
void TallyFrame(long index, const FrameResult& r, const FrameTruth& truth, RunSummary* s, RunTotals* totals)
{
    ++s->frames;
    totals->ms += r.ms;
    const bool confirmed = r.stateCalled && r.state.motionState == 1;
    s->motionFrames += confirmed ? 1 : 0;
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
    s->regions.Add(index, r, truth);
    if (!truth.known) {
        return;
    }
    s->scored = true;
    const bool moving = truth.objectMoving;
    s->movingFrames += moving;
    s->hitFrames += moving && confirmed;
    s->missFrames += moving && !confirmed;
    s->falseFrames += !moving && confirmed;
    if (moving) {
        s->firstMoving = s->firstMoving < 0 ? index : s->firstMoving;
        s->lastMoving = index;
    }
    if (confirmed) {
        s->firstConfirmed = s->firstConfirmed < 0 ? index : s->firstConfirmed;
        s->lastConfirmed = index;
    }
    if (truth.objectVisible && r.stateCalled && HasRoi(r.state)) {
        const int box[4] = {r.state.top_left_x, r.state.top_left_y, r.state.bottom_right_x, r.state.bottom_right_y};
        totals->iou += BoxIou(box, truth.box);
        ++s->boxFrames;
    }
}

void FinishMeans(const RunTotals& totals, RunSummary* s)
{
    s->meanMs = s->frames > 0 ? totals.ms / s->frames : 0;
    s->meanFlow = s->flowFrames > 0 ? s->meanFlow / s->flowFrames : 0;
    s->meanFlowRaw = s->rawFrames > 0 ? s->meanFlowRaw / s->rawFrames : 0;
    s->meanIou = s->boxFrames > 0 ? totals.iou / s->boxFrames : 0;
}

enum class FrameStep { kNext, kEnd, kBadInput, kOutputFailed };

// A frame's buffers, kept from frame to frame so that a run allocates them once.
struct FrameBuffers {
    InputFrame in;
    FrameResult result;
    ColourFrame colour;
};

// One frame: read, run the library, write its record and overlay frame, count it.
FrameStep RunFrame(long index, ClipInput& input, Pipeline& pipeline, FrameOutputs& out, const Overlay& overlay,
                   SummaryPlot& plot, FrameBuffers& buffers, RunSummary* s, RunTotals* totals)
{
    InputFrame& in = buffers.in;
    FrameResult& r = buffers.result;
    std::string error;
    const ReadStatus st = input.Next(&in, &error);
    if (st == ReadStatus::kEnd) {
        return FrameStep::kEnd;
    }
    if (st == ReadStatus::kError || !pipeline.Process(in.frame, index, in.number, in.timeNs, in.gyro, &r, &error)) {
        s->error = error;
        return FrameStep::kBadInput;
    }
    const std::string line = FrameJson(r, in.truth) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), out.json.get()) != line.size() || std::fflush(out.json.get()) != 0) {
        s->error = out.jsonPath + ": write failed";
        return FrameStep::kOutputFailed;
    }
    ColourFrame& colour = buffers.colour;
    overlay.Draw(pipeline.WorkFrame(), r, in.truth, pipeline.Config(), &colour);
    if (!out.overlay.WriteFrame(colour.y.data(), colour.u.data(), colour.v.data(), nullptr, &error)) {
        s->error = error;
        return FrameStep::kOutputFailed;
    }
    plot.Add(r, in.truth);
    TallyFrame(index, r, in.truth, s, totals);
    return FrameStep::kNext;
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    FileHandle file = OpenFile(path, "wb");
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    return CloseFile(file) && written;
}

// Closes the overlay and writes the end-of-run files. False when one of them failed (s->error says which, except
// for summary.json, which is the last thing written).
bool FinishOutputs(const Options& o, const SummaryPlot& plot, FrameOutputs& out, RunSummary* s)
{
    bool ok = true;
    // Every line of frames.jsonl was flushed when written, and a failure there stopped the run.
    out.json.reset();
    std::string error;
    if (!out.overlay.Close(&error)) {
        s->error = error;
        ok = false;
    }
    if (!SummaryPlot::PngSupported()) {
        SayToUser("summary.png not written: this build has no libpng");
    } else if (!plot.WritePng(o.out + "/summary.png", &error)) {
        s->error = error;
        ok = false;
    }
    return WriteTextFile(o.out + "/summary.json", SummaryJson(*s) + "\n") && ok;
}

// The exit code once the summary is out: output trouble first, then failed library steps, then an empty clip.
int ExitCodeOf(const RunSummary& s, int code, bool outputFailed)
{
    if (outputFailed) {
        return kExitSetup;
    }
    if (code == kExitOk && !s.problems.empty()) {
        SayToUser("some library steps failed (listed above); the outputs are incomplete");
        code = kExitIncomplete;
    }
    if (code == kExitOk && s.frames == 0) {
        SayToUser("the clip has no frames");
        code = kExitBadInput;
    }
    return code;
}

}  // namespace

int RunClip(ClipInput& input, const Options& o, RunSummary* s, FILE* log, LogFilter* filter)
{
    *s = RunSummary();
    std::string error;
    if (!MakeDirs(o.out, &error)) {
        SayToUser(error);
        return kExitSetup;
    }
    const PipelineConfig config = ClipConfig(o, input);
    s->compensated = config.compensate;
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
    Progress progress(o.progress);
    FrameBuffers buffers;
    RunTotals totals;
    int code = kExitOk;
    bool outputFailed = false;
    for (long index = 0; o.maxFrames == 0 || index < o.maxFrames; ++index) {
        const FrameStep step = RunFrame(index, input, pipeline, out, overlay, plot, buffers, s, &totals);
        if (step == FrameStep::kEnd) {
            break;
        }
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
    progress.Update(s->frames, true);
    FinishMeans(totals, s);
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
