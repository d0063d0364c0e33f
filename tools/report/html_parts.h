// Pieces of a self-contained HTML page: escaping, base64 data URIs of PNG pictures, the page frame with its
// stylesheet and the script that makes the charts answer the mouse and records any script error on the page.
#ifndef QUORVEL_TOOLS_REPORT_HTML_PARTS_H
#define QUORVEL_TOOLS_REPORT_HTML_PARTS_H

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel_tool {

std::string HtmlEscape(const std::string& text);
std::string Base64(const uint8_t* data, size_t size);

// A grey or RGB picture as PNG bytes; false without libpng (the report then says so instead of showing it).
bool EncodePng(const uint8_t* pixels, int width, int height, bool rgb, std::vector<uint8_t>* png);
bool PngEncodingAvailable();

// A number for a person: up to `digits` decimals, trailing zeros dropped; "-" for NaN.
std::string ShortNumber(double v, int digits = 3);

// The page: <head> with the stylesheet, the body, and the script at its end. `title` is escaped here.
std::string HtmlPage(const std::string& title, const std::string& body);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_REPORT_HTML_PARTS_H
