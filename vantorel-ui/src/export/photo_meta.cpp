/*
 * Builds a copy of a JPEG file with an XMP packet added as an APP1 segment near its start, the
 * other bytes unchanged.
 */
#include <algorithm>
#include <string_view>

#include "vantorel/ui/export/xmp_embed.hpp"

namespace vantorel::ui::photo_meta {

std::optional<xmp_embed::Bytes> embed_jpeg_xmp(std::span<const std::uint8_t> file, std::span<const std::uint8_t> packet) {
    constexpr std::string_view kSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
    // The 16-bit length field counts itself (2) and the signature (29), so a packet holds at most
    // 65504 bytes.
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8 || packet.size() + 31 > 65535) return std::nullopt;
    std::size_t offset = 2;
    // A leading APP0 segment stays first: its length 16 gives offset 20.
    if (file.size() >= 6 && file[2] == 0xFF && file[3] == 0xE0)
        offset = std::min(file.size(), std::size_t{4} + ((std::size_t{file[4]} << 8) | file[5]));
    const std::size_t length = packet.size() + 31;
    xmp_embed::Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)});
    out.insert(out.end(), kSignature.begin(), kSignature.end());
    out.insert(out.end(), packet.begin(), packet.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
    return out;
}

}  // namespace vantorel::ui::photo_meta
