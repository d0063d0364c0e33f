/*
 * Builds the HTML report of a run from its folder and writes it back there. WriteRunReport loads
 * the recorded frames and the summary, RunReportHtml joins tables, charts and pictures into one
 * body, and HtmlPage wraps it. Truth and evaluation are optional and add shading, true boxes and
 * scores. RedrawRunReport takes the pictures out of the existing page first, so the figure markup
 * written by Thumbnails is also the input format of ReadReportPictures, and the two must change
 * together.
 */
#include "report/run_report.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/whole_file.h"
#include "report/html_parts.h"
#include "report/svg_chart.h"

namespace quorvel_tool {
namespace {

using nlohmann::json;

// Stands for "no value on this frame". A series keeps a point for every frame, so x and y stay
// equally long.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const char* const kTruthColour = "#d4eed9";
const char* const kIgnoreColour = "#e6e6e6";
const char* const kWindowColour = "#fbf0c8";

// A file that is missing or can't be opened gives an empty string, not an error. RedrawRunReport
// tests for that, and SummarySection ends up with its "could not be read" text because empty input
// is not valid JSON.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Bands over runs of consecutive frames (in run order) for which `flag` holds, in the clip's numbering.
std::vector<ChartBand> BandsOf(const RecordedRun& run, const std::vector<bool>& flag, const char* colour)
{
    // `flag` must have an entry for each frame of the run. Each frame covers half a number to
    // either side, so flagged frames 5, 6 and 7 give one band from 4.5 to 7.5, and a single frame
    // is still wide enough to see.
    std::vector<ChartBand> bands;
    for (size_t i = 0; i < run.frames.size(); ++i) {
        if (!flag[i]) {
            continue;
        }
        // A flagged predecessor has already opened a band, so back() exists here. Neighbours are
        // judged by position in the run: if frames 7 and 9 follow each other, the band runs on
        // across the gap to 9.5.
        if (i > 0 && flag[i - 1]) {
            bands.back().x1 = run.frames[i].number + 0.5;
        } else {
            bands.push_back({run.frames[i].number - 0.5, run.frames[i].number + 0.5, colour});
        }
    }
    return bands;
}

// The two flags tell the legend which colours to explain, apart from the bands that every chart
// receives.
struct Shading {
    std::vector<ChartBand> bands;
    bool truth = false;
    bool windows = false;
};

// Without truth there is no shading at all, even when an evaluation is given. Without an
// evaluation the truth is shaded but no hysteresis windows are.
Shading TruthShading(const RecordedRun& run, const ClipTruth* truth, const EvalResult* eval)
{
    Shading sh;
    if (truth == nullptr) {
        return sh;
    }
    sh.truth = true;
    const size_t n = run.frames.size();
    std::vector<bool> moving(n), ignored(n), window(n, false);
    auto inRanges = [](const std::vector<std::pair<long, long>>& rs, long k) {
        for (const auto& r : rs) {
            if (k >= r.first && k <= r.second) {
                return true;
            }
        }
        return false;
    };
    for (size_t i = 0; i < n; ++i) {
        // The truth counts either by run index or by the clip's own number. The windows of the
        // evaluation are looked up with the same key, while the bands are always placed by number,
        // as the charts are.
        const long key = truth->byIndex ? run.frames[i].index : run.frames[i].number;
        // A frame the truth does not label is shaded neither as moving nor as ignored, which keeps
        // "unknown" apart from "still".
        moving[i] = truth->Labelled(key) && truth->Moving(key);
        ignored[i] = truth->Labelled(key) && truth->Ignored(key);
        if (eval != nullptr) {
            window[i] = inRanges(eval->onsetWindows, key) || inRanges(eval->releaseWindows, key);
            // Set only when a window covers a frame of this run, so the legend has no entry for a
            // colour that does not appear.
            sh.windows = sh.windows || window[i];
        }
    }
    for (const auto* part : {&moving, &ignored}) {
        // The colour is chosen by comparing addresses, so the loop has to go over pointers to the
        // two vectors and not over copies.
        const auto b = BandsOf(run, *part, part == &moving ? kTruthColour : kIgnoreColour);
        sh.bands.insert(sh.bands.end(), b.begin(), b.end());
    }
    // The hysteresis windows as a thin strip along the top of the plot area would hide nothing; they are drawn as
    // bands of their own colour over the truth.
    const auto w = BandsOf(run, window, kWindowColour);
    sh.bands.insert(sh.bands.end(), w.begin(), w.end());
    return sh;
}

// `value` is a plain function pointer, so only lambdas without captures can be passed. It returns
// kNaN for a frame that has nothing to show.
ChartSeries Series(const std::string& name, const std::string& colour, const RecordedRun& run,
                   double (*value)(const RecordedFrame&))
{
    ChartSeries s;
    s.name = name;
    s.colour = colour;
    for (const RecordedFrame& f : run.frames) {
        s.x.push_back(static_cast<double>(f.number));
        s.y.push_back(value(f));
    }
    return s;
}

// The name is escaped but the value is not, because values may carry markup such as line breaks
// and entities. Callers must escape any free text in a value themselves.
std::string Row(const std::string& name, const std::string& value)
{
    return "<tr><th>" + HtmlEscape(name) + "</th><td>" + value + "</td></tr>\n";
}

// Returns HTML, not plain text: (5, 5) and (10, 20) give "5, 10&ndash;20". Escaping it again would
// show the entity by name.
std::string RangesText(const std::vector<std::pair<long, long>>& rs)
{
    std::string t;
    for (const auto& r : rs) {
        t += (t.empty() ? "" : ", ") + std::to_string(r.first) +
             (r.second != r.first ? "&ndash;" + std::to_string(r.second) : "");
    }
    return t.empty() ? "none" : t;
}

std::string SummarySection(const std::string& summaryJson)
{
    json s;
    try {
        s = json::parse(summaryJson);
    } catch (const json::exception&) {
        return "<p>summary.json could not be read.</p>\n";
    }
    // A key that is absent or holds something other than a number gives "-", so a partial summary
    // still fills its table rows.
    auto num = [&](const char* key, int digits) {
        return s.contains(key) && s[key].is_number() ? ShortNumber(s[key].get<double>(), digits) : std::string("-");
    };
    std::string t = "<table class=\"numbers\">\n";
    t += Row("frames", num("frames", 0) + ", motion confirmed in " + num("frames_with_motion", 0));
    t += Row("time per frame", num("mean_ms_per_frame", 2) + " ms in the library");
    if (s.contains("mean_flow_magnitude")) {
        std::string flow = num("mean_flow_magnitude", 3) + " quarter-size px per frame (" +
                           (s.value("compensated", false) ? "gyro-compensated" : "not compensated") + ")";
        // The comparison is added only when the summary holds the second value.
        if (s.contains("mean_flow_magnitude_uncompensated")) {
            flow += ", without compensation " + num("mean_flow_magnitude_uncompensated", 3);
        }
        t += Row("mean residual flow", flow);
    }
    if (s.contains("problems") && s["problems"].is_object() && !s["problems"].empty()) {
        std::string p;
        // The step name is free text and gets escaped; the count is printed as its JSON text.
        for (auto it = s["problems"].begin(); it != s["problems"].end(); ++it) {
            p += HtmlEscape(it.key()) + ": " + it.value().dump() + " frames<br>";
        }
        t += Row("failed library steps", p);
    }
    if (s.contains("stopped")) {
        t += Row("stopped", HtmlEscape(s["stopped"].get<std::string>()));
    }
    return t + "</table>\n";
}

std::string EvalSection(const EvalResult& e)
{
    std::string t = "<table class=\"numbers\" id=\"eval-numbers\">\n";
    t += Row("precision / recall / F1",
             ShortNumber(e.precision) + " / " + ShortNumber(e.recall) + " / " + ShortNumber(e.f1));
    t += Row("scored frames", std::to_string(e.scored) + " of " + std::to_string(e.frames) + ": TP " +
                                  std::to_string(e.tp) + ", FP " + std::to_string(e.fp) + ", FN " +
                                  std::to_string(e.fn) + ", TN " + std::to_string(e.tn));
    t += Row("left out by the hysteresis", "onset " + RangesText(e.onsetWindows) + "; release " +
                                               RangesText(e.releaseWindows) + " (motion-on-frames " +
                                               std::to_string(e.onFrames) + ", motion-off-frames " +
                                               std::to_string(e.offFrames) + "); " + std::to_string(e.undecided) +
                                               " frame(s) without a state, " + std::to_string(e.ignored) + " ignored");
    t += Row("all frames", std::to_string(e.moving) + " moving, " + std::to_string(e.hits) + " confirmed, " +
                               std::to_string(e.misses) + " missed, " + std::to_string(e.falseFrames) +
                               " confirmed with nothing moving");
    // The singular is used for exactly 1, so 1 gives "1 frame" and 1.5 gives "1.5 frames". A NaN
    // mean gives "- frames".
    auto counted = [](double n, const char* one, const char* many) {
        return ShortNumber(n, 2) + " " + (n == 1 ? one : many);
    };
    // The onset list includes the episodes that were never confirmed, so they are subtracted to
    // get the number behind the mean: 5 onsets with 1 missed read "over 4 of 5 episodes".
    const double onsets = static_cast<double>(e.onsets.size());
    t += Row("onset latency", counted(e.meanOnsetFrames, "frame", "frames") + " (" + ShortNumber(e.meanOnsetMs, 1) +
                                  " ms) over " + ShortNumber(onsets - e.missedEpisodes, 0) + " of " +
                                  counted(onsets, "episode", "episodes"));
    t += Row("release latency", counted(e.meanReleaseFrames, "frame", "frames") + " (" +
                                    ShortNumber(e.meanReleaseMs, 1) + " ms) over " +
                                    counted(static_cast<double>(e.releases.size()), "release", "releases"));
    t += Row("false alarms", counted(static_cast<double>(e.falseEpisodes), "episode", "episodes") + ", " +
                                 ShortNumber(e.falsePerMinute, 2) + " per minute");
    t += Row("ROI IoU", ShortNumber(e.roiMeanIou) + " over " + std::to_string(e.roiFrames) + " of " +
                            std::to_string(e.truthBoxFrames) + " frames with a true box");
    if (e.regionsPresent) {
        t += Row("regions IoU", ShortNumber(e.regionMeanIou) + " (best region per true box)");
    }
    return t + "</table>\n";
}

std::string Thumbnails(const FrameCollector& c, const ClipTruth* truth)
{
    if (c.Thumbnails().empty()) {
        return "<p>Motion was neither confirmed nor released in this run.</p>\n";
    }
    if (!PngEncodingAvailable()) {
        return "<p>This build of quorvel has no libpng: no pictures.</p>\n";
    }
    std::string t = "<div class=\"thumbs\">\n";
    for (const Thumbnail& th : c.Thumbnails()) {
        std::string data = th.pngBase64;
        // A picture read back from an earlier report is already encoded and has no grey pixels, so
        // it is used as it is. A fresh one that fails to encode is left out and the others still
        // appear.
        if (data.empty()) {
            std::vector<uint8_t> png;
            if (!EncodePng(th.grey.data(), th.width, th.height, false, &png)) {
                continue;
            }
            data = Base64(png.data(), png.size());
        }
        // Boxes are in working-size pixels and the drawing is in thumbnail pixels. With scale 4,
        // the corners (40, 80) and (120, 200) become x 10, y 20, width 20 and height 30.
        const double k = 1.0 / th.scale;
        auto rect = [&](const int b[4], const char* colour, const char* cls) {
            return "<rect class=\"" + std::string(cls) + "\" x=\"" + ShortNumber(b[0] * k, 2) + "\" y=\"" +
                   ShortNumber(b[1] * k, 2) + "\" width=\"" + ShortNumber((b[2] - b[0]) * k, 2) + "\" height=\"" +
                   ShortNumber((b[3] - b[1]) * k, 2) + "\" fill=\"none\" stroke=\"" + colour +
                   "\" stroke-width=\"1.5\"/>";
        };
        std::string boxes;
        if (truth != nullptr) {
            // The picture carries both numberings, so its true boxes can be found whichever one
            // the truth uses.
            const long key = truth->byIndex ? th.index : th.number;
            if (const auto* tb = truth->BoxesOf(key)) {
                for (const TruthBox& b : *tb) {
                    boxes += rect(b.box, "#00c8e0", "truth-box");
                }
            }
        }
        // Added after the true boxes, so the reported box is painted on top where they overlap.
        if (th.hasRoi) {
            boxes += rect(th.roi, "#ff2a2a", "roi-box");
        }
        // The data attributes and the image href are what ReadReportPictures reads back later. The
        // viewBox keeps thumbnail coordinates while the picture is shown at one and a half times
        // its size, so 160 x 120 appears as 240 x 180 and the boxes scale with it.
        t += "<figure data-index=\"" + std::to_string(th.index) + "\" data-number=\"" + std::to_string(th.number) +
             "\" data-event=\"" + HtmlEscape(th.event) + "\" data-size=\"" + std::to_string(th.width) + "x" +
             std::to_string(th.height) + "\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
             std::to_string(th.width * 3 / 2) + "\" height=\"" + std::to_string(th.height * 3 / 2) +
             "\" viewBox=\"0 0 " + std::to_string(th.width) + " " + std::to_string(th.height) + "\"><image width=\"" +
             std::to_string(th.width) + "\" height=\"" + std::to_string(th.height) +
             "\" href=\"data:image/png;base64," + data + "\"/>" + boxes + "</svg><figcaption>frame " +
             std::to_string(th.number) + ": " + HtmlEscape(th.event) + "</figcaption></figure>\n";
    }
    return t + "</div>\n<p class=\"legend\"><span><i style=\"background:#ff2a2a\"></i>reported ROI</span>" +
           (truth != nullptr ? "<span><i style=\"background:#00c8e0\"></i>true boxes</span>" : "") + "</p>\n";
}

std::string FlagsSection(const RecordedRun& run)
{
    const RunInfo& info = run.info;
    std::string t = "<table class=\"numbers\">\n";
    // A run that recorded no version shows what LibraryVersion() returns now, as the page heading
    // does too.
    t += Row("library version", HtmlEscape(info.libraryVersion.empty() ? LibraryVersion() : info.libraryVersion));
    t += Row("clip", HtmlEscape(info.clip));
    t += Row("motion", "motion-on-frames " + std::to_string(info.motionOnFrames) + ", motion-off-frames " +
                           std::to_string(info.motionOffFrames) + ", of-thred " + ShortNumber(info.ofThred, 4));
    t += "</table>\n";
    std::string line = "quorvel";
    for (const std::string& a : info.arguments) {
        line += " " + a;
    }
    // The arguments are joined first and escaped once as a whole.
    return t + "<pre class=\"flags\" id=\"flags\">" + HtmlEscape(line) + "</pre>\n";
}

}  // namespace

// `truth` and `eval` may each be null. Scores need only `eval`, true boxes need only `truth`, and
// the hysteresis windows need both.
std::string RunReportHtml(const RecordedRun& run, const std::string& summaryJson, const FrameCollector& collector,
                          const ClipTruth* truth, const EvalResult* eval)
{
    // The folder stands in for the clip name when none was recorded, in the heading and in the
    // page title.
    const std::string clip = run.info.clip.empty() ? run.dir : run.info.clip;
    std::string b = "<h1>quorvel: " + HtmlEscape(clip) + "</h1>\n<p class=\"sub\">" +
                    std::to_string(run.frames.size()) + " frames, libquorvel " +
                    HtmlEscape(run.info.libraryVersion.empty() ? LibraryVersion() : run.info.libraryVersion) + "</p>\n";
    b += "<h2>Summary</h2>\n" + SummarySection(summaryJson);
    if (eval != nullptr) {
        b += "<h2>Against the truth" +
             (truth != nullptr && !truth->name.empty() ? " (" + HtmlEscape(truth->name) + ")" : std::string()) +
             "</h2>\n" + EvalSection(*eval);
    }
    const Shading sh = TruthShading(run, truth, eval);
    b += "<h2>Timelines</h2>\n<p class=\"legend\">";
    if (sh.truth) {
        b += std::string("<span><i style=\"background:") + kTruthColour + ";height:10px\"></i>truth: moving</span>" +
             "<span><i style=\"background:" + kIgnoreColour + ";height:10px\"></i>ignored</span>";
    }
    if (sh.windows) {
        b += std::string("<span><i style=\"background:") + kWindowColour +
             ";height:10px\"></i>left out by the hysteresis</span>";
    }
    b += "Move the mouse over a chart for the values; x is the clip's own frame numbering.</p>\n";

    // All charts go through here so that they share the same bands. A yMax of 0 means no fixed top
    // for the axis, and the chart is then asked to label its maximum; the fixed 1.05 for the state
    // leaves a little room above the value 1.
    auto chart = [&](const char* id, const char* title, const char* yLabel, double yMax,
                     std::vector<ChartSeries> series, std::vector<ChartRule> rules = {}) {
        ChartPlan c;
        c.id = id;
        c.title = title;
        c.yLabel = yLabel;
        c.yMax = yMax;
        c.series = std::move(series);
        c.rules = std::move(rules);
        c.bands = sh.bands;
        c.labelMaximum = yMax <= 0;
        return SvgChart(c);
    };
    // An undecided frame has no state, so it gives kNaN instead of a 0 that would read as "no
    // motion". Speed level and motion ratio treat it the same way.
    b += chart("chart-state", "motion state (1: confirmed)", "state", 1.05,
               {Series("motion state", "#c0392b", run,
                       [](const RecordedFrame& f) { return f.decided ? static_cast<double>(f.motionState) : kNaN; })});
    b += chart("chart-speed", "speed level", "level", 3.15,
               {Series("speed level", "#8e44ad", run,
                       [](const RecordedFrame& f) { return f.decided ? static_cast<double>(f.speedLevel) : kNaN; })});
    // A negative shift marks a frame without a measurement, and so does a negative mean flow
    // below. Zero is a real value and is drawn.
    b += chart("chart-shift", "image shift (camera)", "px", 0,
               {Series("image shift", "#2c7fb8", run,
                       [](const RecordedFrame& f) { return f.imageShift >= 0 ? f.imageShift : kNaN; })});
    b += chart("chart-ratio", "motion ratio (blocks above of-thred)", "%", 0,
               {Series("motion ratio", "#d35400", run,
                       [](const RecordedFrame& f) { return f.decided ? static_cast<double>(f.motionRatio) : kNaN; })});
    std::vector<ChartSeries> flow = {Series("mean flow", "#1f5fbf", run, [](const RecordedFrame& f) {
        return f.meanFlow >= 0 ? f.meanFlow : kNaN;
    })};
    bool haveRaw = false;
    for (const RecordedFrame& f : run.frames) {
        // One frame with an uncompensated value is enough to add the second line and its legend
        // entry. Without any, both are left out together.
        haveRaw = haveRaw || f.meanFlowRaw >= 0;
    }
    if (haveRaw) {
        flow.push_back(Series("mean flow without compensation", "#e07000", run,
                              [](const RecordedFrame& f) { return f.meanFlowRaw >= 0 ? f.meanFlowRaw : kNaN; }));
        flow.back().dashed = true;
    }
    // The threshold is drawn as a horizontal rule at the value recorded with the run, so the mean
    // can be compared with it by eye.
    b += chart("chart-flow", "mean flow magnitude (quarter-size px per frame)", "px/frame", 0, flow,
               {{run.info.ofThred, "of-thred " + ShortNumber(run.info.ofThred, 4) + " (block threshold)", "#6b7280"}});
    b += "<p class=\"legend\"><span><i style=\"background:#1f5fbf\"></i>compensated</span>";
    if (haveRaw) {
        b += "<span><i style=\"background:#e07000\"></i>without compensation</span>";
    }
    b += "<span><i style=\"background:#6b7280\"></i>of-thred</span></p>\n";
    b += "<h2>Where motion starts and ends</h2>\n" + Thumbnails(collector, truth);
    b += "<h2>Flags</h2>\n" + FlagsSection(run);
    return HtmlPage("quorvel report: " + clip, b);
}

namespace {

// The value of attribute `name` in the tag that starts at `tag`.
std::string Attribute(const std::string& html, size_t tag, const std::string& name)
{
    // The first '>' ends the tag only because HtmlEscape turns that character into an entity
    // inside attribute values. An attribute found beyond it belongs to a later tag and counts as
    // absent.
    const size_t end = html.find('>', tag);
    // The leading space keeps a name from matching the tail of a longer one: asking for "index"
    // must not find "data-index".
    const size_t at = html.find(" " + name + "=\"", tag);
    if (at == std::string::npos || at > end) {
        return "";
    }
    // Skips the space, the equals sign and the opening quote along with the name.
    const size_t open = at + name.size() + 3;
    const size_t close = html.find('"', open);
    return close == std::string::npos ? "" : html.substr(open, close - open);
}

std::string Unescape(std::string s)
{
    // The ampersand has to come last. The text "&lt;" is stored as "&amp;lt;"; undoing "&amp;"
    // first would leave "&lt;" for the next step to turn into "<".
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},
                                                            {"&gt;", ">"},
                                                            {"&quot;", "\""},
                                                            {"&#39;", "'"},
                                                            {"&amp;", "&"}};
    for (const auto& e : entities) {
        // The search goes on after the character just put in, so "&amp;amp;" becomes "&amp;" and
        // is not reduced further.
        for (size_t at = s.find(e.first); at != std::string::npos; at = s.find(e.first, at + 1)) {
            s.replace(at, std::strlen(e.first), e.second);
        }
    }
    return s;
}

}  // namespace

