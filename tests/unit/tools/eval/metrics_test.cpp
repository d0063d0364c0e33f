// Scores on a hand-made run whose every number is worked out below, and the rules at their edges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "eval/metrics.h"

namespace quorvel_tool {
namespace {

// 30 frames at 10 fps, numbered 100..129. '.' no motion, 'M' motion confirmed, '-' no motion state (first frame).
// Truth: moving 105..112 and 120..122, 126 ignored, boxes in 108 and 110. Hysteresis on 2, off 3.
//
//   number   100 101-104 105 106 107 108-112 113 114 115 116-119 120 121 122 123-125 126 127 128 129
//   run       -   ....    .   .   .   MMMMM   M   M   .   ....    .   .   .   ...     M   .   M   M
//   truth         still   moving ------------> still            moving -->  still   ign still
//   left out  u           on  on              rel rel rel         on  on      rel x3  ign
constexpr char kRun[] = "-....."
                        ".."
                        "MMMMM"
                        "MM."
                        "...."
                        "..."
                        "..."
                        "M.MM";

RecordedRun HandRun()
{
    RecordedRun run;
    run.dir = "hand";
    const std::string states = kRun;
    EXPECT_EQ(states.size(), 30u);
    for (size_t i = 0; i < states.size(); ++i) {
        std::string line = "{\"index\":" + std::to_string(i) + ",\"number\":" + std::to_string(100 + i) +
                           ",\"time_ns\":" + std::to_string(1000000000 + 100000000 * static_cast<long>(i)) + ",";
        if (states[i] == '-') {
            line += "\"state\":null}";
        } else {
            line += "\"state\":{\"motion_state\":" + std::string(states[i] == 'M' ? "1" : "0");
            if (i == 8) {  // frame 108: a box half over walker 1, and a regions list that finds walker 2 exactly
                line += R"(,"roi":{"left":100,"top":100,"right":200,"bottom":150}})";
                line += R"(,"regions":[{"id":3,"left":400,"top":400,"right":450,"bottom":450}]})";
            } else {
                line += R"(,"roi":{"left":0,"top":0,"right":0,"bottom":0}})";
                line += "}";
            }
        }
        RecordedFrame f;
        std::string error;
        EXPECT_TRUE(ParseFrameLine(line, &f, &error)) << error;
        run.frames.push_back(f);
    }
    return run;
}

ClipTruth HandTruth()
{
    ClipTruth t;
    t.name = "hand";
    t.moving = {{105, 112}, {120, 122}};
    t.ignore = {{126, 126}};
    TruthBox a, b, c;
    a.id = 1;
    b.id = 2;
    c.id = 1;
    const int ba[4] = {100, 100, 200, 200}, bb[4] = {400, 400, 450, 450}, bc[4] = {0, 0, 10, 10};
    std::copy(ba, ba + 4, a.box);
    std::copy(bb, bb + 4, b.box);
    std::copy(bc, bc + 4, c.box);
    t.boxes[108] = {a, b};
    t.boxes[110] = {c};
    return t;
}

TEST(Evaluate, HandMadeRunGivesEveryNumber)
{
    const EvalResult r = Evaluate(HandRun(), HandTruth(), 2, 3);
    using Ranges = std::vector<std::pair<long, long>>;
    EXPECT_EQ(r.onsetWindows, (Ranges{{105, 106}, {120, 121}}));
    EXPECT_EQ(r.releaseWindows, (Ranges{{113, 115}, {123, 125}}));
    EXPECT_EQ(r.frames, 30);
    EXPECT_EQ(r.truthMovingMissing, 0);
    EXPECT_EQ(r.truthBoxesMissing, 0);
    EXPECT_EQ(r.undecided, 1);
    EXPECT_EQ(r.ignored, 1);
    EXPECT_EQ(r.onsetExcluded, 4);
    EXPECT_EQ(r.releaseExcluded, 6);
    EXPECT_EQ(r.scored, 18);
    // Scored: 101-104 TN, 107 FN, 108-112 TP, 116-119 TN, 122 FN, 127 TN, 128-129 FP.
    EXPECT_EQ(r.tp, 5);
    EXPECT_EQ(r.fp, 2);
    EXPECT_EQ(r.fn, 2);
    EXPECT_EQ(r.tn, 9);
    EXPECT_DOUBLE_EQ(r.precision, 5.0 / 7.0);
    EXPECT_DOUBLE_EQ(r.recall, 5.0 / 7.0);
    EXPECT_DOUBLE_EQ(r.f1, 5.0 / 7.0);
    // Nothing left out: 11 moving frames, 5 of them confirmed; confirmed while still: 113, 114, 126, 128, 129.
    EXPECT_EQ(r.moving, 11);
    EXPECT_EQ(r.hits, 5);
    EXPECT_EQ(r.misses, 6);
    EXPECT_EQ(r.falseFrames, 5);
    // Onset: 105 -> 108 (3 frames, 300 ms); the second episode is never confirmed.
    ASSERT_EQ(r.onsets.size(), 2u);
    EXPECT_EQ(r.onsets[0].confirmed, 108);
    EXPECT_EQ(r.onsets[0].frames, 3);
    EXPECT_DOUBLE_EQ(r.onsets[0].ms, 300.0);
    EXPECT_EQ(r.onsets[1].confirmed, -1);
    EXPECT_EQ(r.missedEpisodes, 1);
    EXPECT_DOUBLE_EQ(r.meanOnsetFrames, 3.0);
    // Release: first still frame 113, released at 115 (2 frames); the second episode was not confirmed.
    ASSERT_EQ(r.releases.size(), 1u);
    EXPECT_EQ(r.releases[0].truthEnd, 113);
    EXPECT_EQ(r.releases[0].released, 115);
    EXPECT_EQ(r.releases[0].frames, 2);
    EXPECT_DOUBLE_EQ(r.releases[0].ms, 200.0);
    // One false alarm (128-129); 126 alone is ignored. 30 frames at 10 fps are 3 s: 20 per minute.
    EXPECT_EQ(r.falseEpisodes, 1);
    EXPECT_NEAR(r.minutes, 0.05, 1e-12);
    EXPECT_NEAR(r.falsePerMinute, 20.0, 1e-9);
    // ROI: half of walker 1's box (IoU 0.5) in 108; none in 110.
    EXPECT_EQ(r.truthBoxFrames, 2);
    EXPECT_EQ(r.roiFrames, 1);
    EXPECT_DOUBLE_EQ(r.roiMeanIou, 0.5);
    // Regions (108 only): walker 1 unmatched (0), walker 2 exact (1).
    EXPECT_TRUE(r.regionsPresent);
    EXPECT_EQ(r.regionBoxes, 2);
    EXPECT_DOUBLE_EQ(r.regionMeanIou, 0.5);

    const std::string json = EvalJson(r);
    EXPECT_NE(json.find("\"onset_frames\":[[105,106],[120,121]]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"true_positive\":5,\"false_positive\":2,\"false_negative\":2,\"true_negative\":9"),
              std::string::npos);
    const std::string table = EvalTable(r);
    EXPECT_NE(table.find("onset frames               105..106, 120..121"), std::string::npos) << table;
    EXPECT_NE(table.find("20.00 per minute"), std::string::npos) << table;
}

TEST(Evaluate, WindowsFollowTheHysteresisAndTheLabelledRange)
{
    const RecordedRun run = HandRun();
    ClipTruth t = HandTruth();
    // No hysteresis: nothing but the undecided and ignored frames is left out, and the hold after 112 is false.
    EvalResult r = Evaluate(run, t, 0, 0);
    EXPECT_TRUE(r.onsetWindows.empty());
    EXPECT_TRUE(r.releaseWindows.empty());
    EXPECT_EQ(r.scored, 28);
    EXPECT_EQ(r.fn, 6);
    EXPECT_EQ(r.fp, 4);             // 113, 114, 128, 129
    EXPECT_EQ(r.falseEpisodes, 2);  // 113-114 (ended by 115) and 128-129
    // Release windows stop at the next moving frame; onset windows at the episode's end.
    t.moving = {{105, 112}, {114, 114}};
    r = Evaluate(run, t, 20, 20);
    EXPECT_EQ(r.onsetWindows, (std::vector<std::pair<long, long>>{{105, 112}, {114, 114}}));
    EXPECT_EQ(r.releaseWindows, (std::vector<std::pair<long, long>>{{113, 113}, {115, 129}}));
    // Only the labelled frames count; the first decided frame starts the onset window.
    t = HandTruth();
    t.labelledRange = true;
    t.labelledFirst = 100;
    t.labelledLast = 109;
    t.moving = {{100, 109}};
    r = Evaluate(run, t, 2, 3);
    EXPECT_EQ(r.frames, 10);
    EXPECT_EQ(r.truthMovingMissing, 0);
    // A truth for a longer clip: 10 moving frames and a box past the run's last frame are counted and named.
    t.labelledRange = false;
    t.moving = {{125, 139}};
    t.boxes[150] = t.boxes[108];
    r = Evaluate(run, t, 2, 3);
    EXPECT_EQ(r.truthMovingMissing, 10);
    EXPECT_EQ(r.truthBoxesMissing, 1);
    EXPECT_NE(EvalTable(r).find("the truth names frames this run does not have: 10 moving frame(s), 1 frame(s)"),
              std::string::npos)
        << EvalTable(r);
    t = HandTruth();
    t.labelledRange = true;
    t.labelledFirst = 100;
    t.labelledLast = 109;
    t.moving = {{100, 109}};
    r = Evaluate(run, t, 2, 3);
    EXPECT_EQ(r.onsetWindows, (std::vector<std::pair<long, long>>{{101, 102}}));
    EXPECT_EQ(r.onsets[0].frames, 8);  // 100 -> 108
    EXPECT_TRUE(r.releases.empty());   // still confirmed when the labelled part ends... and nothing follows
}

TEST(Evaluate, NothingMovingNothingConfirmedLeavesRatesUndefined)
{
    RecordedRun run;
    for (int i = 0; i < 4; ++i) {
        RecordedFrame f;
        f.index = f.number = i;
        f.timeNs = i * 33333333LL;
        f.decided = i > 0;
        run.frames.push_back(f);
    }
    ClipTruth t;
    const EvalResult r = Evaluate(run, t, 2, 5);
    EXPECT_EQ(r.tn, 3);
    EXPECT_TRUE(std::isnan(r.precision));
    EXPECT_TRUE(std::isnan(r.recall));
    EXPECT_TRUE(std::isnan(r.f1));
    EXPECT_TRUE(std::isnan(r.meanOnsetFrames));
    EXPECT_EQ(r.falsePerMinute, 0.0);
    EXPECT_NE(EvalJson(r).find("\"precision\":null"), std::string::npos);

    EvalTotals totals;
    totals.Add(r);
    totals.Add(Evaluate(HandRun(), HandTruth(), 2, 3));
    EXPECT_EQ(totals.clips, 2);
    EXPECT_EQ(totals.tn, 12);
    EXPECT_DOUBLE_EQ(totals.Recall(), 5.0 / 7.0);
    EXPECT_EQ(totals.episodes, 2);
    EXPECT_NEAR(totals.FalsePerMinute(), 1.0 / (0.05 + 4 * 33333333.0 / 60e9), 1e-9);
}

}  // namespace
}  // namespace quorvel_tool
