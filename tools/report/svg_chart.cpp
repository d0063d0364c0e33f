/*
 * Turns a ChartPlan into one inline SVG string. SvgChart first scans the series for the x range
 * and the largest y, settles both scales, then writes the elements from back to front: bands,
 * grid, frame, rules, series, maximum label, cursor line. SVG paints in document order, so moving
 * a block changes what covers what. NiceTicks supplies the grid positions for both axes, and no
 * state is kept between calls.
 */
#include "report/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/html_parts.h"

namespace quorvel_tool {
namespace {

// Pixels kept free around the plot area for tick labels, title and axis names. A 960 x 170 chart
// therefore plots from x 64 to 944 and from y 24 to 140.
constexpr int kLeft = 64;
constexpr int kRight = 16;
constexpr int kTop = 24;
constexpr int kBottom = 30;

// One decimal is a tenth of a viewBox unit, fine enough for drawing while keeping long point lists
// short.
std::string Coord(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.1f", v);
    return buf;
}

}  // namespace

// The step is the first of 1, 2, 2.5, 5 or 10 times a power of ten that is at least the range
// divided by count. For 0 to 170 with count 4 the raw step is 42.5, so the step is 50 and the
// ticks are 0, 50, 100, 150. An empty, reversed or NaN range gives the single tick lo.
std::vector<double> NiceTicks(double lo, double hi, int count)
{
    std::vector<double> ticks;
    if (!(hi > lo) || count < 1) {
        ticks.push_back(lo);
        return ticks;
    }
    const double raw = (hi - lo) / count;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = m * mag;
        if (step >= raw) {
            break;
        }
    }
    // Starts at the first multiple of step not below lo. The small tolerance keeps a last tick
    // that rounding pushed just past hi, and the same tolerance turns a near-zero sum into an
    // exact 0 for its label.
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) {
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    }
    return ticks;
}

