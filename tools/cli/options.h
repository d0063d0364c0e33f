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

enum class Command { kRun, kDemo, kHelp, kVersion };
enum class Tristate { kAuto, kOn, kOff };
// overlay.mp4 through the ffmpeg command, overlay.y4m, or none; auto: mp4 when ffmpeg is on PATH.
enum class OverlayMode { kAuto, kY4m, kMp4, kOff };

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
    GyroCsvFormat gyroFormat;
    // --gyro-sync=auto: find the offset, axes and focal length from the clip first (tools/gyro). Which of them the
    // user fixed: those are kept (the axes may be a pattern of what is known, e.g. ?y,?x,?z).
    bool gyroSync = false;
    std::string axesText;
    long maxFrames = 0;  // 0: all
    // demo
    DemoConfig demo;
    // both
    PipelineConfig pipeline = DefaultPipelineConfig();
    // --work-size=auto (the default): the run sizes itself by the clip's first frame, and `pipeline` holds the
    // working size only once RunClip has chosen it (the demo renders at the size `pipeline` holds).
    bool workSizeAuto = true;
    bool tinySizeSet = false;
    bool gridSet = false;
    bool fsSet = false;
    double focalPx = 0;  // the clip's own focal length in pixels; 0: not given
    Tristate compare = Tristate::kAuto;
    float arrowScale = 4.0f;
    std::string logLevel = "W";
    Tristate progress = Tristate::kAuto;
    OverlayMode overlay = OverlayMode::kAuto;
};

// Parses argv (without the program name). False with a message for the user.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);
std::string UsageText();
// "quorvel 0.3.0 (libquorvel ...)".
std::string VersionText();

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_CLI_OPTIONS_H
