/*
 * Reads a run's output folder into memory and builds the run.json text that describes a run.
 * ReadRunFolder drives the reading: it passes frames.jsonl line by line to ParseFrameLine, then
 * gives the whole of run.json to ParseRunInfo. Both parsers reset their output first and report a
 * failure as false plus a message without a file name, which ReadRunFolder puts in front.
 * RunInfoJson is the writing side; its motion keys have to match those ParseRunInfo looks up,
 * because a key not found there turns into a default without an error.
 */
#include "eval/run_folder.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "output/json_writer.h"

#ifndef QUORVEL_TOOL_LIBRARY_VERSION
#define QUORVEL_TOOL_LIBRARY_VERSION "unknown"
#endif

namespace quorvel_tool {
namespace {

using nlohmann::json;

// A missing key, a null and a value of another type all give the fallback, so the caller cannot
// tell them apart.
double NumberOr(const json& obj, const char* key, double fallback)
{
    const auto it = obj.find(key);
    return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
}

// Takes a box as an object with four named sides or as a list of four numbers. Fractions are cut
// towards zero, so 10.9 becomes 10. On false, out may be partly written: [1, 2, "x", 4] leaves 1
// and 2 in it, so callers go by the return value.
bool ReadBox(const json& b, std::array<int, 4>* out)
{
    if (b.is_object()) {
        const char* keys[4] = {"left", "top", "right", "bottom"};
        for (int k = 0; k < 4; ++k) {
            if (!b.contains(keys[k]) || !b[keys[k]].is_number()) {
                return false;
            }
            (*out)[k] = b[keys[k]].get<int>();
        }
        return true;
    }
    if (b.is_array() && b.size() == 4) {
        for (int k = 0; k < 4; ++k) {
            if (!b[k].is_number()) {
                return false;
            }
            (*out)[k] = b[k].get<int>();
        }
        return true;
    }
    return false;
}

}  // namespace

const char* LibraryVersion() { return QUORVEL_TOOL_LIBRARY_VERSION; }

// Only a whole-number "index" is required; other fields that are absent or of the wrong type keep
// or get a default and the line still counts.
bool ParseFrameLine(const std::string& line, RecordedFrame* f, std::string* error)
{
    *f = RecordedFrame();
    json j;
    try {
        j = json::parse(line);
    } catch (const json::exception& e) {
        *error = std::string("not JSON: ") + e.what();
        return false;
    }
    if (!j.is_object() || !j.contains("index") || !j["index"].is_number_integer()) {
        *error = "not a frame record (no \"index\")";
        return false;
    }
    f->index = j["index"].get<long>();
    // Without a number of its own a frame goes by its index: {"index": 7} gives number 7.
    f->number = j.contains("number") && j["number"].is_number_integer() ? j["number"].get<long>() : f->index;
    f->timeNs = j.contains("time_ns") && j["time_ns"].is_number_integer() ? j["time_ns"].get<int64_t>() : 0;
    if (j.contains("camera") && j["camera"].is_object()) {
        f->imageShift = NumberOr(j["camera"], "image_shift", -1);
    }
    if (j.contains("flow") && j["flow"].is_object()) {
        f->meanFlow = NumberOr(j["flow"], "mean_magnitude", -1);
        f->meanFlowRaw = NumberOr(j["flow"], "mean_magnitude_uncompensated", -1);
    }
    // A record without a state object leaves decided false and the three values at 0, so a 0 there
    // means something only when decided is true.
    const auto st = j.find("state");
    if (st != j.end() && st->is_object()) {
        f->decided = true;
        f->motionState = static_cast<int>(NumberOr(*st, "motion_state", 0));
        f->speedLevel = static_cast<int>(NumberOr(*st, "speed_level", 0));
        f->motionRatio = static_cast<int>(NumberOr(*st, "motion_ratio", 0));
        if (st->contains("roi") && ReadBox((*st)["roi"], &f->roi)) {
            // A readable box with no area, such as [0, 0, 0, 0], counts as no roi.
            f->hasRoi = f->roi[2] > f->roi[0] && f->roi[3] > f->roi[1];
        }
    }
    // Every region the library reported for an analysed frame (a list beside the state; null for a frame that was
    // not analysed).
    const auto regions = j.find("regions");
    if (regions != j.end() && regions->is_array()) {
        // Set for an empty list too, which keeps "no regions found" apart from "no list in the
        // record".
        f->hasRegions = true;
        for (const json& r : *regions) {
            std::array<int, 4> b{};
            // An entry is either an object with a "box" inside or a box itself. One that cannot be
            // read is dropped without failing the line.
            if (r.is_object() && r.contains("box") ? ReadBox(r["box"], &b) : ReadBox(r, &b)) {
                f->regions.push_back(b);
            }
        }
    }
    return true;
}

bool ParseRunInfo(const std::string& text, RunInfo* info, std::string* error)
{
    *info = RunInfo();
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {
        *error = std::string("not JSON: ") + e.what();
        return false;
    }
    // The object test has to come first, since value() throws on JSON that is not an object.
    if (!j.is_object() || j.value("format", "") != kRunInfoFormat) {
        *error = std::string("not a run description (needs \"format\": \"") + kRunInfoFormat + "\")";
        return false;
    }
    info->known = true;
    info->command = j.value("command", "");
    info->libraryVersion = j.value("library_version", "");
    info->clip = j.value("clip", "");
    if (j.contains("arguments") && j["arguments"].is_array()) {
        for (const json& a : j["arguments"]) {
            if (a.is_string()) {
                info->arguments.push_back(a.get<std::string>());
            }
        }
    }
    if (j.contains("motion") && j["motion"].is_object()) {
        const json& m = j["motion"];
        // These fallbacks equal the initial values in RunInfo, so a missing motion block and a
        // missing key in it both end as 2, 5 and 0.6. Change them together.
        info->motionOnFrames = static_cast<int>(NumberOr(m, "motion_on_frames", 2));
        info->motionOffFrames = static_cast<int>(NumberOr(m, "motion_off_frames", 5));
        info->ofThred = NumberOr(m, "of_thred", 0.6);
    }
    return true;
}

bool ReadRunFolder(const std::string& dir, RecordedRun* run, std::string* error)
{
    *run = RecordedRun();
    run->dir = dir;
    const std::string framesPath = dir + "/frames.jsonl";
    std::ifstream in(framesPath, std::ios::binary);
    if (!in) {
        *error = framesPath + ": cannot read (is " + dir + " a quorvel output folder?)";
        return false;
    }
    std::string line;
    long lineNo = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines are skipped, so the number in a message matches the line in
        // the file.
        ++lineNo;
        if (line.empty()) {
            continue;
        }
        RecordedFrame f;
        std::string why;
        // One bad line fails the whole folder; the frames read before it stay in run->frames.
        if (!ParseFrameLine(line, &f, &why)) {
            *error = framesPath + ":" + std::to_string(lineNo) + ": " + why;
            return false;
        }
        run->frames.push_back(f);
    }
    const std::string infoPath = dir + "/run.json";
    std::ifstream infoIn(infoPath, std::ios::binary);
    // A run.json that cannot be opened is no error and leaves info.known false, but one that opens
    // and does not parse fails the read.
    if (infoIn) {
        std::stringstream ss;
        ss << infoIn.rdbuf();
        std::string why;
        if (!ParseRunInfo(ss.str(), &run->info, &why)) {
            *error = infoPath + ": " + why;
            return false;
        }
    }
    return true;
}

