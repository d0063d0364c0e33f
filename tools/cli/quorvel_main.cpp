// quorvel: runs libquorvel's motion pipeline over a recorded clip, or over a built-in scene, and shows what it
// decided frame by frame.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "gyro/gyro_command.h"
#include "input/clip_input.h"
#include "run/log_filter.h"
#include "run/runner.h"

namespace {

// The demo renders its own clip; a run reads the files the flags name.
std::unique_ptr<quorvel_tool::ClipInput> OpenInput(const quorvel_tool::Options& o, std::string* error)
{
    using namespace quorvel_tool;
    if (o.command == Command::kDemo) {
        return OpenDemoInput(o.demo);
    }
    FileInputConfig fc;
    fc.input = o.input;
    fc.gyroPath = o.gyroPath;
    fc.frameTimesPath = o.frameTimesPath;
    fc.fps = o.fps;
    fc.startNs = o.startNs;
    fc.clockOffsetMs = o.clockOffsetMs;
    fc.gyroLookaheadMs = o.gyroLookaheadMs;
    fc.axes = o.axes;
    fc.gyroFormat = o.gyroFormat;
    return OpenFileInput(fc, error);
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace quorvel_tool;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "gyro") {
        return GyroCommandMain(std::vector<std::string>(args.begin() + 1, args.end()), stdout, stderr);
    }
    Options o;
    std::string error;
    if (!ParseOptions(args, &o, &error)) {
        std::fprintf(stderr, "quorvel: %s\n", error.c_str());
        return kExitUsage;
    }
    if (o.command == Command::kHelp) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitOk;
    }
    if (o.command == Command::kVersion) {
        std::fputs(VersionText().c_str(), stdout);
        return kExitOk;
    }
    // A write into a pipe whose reader died (ffmpeg encoding the overlay) fails with a message, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    InstallStopHandlers();
    // The library's log goes to stderr through the host back end, which reads its level once, at the first line.
    ::setenv("HILOG_LEVEL", o.logLevel.c_str(), 1);
    try {
        if (o.command == Command::kRun && o.gyroSync) {
            int code = kExitBadInput;
            if (!SyncBeforeRun(&o, stdout, &error, &code)) {
                std::fprintf(stderr, "quorvel: %s\n", error.c_str());
                return code;
            }
        }
        const std::unique_ptr<ClipInput> input = OpenInput(o, &error);
        if (!input) {
            std::fprintf(stderr, "quorvel: %s\n", error.c_str());
            return kExitBadInput;
        }
        // At the default levels each distinct library line is shown a few times, and the blur step's per-frame
        // "dividsion error!" only counted; at I and D every line is shown. Either way the summary counts them.
        const bool verbose = o.logLevel == "D" || o.logLevel == "I";
        LogFilter filter(verbose ? -1 : 3, verbose ? "" : "dividsion error!");
        const bool filtering = filter.Start();
        RunSummary summary;
        const int code = RunClip(*input, o, &summary, stdout, filtering ? &filter : nullptr);
        filter.Finish();
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: internal error: %s\n", e.what());
        return kExitSetup;
    }
}
