/*
 * Writes a finished text or picture to disk in one call and reports failure as false with a
 * message that starts with the path. Text goes through a FileHandle, so an early return still
 * closes the file. Pictures go through libpng's simplified API, or fail at once in a build without
 * it.
 */
#include "common/whole_file.h"

#if QUORVEL_TOOL_HAVE_PNG
#include <png.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_handle.h"

namespace quorvel_tool {

bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error)
{
    FileHandle file = OpenFile(path, "wb");
    if (!file) {
        *error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // CloseFile comes first so that the file is closed even after a short write.
    if (!CloseFile(file) || !written) {
        *error = path + ": write failed";
        return false;
    }
    return true;
}

bool WriteRgbPng(const std::vector<uint8_t>& rgb, int w, int h, const std::string& path, std::string* error)
{
#if QUORVEL_TOOL_HAVE_PNG
    // A 4 x 2 picture needs 24 bytes; with fewer, libpng would read past the buffer.
    if (w <= 0 || h <= 0 || rgb.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 3) {
        *error = path + ": not written: no picture to write";
        return false;
    }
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
    (void)rgb;
    (void)w;
    (void)h;
    *error = path + ": not written: this build of quorvel has no libpng";
    return false;
#endif
}

}  // namespace quorvel_tool
