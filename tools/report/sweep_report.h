// A sweep's report.html: the trade-off of recall against false alarms per minute with the Pareto front, the best
// setting for the chosen metric, and every combination with its numbers and links to its runs' own reports.
#ifndef QUORVEL_TOOLS_REPORT_SWEEP_REPORT_H
#define QUORVEL_TOOLS_REPORT_SWEEP_REPORT_H

#include <string>
#include <vector>

#include "eval/metrics.h"

namespace quorvel_tool {

struct SweepRow {
    std::string label;                // "of-thred=0.3 motion-on-frames=2"
    std::vector<std::string> values;  // one per varied flag
    EvalTotals totals;
    long failedRuns = 0;
    bool front = false;
    bool best = false;
    std::vector<std::string> runReports;  // relative links, one per clip
};

struct SweepTable {
    std::vector<std::string> flags;  // the varied flags
    std::vector<std::string> clips;
    std::vector<SweepRow> rows;
    std::string metric;
    std::string command;
    size_t gridSize = 0;
};

// The value of a metric named as for --metric.
double MetricOf(const EvalTotals& t, const std::string& metric);

std::string SweepReportHtml(const SweepTable& table);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_REPORT_SWEEP_REPORT_H
