// Truth files: what a person (or the demo scene) knows about a clip — the frames in which something moves, boxes
// of the moving things with their ids, and frames to leave out — in the versioned JSON format of
// docs/truth-format.md.
#ifndef QUORVEL_TOOLS_EVAL_TRUTH_H
#define QUORVEL_TOOLS_EVAL_TRUTH_H

#include <map>
#include <string>
#include <vector>

namespace quorvel_tool {

constexpr const char* kTruthFormat = "quorvel-truth";
constexpr int kTruthVersion = 1;

struct TruthBox {
    int id = 0;
    int box[4] = {0, 0, 0, 0};  // left, top, right, bottom in working-size pixels (right and bottom exclusive)
};

// Frames are named by the run's "number" (the clip's own numbering: a PGM file's number, else the 0-based index),
// or by "index" when the file says so.
struct ClipTruth {
    std::string name;
    bool byIndex = false;
    bool labelledRange = false;  // only frames in [labelledFirst, labelledLast] are scored
    long labelledFirst = 0;
    long labelledLast = 0;
    std::vector<std::pair<long, long>> moving;  // inclusive ranges
    std::vector<std::pair<long, long>> ignore;
    std::map<long, std::vector<TruthBox>> boxes;
    std::string note;

    bool Moving(long frame) const;
    bool Ignored(long frame) const;
    bool Labelled(long frame) const;
    const std::vector<TruthBox>* BoxesOf(long frame) const;
};

struct TruthFile {
    std::vector<ClipTruth> clips;
};

// Reads and checks a truth file. False with a message naming the file and what is wrong in it.
bool ReadTruthFile(const std::string& path, TruthFile* truth, std::string* error);
bool ParseTruthText(const std::string& text, const std::string& source, TruthFile* truth, std::string* error);
// The clip called `name`, or the only clip when `name` is empty. Null with a message otherwise.
const ClipTruth* FindClip(const TruthFile& truth, const std::string& name, const std::string& source,
                          std::string* error);

// The file's text: moving and ignored frames as ranges, boxes one per line.
std::string TruthJson(const std::vector<ClipTruth>& clips);

// Builds a clip's ranges from per-frame flags (frames given in order).
std::vector<std::pair<long, long>> RangesOf(const std::vector<long>& frames, const std::vector<bool>& flags);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_EVAL_TRUTH_H
