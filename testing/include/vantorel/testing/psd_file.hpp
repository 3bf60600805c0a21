#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

// An independent reader of the layer records of PSD files (version 1, raw channel data), for tests
// of the PSD writer: every length is checked against what it spans.
namespace vantorel::testing::psd_file {

using Bytes = std::vector<std::uint8_t>;

struct Layer {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<std::pair<std::int16_t, std::uint32_t>> channels;  // id, data length
    std::string signature, key;
    std::uint8_t opacity = 0, clipping = 0, flags = 0;
    std::string byte_name;
    std::size_t byte_name_field = 0;  // bytes of the length-prefixed name with its fill
    std::u16string unicode;
    std::uint32_t unicode_length = 0;  // of the "luni" data
    std::vector<Bytes> data;           // per channel, after its compression word
};

struct Document {
    std::uint32_t width = 0, height = 0, depth = 0;
    Bytes resources;                     // the image resources section
    std::uint64_t layer_section_length = 0;
    bool lr16 = false;                   // layers in the "Lr16" block
    std::vector<Layer> layers;
};

// The layer info block at `start`, n bytes long (zero fill checked).
std::expected<std::vector<Layer>, std::string> parse_layer_info(const Bytes& file, std::size_t start, std::uint64_t n);
std::expected<Document, std::string> parse(const Bytes& file);

}  // namespace vantorel::testing::psd_file