std::string RunInfoJson(const Options& o, const std::vector<std::string>& arguments)
{
    const MotionCalculatorParamIn& m = o.pipeline.motion;
    JsonWriter j;
    j.BeginObject();
    j.String("format", kRunInfoFormat).Int("version", kRunInfoVersion);
    j.String("command", o.command == Command::kDemo ? "demo" : "run");
    j.BeginArray("arguments");
    for (const std::string& a : arguments) {
        // Elements of a list have no key, hence the null.
        j.String(nullptr, a);
    }
    j.EndArray();
    j.String("library_version", LibraryVersion());
    // A demo is recorded by its scene in place of an input, with "demo:" in front to tell the two
    // apart.
    j.String("clip", o.command == Command::kDemo ? std::string("demo:") + DemoKindName(o.demo.kind) : o.input);
    // ParseRunInfo takes back only the on and off frame counts and of_thred from this block; the
    // rest is a record of the settings.
    j.BeginObject("motion")
        .Int("camera_state", m.cameraState)
        .Int("motion_on_frames", m.motionOnFrames)
        .Int("motion_off_frames", m.motionOffFrames)
        .Double("of_thred", m.ofThred)
        .Int("block_cols", m.blockCols)
        .Int("block_rows", m.blockRows)
        .Double("h2m_th", m.h2mThTinyds)
        .Double("m2l_th", m.m2lThTinyds)
        .Double("l2u_th", m.l2uThTinyds)
        .Int("min_region_blocks", m.minRegionBlocks)
        .Double("blur_ratio_scale", m.blurRatioScale)
        .Bool("model", m.enableModel != 0)
        .Bool("blur_mode", m.blurMode != 0)
        .EndObject();
    j.BeginObject("pipeline")
        .Int("work_width", o.pipeline.workWidth)
        .Int("work_height", o.pipeline.workHeight)
        .Bool("compensation", o.pipeline.compensate)
        .Double("fs", o.pipeline.xml.fs)
        .EndObject();
    j.EndObject();
    return j.Text() + "\n";
}

}  // namespace quorvel_tool
