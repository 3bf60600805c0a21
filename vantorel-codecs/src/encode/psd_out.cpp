/*
 * Serialises a Photoshop document into one byte vector in memory and hands it to the output file
 * in a single write. Length fields come before their data, so the length functions work out each
 * size in advance and must change together with the append functions that emit those bytes.
 * check_document uses the same length functions to refuse sections that would overflow a 32-bit
 * field. write_psd narrows lengths with plain casts and relies on that check having passed. Layers
 * and merged image both go through put_plane, which turns interleaved float RGBA into separate
 * big-endian planes.
 */
#include "encode/psd_out.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "parallel.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::codecs::psd_out {

namespace {

// Largest value of a 32-bit length field; sums are kept in 64 bits and compared with it before
// being narrowed.
constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();
// Pixels per parallel task in put_plane: 40,000 pixels make three chunks, the last holding 7,232.
constexpr std::size_t kChunkPixels = 16384;
// The byte name stores its length in one byte, so 255 is its ceiling; unicode_name cuts at the
// same number of code units.
constexpr std::size_t kMaxNameUnits = 255;

// Recipe layer blend codes 0 to 10 in order.
constexpr std::array<std::array<char, 4>, 11> kBlendKeys = {{
    {'n', 'o', 'r', 'm'}, {'m', 'u', 'l', ' '}, {'s', 'c', 'r', 'n'}, {'o', 'v', 'e', 'r'},
    {'s', 'L', 'i', 't'}, {'h', 'L', 'i', 't'}, {'d', 'a', 'r', 'k'}, {'l', 'i', 't', 'e'},
    {'d', 'i', 'f', 'f'}, {'c', 'o', 'l', 'r'}, {'l', 'u', 'm', ' '},
}};

// Adding 3 and clearing the two low bits rounds up: 5 becomes 8, while 8 stays 8.
std::uint64_t padded4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

// A big-endian byte buffer.
class Buffer {
public:
    // Only a reference is kept, so the vector must outlive the Buffer.
    explicit Buffer(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) { u8(static_cast<std::uint8_t>(v >> 8)), u8(static_cast<std::uint8_t>(v)); }
    void u32(std::uint32_t v) { u16(static_cast<std::uint16_t>(v >> 16)), u16(static_cast<std::uint16_t>(v)); }
    // The unsigned cast keeps the two's complement bits, so -1 is written as FF FF FF FF and
    // layers may start left of or above the canvas.
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void text(std::string_view s) {
        for (const char c : s) u8(static_cast<std::uint8_t>(c));  // insert() trips g++ 12's -O3 overflow check
    }
    void bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    // Padding is counted from `start`, not from the beginning of the buffer: with start 10 and
    // size 17 the section has 7 bytes and gets one zero.
    void pad4_from(std::size_t start) { zeros(static_cast<std::size_t>(padded4(size() - start) - (size() - start))); }
    // Room for n bytes filled by the caller.
    std::uint8_t* grow(std::size_t n) {
        // The returned pointer holds only until the next append, which may reallocate the vector,
        // so callers fill the space at once.
        const std::size_t at = bytes_.size();
        bytes_.resize(at + n);
        return bytes_.data() + at;
    }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t>& bytes_;
};

// clamp(v, 0, 1) (NaN gives 0) times the largest code, plus one half, truncated.
template <int Max>
std::uint32_t code_of(float v) {
    // The argument order matters: std::max returns its first argument when the comparison with NaN
    // is false, so swapping the two would let NaN through to the integer cast.
    const float c = std::min(std::max(0.0f, v), 1.0f);
    // At 8 bits 0.5 gives 127.5 + 0.5, hence code 128.
    return static_cast<std::uint32_t>(c * static_cast<float>(Max) + 0.5f);
}

// Channel c of `count` RGBA pixels as one plane of big-endian samples at `out`.
void put_plane(std::uint8_t* out, const float* pixels, std::size_t count, int c, int bytes_per_sample) {
    const std::size_t chunks = (count + kChunkPixels - 1) / kChunkPixels;
    // Each chunk writes its own range of `out`, so the tasks need no locking.
    parallel_rows(chunks, kChunkPixels, [&](std::uint64_t k) {
        const std::size_t first = k * kChunkPixels, last = std::min(count, first + kChunkPixels);
        if (bytes_per_sample == 1) {
            for (std::size_t i = first; i < last; ++i) out[i] = static_cast<std::uint8_t>(code_of<255>(pixels[i * 4 + c]));
        } else {
            for (std::size_t i = first; i < last; ++i) {
                const std::uint32_t v = code_of<65535>(pixels[i * 4 + c]);
                out[i * 2] = static_cast<std::uint8_t>(v >> 8);
                out[i * 2 + 1] = static_cast<std::uint8_t>(v);
            }
        }
    });
}

// The name's characters one by one: printable ASCII kept, every other character "_"; at most 255.
std::string byte_name(std::string_view name) {
    std::string out;
    while (!name.empty() && out.size() < kMaxNameUnits) {
        const auto [cp, length] = utf8_decode_at(name, 0);
        out += cp >= 32 && cp <= 126 ? static_cast<char>(cp) : '_';
        // Stepping by the decoded length turns a multi-byte character into one "_" instead of one
        // per byte.
        name.remove_prefix(length);
    }
    return out;
}

// The name's first 255 UTF-16 code units; a pair that does not fit whole is left out.
std::vector<std::uint16_t> unicode_name(std::string_view name) {
    std::vector<std::uint16_t> out;
    while (!name.empty()) {
        const auto [cp, length] = utf8_decode_at(name, 0);
        name.remove_prefix(length);
        if (cp < 0x10000) {
            if (out.size() + 1 > kMaxNameUnits) break;
            out.push_back(static_cast<std::uint16_t>(cp));
        } else {
            // Stops instead of skipping ahead: with 254 units stored a pair would reach 256, so
            // the name ends at 254 even if a shorter character follows.
            if (out.size() + 2 > kMaxNameUnits) break;
            const char32_t v = cp - 0x10000;
            // U+1F600 leaves 0xF600 after the subtraction, which splits into D83D and DE00.
            out.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

// Bytes of the length-prefixed byte name filled to a multiple of 4, and of the "luni" data.
std::uint64_t byte_name_length(const std::string& name) { return padded4(name.size() + 1); }
// Four bytes of unit count plus two per unit: three units take 10 bytes, filled to 12.
std::uint64_t unicode_data_length(const std::vector<std::uint16_t>& units) { return padded4(4 + units.size() * 2); }

// Mask length, blending ranges length, byte name, and the "8BIMluni" block.
std::uint64_t extra_length(const std::string& name, const std::vector<std::uint16_t>& units) {
    // The 12 covers "8BIM", "luni" and the block's length field. For the name "Sky" the sum is 4 +
    // 4 + 4 + 12 + 12 = 36.
    return 4 + 4 + byte_name_length(name) + 12 + unicode_data_length(units);
}

std::uint64_t channel_length(const PsdLayer& layer, int bytes_per_sample) {
    // The 2 is the compression code that append_channels writes before each plane, so a 10 x 10
    // layer at 8 bits has 102 bytes a channel.
    return std::uint64_t{layer.width} * layer.height * static_cast<std::uint64_t>(bytes_per_sample) + 2;
}

// Bytes of the layer info, zero fill included.
std::uint64_t layer_info_length(std::span<const PsdLayer> layers, int bytes_per_sample) {
    // Starts with the two-byte layer count. One 10 x 10 layer named "Sky" at 8 bits adds 58 + 36
    // for its record and 4 x 102 for its channels, 504 in all.
    std::uint64_t n = 2;
    for (const PsdLayer& layer : layers) {
        // Bounds, channel count and entries, blend signature and key, four bytes of flags, extra length.
        n += 16 + 2 + 4 * 6 + 8 + 4 + 4 + extra_length(byte_name(layer.name), unicode_name(layer.name));
        n += 4 * channel_length(layer, bytes_per_sample);
    }
    return padded4(n);
}

// Multiplied before dividing, so that whole percents with a half (70 % is 178.5) round up.
std::uint8_t opacity_byte(float opacity) {
    // NaN is replaced before the clamp, because std::clamp would return it unchanged.
    const double o = std::clamp(std::isnan(opacity) ? 0.0 : static_cast<double>(opacity), 0.0, 100.0);
    return static_cast<std::uint8_t>(std::clamp(std::round(o * 255.0 / 100.0), 0.0, 255.0));
}

void append_record(Buffer& b, const PsdLayer& layer, int bytes_per_sample) {
    b.i32(layer.y);
    b.i32(layer.x);
    // Bottom and right are start plus size, added in 64 bits so that a negative start does not mix
    // with unsigned arithmetic: y -5 and height 20 give 15.
    b.i32(static_cast<std::int32_t>(std::int64_t{layer.y} + layer.height));
    b.i32(static_cast<std::int32_t>(std::int64_t{layer.x} + layer.width));
    b.u16(4);
    const auto length = static_cast<std::uint32_t>(channel_length(layer, bytes_per_sample));
    // This order, transparency (-1) first and then red, green and blue, must match the plane order
    // in append_channels.
    for (const std::int16_t id : {-1, 0, 1, 2}) {
        b.u16(static_cast<std::uint16_t>(id));
        b.u32(length);
    }
    b.text("8BIM");
    const auto key = blend_key(layer.blend);
    b.text(std::string_view(key.data(), key.size()));
    b.u8(opacity_byte(layer.opacity));
    b.u8(0);                           // clipping: base
    b.u8(layer.visible ? 0x08 : 0x0A);  // bit 1: hidden; bit 3 always set
    b.u8(0);
    const std::string name = byte_name(layer.name);
    const std::vector<std::uint16_t> units = unicode_name(layer.name);
    // Must equal the number of bytes appended from here to the end of the record, or a reader
    // would lose its place at the next layer.
    b.u32(static_cast<std::uint32_t>(extra_length(name, units)));
    b.u32(0);  // no layer mask
    b.u32(0);  // no blending ranges
    // Taken before the length byte, because byte_name_length counts that byte in the padded size
    // too.
    const std::size_t name_at = b.size();
    b.u8(static_cast<std::uint8_t>(name.size()));
    b.text(name);
    b.pad4_from(name_at);
    b.text("8BIMluni");
    b.u32(static_cast<std::uint32_t>(unicode_data_length(units)));
    const std::size_t units_at = b.size();
    b.u32(static_cast<std::uint32_t>(units.size()));
    for (const std::uint16_t u : units) b.u16(u);
    b.pad4_from(units_at);
}

void append_channels(Buffer& b, const PsdLayer& layer, int bytes_per_sample) {
    const std::size_t count = std::size_t{layer.width} * layer.height;
    // Source index 3 is alpha, matching channel id -1 in the record.
    for (const int c : {3, 0, 1, 2}) {
        b.u16(0);  // raw
        put_plane(b.grow(count * static_cast<std::size_t>(bytes_per_sample)), layer.pixels.data(), count, c,
                  bytes_per_sample);
    }
}

void append_layer_info(Buffer& b, std::span<const PsdLayer> layers, int depth) {
    const int bytes_per_sample = depth / 8;
    const std::size_t start = b.size();
    b.u16(static_cast<std::uint16_t>(layers.size()));
    // Records for the whole list come first, then the channel data in the same layer order; the
    // records hold lengths but no offsets, so position alone links the two.
    for (const PsdLayer& layer : layers) append_record(b, layer, bytes_per_sample);
    for (const PsdLayer& layer : layers) append_channels(b, layer, bytes_per_sample);
    b.pad4_from(start);
}

CodecError too_large(std::string_view what) {
    return CodecError::unsupported(fmt::format("PSD {}; choose a smaller size or another format", what));
}

}  // namespace

int depth_for(std::uint8_t bits) { return bits == 16 ? 16 : 8; }

std::span<const char, 4> blend_key(std::uint8_t blend) {
    // The span points into the static table, so it stays valid, but it has no terminating zero;
    // callers must pass its size along.
    return std::span<const char, 4>(kBlendKeys[blend < kBlendKeys.size() ? blend : 0]);
}

std::expected<void, CodecError> check_document(std::uint32_t width, std::uint32_t height, std::uint8_t bits,
                                               std::size_t icc_bytes, std::span<const PsdLayer> layers) {
    if (width > kMaxSide || height > kMaxSide) {
        return std::unexpected(too_large(fmt::format("holds at most {} px a side", kMaxSide)));
    }
    // The image resource block: signature, id, empty name, size, the profile and its fill byte.
    if (std::uint64_t{icc_bytes} + 13 > kMaxLength) return std::unexpected(too_large("colour profile beyond 4 GB"));
    if (layers.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(too_large("holds at most 65535 layers"));
    }
    // Sides are limited before layer_info_length multiplies them, which keeps its 64-bit products
    // from wrapping.
    for (const PsdLayer& l : layers) {
        if (l.width > kMaxSide || l.height > kMaxSide) {
            return std::unexpected(too_large(fmt::format("layers hold at most {} px a side", kMaxSide)));
        }
    }
    // 20 is what the 16-bit wrapper in write_psd adds after the section length; the 8-bit one adds
    // only 8, so this bound covers both.
    if (!layers.empty() && layer_info_length(layers, depth_for(bits) / 8) + 20 > kMaxLength) {
        return std::unexpected(too_large("layer section beyond 4 GB"));
    }
    // put_plane indexes the pixels without bounds checks, so the count has to be exact here.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const PsdLayer& l = layers[i];
        if (l.pixels.size() != std::uint64_t{l.width} * l.height * 4) {
            return std::unexpected(CodecError::unsupported(fmt::format(
                "PSD layer {} holds {} values for {} x {} pixels", i + 1, l.pixels.size(), l.width, l.height)));
        }
    }
    return {};
}

std::vector<std::uint8_t> layer_info(std::span<const PsdLayer> layers, int depth) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(layer_info_length(layers, depth / 8)));
    Buffer b(bytes);
    append_layer_info(b, layers, depth);
    return bytes;
}