// Recovers from the old page only what the run folder does not supply: the pictures and their
// events. Pictures are added directly, so the collector's limit does not apply to them.
void ReadReportPictures(const std::string& html, const RecordedRun& run, FrameCollector* collector)
{
    const std::string prefix = "data:image/png;base64,";
    for (size_t at = html.find("<figure data-index="); at != std::string::npos;
         at = html.find("<figure data-index=", at + 1)) {
        Thumbnail t;
        t.index = std::atol(Attribute(html, at, "data-index").c_str());
        t.number = std::atol(Attribute(html, at, "data-number").c_str());
        t.event = Unescape(Attribute(html, at, "data-event"));
        const std::string size = Attribute(html, at, "data-size");
        // atoi stops at the 'x', so "160x120" gives 160 here and 120 from the text after it. A
        // missing or malformed size gives 0 and the figure is skipped below.
        t.width = std::atoi(size.c_str());
        t.height = size.find('x') == std::string::npos ? 0 : std::atoi(size.c_str() + size.find('x') + 1);
        const size_t image = html.find("<image ", at);
        const std::string href = image == std::string::npos ? "" : Attribute(html, image, "href");
        // Accepts only an embedded PNG with a usable size. The size is needed because the picture
        // is never decoded, and Thumbnails writes it out again.
        if (href.compare(0, prefix.size(), prefix) != 0 || t.width < 1 || t.height < 1) {
            continue;
        }
        t.pngBase64 = href.substr(prefix.size());
        // Must match the factor of ShrinkByFour, or the boxes would be drawn in the wrong place.
        t.scale = 4;
        // The box comes from the frame record, in working-size pixels, and not from the drawn
        // rectangle, whose coordinates were already scaled and rounded.
        for (const RecordedFrame& f : run.frames) {
            if (f.index == t.index && f.decided && f.hasRoi) {
                t.hasRoi = true;
                std::copy(f.roi.begin(), f.roi.end(), t.roi);
            }
        }
        collector->AddThumbnail(std::move(t));
    }
}

