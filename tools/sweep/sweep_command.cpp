/*
 * Turns a parsed plan into child processes, and the eval.json files they leave into tables.
 * SweepCommand makes one Job per combination and clip, checks all the command lines, then prints
 * them, runs them through RunAll, or goes straight to the results. A run and the sweep exchange
 * results through files: RunDir names the folder, and Collect looks there for eval.json, so
 * running and collecting need the same plan. The job list is shared: RunAll fills in the exit
 * codes, and Collect and sweep-runs.csv read them afterwards.
 */
#include "sweep/sweep_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/options.h"
#include "common/whole_file.h"
#include "eval/metrics.h"
#include "report/html_parts.h"
#include "report/sweep_report.h"
#include "run/runner.h"
#include "sweep/pareto.h"
#include "sweep/sweep_plan.h"

// POSIX leaves it to the program to declare this; Spawn passes it on so that a run inherits the
// sweep's environment.
extern char** environ;

namespace quorvel_tool {
namespace {

using nlohmann::json;

// Creates the path's folders from the top down, as `mkdir -p` does: "out/runs/c001" tries "out",
// then "out/runs", then "out/runs/c001". Runs of one combination share parent folders and a sweep
// may be repeated, so EEXIST is not an error.
bool MakeDirs(const std::string& path, std::string* error)
{
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        // The end of the path counts as a separator, which is why the loop runs to i == size. The
        // test for an empty `cur` skips the leading slash of an absolute path.
        if ((i == path.size() || path[i] == '/') && !cur.empty() && ::mkdir(cur.c_str(), 0777) != 0 &&
            errno != EEXIST) {
            *error = cur + ": cannot create folder: " + std::strerror(errno);
            return false;
        }
        if (i < path.size()) {
            cur.push_back(path[i]);
        }
    }
    return true;
}

}  // namespace

std::string SelfExecutable(const std::string& argv0)
{
    char buf[4096];
    // readlink does not terminate what it writes, so one byte is held back for the '\0' added
    // below.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n > 0) {
        buf[n] = '\0';
        return buf;
    }
    return argv0;
}

namespace {

// Text for people and shells: it is printed or saved in sweep-commands.txt. Spawn doesn't use it;
// it passes the arguments as they are, with no shell between, so quoting there would become part
// of the values.
std::string CommandLine(const std::string& binary, const std::vector<std::string>& args)
{
    std::string t = ShellQuote(binary);
    for (const std::string& a : args) {
        t += " " + ShellQuote(a);
    }
    return t;
}

// One run, named by its indexes into plan.combinations and plan.clips. SweepCommand builds the
// list with the clips of a combination next to each other, and Collect depends on that order for
// its report links.
struct Job {
    size_t combination = 0;
    size_t clip = 0;
    int exitCode = -1;  // -1: not run (or, when collecting, unknown)
};

// Starts one run with its standard output and error in files of its folder.
bool Spawn(const std::string& binary, const std::vector<std::string>& args, const std::string& dir, pid_t* pid,
           std::string* error)
{
    // These actions are carried out in the child before the program starts, so `dir` has to exist
    // by then; RunAll calls MakeDirs first. Input comes from /dev/null, so a run can't wait on the
    // terminal.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const std::string outPath = dir + "/stdout.txt";
    const std::string errPath = dir + "/stderr.txt";
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is the program itself, since RunArgs leaves it out. The pointers in `argv` refer to
    // the strings in `all`, so `all` must not change or go away before posix_spawn returns.
    std::vector<std::string> all = {binary};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // posix_spawn takes the binary as a path and does not search PATH. It returns the error number
    // instead of setting errno, hence strerror(rc).
    const int rc = posix_spawn(pid, binary.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        *error = binary + ": cannot start: " + std::strerror(rc);
        return false;
    }
    return true;
}

// Runs every job, at most `jobs` at once; each job's exit code is recorded.
bool RunAll(const SweepPlan& plan, const std::string& binary, std::vector<Job>* all, FILE* out, std::string* error)
{
    // sysconf returns -1 when it can't tell the number of processors; the max keeps at least one
    // slot, without which nothing would ever start.
    const int slots = plan.jobs > 0 ? plan.jobs : static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    // Maps a child's process id to its index in `all`, because waitpid reports children in the
    // order they finish, not the order they started.
    std::map<pid_t, size_t> running;
    size_t next = 0;
    size_t done = 0;
    bool ok = true;
    while (done < all->size()) {
        // Fills the free slots, then waits below for one child to end. With 3 slots and 5 jobs,
        // jobs 0 to 2 start at once, and job 3 starts when the first of them finishes.
        while (ok && next < all->size() && static_cast<int>(running.size()) < slots) {
            Job& j = (*all)[next];
            const std::string dir = RunDir(plan, j.combination, j.clip);
            pid_t pid = 0;
            if (!MakeDirs(dir, error) || !Spawn(binary, RunArgs(plan, j.combination, j.clip), dir, &pid, error)) {
                // A failed start stops new runs but does not return yet: the outer loop goes on
                // waiting until the running children have ended, so none is left behind. The error
                // text stays as MakeDirs or Spawn set it.
                ok = false;
                break;
            }
            running[pid] = next++;
        }
        // Reached with nothing running only after a failed start, as otherwise the loop above
        // would have started a job.
        if (running.empty()) {
            break;
        }
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = std::string("waiting for the runs: ") + std::strerror(errno);
            return false;
        }
        // waitpid(-1) can report a child that this function did not start; it is skipped and not
        // counted as done.
        const auto it = running.find(pid);
        if (it == running.end()) {
            continue;
        }
        Job& j = (*all)[it->second];
        // A run ended by a signal gets 128 plus the signal number, as shells report it: SIGKILL
        // (9) gives 137. Collect therefore counts it as failed, not as a run with results.
        j.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        running.erase(it);
        ++done;
        std::fprintf(out, "sweep: %zu/%zu  %s  %s: exit %d\n", done, all->size(),
                     CombinationLabel(plan, j.combination).c_str(), plan.clips[j.clip].name.c_str(), j.exitCode);
        std::fflush(out);
    }
    return ok;
}

