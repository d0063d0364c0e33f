/*
 * Opens a path as a stream of frames, choosing one of three readers by the path's ending and by
 * what is on disk. OpenFrameSource makes the source, calls its Open and hands it out only when
 * that succeeded, so a caller that gets a pointer can go straight to Next. The ffmpeg source also
 * owns a child process: Open starts it and wraps its pipe in a stdio stream, the Y4M reader pulls
 * frames from that stream, and the destructor ends and reaps the child.
 */
#include "input/frame_source.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/ffmpeg_child.h"
#include "common/file_handle.h"
#include "input/pgm_sequence.h"

namespace quorvel_tool {
namespace {

// Only the name is lowered, so tail must be given in lower case: "CLIP.Y4M" matches ".y4m", but no
// name would match ".Y4M".
bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    if (s.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != tail[i]) {
            return false;
        }
    }
    return true;
}

class Y4mFileSource : public FrameSource {
public:
    bool Open(const std::string& path, std::string* error) { return reader_.Open(path, error); }
    // The count of frames read is taken before the read, so the first frame gets 0 and not 1.
    ReadStatus Next(LumaFrame* frame, long* number, std::string* error) override
    {
        *number = reader_.FramesRead();
        return reader_.Next(frame, error);
    }
    int RateNum() const override { return reader_.RateNum(); }
    int RateDen() const override { return reader_.RateDen(); }
    long FrameCount() const override { return reader_.FrameCountEstimate(); }
    std::string Describe() const override
    {
        return "y4m " + std::to_string(reader_.Width()) + "x" + std::to_string(reader_.Height()) + " C" +
               Y4mChromaTag(reader_.Chroma());
    }

private:
    Y4mReader reader_;
};

class PgmSource : public FrameSource {
public:
    bool Open(const std::string& path, std::string* error) { return seq_.Open(path, error); }
    ReadStatus Next(LumaFrame* frame, long* number, std::string* error) override
    {
        // The order is the reverse of the Y4M source: the number belongs to the file just read, so
        // it is known only after Next.
        const ReadStatus s = seq_.Next(frame, error);
        *number = seq_.LastNumber();
        return s;
    }
    std::string Describe() const override { return "PGM sequence of " + std::to_string(seq_.Size()) + " files"; }
    long FrameCount() const override { return static_cast<long>(seq_.Size()); }
    std::string FrameName(long number) const override
    {
        return number == seq_.LastNumber() ? seq_.LastPath() : FrameSource::FrameName(number);
    }

private:
    PgmSequence seq_;
};

// ffmpeg decodes into a pipe as 8-bit grey YUV4MPEG2, which the ordinary reader then streams.
class FfmpegSource : public FrameSource {
public:
    // The tests of child_ must stay: with -1, kill would signal every process it has permission
    // for, and waitpid would wait for any child.
    ~FfmpegSource() override
    {
        // A run that stops before the clip's end (--max-frames, Ctrl-C) needs nothing more from ffmpeg: it is ended
        // before its pipe closes, since a closed pipe would make it print write errors that read like a failure.
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
        }
        stream_.reset();
        // The wait collects the killed child, which would otherwise stay as a zombie for the rest
        // of the run.
        if (child_ > 0) {
            int status = 0;
            ::waitpid(child_, &status, 0);
        }
    }

    bool Open(const std::string& path, std::string* error)
    {
        std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
        // A numbered image (RE_frame-99.jpg) stands for the sequence that starts with it.
        std::string prefix;
        std::string suffix;
        long number = 0;
        size_t digits = 0;
        const bool image = EndsWith(path, ".jpg") || EndsWith(path, ".jpeg") || EndsWith(path, ".png") ||
                           EndsWith(path, ".bmp") || EndsWith(path, ".tif") || EndsWith(path, ".tiff");
        std::string input = path;
        if (image && SplitNumberedName(path, &prefix, &number, &digits, &suffix)) {
            // A leading zero in a number of several digits means a fixed width: img0042.png
            // becomes img%04d.png, while RE_frame-99.jpg becomes RE_frame-%d.jpg, so that 100 can
            // follow 99. A lone 0 counts as unpadded.
            const bool padded = digits > 1 && path[prefix.size()] == '0';
            input = prefix + (padded ? "%0" + std::to_string(digits) + "d" : "%d") + suffix;
            // ffmpeg applies options to the next file named, so these must stand before -i, and
            // the output and pixel formats after it.
            args.insert(args.end(), {"-f", "image2", "-start_number", std::to_string(number)});
            firstNumber_ = number;
            frameCount_ = CountNumberedFiles(prefix, number, padded ? digits : 0, suffix);
        } else {
            frameCount_ = ProbeFrameCount(path);
        }
        args.insert(args.end(), {"-i", input, "-f", "yuv4mpegpipe", "-pix_fmt", "gray", "-"});
        int fd = -1;
        child_ = StartFfmpeg(args, FfmpegPipe::kFromFfmpeg, path, &fd, error);
        if (child_ < 0) {
            return false;
        }
        stream_.reset(::fdopen(fd, "rb"));
        // The child is running from here on, so a failed Open leaves it to the destructor to end.
        // fd has no owner until fdopen succeeds, hence the close by hand.
        if (!stream_) {
            ::close(fd);
            *error = path + ": cannot read from ffmpeg";
            return false;
        }
        std::string headerError;
        if (!reader_.Attach(stream_.get(), path + " (decoded by ffmpeg)", &headerError)) {
            *error = path + ": ffmpeg could not decode it (see its message above)";
            return false;
        }
        return true;
    }

    // A sequence starting at 99 numbers its third frame 99 + 2 = 101, matching its file name; a
    // video starts from 0.
    ReadStatus Next(LumaFrame* frame, long* number, std::string* error) override
    {
        *number = firstNumber_ + reader_.FramesRead();
        return reader_.Next(frame, error);
    }
    int RateNum() const override { return reader_.RateNum(); }
    int RateDen() const override { return reader_.RateDen(); }
    std::string Describe() const override
    {
        return "ffmpeg-decoded " + std::to_string(reader_.Width()) + "x" + std::to_string(reader_.Height());
    }
    long FrameCount() const override { return frameCount_; }

