#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs::lut {

// A 3D LUT of `size` ^ 3 entries, tiled as a texture: `width` = n * n, `height` = n, the entry for
// red r, green g, blue b at column b * n + r of row g as (R, G, B, 1); four floats per cell, rows
// top first.
struct RgbaGrid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> cells;
};

// A 3D colour table: n points per axis (at least 2), n^3 output colours with red changing fastest,
// then green, then blue. The domain is kept as read and not applied.
struct CubeLut {
    std::string title;
    std::uint64_t size = 0;
    std::array<float, 3> domain_min{0, 0, 0};
    std::array<float, 3> domain_max{1, 1, 1};
    std::vector<std::array<float, 3>> entries;

    RgbaGrid to_rgba_grid() const;

    bool operator==(const CubeLut&) const = default;
};

// A ".cube" file read as UTF-8 text and parsed; Io when it cannot be read or is not UTF-8.
std::expected<CubeLut, CodecError> read_cube_file(const std::filesystem::path& path);

// The lenient ".cube" parser: TITLE, LUT_3D_SIZE, DOMAIN_MIN and DOMAIN_MAX lines, "#" comments,
// every other line a data line when its first three pieces are numbers and skipped otherwise.
// Unsupported "invalid .cube LUT (size=<n>, entries=<count>)" unless the size is at least 2 and
// that many entries were read (the surplus is dropped).
std::expected<CubeLut, CodecError> parse(std::string_view text);

}  // namespace vantorel::codecs::lut