// The sums a sweep needs, from a run's eval.json.
bool AddEvalFile(const std::string& path, EvalTotals* t)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    json e;
    try {
        e = json::parse(ss.str());
    } catch (const json::exception&) {
        return false;
    }
    // The format tag is checked before any figure is read, so that JSON of another kind is not
    // taken for a result.
    if (e.value("format", "") != kEvalFormat) {
        return false;
    }
    EvalResult r;
    const json& pf = e["per_frame"];
    r.tp = pf.value("true_positive", 0L);
    r.fp = pf.value("false_positive", 0L);
    r.fn = pf.value("false_negative", 0L);
    r.tn = pf.value("true_negative", 0L);
    r.scored = e["frames"].value("scored", 0L);
    r.missedEpisodes = e["onset"].value("missed", 0L);
    for (const json& o : e["onset"]["episodes_list"]) {
        OnsetLatency l;
        // An episode that was never confirmed has no number here. It is still pushed, with its
        // fields at their defaults, so the list keeps one entry per episode. The release list
        // below works the same way.
        if (o["confirmed"].is_number()) {
            l.confirmed = o["confirmed"].get<long>();
            l.frames = o.value("latency_frames", 0L);
            l.ms = o.value("latency_ms", 0.0);
        }
        r.onsets.push_back(l);
    }
    for (const json& o : e["release"]["episodes_list"]) {
        ReleaseLatency l;
        if (o["released"].is_number()) {
            l.released = o["released"].get<long>();
            l.frames = o.value("latency_frames", 0L);
            l.ms = o.value("latency_ms", 0.0);
        }
        r.releases.push_back(l);
    }
    r.falseEpisodes = e["false_alarms"].value("episodes", 0L);
    // Figures that may be null are read as 0 here, since get<double>() on a null would throw.
    r.minutes = e["false_alarms"]["minutes"].is_number() ? e["false_alarms"]["minutes"].get<double>() : 0.0;
    r.roiFrames = e["roi"].value("frames", 0L);
    r.roiMeanIou = e["roi"]["mean_iou"].is_number() ? e["roi"]["mean_iou"].get<double>() : 0.0;
    t->Add(r);
    return true;
}

