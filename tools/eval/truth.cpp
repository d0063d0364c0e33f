/*
 * Parses and checks truth files, answers per-frame questions about a clip, and writes clips back
 * as text. ReadTruthFile loads the bytes for ParseTruthText, which checks the header and calls
 * ReadClip for each clip; that in turn uses ReadRanges and ReadBoxes. Each level extends a
 * location string, so a message can name a spot such as "t.json: clips[0].moving[2]", and the
 * first error ends the parse. In the other direction RangesOf folds per-frame flags into ranges
 * and TruthJson prints them under the keys ReadClip accepts.
 */
#include "eval/truth.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "output/json_writer.h"

namespace quorvel_tool {
namespace {

using nlohmann::json;

// Both ends belong to the range. The list is scanned in full, so ranges may overlap or stand in
// any order.
bool InRanges(const std::vector<std::pair<long, long>>& ranges, long frame)
{
    for (const auto& r : ranges) {
        if (frame >= r.first && frame <= r.second) {
            return true;
        }
    }
    return false;
}

// Goes by how the number is written: 5 and -5 pass, while 5.0 is parsed as a floating-point value
// and is refused.
bool IsWholeNumber(const json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

// "moving" and "ignore": a list of [first, last] pairs (inclusive) or single frame numbers.
bool ReadRanges(const json& v, const std::string& where, std::vector<std::pair<long, long>>* out, std::string* error)
{
    if (!v.is_array()) {
        *error = where + ": must be a list of frame numbers or [first, last] pairs";
        return false;
    }
    for (size_t i = 0; i < v.size(); ++i) {
        const json& e = v[i];
        const std::string at = where + "[" + std::to_string(i) + "]";
        if (IsWholeNumber(e)) {
            // A single number becomes a range of one frame: 7 is stored as (7, 7).
            out->emplace_back(e.get<long>(), e.get<long>());
        } else if (e.is_array() && e.size() == 2 && IsWholeNumber(e[0]) && IsWholeNumber(e[1])) {
            const long a = e[0].get<long>();
            const long b = e[1].get<long>();
            // Equal ends are fine, as in [4, 4]. A pair like [5, 3] is refused because no frame
            // could ever match it in InRanges.
            if (b < a) {
                *error = at + ": range ends before it starts";
                return false;
            }
            out->emplace_back(a, b);
        } else {
            *error = at + ": not a frame number or a [first, last] pair of whole numbers";
            return false;
        }
    }
    return true;
}

// Groups the flat list by frame: two entries for frame 12 end up as two elements under key 12, in
// file order. Ids are not compared, so a repeated id in one frame is accepted.
bool ReadBoxes(const json& v, const std::string& where, ClipTruth* clip, std::string* error)
{
    if (!v.is_array()) {
        *error = where + ": must be a list of {\"frame\", \"id\", \"box\"} objects";
        return false;
    }
    for (size_t i = 0; i < v.size(); ++i) {
        const json& e = v[i];
        const std::string at = where + "[" + std::to_string(i) + "]";
        if (!e.is_object() || !e.contains("frame") || !IsWholeNumber(e["frame"]) || !e.contains("box")) {
            *error = at + ": needs a whole-number \"frame\" and a \"box\"";
            return false;
        }
        TruthBox b;
        // The id is optional, and boxes without one all get 0.
        if (e.contains("id")) {
            if (!IsWholeNumber(e["id"])) {
                *error = at + ".id: not a whole number";
                return false;
            }
            b.id = e["id"].get<int>();
        }
        const json& box = e["box"];
        // The list and size tests come before the element test, and all of them before the get
        // calls below, which would throw on a value of another type.
        if (!box.is_array() || box.size() != 4 ||
            !std::all_of(box.begin(), box.end(), [](const json& x) { return IsWholeNumber(x); })) {
            *error = at + ".box: must be [left, top, right, bottom] in whole pixels";
            return false;
        }
        for (int k = 0; k < 4; ++k) {
            b.box[k] = box[k].get<int>();
        }
        // With exclusive right and bottom, [10, 10, 20, 20] is 10 pixels wide and [10, 10, 10, 20]
        // has no width and is refused.
        if (b.box[2] <= b.box[0] || b.box[3] <= b.box[1]) {
            *error = at + ".box: empty (right must exceed left and bottom top; right and bottom are exclusive)";
            return false;
        }
        // The frame's list is created by its first box, so a key in the map always has at least
        // one box when filled here.
        clip->boxes[e["frame"].get<long>()].push_back(b);
    }
    return true;
}

// Fills the clip as it goes, so after a false return it may hold some of the fields.
bool ReadClip(const json& c, const std::string& where, ClipTruth* clip, std::string* error)
{
    static const char* const kKnown[] = {"name", "frame_key", "labelled", "moving", "ignore", "boxes", "note"};
    if (!c.is_object()) {
        *error = where + ": a clip must be an object";
        return false;
    }
    for (auto it = c.begin(); it != c.end(); ++it) {
        // A misspelt key stops the read instead of being dropped unnoticed. A key added to
        // TruthJson must be added to kKnown as well, or written files would no longer read back.
        if (std::find(std::begin(kKnown), std::end(kKnown), it.key()) == std::end(kKnown)) {
            *error = where + ": unknown key \"" + it.key() + "\" (docs/truth-format.md lists them)";
            return false;
        }
    }
    if (c.contains("name")) {
        if (!c["name"].is_string()) {
            *error = where + ".name: not a string";
            return false;
        }
        clip->name = c["name"].get<std::string>();
    }
    if (c.contains("note") && c["note"].is_string()) {
        clip->note = c["note"].get<std::string>();
    }
    if (c.contains("frame_key")) {
        const json& k = c["frame_key"];
        // Without the key byIndex stays false, which means "number". A value that is not a string
        // equals neither word and lands in the error.
        if (k == "index") {
            clip->byIndex = true;
        } else if (k != "number") {
            *error = where + ".frame_key: \"number\" (the clip's own numbering) or \"index\" (0-based)";
            return false;
        }
    }
    if (c.contains("labelled")) {
        const json& l = c["labelled"];
        if (!l.is_array() || l.size() != 2 || !IsWholeNumber(l[0]) || !IsWholeNumber(l[1]) ||
            l[1].get<long>() < l[0].get<long>()) {
            *error = where + ".labelled: must be [first, last] frame numbers";
            return false;
        }
        // A separate flag is needed because [0, 0] is a valid range and equals the initial values.
        clip->labelledRange = true;
        clip->labelledFirst = l[0].get<long>();
        clip->labelledLast = l[1].get<long>();
    }
    // The list must be there even when empty, so a clip in which nothing moves differs from one
    // where the list was forgotten.
    if (!c.contains("moving")) {
        *error = where + ": needs \"moving\" (an empty list when nothing moves)";
        return false;
    }
    if (!ReadRanges(c["moving"], where + ".moving", &clip->moving, error)) {
        return false;
    }
    if (c.contains("ignore") && !ReadRanges(c["ignore"], where + ".ignore", &clip->ignore, error)) {
        return false;
    }
    return !c.contains("boxes") || ReadBoxes(c["boxes"], where + ".boxes", clip, error);
}

}  // namespace

// These lookups do not consult byIndex: the caller has to pass the frame's index when it is set
// and its number otherwise.
bool ClipTruth::Moving(long frame) const { return InRanges(moving, frame); }
bool ClipTruth::Ignored(long frame) const { return InRanges(ignore, frame); }
bool ClipTruth::Labelled(long frame) const
{
    // Without a labelled range every frame counts as labelled; with one, both ends are included.
    return !labelledRange || (frame >= labelledFirst && frame <= labelledLast);
}
// Null when the frame has no boxes. The pointer leads into the clip's own map, so it must not
// outlive the clip.
const std::vector<TruthBox>* ClipTruth::BoxesOf(long frame) const
{
    const auto it = boxes.find(frame);
    return it == boxes.end() ? nullptr : &it->second;
}

// The format and version are checked before the clips are touched, so a file of another version is
// reported as such and not as a clip error. If a later clip fails, the earlier ones are already in
// truth; use it only after a true return.
bool ParseTruthText(const std::string& text, const std::string& source, TruthFile* truth, std::string* error)
{
    *truth = TruthFile();
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        *error = source + ": not JSON: " + e.what();
        return false;
    }
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != kTruthFormat) {
        *error = source + ": not a truth file (needs \"format\": \"" + kTruthFormat + "\")";
        return false;
    }
    if (!doc.contains("version") || !IsWholeNumber(doc["version"])) {
        *error = source + ": needs a whole-number \"version\"";
        return false;
    }
    // Only the exact version is accepted, older and newer ones alike being refused.
    if (doc["version"].get<long>() != kTruthVersion) {
        *error = source + ": version " + std::to_string(doc["version"].get<long>()) +
                 " is not known to this quorvel (it reads version " + std::to_string(kTruthVersion) + ")";
        return false;
    }
    if (!doc.contains("clips") || !doc["clips"].is_array() || doc["clips"].empty()) {
        *error = source + ": needs \"clips\", a list of at least one clip";
        return false;
    }
    for (size_t i = 0; i < doc["clips"].size(); ++i) {
        ClipTruth clip;
        if (!ReadClip(doc["clips"][i], source + ": clips[" + std::to_string(i) + "]", &clip, error)) {
            return false;
        }
        truth->clips.push_back(std::move(clip));
    }
    return true;
}

