// The check that a kernel layer's files build on nothing above it: every quoted include in them is one of a few.
#ifndef QUORVEL_TESTS_KERNEL_LAYER_H
#define QUORVEL_TESTS_KERNEL_LAYER_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>

namespace quorvel_test {

// Whether a file name is one of the kernel layer's: a header or source whose name starts with one of `stems`.
inline bool IsKernelFile(const std::string& name, std::initializer_list<const char*> stems)
{
    const bool source = name.size() > 2 && (name.compare(name.size() - 2, 2, ".h") == 0 ||
                                            (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpp") == 0));
    for (const char* stem : stems) {
        if (source && name.rfind(stem, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The file named by a line `#include "..."` (spaces allowed around the hash), or empty for any other line.
inline std::string QuotedInclude(const std::string& line)
{
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') {
        return "";
    }
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) {
        return "";
    }
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"') {
        return "";
    }
    const size_t end = line.find('"', i + 1);
    return end == std::string::npos ? "" : line.substr(i + 1, end - i - 1);
}

// Expects every quoted include of the kernel files in `dir` (those named by `stems`) to be in `allowed`; returns
// how many kernel files it read, so that a caller can tell a check that found its files from one that found none.
inline int ExpectKernelFilesIncludeOnly(const std::string& dir, std::initializer_list<const char*> stems,
                                        const std::set<std::string>& allowed)
{
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!IsKernelFile(name, stems)) {
            continue;
        }
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const std::string included = QuotedInclude(line);
            if (!included.empty()) {
                EXPECT_TRUE(allowed.count(included) == 1) << name << " includes " << included;
            }
        }
    }
    return files;
}

}  // namespace quorvel_test

#endif  // QUORVEL_TESTS_KERNEL_LAYER_H
