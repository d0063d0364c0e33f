/*
 * Compares a run's confirmed motion with the truth frame by frame, and turns the outcome into
 * JSON, a console table and totals over several clips. Evaluate first gathers the labelled frames
 * into one array, and its later steps work on positions in that array, turning to frame keys where
 * they ask the truth or report a frame. Episodes and hysteresis windows are marked before the
 * counting, because the per-frame scores and the false alarms both depend on which frames are left
 * out. A ratio with nothing to divide by is NaN, which keeps "not measured" apart from a real 0.
 * EvalTotals adds up counts and sums, and divides only when a rate is asked for.
 */
#include "eval/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "output/frame_record.h"
#include "output/json_writer.h"

namespace quorvel_tool {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Counts with an empty denominator give NaN: with no confirmed frame among the scored ones, tp +
// fp is 0 and precision is unknown rather than 0.
double Ratio(double a, double b) { return b > 0 ? a / b : kNaN; }

// For p = 0.8 and r = 0.5 this is 0.8 / 1.3, about 0.615. When both are 0 the result is NaN, as
// the formula would divide by 0.
double F1Of(double p, double r) { return std::isnan(p) || std::isnan(r) || p + r <= 0 ? kNaN : 2 * p * r / (p + r); }

std::string Num(double v, int digits)
{
    if (std::isnan(v)) {
        return "-";
    }
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.*f", digits, v);
    return buf;
}

// Appends position p's frame to the last range when it continues it.
void AddToRanges(long frame, std::vector<std::pair<long, long>>* ranges)
{
    // Frames must come in rising order: 4, 5, 7 become 4..5 and 7..7. Both ends are inclusive.
    if (!ranges->empty() && ranges->back().second + 1 == frame) {
        ranges->back().second = frame;
    } else {
        ranges->emplace_back(frame, frame);
    }
}

// 0 when the list is empty or nothing overlaps.
double BestIou(const int box[4], const std::vector<TruthBox>& truths)
{
    double best = 0;
    for (const TruthBox& t : truths) {
        best = std::max(best, BoxIou(box, t.box));
    }
    return best;
}

}  // namespace

