/*
 * Supplies the generic pieces a report page is built from: text escaping, picture encoding, number
 * formatting and the frame with its style and script. A picture goes through EncodePng and then
 * Base64 to become a data URI, which the page's content policy accepts. The script in the page
 * reads data attributes and polyline points from the chart markup, so those names are a contract
 * with the code that draws the charts.
 */
#include "report/html_parts.h"

#if QUORVEL_TOOL_HAVE_PNG
#include <png.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>

namespace quorvel_tool {

// Both quote characters are replaced as well, so the result fits in element text and in quoted
// attributes. Escape a text once only: a second pass turns "&lt;" into "&amp;lt;", which the
// reader sees as "&lt;".
std::string HtmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Base64(const uint8_t* data, size_t size)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each group of three input bytes, full or not, becomes four characters: 4 bytes need (4 + 2)
    // / 3 * 4 = 8.
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t a = data[i];
        // Bytes missing from the last group count as zero, and the '=' signs below tell the
        // decoder how many to drop. The single byte 0x4D gives v = 0x4D0000, digits 19 and 16, and
        // so "TQ==".
        const uint32_t b = i + 1 < size ? data[i + 1] : 0;
        const uint32_t c = i + 2 < size ? data[i + 2] : 0;
        const uint32_t v = (a << 16) | (b << 8) | c;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < size ? kDigits[v & 63] : '=';
    }
    return out;
}

// Follows the same switch as EncodePng, so a caller can explain the absence of pictures once
// instead of failing on each of them.
bool PngEncodingAvailable()
{
#if QUORVEL_TOOL_HAVE_PNG
    return true;
#else
    return false;
#endif
}

bool EncodePng(const uint8_t* pixels, int width, int height, bool rgb, std::vector<uint8_t>* png)
{
#if QUORVEL_TOOL_HAVE_PNG
    png_image image;
    // libpng expects its opaque pointer to be null and unused fields to be zero before the first
    // call, so the structure is cleared before the version is set.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // Rows are tightly packed with one byte per channel, so a row of 160 pixels takes 480 bytes in
    // RGB and 160 in grey.
    const int stride = rgb ? 3 * width : width;
    png_alloc_size_t size = 0;
    // With no output buffer this call only reports in `size` how many bytes the picture needs. The
    // second call then writes into a buffer of that size.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels, stride, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    png->resize(size);
    if (png_image_write_to_memory(&image, png->data(), &size, 0, pixels, stride, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    // The second call sets `size` to the bytes really written, so any spare room is cut off.
    png->resize(size);
    return true;
#else
    (void)pixels;
    (void)width;
    (void)height;
    (void)rgb;
    // Leaves no bytes from an earlier picture in the caller's buffer.
    png->clear();
    return false;
#endif
}

// The value is rounded first and trimmed afterwards: with three digits, 0.5 becomes "0.500" and
// then "0.5", and 2 becomes "2.000" and then "2".
std::string ShortNumber(double v, int digits)
{
    if (std::isnan(v)) {
        return "-";
    }
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.*f", digits, v);
    std::string s = buf;
    // Zeros are dropped only after a decimal point. With digits = 0 there is none, so 120 stays
    // "120" and does not shrink to "12".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') {
            s.pop_back();
        }
        if (!s.empty() && s.back() == '.') {
            s.pop_back();
        }
    }
    // A small negative value can round to zero and keep its sign: -0.0001 becomes "-0.000", then
    // "-0", and is shown as "0".
    return s == "-0" ? "0" : s;
}