// An undefined metric leaves its cell empty, so that a spreadsheet doesn't read it as 0 or as
// text.
std::string Cell(double v) { return std::isnan(v) ? "" : ShortNumber(v, 6); }

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b".
std::string CsvField(const std::string& s)
{
    if (s.find_first_of(",\"\n") == std::string::npos) {
        return s;
    }
    std::string q = "\"";
    for (char c : s) {
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return q + "\"";
}

// The column names and the values are written in two separate places and match by position only,
// so a new column must go into both at the same point. A combination with failed runs keeps its
// row, with sums over the runs that could be read; runs_failed tells how many are absent.
std::string SweepCsv(const SweepPlan& plan, const SweepTable& table)
{
    std::string t = "combination";
    for (const SweepVary& v : plan.vary) {
        t += "," + CsvField(v.flag);
    }
    t += ",runs,runs_failed,scored_frames,true_positive,false_positive,false_negative,true_negative,precision,"
         "recall,f1,episodes,missed_episodes,onset_latency_frames,onset_latency_ms,release_latency_frames,"
         "false_alarm_episodes,minutes,false_alarms_per_minute,roi_frames,roi_iou,pareto,best\n";
    for (size_t k = 0; k < table.rows.size(); ++k) {
        const SweepRow& r = table.rows[k];
        const EvalTotals& e = r.totals;
        char id[32];
        // The same numbering as RunDir, from 1, so a row's id is also the name of its folder under
        // runs/.
        std::snprintf(id, sizeof(id), "c%03zu", k + 1);
        t += id;
        for (const std::string& v : r.values) {
            t += "," + CsvField(v);
        }
        t += "," + std::to_string(plan.clips.size()) + "," + std::to_string(r.failedRuns) + "," +
             std::to_string(e.scored) + "," + std::to_string(e.tp) + "," + std::to_string(e.fp) + "," +
             std::to_string(e.fn) + "," + std::to_string(e.tn) + "," + Cell(e.Precision()) + "," + Cell(e.Recall()) +
             "," + Cell(e.F1()) + "," + std::to_string(e.episodes) + "," + std::to_string(e.missedEpisodes) + "," +
             Cell(e.MeanOnsetFrames()) + "," + Cell(e.MeanOnsetMs()) + "," + Cell(e.MeanReleaseFrames()) + "," +
             std::to_string(e.falseEpisodes) + "," + Cell(e.minutes) + "," + Cell(e.FalsePerMinute()) + "," +
             std::to_string(e.roiFrames) + "," + Cell(e.RoiMeanIou()) + "," + (r.front ? "1" : "0") + "," +
             (r.best ? "1" : "0") + "\n";
    }
    return t;
}

// Reads every run's eval.json into one row per combination; marks the front and the best.
SweepTable Collect(const SweepPlan& plan, const std::vector<Job>& jobs, const std::string& command)
{
    SweepTable table;
    table.metric = plan.metric;
    table.command = command;
    table.gridSize = plan.gridSize;
    for (const SweepVary& v : plan.vary) {
        table.flags.push_back(v.flag);
    }
    for (const SweepClip& c : plan.clips) {
        // flags[1] is the clip's path or scene name, because ParseSweepArgs puts --input or
        // --scene and its value first.
        table.clips.push_back(c.flags[1] + (c.demo ? " (built-in scene)" : ""));
    }
    table.rows.resize(plan.combinations.size());
    for (size_t k = 0; k < plan.combinations.size(); ++k) {
        SweepRow& row = table.rows[k];
        row.label = CombinationLabel(plan, k);
        for (size_t v = 0; v < plan.vary.size(); ++v) {
            // A combination holds value indexes, not values: with of-thred=0.3,0.6 the index 1
            // gives "0.6".
            row.values.push_back(plan.vary[v].values[plan.combinations[k][v]]);
        }
    }
    for (const Job& j : jobs) {
        SweepRow& row = table.rows[j.combination];
        const std::string dir = RunDir(plan, j.combination, j.clip);
        // Exit 3 (a library step failed on some frames) still leaves every frame's record to score.
        const bool ran = j.exitCode < 0 || j.exitCode == kExitOk || j.exitCode == kExitIncomplete;
        if (!ran || !AddEvalFile(dir + "/eval.json", &row.totals)) {
            ++row.failedRuns;
        }
        // RunDir begins with plan.out and a slash; cutting them off leaves a link such as
        // runs/c001/1-clip/report.html, relative to the sweep's own report. Failed runs get one
        // too, which keeps the links in step with the clips.
        row.runReports.push_back(dir.substr(plan.out.size() + 1) + "/report.html");
    }
    std::vector<double> recall, fa, metric;
    bool higher = true;
    KnownMetric(plan.metric, &higher);
    for (const SweepRow& r : table.rows) {
        // One failed run takes the whole combination out of the comparison: sums over fewer clips
        // can't be set against sums over all of them. NaN does this, since ParetoFront and
        // BestIndex both leave it out.
        const bool whole = r.failedRuns == 0;
        recall.push_back(whole ? r.totals.Recall() : NAN);
        fa.push_back(whole ? r.totals.FalsePerMinute() : NAN);
        metric.push_back(whole ? MetricOf(r.totals, plan.metric) : NAN);
    }
    // The front compares recall with false alarms whatever --metric says; the metric decides only
    // the best row. On a tie BestIndex gives the earlier combination.
    const std::vector<bool> front = ParetoFront(recall, fa);
    for (size_t k = 0; k < table.rows.size(); ++k) {
        table.rows[k].front = front[k];
    }
    const long best = BestIndex(metric, higher);
    if (best >= 0) {
        table.rows[static_cast<size_t>(best)].best = true;
    }
    return table;
}

}  // namespace

