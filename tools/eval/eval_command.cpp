/*
 * Scores a run folder against a truth and leaves the scores and the report in it. There are two
 * ways in: EvalCommand takes a folder from an earlier run, and FinishRunFolder closes a run that
 * has just ended, with a truth loaded by LoadRunTruth or built by DemoTruth. Both go through
 * EvaluateFolder, which reads the run back from disk, so the run's own files must be written
 * before it is called. The helpers report failure as false with a text, and the two entry points
 * turn that into a message on stderr and an exit code.
 */
#include "eval/eval_command.h"

#include <sys/stat.h>
#include <cstring>

#include "common/whole_file.h"
#include "input/csv_reader.h"
#include "report/run_report.h"
#include "run/runner.h"

namespace quorvel_tool {
namespace {

// True for a regular file only; a directory of that name, or a path that stat cannot reach, counts
// as absent.
bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string EvalUsageText()
{
    return R"(usage: quorvel eval --truth=TRUTH.json --run=DIR [--clip=NAME] [--out=FILE]
                    [--motion-on-frames=N --motion-off-frames=N]

Scores the decisions in DIR/frames.jsonl against the truth file (docs/truth-format.md) and writes DIR/eval.json,
and draws DIR/report.html again with the truth shaded and the scores; --out=FILE writes the scores there instead
and leaves the report as it is. The hysteresis windows left out of the per-frame scores follow the run's own
--motion-on-frames and --motion-off-frames (from DIR/run.json) unless given here. --clip picks a clip of a file
that holds several.
)";
}

// A window of 0 is a real setting that leaves no frame out; only a negative one falls back to the
// run's own value. *result may already be filled when this returns false.
bool EvaluateFolder(const std::string& dir, const ClipTruth& truth, int onFrames, int offFrames,
                    const std::string& evalPath, EvalResult* result, std::string* error)
{
    RecordedRun run;
    if (!ReadRunFolder(dir, &run, error)) {
        return false;
    }
    if (run.frames.empty()) {
        *error = dir + "/frames.jsonl: no frames to score";
        return false;
    }
    *result = Evaluate(run, truth, onFrames >= 0 ? onFrames : run.info.motionOnFrames,
                       offFrames >= 0 ? offFrames : run.info.motionOffFrames);
    // With no labelled frame there is nothing to score, so this fails before the file is written.
    // The message names the key in use because a truth keyed by index and a run matched by number,
    // or the reverse, can end here.
    if (result->frames == 0) {
        *error = "the truth labels none of the run's frames (frame_key \"" +
                 std::string(truth.byIndex ? "index" : "number") + "\")";
        return false;
    }
    return WriteWholeFile(evalPath, EvalJson(*result), error);
}

int EvalCommand(const std::vector<std::string>& args, FILE* out)
{
    std::string truthPath, dir, clip, evalPath;
    // -1 stands for "not given" and is passed on as such, so that EvaluateFolder takes the run's
    // own windows.
    int on = -1;
    int off = -1;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        if (name == "--help" || name == "-h") {
            std::fputs(EvalUsageText().c_str(), out);
            return kExitOk;
        }
        if (name.compare(0, 2, "--") != 0) {
            std::fprintf(stderr, "quorvel eval: unexpected argument \"%s\"\n%s", name.c_str(), EvalUsageText().c_str());
            return kExitUsage;
        }
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            std::fprintf(stderr, "quorvel eval: %s needs a value\n", name.c_str());
            return kExitUsage;
        }
        // Filled only for the two window flags. The range 0 to 100000 is checked before the cast
        // to int; a number outside it falls through to the last branch and gets the same message
        // as an unknown flag.
        int64_t n = 0;
        if (name == "--truth") {
            truthPath = value;
        } else if (name == "--run") {
            dir = value;
        } else if (name == "--clip") {
            clip = value;
        } else if (name == "--out") {
            evalPath = value;
        } else if ((name == "--motion-on-frames" || name == "--motion-off-frames") && ParseInt64Field(value, &n) &&
                   n >= 0 && n <= 100000) {
            (name == "--motion-on-frames" ? on : off) = static_cast<int>(n);
        } else {
            std::fprintf(stderr, "quorvel eval: %s=%s: unknown flag or bad value\n%s", name.c_str(), value.c_str(),
                         EvalUsageText().c_str());
            return kExitUsage;
        }
    }
    // An empty value, as in --run=, counts as missing too.
    if (truthPath.empty() || dir.empty()) {
        std::fprintf(stderr, "quorvel eval: needs --truth and --run\n%s", EvalUsageText().c_str());
        return kExitUsage;
    }
    std::string error;
    TruthFile file;
    if (!ReadTruthFile(truthPath, &file, &error)) {
        std::fprintf(stderr, "quorvel eval: %s\n", error.c_str());
        return kExitBadInput;
    }
    const ClipTruth* truth = FindClip(file, clip, truthPath, &error);
    if (truth == nullptr) {
        std::fprintf(stderr, "quorvel eval: %s\n", error.c_str());
        return kExitBadInput;
    }
    // Scored into the run's own folder, the run's report is drawn again with the truth and the scores.
    const bool intoRun = evalPath.empty();
    // intoRun was taken before the default is filled in here, so an --out that names the run's own
    // eval.json still counts as given and leaves the report alone.
    if (intoRun) {
        evalPath = dir + "/eval.json";
    }
    EvalResult result;
    if (!EvaluateFolder(dir, *truth, on, off, evalPath, &result, &error)) {
        std::fprintf(stderr, "quorvel eval: %s\n", error.c_str());
        return kExitBadInput;
    }
    std::fputs(EvalTable(result).c_str(), out);
    std::fprintf(out, "  %-28s %s\n", "written", evalPath.c_str());
    // A folder without a report gets the scores only. When redrawing fails, the scores have
    // already been written and printed, and only the exit code tells of the failure.
    if (intoRun && FileExists(dir + "/report.html")) {
        if (!RedrawRunReport(dir, *truth, result, &error)) {
            std::fprintf(stderr, "quorvel eval: %s\n", error.c_str());
            return kExitSetup;
        }
        std::fprintf(out, "  %-28s %s\n", "report drawn again", (dir + "/report.html").c_str());
    }
    return kExitOk;
}