std::expected<void, CodecError> check(const export_::Job& job) {
    return check_document(job.frame.width, job.frame.height, job.options.bits, job.profile ? job.profile->size() : 0,
                          job.layers);
}

std::expected<void, CodecError> write_psd(OutputFile& out, std::span<const float> pixels, std::uint32_t width,
                                          std::uint32_t height, std::uint8_t bits, const export_::Profile& icc,
                                          std::span<const PsdLayer> layers) {
    const std::size_t icc_bytes = icc ? icc->size() : 0;
    const std::size_t count = std::size_t{width} * height;
    if (pixels.size() < count * 4) return std::unexpected(CodecError::image("invalid image dimensions"));
    const int depth = depth_for(bits);
    const int bytes_per_sample = depth / 8;
    const std::uint64_t info = layers.empty() ? 0 : layer_info_length(layers, bytes_per_sample);

    std::vector<std::uint8_t> bytes;
    // An upper bound: the profile's 13 and the layers' 20 are the largest overheads of their
    // sections, so appending does not reallocate a large buffer midway.
    bytes.reserve(static_cast<std::size_t>(26 + 4 + 4 + icc_bytes + 13 + 4 + info + 20 + 2 +
                                           3 * count * static_cast<std::size_t>(bytes_per_sample)));
    Buffer b(bytes);
    b.text("8BPS");
    b.u16(1);
    b.zeros(6);
    b.u16(3);
    b.u32(height);
    b.u32(width);
    b.u16(static_cast<std::uint16_t>(depth));
    b.u16(3);  // RGB
    b.u32(0);  // no colour mode data

    // A null profile and an empty one both end up here, so *icc is read only when it exists.
    if (icc_bytes == 0) {
        b.u32(0);
    } else {
        // The fill byte counts in the section length but not in the profile's own size: 561 bytes
        // give a section of 574.
        const std::uint32_t odd = icc_bytes % 2;
        b.u32(static_cast<std::uint32_t>(12 + icc_bytes + odd));
        b.text("8BIM");
        b.u16(1039);  // ICC profile
        b.u16(0);     // empty name, filled to an even length
        b.u32(static_cast<std::uint32_t>(icc_bytes));
        b.bytes(*icc);
        b.zeros(odd);
    }

    if (layers.empty()) {
        b.u32(0);
    } else if (depth == 8) {
        // The 8 are the layer info length field and the empty global mask length that follows the
        // data.
        b.u32(static_cast<std::uint32_t>(info + 8));
        b.u32(static_cast<std::uint32_t>(info));
        append_layer_info(b, layers, depth);
        b.u32(0);  // no global layer mask
    } else {
        // 16-bit layers live in the "Lr16" block; the plain layer info stays empty.
        b.u32(static_cast<std::uint32_t>(info + 20));
        b.u32(0);
        b.u32(0);
        b.text("8BIMLr16");
        b.u32(static_cast<std::uint32_t>(info));
        append_layer_info(b, layers, depth);
    }

    b.u16(0);  // raw merged image, planar
    // Three planes, matching the channel count in the header; alpha is left out and the colours
    // are not blended with it.
    for (int c = 0; c < 3; ++c) {
        put_plane(b.grow(count * static_cast<std::size_t>(bytes_per_sample)), pixels.data(), count, c, bytes_per_sample);
    }
    if (!out.write(bytes.data(), bytes.size())) return std::unexpected(CodecError::image(out.error_text()));
    return {};
}

std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job) {
    return write_psd(out, job.frame.pixels, job.frame.width, job.frame.height, job.options.bits, job.profile,
                     job.layers);
}

}  // namespace vantorel::codecs::psd_out
