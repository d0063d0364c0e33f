/*
 * Turns the words of the command line into a filled Options record, or into a message for the
 * user. ParseOptions reads the command, builds a table from flag names to setters, lets ApplyFlags
 * run over the remaining words with it, and then checks the flags against one another. The setters
 * are lambdas holding pointers into the caller's Options, so values land in place and a flag that
 * is not given leaves its default. Rules that span several flags wait until all flags are applied,
 * because none of them can be judged from one value. After a failure the record may be half filled
 * and is not meant for use.
 */
#include "cli/options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "common/flag_args.h"
#include "common/library_limits.h"
#include "input/csv_reader.h"

namespace quorvel_tool {
namespace {

// Splits at the first 'x', so "768x576" gives w = 768 and h = 576. Both outputs are written only
// after both halves pass, which leaves them untouched on a refused value. Zero gets through here;
// --work-size and --tiny-size add their own test for sizes above 0.
bool ParseSize(const std::string& v, int* w, int* h)
{
    const size_t x = v.find('x');
    if (x == std::string::npos) {
        return false;
    }
    int64_t a = 0;
    int64_t b = 0;
    // The range is tested on the 64-bit values, before the casts, so both numbers are known to fit
    // an int. The order matters too: a and b are compared only once both fields have parsed.
    if (!ParseInt64Field(v.substr(0, x), &a) || !ParseInt64Field(v.substr(x + 1), &b) || a < 0 || b < 0 || a > 100000 ||
        b > 100000) {
        return false;
    }
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

// Reads exactly `count` comma-separated numbers; too few or too many are refused. Entries are
// stored as they are read, so a failure in the middle leaves the earlier ones in `out`. Callers
// therefore pass a local array and copy it onward only on success.
bool ParseFloatList(const std::string& v, size_t count, float* out)
{
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t comma = v.find(',', pos);
        // A comma must follow every entry but the last, and none may follow the last. With count
        // 3, "1,2" fails at i = 1 (comma expected, none found) and "1,2,3,4" fails at i = 2 (comma
        // found, none expected).
        if ((i + 1 < count) != (comma != std::string::npos)) {
            return false;
        }
        double d = 0;
        // The last entry runs to the end of the string, the others stop before their comma. The
        // bound of 1e9 lies far inside the range of float, so the narrowing below cannot overflow.
        if (!ParseDoubleField(v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos), &d) ||
            std::fabs(d) > 1e9) {
            return false;
        }
        out[i] = static_cast<float>(d);
        // After the last entry `comma` is npos and this wraps round to 0. That does no harm, as
        // the loop ends there and pos is not read again.
        pos = comma + 1;
    }
    return true;
}

// Spellings are matched exactly, so "ON" is refused. An unknown word leaves *b as it was, and the
// false return is the only sign of it; ParseTristate and the byte overload both build on this.
bool ParseOnOff(const std::string& v, bool* b)
{
    if (v == "on" || v == "1" || v == "true" || v == "yes") {
        *b = true;
        return true;
    }
    if (v == "off" || v == "0" || v == "false" || v == "no") {
        *b = false;
        return true;
    }
    return false;
}

// The library's input flags are bytes (nonzero: set).
bool ParseOnOff(const std::string& v, uint8_t* flag)
{
    // The address of a bool selects the bool overload in the call below, so this does not call
    // itself. The byte is written only when the word was understood, and then as exactly 0 or 1.
    bool b = false;
    if (!ParseOnOff(v, &b)) {
        return false;
    }
    *flag = b ? 1 : 0;
    return true;
}

// "auto" is tested first because ParseOnOff would refuse it. Everything else follows the on/off
// spellings, so "yes" gives kOn and "0" gives kOff.
bool ParseTristate(const std::string& v, Tristate* t)
{
    if (v == "auto") {
        *t = Tristate::kAuto;
        return true;
    }
    bool b = false;
    if (!ParseOnOff(v, &b)) {
        return false;
    }
    *t = b ? Tristate::kOn : Tristate::kOff;
    return true;
}

// Accepts whole numbers from lo to hi, both ends included. The comparison is made in 64 bits
// before the cast to T, so a value too large for T is refused instead of wrapping. Callers name T
// explicitly: with a long target and plain int literals as bounds, deduction would find two
// different types and not compile. The bounds themselves must fit int64_t.
template <typename T>
bool ParseIntIn(const std::string& v, T lo, T hi, T* out)
{
    int64_t x = 0;
    if (!ParseInt64Field(v, &x) || x < static_cast<int64_t>(lo) || x > static_cast<int64_t>(hi)) {
        return false;
    }
    *out = static_cast<T>(x);
    return true;
}

// The limits are compared in double, before rounding to float, and both ends are allowed. *out
// changes only on success.
bool ParseFloatIn(const std::string& v, double lo, double hi, float* out)
{
    double d = 0;
    if (!ParseDoubleField(v, &d) || d < lo || d > hi) {
        return false;
    }
    *out = static_cast<float>(d);
    return true;
}

// The same contract as ParseFloatIn without the narrowing, for fields that are kept in double.
bool ParseDoubleIn(const std::string& v, double lo, double hi, double* out)
{
    double d = 0;
    if (!ParseDoubleField(v, &d) || d < lo || d > hi) {
        return false;
    }
    *out = d;
    return true;
}

// Reads "FL,PP,RW" into one camera record. All three numbers are checked before the first is
// stored, so a refused value never leaves a record mixed from old and new parts.
bool ParseCamera(const std::string& v, MDCameraParam* cam)
{
    float f[3];
    // The third number ends up in an int32_t, so it must be whole and lie between 0 and 1e6:
    // "500,0,4000" passes, "500,0,4000.5" does not. Float represents every whole number up to 2^24
    // (16777216) exactly, so going through f[2] loses nothing in this range.
    if (!ParseFloatList(v, 3, f) || f[2] < 0 || f[2] > 1e6 || f[2] != std::floor(f[2])) {
        return false;
    }
    cam->fl = f[0];
    cam->pp = f[1];
    cam->rw = static_cast<int32_t>(f[2]);
    return true;
}

// --input and what belongs to it: the gyro log, the frame times.
void AddInputFlags(Options* o, std::string* error, FlagTable* flags)
{
    // Path setters store the text first and then refuse it if empty, since an empty path means
    // "not given" elsewhere. The lower bound of --fps has a similar purpose: 0.01 keeps a given
    // rate apart from the 0 that stands for no rate, which CheckCombinations relies on.
    // --max-frames does admit 0, meaning all frames.
    flags->insert({
        {"input",
         [o](const std::string& v) {
             o->input = v;
             return !v.empty();
         }},
        {"gyro",
         [o](const std::string& v) {
             o->gyroPath = v;
             return !v.empty();
         }},
        {"gyro-axes",
         [o, error](const std::string& v) {
             // The text is kept whatever its form, because CheckCombinations needs to see a
             // pattern later. Only a complete map reaches axes.Parse: for "auto" or "?y,?x,?z" the
             // || stops earlier, and o->axes keeps its previous value.
             o->axesText = v;
             // A pattern (unknown signs or axes) is for --gyro-sync=auto; checked with the other combinations.
             return v == "auto" || v.find('?') != std::string::npos || o->axes.Parse(v, error);
         }},
        {"gyro-sync",
         [o](const std::string& v) {
             // Any word other than "auto" clears the switch, but only "off" is then accepted.
             o->gyroSync = v == "auto";
             return v == "auto" || v == "off";
         }},
        {"gyro-columns", [o, error](const std::string& v) { return o->gyroFormat.ParseColumns(v, error); }},
        {"gyro-time-unit", [o, error](const std::string& v) { return o->gyroFormat.ParseTimeUnit(v, error); }},
        {"frame-times",
         [o](const std::string& v) {
             o->frameTimesPath = v;
             return !v.empty();
         }},
        {"fps", [o](const std::string& v) { return ParseDoubleIn(v, 0.01, 10000, &o->fps); }},
        {"start-ns", [o](const std::string& v) { return ParseInt64Field(v, &o->startNs) && o->startNs >= 0; }},
        {"clock-offset-ms", [o](const std::string& v) { return ParseDoubleIn(v, -1e6, 1e6, &o->clockOffsetMs); }},
        {"gyro-lookahead-ms", [o](const std::string& v) { return ParseDoubleIn(v, 0, 1000, &o->gyroLookaheadMs); }},
        {"max-frames", [o](const std::string& v) { return ParseIntIn<long>(v, 0, 100000000, &o->maxFrames); }},
    });
}

// The built-in scene.
void AddDemoFlags(Options* o, FlagTable* flags)
{
    // The scene's width, height and focal length have no flags in this group. CheckCombinations
    // derives them from the pipeline settings, so values placed in o->demo before that point are
    // overwritten.
    flags->insert({
        {"scene", [o](const std::string& v) { return ParseDemoKind(v, &o->demo.kind); }},
        {"frames", [o](const std::string& v) { return ParseIntIn<int>(v, 2, 100000, &o->demo.frames); }},
        {"demo-fps", [o](const std::string& v) { return ParseDoubleIn(v, 1, 1000, &o->demo.fps); }},
        {"seed", [o](const std::string& v) { return ParseIntIn<uint32_t>(v, 0, 4000000000u, &o->demo.seed); }},
        {"shake-rate", [o](const std::string& v) { return ParseDoubleIn(v, 0, 5, &o->demo.shakeRate); }},
        {"object-size", [o](const std::string& v) { return ParseIntIn<int>(v, 8, 400, &o->demo.objectSize); }},
        {"object-speed", [o](const std::string& v) { return ParseDoubleIn(v, 0.5, 100, &o->demo.objectSpeed); }},
    });
}

// How frames reach the library and how the flow is handed over.
void AddPipelineFlags(Options* o, FlagTable* flags)
{
    // p points into *o and is copied into the lambdas. The table is thus usable only while the
    // Options object stays alive and in place; the same holds for the pointers taken in the groups
    // below.
    PipelineConfig* p = &o->pipeline;
    flags->insert({
        {"work-size",
         [o, p](const std::string& v) {
             // The switch is set from the text before the size is parsed, so an explicit size
             // always turns auto off. Later code can then tell a size the user chose from the
             // default held in the same fields.
             o->workSizeAuto = v == "auto";
             if (o->workSizeAuto) {
                 // "auto" puts the default size back, replacing any explicit one already in the
                 // record. The demo depends on this, as it renders at whatever size the pipeline
                 // holds.
                 p->workWidth = DefaultPipelineConfig().workWidth;
                 p->workHeight = DefaultPipelineConfig().workHeight;
                 return true;
             }
             // ParseSize allows 0 and a frame needs an area, so "0x576" is refused here.
             return ParseSize(v, &p->workWidth, &p->workHeight) && p->workWidth > 0 && p->workHeight > 0;
         }},
        {"focal-px", [o](const std::string& v) { return ParseDoubleIn(v, 1, 1e6, &o->focalPx); }},
        {"fit",
         [p](const std::string& v) {
             // An unknown word returns before anything is assigned, which leaves the earlier mode
             // in place. A new mode needs a branch here and an entry in UsageText.
             if (v == "refuse") {
                 p->fit = FitMode::kRefuse;
             } else if (v == "crop") {
                 p->fit = FitMode::kCrop;
             } else if (v == "downsample") {
                 p->fit = FitMode::kDownsample;
             } else {
                 return false;
             }
             return true;
         }},
        {"compensation", [p](const std::string& v) { return ParseOnOff(v, &p->compensate); }},
        {"compare-compensation", [o](const std::string& v) { return ParseTristate(v, &o->compare); }},
        {"flow-layout",
         [p](const std::string& v) {
             if (v == "planar") {
                 p->layout = FlowLayout::kPlanar;
             } else if (v == "interleaved") {
                 p->layout = FlowLayout::kInterleaved;
             } else {
                 return false;
             }
             return true;
         }},
    });
}

// MDXmlParam, given to CreateMotionDetect.
void AddConfigurationFlags(Options* o, FlagTable* flags)
{
    PipelineConfig* p = &o->pipeline;
    flags->insert({
        {"fs",
         [o, p](const std::string& v) {
             // Remembers that the user gave a focal length, which the number cannot show when it
             // equals the default. CheckCombinations uses this to refuse --fs together with
             // --focal-px. The range has to include 0, because --fs=0 selects the per-camera
             // geometry set by the flags below.
             o->fsSet = true;
             return ParseFloatIn(v, -1e6, 1e6, &p->xml.fs);
         }},
        {"ui-roi-confirm-frames",
         [p](const std::string& v) { return ParseIntIn<int32_t>(v, -1000000, 1000000, &p->xml.uiRoiConfirmFrames); }},
        {"tele-zoom-ratio", [p](const std::string& v) { return ParseFloatIn(v, -1e6, 1e6, &p->xml.teleZoomRatio); }},
        {"camera100", [p](const std::string& v) { return ParseCamera(v, &p->xml.cameraParams[0]); }},
        {"camera101", [p](const std::string& v) { return ParseCamera(v, &p->xml.cameraParams[1]); }},
        {"camera102", [p](const std::string& v) { return ParseCamera(v, &p->xml.cameraParams[2]); }},
    });
}

// CameraMotionParam, given to GetCameraMotion.
void AddCameraMotionFlags(Options* o, FlagTable* flags)
{
    PipelineConfig* p = &o->pipeline;
    flags->insert({
        {"camera-id", [p](const std::string& v) { return ParseIntIn<int>(v, -1000000, 1000000, &p->cameraId); }},
        {"zoom-ratio", [p](const std::string& v) { return ParseFloatIn(v, -1e6, 1e6, &p->zoomRatio); }},
        {"tiny-size",
         [o, p](const std::string& v) {
             // Records that the size was given, since the default and an identical explicit size
             // look the same in the pipeline fields.
             o->tinySizeSet = true;
             return ParseSize(v, &p->tinyWidth, &p->tinyHeight) && p->tinyWidth > 0 && p->tinyHeight > 0;
         }},
    });
}

// MotionCalculatorParamIn, given to GetMotionState.
void AddMotionStateFlags(Options* o, FlagTable* flags)
{
    MotionCalculatorParamIn* m = &o->pipeline.motion;
    flags->insert({
        {"camera-state",
         [m](const std::string& v) { return ParseIntIn<int32_t>(v, -1000000, 1000000, &m->cameraState); }},
        {"motion-on-frames",
         [m](const std::string& v) { return ParseIntIn<int32_t>(v, 0, 100000, &m->motionOnFrames); }},
        {"motion-off-frames",
         [m](const std::string& v) { return ParseIntIn<int32_t>(v, 0, 100000, &m->motionOffFrames); }},
        {"of-thred", [m](const std::string& v) { return ParseFloatIn(v, 0, 1000, &m->ofThred); }},
        {"grid",
         [o, m](const std::string& v) {
             // Columns come first: "32x24" sets blockCols to 32 and blockRows to 24. gridSet
             // separates a grid the user asked for from the default one.
             o->gridSet = true;
             return ParseSize(v, &m->blockCols, &m->blockRows);
         }},
        {"l2u-th", [m](const std::string& v) { return ParseFloatIn(v, 0, 1000, &m->l2uThTinyds); }},
        {"m2l-th", [m](const std::string& v) { return ParseFloatIn(v, 0, 1000, &m->m2lThTinyds); }},
        {"h2m-th", [m](const std::string& v) { return ParseFloatIn(v, 0, 1000, &m->h2mThTinyds); }},
        {"min-region-blocks",
         [m](const std::string& v) { return ParseIntIn<int32_t>(v, 0, kMaxBlocks, &m->minRegionBlocks); }},
        {"blur-ratio-scale", [m](const std::string& v) { return ParseFloatIn(v, 0, 1000, &m->blurRatioScale); }},
        {"model", [m](const std::string& v) { return ParseOnOff(v, &m->enableModel); }},
        {"blur-mode", [m](const std::string& v) { return ParseOnOff(v, &m->blurMode); }},
        {"blur-table",
         [m](const std::string& v) {
             // Parsed into a local array so that a refused list cannot leave the live table partly
             // replaced.
             float t[6];
             if (!ParseFloatList(v, 6, t)) {
                 return false;
             }
             for (int i = 1; i < 6; ++i) {
                 // The thresholds must rise strictly. "2,4,8,8,32,64" is refused at i = 3, where 8
                 // is not above 8.
                 if (!(t[i] > t[i - 1])) {
                     return false;
                 }
             }
             std::copy(t, t + 6, m->blurTable);
             return true;
         }},
        {"object-box",
         [m](const std::string& v) {
             float b[4];
             if (!ParseFloatList(v, 4, b)) {
                 return false;
             }
             for (float x : b) {
                 // The box is given in fractions of the frame, not pixels, so "0.25,0.1,0.75,0.9"
                 // is fine while a pixel value such as 96 is refused. The edges 0 and 1 are
                 // allowed.
                 if (x < 0 || x > 1) {
                     return false;
                 }
             }
             m->odInfo.left = b[0];
             m->odInfo.top = b[1];
             m->odInfo.right = b[2];
             m->odInfo.bottom = b[3];
             // Set only after all four edges are stored. Among the flags this is the one place
             // that marks the box as present, so without --object-box the field keeps its default.
             m->odInfo.valid = true;
             return true;
         }},
    });
}

// Where the outputs go and what the user sees while it runs.
void AddOutputFlags(Options* o, FlagTable* flags)
{
    flags->insert({
        {"out",
         [o](const std::string& v) {
             o->out = v;
             return !v.empty();
         }},
        {"arrow-scale",
         [o](const std::string& v) {
             double d = 0;
             if (!ParseDoubleIn(v, 0, 100, &d)) {
                 return false;
             }
             o->arrowScale = static_cast<float>(d);
             return true;
         }},
        {"progress", [o](const std::string& v) { return ParseTristate(v, &o->progress); }},
        {"overlay",
         [o](const std::string& v) {
             // Being static, the map is built on the first call and shared by later ones. It
             // refers to no Options object, so sharing it is harmless.
             static const std::map<std::string, OverlayMode> kModes = {{"auto", OverlayMode::kAuto},
                                                                       {"y4m", OverlayMode::kY4m},
                                                                       {"mp4", OverlayMode::kMp4},
                                                                       {"off", OverlayMode::kOff}};
             const auto it = kModes.find(v);
             if (it == kModes.end()) {
                 return false;
             }
             o->overlay = it->second;
             return true;
         }},
        {"log-level",
         [o](const std::string& v) {
             // The letter is stored as text because main passes it on unchanged in the HILOG_LEVEL
             // environment variable, and also compares it with "D" and "I" to decide how much of
             // the log to show.
             o->logLevel = v;
             return v == "D" || v == "I" || v == "W" || v == "E";
         }},
    });
}

// Scoring against a truth file.
void AddEvaluationFlags(Options* o, FlagTable* flags)
{
    flags->insert({
        {"truth",
         [o](const std::string& v) {
             // The file is not opened here; only an empty name is refused. Whether a truth file
             // suits the command is decided in CheckCombinations, once the command and all flags
             // are known.
             o->truthPath = v;
             return !v.empty();
         }},
        {"truth-clip",
         [o](const std::string& v) {
             o->truthClip = v;
             return !v.empty();
         }},
    });
}

// Every flag, each writing into `o`; a setter returns false for a value it refuses, and may say why in `error`.
FlagTable Flags(Options* o, std::string* error)
{
    // The groups fill one table, so a flag name must be unique across all of them. Some setters
    // also keep `error`, so that string has to outlive the table just as *o does.
    FlagTable flags;
    AddInputFlags(o, error, &flags);
    AddDemoFlags(o, &flags);
    AddPipelineFlags(o, &flags);
    AddConfigurationFlags(o, &flags);
    AddCameraMotionFlags(o, &flags);
    AddMotionStateFlags(o, &flags);
    AddOutputFlags(o, &flags);
    AddEvaluationFlags(o, &flags);
    return flags;
}

// The first word. False for an unknown one; `done` when nothing else is to be read (help).
bool ParseCommand(const std::string& cmd, Command* command, bool* done, std::string* error)
{
    *done = false;
    // "gyro" has no branch because main handles that word before calling ParseOptions. For help
    // and version `done` is set, and the words after them are not looked at.
    if (cmd == "run") {
        *command = Command::kRun;
    } else if (cmd == "demo") {
        *command = Command::kDemo;
    } else if (cmd == "help" || cmd == "--help" || cmd == "-h") {
        *command = Command::kHelp;
        *done = true;
    } else if (cmd == "--version" || cmd == "version") {
        *command = Command::kVersion;
        *done = true;
    } else {
        *error = "unknown command \"" + cmd + "\" (run, demo, help or --version)";
        return false;
    }
    return true;
}

// What no single flag can check: the flags a command needs, the ones that exclude each other, and the scene's
// size and camera, which follow the pipeline's.
bool CheckCombinations(Options* o, std::string* error)
{
    // For a pattern the --gyro-axes setter left o->axes unfilled, and only the sync step can
    // complete it. Without this test a run would go on with axes the user never asked for. The
    // setter cannot test it, as --gyro-sync may come later on the command line.
    if (!o->gyroSync && (o->axesText == "auto" || o->axesText.find('?') != std::string::npos)) {
        *error = "--gyro-axes=" + o->axesText + ": a pattern needs --gyro-sync=auto (or run quorvel gyro sync)";
        return false;
    }
    if (o->command == Command::kRun && o->input.empty()) {
        *error = "run needs --input=CLIP";
        return false;
    }
    // Both name a source for the frame times, and fps above 0 means the flag was given.
    if (!o->frameTimesPath.empty() && (o->fps > 0)) {
        *error = "--frame-times and --fps exclude each other";
        return false;
    }
    if (o->command == Command::kDemo && !o->truthPath.empty()) {
        *error = "demo writes and scores its own truth (truth.json); --truth is for run";
        return false;
    }
    // Both lead to the same focal length, one measured in the clip's own frames and the other at
    // the working size. The test uses fsSet, so even --fs with its default value counts as a
    // conflict.
    if (o->focalPx > 0 && o->fsSet) {
        *error = "--focal-px and --fs exclude each other: --focal-px is the clip's own, --fs the working size's";
        return false;
    }
    PipelineConfig& p = o->pipeline;
    // A demo frame is rendered at the working size, so the clip's focal length and the working one
    // are the same number and no scaling is needed. For a run, fs is not derived here, since the
    // clip's size is not known yet.
    if (o->command == Command::kDemo && o->focalPx > 0) {
        p.xml.fs = static_cast<float>(o->focalPx);
    }
    // Must come after the flags are applied and after fs is settled above, because the scene
    // copies all three values. With --work-size=auto the size copied is the pipeline's default.
    if (o->command == Command::kDemo) {
        o->demo.width = p.workWidth;
        o->demo.height = p.workHeight;
        // The scene is rendered with the camera the library is configured with, so that the gyro and the
        // picture agree.
        o->demo.focal = p.xml.fs;
        // The limit excludes 1 itself: --focal-px=1 passes its setter but stops here for the demo.
        // So does --fs=0, which a run may use.
        if (!(o->demo.focal > 1)) {
            *error = "demo renders with --fs as its focal length; give --fs above 1";
            return false;
        }
    }
    // Comes last so that the values it checks include an fs taken from --focal-px. With
    // --work-size=auto a run is still checked with the default size, as the real one is chosen
    // when the clip is opened.
    return ValidatePipelineConfig(p, error);
}

}  // namespace