private:
    // The files of a numbered image sequence, as ffmpeg's image2 reader takes them: until a number is missing.
    static long CountNumberedFiles(const std::string& prefix, long first, size_t digits, const std::string& suffix)
    {
        long n = 0;
        for (;; ++n) {
            std::string num = std::to_string(first + n);
            // Padding sets a minimum width: with digits 2, 8 becomes 08 while 100 stays as it is.
            // With digits 0 nothing is added.
            if (num.size() < digits) {
                num.insert(0, digits - num.size(), '0');
            }
            struct stat st;
            if (::stat((prefix + num + suffix).c_str(), &st) != 0) {
                return n;
            }
        }
    }
    // The frame count a container states in its header (ffprobe reads no frames for it); -1 when it states none.
    static long ProbeFrameCount(const std::string& path)
    {
        // The path goes to a shell between single quotes, where a quote of its own would end the
        // quoting, so such a path gets no count.
        if (!CommandOnPath("ffprobe") || path.find('\'') != std::string::npos) {
            return -1;
        }
        const std::string cmd = "ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 '" +
                                path + "' 2>/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        if (p == nullptr) {
            return -1;
        }
        char line[64] = {0};
        const bool got = std::fgets(line, sizeof(line), p) != nullptr;
        ::pclose(p);
        char* end = nullptr;
        const long n = got ? std::strtol(line, &end, 10) : 0;
        // ffprobe's "N/A" has no digits, which leaves end at line, and gives -1 just as a 0 does;
        // "1500" gives 1500.
        return got && end != line && n > 0 ? n : -1;
    }

    FileHandle stream_;
    pid_t child_ = -1;
    long firstNumber_ = 0;
    long frameCount_ = -1;
    Y4mReader reader_;
};

}  // namespace

bool CommandOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return false;
    }
    std::string all = path;
    size_t start = 0;
    // The test is <= so that a PATH ending in a colon gets a last, empty entry; an empty entry
    // stands for the current folder.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        const std::string dir = end > start ? all.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        struct stat st;
        // Folders usually carry the execute bit too, so access alone would accept one.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::unique_ptr<FrameSource> OpenFrameSource(const std::string& path, std::string* error)
{
    struct stat st;
    const bool isDir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (path == "-" || EndsWith(path, ".y4m")) {
        auto s = std::make_unique<Y4mFileSource>();
        if (!s->Open(path, error)) {
            return nullptr;
        }
        return s;
    }
    if (isDir || EndsWith(path, ".pgm")) {
        auto s = std::make_unique<PgmSource>();
        if (!s->Open(path, error)) {
            return nullptr;
        }
        return s;
    }
    // Asked before looking for ffmpeg, so that a mistyped path is reported as missing and not as a
    // format that needs ffmpeg.
    if (::stat(path.c_str(), &st) != 0) {
        *error = path + ": no such file";
        return nullptr;
    }
    if (!CommandOnPath("ffmpeg")) {
        *error = path + ": not a .y4m stream or PGM sequence; other formats are read through the ffmpeg command, "
                        "which is not installed (apt-get install ffmpeg), or convert it yourself to .y4m";
        return nullptr;
    }
    auto s = std::make_unique<FfmpegSource>();
    if (!s->Open(path, error)) {
        return nullptr;
    }
    return s;
}

}  // namespace quorvel_tool