bool RedrawRunReport(const std::string& dir, const ClipTruth& truth, const EvalResult& eval, std::string* error)
{
    // The old page must be read before WriteRunReport replaces it, since its pictures are carried
    // over from there. An empty file counts as no report.
    const std::string old = ReadWhole(dir + "/report.html");
    if (old.empty()) {
        *error = dir + "/report.html: no report to draw again";
        return false;
    }
    RecordedRun run;
    if (!ReadRunFolder(dir, &run, error)) {
        return false;
    }
    FrameCollector collector;
    // The run is loaded here only to give the pictures their boxes; WriteRunReport loads the
    // folder again for the rest.
    ReadReportPictures(old, run, &collector);
    return WriteRunReport(dir, collector, &truth, &eval, error);
}

// Works from the folder alone apart from the pictures, truth and scores, so the run's own files
// must be complete before this call. If they can't be read, it returns before touching an existing
// report. A missing summary does not stop it: the page then carries a note in that section.
bool WriteRunReport(const std::string& dir, const FrameCollector& collector, const ClipTruth* truth,
                    const EvalResult* eval, std::string* error)
{
    RecordedRun run;
    if (!ReadRunFolder(dir, &run, error)) {
        return false;
    }
    const std::string html = RunReportHtml(run, ReadWhole(dir + "/summary.json"), collector, truth, eval);
    return WriteWholeFile(dir + "/report.html", html, error);
}

}  // namespace quorvel_tool
