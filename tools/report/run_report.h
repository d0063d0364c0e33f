// report.html: one self-contained page per run (no network, no external file) with the summary numbers, charts
// of the run over time with the truth shaded, pictures of the frames where motion starts and ends, and the flags.
#ifndef QUORVEL_TOOLS_REPORT_RUN_REPORT_H
#define QUORVEL_TOOLS_REPORT_RUN_REPORT_H

#include <string>

#include "cli/options.h"
#include "eval/metrics.h"
#include "eval/run_folder.h"
#include "eval/truth.h"
#include "report/frame_collector.h"

namespace quorvel_tool {

// Reads DIR's frames.jsonl, summary.json and run.json back and writes DIR/report.html.
bool WriteRunReport(const std::string& dir, const FrameCollector& collector, const ClipTruth* truth,
                    const EvalResult* eval, std::string* error);

// Draws DIR/report.html again with a truth and its scores (after `quorvel eval`), keeping the pictures of the
// report the run wrote. False when there is no such report (nothing is written then) or it cannot be written.
bool RedrawRunReport(const std::string& dir, const ClipTruth& truth, const EvalResult& eval, std::string* error);

// The pictures of a report this tool wrote, as thumbnails (the ROI from the run's records).
void ReadReportPictures(const std::string& html, const RecordedRun& run, FrameCollector* collector);

// The page itself, from what was read (tests call it directly).
std::string RunReportHtml(const RecordedRun& run, const std::string& summaryJson, const FrameCollector& collector,
                          const ClipTruth* truth, const EvalResult* eval);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_REPORT_RUN_REPORT_H
