// The tool's flags on a command line: --name=value, or --name and the next argument as its value, each handed to the
// setter its name picks.
#ifndef QUORVEL_TOOLS_COMMON_FLAG_ARGS_H
#define QUORVEL_TOOLS_COMMON_FLAG_ARGS_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvel_tool {

// Takes one flag's value; false when the value is not one it accepts (it may then say why in the error it was given).
using FlagSetter = std::function<bool(const std::string&)>;
using FlagTable = std::map<std::string, FlagSetter>;

// Applies the flags args[from..] in order. An argument that is not a flag, a flag with no value, an unknown name or a
// value its setter refuses stops there with *error set; `help` names the help command the messages point to
// ("quorvel help").
bool ApplyFlags(const std::vector<std::string>& args, size_t from, const FlagTable& flags, const std::string& help,
                std::string* error);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_COMMON_FLAG_ARGS_H
