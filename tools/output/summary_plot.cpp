/*
 * Collects one value per frame for each measured quantity and draws them as a column of step plots
 * over a common frame axis. Add appends to all the vectors together, so one index means the same
 * frame in each, and NaN stands for a value the frame did not have. Render sizes the picture from
 * the frame count, has DrawPanel paint each panel from top to bottom, then converts cairo's pixels
 * to packed RGB. WritePng passes that buffer on to be written, and the build switches decide how
 * much of this exists.
 */
#include "output/summary_plot.h"

#if QUORVEL_TOOL_HAVE_CAIRO
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/whole_file.h"
#include "report/svg_chart.h"

namespace quorvel_tool {
namespace {

// A panel's plot area runs from top + 22 to top + 102, 80 pixels high, below its title row. The
// left margin holds the scale labels, and the bottom one the frame numbers.
constexpr int kPanelHeight = 110;
constexpr int kLeft = 70;
constexpr int kRight = 20;
constexpr int kTitle = 22;
constexpr int kBottom = 30;

#if QUORVEL_TOOL_HAVE_CAIRO
// Whole numbers and values from 100 up lose their decimals: 3 gives "3", 2.5 gives "2.50" and
// 250.4 gives "250".
std::string Number(double v)
{
    char buf[32];
    if (std::fabs(v) >= 100 || v == std::floor(v)) {
        std::snprintf(buf, sizeof(buf), "%.0f", v);
    } else {
        std::snprintf(buf, sizeof(buf), "%.2f", v);
    }
    return buf;
}

struct Rgb {
    double r, g, b;
};
constexpr Rgb kBlue = {0.12, 0.37, 0.75};
constexpr Rgb kOrange = {0.88, 0.44, 0.0};
constexpr Rgb kInk = {0.11, 0.14, 0.19};
constexpr Rgb kGrey = {0.42, 0.45, 0.5};

struct Panel {
    const char* title;
    // Borrowed pointers: the vectors must outlive the panel. series, colours and names run in
    // parallel, one entry each per curve.
    std::vector<const std::vector<double>*> series;
    std::vector<Rgb> colours;
    std::vector<const char*> names;
    double fixedMax;  // > 0: fixed scale, otherwise from the data
};

// cairo's font cache and fontconfig's configuration live until the process ends; they are handed back then, so
// that a leak checker sees only real leaks.
void ReleaseFontCachesAtExit()
{
    // A function-local static is initialised once, so repeated renders register a single handler.
    // cairo is reset before fontconfig because its cached fonts can still hold fontconfig objects.
    static const bool registered = std::atexit([] {
                                       cairo_debug_reset_static_data();
                                       FcFini();
                                   }) == 0;
    (void)registered;
}

void SetColour(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void Text(cairo_t* cr, const std::string& s, double x, double y, double size, bool bold, double anchor)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - anchor * e.x_advance, y);
    cairo_show_text(cr, s.c_str());
}

// The frame axis: index i of the run at x, labelled in the clip's numbering.
struct FrameAxis {
    double x0, x1;
    size_t n;
    // Spreads n frames so that the first lies on x0 and the last on x1: with 11 frames from 70 to
    // 700, index 5 is at 385. A single frame sits at x0, which avoids dividing by zero.
    double X(double i) const { return n <= 1 ? x0 : x0 + i * (x1 - x0) / static_cast<double>(n - 1); }
};

// Paints from back to front: shading, grid, border, curves, legend, maximum. Every series needs at
// least ax.n values, and so does truth when haveTruth is set.
void DrawPanel(cairo_t* cr, const FrameAxis& ax, const std::vector<long>& numbers, const std::vector<double>& truth,
               bool haveTruth, int top, const Panel& p, bool frameLabels)
{
    const double y0 = top + kTitle;
    const double y1 = top + kPanelHeight - 8;
    const size_t n = ax.n;
    // Stays at minus infinity when no value is finite, which later suppresses the maximum marker.
    double dataMax = -INFINITY;
    size_t maxAt = 0;
    size_t maxSeries = 0;
    for (size_t k = 0; k < p.series.size(); ++k) {
        for (size_t i = 0; i < n; ++i) {
            const double v = (*p.series[k])[i];
            // The strict comparison keeps the earliest frame of the first series when the maximum
            // occurs more than once.
            if (std::isfinite(v) && v > dataMax) {
                dataMax = v;
                maxAt = i;
                maxSeries = k;
            }
        }
    }
    double vmax = p.fixedMax;
    if (vmax <= 0) {
        // A round scale a little above the data.
        const std::vector<double> ticks = NiceTicks(0, dataMax > 0 ? dataMax * 1.1 : 1.0, 4);
        const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
        // Rounds up to a whole number of tick steps: a maximum of 9 becomes 9.9, which with a step
        // of 2 gives a scale of 10. Data without a positive value is scaled from 1.0, so the
        // division in Y has a usable range.
        vmax = std::ceil((dataMax > 0 ? dataMax * 1.1 : 1.0) / step) * step;
    }
    // Pixel rows grow downwards, so zero maps to y1 and vmax to y0. Values above a fixed scale are
    // held at the top edge.
    auto Y = [&](double v) { return y1 - std::min(v, vmax) / vmax * (y1 - y0); };
    // Frames in which the truth moves, shaded, so the decision can be read against it.
    if (haveTruth) {
        cairo_set_source_rgb(cr, 0.86, 0.93, 0.86);
        for (size_t i = 0; i < n; ++i) {
            if (truth[i] > 0) {
                const double xa = ax.X(i);
                // A frame is shaded up to the start of the next; the last one has no next and gets
                // one pixel.
                const double xb = i + 1 < n ? ax.X(i + 1) : xa + 1;
                cairo_rectangle(cr, xa, y0, xb - xa, y1 - y0);
            }
        }
        cairo_fill(cr);
    }
    // Grid at round frame numbers.
    const double first = numbers.empty() ? 0 : static_cast<double>(numbers.front());
    const double last = numbers.empty() ? 0 : static_cast<double>(numbers.back());
    cairo_set_line_width(cr, 1);
    // Asks for about one tick per 90 pixels of axis, but at least two.
    for (double t : NiceTicks(first, last, std::max(2, static_cast<int>((ax.x1 - ax.x0) / 90)))) {
        if (t != std::floor(t)) {
            continue;  // frames are whole numbers: a short clip's 2.5-frame steps keep only their whole ticks
        }
        // Converts a frame number to an index by its share of the range: in a run from 100 to 200
        // with 101 frames, 150 is index 50. The added 0.5 centres the one-pixel line on a pixel
        // column, so it is not smeared over two.
        const double x = std::floor(last > first ? ax.X((t - first) / (last - first) * (n - 1)) : ax.x0) + 0.5;
        cairo_set_source_rgb(cr, 0.9, 0.91, 0.93);
        cairo_move_to(cr, x, y0);
        cairo_line_to(cr, x, y1);
        cairo_stroke(cr);
        // Only the bottom panel gets labels, which fall below its plot in the space kBottom adds.
        if (frameLabels) {
            SetColour(cr, kInk);
            Text(cr, Number(t), x, y1 + 20, 11, false, 0.5);
        }
    }
    // Frame of the plot, title, scale.
    SetColour(cr, kGrey);
    cairo_rectangle(cr, ax.x0 + 0.5, y0 + 0.5, ax.x1 - ax.x0, y1 - y0);
    cairo_stroke(cr);
    SetColour(cr, kInk);
    Text(cr, p.title, ax.x0, top + 16, 12, true, 0);
    Text(cr, Number(vmax), ax.x0 - 6, y0 + 9, 10, false, 1);
    Text(cr, "0", ax.x0 - 6, y1, 10, false, 1);
    // The series as steps: a value holds until the next frame.
    cairo_set_line_width(cr, 1.5);
    for (size_t k = 0; k < p.series.size(); ++k) {
        const std::vector<double>& s = *p.series[k];
        SetColour(cr, p.colours[k]);
        bool open = false;
        for (size_t i = 0; i < n; ++i) {
            // A missing value ends the current stroke, so the curve shows a gap and not a line
            // bridging the frames around it.
            if (!std::isfinite(s[i])) {
                open = false;
                continue;
            }
            const double x = ax.X(i);
            const double y = Y(s[i]);
            if (open) {
                cairo_line_to(cr, x, y);
            } else {
                cairo_move_to(cr, x, y);
                open = true;
            }
            // Runs level to the next frame's position; the next finite value then adds the
            // vertical step there.
            cairo_line_to(cr, i + 1 < n ? ax.X(i + 1) : x, y);
        }
        cairo_stroke(cr);
    }
    // Legend, right-aligned in the title row, for panels with more than one series.
    if (p.series.size() > 1) {
        double x = ax.x1;
        // Works backwards from the right edge so the names still read in series order. The test
        // comes before the decrement takes effect, so the unsigned index ends cleanly at 0.
        for (size_t k = p.series.size(); k-- > 0;) {
            cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, 11);
            cairo_text_extents_t e;
            cairo_text_extents(cr, p.names[k], &e);
            x -= e.x_advance;
            SetColour(cr, kInk);
            Text(cr, p.names[k], x, top + 16, 11, false, 0);
            SetColour(cr, p.colours[k]);
            cairo_rectangle(cr, x - 18, top + 11, 14, 3);
            cairo_fill(cr);
            // Of these 30 pixels, 18 hold the colour bar and its gap to the name, and 12 separate
            // it from the next entry.
            x -= 30;
        }
    }
    // The data maximum, marked and labelled with its frame.
    if (std::isfinite(dataMax) && p.fixedMax <= 0) {
        const double mx = ax.X(maxAt);
        const double my = Y(dataMax);
        SetColour(cr, kInk);
        cairo_set_line_width(cr, 1);
        // The preceding stroke or fill has emptied the path. A current point left over from text
        // would be joined to the circle by a line.
        cairo_arc(cr, mx, my, 3, 0, 2 * M_PI);
        cairo_stroke(cr);
        // The label goes towards the side with more room, and its height is limited so that it
        // stays below the top of the plot.
        const bool right = mx < (ax.x0 + ax.x1) / 2;
        const std::string label = "max " + Number(dataMax) + " (frame " +
                                  std::to_string(maxAt < numbers.size() ? numbers[maxAt] : 0) + ")" +
                                  (p.series.size() > 1 ? std::string(", ") + p.names[maxSeries] : "");
        Text(cr, label, mx + (right ? 6 : -6), std::max(y0 + 11, my - 4), 10, false, right ? 0 : 1);
    }
}
#endif

}  // namespace