std::string SweepUsageText()
{
    return R"(usage: quorvel sweep CLIP... --vary FLAG=V1,V2,... [--vary ...] [-j N] [--sample N [--sample-seed S]]
                     [--metric NAME] [--out DIR] [--print-commands | --collect] [--quorvel PATH] [flags for every run]

Runs every combination of the varied flags' values (or a random sample of N of them) over every clip, each run its
own `quorvel run` / `quorvel demo` process, at most N at once (-j, default one per processor), and writes
DIR/sweep.csv (one row per combination: its flags and every metric summed over the clips, the Pareto front of
recall against false alarms per minute, the best for --metric), DIR/sweep-runs.csv (one row per run), DIR/report.html
and each run's folder under DIR/runs/.

clips (each followed by its own flags):
  --input=CLIP --truth=TRUTH.json [--fps, --gyro, --frame-times, --clock-offset-ms, --truth-clip, --fit, ...]
  --demo=SCENE [--frames, --seed, --shake-rate, --object-size, --object-speed, --demo-fps]   (scores its own truth)
  --metric=NAME            f1 (default), precision, recall, roi_iou, false_alarms_per_minute, onset_latency_ms,
                           onset_latency_frames, release_latency_frames, missed_episodes
  --print-commands         print every run's command line, one per line, and run nothing (for GNU parallel, a
                           batch queue, other machines: docs/sweep.md)
  --collect                run nothing; read the runs' folders and write sweep.csv and report.html
  --quorvel=PATH           the quorvel the printed commands call [this one]
Any other flag (--grid, --blur-mode, ...) goes to every run; --vary can name any run flag.
)";
}

