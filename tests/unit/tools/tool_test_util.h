// Scratch folders and small file helpers for the tool's tests.
#ifndef QUORVEL_TESTS_UNIT_TOOLS_TOOL_TEST_UTIL_H
#define QUORVEL_TESTS_UNIT_TOOLS_TOOL_TEST_UTIL_H

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel_tool_test {

// Folders made by ScratchDir, removed when the test binary ends (the demo runs write 100 MB of overlay each) unless
// QUORVEL_KEEP_TEST_OUTPUT is set, for a look at what a failing test wrote.
class ScratchRegistry {
public:
    static ScratchRegistry& Get()
    {
        static ScratchRegistry r;
        return r;
    }
    void Add(const std::string& dir) { dirs_.push_back(dir); }
    ~ScratchRegistry()
    {
        if (std::getenv("QUORVEL_KEEP_TEST_OUTPUT") != nullptr) {
            return;
        }
        for (const std::string& d : dirs_) {
            const std::string cmd = "rm -rf '" + d + "' '" + d + "_'*";
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "cannot remove %s\n", d.c_str());
            }
        }
    }

private:
    std::vector<std::string> dirs_;
};

// A fresh folder per test, named after it.
inline std::string ScratchDir()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    const std::string dir = ::testing::TempDir() + "quorvel_tool_" + std::to_string(::getpid()) + "_" + name;
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "cannot clear " << dir;
    }
    ::mkdir(dir.c_str(), 0777);
    ScratchRegistry::Get().Add(dir);
    return dir;
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

inline long FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

}  // namespace quorvel_tool_test

#endif  // QUORVEL_TESTS_UNIT_TOOLS_TOOL_TEST_UTIL_H
