// The measurement behind "Auto" in the Tools tab, on the UI thread within the click's frame: the
// tone statistics, the tone and colour formulas and the grey-surface cast of the unedited copy, on
// a 256 x 256 copy (the largest the copy gets: 65,536 pixels) of Elephants_5640x3172.jpg of
// Debian's mate-backgrounds. And the Lens card's lens database lookup, run every frame the card
// is open, for a lens the table holds and for one it does not.
// Targets: under 3 ms for the measurement, under 50 us for the lookup.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "vantorel/codecs/color/lensfun.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/ui/assist/coach_steps.hpp"
#include "vantorel/ui/views/edit/auto_tone.hpp"

namespace {

using namespace vantorel;
namespace auto_tone = ui::views::auto_tone;

const std::filesystem::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
constexpr std::uint32_t kSide = 256;

// The middle 256 x 256 of a copy whose short side is 256.
std::vector<std::uint8_t> square_copy() {
    auto picture = codecs::decode_still(kPhoto, std::nullopt);
    if (!picture) return {};
    const std::uint32_t long_side =
        static_cast<std::uint32_t>(kSide * double(std::max(picture->width, picture->height)) /
                                   std::min(picture->width, picture->height) + 0.5);
    const codecs::Picture small = picture->fit_within(long_side);
    const std::vector<std::uint8_t> rgba = small.to_rgba8();
    if (small.width < kSide || small.height < kSide) return {};
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{kSide} * kSide * 4);
    const std::uint32_t x0 = (small.width - kSide) / 2, y0 = (small.height - kSide) / 2;
    for (std::uint32_t y = 0; y < kSide; ++y) {
        const auto* row = rgba.data() + (std::size_t{y0 + y} * small.width + x0) * 4;
        out.insert(out.end(), row, row + std::size_t{kSide} * 4);
    }
    return out;
}

void BM_AutoToneMeasurement(benchmark::State& state) {
    if (!std::filesystem::exists(kPhoto)) {
        state.SkipWithError("Elephants_5640x3172.jpg not found (package mate-backgrounds)");
        return;
    }
    const std::vector<std::uint8_t> pixels = square_copy();
    if (pixels.empty()) {
        state.SkipWithError("the photo could not be decoded");
        return;
    }
    for (auto _ : state) {
        const auto stats = auto_tone::tone_stats(pixels, false);
        auto tone = auto_tone::light_and_color(*stats);
        auto balance = auto_tone::balance_from_cast(ui::gray_surface_stats(pixels, kSide, kSide));
        benchmark::DoNotOptimize(tone);
        benchmark::DoNotOptimize(balance);
    }
}
BENCHMARK(BM_AutoToneMeasurement)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its two parts: the tone statistics and the grey-surface cast.
void BM_ToneStats(benchmark::State& state) {
    const std::vector<std::uint8_t> pixels = std::filesystem::exists(kPhoto) ? square_copy() : std::vector<std::uint8_t>{};
    if (pixels.empty()) {
        state.SkipWithError("Elephants_5640x3172.jpg not found (package mate-backgrounds)");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(auto_tone::tone_stats(pixels, false));
}
BENCHMARK(BM_ToneStats)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GreySurfaceCast(benchmark::State& state) {
    const std::vector<std::uint8_t> pixels = std::filesystem::exists(kPhoto) ? square_copy() : std::vector<std::uint8_t>{};
    if (pixels.empty()) {
        state.SkipWithError("Elephants_5640x3172.jpg not found (package mate-backgrounds)");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ui::gray_surface_stats(pixels, kSide, kSide));
}
BENCHMARK(BM_GreySurfaceCast)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LensLookupMatch(benchmark::State& state) {
    for (auto _ : state) {
        auto match = codecs::lensfun::find_correction("Canon EOS M50", "EF-M18-55mm f/3.5-5.6 IS STM", 18.0, 3.5);
        benchmark::DoNotOptimize(match);
    }
}
BENCHMARK(BM_LensLookupMatch)->Unit(benchmark::kMicrosecond);

void BM_LensLookupMiss(benchmark::State& state) {
    for (auto _ : state) {
        auto match = codecs::lensfun::find_correction("Nothing Such", "Zzz Qqq 999mm", 50.0, 2.0);
        benchmark::DoNotOptimize(match);
    }
}
BENCHMARK(BM_LensLookupMiss)->Unit(benchmark::kMicrosecond);

}  // namespace
