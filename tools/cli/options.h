// Command line of the quorvel tool: every tunable record field of the library has a flag; defaults live in
// DefaultPipelineConfig and DemoConfig.
#ifndef QUORVEL_TOOLS_CLI_OPTIONS_H
#define QUORVEL_TOOLS_CLI_OPTIONS_H

#include <string>
#include <vector>

#include "input/demo_scene.h"
#include "input/gyro_log.h"
#include "run/pipeline.h"

namespace quorvel_tool {

enum class Command { kRun, kDemo, kHelp };
enum class Tristate { kAuto, kOn, kOff };

struct Options {
    Command command = Command::kHelp;
    std::string out = "quorvel-out";
    // run
    std::string input;
    std::string gyroPath;
    std::string frameTimesPath;
    double fps = 0;  // 0: the clip's own rate, or 30
    int64_t startNs = 1000000000;
    double clockOffsetMs = 0;
    double gyroLookaheadMs = 10;
    AxisMap axes;
    long maxFrames = 0;  // 0: all
    // demo
    DemoConfig demo;
    // both
    PipelineConfig pipeline = DefaultPipelineConfig();
    bool tinySizeSet = false;
    Tristate compare = Tristate::kAuto;
    float arrowScale = 4.0f;
    std::string logLevel = "W";
    Tristate progress = Tristate::kAuto;
    // evaluation (run): a truth file to score the run against, and which of its clips
    std::string truthPath;
    std::string truthClip;
    bool overlay = true;  // overlay.y4m (a sweep's runs leave it out)
};

// Parses argv (without the program name). False with a message for the user.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);
std::string UsageText();

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_CLI_OPTIONS_H
