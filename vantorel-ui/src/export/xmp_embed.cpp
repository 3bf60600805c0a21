/*
 * Builds the XMP packet of a photo and writes it into an exported image file. embed_into_file
 * reads the whole file and offers it to one embedder after another; each returns nothing for a
 * format it does not handle, and the first to return bytes wins. The embedders work on memory
 * alone and leave the pixel data as it is. The new bytes go to a temporary file that is renamed
 * over the export, so a failure leaves the export without the packet but otherwise intact.
 */
#include "vantorel/contract/files.hpp"
#include "vantorel/ui/export/xmp_embed.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/xmp.hpp"
#include "vantorel/codecs/encode/gainmap.hpp"
#include "vantorel/contract/log.hpp"

namespace vantorel::ui {

// A lookup error, a photo without fields and a document that cannot be written all give nullopt,
// which embed_into_file takes as nothing to do.
std::optional<std::string> xmp_packet_for_photo(catalog::Catalog& catalog, std::int64_t photo) {
    auto fields = catalog.xmp_fields(photo);
    if (!fields || !*fields) return std::nullopt;
    auto document = catalog::xmp::write_sidecar(std::nullopt, (*fields)->second);
    if (!document) return std::nullopt;
    return catalog::xmp::packet(*document);
}

}  // namespace vantorel::ui

namespace vantorel::ui::xmp_embed {
namespace {

namespace fs = std::filesystem;

// The CRC that PNG chunks carry: reflected, starting from all ones and inverted at the end. The
// text "123456789" gives 0xCBF43926. The table is built on the first call and then shared.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put_be32(Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}
// Like the little-endian readers below, it does not check bounds: the caller must make sure that
// the bytes up to at + 3 exist.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
void set_le32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}
void put_le16(Bytes& b, std::uint16_t v) { b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }
void put_le32(Bytes& b, std::uint32_t v) {
    b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                       static_cast<std::uint8_t>(v >> 24)});
}

}  // namespace

// Puts the packet into an iTXt chunk right after IHDR, which must stay the first chunk of a PNG.
// The rest of the file follows unchanged.
std::optional<Bytes> embed_png(std::span<const std::uint8_t> file, std::span<const std::uint8_t> packet) {
    static constexpr std::array<std::uint8_t, 8> kSig{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Signature (8 bytes) and a complete IHDR chunk (25) make 33 bytes, so 32 or fewer cannot hold
    // both.
    if (file.size() <= 32 || !std::equal(kSig.begin(), kSig.end(), file.begin())) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(file.data()) + 12, 4) != "IHDR") return std::nullopt;
    // The length field has 32 bits and counts the packet plus 22 bytes of header. The sum is made
    // in 64 bits so that it cannot wrap.
    if (std::uint64_t{packet.size()} + 22 > 0xFFFFFFFFu) return std::nullopt;
    // Skips the signature (8), length (4), type (4) and CRC (4) besides the data. With the usual
    // 13 bytes of IHDR data this is 33.
    const std::uint64_t offset = std::uint64_t{be32(file, 8)} + 20;
    if (offset > file.size()) return std::nullopt;
    Bytes chunk;
    // Four bytes of type, 17 of keyword and five zeros: the keyword's end, two for "not
    // compressed", and the ends of an empty language and an empty translated keyword. The length
    // is given because the text contains zeros.
    constexpr std::string_view kHead{"iTXtXML:com.adobe.xmp\0\0\0\0\0", 26};
    chunk.insert(chunk.end(), kHead.begin(), kHead.end());
    chunk.insert(chunk.end(), packet.begin(), packet.end());
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    put_be32(out, static_cast<std::uint32_t>(packet.size() + 22));
    out.insert(out.end(), chunk.begin(), chunk.end());
    // The CRC covers type and data but not the length, which is why the chunk is built apart from
    // it.
    put_be32(out, crc32(chunk));
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
    return out;
}

