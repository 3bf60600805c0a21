/*
 * Builds five small image files in memory, each kFileBytes long, whose metadata lengths are fixed
 * claims instead of being measured from the data behind them. The JPEG claims the most its 16-bit
 * field can hold, the others kClaimedBytes. Each builder appends its headers in file order and
 * padded() then brings the result to size, so real content must be in place before the fill, or
 * replace part of it as in the PNG.
 */
#include "vantorel/testing/claim_files.hpp"

#include <zlib.h>

#include "vantorel/testing/tiff_file.hpp"

namespace vantorel::testing::claim_files {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void le32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void le24(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 24; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Filled up to kFileBytes with the bytes an XMP packet or EXIF block might go on with.
Bytes padded(Bytes bytes) {
    while (bytes.size() < kFileBytes) bytes.push_back(static_cast<std::uint8_t>(' '));
    // The loop only lengthens; this cuts input that was already too long.
    bytes.resize(kFileBytes);
    return bytes;
}

Bytes png_chunk(std::string_view type, const Bytes& data) {
    // Type and data are joined first because the CRC covers both, but not the length.
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    Bytes out;
    be32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), body.begin(), body.end());
    be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

// Ends inside an open tag, so the spaces that padded() adds still read as part of the packet.
const std::string_view kPacketStart =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\"";

// A little-endian TIFF header with an empty IFD0, as an EXIF block starts.
const std::string_view kExifStart("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);

}  // namespace

ClaimFile png_xmp() {
    Bytes ihdr;
    be32(ihdr, 16);
    be32(ihdr, 11);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    Bytes rows;
    for (int y = 0; y < 11; ++y) {
        // Each row starts with its filter byte, 0 for none, so a row takes 1 + 16 * 4 = 65 bytes.
        rows.push_back(0);
        for (int x = 0; x < 16; ++x) rows.insert(rows.end(), {200, 120, 40, 255});
    }
    // compressBound gives the upper limit for the buffer; compress then sets packed_size to the
    // length used.
    uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
    Bytes packed(packed_size);
    compress(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()));
    packed.resize(packed_size);
    const Bytes idat = png_chunk("IDAT", packed);

    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const Bytes header = png_chunk("IHDR", ihdr);
    out.insert(out.end(), header.begin(), header.end());
    // Written by hand, since png_chunk would store the true length.
    be32(out, kClaimedBytes);
    append(out, "iTXt");
    // The explicit length keeps the NULs: 17 characters of keyword, its terminator, two
    // compression bytes, and the ends of an empty language tag and an empty translated keyword.
    append(out, std::string_view("XML:com.adobe.xmp\0\0\0\0\0", 22));
    append(out, kPacketStart);
    Bytes tail = padded(out);
    // The last bytes of fill give way to the image data, so the total stays kFileBytes; the chunk
    // must be shorter than that, or the subtraction wraps.
    tail.resize(kFileBytes - idat.size());
    tail.insert(tail.end(), idat.begin(), idat.end());
    return {"claim.png", tail};
}

ClaimFile jpeg_app1() {
    // Start of image, then an APP1 segment of length 65535, which counts its own two bytes.
    Bytes out{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF};
    append(out, std::string_view("Exif\0\0", 6));
    append(out, kExifStart);
    return {"claim.jpg", padded(out)};
}

ClaimFile webp_exif() {
    Bytes out;
    append(out, "RIFF");
    // This length is true: RIFF leaves out its first 8 bytes.
    le32(out, kFileBytes - 8);
    append(out, "WEBPVP8X");
    le32(out, 10);
    out.insert(out.end(), {0x08, 0, 0, 0});  // EXIF present
    // The canvas is stored less one in 24 bits, so 16 x 11 is written as 15 and 10.
    le24(out, 16 - 1);
    le24(out, 11 - 1);
    append(out, "EXIF");
    le32(out, kClaimedBytes);
    append(out, kExifStart);
    return {"claim.webp", padded(out)};
}

ClaimFile jxl_exif() {
    Bytes out;
    append(out, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12));
    // A true box length, header included: five fields of 4 bytes.
    be32(out, 20);
    append(out, "ftypjxl ");
    be32(out, 0);
    append(out, "jxl ");
    be32(out, kClaimedBytes);
    append(out, "Exif");
    be32(out, 0);  // the TIFF header follows directly
    append(out, kExifStart);
    return {"claim.jxl", padded(out)};
}

ClaimFile tiff_tags() {
    tiff_file::Writer w(false);
    const auto value = [&](std::uint32_t v) {
        tiff_file::Bytes b;
        w.put32(b, v);
        return b;
    };
    const auto short_value = [&](std::uint16_t v) {
        tiff_file::Bytes b;
        w.put16(b, v);
        return b;
    };
    constexpr std::uint16_t kEntries = 12;
    // Header, entry count, entries and next-directory offset: 8 + 2 + 144 + 4 = 158. It holds only
    // while kEntries matches the add calls and each entry's data fits in 4 bytes.
    constexpr std::uint32_t kPixelsAt = 8 + 2 + kEntries * 12 + 4;
    w.add({256, 3, 1, short_value(16)});
    w.add({257, 3, 1, short_value(11)});
    w.add({258, 3, 1, short_value(8)});
    w.add({259, 3, 1, short_value(1)});
    w.add({262, 3, 1, short_value(1)});  // grey, black is zero
    // With a count above 4 the value is read as an offset, here 8, where the directory itself
    // starts.
    w.add({271, 2, kClaimedBytes, value(8)});  // Make
    w.add({273, 4, 1, value(kPixelsAt)});
    w.add({277, 3, 1, short_value(1)});
    w.add({278, 3, 1, short_value(11)});
    w.add({279, 4, 1, value(16 * 11)});
    w.add({700, 1, kClaimedBytes, value(8)});    // XMP
    w.add({34675, 7, kClaimedBytes, value(8)});  // ICC profile
    Bytes out = w.bytes();
    for (std::uint32_t i = 0; i < 16 * 11; ++i) out.push_back(static_cast<std::uint8_t>(i));
    return {"claim.tif", padded(out)};
}

std::vector<ClaimFile> all() { return {png_xmp(), jpeg_app1(), webp_exif(), jxl_exif(), tiff_tags()}; }

}  // namespace vantorel::testing::claim_files
