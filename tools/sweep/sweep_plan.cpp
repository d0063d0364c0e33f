/*
 * Turns the command line into a list of clips and combinations, and gives each run its folder,
 * arguments and label. ParseSweepArgs reads from left to right and attaches a clip's flags to the
 * latest clip named, then numbers the grid of values and, if asked, draws a sample from it.
 * RunDir, RunArgs and CombinationLabel only look things up in the finished plan, so the same
 * arguments give the same folders every time. That lets --collect find the results of an earlier
 * sweep.
 */
#include "sweep/sweep_plan.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

#include "input/csv_reader.h"

namespace quorvel_tool {
namespace {

// Flags that belong to the clip named before them.
const std::set<std::string>& RunClipFlags()
{
    static const std::set<std::string> f =
        {"gyro",       "gyro-axes", "frame-times", "fps", "start-ns", "clock-offset-ms", "gyro-lookahead-ms",
         "max-frames", "truth",     "truth-clip",  "fit"};
    return f;
}
const std::set<std::string>& DemoClipFlags()
{
    static const std::set<std::string> f = {"frames",      "demo-fps",     "seed",      "shake-rate",
                                            "object-size", "object-speed", "max-frames"};
    return f;
}

// Makes one folder name out of any text: "my clip/a" becomes "my-clip-a". The cast is needed
// because isalnum is undefined for negative char values, which bytes of non-ASCII names can be.
std::string FolderSafe(const std::string& s)
{
    std::string out;
    for (char c : s) {
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '-';
    }
    return out.empty() ? "clip" : out;
}

// Trailing slashes go first, so "clips/day/" gives "day" and not an empty name. A lone "/" does
// give an empty one, which FolderSafe turns into "clip".
std::string BaseName(std::string p)
{
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Keeps empty pieces: "0.3,,0.6" gives three values and "" gives one empty value. ParseSweepArgs
// relies on this to refuse a stray comma instead of dropping it.
std::vector<std::string> SplitValues(const std::string& v)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (true) {
        const size_t comma = v.find(',', pos);
        out.push_back(v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos) {
            break;
        }
        pos = comma + 1;
    }
    return out;
}

// The flags that take no part in a run of a sweep: where its outputs go is the sweep's business.
bool Reserved(const std::string& name) { return name == "out" || name == "overlay" || name == "progress"; }

}  // namespace

// Leaves plain words as they are, for readable commands, and puts the rest in single quotes.
// Nothing can be escaped inside single quotes, so a quote closes them, adds \' and opens them
// again: it's becomes 'it'\''s'. An empty string becomes '' so that the argument isn't lost.
std::string ShellQuote(const std::string& s)
{
    if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=.,/:+@%") ==
                          std::string::npos) {
        return s;
    }
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Leaves *higher alone when the name is unknown. The names also appear in the --metric error below
// and in the usage text, so a new metric must be added there too.
bool KnownMetric(const std::string& name, bool* higher)
{
    static const char* const kHigher[] = {"f1", "precision", "recall", "roi_iou"};
    static const char* const kLower[] = {"false_alarms_per_minute", "onset_latency_ms", "onset_latency_frames",
                                         "release_latency_frames", "missed_episodes"};
    for (const char* m : kHigher) {
        if (name == m) {
            *higher = true;
            return true;
        }
    }
    for (const char* m : kLower) {
        if (name == m) {
            *higher = false;
            return true;
        }
    }
    return false;
}

// On failure the plan may be half filled and must not be used. The checks that need the whole
// command line, such as a clip without its truth, come after the loop, because flags may follow in
// later arguments.
bool ParseSweepArgs(const std::vector<std::string>& args, SweepPlan* plan, std::string* error)
{
    *plan = SweepPlan();
    for (size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        if (name == "-j") {
            name = "--jobs";
        }
        // The two flags that take no value; they are dealt with before the code below, which would
        // take the next argument as theirs.
        if (name == "--print-commands" || name == "--collect") {
            (name == "--collect" ? plan->collectOnly : plan->printCommands) = true;
            continue;
        }
        if (name.compare(0, 2, "--") != 0) {
            *error = "unexpected argument \"" + name + "\" (flags start with --)";
            return false;
        }
        name = name.substr(2);
        std::string value;
        const size_t eq = name.find('=');
        // Splits at the first '=' only, so a value may contain more of them.
        if (eq != std::string::npos && name.compare(0, 4, "vary") != 0) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else if (eq != std::string::npos) {
            value = name.substr(eq + 1);  // --vary=of-thred=0.3,0.6
            name = "vary";
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it looks like, so a negative number works.
            value = args[++i];
        } else {
            *error = "--" + name + " needs a value";
            return false;
        }
        int64_t n = 0;
        if (name == "jobs") {
            if (!ParseInt64Field(value, &n) || n < 1 || n > 1024) {
                *error = "-j " + value + ": a number of parallel runs from 1 to 1024";
                return false;
            }
            plan->jobs = static_cast<int>(n);
        } else if (name == "sample") {
            if (!ParseInt64Field(value, &n) || n < 1 || n > 1000000) {
                *error = "--sample " + value + ": a number of combinations from 1";
                return false;
            }
            plan->sample = static_cast<long>(n);
        } else if (name == "sample-seed") {
            if (!ParseInt64Field(value, &n) || n < 0 || n > 4000000000LL) {
                *error = "--sample-seed " + value + ": a whole number";
                return false;
            }
            plan->sampleSeed = static_cast<uint32_t>(n);
        } else if (name == "metric") {
            bool higher = false;
            if (!KnownMetric(value, &higher)) {
                *error = "--metric " + value +
                         ": one of f1, precision, recall, roi_iou, false_alarms_per_minute, onset_latency_ms, "
                         "onset_latency_frames, release_latency_frames, missed_episodes";
                return false;
            }
            plan->metric = value;
        } else if (name == "out") {
            plan->out = value;
        } else if (name == "quorvel") {
            plan->binary = value;
        } else if (name == "vary") {
            // Without a '=' both the flag and the list stay empty, and the check below reports it.
            // The flag may be written with its dashes: --of-thred=0.3,0.6 is stored as "of-thred".
            const size_t veq = value.find('=');
            SweepVary v;
            v.flag = veq == std::string::npos ? "" : value.substr(0, veq);
            if (v.flag.compare(0, 2, "--") == 0) {
                v.flag = v.flag.substr(2);
            }
            v.values = veq == std::string::npos ? std::vector<std::string>() : SplitValues(value.substr(veq + 1));
            if (v.flag.empty() || v.values.empty() ||
                std::any_of(v.values.begin(), v.values.end(), [](const std::string& x) { return x.empty(); })) {
                *error = "--vary " + value + ": write FLAG=VALUE,VALUE,... (for example of-thred=0.3,0.45,0.6)";
                return false;
            }
            // These choose the clip or the output, which the plan sets itself for each run.
            if (Reserved(v.flag) || v.flag == "input" || v.flag == "scene") {
                *error = "--vary " + v.flag + ": not a flag a sweep can vary";
                return false;
            }
            for (const SweepVary& other : plan->vary) {
                if (other.flag == v.flag) {
                    *error = "--vary " + v.flag + " is given twice";
                    return false;
                }
            }
            plan->vary.push_back(v);
        } else if (name == "input" || name == "demo") {
            SweepClip c;
            c.demo = name == "demo";
            // The first two entries must stay the flag and its value: other code reads flags[1] as
            // the clip's path or scene.
            c.flags = {c.demo ? "--scene" : "--input", value};
            // The clip's number comes first, so two clips with the same base name still get
            // different folders: a/day.yuv and b/day.yuv become "1-day.yuv" and "2-day.yuv".
            c.name =
                std::to_string(plan->clips.size() + 1) + "-" + FolderSafe(c.demo ? "demo-" + value : BaseName(value));
            plan->clips.push_back(c);
        } else if (Reserved(name)) {
            *error = "--" + name + ": a sweep sets it for its runs itself";
            return false;
        } else if (RunClipFlags().count(name) || DemoClipFlags().count(name)) {
            if (plan->clips.empty()) {
                *error = "--" + name + " belongs to a clip: give it after that clip's --input or --demo";
                return false;
            }
            SweepClip& c = plan->clips.back();
            // The flag must suit the kind of the latest clip: --fps after --demo is refused, while
            // --max-frames is in both sets.
            if (!(c.demo ? DemoClipFlags() : RunClipFlags()).count(name)) {
                *error = "--" + name + " does not apply to " + (c.demo ? "a built-in scene" : "a recorded clip");
                return false;
            }
            c.flags.push_back("--" + name);
            c.flags.push_back(value);
        } else {
            // Flags unknown here are not judged; SweepCommand passes them to ParseOptions with the
            // rest of each run's arguments.
            plan->common.push_back("--" + name);
            plan->common.push_back(value);
        }
    }
    if (plan->clips.empty()) {
        *error = "sweep needs at least one clip: --input CLIP --truth TRUTH.json, or --demo SCENE";
        return false;
    }
    for (const SweepClip& c : plan->clips) {
        if (!c.demo && std::find(c.flags.begin(), c.flags.end(), "--truth") == c.flags.end()) {
            *error = "clip " + c.flags[1] + " has no --truth: a sweep scores every run";
            return false;
        }
    }
    if (plan->vary.empty()) {
        *error = "sweep needs at least one --vary FLAG=VALUE,VALUE,...";
        return false;
    }
    // The grid in order: the last varied flag changes fastest.
    size_t grid = 1;
    for (const SweepVary& v : plan->vary) {
        // Divides before it multiplies, so the product can't overflow. With a grid of 1000, 1000
        // more values pass (1000 > 1000 is false), but 1001 don't (1000 > 999). No value list is
        // empty here, so the divisor isn't 0.
        if (grid > 1000000 / v.values.size()) {
            *error = "the grid has more than a million combinations";
            return false;
        }
        grid *= v.values.size();
    }
    plan->gridSize = grid;
    std::vector<size_t> chosen(grid);
    for (size_t k = 0; k < grid; ++k) {
        chosen[k] = k;
    }
    // A sample as large as the grid or larger means the whole grid, with no draw.
    if (plan->sample > 0 && static_cast<size_t>(plan->sample) < grid) {
        // A partial Fisher-Yates draw with the seed given, so that a sample can be run again.
        std::mt19937 rng(plan->sampleSeed);
        for (size_t k = 0; k < static_cast<size_t>(plan->sample); ++k) {
            // j runs from k to grid - 1, so places already drawn are not touched and no
            // combination comes twice. The standard fixes the output of mt19937, and a plain
            // remainder keeps the draw the same across standard libraries, which a distribution
            // class would not promise.
            const size_t j = k + static_cast<size_t>(rng() % (grid - k));
            std::swap(chosen[k], chosen[j]);
        }
        chosen.resize(static_cast<size_t>(plan->sample));
        // Back to grid order, so that the rows of a sample read like those of the full grid.
        std::sort(chosen.begin(), chosen.end());
    }
    for (size_t k : chosen) {
        std::vector<size_t> idx(plan->vary.size());
        size_t rest = k;
        // Reads k as a number whose digits are the value indexes, last flag first. With 2 and 3
        // values, k = 4 gives 4 % 3 = 1 for the second flag, then 4 / 3 = 1 and 1 % 2 = 1 for the
        // first: {1, 1}.
        for (size_t v = plan->vary.size(); v-- > 0;) {
            idx[v] = rest % plan->vary[v].values.size();
            rest /= plan->vary[v].values.size();
        }
        plan->combinations.push_back(idx);
    }
    return true;
}

// The number is the place in plan.combinations, not in the grid, so in a sample c001 is the first
// one drawn. Collecting with another --sample, seed, --vary or clip order would read folders that
// belong to other settings. Three digits are the least: the thousandth is c1000.
std::string RunDir(const SweepPlan& plan, size_t combination, size_t clip)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "c%03zu", combination + 1);
    return plan.out + "/runs/" + buf + "/" + plan.clips[clip].name;
}

