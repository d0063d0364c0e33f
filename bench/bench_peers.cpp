// The peers: what a user who does not use this library reaches for, single-threaded, on the same frames.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_frames.h"

#if QUORVEL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#endif

namespace quorvel_bench {
namespace {

// Copying the full frame gives a lower reference for the half-size downsampler; the summary shows
// that ratio without a goal.
void BM_Memcpy(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> src = Texture(w, h, 1), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as observed, so it cannot drop the memcpy as a
        // dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h);
}
// The arguments are appended to the name, giving floor/memcpy/1440/768. The summary looks times up
// by that exact string and prints n/a when it finds none.
BENCHMARK(BM_Memcpy)->Name("floor/memcpy")->Args({1440, 768})->Args({768, 576});

#if QUORVEL_BENCH_OPENCV

struct SingleThreaded {
    SingleThreaded() { cv::setNumThreads(1); }
};
// Constructed during static initialisation, so the thread limit is in place before main runs a
// benchmark.
const SingleThreaded kSingleThreaded;

// INTER_AREA by an integer factor of the full-size frame.
void BM_CvResizeArea(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int by = static_cast<int>(state.range(2));
    // The seeds follow our side: 1 for the halving benchmark, 2 for the ratio 4 and 8 ones.
    std::vector<uint8_t> src = Texture(w, h, by == 2 ? 1 : 2);
    // The Mat only wraps the vector's memory, so src must outlive it.
    cv::Mat in(h, w, CV_8UC1, src.data());
    // Allocated by the first resize and reused afterwards, because the output size stays the same.
    cv::Mat out;
    for (auto _ : state) {
        cv::resize(in, out, cv::Size(w / by, h / by), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_CvResizeArea)
    ->Name("opencv/resize_area")
    ->Args({1440, 768, 2})
    ->Args({768, 576, 2})
    ->Args({1440, 768, 4})
    ->Args({768, 576, 4})
    ->Args({1440, 768, 8})
    ->Args({768, 576, 8});

// The same job as our ratio 4, which takes the half-size plane: INTER_AREA by 2 of that plane.
void BM_CvResizeAreaOfHalf(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> src = Texture(w / 2, h / 2, 2);
    cv::Mat in(h / 2, w / 2, CV_8UC1, src.data());
    cv::Mat out;
    for (auto _ : state) {
        // For 1440 x 768 this takes 720 x 384 down to 360 x 192.
        cv::resize(in, out, cv::Size(w / 4, h / 4), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_CvResizeAreaOfHalf)->Name("opencv/resize_area_of_half_by2")->Args({1440, 768})->Args({768, 576});

void BM_CvWarpNearest(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> src = Texture(w, h, 4);
    const CameraMotionResult motion = SmallRotation(w, h, 555.5f, 0.004, -0.006, 0.003);
    // The Mat constructor wants a mutable pointer, but the warp only reads the matrix.
    cv::Mat m(3, 3, CV_32F, const_cast<float*>(motion.homoMat));
    cv::Mat in(h, w, CV_8UC1, src.data()), out;
    for (auto _ : state) {
        // WARP_INVERSE_MAP makes OpenCV use the matrix as it is, mapping output pixels to source
        // pixels, instead of inverting it first.
        cv::warpPerspective(in, out, m, cv::Size(w, h), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_CvWarpNearest)->Name("opencv/warpPerspective_nearest")->Args({1440, 768});

// The peer of the fast quarter warp: nearest warp of the half-size plane, then area resize by 2.
void BM_CvWarpHalfThenResize(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> half = Texture(w / 2, h / 2, 3);
    const CameraMotionResult full = SmallRotation(w, h, 555.5f, 0.004, -0.006, 0.003);
    // The same homography on the half-size grid.
    float hm[9];
    std::memcpy(hm, full.homoMat, sizeof(hm));
    // With S = diag(0.5, 0.5, 1) this is S·H·S^-1: the translation terms halve, the perspective
    // terms double and the other five stay. A pure shift of 8 full-size pixels becomes 4 here.
    hm[2] *= 0.5f;
    hm[5] *= 0.5f;
    hm[6] *= 2.0f;
    hm[7] *= 2.0f;
    cv::Mat m(3, 3, CV_32F, hm);
    cv::Mat in(h / 2, w / 2, CV_8UC1, half.data()), warped, out;
    for (auto _ : state) {
        cv::warpPerspective(in, warped, m, cv::Size(w / 2, h / 2), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
        // Both steps are timed, since our single call goes from the half-size plane to the warped
        // quarter.
        cv::resize(warped, out, cv::Size(w / 4, h / 4), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_CvWarpHalfThenResize)->Name("opencv/warp_half_then_resize2")->Args({768, 576});

void BM_CvFarneback(benchmark::State& state)
{
    const int w = 192, h = 144;
    // Both frames share seed 5, so b is a displaced by (0.7, -0.4) pixels, the same pair our flow
    // benchmark uses.
    std::vector<uint8_t> a = Texture(w, h, 5), b = Texture(w, h, 5, 0.7, -0.4);
    cv::Mat ma(h, w, CV_8UC1, a.data()), mb(h, w, CV_8UC1, b.data()), flow;
    for (auto _ : state) {
        // Zero pyramid levels leaves only the 192 x 144 scale, with a 5-pixel window and one
        // iteration. Flags of 0 keep the previous result in flow from serving as a starting guess,
        // so iterations do equal work.
        cv::calcOpticalFlowFarneback(ma, mb, flow, 0.5, 0, 5, 1, 5, 1.1, 0);
        benchmark::DoNotOptimize(flow.data);
    }
}
// The size is part of the literal name because no arguments are registered. The summary uses this
// time twice, against our flow and against the whole pipeline.
BENCHMARK(BM_CvFarneback)->Name("opencv/farneback_levels0/192x144");

#endif  // QUORVEL_BENCH_OPENCV

}  // namespace
}  // namespace quorvel_bench
