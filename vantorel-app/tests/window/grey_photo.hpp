#pragma once

// A uniform grey photo in a new catalog for the window tests that draw over it, and the reading
// of the window until a picture of it is ready.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "window_capture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/export/export.hpp"

namespace vantorel::app_test {

// A uniform grey photo of 1200 x 800 in the catalog; its id.
inline std::int64_t import_grey(const std::filesystem::path& folder, const std::filesystem::path& catalog) {
    std::filesystem::create_directories(folder);
    std::vector<std::uint8_t> rgba;
    rgba.reserve(1200 * 800 * 4);
    for (int i = 0; i < 1200 * 800; ++i) rgba.insert(rgba.end(), {128, 128, 128, 255});
    ExportOptions png;
    png.format = ExportFormat::Png;
    EXPECT_TRUE(codecs::export_::encode_file_rgba8(folder / "grey.png", 1200, 800, rgba, png));
    auto cat = catalog::Catalog::open(catalog);
    EXPECT_TRUE(cat);
    const std::vector<std::filesystem::path> files{std::filesystem::canonical(folder / "grey.png")};
    auto report = catalog::import::import_files(*cat, files);
    EXPECT_TRUE(report && report->added.size() == 1);
    return report && !report->added.empty() ? report->added[0] : 0;
}

// Red, green and blue within `tolerance` of each other.
inline bool neutral(std::array<std::uint8_t, 4> p, int tolerance) {
    return std::abs(int(p[0]) - int(p[1])) <= tolerance && std::abs(int(p[1]) - int(p[2])) <= tolerance;
}

// The first full-size picture of the window for which `ready` holds (up to 30 s).
template <class Ready>
std::optional<Shot> shot_when(testing::DrivenWindow& window, Ready ready) {
    auto picture = capture_when(window, [&](const codecs::Rgba8Image& i) { return i.width == kWidth && ready(shot_of(i)); });
    if (!picture) return std::nullopt;
    return shot_of(*picture);
}

}  // namespace vantorel::app_test
