// `quorvel eval --truth T --run DIR`, and the end of every run: run.json, the demo's truth.json, eval.json when the
// truth is known, and report.html.
#ifndef QUORVEL_TOOLS_EVAL_EVAL_COMMAND_H
#define QUORVEL_TOOLS_EVAL_EVAL_COMMAND_H

#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "eval/metrics.h"
#include "eval/truth.h"
#include "report/frame_collector.h"

namespace quorvel_tool {

// args[0] is "eval". Returns the exit code.
int EvalCommand(const std::vector<std::string>& args, FILE* out);
std::string EvalUsageText();

// Scores the run folder `dir` against `truth` and writes `evalPath`. The hysteresis windows come from the folder's
// run.json unless `onFrames`/`offFrames` are set (>= 0).
bool EvaluateFolder(const std::string& dir, const ClipTruth& truth, int onFrames, int offFrames,
                    const std::string& evalPath, EvalResult* result, std::string* error);

// The truth of a `run --truth` (read before the first frame, so that a bad file stops the run at once).
bool LoadRunTruth(const Options& o, ClipTruth* truth, std::string* error);
// The demo's truth as a truth file's clip.
ClipTruth DemoTruth(const Options& o, const FrameCollector& collector);

// After RunClip has written its outputs: run.json, truth.json (demo), eval.json and its table (when the truth is
// known), report.html. Returns the exit code, kExitSetup when one of these files could not be written.
int FinishRunFolder(const Options& o, const std::vector<std::string>& args, const FrameCollector& collector,
                    const ClipTruth* fileTruth, int code, FILE* log);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_EVAL_EVAL_COMMAND_H
