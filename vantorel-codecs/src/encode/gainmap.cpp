/*
 * Builds JPEG files that carry a second JPEG with the gain from an SDR picture to its HDR version,
 * and finds that image again. Export computes a log2 gain per pixel, averages it over blocks and
 * encodes it in 8 bits. assemble adds the gain metadata to that JPEG; write_container puts the XMP
 * directory, ISO version and MPF index into the base and appends the gain image. These headers
 * hold byte sizes, so the gain image must be final by then. Reading follows the MPF index and
 * rebuilds the container around the unchanged gain image.
 */
#include "vantorel/codecs/encode/gainmap.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "encode/jpeg_write.hpp"
#include "output_file.hpp"
#include "parallel.hpp"
#include "color/tables.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/xmp_packet.hpp"

namespace vantorel::codecs::gainmap {

namespace {

// Identifiers with their terminating zero byte: XMP in JPEG APP1, ISO 21496-1, MPF (CIPA DC-007).
constexpr std::string_view kXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kIsoId{"urn:iso:std:iso:ts:21496:-1\0", 28};
constexpr std::string_view kMpfId{"MPF\0", 4};
constexpr std::string_view kExifId{"Exif\0", 5};

constexpr std::string_view kMetaOpen = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
constexpr std::string_view kRdfOpen = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
constexpr std::string_view kRdfClose = "</rdf:RDF>";
constexpr std::string_view kHdrgmNs = "xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\"";
constexpr std::string_view kContainerNs = "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"";
constexpr std::string_view kItemNs = "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"";

// Denominator of the fractions in iso_metadata: 1/64 is stored as 15625 over 1000000.
constexpr double kDenominator = 1'000'000.0;
constexpr std::uint64_t kFourGb = std::uint64_t{1} << 32;
constexpr std::size_t kChunkPixels = 16384;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool starts_with(std::span<const std::uint8_t> data, std::string_view prefix) {
    return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

bool is_jpeg(std::span<const std::uint8_t> b) { return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8; }

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// A fixed array filled from the front, high byte first. Nothing checks the position against N, so
// N has to match the number of bytes written.
template <std::size_t N>
struct BigEndian {
    std::array<std::uint8_t, N> bytes{};
    std::size_t at = 0;
    void u16(std::uint16_t v) {
        bytes[at++] = static_cast<std::uint8_t>(v >> 8);
        bytes[at++] = static_cast<std::uint8_t>(v);
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    void text(std::string_view s) {
        for (const char c : s) bytes[at++] = static_cast<std::uint8_t>(c);
    }
};

// Nearest integer, halves away from zero, in double precision; NaN gives 0.
std::uint32_t fraction_u32(float v) {
    const double r = std::round(static_cast<double>(v) * kDenominator);
    if (!(r > 0)) return 0;
    return r >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
}
std::uint32_t fraction_i32(float v) {
    const double r = std::round(static_cast<double>(v) * kDenominator);
    if (std::isnan(r)) return 0;
    // Clamped before the cast, which would be undefined outside the range. The result is the two's
    // complement pattern: -1.0 becomes -1000000, stored as 0xFFF0BDC0.
    const double c = std::clamp(r, -2147483648.0, 2147483647.0);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(c));
}

std::string decimal(float v) { return fmt::format("{:.6f}", static_cast<double>(v)); }

std::string packet(std::string_view description) {
    return fmt::format("{}{}{}{}{}</x:xmpmeta>{}", xmp::kPacketHeader, kMetaOpen, kRdfOpen, description, kRdfClose,
                       xmp::kPacketTrailer);
}

// The primary image's Description: the container directory of a primary and a gain-map item.
std::string directory_description(std::size_t gain_image_length) {
    // The gain map's Length is the byte count of the whole appended JPEG, its metadata segments
    // included.
    return fmt::format(
        "<rdf:Description rdf:about=\"\" {} {} {} hdrgm:Version=\"1.0\"><Container:Directory><rdf:Seq>"
        "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/>"
        "</rdf:li><rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Semantic=\"GainMap\" "
        "Item:Mime=\"image/jpeg\" Item:Length=\"{}\"/></rdf:li></rdf:Seq></Container:Directory></rdf:Description>",
        kHdrgmNs, kContainerNs, kItemNs, gain_image_length);
}

// Carries the same values as iso_metadata, as text with six decimals, so a change to one needs the
// other. Minimum, maximum and capacity are log2 values, and the single offset serves both
// renditions.
std::string gain_map_packet(const GainMapParams& p) {
    return packet(fmt::format(
        "<rdf:Description rdf:about=\"\" {} hdrgm:Version=\"1.0\" hdrgm:GainMapMin=\"{}\" hdrgm:GainMapMax=\"{}\" "
        "hdrgm:Gamma=\"1.0\" hdrgm:OffsetSDR=\"{}\" hdrgm:OffsetHDR=\"{}\" hdrgm:HDRCapacityMin=\"0.0\" "
        "hdrgm:HDRCapacityMax=\"{}\" hdrgm:BaseRenditionIsHDR=\"False\"></rdf:Description>",
        kHdrgmNs, decimal(p.gain_map_min), decimal(p.gain_map_max), decimal(p.offset), decimal(p.offset),
        decimal(p.hdr_capacity_max)));
}

// The given packet with the directory before each "</rdf:RDF>", or a packet of its own.
std::string primary_packet(std::optional<std::string_view> xmp, std::size_t gain_image_length) {
    const std::string description = directory_description(gain_image_length);
    // Without the closing tag there is no place to insert, so the given packet is dropped and a
    // new one is returned.
    if (!xmp || xmp->find(kRdfClose) == std::string_view::npos) return packet(description);
    std::string out;
    std::string_view rest = *xmp;
    for (std::size_t at; (at = rest.find(kRdfClose)) != std::string_view::npos;) {
        out.append(rest.substr(0, at));
        out += description;
        out.append(kRdfClose);
        rest.remove_prefix(at + kRdfClose.size());
    }
    out.append(rest);
    return out;
}

void append(Bytes& out, std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }

// End of the APP0 and EXIF APP1 segments that directly follow SOI (2 when there are none).
std::size_t leading_run_end(std::span<const std::uint8_t> base) {
    // Offset 2 is just behind SOI. The scan stops at the first other segment, so an EXIF segment
    // further on is not part of the run.
    std::size_t end = 2;
    for (const Segment& s : jpeg_segments(base)) {
        const bool kept = s.marker == 0xE0 || (s.marker == 0xE1 && starts_with(s.data, kExifId));
        if (!kept) break;
        end = s.offset + 4 + s.data.size();
    }
    return end;
}

CodecError too_large() { return CodecError::unsupported("gain map JPEG over 4 GB"); }

// Means over 4 x 4 blocks of 8 x max(red, 0) of the gain picture, the edge blocks over what they hold.
std::vector<float> block_gains(std::uint32_t width, std::uint32_t height, std::span<const float> gain,
                               std::uint32_t bw, std::uint32_t bh) {
    std::vector<float> blocks(std::size_t{bw} * bh);
    // Each call sums and divides only its own row of blocks, so no locking is needed.
    parallel_rows(bh, std::uint64_t{width} * 4, [&](std::uint64_t by) {
        float* row = blocks.data() + by * bw;
        const std::uint32_t y0 = static_cast<std::uint32_t>(by * 4), y1 = std::min(height, y0 + 4);
        for (std::uint32_t y = y0; y < y1; ++y) {
            const float* px = gain.data() + std::size_t{y} * width * 4;
            for (std::uint32_t x = 0; x < width; ++x) {
                const float r = px[std::size_t{x} * 4];
                // The factor 8 undoes the division in compute_gain, so the blocks are in log2
                // units again; NaN fails the comparison and adds 0.
                row[x / 4] += r > 0 ? 8 * r : 0.0f;
            }
        }
        for (std::uint32_t bx = 0; bx < bw; ++bx) {
            // At width 10 the third block starts at column 8 and has only 2 columns, so its sum is
            // divided by 2 times its rows.
            const std::uint32_t cols = std::min(width, bx * 4 + 4) - bx * 4;
            row[bx] /= static_cast<float>(std::max<std::uint32_t>(cols * (y1 - y0), 1));
        }
    });
    return blocks;
}

}  // namespace

// The length field counts itself, the identifier and the data but not the two marker bytes, so
// both parts together may hold 65533 bytes. With the 28-byte ISO identifier and 4 bytes of data,
// length is 34 and the segment takes 36 bytes.
std::expected<Bytes, CodecError> app_segment(std::uint8_t marker, std::span<const std::uint8_t> identifier,
                                             std::span<const std::uint8_t> data) {
    const std::size_t length = identifier.size() + data.size() + 2;
    if (length > 65535) return std::unexpected(CodecError::unsupported("JPEG metadata segment too large"));
    Bytes out{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.reserve(length + 2);
    append(out, identifier);
    append(out, data);
    return out;
}

// Walks the segments from behind SOI, which it takes for granted, and stops at the start of scan,
// at a byte that is not 0xFF or at a segment running past the end. That is no error: what was
// found so far is returned. The spans point into jpeg, which must outlive them.
std::vector<Segment> jpeg_segments(std::span<const std::uint8_t> jpeg) {
    std::vector<Segment> out;
    std::size_t at = 2;
    while (jpeg.size() >= at + 4) {
        if (jpeg[at] != 0xFF || jpeg[at + 1] == 0xDA) break;
        const std::size_t length = be16(jpeg, at + 2);
        // A length below 2 cannot cover its own field and would make length - 2 wrap.
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        out.push_back({at, jpeg[at + 1], jpeg.subspan(at + 4, length - 2)});
        at += 2 + length;
    }
    return out;
}

// Two 16-bit versions, one byte and seven fractions of 8 bytes make 2 + 2 + 1 + 56 = 61. The
// fractions have a fixed order: capacity minimum 0, capacity maximum, gain minimum, gain maximum,
// gamma 1 and the two offsets.
std::array<std::uint8_t, 61> iso_metadata(const GainMapParams& p) {
    const auto one = static_cast<std::uint32_t>(kDenominator);
    BigEndian<61> b;
    b.u16(0);  // minimum version
    b.u16(0);  // writer version
    b.bytes[b.at++] = 0x40;
    for (const std::uint32_t v : {std::uint32_t{0}, fraction_u32(p.hdr_capacity_max), fraction_i32(p.gain_map_min),
                                  fraction_i32(p.gain_map_max), one, fraction_i32(p.offset), fraction_i32(p.offset)}) {
        b.u32(v);
        b.u32(one);
    }
    return b.bytes;
}

// Offsets are counted from the MM mark. An 8-byte header, a 2-byte count, three 12-byte fields and
// a 4-byte next pointer put the image entries at 8 + 2 + 36 + 4 = 50; two entries of 16 bytes end
// at 82.
std::array<std::uint8_t, 82> mpf_data(std::uint32_t primary_size, std::uint32_t gain_map_size,
                                      std::uint32_t gain_map_offset) {
    BigEndian<82> b;
    b.text("MM");
    b.u16(0x2A);
    b.u32(8);  // the MP index IFD
    b.u16(3);
    b.u16(0xB000), b.u16(7), b.u32(4), b.text("0100");     // MPFVersion
    b.u16(0xB001), b.u16(4), b.u32(1), b.u32(2);           // NumberOfImages
    b.u16(0xB002), b.u16(7), b.u32(32), b.u32(50);         // MPEntry
    b.u32(0);                                              // no next IFD
    b.u32(0x00030000), b.u32(primary_size), b.u32(0), b.u16(0), b.u16(0);  // baseline MP primary image
    b.u32(0), b.u32(gain_map_size), b.u32(gain_map_offset), b.u16(0), b.u16(0);
    return b.bytes;
}

std::expected<Bytes, CodecError> write_container(std::span<const std::uint8_t> base,
                                                 std::span<const std::uint8_t> gain_image,
                                                 std::optional<std::string_view> xmp) {
    if (!is_jpeg(base)) return std::unexpected(CodecError::unsupported("not a JPEG"));
    const std::size_t run_end = leading_run_end(base);
    // Length field and identifier leave 65535 - 2 - 29 = 65504 bytes for the XMP packet, directory
    // included; a longer one is an error.
    auto xmp_segment = app_segment(0xE1, bytes_of(kXmpId), bytes_of(primary_packet(xmp, gain_image.size())));
    if (!xmp_segment) return std::unexpected(xmp_segment.error());
    // The primary carries only the two version numbers; the full ISO metadata goes into the gain
    // image in assemble.
    const std::uint8_t version[4] = {0, 0, 0, 0};
    auto iso_segment = app_segment(0xE2, bytes_of(kIsoId), version);
    if (!iso_segment) return std::unexpected(iso_segment.error());

    // p is where the MPF segment starts, r the rest of the base behind it, and 90 the segment
    // itself: 4 bytes of marker and length, 4 of identifier, 82 of data. With a 100000-byte base,
    // run_end 20 and segments of 1000 and 36 bytes, p is 1056, r is 99980 and primary is 101126.
    // The MM mark stands at p + 8 = 1064, so the gain image begins r + 82 = 100062 bytes after it.
    const std::uint64_t p = run_end + xmp_segment->size() + iso_segment->size();
    const std::uint64_t r = base.size() - run_end;
    const std::uint64_t primary = p + 90 + r;
    // Checked before the casts below, which would silently cut the sizes to 32 bits.
    if (primary >= kFourGb || gain_image.size() >= kFourGb || r + 82 >= kFourGb) return std::unexpected(too_large());
    const auto mp = mpf_data(static_cast<std::uint32_t>(primary), static_cast<std::uint32_t>(gain_image.size()),
                             static_cast<std::uint32_t>(r + 82));
    auto mpf_segment = app_segment(0xE2, bytes_of(kMpfId), mp);
    if (!mpf_segment) return std::unexpected(mpf_segment.error());

    Bytes out;
    out.reserve(static_cast<std::size_t>(primary) + gain_image.size());
    append(out, base.first(run_end));
    append(out, *xmp_segment);
    append(out, *iso_segment);
    append(out, *mpf_segment);
    append(out, base.subspan(run_end));
    append(out, gain_image);
    return out;
}

std::expected<Bytes, CodecError> assemble(std::span<const std::uint8_t> base, std::span<const std::uint8_t> gain_map,
                                          const GainMapParams& params, std::optional<std::string_view> xmp) {
    if (!is_jpeg(gain_map)) return std::unexpected(CodecError::unsupported("gain map is not a JPEG"));
    auto xmp_segment = app_segment(0xE1, bytes_of(kXmpId), bytes_of(gain_map_packet(params)));
    if (!xmp_segment) return std::unexpected(xmp_segment.error());
    auto iso_segment = app_segment(0xE2, bytes_of(kIsoId), iso_metadata(params));
    if (!iso_segment) return std::unexpected(iso_segment.error());
    // The image gets a fresh SOI, then its metadata, then the gain JPEG without its own SOI.
    Bytes image{0xFF, 0xD8};
    image.reserve(2 + xmp_segment->size() + iso_segment->size() + gain_map.size());
    append(image, *xmp_segment);
    append(image, *iso_segment);
    append(image, gain_map.subspan(2));
    return write_container(base, image, xmp);
}

// Takes the second MPF entry as the gain image. Offsets and sizes read from the file are checked
// against the real sizes before use, in 64 bits so that the sums cannot wrap; what does not fit
// gives nullopt.
std::optional<MpfGainMap> find_mpf_gain_map(std::span<const std::uint8_t> file) {
    const auto segments = jpeg_segments(file);
    const auto mpf = std::ranges::find_if(segments, [](const Segment& s) {
        return s.marker == 0xE2 && starts_with(s.data, kMpfId);
    });
    if (mpf == segments.end()) return std::nullopt;
    const std::span<const std::uint8_t> h = mpf->data.subspan(kMpfId.size());
    // Reads only a big-endian index, the kind mpf_data writes.
    if (h.size() < 8 || h[0] != 'M' || h[1] != 'M') return std::nullopt;
    const std::uint64_t ifd = be32(h, 4);
    if (ifd + 2 > h.size()) return std::nullopt;
    const std::uint16_t count = be16(h, static_cast<std::size_t>(ifd));
    std::optional<std::uint64_t> entries;
    // Each field is 12 bytes with its value or offset in the last four. The scan ends with the
    // data even if count claims more.
    for (std::uint64_t i = 0, e = ifd + 2; i < count && e + 12 <= h.size(); ++i, e += 12) {
        if (be16(h, static_cast<std::size_t>(e)) == 0xB002) {
            entries = be32(h, static_cast<std::size_t>(e + 8));
            break;
        }
    }
    if (!entries || *entries + 32 > h.size()) return std::nullopt;
    const auto at = static_cast<std::size_t>(*entries);
    // An entry has its size at byte 4 and its offset at byte 8, so those of the second 16-byte
    // entry are at 20 and 24.
    const std::uint64_t primary = be32(h, at + 4);
    const std::uint64_t size = be32(h, at + 20);
    // The offset counts from the MM mark, 8 bytes into the segment. With the numbers from
    // write_container, 1056 + 8 + 100062 gives 101126, the end of the primary.
    const std::uint64_t start = mpf->offset + 8 + std::uint64_t{be32(h, at + 24)};
    if (primary > file.size() || start + size > file.size() || size < 2) return std::nullopt;
    if (file[start] != 0xFF || file[start + 1] != 0xD8) return std::nullopt;
    return MpfGainMap{static_cast<std::size_t>(primary), static_cast<std::size_t>(start), static_cast<std::size_t>(size)};
}

// Rebuilds the container with the given packet as its XMP. The primary's XMP, MPF and ISO segments
// are left out, since write_container adds new ones and the old index holds old sizes; other
// segments keep their order. The gain image is passed on byte for byte. Gives nullopt without a
// usable index or when rebuilding fails.
std::optional<Bytes> read_gain_map(std::span<const std::uint8_t> file, std::string_view packet) {
    const auto found = find_mpf_gain_map(file);
    if (!found || found->primary_size < 2) return std::nullopt;
    const auto primary = file.first(found->primary_size);
    Bytes base{0xFF, 0xD8};
    std::size_t end = 2;
    for (const Segment& s : jpeg_segments(primary)) {
        // Moved on for dropped segments too, because the tail copied after the loop starts at end.
        end = s.offset + 4 + s.data.size();
        const bool ours = (s.marker == 0xE1 && starts_with(s.data, kXmpId)) ||
                          (s.marker == 0xE2 && (starts_with(s.data, kMpfId) || starts_with(s.data, kIsoId)));
        if (!ours) append(base, primary.subspan(s.offset, end - s.offset));
    }
    append(base, primary.subspan(end));
    auto rebuilt = write_container(base, file.subspan(found->start, found->size), packet);
    if (!rebuilt) return std::nullopt;
    return std::move(*rebuilt);
}

// sdr is sRGB-encoded and decoded here, while hdr is taken as linear. The result has as many
// pixels as sdr, with alpha 1; pixels that hdr does not cover keep gain 0.
std::vector<float> compute_gain(std::span<const float> sdr, std::span<const float> hdr) {
    std::vector<float> out(sdr.size() / 4 * 4, 0.0f);
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 1.0f;
    const std::size_t count = std::min(sdr.size(), hdr.size()) / 4;
    const std::size_t chunks = (count + kChunkPixels - 1) / kChunkPixels;
    constexpr float kOffset = 1.0f / 64;
    parallel_rows(chunks, kChunkPixels, [&](std::uint64_t c) {
        const std::size_t last = std::min(count, (c + 1) * kChunkPixels);
        for (std::size_t i = c * kChunkPixels; i < last; ++i) {
            const float* s = sdr.data() + i * 4;
            const float* h = hdr.data() + i * 4;
            // ITU-R BT.709 luminance weights.
            float ys = 0.2126f * tables::srgb_decode_signed(std::max(s[0], 0.0f)) +
                       0.7152f * tables::srgb_decode_signed(std::max(s[1], 0.0f)) +
                       0.0722f * tables::srgb_decode_signed(std::max(s[2], 0.0f));
            if (!(ys > 0)) ys = 0;
            float yh = 0.2126f * h[0] + 0.7152f * h[1] + 0.0722f * h[2];
            yh = yh > 0 ? std::min(yh, 4.0f) : 0.0f;
            // The offset keeps the quotient finite for black. Pixels darker in HDR are cut to gain
            // 0, which matches the minimum of 0 in the exported metadata.
            const float g = std::max(0.0f, std::log2((yh + kOffset) / (ys + kOffset)));
            float* o = out.data() + i * 4;
            // With yh at most 4 and ys at least 0, g is at most log2(257), about 8.006, so the
            // stored value stays below 1.001. For ys 1 and yh 4, g is about 1.98 and 0.248 is
            // stored.
            o[0] = o[1] = o[2] = g / 8;
        }
    });
    return out;
}

std::expected<void, CodecError> export_with_gain_map(const std::filesystem::path& path, std::uint32_t width,
                                                     std::uint32_t height, std::span<const float> sdr,
                                                     std::span<const float> hdr, const ExportOptions& options) {
    const std::size_t count = std::size_t{width} * height * 4;
    if (width == 0 || height == 0 || sdr.size() < count || hdr.size() < count) {
        return std::unexpected(CodecError::unsupported("invalid image dimensions"));
    }
    sdr = sdr.first(count);
    hdr = hdr.first(count);

    auto prepared = export_::prepare_pixels(width, height, sdr, options);
    if (!prepared) return std::unexpected(prepared.error());
    // An empty optional from prepare_pixels means that the input is used as it is. Otherwise base
    // points into prepared, which has to live until the JPEG is made.
    export_::Frame base{width, height, sdr};
    if (*prepared) base = {(*prepared)->width, (*prepared)->height, (*prepared)->pixels};
    export_::Profile profile = export_::output_profile(options.space);
    if (!options.icc_profile.empty()) profile = options.icc_profile;
    auto base_jpeg = jpeg_out::bytes(base, export_::jpeg_quality(options.quality), profile, options.exif_block);
    if (!base_jpeg) return std::unexpected(CodecError::image(base_jpeg.error()));

    // The gain picture framed like the base: the same fit and border, black (no gain) under the border.
    const std::vector<float> gain = compute_gain(sdr, hdr);
    ExportOptions framing;
    framing.max_edge = options.max_edge;
    framing.border = options.border;
    if (framing.border) framing.border->color = {0, 0, 0};
    auto framed = export_::prepare_pixels(width, height, gain, framing);
    if (!framed) return std::unexpected(framed.error());
    const std::uint32_t gw = *framed ? (*framed)->width : width, gh = *framed ? (*framed)->height : height;
    // The gain is applied by position, so both pictures must have the same frame before the gain
    // is reduced to blocks.
    if (gw != base.width || gh != base.height) {
        return std::unexpected(CodecError::unsupported("gain map size does not match the photo"));
    }
    const std::span<const float> gain_pixels = *framed ? std::span<const float>((*framed)->pixels) : gain;

    // Rounded up so that edge pixels get a block too: 10 pixels make 3 blocks.
    const std::uint32_t bw = (gw + 3) / 4, bh = (gh + 3) / 4;
    const std::vector<float> blocks = block_gains(gw, gh, gain_pixels, bw, bh);
    // The floor keeps the division below away from zero and stops tiny gains from being stretched
    // over the full range; a picture without gain gets codes of 0.
    float gmax = 0.05f;
    for (const float b : blocks)
        if (b > gmax) gmax = b;  // NaN never compares greater
    std::vector<std::uint8_t> codes(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const float v = std::clamp(blocks[i] / gmax, 0.0f, 1.0f);
        // A block of 1.0 under a gmax of 2.0 gives 127.5 and is stored as 128; a reader gets the
        // log2 gain back as code / 255 * gmax. NaN is replaced first, as casting it would be
        // undefined.
        codes[i] = static_cast<std::uint8_t>(std::round((std::isnan(v) ? 0.0f : v) * 255.0f));
    }
    auto gain_jpeg = jpeg_out::grey_bytes(bw, bh, codes, 88);
    if (!gain_jpeg) return std::unexpected(CodecError::image(gain_jpeg.error()));

    // The 1/64 has to equal kOffset in compute_gain, since a viewer undoes the same offset when it
    // applies the gain. gmax serves as both maximum and capacity, so the full gain is reached at
    // that much display headroom.
    const GainMapParams params{0.0f, gmax, 1.0f / 64, gmax};
    auto file = assemble(*base_jpeg, *gain_jpeg, params, std::nullopt);
    if (!file) return std::unexpected(file.error());

    // Created only now, so a failure in an earlier step never touches path.
    auto out = OutputFile::create(path);
    if (!out) return std::unexpected(out.error());
    out->write(file->data(), file->size());
    return out->commit();
}

}  // namespace vantorel::codecs::gainmap
