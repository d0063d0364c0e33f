/*
 * Finds the footage directory and reads 8-bit binary PGM frames. ReadPgm sets width and height
 * only on success, though a short file has already resized the pixel vector.
 */
#include "support/test_data.h"

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace quorvel_test {

std::string DataDir()
{
    const char* env = std::getenv("QUORVEL_DATA_DIR");
    // The environment variable takes precedence over the path compiled in.
    std::string dir = env != nullptr ? env : QUORVEL_DATA_DIR;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return "";
    }
    return dir;
}

bool ReadPgm(const std::string& path, int* width, int* height, std::vector<uint8_t>* pixels)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string magic;
    in >> magic;
    if (magic != "P5") {
        return false;
    }
    int w = 0;
    int h = 0;
    int maxval = 0;
    // Skips whitespace and '#' lines before each header number.
    auto skipComments = [&in]() {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string line;
            std::getline(in, line);
            in >> std::ws;
        }
    };
    skipComments();
    in >> w;
    skipComments();
    in >> h;
    skipComments();
    in >> maxval;
    // Takes exactly one separator byte; skipping more could swallow leading pixels whose values
    // equal whitespace.
    in.get();
    if (!in || w <= 0 || h <= 0 || maxval != 255) {
        return false;
    }
    pixels->resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    in.read(reinterpret_cast<char*>(pixels->data()), static_cast<std::streamsize>(pixels->size()));
    if (!in) {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

}  // namespace quorvel_test