// Appends the packet and a new copy of the first directory at the end, then points the header
// there. The existing bytes keep their place, so the offsets in the copied entries stay valid.
// Handles little-endian classic TIFF and refuses the rest.
std::optional<Bytes> embed_tiff(std::span<const std::uint8_t> file, std::span<const std::uint8_t> packet) {
    if (file.size() < 8 || file[0] != 0x49 || file[1] != 0x49 || file[2] != 0x2A || file[3] != 0) return std::nullopt;
    const std::uint64_t ifd = le32(file, 4);
    if (ifd + 2 > file.size()) return std::nullopt;
    const std::uint16_t count = le16(file, ifd);
    // The entries take 12 bytes each and are followed by the 4-byte offset of the next directory;
    // both must lie inside the file before they are read.
    if (ifd + 2 + std::uint64_t{count} * 12 + 4 > file.size()) return std::nullopt;
    struct Entry {
        std::uint16_t tag;
        std::array<std::uint8_t, 12> bytes;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = ifd + 2 + i * 12;
        Entry e{le16(file, at), {}};
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), 12, e.bytes.begin());
        // Tag 700 is XMP: an old packet's entry is left out, so the new one replaces it.
        if (e.tag != 700) entries.push_back(e);
    }
    // Carried over to the new directory, so further pages stay reachable.
    const std::uint32_t next = le32(file, ifd + 2 + std::size_t{count} * 12);
    Bytes out(file.begin(), file.end());
    // TIFF wants offsets to be even. A file of 1001 bytes is padded, so the packet starts at 1002;
    // if it has 11 bytes, it ends at 1013 and the directory starts at 1014.
    if (out.size() % 2) out.push_back(0);
    const std::uint64_t q = out.size();
    out.insert(out.end(), packet.begin(), packet.end());
    if (out.size() % 2) out.push_back(0);
    const std::uint64_t r = out.size();
    // The entry count has 16 bits and file offsets have 32. Checked before the casts below, which
    // would otherwise cut the values.
    if (entries.size() + 1 > 65535 || r + 2 + (entries.size() + 1) * 12 + 4 >= (std::uint64_t{1} << 32) ||
        packet.size() >= (std::uint64_t{1} << 32))
        return std::nullopt;
    Entry xmp{700, {}};
    Bytes e;
    // Tag, type 1 (bytes), number of bytes and where they start: the 12 bytes of one entry.
    put_le16(e, 700);
    put_le16(e, 1);
    put_le32(e, static_cast<std::uint32_t>(packet.size()));
    put_le32(e, static_cast<std::uint32_t>(q));
    std::copy(e.begin(), e.end(), xmp.bytes.begin());
    entries.push_back(xmp);
    // TIFF requires the entries of a directory in ascending order of their tags.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    put_le16(out, static_cast<std::uint16_t>(entries.size()));
    for (const Entry& entry : entries) out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
    put_le32(out, next);
    set_le32(out, 4, static_cast<std::uint32_t>(r));
    return out;
}

// Appends an "XMP " chunk to a WebP file. That needs the extended layout: a file with a VP8X
// header is used as it is, a simple lossless one gets such a header first, and a simple lossy one
// is refused.
std::optional<Bytes> embed_webp(std::span<const std::uint8_t> file, std::span<const std::uint8_t> packet) {
    auto text = [&](std::size_t at, std::string_view want) {
        return std::string_view(reinterpret_cast<const char*>(file.data()) + at, want.size()) == want;
    };
    if (file.size() < 30 || !text(0, "RIFF") || !text(8, "WEBP") || !text(12, "VP8")) return std::nullopt;
    const bool lossless = file[15] == 'L' && file[20] == 0x2F;
    if (!lossless && file[15] != 'X') return std::nullopt;
    Bytes out;
    if (lossless) {
        const std::uint32_t v = le32(file, 21);
        // Both layouts store width and height less one, so the 14-bit fields are copied without
        // adjusting them: 640 x 480 is 639 and 479 in either.
        const std::uint32_t w = v & 0x3FFF, h = (v >> 14) & 0x3FFF;
        constexpr std::string_view kHead{"RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0", 24};
        out.insert(out.end(), kHead.begin(), kHead.end());
        out.insert(out.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
                               static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16)});
        // The new 30-byte header replaces the old 12 bytes of RIFF and WEBP; the image chunk
        // follows from its own name on.
        out.insert(out.end(), file.begin() + 12, file.end());
    } else {
        out.assign(file.begin(), file.end());
    }
    // Byte 20 is the flags byte of the VP8X chunk, and this bit announces XMP.
    out[20] |= 0x04;
    if (out.size() % 2) out.push_back(0);
    if (std::uint64_t{packet.size()} >= (std::uint64_t{1} << 32)) return std::nullopt;
    constexpr std::string_view kChunk{"XMP "};
    out.insert(out.end(), kChunk.begin(), kChunk.end());
    put_le32(out, static_cast<std::uint32_t>(packet.size()));
    out.insert(out.end(), packet.begin(), packet.end());
    // Chunks are padded to an even length, but the size field written above does not count the
    // padding.
    if (packet.size() % 2) out.push_back(0);
    if (out.size() - 8 >= (std::uint64_t{1} << 32)) return std::nullopt;
    // The RIFF size leaves out the first 8 bytes, the name and the size field itself. It is set
    // last, when the length is final.
    set_le32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
    return out;
}

void embed_into_file(const std::filesystem::path& path, const std::optional<std::string>& packet) {
    if (!packet) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return;
    in.close();
    const auto bytes = std::as_bytes(std::span(packet->data(), packet->size()));
    const std::span<const std::uint8_t> p(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::optional<Bytes> out = codecs::gainmap::read_gain_map(file, *packet);
    if (!out) out = photo_meta::embed_jpeg_xmp(file, p);
    if (!out) out = embed_png(file, p);
    if (!out) out = embed_webp(file, p);
    if (!out) out = embed_tiff(file, p);
    // No embedder took the file: it stays as exported, without a warning.
    if (!out) return;

    const fs::path temp = files::temporary_path(path);
    std::error_code ec;
    {
        std::ofstream o(temp, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(out->data()), static_cast<std::streamsize>(out->size()));
        // Closed before the check, because a full disk may show only when the buffer is flushed.
        o.close();
        if (!o) ec = std::make_error_code(std::errc::io_error);
    }
    if (!ec) fs::rename(temp, path, ec);
    if (ec) {
        // A separate code, so that removing the temporary file does not overwrite the error that
        // is logged.
        std::error_code ignored;
        fs::remove(temp, ignored);
        log::get("vantorel_ui::export_queue")->warn("export: metadata not embedded into {}: {}", path.string(), ec.message());
    }
}

}  // namespace vantorel::ui::xmp_embed
