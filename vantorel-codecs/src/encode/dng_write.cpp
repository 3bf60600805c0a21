/*
 * Writes a picture as an uncompressed 16-bit linear DNG, built by hand as little-endian TIFF. The
 * file is a header with one directory, then an area for values too long for their entry, then a
 * single strip of RGB samples; alpha is dropped. The entries are built twice: once with zeros to
 * measure where the strip starts, then with the real offset and length. The size check applies the
 * same measurement to keep offsets within 32 bits, which the writer takes for granted.
 */
#include "encode/dng_write.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "buffers.hpp"
#include "parallel.hpp"
#include "vantorel/codecs/color/color.hpp"

namespace vantorel::codecs::dng_out {

namespace {

// The typed value of one directory entry.
struct Byte { std::vector<std::uint8_t> v; };
// Only a view, so the text must outlive the entry; string literals do.
struct Ascii { std::string_view v; };
struct Short { std::vector<std::uint16_t> v; };
struct Long { std::vector<std::uint32_t> v; };
struct Rational { std::vector<std::pair<std::uint32_t, std::uint32_t>> v; };
struct SRational { std::vector<std::pair<std::int32_t, std::int32_t>> v; };
struct Float { std::vector<float> v; };
using TagValue = std::variant<Byte, Ascii, Short, Long, Rational, SRational, Float>;

struct Entry {
    std::uint16_t tag;
    TagValue value;
};

// Little-endian bytes.
class Bytes {
public:
    void u16(std::uint16_t v) { put(v, 2); }
    void u32(std::uint32_t v) { put(v, 4); }
    void raw(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
    }
    std::vector<std::uint8_t> bytes;

private:
    void put(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

// count is in elements of the field type, not in bytes: a Rational with three pairs has count 3
// and 24 bytes.
struct Encoded {
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint8_t> bytes;
};

// TIFF field type, element count and bytes of a value.
Encoded encode(const TagValue& value) {
    Bytes b;
    return std::visit(
        [&](const auto& x) -> Encoded {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Byte>) {
                return {1, static_cast<std::uint32_t>(x.v.size()), x.v};
            } else if constexpr (std::is_same_v<T, Ascii>) {
                b.raw(x.v.data(), x.v.size());
                b.bytes.push_back(0);
                // TIFF counts the closing zero byte as part of the text.
                return {2, static_cast<std::uint32_t>(x.v.size() + 1), std::move(b.bytes)};
            } else if constexpr (std::is_same_v<T, Short>) {
                for (auto v : x.v) b.u16(v);
                return {3, static_cast<std::uint32_t>(x.v.size()), std::move(b.bytes)};
            } else if constexpr (std::is_same_v<T, Long>) {
                for (auto v : x.v) b.u32(v);
                return {4, static_cast<std::uint32_t>(x.v.size()), std::move(b.bytes)};
            } else if constexpr (std::is_same_v<T, Rational>) {
                // The comma operator fixes the order: numerator first, then denominator.
                for (auto [n, d] : x.v) b.u32(n), b.u32(d);
                return {5, static_cast<std::uint32_t>(x.v.size()), std::move(b.bytes)};
            } else if constexpr (std::is_same_v<T, SRational>) {
                for (auto [n, d] : x.v) b.u32(std::bit_cast<std::uint32_t>(n)), b.u32(std::bit_cast<std::uint32_t>(d));
                return {10, static_cast<std::uint32_t>(x.v.size()), std::move(b.bytes)};
            } else {
                for (auto v : x.v) b.u32(std::bit_cast<std::uint32_t>(v));
                return {11, static_cast<std::uint32_t>(x.v.size()), std::move(b.bytes)};
            }
        },
        value);
}

// Must equal the length of the list in entries(), because the directory's size and all offsets
// after it are computed from this number.
constexpr std::uint32_t kEntries = 31;
// 8 bytes of header, 2 for the entry count, 12 per entry and 4 for the next-directory offset: 386
// in all, which is where the value area begins.
constexpr std::uint32_t kDirectoryBytes = 8 + 2 + 12 * kEntries + 4;
constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;

// XYZ (D65) to linear Rec.2020, rounded to four decimals.
constexpr std::int32_t kColorMatrix[9] = {17167, -3557, -2534, -6667, 16165, 158, 176, -428, 9421};

std::vector<Entry> entries(std::uint32_t width, std::uint32_t height, std::uint32_t strip_offset,
                           std::uint32_t strip_bytes) {
    std::vector<std::pair<std::int32_t, std::int32_t>> matrix;
    // Four decimals as a fraction: 17167 / 10000 is 1.7167.
    for (auto n : kColorMatrix) matrix.emplace_back(n, 10000);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> ones = {{1, 1}, {1, 1}, {1, 1}};
    std::vector<Entry> e = {
        {254, Long{{0}}},                          // NewSubfileType: main image
        {256, Long{{width}}},                      // ImageWidth
        {257, Long{{height}}},                     // ImageLength
        {258, Short{{16, 16, 16}}},                // BitsPerSample
        {259, Short{{1}}},                         // Compression: none
        {262, Short{{34892}}},                     // PhotometricInterpretation: LinearRaw
        {273, Long{{strip_offset}}},               // StripOffsets
        {274, Short{{1}}},                         // Orientation: top-left
        {277, Short{{3}}},                         // SamplesPerPixel
        {278, Long{{height}}},                     // RowsPerStrip
        {279, Long{{strip_bytes}}},                // StripByteCounts
        {284, Short{{1}}},                         // PlanarConfiguration: chunky
        {305, Ascii{"Vantorel Studio"}},           // Software
        {50706, Byte{{1, 4, 0, 0}}},               // DNGVersion
        {50707, Byte{{1, 1, 0, 0}}},               // DNGBackwardVersion
        {50708, Ascii{"Vantorel Studio display"}}, // UniqueCameraModel
        {50713, Short{{1, 1}}},                    // BlackLevelRepeatDim
        {50714, Short{{0, 0, 0}}},                 // BlackLevel
        {50717, Long{{65535, 65535, 65535}}},      // WhiteLevel
        {50719, Long{{0, 0}}},                     // DefaultCropOrigin
        {50720, Long{{width, height}}},            // DefaultCropSize
        {50721, SRational{matrix}},                // ColorMatrix1
        {50727, Rational{ones}},                   // AnalogBalance
        {50728, Rational{ones}},                   // AsShotNeutral
        {50730, SRational{{{20000, 10000}}}},      // BaselineExposure: +2 EV
        {50731, Rational{{{1, 1}}}},               // BaselineNoise
        {50732, Rational{{{0, 1}}}},               // BaselineSharpness
        {50734, Rational{{{1, 1}}}},               // LinearResponseLimit
        {50738, Rational{{{0, 1}}}},               // AntiAliasStrength
        {50778, Short{{21}}},                      // CalibrationIlluminant1: D65
        {50940, Float{{0.0f, 0.0f, 1.0f, 1.0f}}},  // ProfileToneCurve: linear
    };
    // TIFF requires ascending tags; sorting keeps that true wherever a new entry is added to the
    // list.
    std::ranges::stable_sort(e, {}, &Entry::tag);
    return e;
}

// IEC 61966-2-1 decoding, then a quarter scale: linear 4.0 reaches 65535.
std::uint16_t stored(float value) {
    const float linear = color::srgb_decode(std::max(value, 0.0f));
    // 16383.75 is 65535 / 4, and adding 0.5 makes the cast round. Linear 1.0 is stored as 16384,
    // and anything above 4.0 clips to 65535. The BaselineExposure of +2 EV makes up for the factor
    // of four, so the two must change together.
    return static_cast<std::uint16_t>(std::clamp(linear * 16383.75f + 0.5f, 0.0f, 65535.0f));
}

std::vector<std::uint8_t> strip(std::span<const float> pixels, std::uint32_t width, std::uint32_t height) {
    // The smaller count keeps the loop from reading past the end of pixels.
    const std::size_t count = std::min(pixels.size() / 4, std::size_t{width} * height);
    auto out = zeroed_buffer<std::uint8_t>(count * 6);
    constexpr std::size_t kChunk = 16384;
    // The work is split by pixel count, not by picture rows. 20000 pixels make two chunks, 0 to
    // 16383 and 16384 to 19999; each writes its own range of out, so they need no locking.
    parallel_rows((count + kChunk - 1) / kChunk, kChunk, [&](std::uint64_t c) {
        const std::size_t last = std::min(count, (c + 1) * kChunk);
        for (std::size_t i = c * kChunk; i < last; ++i) {
            for (int k = 0; k < 3; ++k) {
                const std::uint16_t v = stored(pixels[i * 4 + k]);
                // Low byte first, to match the byte order announced in the header.
                out[i * 6 + k * 2] = static_cast<std::uint8_t>(v & 0xFF);
                out[i * 6 + k * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    });
    return out;
}

}  // namespace

namespace {

// Where the pixel strip starts: the length of the value area does not depend on the numbers in it.
std::uint64_t strip_offset_of(std::uint32_t width, std::uint32_t height) {
    std::uint64_t value_bytes = 0;
    // Zeros can stand in for the offset and byte count because both are a single Long, which stays
    // inside its entry whatever its value.
    for (const Entry& e : entries(width, height, 0, 0)) {
        const std::size_t n = encode(e.value).bytes.size();
        // Same rule as in write(): up to 4 bytes sit in the entry, longer values are padded to an
        // even length. The present list adds up to 256 bytes, so the strip starts at 386 + 256 =
        // 642.
        if (n > 4) value_bytes += (n + 1) / 2 * 2;
    }
    return kDirectoryBytes + value_bytes;
}

}  // namespace

std::expected<void, CodecError> check(const export_::Job& job) {
    const std::uint32_t width = job.frame.width, height = job.frame.height;
    // At 6 bytes per pixel, 30000 x 20000 needs 3.6 billion bytes and passes, while 30000 x 24000
    // needs 4.32 billion and is refused.
    if (strip_offset_of(width, height) + std::uint64_t{width} * height * 6 >= kLimit) {
        return std::unexpected(CodecError::io("DNG pictures must stay under 4 GB. Choose a smaller size."));
    }
    return {};
}

// Expects a size that check() accepts, since the strip offset and length are cast to 32 bits. The
// header and value area are assembled side by side and written one after the other, then the
// strip.
std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job) {
    const std::span<const float> pixels = job.frame.pixels;
    const std::uint32_t width = job.frame.width, height = job.frame.height;
    const std::uint64_t strip_offset = strip_offset_of(width, height);
    const std::vector<std::uint8_t> data = strip(pixels, width, height);

    Bytes head;
    Bytes area;
    // The length is given explicitly because the mark ends in a zero byte. The 8 that follows is
    // the offset of the directory, right behind this header.
    head.raw("II\x2A\x00", 4);
    head.u32(8);
    head.u16(static_cast<std::uint16_t>(kEntries));
    const auto list = entries(width, height, static_cast<std::uint32_t>(strip_offset),
                              static_cast<std::uint32_t>(data.size()));
    for (const Entry& e : list) {
        const Encoded v = encode(e.value);
        head.u16(e.tag);
        head.u16(v.type);
        head.u32(v.count);
        if (v.bytes.size() <= 4) {
            // Short values are left-aligned in the 4-byte field and the rest stays zero, so a
            // single Short of 1 is stored as 1, 0, 0, 0.
            std::uint8_t inline_value[4] = {};
            std::memcpy(inline_value, v.bytes.data(), v.bytes.size());
            head.raw(inline_value, 4);
        } else {
            // The offset is taken before the value is appended, so it points at the value's first
            // byte. BitsPerSample is the first to go here, at 386; its 6 bytes put the next one at
            // 392.
            head.u32(static_cast<std::uint32_t>(kDirectoryBytes + area.bytes.size()));
            area.raw(v.bytes.data(), v.bytes.size());
            // TIFF wants values at even offsets. strip_offset_of() counts this padding too; if the
            // two disagreed, StripOffsets would miss the pixels.
            if (v.bytes.size() % 2 != 0) area.bytes.push_back(0);
        }
    }
    // A next-directory offset of zero ends the chain.
    head.u32(0);
    // The order is fixed by the offsets already stored, and the first write that fails stops the
    // rest.
    if (!out.write(head.bytes.data(), head.bytes.size()) || !out.write(area.bytes.data(), area.bytes.size()) ||
        !out.write(data.data(), data.size())) {
        return std::unexpected(CodecError::io(out.error_text()));
    }
    return {};
}

}  // namespace vantorel::codecs::dng_out
