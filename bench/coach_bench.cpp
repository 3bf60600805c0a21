// The photo coach's white-balance analysis of the 256-px preview copy, which runs on the UI
// thread each time a new preview of the coached photo is ready. Target: under 1 ms, so that the
// frame it runs in stays within 16 ms.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "vantorel/ui/assist/coach_steps.hpp"

namespace {

// A 256 x 171 preview: a blue sky over a warm grey street with some saturated detail.
std::vector<std::uint8_t> preview(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> px;
    px.reserve(std::size_t{width} * height * 4);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const auto noise = static_cast<int>(seed >> 28) - 8;
            int r = 150, g = 132, b = 118;  // warm grey
            if (y < height / 3) r = 110, g = 150, b = 210;
            else if ((x / 16 + y / 16) % 5 == 0) r = 200, g = 60, b = 40;
            px.push_back(static_cast<std::uint8_t>(r + noise));
            px.push_back(static_cast<std::uint8_t>(g + noise));
            px.push_back(static_cast<std::uint8_t>(b + noise));
            px.push_back(255);
        }
    return px;
}

void BM_CoachWhiteBalanceAdvice256(benchmark::State& state) {
    constexpr std::uint32_t kW = 256, kH = 171;
    const std::vector<std::uint8_t> px = preview(kW, kH);
    for (auto _ : state) {
        auto step = vantorel::ui::coach_white_balance_advice(px, kW, kH, 0, 0);
        benchmark::DoNotOptimize(step);
    }
    state.counters["target_ms"] = 1.0;
}
BENCHMARK(BM_CoachWhiteBalanceAdvice256)->Unit(benchmark::kMillisecond);

}  // namespace
