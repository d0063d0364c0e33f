#include "sweep/sweep_command.h"

namespace quorvel_tool {

std::string SweepUsageText() { return "usage: quorvel sweep\n"; }

int SweepCommand(const std::vector<std::string>&, const std::string&, FILE* out)
{
    std::fputs(SweepUsageText().c_str(), out);
    return 2;
}

}  // namespace quorvel_tool
