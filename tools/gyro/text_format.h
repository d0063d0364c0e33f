// One number in a message, printf-formatted (the reports and the doubts are built from such pieces).
#ifndef QUORVEL_TOOLS_GYRO_TEXT_FORMAT_H
#define QUORVEL_TOOLS_GYRO_TEXT_FORMAT_H

#include <cstdio>
#include <string>

namespace quorvel_tool {

inline std::string Fmt(const char* format, double value)
{
    char buf[96];
    std::snprintf(buf, sizeof(buf), format, value);
    return buf;
}

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_GYRO_TEXT_FORMAT_H
