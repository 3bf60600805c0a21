#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "vantorel/codecs/error.hpp"

// Erase patches: the repainted pixels of one rectangle and its place in a frame, stored as a
// 16-bit RGBA picture whose first row is a header.
namespace vantorel::codecs::patch {

// The text of the error for a file that holds no valid patch.
inline constexpr std::string_view kNotAPatch = "not a Dozezezivo Doded result";

struct ErasePatch {
    std::vector<float> pixels;  // RGBA, width * height * 4; colour linear 0..64, alpha 0..1
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;  // at least 4
    std::uint32_t height = 0;

    bool operator==(const ErasePatch&) const = default;
};

std::expected<void, CodecError> write_patch(const std::filesystem::path& path, const ErasePatch& patch);

// Refused (kNotAPatch) unless the header is valid, the frame has a size and the rectangle lies
// inside it.
std::expected<ErasePatch, CodecError> read_patch(const std::filesystem::path& path);

}  // namespace vantorel::codecs::patch