// The one source of a run's arguments: checking, printing and starting all call it, so they can't
// differ.
std::vector<std::string> RunArgs(const SweepPlan& plan, size_t combination, size_t clip)
{
    const SweepClip& c = plan.clips[clip];
    std::vector<std::string> a = {c.demo ? "demo" : "run"};
    a.insert(a.end(), c.flags.begin(), c.flags.end());
    a.insert(a.end(), plan.common.begin(), plan.common.end());
    for (size_t v = 0; v < plan.vary.size(); ++v) {
        a.push_back("--" + plan.vary[v].flag);
        a.push_back(plan.vary[v].values[plan.combinations[combination][v]]);
    }
    // ParseSweepArgs refuses these three flags from the user, so each is given once, and the
    // folder is the one Collect will look in.
    const std::vector<std::string> own = {"--out", RunDir(plan, combination, clip), "--overlay", "off", "--progress",
                                          "off"};
    a.insert(a.end(), own.begin(), own.end());
    return a;
}

// For messages and tables only; values are not quoted, so the text is not meant for a shell.
std::string CombinationLabel(const SweepPlan& plan, size_t combination)
{
    std::string t;
    for (size_t v = 0; v < plan.vary.size(); ++v) {
        t += (v ? " " : "") + plan.vary[v].flag + "=" + plan.vary[v].values[plan.combinations[combination][v]];
    }
    return t;
}

}  // namespace quorvel_tool
