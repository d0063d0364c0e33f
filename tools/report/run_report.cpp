#include "report/run_report.h"

namespace quorvel_tool {

bool WriteRunReport(const Options&, const FrameCollector&, const ClipTruth*, const EvalResult*, std::string*)
{
    return true;
}

}  // namespace quorvel_tool