bool ReadTruthFile(const std::string& path, TruthFile* truth, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the truth file";
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseTruthText(ss.str(), path, truth, error);
}

// The result points into truth.clips, so truth must stay alive and its list unchanged while it is
// used. With duplicate names the first clip wins.
const ClipTruth* FindClip(const TruthFile& truth, const std::string& name, const std::string& source,
                          std::string* error)
{
    if (name.empty()) {
        if (truth.clips.size() == 1) {
            return &truth.clips[0];
        }
        *error = source + ": holds " + std::to_string(truth.clips.size()) + " clips; say which with --clip NAME";
        return nullptr;
    }
    for (const ClipTruth& c : truth.clips) {
        if (c.name == name) {
            return &c;
        }
    }
    *error = source + ": no clip named \"" + name + "\"";
    return nullptr;
}

// Frames 3, 4, 5, 8 with flags true, true, false, true give (3, 4) and (8, 8): 4 extends the range
// begun at 3, 5 is skipped, and 8 does not follow 4. If the lists differ in length, the surplus is
// ignored.
std::vector<std::pair<long, long>> RangesOf(const std::vector<long>& frames, const std::vector<bool>& flags)
{
    std::vector<std::pair<long, long>> ranges;
    for (size_t i = 0; i < frames.size() && i < flags.size(); ++i) {
        if (!flags[i]) {
            continue;
        }
        // Compares frame numbers, not positions, so a gap in the numbering also splits a range: 10
        // and 12, both flagged and adjacent in the list, become two. The emptiness test guards
        // back().
        if (!ranges.empty() && ranges.back().second + 1 == frames[i]) {
            ranges.back().second = frames[i];
        } else {
            ranges.emplace_back(frames[i], frames[i]);
        }
    }
    return ranges;
}

