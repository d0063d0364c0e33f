// The main loop of the tool: frames in, library pipeline, frames.jsonl / overlay.y4m / summary.png /
// summary.json out, a progress line on stderr and a short summary at the end.
#ifndef QUORVEL_TOOLS_RUN_RUNNER_H
#define QUORVEL_TOOLS_RUN_RUNNER_H

#include <cstdio>
#include <map>
#include <string>

#include "cli/options.h"
#include "input/clip_input.h"
#include "run/region_tally.h"

namespace quorvel_tool {

enum ExitCode {
    kExitOk = 0,
    kExitBadInput = 1,     // unreadable or malformed input, refused frame size
    kExitUsage = 2,        // bad command line
    kExitIncomplete = 3,   // a library step failed: the outputs miss what it should have given
    kExitSetup = 4,        // the library or an output could not be set up
};

struct RunSummary {
    long frames = 0;
    bool compensated = false;  // frames were warped by the gyro homography
    long motionFrames = 0;
    double meanMs = 0;
    long flowFrames = 0;
    double meanFlow = 0;     // over frames with a flow
    long rawFrames = 0;
    double meanFlowRaw = 0;  // over frames with the uncompensated flow
    std::map<std::string, long> problems;
    std::string error;       // why the run stopped early, if it did
    RegionTally regions;     // every region GetMotionRegions reported
    // Demo score.
    bool scored = false;
    long movingFrames = 0;
    long hitFrames = 0;          // motion confirmed while the object moved
    long missFrames = 0;         // object moved, no motion confirmed
    long falseFrames = 0;        // motion confirmed, nothing moved
    long boxFrames = 0;          // frames with both a reported box and a visible object
    double meanIou = 0;
    long firstMoving = -1, lastMoving = -1, firstConfirmed = -1, lastConfirmed = -1;
};

class LogFilter;

// Runs the whole clip. Returns the exit code; `log` receives the summary text. A `filter`, when given, is pumped
// after every frame.
int RunClip(ClipInput& input, const Options& options, RunSummary* summary, FILE* log, LogFilter* filter = nullptr);

std::string SummaryText(const RunSummary& s, const Options& o, const ClipInput& input);
std::string SummaryJson(const RunSummary& s);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_RUN_RUNNER_H
