// What the runner consumes per frame: the picture, its time, the gyro samples that arrived with it, and (for the
// demo) the truth. One implementation reads files, the other renders the built-in scene.
#ifndef QUORVEL_TOOLS_INPUT_CLIP_INPUT_H
#define QUORVEL_TOOLS_INPUT_CLIP_INPUT_H

#include <memory>
#include <string>
#include <vector>

#include "input/demo_scene.h"
#include "input/frame_source.h"
#include "input/frame_times.h"
#include "input/gyro_coverage.h"
#include "input/gyro_log.h"
#include "motion_detect_api.h"
#include "output/frame_record.h"

namespace quorvel_tool {

struct InputFrame {
    LumaFrame frame;
    long number = 0;
    int64_t timeNs = 0;            // the user's own clock
    int64_t libraryTimeNs = 0;     // what the library is given: timeNs + ClockShiftNs()
    std::vector<MdGyroInfo> gyro;  // on the library's clock
    GyroCover cover = GyroCover::kNoLog;
    FrameTruth truth;
};

class ClipInput {
public:
    virtual ~ClipInput() = default;
    virtual ReadStatus Next(InputFrame* f, std::string* error) = 0;
    virtual bool HasGyro() const = 0;
    virtual int RateNum() const = 0;  // for the overlay stream
    virtual int RateDen() const = 0;
    virtual std::string Describe() const = 0;
    // The library takes a time of 0 ms or less as "none", so the tool moves frame and gyro times together by this
    // constant (whole milliseconds) when the earliest of them is below 1 s; messages and records keep the user's.
    virtual int64_t ClockShiftNs() const { return 0; }
    // The first and last gyro sample time on the user's clock; false without a log.
    virtual bool GyroRangeNs(int64_t* /*first*/, int64_t* /*last*/) const { return false; }
    // Frames the clip holds when known before reading (-1 otherwise).
    virtual long FrameCount() const { return -1; }
    // A file name for frame `number` in messages, or "frame N".
    virtual std::string FrameName(long number) const { return "frame " + std::to_string(number); }
};

struct FileInputConfig {
    std::string input;
    std::string gyroPath;
    std::string frameTimesPath;
    double fps = 0;
    int64_t startNs = 1000000000;
    double clockOffsetMs = 0;
    double gyroLookaheadMs = 10;
    AxisMap axes;
    GyroCsvFormat gyroFormat;
};

std::unique_ptr<ClipInput> OpenFileInput(const FileInputConfig& config, std::string* error);
std::unique_ptr<ClipInput> OpenDemoInput(const DemoConfig& config);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_INPUT_CLIP_INPUT_H