namespace {

// Class names and ids here are shared with the report markup and the script, so a rename has to be
// made in all of them. The error box is hidden by :empty, so it appears as soon as the script
// records its first error.
const char kStyle[] = R"(
body { font: 14px/1.4 system-ui, -apple-system, "Segoe UI", "DejaVu Sans", sans-serif; margin: 24px; color: #1d2330;
       background: #fafbfc; max-width: 1000px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 1px solid #d8dde6; padding-bottom: 4px; }
.sub { color: #5a6475; margin: 0 0 16px; }
table.numbers { border-collapse: collapse; margin: 4px 0 8px; }
table.numbers td, table.numbers th { padding: 3px 12px 3px 0; text-align: left; vertical-align: top; }
table.numbers th { color: #5a6475; font-weight: normal; }
table.grid { border-collapse: collapse; font-size: 13px; }
table.grid td, table.grid th { border: 1px solid #d8dde6; padding: 2px 8px; text-align: right; }
table.grid th { background: #eef1f5; }
table.grid tr.front td { background: #fff4d6; }
table.grid tr.best td { font-weight: bold; }
.chart { display: block; background: #fff; border: 1px solid #d8dde6; margin: 6px 0 2px; }
.chart .axis text, .chart text { font: 11px system-ui, "DejaVu Sans", sans-serif; fill: #3c4454; }
.chart .title { font-size: 13px; font-weight: 600; fill: #1d2330; }
.chart .grid line { stroke: #e8ebf0; }
.chart .cursor { stroke: #1d2330; stroke-width: 1; stroke-dasharray: 3 3; pointer-events: none; }
.legend span { display: inline-block; margin-right: 14px; font-size: 12px; }
.legend i { display: inline-block; width: 14px; height: 3px; vertical-align: middle; margin-right: 4px; }
#tip { position: fixed; pointer-events: none; background: #1d2330; color: #fff; font-size: 12px; padding: 4px 8px;
       border-radius: 4px; display: none; white-space: pre; z-index: 10; }
.thumbs { display: flex; flex-wrap: wrap; gap: 12px; }
.thumbs figure { margin: 0; background: #fff; border: 1px solid #d8dde6; padding: 4px; }
.thumbs figcaption { font-size: 12px; color: #3c4454; }
code, pre { font: 12px ui-monospace, "DejaVu Sans Mono", monospace; }
pre.flags { background: #fff; border: 1px solid #d8dde6; padding: 8px; white-space: pre-wrap; }
#report-errors:empty { display: none; }
#report-errors { color: #a00; }
)";

// Records script errors on the page itself (a test reads them from the DOM), links a cursor across the charts
// and shows the values under the mouse, and counts what each chart drew.
const char kScript[] = R"(
(function () {
  var errors = document.getElementById('report-errors');
  function record(text) { errors.textContent += text + '\n'; }
  window.addEventListener('error', function (e) { record('error: ' + e.message); });
  var tip = document.getElementById('tip');
  var charts = Array.prototype.slice.call(document.querySelectorAll('svg.chart'));
  function seriesOf(svg) {
    return Array.prototype.slice.call(svg.querySelectorAll('polyline[data-series]'));
  }
  function nearest(line, x) {
    var pts = line.points, best = -1, bestD = 1e9;
    for (var i = 0; i < pts.numberOfItems; i++) {
      var d = Math.abs(pts.getItem(i).x - x);
      if (d < bestD) { bestD = d; best = i; }
    }
    return best;
  }
  charts.forEach(function (svg) {
    var x0 = +svg.dataset.x0, x1 = +svg.dataset.x1, f0 = +svg.dataset.f0, f1 = +svg.dataset.f1;
    svg.addEventListener('mousemove', function (ev) {
      var box = svg.getBoundingClientRect();
      var x = (ev.clientX - box.left) * (svg.viewBox.baseVal.width / box.width);
      if (x < x0 || x > x1) { tip.style.display = 'none'; return; }
      var lines = [];
      var label = svg.dataset.xname || 'frame';
      var xv = f0 + (x - x0) / (x1 - x0) * (f1 - f0);
      seriesOf(svg).forEach(function (line) {
        var i = nearest(line, x);
        if (i < 0) { return; }
        var vals = line.dataset.values ? line.dataset.values.split(',') : null;
        var xs = line.dataset.x ? line.dataset.x.split(',') : null;
        if (xs) { xv = xs[i]; }
        lines.push(line.dataset.series + ': ' + (vals ? vals[i] : ''));
      });
      if (svg.dataset.cursor === 'linked') {
        charts.forEach(function (other) {
          var c = other.querySelector('line.cursor');
          if (c && other.dataset.cursor === 'linked') {
            var ox = +other.dataset.x0 + (xv - +other.dataset.f0) / (+other.dataset.f1 - +other.dataset.f0) *
                     (+other.dataset.x1 - +other.dataset.x0);
            c.setAttribute('x1', ox); c.setAttribute('x2', ox); c.style.display = '';
          }
        });
      }
      tip.textContent = label + ' ' + xv + '\n' + lines.join('\n');
      tip.style.display = 'block';
      tip.style.left = (ev.clientX + 14) + 'px';
      tip.style.top = (ev.clientY + 10) + 'px';
    });
    svg.addEventListener('mouseleave', function () { tip.style.display = 'none'; });
  });
  var counts = {};
  charts.forEach(function (svg) {
    var c = {};
    seriesOf(svg).forEach(function (line) { c[line.dataset.series] = line.points.numberOfItems; });
    var marks = svg.querySelectorAll('circle[data-point]').length;
    if (marks) { c.markers = marks; }
    counts[svg.id] = c;
  });
  document.getElementById('report-check').textContent = JSON.stringify(counts);
})();
)";

}  // namespace

// `body` goes in as markup without escaping, so the caller must already have escaped any text
// inside it. The content policy allows inline style and script and data: images and blocks
// everything else, so a picture or script given by an outside address would not load.
std::string HtmlPage(const std::string& title, const std::string& body)
{
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n<title>";
    page += HtmlEscape(title);
    page += "</title>\n<style>";
    page += kStyle;
    page += "</style>\n</head>\n<body>\n<pre id=\"report-errors\"></pre>\n<div id=\"tip\"></div>\n";
    page += body;
    // The script runs as soon as it is parsed and looks up the charts, the tip, the error box and
    // this element straight away. It therefore has to follow all of them; in the head it would
    // find none.
    page += "\n<pre id=\"report-check\" hidden></pre>\n<script>";
    page += kScript;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace quorvel_tool
