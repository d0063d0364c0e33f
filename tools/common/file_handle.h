// One owner per open file: whatever path a function leaves by, the file is closed once.
#ifndef QUORVEL_TOOLS_COMMON_FILE_HANDLE_H
#define QUORVEL_TOOLS_COMMON_FILE_HANDLE_H

#include <cstdio>
#include <memory>
#include <string>

namespace quorvel_tool {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

using FileHandle = std::unique_ptr<FILE, FileCloser>;

inline FileHandle OpenFile(const std::string& path, const char* mode)
{
    return FileHandle(std::fopen(path.c_str(), mode));
}

// For a file written to: closes it now and says whether the last buffered bytes reached it, which only the
// close can tell. An empty handle closes successfully.
inline bool CloseFile(FileHandle& file)
{
    FILE* raw = file.release();
    return raw == nullptr || std::fclose(raw) == 0;
}

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_COMMON_FILE_HANDLE_H
