// What every fuzz target shares: reading records from the fuzzer's bytes, caller buffers of exactly the size a
// record declares, and a silent log.
//
// The rule all targets keep: every buffer the caller hands to the library is a heap block of exactly the size that
// the caller's own record (and the operation's documented plane layout) declares, so AddressSanitizer sees its end
// and any report is the library's fault. Record fields are taken raw from the input (zero, negative, huge, NaN,
// infinities, times that go backwards); only what a C++ caller cannot write at all (a bool holding 2) is normalised.
#ifndef QUORVEL_FUZZ_FUZZ_COMMON_H
#define QUORVEL_FUZZ_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "hilog_host_control.h"
#include "motion_detect_api.h"

namespace quorvel_fuzz {

// A declaration larger than this is well beyond every limit the library documents (planes of 768 x 1440, flow fields
// of 69,120 pixels); the target then hands over an empty block, so that any read of it is reported, instead of
// allocating gigabytes. Everything the library accepts is allocated at its exact size.
constexpr uint64_t kMaxDeclaredBytes = 4u << 20;

// Sequential reader over the fuzzer's bytes. Past the end every value reads as zero bytes.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    template <typename T>
    T Take()
    {
        static_assert(std::is_trivially_copyable<T>::value, "raw records only");
        T v;
        std::memset(&v, 0, sizeof(v));
        const size_t k = n_ < sizeof(v) ? n_ : sizeof(v);
        if (k > 0) {
            std::memcpy(&v, p_, k);
        }
        p_ += k;
        n_ -= k;
        return v;
    }

    bool Empty() const { return n_ == 0; }
    size_t Left() const { return n_; }

    // Fills dst with the remaining bytes, repeated; zeros when none are left. Does not consume them.
    void FillCyclic(uint8_t* dst, size_t len, size_t phase = 0) const
    {
        if (n_ == 0) {
            std::memset(dst, 0, len);
            return;
        }
        size_t done = 0;
        size_t j = phase % n_;
        while (done < len) {
            const size_t k = (n_ - j) < (len - done) ? (n_ - j) : (len - done);
            std::memcpy(dst + done, p_ + j, k);
            done += k;
            j = 0;
        }
    }

private:
    const uint8_t* p_;
    size_t n_;
};

// A caller-owned heap block of exactly `bytes` bytes (a zero-byte block is a valid, non-null pointer that holds
// nothing). Declarations above kMaxDeclaredBytes get a zero-byte block.
class Block {
public:
    explicit Block(uint64_t bytes)
    {
        size_ = bytes > kMaxDeclaredBytes ? 0 : static_cast<size_t>(bytes);
        p_ = new uint8_t[size_];
    }
    ~Block() { delete[] p_; }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    uint8_t* data() const { return p_; }
    size_t size() const { return size_; }
    float* floats() const { return reinterpret_cast<float*>(p_); }
    size_t floatCount() const { return size_ / sizeof(float); }

private:
    uint8_t* p_ = nullptr;
    size_t size_ = 0;
};

// Bytes of a plane of `height` rows of `width` bytes whose rows start `stride` bytes apart: the last row ends at
// (height - 1) * stride + width. A plane with a size that is not positive holds nothing.
inline uint64_t PlaneBytes(int64_t height, int64_t width, int64_t stride)
{
    if (height < 1 || width < 1 || stride < 1) {
        return 0;
    }
    return static_cast<uint64_t>(height - 1) * static_cast<uint64_t>(stride) + static_cast<uint64_t>(width);
}

// Bytes of the packed half-size plane of a height x width frame (what ratio 4 and the warp-downsample read).
inline uint64_t HalfPlaneBytes(int64_t height, int64_t width)
{
    return PlaneBytes(height >> 1, width >> 1, width >> 1);
}

// Pixels of a flow field or flow frame of flowHeight rows of flowWidth columns.
inline uint64_t FieldPixels(int32_t flowHeight, uint32_t flowWidth)
{
    if (flowHeight < 1 || flowWidth < 1) {
        return 0;
    }
    return static_cast<uint64_t>(flowHeight) * static_cast<uint64_t>(flowWidth);
}