// True means the command may be carried out, including help and version; false comes with text in
// `error`, which main prints before it exits with the usage code. `o` should arrive freshly
// constructed, because fields without a flag are not reset here.
bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error)
{
    // No words at all counts as a request for help, not as a mistake. The test also protects the
    // access to args[0] below.
    if (args.empty()) {
        o->command = Command::kHelp;
        return true;
    }
    bool done = false;
    if (!ParseCommand(args[0], &o->command, &done, error)) {
        return false;
    }
    // Help and version skip the combination checks as well, so they cannot fail because of the
    // other settings.
    if (done) {
        return true;
    }
    // Flags start at index 1, after the command. The && keeps the order: combinations are checked
    // only once every flag was accepted. The table is a temporary that lives until the end of this
    // statement, which covers the whole ApplyFlags call.
    return ApplyFlags(args, 1, Flags(o, error), "quorvel help", error) && CheckCombinations(o, error);
}

// The text is written by hand and nothing ties it to the code. A changed flag, range or default
// must be changed here too, or the bracketed defaults no longer match DefaultPipelineConfig and
// DemoConfig.
std::string UsageText()
{
    // A raw string, so quotes and line breaks appear as typed. A closing parenthesis directly
    // followed by a double quote would end it early, so the text must not contain that pair. Its
    // final line break is needed, because main prints it with fputs, which adds none.
    return R"(quorvel - run libquorvel's motion pipeline over a clip (or a built-in scene) and show what it decided.

usage:
  quorvel demo [--scene=object|still|shake|still-object] [--out=DIR] [flags]
  quorvel run  --input=CLIP [--gyro=GYRO.csv] [--frame-times=TIMES.csv | --fps=N --start-ns=T] [--out=DIR] [flags]
  quorvel gyro check|sync ...   (quorvel gyro help)
  quorvel eval  --truth=TRUTH.json --run=DIR       (quorvel eval --help)
  quorvel sweep --input=CLIP --truth=T --vary FLAG=A,B,... [-j N] --out=DIR   (quorvel sweep --help)
  quorvel help
  quorvel --version

Writes DIR/frames.jsonl, DIR/overlay.mp4 (or .y4m), DIR/summary.png, DIR/summary.json, DIR/run.json and
DIR/report.html (and for the demo truth.json and eval.json). Flags take --name=value or --name value. Defaults in
brackets; docs/tool.md (the manual) says why each default is what it is.

input (run):
  --input=PATH             .y4m (any 8-bit chroma format, "-" = stdin), a folder of or the first of numbered .pgm
                           files, or anything ffmpeg decodes (a numbered .jpg/.png stands for its sequence)
  --gyro=FILE              CSV of a time and three rates in rad/s, optional header [none: camera taken as still]
  --gyro-columns=T,X,Y,Z   the time and x, y, z rate columns: header names or numbers counted from 1; other
                           columns are ignored [1,2,3,4]
  --gyro-time-unit=U       ns, us, ms or s [ns]
  --gyro-axes=MAP          the camera's rate about its x (right), y (down) and z (forward) axes in the log's axes:
                           phone (= -y,-x,-z: the log is in the library's own convention, see motion_detect_api.h),
                           camera (= x,y,z: the log is in camera axes), or a signed permutation [-y,-x,-z]
                           (right-handed: a camera panning right reads +y in camera axes, -x in the phone's)
  --frame-times=FILE       CSV of frame times in ns: "time" rows in frame order, or "frame,time[,...]" rows by
                           frame number (PGM/image file number, else 0-based index)
  --fps=N                  frame rate when no --frame-times [the clip's own, else 30]
  --start-ns=T             time of frame 0 when no --frame-times [1000000000]
  --clock-offset-ms=X      added to every frame time, e.g. half a rolling-shutter readout [0]
  --gyro-lookahead-ms=X    gyro samples up to this long after a frame's time count as arrived [10]
  --max-frames=N           stop after N frames [0 = all]
  --gyro-sync=auto|off     find --clock-offset-ms, --gyro-axes (a pattern such as ?y,?x,?z narrows the search) and
                           --fs (unless given) from the clip first, as quorvel gyro sync does [off]
demo:
  --scene=NAME             object (shaking camera, an object crosses), still, shake, still-object [object]
  --frames=N [150]   --demo-fps=N [30]   --seed=N [1]   --shake-rate=RAD_S [0.15]
  --object-size=PX [96]   --object-speed=PX_PER_FRAME [9.6]
pipeline:
  --work-size=WxH|auto     frame size the library works on; flow runs at a quarter of it. auto: the largest the
                           library takes with the clip's shape, by centre crop and the library's 2 x 2 downsampler,
                           with a grid of square blocks (768x576 for the demo) [auto]
  --fit=refuse|crop|downsample   with an explicit --work-size: what to do with frames of another size [refuse]
  --focal-px=F             the focal length in pixels of the clip's own frames; fs for the working size follows
                           (a crop keeps it, each 2 x 2 downsampling halves it) [none: --fs]
  --compensation=on|off    warp each frame by the gyro homography before the flow [on]
  --compare-compensation=auto|on|off  also run the flow without the warp and report both means [auto: with gyro]
  --flow-layout=planar|interleaved    how the flow is handed to GetMotionState [planar]
configuration (MDXmlParam):
  --fs=PX [555.5]  focal length in working-size pixels (experts; --focal-px is the clip's own)
  --ui-roi-confirm-frames=N [10]  --tele-zoom-ratio=R [4.63]
  --camera100=FL,PP,RW  --camera101=...  --camera102=...  per-camera geometry, used when --fs=0 [0,0,0]
camera motion (CameraMotionParam):
  --camera-id=ID [100]  --zoom-ratio=R [1]  --tiny-size=WxH [the working size]
motion state (MotionCalculatorParamIn):
  --camera-state=N [1]  --motion-on-frames=N [2]  --motion-off-frames=N [5]  --of-thred=PX [0.6]
  --grid=COLSxROWS [32x24] (with --work-size=auto: the finest grid of square blocks)  --l2u-th=PX [0.3]
  --m2l-th=PX [1.0]  --h2m-th=PX [3.0]  --min-region-blocks=N [3]  --blur-ratio-scale=K [1]  --model=on|off [off]
  --blur-mode=on|off [on]  --blur-table=T0,...,T5 [2,4,8,16,32,64]
  --object-box=L,T,R,B (fractions of the frame) [none]
output:
  --out=DIR [quorvel-out]  --overlay=auto|mp4|y4m|off [auto: mp4 through ffmpeg when installed, else y4m]
  --arrow-scale=K [4]  --progress=auto|on|off [auto]
  --log-level=D|I|W|E [W]  the library's log; at W and E each line is shown 3 times, then counted, and the blur
                           step's per-frame "dividsion error!" only counted; I and D show every line

evaluation (run):
  --truth=TRUTH.json       score the run against this truth file (docs/truth-format.md): eval.json, a table
  --truth-clip=NAME        the clip of a truth file that holds several [its only clip]

exit codes:
  0 all frames processed; 1 bad input (unreadable or malformed file, truncated or refused frame, a gyro log that
  covers no frame); 2 bad command line; 3 a library step failed on some frames; 4 the library or an output file
  could not be set up or written; 130 / 143 stopped by Ctrl-C / SIGTERM (the outputs hold the frames done)
)";
}

std::string VersionText()
{
#ifdef QUORVEL_TOOL_VERSION
    // The macro has to expand to a string literal. Starting from a std::string makes + join text,
    // as two plain literals cannot be added.
    return std::string("quorvel ") + QUORVEL_TOOL_VERSION + "\n";
#else
    // Keeps the tool building and answering when the build defines no version.
    return "quorvel (version unknown)\n";
#endif
}

}  // namespace quorvel_tool