// Negative windows are taken as 0. The result depends on the order of the passes: select frames,
// mark episodes and windows, count, then derive means, false alarms and box overlap.
EvalResult Evaluate(const RecordedRun& run, const ClipTruth& truth, int onFrames, int offFrames)
{
    EvalResult r;
    r.clip = truth.name;
    r.run = run.dir;
    r.onFrames = std::max(0, onFrames);
    r.offFrames = std::max(0, offFrames);
    // The labelled frames in run order, and what the truth and the run say about each.
    std::vector<const RecordedFrame*> f;
    for (const RecordedFrame& rf : run.frames) {
        if (truth.Labelled(truth.byIndex ? rf.index : rf.number)) {
            f.push_back(&rf);
        }
    }
    const size_t n = f.size();
    r.frames = static_cast<long>(n);
    // The frame's name in the truth's own terms, its index or its number. Positions i must go
    // through this before they are compared with anything the truth holds.
    auto key = [&](size_t i) { return truth.byIndex ? f[i]->index : f[i]->number; };
    std::vector<bool> moving(n), ignored(n), confirmed(n), excluded(n, false);
    for (size_t i = 0; i < n; ++i) {
        moving[i] = truth.Moving(key(i));
        ignored[i] = truth.Ignored(key(i));
        // An undecided frame is never confirmed, whatever its motionState holds.
        confirmed[i] = f[i]->decided && f[i]->motionState == 1;
    }
    // What the truth names that the run lacks: a truth for a longer clip, or numbered another way.
    for (const auto& range : truth.moving) {
        long inRun = 0;
        for (size_t i = 0; i < n; ++i) {
            // The comparison adds 1 for a frame inside the range and 0 otherwise; the counters
            // below add up conditions in the same way.
            inRun += key(i) >= range.first && key(i) <= range.second;
        }
        long first = range.first;
        long last = range.second;
        // Only the labelled part of a range can be missing. With motion in 10..29, labels in 0..19
        // and a run that has 10..14, the range is cut to 10..19 and 10 - 5 = 5 frames are missing.
        // A range wholly outside the labels gives a negative count, which the max turns into 0.
        if (truth.labelledRange) {
            first = std::max(first, truth.labelledFirst);
            last = std::min(last, truth.labelledLast);
        }
        r.truthMovingMissing += std::max(0L, last - first + 1 - inRun);
    }
    for (const auto& fb : truth.boxes) {
        bool found = false;
        for (size_t i = 0; i < n && !found; ++i) {
            found = key(i) == fb.first;
        }
        // Counted once per frame with boxes, not per box, and only if that frame is labelled.
        r.truthBoxesMissing += !found && truth.Labelled(fb.first);
    }
    // Time from position a to position b in milliseconds, from the nanosecond stamps.
    auto ms = [&](size_t a, size_t b) { return static_cast<double>(f[b]->timeNs - f[a]->timeNs) / 1e6; };

    // Episodes of truth motion: runs of consecutive moving frames.
    std::vector<std::pair<size_t, size_t>> episodes;
    // Consecutive means neighbours in f: frames that were dropped as unlabelled do not split an
    // episode. Both ends are positions and inclusive.
    for (size_t i = 0; i < n; ++i) {
        if (moving[i] && (i == 0 || !moving[i - 1])) {
            episodes.emplace_back(i, i);
        }
        if (moving[i]) {
            episodes.back().second = i;
        }
    }
    std::vector<bool> onsetWin(n, false), releaseWin(n, false);
    for (size_t e = 0; e < episodes.size(); ++e) {
        const size_t s = episodes[e].first;
        const size_t last = episodes[e].second;
        // The motion shows first in the flow of the first decided frame; the detector then needs onFrames more
        // frames with a region before it may confirm. Those frames are left out.
        size_t d = s;
        // With s = 10, the first decided frame at 12, onFrames = 3 and last = 20, positions 12, 13
        // and 14 are left out. If no frame of the episode is decided, d ends at last + 1 and no
        // window is marked. A short episode can lie wholly inside its window.
        while (d <= last && !f[d]->decided) {
            ++d;
        }
        for (size_t i = d; i < std::min(last + 1, d + static_cast<size_t>(r.onFrames)); ++i) {
            onsetWin[i] = true;
        }
        // After the last moving frame the detector holds for offFrames frames without a region.
        for (size_t i = last + 1; i < std::min(n, last + 1 + static_cast<size_t>(r.offFrames)) && !moving[i]; ++i) {
            // Stops at the next moving frame, which belongs to the next episode: with last = 20,
            // offFrames = 5 and motion again at 23, only 21 and 22 are marked.
            releaseWin[i] = true;
        }
        // Latency counts from the truth's first moving frame, not from the first decided one, so
        // undecided frames add to it. A detector still confirmed from before gives a latency of 0.
        OnsetLatency on;
        on.truthOnset = key(s);
        for (size_t i = s; i <= last; ++i) {
            if (confirmed[i]) {
                on.confirmed = key(i);
                on.frames = static_cast<long>(i - s);
                on.ms = ms(s, i);
                break;
            }
        }
        // A confirmed that is still negative means no frame of the episode was confirmed, and the
        // entry stays in the list as missed.
        r.missedEpisodes += on.confirmed < 0;
        r.onsets.push_back(on);
        // Release: measured when the detector was confirmed at the episode's end and the clip goes on.
        if (confirmed[last] && last + 1 < n) {
            ReleaseLatency rel;
            rel.truthEnd = key(last + 1);
            // The search for the release must not run into the next episode, where being confirmed
            // is right again.
            const size_t next = e + 1 < episodes.size() ? episodes[e + 1].first : n;
            for (size_t i = last + 1; i < next; ++i) {
                if (!confirmed[i]) {
                    rel.released = key(i);
                    rel.frames = static_cast<long>(i - (last + 1));
                    rel.ms = ms(last + 1, i);
                    break;
                }
            }
            // An entry without a release is kept only when the clip ended with motion still held.
            // If another episode began first, there was no release to measure and the entry is
            // dropped.
            if (rel.released >= 0 || next == n) {
                r.releases.push_back(rel);
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (onsetWin[i]) {
            AddToRanges(key(i), &r.onsetWindows);
        }
        if (releaseWin[i]) {
            AddToRanges(key(i), &r.releaseWindows);
        }
        // These four counts cover all labelled frames, including those the scores leave out below,
        // so hits + misses equals moving.
        r.moving += moving[i];
        r.hits += moving[i] && confirmed[i];
        r.misses += moving[i] && !confirmed[i];
        r.falseFrames += !moving[i] && confirmed[i];
        // The order gives a frame that meets several conditions to one counter only, undecided
        // first. The four left-out counts and scored therefore add up to r.frames.
        if (!f[i]->decided) {
            ++r.undecided;
            excluded[i] = true;
        } else if (ignored[i]) {
            ++r.ignored;
            excluded[i] = true;
        } else if (onsetWin[i]) {
            ++r.onsetExcluded;
            excluded[i] = true;
        } else if (releaseWin[i]) {
            ++r.releaseExcluded;
            excluded[i] = true;
        }
        if (excluded[i]) {
            continue;
        }
        ++r.scored;
        // Exactly one of the four grows for a scored frame, so their sum is r.scored.
        r.tp += moving[i] && confirmed[i];
        r.fp += !moving[i] && confirmed[i];
        r.fn += moving[i] && !confirmed[i];
        r.tn += !moving[i] && !confirmed[i];
    }
    r.precision = Ratio(r.tp, r.tp + r.fp);
    r.recall = Ratio(r.tp, r.tp + r.fn);
    r.f1 = F1Of(r.precision, r.recall);

    long onsetCount = 0, releaseCount = 0;
    double onF = 0, onMs = 0, relF = 0, relMs = 0;
    // Missed episodes have no latency and stay out of the mean; they are told by missedEpisodes
    // instead.
    for (const OnsetLatency& o : r.onsets) {
        if (o.confirmed >= 0) {
            ++onsetCount;
            onF += o.frames;
            onMs += o.ms;
        }
    }
    for (const ReleaseLatency& o : r.releases) {
        if (o.released >= 0) {
            ++releaseCount;
            relF += o.frames;
            relMs += o.ms;
        }
    }
    r.meanOnsetFrames = Ratio(onF, onsetCount);
    r.meanOnsetMs = Ratio(onMs, onsetCount);
    r.meanReleaseFrames = Ratio(relF, releaseCount);
    r.meanReleaseMs = Ratio(relMs, releaseCount);

    // False alarms: runs of scored frames confirmed with nothing moving. Frames left out by rule neither start nor
    // end one; a scored frame that is not a false positive ends it.
    bool inFalse = false;
    // Skipping a left-out frame keeps inFalse as it was: false positives at 5 and 6, a left-out 7
    // and a false positive at 8 make one episode. Were 7 scored and not a false positive, there
    // would be two.
    for (size_t i = 0; i < n; ++i) {
        if (excluded[i]) {
            continue;
        }
        const bool falsePositive = confirmed[i] && !moving[i];
        r.falseEpisodes += falsePositive && !inFalse;
        inFalse = falsePositive;
    }
    // The clip's length: the frames' time span plus one frame interval.
    if (n >= 2 && f[n - 1]->timeNs > f[0]->timeNs) {
        // n frames span n - 1 intervals, so the factor n / (n - 1) adds the last frame's own
        // duration. Three frames at 0, 20 and 40 s span 40 s and count as 60 s, one minute. The
        // span runs from the first to the last labelled frame.
        const double span = static_cast<double>(f[n - 1]->timeNs - f[0]->timeNs);
        r.minutes = span * static_cast<double>(n) / static_cast<double>(n - 1) / 60e9;
    }
    r.falsePerMinute = r.minutes > 0 ? r.falseEpisodes / r.minutes : kNaN;

    double roiSum = 0, regionSum = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::vector<TruthBox>* boxes = truth.BoxesOf(key(i));
        // Ignored frames count neither for nor against the overlap, even when the truth has boxes
        // for them.
        if (boxes == nullptr || boxes->empty() || ignored[i]) {
            continue;
        }
        ++r.truthBoxFrames;
        // A frame with a true box but no ROI is not averaged in as 0. It shows only as the gap
        // between roiFrames and truthBoxFrames, so the mean has to be read together with both.
        if (f[i]->decided && f[i]->hasRoi) {
            roiSum += BestIou(f[i]->roi.data(), *boxes);
            ++r.roiFrames;
        }
        if (f[i]->hasRegions) {
            r.regionsPresent = true;
            // Here the mean is per true box, not per frame: a box that no region touches adds 0
            // and still counts, also when the frame's region list is empty. One region may be the
            // best match of several boxes.
            for (const TruthBox& t : *boxes) {
                double best = 0;
                for (const auto& reg : f[i]->regions) {
                    best = std::max(best, BoxIou(reg.data(), t.box));
                }
                regionSum += best;
                ++r.regionBoxes;
            }
        }
    }
    r.roiMeanIou = Ratio(roiSum, r.roiFrames);
    r.regionMeanIou = Ratio(regionSum, r.regionBoxes);
    return r;
}

// The writer is fed in document order, so each Begin needs its End at the same depth before the
// next section starts.
std::string EvalJson(const EvalResult& r)
{
    // Writes the ranges as pairs of first and last frame, both inclusive.
    auto ranges = [](JsonWriter& j, const char* key, const std::vector<std::pair<long, long>>& rs) {
        j.BeginArray(key);
        for (const auto& x : rs) {
            j.BeginArray().Int(nullptr, x.first).Int(nullptr, x.second).EndArray();
        }
        j.EndArray();
    };
    JsonWriter j;
    j.BeginObject();
    j.String("format", kEvalFormat).Int("version", kEvalVersion).String("clip", r.clip).String("run", r.run);
    j.BeginObject("hysteresis")
        .Int("motion_on_frames", r.onFrames)
        .Int("motion_off_frames", r.offFrames)
        .String("rule", "left out of the per-frame scores: frames without a motion state, ignored frames, the first "
                        "motion_on_frames decided frames of each truth episode (motion cannot be confirmed before) and "
                        "the motion_off_frames still frames after it (motion may still be held)");
    ranges(j, "onset_frames", r.onsetWindows);
    ranges(j, "release_frames", r.releaseWindows);
    j.EndObject();
    j.BeginObject("frames")
        .Int("labelled", r.frames)
        .Int("truth_moving_not_in_run", r.truthMovingMissing)
        .Int("truth_box_frames_not_in_run", r.truthBoxesMissing)
        .Int("undecided", r.undecided)
        .Int("ignored", r.ignored)
        .Int("onset_left_out", r.onsetExcluded)
        .Int("release_left_out", r.releaseExcluded)
        .Int("scored", r.scored)
        .EndObject();
    j.BeginObject("per_frame")
        .Int("true_positive", r.tp)
        .Int("false_positive", r.fp)
        .Int("false_negative", r.fn)
        .Int("true_negative", r.tn)
        .Double("precision", r.precision)
        .Double("recall", r.recall)
        .Double("f1", r.f1)
        .EndObject();
    j.BeginObject("all_frames")
        .Int("moving", r.moving)
        .Int("confirmed_while_moving", r.hits)
        .Int("missed", r.misses)
        .Int("confirmed_without_motion", r.falseFrames)
        .EndObject();
    j.BeginObject("onset").Int("episodes", static_cast<int64_t>(r.onsets.size())).Int("missed", r.missedEpisodes);
    j.Double("mean_latency_frames", r.meanOnsetFrames).Double("mean_latency_ms", r.meanOnsetMs);
    j.BeginArray("episodes_list");
    for (const OnsetLatency& o : r.onsets) {
        j.BeginObject().Int("truth_onset", o.truthOnset);
        // An episode that was never confirmed gets a null and no latency fields, so a reader must
        // test confirmed before looking for them. The release list below does the same with
        // released.
        if (o.confirmed >= 0) {
            j.Int("confirmed", o.confirmed).Int("latency_frames", o.frames).Double("latency_ms", o.ms);
        } else {
            j.Null("confirmed");
        }
        j.EndObject();
    }
    j.EndArray().EndObject();
    j.BeginObject("release").Int("measured", static_cast<int64_t>(r.releases.size()));
    j.Double("mean_latency_frames", r.meanReleaseFrames).Double("mean_latency_ms", r.meanReleaseMs);
    j.BeginArray("episodes_list");
    for (const ReleaseLatency& o : r.releases) {
        j.BeginObject().Int("truth_end", o.truthEnd);
        if (o.released >= 0) {
            j.Int("released", o.released).Int("latency_frames", o.frames).Double("latency_ms", o.ms);
        } else {
            j.Null("released");
        }
        j.EndObject();
    }
    j.EndArray().EndObject();
    j.BeginObject("false_alarms")
        .Int("episodes", r.falseEpisodes)
        .Double("minutes", r.minutes)
        .Double("per_minute", r.falsePerMinute)
        .EndObject();
    j.BeginObject("roi")
        .Int("truth_box_frames", r.truthBoxFrames)
        .Int("frames", r.roiFrames)
        .Double("mean_iou", r.roiMeanIou)
        .EndObject();
    j.BeginObject("regions").Bool("present", r.regionsPresent);
    // The numbers are left out when no counted frame carried a region list, so that a run without
    // lists does not look like one with bad regions.
    if (r.regionsPresent) {
        j.Int("truth_boxes", r.regionBoxes).Double("mean_best_iou", r.regionMeanIou);
    }
    j.EndObject();
    j.EndObject();
    return j.Text() + "\n";
}

std::string EvalTable(const EvalResult& r)
{
    auto ranges = [](const std::vector<std::pair<long, long>>& rs) {
        std::string t;
        for (const auto& x : rs) {
            // Ranges 3 to 7 and 12 to 12 print as "3..7, 12"; an empty list prints as "none".
            t += (t.empty() ? "" : ", ") + std::to_string(x.first) +
                 (x.second != x.first ? ".." + std::to_string(x.second) : "");
        }
        return t.empty() ? std::string("none") : t;
    };
    auto row = [](const std::string& name, const std::string& value) {
        char buf[256];
        std::snprintf(buf, sizeof(buf), "  %-28s %s\n", name.c_str(), value.c_str());
        return std::string(buf);
    };
    std::string t = "eval:    clip \"" + r.clip + "\", " + std::to_string(r.frames) + " labelled frames\n";
    // Shown only when something is missing, since the scores then cover less than the truth
    // describes.
    if (r.truthMovingMissing > 0 || r.truthBoxesMissing > 0) {
        t += "  note: the truth names frames this run does not have: " + std::to_string(r.truthMovingMissing) +
             " moving frame(s), " + std::to_string(r.truthBoxesMissing) +
             " frame(s) with boxes (a truth for a longer clip, or another numbering: frame_key)\n";
    }
    t += "  hysteresis (motion-on-frames " + std::to_string(r.onFrames) + ", motion-off-frames " +
         std::to_string(r.offFrames) + ") leaves out\n";
    t += row("  onset frames", ranges(r.onsetWindows));
    t += row("  release frames", ranges(r.releaseWindows));
    t += row("scored frames", std::to_string(r.scored) + " (left out: " + std::to_string(r.undecided) + " undecided, " +
                                  std::to_string(r.ignored) + " ignored, " + std::to_string(r.onsetExcluded) +
                                  " onset, " + std::to_string(r.releaseExcluded) + " release)");
    t += row("TP / FP / FN / TN", std::to_string(r.tp) + " / " + std::to_string(r.fp) + " / " + std::to_string(r.fn) +
                                      " / " + std::to_string(r.tn));
    t += row("precision / recall / F1", Num(r.precision, 3) + " / " + Num(r.recall, 3) + " / " + Num(r.f1, 3));
    t += row("all frames", std::to_string(r.moving) + " moving, " + std::to_string(r.hits) + " confirmed, " +
                               std::to_string(r.misses) + " missed, " + std::to_string(r.falseFrames) +
                               " confirmed with nothing moving");
    t += row("onset latency", std::to_string(r.onsets.size()) + " episodes, " + std::to_string(r.missedEpisodes) +
                                  " missed, mean " + Num(r.meanOnsetFrames, 2) + " frames (" + Num(r.meanOnsetMs, 1) +
                                  " ms)");
    t += row("release latency", std::to_string(r.releases.size()) + " measured, mean " + Num(r.meanReleaseFrames, 2) +
                                    " frames (" + Num(r.meanReleaseMs, 1) + " ms)");
    t += row("false alarms", std::to_string(r.falseEpisodes) + " episodes in " + Num(r.minutes, 3) +
                                 " min: " + Num(r.falsePerMinute, 2) + " per minute");
    t += row("ROI IoU", Num(r.roiMeanIou, 3) + " over " + std::to_string(r.roiFrames) + " of " +
                            std::to_string(r.truthBoxFrames) + " frames with a true box");
    t += row("regions IoU", r.regionsPresent ? Num(r.regionMeanIou, 3) + " (best region per true box, " +
                                                   std::to_string(r.regionBoxes) + " boxes)"
                                             : std::string("no regions list in this run"));
    return t;
}

// Adds up counts and raw sums, not the clip's ratios, so that a clip weighs by what was measured
// in it.
void EvalTotals::Add(const EvalResult& r)
{
    ++clips;
    scored += r.scored;
    tp += r.tp;
    fp += r.fp;
    fn += r.fn;
    tn += r.tn;
    episodes += static_cast<long>(r.onsets.size());
    missedEpisodes += r.missedEpisodes;
    falseEpisodes += r.falseEpisodes;
    for (const OnsetLatency& o : r.onsets) {
        if (o.confirmed >= 0) {
            onsetFramesSum += o.frames;
            onsetMsSum += o.ms;
            ++onsetCount;
        }
    }
    for (const ReleaseLatency& o : r.releases) {
        if (o.released >= 0) {
            releaseFramesSum += o.frames;
            releaseMsSum += o.ms;
            ++releaseCount;
        }
    }
    minutes += r.minutes;
    // The mean times its frame count gives back the clip's sum. Without this test a clip that has
    // no ROI frames would bring in a NaN mean and turn the whole total into NaN.
    if (r.roiFrames > 0) {
        roiIouSum += r.roiMeanIou * r.roiFrames;
        roiFrames += r.roiFrames;
    }
}

// Pooled over the clips: 90 true and 10 false positives in one clip and a single false positive in
// another give 90 / 101, about 0.89, where the mean of the two precisions would be 0.45.
double EvalTotals::Precision() const { return Ratio(tp, tp + fp); }
double EvalTotals::Recall() const { return Ratio(tp, tp + fn); }
double EvalTotals::F1() const { return F1Of(Precision(), Recall()); }
double EvalTotals::MeanOnsetFrames() const { return Ratio(onsetFramesSum, onsetCount); }
double EvalTotals::MeanOnsetMs() const { return Ratio(onsetMsSum, onsetCount); }
double EvalTotals::MeanReleaseFrames() const { return Ratio(releaseFramesSum, releaseCount); }
// Total episodes over total minutes, so a long clip weighs more than a short one; NaN when no clip
// had a measurable length.
double EvalTotals::FalsePerMinute() const { return minutes > 0 ? falseEpisodes / minutes : kNaN; }
double EvalTotals::RoiMeanIou() const { return Ratio(roiIouSum, roiFrames); }

}  // namespace quorvel_tool
