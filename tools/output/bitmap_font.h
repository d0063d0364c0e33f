// A 5 x 7 pixel font (capitals, digits and a little punctuation) for the labels of the plot and the overlay.
#ifndef QUORVEL_TOOLS_OUTPUT_BITMAP_FONT_H
#define QUORVEL_TOOLS_OUTPUT_BITMAP_FONT_H

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel_tool {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;

// Seven rows of the glyph, bit 4 the leftmost pixel. Lower case is drawn as upper case; unknown characters blank.
const uint8_t* GlyphRows(char c);

// Calls plot(x, y) for every set pixel of `text` drawn with its top-left corner at (x, y), each font pixel `scale`
// pixels wide.
void DrawText(const std::string& text, int x, int y, int scale, const std::function<void(int, int)>& plot);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_OUTPUT_BITMAP_FONT_H
