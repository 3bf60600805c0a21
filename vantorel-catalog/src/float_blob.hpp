/*
 * Converts float vectors to bytes and back with the same byte order on every machine, so a stored
 * blob does not depend on the processor that wrote it.
 */
#pragma once

// Vectors stored as BLOBs of 32-bit floats, 4 little-endian bytes each.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::catalog {

inline std::string floats_to_blob(std::span<const float> values) {
    std::string bytes;
    bytes.reserve(values.size() * 4);
    for (float v : values) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        // Lowest byte first: 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(bits >> shift & 0xff));
    }
    return bytes;
}

// A last group of fewer than 4 bytes is ignored.
inline void blob_into_floats(std::string_view bytes, std::vector<float>& values) {
    // Replaces the vector's former length; 10 bytes give 2 floats.
    values.resize(bytes.size() / 4);
    if constexpr (std::endian::native == std::endian::little) {
        // An empty vector or view may hold a null pointer, which memcpy must not get.
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        // Goes from the highest byte down, so that byte 0 ends up lowest.
        for (int b = 3; b >= 0; --b) bits = bits << 8 | static_cast<unsigned char>(bytes[i * 4 + static_cast<std::size_t>(b)]);
        values[i] = std::bit_cast<float>(bits);
    }
}

inline std::vector<float> blob_to_floats(std::string_view bytes) {
    std::vector<float> values;
    blob_into_floats(bytes, values);
    return values;
}

}  // namespace vantorel::catalog
