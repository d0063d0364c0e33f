// A sweep's plan, from its command line: the clips (each a recorded clip with its truth, or a built-in scene) with
// their own flags, the flags every run shares, the flags to vary and their values, and every combination to run
// (the whole grid, or a random sample of it). Each run is one `quorvel run` or `quorvel demo` command.
#ifndef QUORVEL_TOOLS_SWEEP_SWEEP_PLAN_H
#define QUORVEL_TOOLS_SWEEP_SWEEP_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel_tool {

struct SweepClip {
    std::string name;  // folder name of its runs: "1-demo-object", "2-luma_768x576"
    bool demo = false;
    std::vector<std::string> flags;  // --input/--scene and the flags that belong to this clip
};

struct SweepVary {
    std::string flag;  // without the dashes
    std::vector<std::string> values;
};

struct SweepPlan {
    std::vector<SweepClip> clips;
    std::vector<std::string> common;  // passed to every run
    std::vector<SweepVary> vary;
    std::vector<std::vector<size_t>> combinations;  // value index per varied flag, in grid order
    size_t gridSize = 0;
    std::string out = "quorvel-sweep";
    int jobs = 0;     // 0: one per processor
    long sample = 0;  // 0: the whole grid
    uint32_t sampleSeed = 1;
    std::string metric = "f1";
    bool printCommands = false;
    bool collectOnly = false;
    std::string binary;  // the quorvel that runs each combination; empty: this one
};

// Parses `quorvel sweep ...` (args[0] is "sweep"). False with a message for the user.
bool ParseSweepArgs(const std::vector<std::string>& args, SweepPlan* plan, std::string* error);

// The folder and the arguments (without the program) of one run.
std::string RunDir(const SweepPlan& plan, size_t combination, size_t clip);
std::vector<std::string> RunArgs(const SweepPlan& plan, size_t combination, size_t clip);
// "of-thred=0.3 motion-on-frames=2"
std::string CombinationLabel(const SweepPlan& plan, size_t combination);

// Metric names for --metric, and whether more is better.
bool KnownMetric(const std::string& name, bool* higherIsBetter);

std::string ShellQuote(const std::string& s);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_SWEEP_SWEEP_PLAN_H
