/*
 * Builds the HTML page of a parameter sweep from a filled SweepTable. The best and front marks are
 * taken from the rows as they stand; nothing is ranked here. SweepReportHtml writes the heading
 * and the best setting, then hands two scatter series to SvgChart, then lists the rows in table
 * order. MetricOf maps the metric's name to its number for the best line.
 */
#include "report/sweep_report.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "report/html_parts.h"
#include "report/svg_chart.h"

namespace quorvel_tool {

// The names are matched exactly, and an unknown one gives NaN rather than 0, which could pass for
// a real score.
double MetricOf(const EvalTotals& t, const std::string& m)
{
    if (m == "f1") {
        return t.F1();
    }
    if (m == "precision") {
        return t.Precision();
    }
    if (m == "recall") {
        return t.Recall();
    }
    if (m == "roi_iou") {
        return t.RoiMeanIou();
    }
    if (m == "false_alarms_per_minute") {
        return t.FalsePerMinute();
    }
    if (m == "onset_latency_ms") {
        return t.MeanOnsetMs();
    }
    if (m == "onset_latency_frames") {
        return t.MeanOnsetFrames();
    }
    if (m == "release_latency_frames") {
        return t.MeanReleaseFrames();
    }
    if (m == "missed_episodes") {
        return static_cast<double>(t.missedEpisodes);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

std::string SweepReportHtml(const SweepTable& t)
{
    // The sample note appears only when the grid held more combinations than were run, for example
    // 50 rows out of a gridSize of 200.
    std::string b = "<h1>quorvel sweep</h1>\n<p class=\"sub\">" + std::to_string(t.rows.size()) + " combinations" +
                    (t.gridSize > t.rows.size() ? " (a sample of " + std::to_string(t.gridSize) + ")" : "") + " over " +
                    std::to_string(t.clips.size()) + " clip(s): ";
    for (size_t c = 0; c < t.clips.size(); ++c) {
        b += (c ? ", " : "") + HtmlEscape(t.clips[c]);
    }
    b += "; libquorvel " + HtmlEscape(LibraryVersion()) + "</p>\n";
    // The first row marked best is used. With none marked, the paragraph says that no combination
    // has a value.
    const auto best = std::find_if(t.rows.begin(), t.rows.end(), [](const SweepRow& r) { return r.best; });
    b += "<h2>Best for " + HtmlEscape(t.metric) + "</h2>\n<p id=\"best\">";
    if (best != t.rows.end()) {
        b += "<code>" + HtmlEscape(best->label) + "</code>: " + HtmlEscape(t.metric) + " " +
             ShortNumber(MetricOf(best->totals, t.metric)) + " (recall " + ShortNumber(best->totals.Recall()) +
             ", false alarms " + ShortNumber(best->totals.FalsePerMinute(), 2) + " per minute, F1 " +
             ShortNumber(best->totals.F1()) + ")";
    } else {
        b += "no combination has a value for this metric";
    }
    b += "</p>\n";

    // The trade-off: every combination a dot, the front a line through its points from the fewest false alarms.
    ChartSeries all;
    all.name = "combinations";
    all.colour = "#7f8ea3";
    all.points = true;
    all.line = false;
    ChartSeries front;
    front.name = "Pareto front";
    front.colour = "#d35400";
    front.points = true;
    // Front points are also in the first series, so they are drawn as rings of radius 7 around the
    // filled dots of radius 4 and both stay visible.
    front.hollow = true;
    std::vector<std::pair<std::pair<double, double>, std::string>> fp;
    double ylow = 1;
    for (const SweepRow& r : t.rows) {
        const double x = r.totals.FalsePerMinute();
        const double y = r.totals.Recall();
        // A row lacking either number has no place in the chart, but it still appears in the table
        // below.
        if (std::isnan(x) || std::isnan(y)) {
            continue;
        }
        all.x.push_back(x);
        all.y.push_back(y);
        all.labels.push_back(r.label);
        ylow = std::min(ylow, y);
        if (r.front) {
            fp.push_back({{x, y}, r.label});
        }
    }
    // Pairs sort by false alarms first, then recall, then label. The polyline joins points in the
    // order given, so without the sort the front would zigzag.
    std::sort(fp.begin(), fp.end());
    for (const auto& p : fp) {
        front.x.push_back(p.first.first);
        front.y.push_back(p.first.second);
        front.labels.push_back(p.second);
    }
    ChartPlan c;
    c.id = "chart-tradeoff";
    c.title = "recall against false alarms per minute (up and left is better)";
    c.xLabel = "false alarms per minute";
    c.yLabel = "recall";
    c.height = 380;
    // Recall from a round tenth below the lowest point, so that close settings stay apart.
    c.yMin = std::max(0.0, std::floor((ylow - 0.05) * 10) / 10);
    // Slightly above 1, so that a dot at full recall is not drawn on the frame.
    c.yMax = 1.02;
    c.xFromData = false;
    double xmax = 0;
    for (double x : all.x) {
        xmax = std::max(xmax, x);
    }
    c.xMin = 0;
    // Ten percent of room at the right, so the dot with the most false alarms clears the edge.
    // When no row has false alarms the axis runs from 0 to 1 instead of being empty.
    c.xMax = xmax > 0 ? xmax * 1.1 : 1;
    // The x axis is a rate here and not a frame number, so a cursor shared with time charts would
    // have no meaning.
    c.linkedCursor = false;
    c.labelMaximum = false;
    // The order matters: later series are painted over earlier ones, so the rings must come
    // second. The legend below repeats both colours and has to change with them.
    c.series = {all, front};
    b += "<h2>Trade-off</h2>\n" + SvgChart(c);
    b += "<p class=\"legend\"><span><i style=\"background:#7f8ea3\"></i>a combination</span>"
         "<span><i style=\"background:#d35400\"></i>Pareto front (no other combination has more recall with no "
         "more false alarms, or fewer false alarms with no less recall)</span></p>\n";

    b += "<h2>Every combination</h2>\n<table class=\"grid\" id=\"combinations\">\n<tr>";
    // One heading per varied flag, followed by the fixed columns. Each row writes its values and
    // then its numbers in the same order, so a new column needs a change in both places.
    for (const std::string& f : t.flags) {
        b += "<th>" + HtmlEscape(f) + "</th>";
    }
    b += "<th>precision</th><th>recall</th><th>F1</th><th>false alarms / min</th><th>onset ms</th>"
         "<th>missed episodes</th><th>ROI IoU</th><th>front</th><th>runs</th></tr>\n";
    for (const SweepRow& r : t.rows) {
        b += std::string("<tr class=\"") + (r.front ? "front" : "") + (r.best ? " best" : "") + "\">";
        for (const std::string& v : r.values) {
            b += "<td>" + HtmlEscape(v) + "</td>";
        }
        const EvalTotals& e = r.totals;
        b += "<td>" + ShortNumber(e.Precision()) + "</td><td>" + ShortNumber(e.Recall()) + "</td><td>" +
             ShortNumber(e.F1()) + "</td><td>" + ShortNumber(e.FalsePerMinute(), 2) + "</td><td>" +
             ShortNumber(e.MeanOnsetMs(), 1) + "</td><td>" + std::to_string(e.missedEpisodes) + "</td><td>" +
             ShortNumber(e.RoiMeanIou()) + "</td><td>" + (r.front ? "yes" : "") + "</td><td>";
        // Links are numbered from 1 in the order of runReports.
        for (size_t k = 0; k < r.runReports.size(); ++k) {
            b += (k ? " " : "") + std::string("<a href=\"") + HtmlEscape(r.runReports[k]) + "\">" +
                 std::to_string(k + 1) + "</a>";
        }
        if (r.failedRuns > 0) {
            b += " (" + std::to_string(r.failedRuns) + " failed)";
        }
        b += "</td></tr>\n";
    }
    b += "</table>\n<h2>Command</h2>\n<pre class=\"flags\">" + HtmlEscape(t.command) + "</pre>\n";
    return HtmlPage("quorvel sweep", b);
}

}  // namespace quorvel_tool
