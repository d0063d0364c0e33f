// The YUV4MPEG2 chroma layouts this tool reads and writes, and the plane sizes that follow from them.
#ifndef QUORVEL_TOOLS_COMMON_Y4M_FORMAT_H
#define QUORVEL_TOOLS_COMMON_Y4M_FORMAT_H

#include <cstddef>
#include <string>

namespace quorvel_tool {

enum class Y4mChroma {
    k420jpeg,  // also the default when a stream names no colourspace
    k420paldv,
    k420mpeg2,
    k420,
    k411,
    k422,
    k444,
    k444alpha,
    kMono,
};

// Parses the value of a C tag ("420jpeg", "mono", ...). 8-bit layouts only; returns false for anything else.
bool ParseY4mChroma(const std::string& tag, Y4mChroma* chroma);
const char* Y4mChromaTag(Y4mChroma chroma);

// Bytes of one frame's planes after the luma plane (both chroma planes, and alpha for 444alpha).
size_t Y4mChromaBytes(Y4mChroma chroma, int width, int height);
// Size of one chroma plane; 0 x 0 for mono.
void Y4mChromaPlaneSize(Y4mChroma chroma, int width, int height, int* cw, int* ch);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_COMMON_Y4M_FORMAT_H
