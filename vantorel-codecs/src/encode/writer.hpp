#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "output_file.hpp"
#include "vantorel/codecs/encode/psd_layer.hpp"
#include "vantorel/codecs/error.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/export_options.hpp"

namespace vantorel::codecs::export_ {

// The picture handed to a writer: width * height RGBA floats, or for writers that take them
// (FormatWriter::rgba8) width * height RGBA bytes in `rgba8`, or rows asked of `rows8` in order,
// with `pixels` empty.
struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const float> pixels;
    std::span<const std::uint8_t> rgba8{};
    Rows8* rows8 = nullptr;

    bool bytes() const { return !rgba8.empty() || rows8 != nullptr; }
    // Row y of a frame of bytes.
    const std::uint8_t* rgba8_row(std::uint32_t y) const {
        return rows8 ? rows8->row(y) : rgba8.data() + std::size_t{y} * width * 4;
    }
};

using Profile = std::optional<std::vector<std::uint8_t>>;

// What every export writer is handed: the picture, the options, the output profile (none: the
// file carries none) and the layers of a layered document.
struct Job {
    Frame frame;
    const ExportOptions& options;
    const Profile& profile;
    std::span<const PsdLayer> layers;
};

// A writer's check refuses what its format cannot hold, before the output file is made; the
// writer then writes a job that passed it.
using Check = std::expected<void, CodecError> (*)(const Job& job);
using Write = std::expected<void, CodecError> (*)(OutputFile& out, const Job& job);

}  // namespace vantorel::codecs::export_
