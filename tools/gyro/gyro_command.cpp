/*
 * Turns the words after "gyro" into a job, runs it and maps the outcome to an exit code.
 * GyroCommandMain picks the subcommand; SyncMain and CheckMain each fill a job with defaults, let
 * ApplyFlags overwrite them through a table of small parsers, check which flags go together,
 * create the output folder and only then start the work. SyncBeforeRun takes the same sync path
 * but fills the job from a run's options, and writes the findings back into them only when the
 * sync decided.
 */
#include "gyro/gyro_command.h"

#include <sys/stat.h>

#include <functional>
#include <string>

#include "cli/options.h"
#include "common/flag_args.h"
#include "gyro/gyro_check.h"
#include "gyro/sync_job.h"
#include "input/csv_reader.h"

namespace quorvel_tool {
namespace {

// A flag whose value is a path or name: any text but the empty one.
std::function<bool(const std::string&)> Text(std::string* target)
{
    // The lambda keeps the raw pointer, so the target string must outlive the flag table; the
    // callers declare the job first for that reason. The value is stored even when it is refused,
    // which does no harm as the caller then stops.
    return [target](const std::string& v) {
        *target = v;
        return !v.empty();
    };
}

// The "bad command line" code of the usage text.
constexpr int kUsage = 2;

// Both bounds are inclusive: with 0 to 5000, the text "5000" passes and "5001" does not. On
// failure *out keeps its earlier value, so a default survives.
bool DoubleIn(const std::string& v, double lo, double hi, double* out)
{
    double d = 0;
    if (!ParseDoubleField(v, &d) || d < lo || d > hi) {
        return false;
    }
    *out = d;
    return true;
}

bool MakeDir(const std::string& dir, std::string* error)
{
    struct stat st;
    // stat follows symbolic links, so a link to a folder is accepted as one. Whatever makes stat
    // fail, mkdir below gets to decide.
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return true;
        }
        *error = dir + ": exists and is not a folder";
        return false;
    }
    // Only the last path component is created: "a/b" fails when "a" does not exist. The process
    // umask trims the 0777 mode.
    if (::mkdir(dir.c_str(), 0777) != 0) {
        *error = dir + ": cannot create the output folder";
        return false;
    }
    return true;
}

