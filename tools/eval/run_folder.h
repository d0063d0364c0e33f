// A run's output folder read back: frames.jsonl (the per-frame decisions) and run.json (the command line and the
// parameters the decisions were made with), for `quorvel eval`, the report and the sweep.
#ifndef QUORVEL_TOOLS_EVAL_RUN_FOLDER_H
#define QUORVEL_TOOLS_EVAL_RUN_FOLDER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

namespace quorvel_tool {

constexpr const char* kRunInfoFormat = "quorvel-run";
constexpr int kRunInfoVersion = 1;

struct RecordedFrame {
    long index = 0;
    long number = 0;
    int64_t timeNs = 0;
    bool decided = false;  // GetMotionState ran on this frame (the first frame has no flow)
    int motionState = 0;
    int speedLevel = 0;
    int motionRatio = 0;
    double imageShift = -1;   // -1: no camera result
    double meanFlow = -1;     // -1: no flow
    double meanFlowRaw = -1;  // -1: not compared
    bool hasRoi = false;
    std::array<int, 4> roi{};
    bool hasRegions = false;  // the record carries a regions list
    std::vector<std::array<int, 4>> regions;
};

// What run.json says; `known` is false for a folder written before run.json existed.
struct RunInfo {
    bool known = false;
    std::string command;
    std::vector<std::string> arguments;
    std::string libraryVersion;
    int motionOnFrames = 2;
    int motionOffFrames = 5;
    double ofThred = 0.6;
    std::string clip;  // the input, or the demo's scene
};

struct RecordedRun {
    std::string dir;
    std::vector<RecordedFrame> frames;
    RunInfo info;
};

// Reads DIR/frames.jsonl (required) and DIR/run.json (optional). False with a message naming the file and line.
bool ReadRunFolder(const std::string& dir, RecordedRun* run, std::string* error);
bool ParseFrameLine(const std::string& line, RecordedFrame* frame, std::string* error);

// run.json of this run: the arguments as given, the library's version and the motion parameters.
std::string RunInfoJson(const Options& o, const std::vector<std::string>& arguments);
bool ParseRunInfo(const std::string& text, RunInfo* info, std::string* error);

const char* LibraryVersion();

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_EVAL_RUN_FOLDER_H
