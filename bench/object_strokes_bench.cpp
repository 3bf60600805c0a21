// An object's mask turned into erase strokes, as the job pump does on the UI thread when an
// object selection arrives: a 6000 x 4000 plane with an object over 40 % of it, and a
// 1000 x 1000 plane fully covered. One thread; target under 10 ms for the large plane.

#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "vantorel/ui/app/strokes.hpp"

namespace {

namespace ai = vantorel::ai;

// An ellipse centred on the plane covering about `fraction` of it.
ai::GrayMask ellipse_plane(std::uint32_t w, std::uint32_t h, double fraction) {
    ai::GrayMask m{std::vector<std::uint8_t>(std::size_t(w) * h, 0), w, h};
    // The ellipse's area pi a b equals fraction w h, with the plane's aspect.
    const double scale = std::sqrt(fraction / 3.14159265358979);
    const double a = w * scale, b = h * scale;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const double dx = (x + 0.5 - w / 2.0) / a, dy = (y + 0.5 - h / 2.0) / b;
            if (dx * dx + dy * dy <= 1) m.pixels[std::size_t(y) * w + x] = 255;
        }
    return m;
}

void strokes_of(benchmark::State& state, const ai::GrayMask& plane, bool take_out) {
    std::size_t strokes = 0;
    for (auto _ : state) {
        auto out = vantorel::ui::mask_to_brush_strokes(plane, 0, take_out);
        strokes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["strokes"] = double(strokes);
}

void BM_LargeObject(benchmark::State& state) {
    static const ai::GrayMask plane = ellipse_plane(6000, 4000, 0.4);
    strokes_of(state, plane, false);
}
BENCHMARK(BM_LargeObject)->Unit(benchmark::kMillisecond);

void BM_FullMegapixel(benchmark::State& state) {
    static const ai::GrayMask plane{std::vector<std::uint8_t>(1000 * 1000, 255), 1000, 1000};
    strokes_of(state, plane, true);
}
BENCHMARK(BM_FullMegapixel)->Unit(benchmark::kMillisecond);

}  // namespace
