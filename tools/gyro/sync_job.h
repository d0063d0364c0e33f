// `quorvel gyro sync` as a job: reads the clip and the log, measures the frames' motion, runs the search, and
// writes sync.json and sync.png. `quorvel run --gyro-sync=auto` runs the same job before the clip.
#ifndef QUORVEL_TOOLS_GYRO_SYNC_JOB_H
#define QUORVEL_TOOLS_GYRO_SYNC_JOB_H

#include <cstdio>
#include <string>
#include <vector>

#include "gyro/gyro_sync.h"

namespace quorvel_tool {

struct SyncJob {
    std::string input;
    std::string gyroPath;
    std::string frameTimesPath;
    double fps = 0;
    int64_t startNs = 1000000000;
    long maxFrames = 0;
    std::string axesPattern = "auto";
    SyncConfig search;  // frameWidth is taken from the clip
    std::string out;    // folder for sync.json and sync.png; empty: none written
    // How `quorvel run` will bring the frames to its working size, so that the focal length it is told is in its
    // pixels: the frame's own when it is cropped, halved for each halving of --fit=downsample.
    int workWidth = 768;
    int workHeight = 576;
    std::string fit;             // "", "refuse", "crop" or "downsample"
    double knownRunFocalPx = 0;  // > 0: the focal length is known in the run's pixels (not estimated)
};

struct SyncOutcome {
    SyncResult result;
    int frameWidth = 0;
    int frameHeight = 0;
    long frames = 0;
    long failedPairs = 0;               // pairs without a motion fit
    std::vector<std::string> failures;  // the first few, with their frame numbers
    double runFocalPx = 0;              // focal length in the run's working-size pixels
    std::string runFlags;               // the flags to pass to quorvel run
    double measureSeconds = 0;
    double searchSeconds = 0;
};

enum SyncStatus {
    kSyncDecided = 0,
    kSyncBadInput = 1,     // unreadable clip or log, no usable pair
    kSyncUnavailable = 4,  // built without OpenCV, or an output not writable
    kSyncUndecided = 5,    // ran, but the answer would be a guess (too little motion, a tie)
};

// Runs the job; `log` receives the report. Returns a SyncStatus.
int RunSyncJob(const SyncJob& job, SyncOutcome* outcome, FILE* log, std::string* error);

std::string SyncJson(const SyncJob& job, const SyncOutcome& outcome);
std::string SyncReportText(const SyncJob& job, const SyncOutcome& outcome);
// sync.png: measured against predicted motion per frame pair (dx, dy, turn), and the cost over the offset.
void RenderSyncPlot(const SyncOutcome& outcome, std::vector<uint8_t>* rgb, int* width, int* height);
bool WriteSyncPlot(const SyncOutcome& outcome, const std::string& path, std::string* error);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_GYRO_SYNC_JOB_H
