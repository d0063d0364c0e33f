#include "output/summary_plot.h"

#if QUORVEL_TOOL_HAVE_PNG
#include <png.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "output/bitmap_font.h"

namespace quorvel_tool {
namespace {

constexpr int kPanelHeight = 110;
constexpr int kLeft = 70;
constexpr int kRight = 20;
constexpr int kTitle = 22;
constexpr int kBottom = 30;
constexpr uint32_t kBlue = 0x1f5fbf;
constexpr uint32_t kOrange = 0xe07000;

void Put(std::vector<uint8_t>* rgb, int width, int height, int x, int y, uint32_t c)
{
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return;
    }
    uint8_t* p = rgb->data() + (static_cast<size_t>(y) * width + x) * 3;
    p[0] = static_cast<uint8_t>(c >> 16);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c);
}

std::string Number(double v)
{
    char buf[32];
    if (v >= 100 || v == std::floor(v)) {
        std::snprintf(buf, sizeof(buf), "%.0f", v);
    } else {
        std::snprintf(buf, sizeof(buf), "%.2f", v);
    }
    return buf;
}

}  // namespace

void SummaryPlot::Add(const FrameResult& r, const FrameTruth& truth)
{
    const bool s = r.stateCalled;
    state_.push_back(s ? r.state.motionState : NAN);
    speed_.push_back(s ? r.state.speedLevel : NAN);
    shift_.push_back(r.cameraOk ? r.camera.imageShift : NAN);
    ratio_.push_back(s ? static_cast<double>(r.state.motionRatio) : NAN);
    flow_.push_back(r.meanFlow >= 0 ? r.meanFlow : NAN);
    flowRaw_.push_back(r.meanFlowRaw >= 0 ? r.meanFlowRaw : NAN);
    haveRaw_ = haveRaw_ || r.meanFlowRaw >= 0;
    truthMoving_.push_back(truth.known && truth.objectMoving ? 1.0 : 0.0);
    haveTruth_ = haveTruth_ || truth.known;
}

void SummaryPlot::DrawPanel(std::vector<uint8_t>* rgb, int width, int top, int height, const Panel& p) const
{
    const int imgH = static_cast<int>(rgb->size() / 3 / width);
    const int x0 = kLeft;
    const int x1 = width - kRight;
    const int y0 = top + kTitle;
    const int y1 = top + height - 8;
    const size_t n = state_.size();
    double vmax = p.fixedMax;
    if (vmax <= 0) {
        for (const auto* s : p.series) {
            for (double v : *s) {
                if (std::isfinite(v)) {
                    vmax = std::max(vmax, v);
                }
            }
        }
        vmax = vmax > 0 ? vmax * 1.1 : 1.0;
    }
    auto X = [&](size_t i) {
        return n <= 1 ? x0 : x0 + static_cast<int>(std::lround(static_cast<double>(i) * (x1 - x0) / (n - 1)));
    };
    auto Y = [&](double v) { return y1 - static_cast<int>(std::lround(std::min(v, vmax) / vmax * (y1 - y0))); };
    // Frames where the demo's object moves, shaded, so the decision can be read against the truth.
    if (haveTruth_) {
        for (size_t i = 0; i < n; ++i) {
            if (truthMoving_[i] > 0) {
                const int xa = X(i);
                const int xb = i + 1 < n ? X(i + 1) : xa + 1;
                for (int x = xa; x < xb; ++x) {
                    for (int y = y0; y <= y1; ++y) {
                        Put(rgb, width, imgH, x, y, 0xdcecdc);
                    }
                }
            }
        }
    }
    for (int x = x0; x <= x1; ++x) {
        Put(rgb, width, imgH, x, y1, 0x000000);
        Put(rgb, width, imgH, x, y0, 0xd0d0d0);
    }
    for (int y = y0; y <= y1; ++y) {
        Put(rgb, width, imgH, x0, y, 0x000000);
    }
    auto plot = [&](uint32_t c) { return [=, &rgb](int x, int y) { Put(rgb, width, imgH, x, y, c); }; };
    DrawText(p.title, x0, top + 6, 2, plot(0x000000));
    DrawText(Number(vmax), 4, y0, 1, plot(0x000000));
    DrawText("0", 4, y1 - kGlyphHeight, 1, plot(0x000000));
    for (size_t k = 0; k < p.series.size(); ++k) {
        const std::vector<double>& s = *p.series[k];
        bool havePrev = false;
        int px = 0;
        int py = 0;
        for (size_t i = 0; i < n; ++i) {
            if (!std::isfinite(s[i])) {
                havePrev = false;
                continue;
            }
            const int x = X(i);
            const int y = Y(s[i]);
            if (havePrev) {
                // Steps: the value holds until the next frame.
                for (int xx = std::min(px, x); xx <= std::max(px, x); ++xx) {
                    Put(rgb, width, imgH, xx, py, p.colours[k]);
                }
                for (int yy = std::min(py, y); yy <= std::max(py, y); ++yy) {
                    Put(rgb, width, imgH, x, yy, p.colours[k]);
                }
            } else {
                Put(rgb, width, imgH, x, y, p.colours[k]);
            }
            havePrev = true;
            px = x;
            py = y;
        }
    }
}

void SummaryPlot::Render(std::vector<uint8_t>* rgb, int* width, int* height) const
{
    const size_t n = state_.size();
    const int w = static_cast<int>(std::clamp<size_t>(n * 3 + kLeft + kRight, 720, 2400));
    std::vector<Panel> panels = {
        {"MOTION STATE", {&state_}, {kBlue}, 1.0},
        {"SPEED LEVEL", {&speed_}, {kBlue}, 3.0},
        {"IMAGE SHIFT (PX)", {&shift_}, {kBlue}, 0},
        {"MOTION RATIO (%)", {&ratio_}, {kBlue}, 0},
    };
    if (haveRaw_) {
        panels.push_back({"MEAN FLOW (PX): BLUE WARPED, ORANGE NOT WARPED", {&flowRaw_, &flow_}, {kOrange, kBlue}, 0});
    } else {
        panels.push_back({"MEAN FLOW (PX)", {&flow_}, {kBlue}, 0});
    }
    const int h = static_cast<int>(panels.size()) * kPanelHeight + kBottom;
    rgb->assign(static_cast<size_t>(w) * h * 3, 255);
    for (size_t k = 0; k < panels.size(); ++k) {
        DrawPanel(rgb, w, static_cast<int>(k) * kPanelHeight, kPanelHeight, panels[k]);
    }
    auto black = [&](int x, int y) { Put(rgb, w, h, x, y, 0x000000); };
    DrawText("FRAME 0", kLeft, h - kBottom + 10, 1, black);
    const std::string last = std::to_string(n > 0 ? n - 1 : 0);
    DrawText(last, w - kRight - static_cast<int>(last.size()) * kGlyphAdvance, h - kBottom + 10, 1, black);
    *width = w;
    *height = h;
}

bool SummaryPlot::PngSupported()
{
#if QUORVEL_TOOL_HAVE_PNG
    return true;
#else
    return false;
#endif
}

bool SummaryPlot::WritePng(const std::string& path, std::string* error) const
{
#if QUORVEL_TOOL_HAVE_PNG
    std::vector<uint8_t> rgb;
    int w = 0;
    int h = 0;
    Render(&rgb, &w, &h);
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), w * 3, nullptr) == 0) {
        *error = path + ": cannot write PNG: " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
#else
    *error = path + ": not written: this build of quorvel has no libpng";
    return false;
#endif
}

}  // namespace quorvel_tool
