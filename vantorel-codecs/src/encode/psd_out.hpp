#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "encode/writer.hpp"
#include "vantorel/codecs/error.hpp"
#include "vantorel/codecs/encode/psd_layer.hpp"

// Photoshop documents (version 1, RGB, 8 or 16 bits) with the flat picture as the merged image and
// one layer record per PsdLayer, each with a transparency channel and a Unicode name.
namespace vantorel::codecs::psd_out {

// The largest side a PSD file holds.
inline constexpr std::uint32_t kMaxSide = 30000;

// 16 for 16-bit exports, 8 for every other depth (32 included).
int depth_for(std::uint8_t bits);

// Refuses what the format cannot hold: a side above kMaxSide, a section longer than its 32-bit
// length field, a layer whose pixel list does not hold exactly width x height quadruples.
std::expected<void, CodecError> check_document(std::uint32_t width, std::uint32_t height, std::uint8_t bits,
                                               std::size_t icc_bytes, std::span<const PsdLayer> layers);

// check_document of the job's frame, depth, profile and layers.
std::expected<void, CodecError> check(const export_::Job& job);

// The whole document built in memory and handed to `out` in one write; `pixels` holds
// width x height RGBA quadruples and the document passed check_document. A failed write is an
// image error.
std::expected<void, CodecError> write_psd(OutputFile& out, std::span<const float> pixels, std::uint32_t width,
                                          std::uint32_t height, std::uint8_t bits, const export_::Profile& icc,
                                          std::span<const PsdLayer> layers);

// write_psd of the job.
std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job);

// Layer count, layer records, channel data and zero fill to a multiple of 4, for a non-empty list
// at depth 8 or 16.
std::vector<std::uint8_t> layer_info(std::span<const PsdLayer> layers, int depth);

// The 4-byte blend mode key of a recipe layer blend code ("norm" for codes beyond the table).
std::span<const char, 4> blend_key(std::uint8_t blend);

}  // namespace vantorel::codecs::psd_out