inline bool ImageArgsValid(int height, int width, int stride)
{
    return height >= 1 && height <= MD_IMAGE_MAX_HEIGHT && width >= 1 && width <= MD_IMAGE_MAX_WIDTH && stride >= 1 &&
           stride <= MD_IMAGE_MAX_STRIDE;
}

// Where the reads below leave their result, so that the compiler cannot drop them.
inline volatile unsigned g_readSink = 0;

// Reads every byte of a plane the library returned, as a caller would: AddressSanitizer then checks that the
// library's buffer really holds the plane it reports.
inline void ReadPlane(const unsigned char* p, uint64_t bytes)
{
    unsigned sum = 0;
    for (uint64_t i = 0; i < bytes; ++i) {
        sum += p[i];
    }
    g_readSink = sum;
}

inline void ReadFloats(const float* p, uint64_t count)
{
    unsigned bits = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t u;
        std::memcpy(&u, &p[i], sizeof(u));
        bits ^= u;
    }
    g_readSink = bits;
}

// QUORVEL_FUZZ_TRACE set: the sequence targets print each call's record sizes to stderr, for triage of a finding.
inline bool Tracing()
{
    static const bool on = std::getenv("QUORVEL_FUZZ_TRACE") != nullptr;
    return on;
}

// A broken promise of the interface (a null plane for a valid call, a plane for a refused one): a finding.
[[noreturn]] inline void Violation(const char* what)
{
    std::fprintf(stderr, "quorvel fuzz: interface violation: %s\n", what);
    std::abort();
}

inline void Check(bool ok, const char* what)
{
    if (!ok) {
        Violation(what);
    }
}

// Every log line is formatted (so hostile values pass through the format strings too) and then dropped.
inline void SilenceLog()
{
    OHOS::HiviewDFX::HostLogSetCapture([](void*, OHOS::HiviewDFX::HostLogLevel, const OHOS::HiviewDFX::HiLogLabel&,
                                          const char*) {},
                                       nullptr, false);
    OHOS::HiviewDFX::HostLogSetCaptureLevel(OHOS::HiviewDFX::HostLogLevel::DEBUG);
}

// The configuration every kind accepts: camera 100 from fs, the default tele ratio.
inline MDXmlParam ValidConfig()
{
    MDXmlParam config;
    std::memset(&config, 0, sizeof(config));
    config.fs = 555.5f;
    config.teleZoomRatio = 4.63f;
    return config;
}

// A C++ caller cannot store anything but 0 or 1 in a bool; the rest of the record stays as the fuzzer wrote it.
inline void NormaliseBools(CameraMotionResult& r)
{
    uint8_t b;
    std::memcpy(&b, &r.gyroInTime, 1);
    r.gyroInTime = (b & 1) != 0;
    std::memcpy(&b, &r.homoValid, 1);
    r.homoValid = (b & 1) != 0;
}

// One environment per process, for the targets whose algorithm keeps nothing between calls that matters.
inline void* ProcessEnv(int flags)
{
    static void* env = [flags] {
        SilenceLog();
        void* e = nullptr;
        MDXmlParam config = ValidConfig();
        if (CreateMotionDetect(flags, config, &e) != 0 || e == nullptr) {
            Violation("CreateMotionDetect failed with a valid configuration");
        }
        return e;
    }();
    return env;
}

// An environment for one input, destroyed with it.
class ScopedEnv {
public:
    ScopedEnv(int flags, const MDXmlParam& config) { status_ = CreateMotionDetect(flags, config, &env_); }
    ~ScopedEnv() { DestroyMotionDetect(env_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void* get() const { return env_; }
    bool ok() const { return status_ == 0 && env_ != nullptr; }
    int status() const { return status_; }

private:
    void* env_ = nullptr;
    int status_ = 1;
};

}  // namespace quorvel_fuzz

#endif  // QUORVEL_FUZZ_FUZZ_COMMON_H