void SummaryPlot::Add(const FrameResult& r, const FrameTruth& truth)
{
    const bool s = r.stateCalled;
    numbers_.push_back(r.number);
    // NaN and not 0, because 0 is a real reading and would be drawn as one.
    state_.push_back(s ? r.state.motionState : NAN);
    speed_.push_back(s ? r.state.speedLevel : NAN);
    shift_.push_back(r.cameraOk ? r.camera.imageShift : NAN);
    ratio_.push_back(s ? static_cast<double>(r.state.motionRatio) : NAN);
    // A negative mean marks a frame without a flow value.
    flow_.push_back(r.meanFlow >= 0 ? r.meanFlow : NAN);
    flowRaw_.push_back(r.meanFlowRaw >= 0 ? r.meanFlowRaw : NAN);
    // Once set, it stays set: a single frame with raw flow gives the whole run a two-curve panel.
    haveRaw_ = haveRaw_ || r.meanFlowRaw >= 0;
    truthMoving_.push_back(truth.known && truth.objectMoving ? 1.0 : 0.0);
    haveTruth_ = haveTruth_ || truth.known;
}

void SummaryPlot::Render(std::vector<uint8_t>* rgb, int* width, int* height) const
{
    const size_t n = state_.size();
    // Three pixels per frame plus margins, within limits: 100 frames would need 390 and get 720,
    // 500 get 1590, and from 770 on the width stays at 2400.
    const int w = static_cast<int>(std::clamp<size_t>(n * 3 + kLeft + kRight, 720, 2400));
    // The 5 must match the number of panels built below: four fixed ones plus one of the two flow
    // variants.
    const int h = 5 * kPanelHeight + kBottom;
    // White throughout, which is also the finished picture when the drawing code is not built in.
    rgb->assign(static_cast<size_t>(w) * h * 3, 255);
    *width = w;
    *height = h;
#if QUORVEL_TOOL_HAVE_CAIRO
    std::vector<Panel> panels = {
        {"motion state (1: confirmed)", {&state_}, {kBlue}, {"state"}, 1.0},
        {"speed level", {&speed_}, {kBlue}, {"level"}, 3.0},
        {"image shift (px)", {&shift_}, {kBlue}, {"shift"}, 0},
        {"motion ratio (%)", {&ratio_}, {kBlue}, {"ratio"}, 0},
    };
    if (haveRaw_) {
        panels.push_back({"mean flow (quarter-size px per frame)",
                          {&flowRaw_, &flow_},
                          {kOrange, kBlue},
                          {"without compensation", "compensated"},
                          0});
    } else {
        panels.push_back({"mean flow (quarter-size px per frame)", {&flow_}, {kBlue}, {"flow"}, 0});
    }
    ReleaseFontCachesAtExit();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const FrameAxis ax = {static_cast<double>(kLeft), static_cast<double>(w - kRight), n};
    for (size_t k = 0; k < panels.size(); ++k) {
        DrawPanel(cr, ax, numbers_, truthMoving_, haveTruth_, static_cast<int>(k) * kPanelHeight, panels[k],
                  k + 1 == panels.size());
    }
    SetColour(cr, kInk);
    Text(cr, "frame", w - kRight, h - 3, 11, false, 1);
    cairo_destroy(cr);
    // cairo requires a flush before its pixel memory is read directly.
    cairo_surface_flush(surface);
    // RGB24 keeps each pixel in a native-endian 32-bit word: 0x00RRGGBB.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows may be padded, so they are stepped by stride and not by 4 * w.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = data + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            uint32_t px;
            // Copying the word avoids alignment and aliasing trouble. The shifts then work on its
            // value, whatever the byte order: 0x00123456 gives 0x12, 0x34, 0x56.
            std::memcpy(&px, row + 4 * x, 4);
            uint8_t* out = rgb->data() + (static_cast<size_t>(y) * w + x) * 3;
            out[0] = static_cast<uint8_t>(px >> 16);
            out[1] = static_cast<uint8_t>(px >> 8);
            out[2] = static_cast<uint8_t>(px);
        }
    }
    // data points into the surface, so it can be released only after the copy.
    cairo_surface_destroy(surface);
#endif
}

bool SummaryPlot::PngSupported()
{
#if QUORVEL_TOOL_HAVE_PNG && QUORVEL_TOOL_HAVE_CAIRO
    // Needs both libraries, the same condition under which WritePng renders a picture.
    return true;
#else
    return false;
#endif
}

bool SummaryPlot::WritePng(const std::string& path, std::string* error) const
{
#if QUORVEL_TOOL_HAVE_PNG && QUORVEL_TOOL_HAVE_CAIRO
    std::vector<uint8_t> rgb;
    int w = 0;
    int h = 0;
    Render(&rgb, &w, &h);
    return WriteRgbPng(rgb, w, h, path, error);
#elif QUORVEL_TOOL_HAVE_PNG
    *error = path + ": not written: this build of quorvel has no cairo";
    return false;
#else
    // With no picture to draw, an empty one is passed on, and both the result and the message come
    // from WriteRgbPng.
    return WriteRgbPng({}, 0, 0, path, error);
#endif
}

}  // namespace quorvel_tool
