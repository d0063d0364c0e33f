#include "run/runner.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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
        std::fprintf(LogFilter::UserStream(), "%s%ld frames, %.1f fps%s", tty_ ? "\r" : "", frames, fps, tty_ && !final ? "" : "\n");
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

int RunClip(ClipInput& input, const Options& o, RunSummary* s, FILE* log, LogFilter* filter)
{
    *s = RunSummary();
    std::string error;
    if (!MakeDirs(o.out, &error)) {
        std::fprintf(LogFilter::UserStream(), "quorvel: %s\n", error.c_str());
        return kExitSetup;
    }
    PipelineConfig config = o.pipeline;
    config.compareCompensation =
        o.compare == Tristate::kOn || (o.compare == Tristate::kAuto && input.HasGyro() && config.compensate);
    if (!input.HasGyro()) {
        // Without a gyro log the camera is taken as still: the warp would be the identity.
        config.compensate = false;
    }
    s->compensated = config.compensate;
    Pipeline pipeline;
    if (!pipeline.Init(config, &error)) {
        std::fprintf(LogFilter::UserStream(), "quorvel: %s\n", error.c_str());
        return kExitSetup;
    }
    const std::string jsonPath = o.out + "/frames.jsonl";
    FILE* json = std::fopen(jsonPath.c_str(), "wb");
    if (json == nullptr) {
        std::fprintf(LogFilter::UserStream(), "quorvel: %s: cannot create: %s\n", jsonPath.c_str(), std::strerror(errno));
        return kExitSetup;
    }
    Y4mWriter overlayOut;
    if (!overlayOut.Open(o.out + "/overlay.y4m", config.workWidth, config.workHeight, input.RateNum(),
                         input.RateDen(), Y4mChroma::k420jpeg, &error)) {
        std::fprintf(LogFilter::UserStream(), "quorvel: %s\n", error.c_str());
        std::fclose(json);
        return kExitSetup;
    }
    Overlay overlay(o.arrowScale);
    SummaryPlot plot;
    Progress progress(o.progress);
    InputFrame in;
    FrameResult r;
    ColourFrame colour;
    double totalMs = 0;
    double iouSum = 0;
    int code = kExitOk;
    bool outputFailed = false;
    for (long index = 0; o.maxFrames == 0 || index < o.maxFrames; ++index) {
        const ReadStatus st = input.Next(&in, &error);
        if (st == ReadStatus::kEnd) {
            break;
        }
        if (st == ReadStatus::kError) {
            s->error = error;
            code = kExitBadInput;
            break;
        }
        if (!pipeline.Process(in.frame, index, in.number, in.timeNs, in.gyro, &r, &error)) {
            s->error = error;
            code = kExitBadInput;
            break;
        }
        const std::string line = FrameJson(r, in.truth) + "\n";
        if (std::fwrite(line.data(), 1, line.size(), json) != line.size() || std::fflush(json) != 0) {
            s->error = jsonPath + ": write failed";
            outputFailed = true;
            break;
        }
        overlay.Draw(pipeline.WorkFrame(), r, in.truth, config, &colour);
        if (!overlayOut.WriteFrame(colour.y.data(), colour.u.data(), colour.v.data(), nullptr, &error)) {
            s->error = error;
            outputFailed = true;
            break;
        }
        plot.Add(r, in.truth);
        ++s->frames;
        totalMs += r.ms;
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
        if (in.truth.known) {
            s->scored = true;
            const bool moving = in.truth.objectMoving;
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
            if (in.truth.objectVisible && r.stateCalled && HasRoi(r.state)) {
                const int box[4] = {r.state.top_left_x, r.state.top_left_y, r.state.bottom_right_x,
                                    r.state.bottom_right_y};
                iouSum += BoxIou(box, in.truth.box);
                ++s->boxFrames;
            }
        }
        if (filter != nullptr) {
            filter->Pump();
        }
        progress.Update(s->frames, false);
    }
    progress.Update(s->frames, true);
    s->meanMs = s->frames > 0 ? totalMs / s->frames : 0;
    s->meanFlow = s->flowFrames > 0 ? s->meanFlow / s->flowFrames : 0;
    s->meanFlowRaw = s->rawFrames > 0 ? s->meanFlowRaw / s->rawFrames : 0;
    s->meanIou = s->boxFrames > 0 ? iouSum / s->boxFrames : 0;
    std::fclose(json);
    std::string closeError;
    if (!overlayOut.Close(&closeError)) {
        s->error = closeError;
        outputFailed = true;
    }
    if (!SummaryPlot::PngSupported()) {
        std::fprintf(LogFilter::UserStream(), "quorvel: summary.png not written: this build has no libpng\n");
    } else if (!plot.WritePng(o.out + "/summary.png", &closeError)) {
        s->error = closeError;
        outputFailed = true;
    }
    const std::string summaryPath = o.out + "/summary.json";
    FILE* sj = std::fopen(summaryPath.c_str(), "wb");
    if (sj != nullptr) {
        const std::string text = SummaryJson(*s) + "\n";
        outputFailed = std::fwrite(text.data(), 1, text.size(), sj) != text.size() || outputFailed;
        outputFailed = std::fclose(sj) != 0 || outputFailed;
    } else {
        outputFailed = true;
    }
    if (log != nullptr) {
        std::fputs(SummaryText(*s, o, input).c_str(), log);
    }
    if (!s->error.empty()) {
        std::fprintf(LogFilter::UserStream(), "quorvel: %s\n", s->error.c_str());
    }
    if (outputFailed) {
        return kExitSetup;
    }
    if (code == kExitOk && !s->problems.empty()) {
        std::fprintf(LogFilter::UserStream(), "quorvel: some library steps failed (listed above); the outputs are incomplete\n");
        code = kExitIncomplete;
    }
    if (code == kExitOk && s->frames == 0) {
        std::fprintf(LogFilter::UserStream(), "quorvel: the clip has no frames\n");
        code = kExitBadInput;
    }
    return code;
}

}  // namespace quorvel_tool
