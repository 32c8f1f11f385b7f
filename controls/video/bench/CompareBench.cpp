// One motion compare at 640x480 per core: our region check (a full-frame region and a
// polygon of about 30% of the picture, three pixel tests) against a frame-difference
// detector as the common motion daemons build it from OpenCV (absdiff, grey, threshold,
// countNonZero under the same mask), both on the same two frames.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>

#include "DetectionRegion.h"

namespace {

constexpr int kW = 640, kH = 480;

// Two noise frames from a fixed seed, so each run compares the same pixels. In b about a quarter
// of the pixels have their green byte raised by 40, wrapping at 256: 230 becomes 14.
struct Frames {
    std::vector<std::uint8_t> a, b;
    Frames()
    {
        std::mt19937 rng(7);
        a.resize(std::size_t(kW) * kH * 4);
        for (auto& v : a)
            v = static_cast<std::uint8_t>(rng());
        b = a;
        for (std::size_t i = 0; i < b.size(); i += 4)
            if (rng() % 4 == 0)
                b[i + 1] = static_cast<std::uint8_t>(b[i + 1] + 40);
    }
};

// Built at the first call and then shared, so both detectors read the same memory.
const Frames& frames()
{
    static const Frames f;
    return f;
}

// A polygon over about 30% of the picture (a triangle-cut rectangle).
std::vector<lumawatch::Point> polygon() { return {{60, 60}, {460, 60}, {460, 270}, {260, 330}, {60, 270}}; }
std::vector<lumawatch::Point> fullFrame() { return {{0, 0}, {kW + 1, 0}, {kW + 1, kH + 1}, {0, kH + 1}}; }

void ours(benchmark::State& state, std::vector<lumawatch::Point> outline)
{
    const auto g = lumawatch::FrameGeometry::bgrx(kW, kH);
    lumawatch::CDetectionRegionDoc doc;
    doc.m_nWarmUp = 5;
    doc.m_nAlgorithm = static_cast<int>(state.range(0));
    doc.m_bTrackStats = true;
    // The threshold of 101 lies above the 0 to 100 that the properties dialog accepts.
    doc.AddRegion("r", 20, 101.0);
    doc.m_lstRegions[0]->m_arrPoints = std::move(outline);
    // Needed because the outline was replaced after AddRegion(); done before the loop, so building
    // the mask is not timed.
    doc.m_lstRegions[0]->BuildMask(g);
    double changed = 0;
    // Passes the result out to changed, which DoNotOptimize then keeps the compiler from
    // discarding.
    doc.onAfterMotionCheck = [&](const std::string&, double c, double) { changed = c; };
    for (auto _ : state) {
        doc.ProcessFrame(frames().a.data(), frames().b.data(), g);
        benchmark::DoNotOptimize(changed);
    }
    state.counters["mask_pixels"] = static_cast<double>(doc.m_lstRegions[0]->m_mask.pixels());
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void opencv(benchmark::State& state, std::vector<lumawatch::Point> outline)
{
    // Keeps OpenCV from spreading the work over several threads, as the comparison is per core.
    cv::setNumThreads(1);
    // The matrices wrap the shared frames without copying. The constructor wants a non-const
    // pointer, but the loop only reads them.
    const cv::Mat a(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(frames().a.data()));
    const cv::Mat b(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(frames().b.data()));
    cv::Mat mask = cv::Mat::zeros(kH, kW, CV_8UC1);
    std::vector<cv::Point> pts;
    for (auto& p : outline)
        pts.emplace_back(p.x, p.y);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{pts}, cv::Scalar(255));
    // Declared outside the loop so that their buffers are allocated in the first pass and reused
    // afterwards.
    cv::Mat diff, grey, bin;
    for (auto _ : state) {
        cv::absdiff(a, b, diff);
        // Green weighs 0.587, so a change of 40 gives a grey of about 23, just above the threshold
        // of 20, and a wrapped change of 216 about 127.
        cv::cvtColor(diff, grey, cv::COLOR_BGRA2GRAY);
        cv::threshold(grey, bin, 20, 255, cv::THRESH_BINARY);
        cv::bitwise_and(bin, mask, bin);
        benchmark::DoNotOptimize(cv::countNonZero(bin));
    }
    state.counters["mask_pixels"] = cv::countNonZero(mask);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// DenseRange(1, 3) runs the benchmark for 1, 2 and 3, which ours() reads as the algorithm.
// MeasureProcessCPUTime counts the CPU time of all the process's threads, so work on helper
// threads would show.
BENCHMARK_CAPTURE(ours, full_frame, fullFrame())->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(ours, polygon_30, polygon())->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(opencv, full_frame, fullFrame())->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(opencv, polygon_30, polygon())->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
