// `quorvel sweep`: every combination of a few flags' values (or a random sample of them) run over one or more
// clips with their truth, each run its own process, the results in sweep.csv with the Pareto front of recall
// against false alarms per minute, the best setting for a chosen metric, and a report.
#ifndef QUORVEL_TOOLS_SWEEP_SWEEP_COMMAND_H
#define QUORVEL_TOOLS_SWEEP_SWEEP_COMMAND_H

#include <cstdio>
#include <string>
#include <vector>

namespace quorvel_tool {

// args[0] is "sweep"; `self` is the quorvel binary that runs each combination (and that --print-commands names
// unless --quorvel says otherwise). Returns the exit code.
int SweepCommand(const std::vector<std::string>& args, const std::string& self, FILE* out);
std::string SweepUsageText();

// The running program's own file (from /proc/self/exe), or `argv0` when that cannot be read.
std::string SelfExecutable(const std::string& argv0);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_SWEEP_SWEEP_COMMAND_H
