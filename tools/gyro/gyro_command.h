// `quorvel gyro check` and `quorvel gyro sync`: their command lines and what they print; and the sync that
// `quorvel run --gyro-sync=auto` runs before the clip.
#ifndef QUORVEL_TOOLS_GYRO_GYRO_COMMAND_H
#define QUORVEL_TOOLS_GYRO_GYRO_COMMAND_H

#include <cstdio>
#include <string>
#include <vector>

namespace quorvel_tool {

struct Options;

// args start after "gyro". Returns the exit code.
int GyroCommandMain(const std::vector<std::string>& args, FILE* out, FILE* err);
std::string GyroUsageText();

// For `run --gyro-sync=auto`: syncs the run's clip and log, then sets the run's clock offset, axes and focal length
// (those the user did not fix). False with a message and the exit code to end with when the sync cannot decide.
bool SyncBeforeRun(Options* options, FILE* log, std::string* error, int* exitCode);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_GYRO_GYRO_COMMAND_H
