// The main loop of the tool: frames in, library pipeline, frames.jsonl / overlay (mp4 or y4m) / summary.png /
// summary.json out, a progress line on stderr and a short summary at the end.
#ifndef QUORVEL_TOOLS_RUN_RUNNER_H
#define QUORVEL_TOOLS_RUN_RUNNER_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/options.h"
#include "input/clip_input.h"
#include "run/region_tally.h"

namespace quorvel_tool {

enum ExitCode {
    kExitOk = 0,
    kExitBadInput = 1,    // unreadable or malformed input, refused frame size
    kExitUsage = 2,       // bad command line
    kExitIncomplete = 3,  // a library step failed: the outputs miss what it should have given
    kExitSetup = 4,       // the library or an output could not be set up, or an output could not be written
    // Stopped by a signal (Ctrl-C: 130, SIGTERM: 143); the outputs hold the frames done.
    kExitSignalBase = 128,
};

// Frames in a row that the gyro log leaves without a turn for the same reason (for the end-of-run warning).
struct GyroGap {
    long firstNumber = 0;
    long lastNumber = 0;
    long frames = 0;
    int64_t firstNs = 0;  // the user's clock
    int64_t lastNs = 0;
    std::string reason;
};

struct RunSummary {
    long frames = 0;
    bool compensated = false;  // frames were warped by the gyro homography
    long motionFrames = 0;
    double meanMs = 0;
    long flowFrames = 0;
    double meanFlow = 0;  // over frames with a flow
    long rawFrames = 0;
    double meanFlowRaw = 0;  // over frames with the uncompensated flow
    std::map<std::string, long> problems;
    std::string error;   // why the run stopped early, if it did
    int stopSignal = 0;  // the signal that ended the run early, if one did
    // What the frames were brought to.
    int workWidth = 0;
    int workHeight = 0;
    int halvings = 0;
    float fs = 0;
    std::string workSizeNote;  // how the frames reach the working size, when the tool chose it
    std::string fsNote;        // how fs follows from --focal-px, when given
    // The gyro log against the frames.
    bool gyroLog = false;
    int64_t clockShiftNs = 0;
    long framesWithoutGyro = 0;    // no sample arrived with the frame
    long framesGyroNotInTime = 0;  // the log does not cover the interval from the previous frame
    long framesGyroCovered = 0;
    std::vector<GyroGap> gyroGaps;
    bool compensationWorse = false;  // the compensated residual flow is larger than the uncompensated one
    // Library log lines counted by the log filter.
    long gyroFrozen = 0;
    long gyroTooLarge = 0;
    long gyroTimeExceptions = 0;
    long divisionErrors = 0;
    std::vector<std::string> outputs;  // the files written, as they stand at the end
    RegionTally regions;               // every region GetMotionRegions reported
    // Demo score.
    bool scored = false;
    long movingFrames = 0;
    long hitFrames = 0;    // motion confirmed while the object moved
    long missFrames = 0;   // object moved, no motion confirmed
    long falseFrames = 0;  // motion confirmed, nothing moved
    long boxFrames = 0;    // frames with both a reported box and a visible object
    double meanIou = 0;
    long firstMoving = -1, lastMoving = -1, firstConfirmed = -1, lastConfirmed = -1;
};

class LogFilter;
class FrameCollector;

// Runs the whole clip. Returns the exit code; `log` receives the summary text. A `filter`, when given, is pumped
// after every frame; a `collector` sees every frame (the report's pictures, the demo's truth).
int RunClip(ClipInput& input, const Options& options, RunSummary* summary, FILE* log, LogFilter* filter = nullptr,
            FrameCollector* collector = nullptr);

std::string SummaryText(const RunSummary& s, const Options& o, const ClipInput& input);
std::string SummaryJson(const RunSummary& s);

// Ctrl-C and SIGTERM ask the run to stop after the frame in hand; a second one ends the program at once.
void InstallStopHandlers();
// For tests: as if that signal had arrived (0 clears it).
void RequestStop(int signal);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_RUN_RUNNER_H