int SyncMain(const std::vector<std::string>& args, FILE* out, FILE* err)
{
    SyncJob job;
    job.out = "quorvel-sync";
    std::string error;
    // The lambdas hold references to job and error, so the table is usable only inside this call.
    // The lower bound on --fps keeps zero out, which lets the later test job.fps > 0 stand for "a
    // rate was given".
    const FlagTable flags = {
        {"input", Text(&job.input)},
        {"gyro", Text(&job.gyroPath)},
        {"frame-times", Text(&job.frameTimesPath)},
        {"fps", [&](const std::string& v) { return DoubleIn(v, 0.01, 10000, &job.fps); }},
        {"start-ns", [&](const std::string& v) { return ParseInt64Field(v, &job.startNs) && job.startNs >= 0; }},
        {"max-frames",
         [&](const std::string& v) {
             int64_t n = 0;
             // -1 marks a refused value: "-5" or text that does not parse stores -1 and the next
             // line returns false, while "0" is accepted and means all frames.
             job.maxFrames = ParseInt64Field(v, &n) && n >= 0 ? static_cast<long>(n) : -1;
             return job.maxFrames >= 0;
         }},
        {"clock-offset-ms", [&](const std::string& v) { return DoubleIn(v, -1e6, 1e6, &job.search.baseOffsetMs); }},
        {"range-ms", [&](const std::string& v) { return DoubleIn(v, 0, 5000, &job.search.rangeMs); }},
        {"step-ms", [&](const std::string& v) { return DoubleIn(v, 0.1, 50, &job.search.stepMs); }},
        {"focal-px", [&](const std::string& v) { return DoubleIn(v, 1, 1e5, &job.search.focalPx); }},
        {"min-motion-px", [&](const std::string& v) { return DoubleIn(v, 0, 100, &job.search.minMotionPx); }},
        {"gyro-axes",
         [&](const std::string& v) {
             // The parsed candidates are thrown away; parsing here only rejects a bad pattern
             // early, with its reason in error. The job carries the pattern as text.
             std::vector<SignedAxes> c;
             job.axesPattern = v;
             return ParseAxesPattern(v, &c, &error);
         }},
        {"work-size",
         [&](const std::string& v) {
             // For "768x576", x is 3, so the halves are "768" and "576".
             const size_t x = v.find('x');
             int64_t a = 0;
             int64_t b = 0;
             // The npos test has to come first, since npos + 1 wraps to 0 and the second substr
             // would take the whole text. The upper limit keeps both casts to int in range.
             if (x == std::string::npos || !ParseInt64Field(v.substr(0, x), &a) ||
                 !ParseInt64Field(v.substr(x + 1), &b) || a < 1 || b < 1 || a > 100000 || b > 100000) {
                 return false;
             }
             // Assigned only after both halves passed, so a bad height cannot leave a new width
             // behind.
             job.workWidth = static_cast<int>(a);
             job.workHeight = static_cast<int>(b);
             return true;
         }},
        {"fit",
         [&](const std::string& v) {
             job.fit = v;
             return v == "refuse" || v == "crop" || v == "downsample";
         }},
        {"out", Text(&job.out)},
    };
    // Starts at index 1 because args[0] is the subcommand word.
    if (!ApplyFlags(args, 1, flags, "quorvel gyro help", &error)) {
        std::fprintf(err, "quorvel gyro sync: %s\n", error.c_str());
        return kUsage;
    }
    // Text refuses empty values, but a flag that was never given leaves its field empty and is
    // caught only here.
    if (job.input.empty() || job.gyroPath.empty()) {
        std::fprintf(err, "quorvel gyro sync: needs --input=CLIP and --gyro=LOG\n");
        return kUsage;
    }
    if (!job.frameTimesPath.empty() && job.fps > 0) {
        std::fprintf(err, "quorvel gyro sync: --frame-times and --fps exclude each other\n");
        return kUsage;
    }
    // Comes after the command-line checks, so a usage error leaves no new folder, and before the
    // job, so an unusable folder is reported before any measuring.
    if (!MakeDir(job.out, &error)) {
        std::fprintf(err, "quorvel gyro sync: %s\n", error.c_str());
        return kSyncUnavailable;
    }
    SyncOutcome outcome;
    const int code = RunSyncJob(job, &outcome, out, &error);
    // An undecided sync takes the else branch too: its files are announced, and the exit code
    // still tells it from a decided one.
    if (code == kSyncBadInput || code == kSyncUnavailable) {
        std::fprintf(err, "quorvel gyro sync: %s\n", error.c_str());
    } else {
        std::fprintf(out, "wrote %s/sync.json and %s/sync.png\n", job.out.c_str(), job.out.c_str());
    }
    return code;
}

int CheckMain(const std::vector<std::string>& args, FILE* out, FILE* err)
{
    CheckJob job;
    job.out = "quorvel-check";
    std::string error;
    const FlagTable flags = {
        {"gyro", Text(&job.gyroPath)},
        {"frame-times", Text(&job.frameTimesPath)},
        {"clock-offset-ms", [&](const std::string& v) { return DoubleIn(v, -1e6, 1e6, &job.clockOffsetMs); }},
        {"out", Text(&job.out)},
    };
    if (!ApplyFlags(args, 1, flags, "quorvel gyro help", &error)) {
        std::fprintf(err, "quorvel gyro check: %s\n", error.c_str());
        return kUsage;
    }
    if (job.gyroPath.empty()) {
        std::fprintf(err, "quorvel gyro check: needs --gyro=LOG\n");
        return kUsage;
    }
    if (!MakeDir(job.out, &error)) {
        std::fprintf(err, "quorvel gyro check: %s\n", error.c_str());
        return 4;
    }
    // RunCheckJob is handed err directly, so nothing is printed for it here.
    return RunCheckJob(job, out, err);
}

}  // namespace

