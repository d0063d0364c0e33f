/*
 * Maps chroma layouts to their tag names and back, and works out how many bytes follow the luma
 * plane in a frame. Both name lookups scan one table, so a layout added to the enum needs a row
 * there and a case in the plane-size switch. The byte count builds on the plane size, so the
 * rounding is decided in one place.
 */
#include "common/y4m_format.h"

namespace quorvel_tool {
namespace {

struct ChromaName {
    Y4mChroma chroma;
    const char* tag;
};

const ChromaName kNames[] = {
    {Y4mChroma::k420jpeg, "420jpeg"}, {Y4mChroma::k420paldv, "420paldv"}, {Y4mChroma::k420mpeg2, "420mpeg2"},
    {Y4mChroma::k420, "420"},         {Y4mChroma::k411, "411"},           {Y4mChroma::k422, "422"},
    {Y4mChroma::k444, "444"},         {Y4mChroma::k444alpha, "444alpha"}, {Y4mChroma::kMono, "mono"},
};

}  // namespace

bool ParseY4mChroma(const std::string& tag, Y4mChroma* chroma)
{
    for (const ChromaName& n : kNames) {
        if (tag == n.tag) {
            *chroma = n.chroma;
            return true;
        }
    }
    return false;
}

const char* Y4mChromaTag(Y4mChroma chroma)
{
    for (const ChromaName& n : kNames) {
        if (n.chroma == chroma) {
            return n.tag;
        }
    }
    return "?";
}

// Subsampled sizes round up so that an odd edge column or row still has chroma: 5 x 3 gives 3 x 2
// for the 420 layouts, and a width of 5 gives 2 for 411.
void Y4mChromaPlaneSize(Y4mChroma chroma, int width, int height, int* cw, int* ch)
{
    switch (chroma) {
        case Y4mChroma::k420jpeg:
        case Y4mChroma::k420paldv:
        case Y4mChroma::k420mpeg2:
        case Y4mChroma::k420:
            *cw = (width + 1) / 2;
            *ch = (height + 1) / 2;
            return;
        case Y4mChroma::k411:
            *cw = (width + 3) / 4;
            *ch = height;
            return;
        case Y4mChroma::k422:
            *cw = (width + 1) / 2;
            *ch = height;
            return;
        case Y4mChroma::k444:
        case Y4mChroma::k444alpha:
            *cw = width;
            *ch = height;
            return;
        case Y4mChroma::kMono: break;
    }
    *cw = 0;
    *ch = 0;
}

size_t Y4mChromaBytes(Y4mChroma chroma, int width, int height)
{
    int cw = 0;
    int ch = 0;
    Y4mChromaPlaneSize(chroma, width, height, &cw, &ch);
    size_t bytes = 2 * static_cast<size_t>(cw) * static_cast<size_t>(ch);
    // Alpha is full size: 4 x 2 takes 16 bytes of chroma and 8 of alpha, 24 in all.
    if (chroma == Y4mChroma::k444alpha) {
        bytes += static_cast<size_t>(width) * static_cast<size_t>(height);
    }
    return bytes;
}

}  // namespace quorvel_tool
