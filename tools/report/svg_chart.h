// Charts as inline SVG: line series over a numeric x axis (frame numbers, or any value), shaded bands (the truth),
// horizontal reference lines (a threshold), scatter points, axes with round ticks and the data maximum labelled.
// Every polyline carries its values (data-values) so the page's script can show them under the mouse, and one
// vertex per data point so a test can count them.
#ifndef QUORVEL_TOOLS_REPORT_SVG_CHART_H
#define QUORVEL_TOOLS_REPORT_SVG_CHART_H

#include <string>
#include <vector>

namespace quorvel_tool {

struct ChartSeries {
    std::string name;
    std::string colour;
    std::vector<double> x;
    std::vector<double> y;  // NaN: no value at that x (left out of the line)
    bool dashed = false;
    bool points = false;  // draw each point as a dot (scatter)
    bool hollow = false;  // dots as rings (drawn over other dots at the same place)
    bool line = true;
    std::vector<std::string> labels;  // per point, for its tooltip
};

struct ChartBand {
    double x0 = 0;
    double x1 = 0;
    std::string colour;
};

struct ChartRule {
    double y = 0;
    std::string label;
    std::string colour;
};

struct ChartPlan {
    std::string id;
    std::string title;
    std::string xLabel = "frame";
    std::string yLabel;
    int width = 960;
    int height = 170;
    double yMin = 0;
    double yMax = 0;        // above yMin: fixed scale; otherwise from the data (and the rules)
    bool xFromData = true;  // x range from the data; else [xMin, xMax]
    double xMin = 0, xMax = 1;
    bool linkedCursor = true;  // a cursor that follows the mouse across every linked chart (time charts)
    bool labelMaximum = true;
    std::vector<ChartSeries> series;
    std::vector<ChartBand> bands;
    std::vector<ChartRule> rules;
};

std::string SvgChart(const ChartPlan& plan);

// Round tick values covering [lo, hi], about `count` of them.
std::vector<double> NiceTicks(double lo, double hi, int count);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_REPORT_SVG_CHART_H