std::string TruthJson(const std::vector<ClipTruth>& clips)
{
    // Writes pairs throughout, even for one frame: "[[3, 4], [8, 8]]", or "[]" when there are
    // none.
    auto ranges = [](const std::vector<std::pair<long, long>>& rs) {
        std::string t = "[";
        for (size_t i = 0; i < rs.size(); ++i) {
            t += (i ? ", [" : "[") + std::to_string(rs[i].first) + ", " + std::to_string(rs[i].second) + "]";
        }
        return t + "]";
    };
    std::string t = "{\n  \"format\": \"" + std::string(kTruthFormat) +
                    "\",\n  \"version\": " + std::to_string(kTruthVersion) + ",\n  \"clips\": [";
    for (size_t c = 0; c < clips.size(); ++c) {
        const ClipTruth& clip = clips[c];
        t += c ? ",\n    {\n" : "\n    {\n";
        // No quotes are put around the name here, unlike the frame_key value, so they have to come
        // from Escape.
        t += "      \"name\": " + JsonWriter::Escape(clip.name) + ",\n";
        if (!clip.note.empty()) {
            t += "      \"note\": " + JsonWriter::Escape(clip.note) + ",\n";
        }
        t += std::string("      \"frame_key\": \"") + (clip.byIndex ? "index" : "number") + "\",\n";
        if (clip.labelledRange) {
            t += "      \"labelled\": [" + std::to_string(clip.labelledFirst) + ", " +
                 std::to_string(clip.labelledLast) + "],\n";
        }
        // Written even when empty, since ReadClip refuses a clip without it.
        t += "      \"moving\": " + ranges(clip.moving) + ",\n";
        t += "      \"ignore\": " + ranges(clip.ignore) + ",\n";
        t += "      \"boxes\": [";
        // Spans all frames, not one, because the boxes form a single flat list and the comma
        // depends on whether any box came before. The map yields them by rising frame number.
        bool first = true;
        for (const auto& fb : clip.boxes) {
            for (const TruthBox& b : fb.second) {
                t += first ? "\n" : ",\n";
                first = false;
                t += "        {\"frame\": " + std::to_string(fb.first) + ", \"id\": " + std::to_string(b.id) +
                     ", \"box\": [" + std::to_string(b.box[0]) + ", " + std::to_string(b.box[1]) + ", " +
                     std::to_string(b.box[2]) + ", " + std::to_string(b.box[3]) + "]}";
            }
        }
        // With no box written the bracket closes at once as "[]"; otherwise it goes on a line of
        // its own.
        t += first ? "]\n    }" : "\n      ]\n    }";
    }
    return t + "\n  ]\n}\n";
}

}  // namespace quorvel_tool