int SweepCommand(const std::vector<std::string>& args, const std::string& self, FILE* out)
{
    // Help is looked for before parsing, so it is shown even when the other arguments are wrong or
    // absent.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(SweepUsageText().c_str(), out);
            return kExitOk;
        }
    }
    SweepPlan plan;
    std::string error;
    if (!ParseSweepArgs(args, &plan, &error)) {
        std::fprintf(stderr, "quorvel sweep: %s\n", error.c_str());
        return kExitUsage;
    }
    const std::string binary = plan.binary.empty() ? self : plan.binary;
    // Every run's command line is checked before the first one starts.
    std::vector<Job> jobs;
    for (size_t k = 0; k < plan.combinations.size(); ++k) {
        for (size_t c = 0; c < plan.clips.size(); ++c) {
            Options o;
            // A bad value in the last combination would otherwise show up only after the runs
            // before it. ParseOptions gets the very arguments that Spawn will pass.
            if (!ParseOptions(RunArgs(plan, k, c), &o, &error)) {
                std::fprintf(stderr, "quorvel sweep: %s, clip %s: %s\n", CombinationLabel(plan, k).c_str(),
                             plan.clips[c].name.c_str(), error.c_str());
                return kExitUsage;
            }
            Job j;
            j.combination = k;
            j.clip = c;
            jobs.push_back(j);
        }
    }
    std::string commands;
    for (const Job& j : jobs) {
        commands += CommandLine(binary, RunArgs(plan, j.combination, j.clip)) + "\n";
    }
    // Printing returns before any folder is made, so it leaves the disk as it was. It also wins
    // when --collect is given as well.
    if (plan.printCommands) {
        std::fputs(commands.c_str(), out);
        return kExitOk;
    }
    if (!MakeDirs(plan.out, &error) || !WriteWholeFile(plan.out + "/sweep-commands.txt", commands, &error)) {
        std::fprintf(stderr, "quorvel sweep: %s\n", error.c_str());
        return kExitSetup;
    }
    if (!plan.collectOnly) {
        std::fprintf(out, "sweep: %zu combinations x %zu clips = %zu runs\n", plan.combinations.size(),
                     plan.clips.size(), jobs.size());
        // When a run can't be started, no tables are written. The folders of finished runs remain,
        // and --collect with the same arguments can still read them.
        if (!RunAll(plan, binary, &jobs, out, &error)) {
            std::fprintf(stderr, "quorvel sweep: %s\n", error.c_str());
            return kExitSetup;
        }
    }
    std::string command = "quorvel";
    for (const std::string& a : args) {
        command += " " + ShellQuote(a);
    }
    const SweepTable table = Collect(plan, jobs, command);
    std::string runs = "combination,clip,exit_code,folder\n";
    long failed = 0;
    for (const Job& j : jobs) {
        char id[32];
        std::snprintf(id, sizeof(id), "c%03zu", j.combination + 1);
        // The exit code is left empty when it is unknown, so a collected sweep isn't mistaken for
        // one whose runs returned 0.
        runs += std::string(id) + "," + CsvField(plan.clips[j.clip].name) + "," +
                (j.exitCode < 0 ? std::string("") : std::to_string(j.exitCode)) + "," +
                CsvField(RunDir(plan, j.combination, j.clip)) + "\n";
    }
    for (const SweepRow& r : table.rows) {
        failed += r.failedRuns;
    }
    if (!WriteWholeFile(plan.out + "/sweep.csv", SweepCsv(plan, table), &error) ||
        !WriteWholeFile(plan.out + "/sweep-runs.csv", runs, &error) ||
        !WriteWholeFile(plan.out + "/report.html", SweepReportHtml(table), &error)) {
        std::fprintf(stderr, "quorvel sweep: %s\n", error.c_str());
        return kExitSetup;
    }
    std::fprintf(out, "sweep: front (recall against false alarms per minute):\n");
    for (const SweepRow& r : table.rows) {
        if (r.front) {
            std::fprintf(out, "  %-40s recall %s, %s false alarms per minute, F1 %s\n", r.label.c_str(),
                         ShortNumber(r.totals.Recall()).c_str(), ShortNumber(r.totals.FalsePerMinute(), 2).c_str(),
                         ShortNumber(r.totals.F1()).c_str());
        }
    }
    for (const SweepRow& r : table.rows) {
        if (r.best) {
            std::fprintf(out, "sweep: best for %s: %s (%s)\n", plan.metric.c_str(), r.label.c_str(),
                         ShortNumber(MetricOf(r.totals, plan.metric)).c_str());
        }
    }
    std::fprintf(out, "sweep: %s/sweep.csv, %s/report.html\n", plan.out.c_str(), plan.out.c_str());
    // Checked last, so the tables and the report are written even when some runs failed; the exit
    // code still tells a script that the sweep has gaps.
    if (failed > 0) {
        std::fprintf(stderr,
                     "quorvel sweep: %ld run(s) failed or have no eval.json (see sweep-runs.csv and each "
                     "run's stderr.txt); their combinations are left out of the front\n",
                     failed);
        return kExitIncomplete;
    }
    return kExitOk;
}

}  // namespace quorvel_tool
