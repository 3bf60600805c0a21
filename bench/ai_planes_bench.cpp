// The AI plane routines beside OpenCV on the same data: a 4-channel box blur of 2048 x 1536, area
// resampling from 4000 x 3000 to 2048 x 1536 (3 channels), and the colour-guided filter of the scene
// refinement's first pass (radius L / 38, epsilon 0.0004, step 4) against a full-size guided filter
// built from cv::boxFilter. Targets: box blur and resampling within 2x of OpenCV's time; the guided
// filter at most 0.5x of the full-size one.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "vantorel/ai/refine.hpp"
#include "vantorel/testing/random.hpp"

namespace {

namespace refine = vantorel::ai::refine;

// The blur size is also the resize target and the guided filter's picture size. 4000 x 3000 and
// 2048 x 1536 are both 4:3, so resampling shrinks each side by the same factor, about 1.95.
constexpr int kBlurWidth = 2048, kBlurHeight = 1536;
constexpr unsigned kBlurRadius = 8;
constexpr int kSourceWidth = 4000, kSourceHeight = 3000;

// Built on the first call and kept for the whole run. The benchmarks ask for it before their timed
// loops, so filling it is not measured, and the cv::Mat headers laid over its data stay valid.
const std::vector<float>& blur_input() {
    static const std::vector<float> plane = vantorel::testing::random_floats(std::size_t{kBlurWidth} * kBlurHeight * 4, 1);
    return plane;
}

const std::vector<float>& resize_input() {
    static const std::vector<float> plane = vantorel::testing::random_floats(std::size_t{kSourceWidth} * kSourceHeight * 3, 2);
    return plane;
}

// A photo-like guide (smooth colour fields with an edge) and a rough mask of one side.
struct GuidedInput {
    // Three interleaved values per pixel, while the mask has one; pixel i of the mask belongs to
    // values i * 3 to i * 3 + 2 here.
    vantorel::ai::RgbFloatImage guide;
    std::vector<float> mask;
};

const GuidedInput& guided_input() {
    static const GuidedInput input = [] {
        GuidedInput made;
        made.guide = {vantorel::testing::random_floats(std::size_t{kBlurWidth} * kBlurHeight * 3, 3), kBlurWidth, kBlurHeight};
        made.mask.resize(std::size_t{kBlurWidth} * kBlurHeight);
        for (int y = 0; y < kBlurHeight; ++y)
            for (int x = 0; x < kBlurWidth; ++x) {
                std::size_t i = std::size_t(y) * kBlurWidth + x;
                // The edge swings 40 px either side of column 1024, between about 984 and 1064, so
                // it crosses the filter windows at varying offsets instead of following one
                // column.
                bool left = x < kBlurWidth / 2 + 40 * std::sin(y * 0.01);
                // Shrinks the random values to a weak texture over two flat levels: 0.4 becomes
                // 0.76 left of the edge and 0.26 right of it.
                for (int c = 0; c < 3; ++c) made.guide.pixels[i * 3 + c] = 0.15f * made.guide.pixels[i * 3 + c] + (left ? 0.7f : 0.2f);
                made.mask[i] = left ? 0.9f : 0.1f;
            }
        return made;
    }();
    return input;
}

// 2048 / 38 is 53.9, which rounds to 54. Being whole already, it survives the full-size filter's
// cast to int unchanged, so both filters use the same radius.
float first_pass_radius() { return std::round(static_cast<float>(kBlurWidth) / 38.0f); }

void BM_BoxBlur(benchmark::State& state) {
    const auto& plane = blur_input();
    for (auto _ : state) benchmark::DoNotOptimize(refine::box_blur(plane, kBlurWidth, kBlurHeight, 4, kBlurRadius));
}

void BM_OpenCvBlur(benchmark::State& state) {
    // The header takes rows before columns and borrows the vector's memory without copying. The
    // const_cast only satisfies the constructor; the blur reads from it and writes elsewhere.
    cv::Mat in(kBlurHeight, kBlurWidth, CV_32FC4, const_cast<float*>(blur_input().data()));
    // OpenCV wants the full window side, not a radius: 8 gives 17.
    int side = 2 * static_cast<int>(kBlurRadius) + 1;
    for (auto _ : state) {
        cv::Mat out;  // a new result each call, as the plane routines give
        cv::blur(in, out, cv::Size(side, side));
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_ResizePlane(benchmark::State& state) {
    const auto& plane = resize_input();
    for (auto _ : state)
        benchmark::DoNotOptimize(refine::resize_plane(plane, kSourceWidth, kSourceHeight, 3, kBlurWidth, kBlurHeight));
}

void BM_OpenCvResizeArea(benchmark::State& state) {
    cv::Mat in(kSourceHeight, kSourceWidth, CV_32FC3, const_cast<float*>(resize_input().data()));
    for (auto _ : state) {
        cv::Mat out;
        // The zero scale factors are ignored because the target size is given.
        cv::resize(in, out, cv::Size(kBlurWidth, kBlurHeight), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_GuidedFilterReduced(benchmark::State& state) {
    const auto& input = guided_input();
    for (auto _ : state)
        benchmark::DoNotOptimize(refine::guided_filter(input.guide, input.mask, first_pass_radius(), 0.0004f, 4));
}

// The colour-guided filter (He, Sun and Tang) at full size, every mean from cv::boxFilter.
std::vector<float> full_size_guided_filter(const GuidedInput& input, int radius, float eps) {
    // Fits, in the window around each pixel, the mask as a linear function of the guide's three
    // colours, then averages the fits and applies them to the guide. This takes 17 box means: 13
    // for the statistics and 4 for the coefficients.
    const int w = kBlurWidth, h = kBlurHeight;
    cv::Mat guide(h, w, CV_32FC3, const_cast<float*>(input.guide.pixels.data()));
    cv::Mat p(h, w, CV_32FC1, const_cast<float*>(input.mask.data()));
    std::vector<cv::Mat> ch;
    cv::split(guide, ch);
    cv::Size window(2 * radius + 1, 2 * radius + 1);
    auto mean = [&](const cv::Mat& m) {
        cv::Mat out;
        // The true flag divides by the window area, making this an average, and the (-1, -1)
        // anchor centres the window. Edge pixels are repeated outside the picture.
        cv::boxFilter(m, out, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
        return out;
    };
    cv::Mat mr = mean(ch[0]), mg = mean(ch[1]), mb = mean(ch[2]), mp = mean(p);
    // The colour products are symmetric, so six means cover the whole 3 x 3 matrix.
    cv::Mat prr = mean(ch[0].mul(ch[0])), prg = mean(ch[0].mul(ch[1])), prb = mean(ch[0].mul(ch[2]));
    cv::Mat pgg = mean(ch[1].mul(ch[1])), pgb = mean(ch[1].mul(ch[2])), pbb = mean(ch[2].mul(ch[2]));
    cv::Mat pr = mean(ch[0].mul(p)), pg = mean(ch[1].mul(p)), pb = mean(ch[2].mul(p));
    cv::Mat ar(h, w, CV_32F), ag(h, w, CV_32F), ab(h, w, CV_32F), b(h, w, CV_32F);
    // Each task writes only its own rows of the four coefficient planes, so no locking is needed.
    tbb::parallel_for(tbb::blocked_range<int>(0, h), [&](const tbb::blocked_range<int>& rows) {
        for (int y = rows.begin(); y != rows.end(); ++y)
            for (int x = 0; x < w; ++x) {
                float r0 = mr.at<float>(y, x), g0 = mg.at<float>(y, x), b0 = mb.at<float>(y, x), p0 = mp.at<float>(y, x);
                // A covariance is the mean of the product minus the product of the means. Epsilon
                // goes on the diagonal only: in a perfectly flat window the determinant is then
                // epsilon cubed, not zero, the three slopes come out 0 and the offset is the
                // mask's mean.
                float a11 = prr.at<float>(y, x) - r0 * r0 + eps, a12 = prg.at<float>(y, x) - r0 * g0;
                float a13 = prb.at<float>(y, x) - r0 * b0, a22 = pgg.at<float>(y, x) - g0 * g0 + eps;
                float a23 = pgb.at<float>(y, x) - g0 * b0, a33 = pbb.at<float>(y, x) - b0 * b0 + eps;
                float c1 = pr.at<float>(y, x) - p0 * r0, c2 = pg.at<float>(y, x) - p0 * g0, c3 = pb.at<float>(y, x) - p0 * b0;
                // Cofactors of the symmetric matrix; six are enough, and the determinant and the
                // solution below both reuse them.
                float i11 = a22 * a33 - a23 * a23, i12 = a13 * a23 - a12 * a33, i13 = a12 * a23 - a13 * a22;
                float i22 = a11 * a33 - a13 * a13, i23 = a12 * a13 - a11 * a23, i33 = a11 * a22 - a12 * a12;
                float det = a11 * i11 + a12 * i12 + a13 * i13;
                float x1 = (i11 * c1 + i12 * c2 + i13 * c3) / det, x2 = (i12 * c1 + i22 * c2 + i23 * c3) / det;
                float x3 = (i13 * c1 + i23 * c2 + i33 * c3) / det;
                ar.at<float>(y, x) = x1, ag.at<float>(y, x) = x2, ab.at<float>(y, x) = x3;
                // Chosen so that the fit gives the mask's mean at the mean colour.
                b.at<float>(y, x) = p0 - x1 * r0 - x2 * g0 - x3 * b0;
            }
    });
    // Every pixel lies in many windows, each with its own fit, so the coefficients are averaged
    // before they meet the guide's unblurred channels.
    cv::Mat q = mean(ar).mul(ch[0]) + mean(ag).mul(ch[1]) + mean(ab).mul(ch[2]) + mean(b);
    return std::vector<float>(q.begin<float>(), q.end<float>());
}

void BM_GuidedFilterFullSizeOpenCv(benchmark::State& state) {
    const auto& input = guided_input();
    int radius = static_cast<int>(first_pass_radius());
    for (auto _ : state) benchmark::DoNotOptimize(full_size_guided_filter(input, radius, 0.0004f));
}

}  // namespace

// Wall time is used here because work handed to other threads would be missing from the main
// thread's CPU time.
BENCHMARK(BM_BoxBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizePlane)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvResizeArea)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GuidedFilterReduced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GuidedFilterFullSizeOpenCv)->Unit(benchmark::kMillisecond)->UseRealTime();
