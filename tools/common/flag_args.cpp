/*
 * Walks a command line from a given index and hands each flag's value to the setter its name finds
 * in the table. SplitFlag cuts one flag and advances the index, then ApplyFlags looks the name up
 * and runs the setter. The first failure ends the walk, and setters that have already run are not
 * undone.
 */
#include "common/flag_args.h"

namespace quorvel_tool {
namespace {

// Takes the flag at args[*i] (--name=value, or --name and the next argument as its value) and moves *i past it.
bool SplitFlag(const std::vector<std::string>& args, size_t* i, std::string* name, std::string* value,
               std::string* error)
{
    const std::string& a = args[*i];
    if (a.compare(0, 2, "--") != 0) {
        *error = "unexpected argument \"" + a + "\" (flags start with --)";
        return false;
    }
    *name = a.substr(2);
    value->clear();
    // Only the first = splits: --a=b=c gives the name a and the value b=c.
    const size_t eq = name->find('=');
    if (eq != std::string::npos) {
        *value = name->substr(eq + 1);
        *name = name->substr(0, eq);
    } else if (*i + 1 < args.size()) {
        *value = args[++*i];
    } else {
        *error = "--" + *name + " needs a value";
        return false;
    }
    ++*i;
    return true;
}

}  // namespace

bool ApplyFlags(const std::vector<std::string>& args, size_t from, const FlagTable& flags, const std::string& help,
                std::string* error)
{
    std::string name;
    std::string value;
    for (size_t i = from; i < args.size();) {
        if (!SplitFlag(args, &i, &name, &value, error)) {
            return false;
        }
        const auto it = flags.find(name);
        if (it == flags.end()) {
            *error = "unknown flag --" + name + " (" + help + " lists them)";
            return false;
        }
        // Cleared so that an empty error after a refusal means the setter gave no reason and the
        // general message is needed.
        error->clear();
        if (!it->second(value)) {
            if (error->empty()) {
                *error = "--" + name + "=" + value + ": not a valid value (" + help + ")";
            }
            return false;
        }
    }
    return true;
}

}  // namespace quorvel_tool