std::string SvgChart(const ChartPlan& s)
{
    // Ranges.
    double xmin = s.xMin, xmax = s.xMax;
    // Starting at minus infinity means that isfinite(dmax) later tells whether there was a usable
    // value at all.
    double dmax = -INFINITY, dmaxX = 0;
    std::string dmaxName;
    if (s.xFromData) {
        xmin = INFINITY;
        xmax = -INFINITY;
    }
    for (const ChartSeries& se : s.series) {
        // Only pairs present in both vectors count, so a longer x or y is cut to the shorter one.
        // A NaN y still widens the x range, which keeps frames without a value on the axis.
        for (size_t i = 0; i < se.x.size() && i < se.y.size(); ++i) {
            if (s.xFromData) {
                xmin = std::min(xmin, se.x[i]);
                xmax = std::max(xmax, se.x[i]);
            }
            // The strict comparison keeps the first of several equal maxima, so that is the one
            // labelled.
            if (!std::isnan(se.y[i]) && se.y[i] > dmax) {
                dmax = se.y[i];
                dmaxX = se.x[i];
                dmaxName = se.name;
            }
        }
    }
    // X divides by xmax - xmin, so the range must not be empty. A single point at 5 gets the range
    // 4 to 6, and a chart without data gets 0 to 2.
    if (!(xmax > xmin)) {
        xmin = std::isfinite(xmin) ? xmin - 1 : 0;
        xmax = xmin + 2;
    }
    double ymin = s.yMin;
    double ymax = s.yMax;
    // Without a fixed scale the top is the larger of the data maximum and the highest rule, plus 8
    // percent headroom. With yMin 0, data up to 50 and a rule at 60 the top is 64.8. If nothing
    // lies above ymin the range becomes one unit, so Y never divides by zero.
    if (!(ymax > ymin)) {
        ymax = std::isfinite(dmax) ? dmax : ymin + 1;
        for (const ChartRule& r : s.rules) {
            ymax = std::max(ymax, r.y);
        }
        ymax = ymax > ymin ? ymin + (ymax - ymin) * 1.08 : ymin + 1;
    }
    const int W = s.width, H = s.height;
    const double px0 = kLeft, px1 = W - kRight, py0 = kTop, py1 = H - kBottom;
    auto X = [&](double v) { return px0 + (v - xmin) / (xmax - xmin) * (px1 - px0); };
    // SVG y grows downwards, hence the subtraction from py1. Values beyond a fixed scale are
    // clamped and drawn on the edge of the plot; X does not clamp.
    auto Y = [&](double v) { return py1 - (std::clamp(v, ymin, ymax) - ymin) / (ymax - ymin) * (py1 - py0); };

    std::string o = "<svg class=\"chart\" id=\"" + HtmlEscape(s.id) +
                    "\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(W) + " " +
                    std::to_string(H) + "\" width=\"100%\" role=\"img\" aria-label=\"" + HtmlEscape(s.title) +
                    "\" data-x0=\"" + Coord(px0) + "\" data-x1=\"" + Coord(px1) + "\" data-f0=\"" +
                    ShortNumber(xmin, 6) + "\" data-f1=\"" + ShortNumber(xmax, 6) + "\" data-xname=\"" +
                    HtmlEscape(s.xLabel) + "\" data-cursor=\"" + (s.linkedCursor ? "linked" : "own") + "\">\n";
    o += "<text class=\"title\" x=\"" + Coord(px0) + "\" y=\"16\">" + HtmlEscape(s.title) + "</text>\n";
    // Bands behind everything.
    for (const ChartBand& b : s.bands) {
        // Bands are cut to the visible range. One that starts and ends on the same frame has zero
        // width but passes the half-pixel test and is drawn 1 pixel wide; one lying wholly outside
        // by more than that ends up with e left of a and is dropped.
        const double a = X(std::max(b.x0, xmin)), e = X(std::min(b.x1, xmax));
        if (e > a - 0.5) {
            o += "<rect x=\"" + Coord(a) + "\" y=\"" + Coord(py0) + "\" width=\"" + Coord(std::max(1.0, e - a)) +
                 "\" height=\"" + Coord(py1 - py0) + "\" fill=\"" + b.colour + "\"/>\n";
        }
    }
    // Grid, ticks and labels.
    o += "<g class=\"grid axis\">\n";
    for (double t : NiceTicks(ymin, ymax, 4)) {
        o += "<line x1=\"" + Coord(px0) + "\" x2=\"" + Coord(px1) + "\" y1=\"" + Coord(Y(t)) + "\" y2=\"" +
             Coord(Y(t)) + "\"/><text x=\"" + Coord(px0 - 6) + "\" y=\"" + Coord(Y(t) + 4) + "\" text-anchor=\"end\">" +
             ShortNumber(t, 3) + "</text>\n";
    }
    for (double t : NiceTicks(xmin, xmax, 10)) {
        if (s.xLabel == "frame" && t != std::floor(t)) {
            continue;  // frames are whole numbers
        }
        o += "<line x1=\"" + Coord(X(t)) + "\" x2=\"" + Coord(X(t)) + "\" y1=\"" + Coord(py0) + "\" y2=\"" +
             Coord(py1) + "\"/><text x=\"" + Coord(X(t)) + "\" y=\"" + Coord(py1 + 14) + "\" text-anchor=\"middle\">" +
             ShortNumber(t, 3) + "</text>\n";
    }
    o += "</g>\n";
    o += "<rect x=\"" + Coord(px0) + "\" y=\"" + Coord(py0) + "\" width=\"" + Coord(px1 - px0) + "\" height=\"" +
         Coord(py1 - py0) + "\" fill=\"none\" stroke=\"#9aa3b2\"/>\n";
    o += "<text x=\"" + Coord(px1) + "\" y=\"" + Coord(H - 3) + "\" text-anchor=\"end\">" + HtmlEscape(s.xLabel) +
         "</text>\n";
    if (!s.yLabel.empty()) {
        o += "<text x=\"12\" y=\"" + Coord((py0 + py1) / 2) + "\" transform=\"rotate(-90 12 " + Coord((py0 + py1) / 2) +
             ")\" text-anchor=\"middle\">" + HtmlEscape(s.yLabel) + "</text>\n";
    }
    for (const ChartRule& r : s.rules) {
        o += "<line x1=\"" + Coord(px0) + "\" x2=\"" + Coord(px1) + "\" y1=\"" + Coord(Y(r.y)) + "\" y2=\"" +
             Coord(Y(r.y)) + "\" stroke=\"" + r.colour + "\" stroke-dasharray=\"6 4\"/>\n";
        o += "<text x=\"" + Coord(px1 - 4) + "\" y=\"" + Coord(Y(r.y) - 4) + "\" text-anchor=\"end\" fill=\"" +
             r.colour + "\">" + HtmlEscape(r.label) + "</text>\n";
    }
    // Series: one polyline vertex per value.
    for (const ChartSeries& se : s.series) {
        std::string pts, vals, xs;
        std::string dots;
        for (size_t i = 0; i < se.x.size() && i < se.y.size(); ++i) {
            // A missing value adds no vertex, so the line joins its neighbours straight across the
            // gap. Skipping before the three lists are extended keeps the n-th entry of pts, vals
            // and xs about the same point.
            if (std::isnan(se.y[i])) {
                continue;
            }
            if (!pts.empty()) {
                pts += ' ';
                vals += ',';
                xs += ',';
            }
            pts += Coord(X(se.x[i])) + "," + Coord(Y(se.y[i]));
            vals += ShortNumber(se.y[i], 4);
            xs += ShortNumber(se.x[i], 4);
            if (se.points) {
                const std::string label = i < se.labels.size() ? se.labels[i] + ": " : se.name + ": ";
                dots += "<circle data-point=\"" + HtmlEscape(se.name) + "\" cx=\"" + Coord(X(se.x[i])) + "\" cy=\"" +
                        Coord(Y(se.y[i])) +
                        (se.hollow ? "\" r=\"7\" fill=\"none\" stroke-width=\"2\" stroke=\"" : "\" r=\"4\" fill=\"") +
                        se.colour + "\"><title>" + HtmlEscape(label) + HtmlEscape(s.xLabel) + " " +
                        ShortNumber(se.x[i], 4) + ", " + HtmlEscape(s.yLabel) + " " + ShortNumber(se.y[i], 4) +
                        "</title></circle>\n";
            }
        }
        // Written even when line is false, with stroke none, so that a scatter series still
        // carries its values. The dots follow and so lie on top of their own line.
        o += "<polyline data-series=\"" + HtmlEscape(se.name) + "\" data-values=\"" + vals + "\" data-x=\"" + xs +
             "\" points=\"" + pts + "\" fill=\"none\" stroke=\"" + (se.line ? se.colour : "none") +
             "\" stroke-width=\"1.6\" stroke-linejoin=\"round\"" + (se.dashed ? " stroke-dasharray=\"5 3\"" : "") +
             "/>\n";
        o += dots;
    }
    if (s.labelMaximum && std::isfinite(dmax)) {
        const double mx = X(dmaxX), my = Y(dmax);
        // The label goes to the right of a maximum in the left half and to the left otherwise, so
        // the text runs towards the middle. Its height is held below the top edge.
        const bool right = mx < (px0 + px1) / 2;
        o += "<circle cx=\"" + Coord(mx) + "\" cy=\"" + Coord(my) + "\" r=\"3\" fill=\"none\" stroke=\"#1d2330\"/>";
        o += "<text class=\"max\" x=\"" + Coord(mx + (right ? 6 : -6)) + "\" y=\"" + Coord(std::max(py0 + 10, my - 4)) +
             "\" text-anchor=\"" + (right ? "start" : "end") + "\">max " + ShortNumber(dmax, 3) + " (" +
             HtmlEscape(s.xLabel) + " " + ShortNumber(dmaxX, 3) + ")</text>\n";
    }
    if (s.linkedCursor) {
        o += "<line class=\"cursor\" x1=\"0\" x2=\"0\" y1=\"" + Coord(py0) + "\" y2=\"" + Coord(py1) +
             "\" style=\"display:none\"/>\n";
    }
    o += "</svg>\n";
    return o;
}

}  // namespace quorvel_tool