bool LoadRunTruth(const Options& o, ClipTruth* truth, std::string* error)
{
    TruthFile file;
    if (!ReadTruthFile(o.truthPath, &file, error)) {
        return false;
    }
    // The clip is copied out below because the parsed file is local and ends with this function.
    const ClipTruth* clip = FindClip(file, o.truthClip, o.truthPath, error);
    if (clip == nullptr) {
        return false;
    }
    *truth = *clip;
    return true;
}

// Entry i of the collector's truths belongs to entry i of its frame numbers, and boxes and ranges
// are keyed by that number. A frame whose truth is not known counts as still and gets no box. An
// object that is in view but at rest gets a box without counting as moving.
ClipTruth DemoTruth(const Options& o, const FrameCollector& c)
{
    ClipTruth t;
    t.name = std::string("demo:") + DemoKindName(o.demo.kind);
    t.note = "written by quorvel demo: the object's box in each frame, moving while it is in view";
    std::vector<bool> moving;
    for (size_t i = 0; i < c.Truths().size(); ++i) {
        const FrameTruth& ft = c.Truths()[i];
        moving.push_back(ft.known && ft.objectMoving);
        if (ft.known && ft.objectVisible) {
            TruthBox b;
            b.id = 1;
            std::copy(ft.box, ft.box + 4, b.box);
            t.boxes[c.Numbers()[i]].push_back(b);
        }
    }
    t.moving = RangesOf(c.Numbers(), moving);
    return t;
}

// The order matters: run.json goes first because scoring reads the folder back and takes the
// hysteresis windows from it, and the report goes last because it shows the scores. A given truth
// file wins over the demo's own truth.
int FinishRunFolder(const Options& o, const std::vector<std::string>& args, const FrameCollector& collector,
                    const ClipTruth* fileTruth, int code, FILE* log)
{
    // A run whose outputs could not be set up or written (exit 4) has said why; nothing more is written to them.
    if (code == kExitSetup) {
        return code;
    }
    std::string error;
    bool ok = WriteWholeFile(o.out + "/run.json", RunInfoJson(o, args), &error);
    ClipTruth truth;
    bool haveTruth = false;
    if (fileTruth != nullptr) {
        truth = *fileTruth;
        haveTruth = true;
    } else if (o.command == Command::kDemo && collector.TruthKnown()) {
        truth = DemoTruth(o, collector);
        haveTruth = true;
        // The write stands before && ok so that truth.json is still attempted when run.json
        // failed.
        ok = WriteWholeFile(o.out + "/truth.json", TruthJson({truth}), &error) && ok;
    }
    EvalResult result;
    bool evaluated = false;
    // A run that collected no frames skips scoring, since EvaluateFolder treats an empty run as an
    // error; its report is still written, without scores.
    if (ok && haveTruth && !collector.Numbers().empty()) {
        evaluated = EvaluateFolder(o.out, truth, -1, -1, o.out + "/eval.json", &result, &error);
        ok = evaluated;
        if (evaluated && log != nullptr) {
            std::fputs(EvalTable(result).c_str(), log);
        }
    }
    if (ok) {
        ok = WriteRunReport(o.out, collector, haveTruth ? &truth : nullptr, evaluated ? &result : nullptr, &error);
    }
    if (!ok) {
        std::fprintf(stderr, "quorvel: %s\n", error.c_str());
        // Only a run that was otherwise complete or incomplete turns into kExitSetup; an earlier,
        // different failure keeps its own code.
        return code == kExitOk || code == kExitIncomplete ? kExitSetup : code;
    }
    if (log != nullptr) {
        // The joined strings are temporaries that live until the call ends, so their c_str()
        // pointers hold. truth.json is named only when it was written here, not when the truth
        // came from a file.
        std::fprintf(log, "report:  %s/report.html (and %s/run.json%s%s)\n", o.out.c_str(), o.out.c_str(),
                     fileTruth == nullptr && haveTruth ? (", " + o.out + "/truth.json").c_str() : "",
                     evaluated ? (", " + o.out + "/eval.json").c_str() : "");
    }
    return code;
}

}  // namespace quorvel_tool
