// Scores a run's decisions against a clip's truth: per-frame precision, recall and F1 with the frames the
// hysteresis makes undecidable left out, onset and release latency, false-alarm episodes per minute, and the
// overlap of the reported boxes with the true ones.
#ifndef QUORVEL_TOOLS_EVAL_METRICS_H
#define QUORVEL_TOOLS_EVAL_METRICS_H

#include <string>
#include <utility>
#include <vector>

#include "eval/run_folder.h"
#include "eval/truth.h"

namespace quorvel_tool {

constexpr const char* kEvalFormat = "quorvel-eval";
constexpr int kEvalVersion = 1;

struct OnsetLatency {
    long truthOnset = 0;  // first moving frame of the episode (clip numbering)
    long confirmed = -1;  // first frame of the episode with motion confirmed; -1: missed
    long frames = 0;
    double ms = 0;
};

struct ReleaseLatency {
    long truthEnd = 0;   // first still frame after the episode
    long released = -1;  // first frame no longer confirmed; -1: still confirmed when the clip (or truth) ends
    long frames = 0;
    double ms = 0;
};

struct EvalResult {
    std::string clip;
    std::string run;
    int onFrames = 2;
    int offFrames = 5;
    std::vector<std::pair<long, long>> onsetWindows;    // frames left out after each onset
    std::vector<std::pair<long, long>> releaseWindows;  // frames left out after each release
    long frames = 0;                                    // frames of the run that the truth labels
    long truthMovingMissing = 0;  // moving frames of the truth (in its labelled part) that the run does not have
    long truthBoxesMissing = 0;   // frames with true boxes that the run does not have
    long undecided = 0;           // no motion state (the first frame)
    long ignored = 0;
    long onsetExcluded = 0;
    long releaseExcluded = 0;
    long scored = 0;
    long tp = 0, fp = 0, fn = 0, tn = 0;
    double precision = 0, recall = 0, f1 = 0;  // NaN when undefined (nothing confirmed, nothing moving)
    // Every labelled frame, nothing left out: the demo's own score.
    long moving = 0, hits = 0, misses = 0, falseFrames = 0;
    std::vector<OnsetLatency> onsets;
    std::vector<ReleaseLatency> releases;
    long missedEpisodes = 0;
    double meanOnsetFrames = 0, meanOnsetMs = 0, meanReleaseFrames = 0, meanReleaseMs = 0;  // NaN: none measured
    long falseEpisodes = 0;
    double minutes = 0;
    double falsePerMinute = 0;
    long truthBoxFrames = 0;
    long roiFrames = 0;
    double roiMeanIou = 0;
    bool regionsPresent = false;
    long regionBoxes = 0;
    double regionMeanIou = 0;
};

EvalResult Evaluate(const RecordedRun& run, const ClipTruth& truth, int onFrames, int offFrames);
std::string EvalJson(const EvalResult& r);
std::string EvalTable(const EvalResult& r);

// Sums over several clips: frame counts and episodes added, rates computed from the sums.
struct EvalTotals {
    long clips = 0;
    long scored = 0, tp = 0, fp = 0, fn = 0, tn = 0;
    long episodes = 0, missedEpisodes = 0, falseEpisodes = 0;
    double onsetFramesSum = 0, onsetMsSum = 0;
    long onsetCount = 0;
    double releaseFramesSum = 0, releaseMsSum = 0;
    long releaseCount = 0;
    double minutes = 0;
    double roiIouSum = 0;
    long roiFrames = 0;

    void Add(const EvalResult& r);
    double Precision() const;
    double Recall() const;
    double F1() const;
    double MeanOnsetFrames() const;
    double MeanOnsetMs() const;
    double MeanReleaseFrames() const;
    double FalsePerMinute() const;
    double RoiMeanIou() const;
};

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_EVAL_METRICS_H
