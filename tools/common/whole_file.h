// Files the tool writes in one piece: a text (a JSON, a CSV, a page) and an RGB picture as PNG.
#ifndef QUORVEL_TOOLS_COMMON_WHOLE_FILE_H
#define QUORVEL_TOOLS_COMMON_WHOLE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel_tool {

// Creates or truncates `path` and writes `text`; false with a message naming the path when it cannot.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error);

// Writes `rgb` (w x h pixels, 3 bytes each, rows packed) as a PNG; false with a message naming the path when the
// file cannot be written or this build has no libpng.
bool WriteRgbPng(const std::vector<uint8_t>& rgb, int w, int h, const std::string& path, std::string* error);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_COMMON_WHOLE_FILE_H
