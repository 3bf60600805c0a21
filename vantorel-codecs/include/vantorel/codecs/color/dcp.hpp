#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/codecs/color/lut.hpp"
#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs::dcp {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The parts of a DNG camera profile that shape a rendered picture.
struct CameraProfile {
    std::string name = "Camera profile";
    std::string camera_model;
    std::optional<Matrix3> color_matrix;    // XYZ to camera
    std::optional<Matrix3> forward_matrix;  // camera to XYZ D50
    std::optional<std::array<std::uint64_t, 3>> hue_sat_dims;  // hue, saturation, value divisions
    std::optional<std::vector<float>> hue_sat_data;
    std::optional<std::array<std::uint64_t, 3>> look_dims;
    std::optional<std::vector<float>> look_data;
    std::optional<std::vector<std::pair<float, float>>> tone_curve;

    bool operator==(const CameraProfile&) const = default;
};

// The first directory of a TIFF-structured ".dcp" file (magic 42 or 0x4352, either byte order).
std::expected<CameraProfile, CodecError> parse(std::span<const std::uint8_t> bytes);

// Reads and parses a file; an unnamed profile takes the file's stem as its name.
std::expected<CameraProfile, CodecError> read_profile_file(const std::filesystem::path& path);

// The profile evaluated on a grid of `size` points per axis (clamped to 2..65); inputs and outputs
// are sRGB-encoded BT.709 values.
lut::CubeLut profile_to_lut(const CameraProfile& profile, std::uint64_t size);

// One colour (linear ProPhoto RGB) through a hue/saturation/value table of (hue shift in degrees,
// saturation scale, value scale) entries.
std::array<double, 3> apply_hue_sat_table(std::array<double, 3> rgb, const std::array<std::uint64_t, 3>& dims,
                                          std::span<const float> data);

}  // namespace vantorel::codecs::dcp