// Defaults and exit codes are repeated here as plain text; a change to job.out in SyncMain or
// CheckMain needs the same change here.
std::string GyroUsageText()
{
    return R"(quorvel gyro - check a gyro log, and find its clock offset, axis mapping and focal length from a clip.

usage:
  quorvel gyro check --gyro=LOG [--frame-times=TIMES.csv] [--clock-offset-ms=X] [--out=DIR]
  quorvel gyro sync  --input=CLIP --gyro=LOG [--frame-times=TIMES.csv | --fps=N --start-ns=T] [--focal-px=F]
                     [--gyro-axes=PATTERN] [--clock-offset-ms=X] [--range-ms=R] [--out=DIR]

check: lints the log (rate, gaps, repeated or backward times, stuck axes, clipping, start-up junk, coverage of the
frames, which axes move) and writes DIR/check.json [quorvel-check]. Exit 0: usable; 1: not (the reason is printed).

sync: measures the global motion between consecutive frames (OpenCV corner tracks, RANSAC homography) and compares
it with the turn the gyro predicts, for every candidate mapping and clock offset. Writes DIR/sync.json and
DIR/sync.png [quorvel-sync] and prints the flags for quorvel run. Exit 0: decided; 1: bad input; 2: bad command
line; 4: built without OpenCV, or an output not writable; 5: undecided (too little motion, a tie: it says which).
  --gyro-axes=PATTERN      auto (all 48 signed permutations) or three items of x, y, z or ?, each with a sign +, -
                           or ? (either), e.g. ?y,?x,?z [auto]
  --focal-px=F             the focal length in pixels of the clip's frames, when known [estimated]
  --clock-offset-ms=X      centre of the offset search [0]   --range-ms=R  how far either way [300]
  --step-ms=S              coarse grid before the refinement [1]   --min-motion-px=P  a pair moving less does not
                           count as deciding [0.5]   --max-frames=N [0 = all]
  --work-size=WxH, --fit=crop|downsample   how quorvel run will fit the frames, for the --fs it is told
                           [768x576; crop when the sizes differ]
)";
}

int GyroCommandMain(const std::vector<std::string>& args, FILE* out, FILE* err)
{
    // The empty test must precede args[0]. A bare "quorvel gyro" prints the same help but returns
    // 2, while asking for help returns 0.
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        std::fputs(GyroUsageText().c_str(), out);
        return args.empty() ? kUsage : 0;
    }
    if (args[0] == "sync") {
        return SyncMain(args, out, err);
    }
    if (args[0] == "check") {
        return CheckMain(args, out, err);
    }
    std::fprintf(err, "quorvel gyro: unknown command \"%s\" (check, sync or help)\n", args[0].c_str());
    return kUsage;
}

bool SyncBeforeRun(Options* o, FILE* log, std::string* error, int* exitCode)
{
    if (o->gyroPath.empty()) {
        *error = "--gyro-sync=auto needs --gyro=LOG";
        *exitCode = kUsage;
        return false;
    }
    if (o->input == "-") {
        *error = "--gyro-sync=auto reads the clip twice and cannot take it from standard input";
        *exitCode = kUsage;
        return false;
    }
    if (!MakeDir(o->out, error)) {
        *exitCode = 4;
        return false;
    }
    SyncJob job;
    job.input = o->input;
    job.gyroPath = o->gyroPath;
    job.frameTimesPath = o->frameTimesPath;
    job.fps = o->fps;
    job.startNs = o->startNs;
    job.maxFrames = o->maxFrames;
    // No axes from the user means the search runs over all 48 mappings.
    job.axesPattern = o->axesText.empty() ? "auto" : o->axesText;
    job.search.baseOffsetMs = o->clockOffsetMs;
    job.out = o->out;
    job.workWidth = o->pipeline.workWidth;
    job.workHeight = o->pipeline.workHeight;
    job.fit = o->pipeline.fit == FitMode::kCrop ? "crop" : o->pipeline.fit == FitMode::kDownsample ? "downsample" : "";
    SyncOutcome outcome;
    // A focal length the user gave is taken as known (in the run's pixels; the job converts it to the clip's).
    if (o->fsSet) {
        job.knownRunFocalPx = o->pipeline.xml.fs;
    }
    // For codes other than decided and undecided, the text RunSyncJob leaves in *error is what the
    // caller gets.
    const int code = RunSyncJob(job, &outcome, log, error);
    // The options change only in this branch; after a failure they are as the caller passed them.
    if (code == kSyncDecided) {
        o->clockOffsetMs = outcome.result.offsetMs;
        std::string ignored;
        o->axes.Parse(outcome.result.axes.Text(), &ignored);
        // A focal length set by the user went into the search as known, so it is not overwritten
        // with the result.
        if (!o->fsSet) {
            o->pipeline.xml.fs = static_cast<float>(outcome.runFocalPx);
        }
        std::fprintf(log, "run: using the sync's %s\n", outcome.runFlags.c_str());
        return true;
    }
    if (code == kSyncUndecided) {
        *error = "--gyro-sync=auto: the sync could not decide (see above); give --gyro-axes, --clock-offset-ms and "
                 "--fs yourself, or a clip with more camera motion";
        *exitCode = kSyncUndecided;
        return false;
    }
    *exitCode = code == kSyncBadInput ? 1 : 4;
    return false;
}

}  // namespace quorvel_tool
