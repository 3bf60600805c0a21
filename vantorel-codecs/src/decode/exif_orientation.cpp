/*
 * Walks the first directory of a TIFF block in place, in either byte order, up to the first
 * orientation entry. Any damage on the way gives 1, so callers have no error case.
 */
#include "decode/exif_orientation.hpp"

#include <cstring>

namespace vantorel::codecs {

int exif_orientation(std::span<const std::uint8_t> exif) {
    // Offsets inside the block count from the TIFF header, so the prefix has to go first.
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
    if (exif.size() < 8) return 1;
    const bool little = exif[0] == 'I' && exif[1] == 'I';
    if (!little && !(exif[0] == 'M' && exif[1] == 'M')) return 1;
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? exif[at] | exif[at + 1] << 8 : exif[at] << 8 | exif[at + 1];
    };
    const auto u32 = [&](std::size_t at) -> std::uint64_t { return little ? u16(at) | std::uint64_t{u16(at + 2)} << 16 : std::uint64_t{u16(at)} << 16 | u16(at + 2); };
    if (u16(2) != 42) return 1;
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > exif.size()) return 1;
    const std::uint32_t count = u16(ifd);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes; 64-bit sums keep a 32-bit directory offset near its maximum from
        // wrapping past the bounds check.
        const std::uint64_t entry = ifd + 2 + std::uint64_t{i} * 12;
        if (entry + 12 > exif.size()) return 1;
        if (u16(entry) != 274) continue;
        // SHORT, count 1, value left-justified in the entry.
        if (u16(entry + 2) != 3 || u32(entry + 4) != 1) return 1;
        const std::uint32_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

}  // namespace vantorel::codecs
