/*
 * Stores an erase patch as a 16-bit RGBA image: the top row holds a header, the rows below hold
 * the pixels. write_patch checks the sizes, splits the header numbers into samples and encodes
 * colours by square root and alpha linearly. read_patch decodes an image, rebuilds the header and
 * accepts it only if magic, version, size and placement agree, then reverses the encoding. Layout
 * and curve must therefore change on both sides together.
 */
#include "vantorel/codecs/patch.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "decode/formats.hpp"
#include "mapped_file.hpp"
#include "encode/png16_write.hpp"
#include "vantorel/codecs/lib.hpp"

namespace vantorel::codecs::patch {

namespace {

constexpr std::uint32_t kMagic = 0x45525345;
constexpr std::uint32_t kVersion = 1;

std::uint16_t to_sample(float v) { return static_cast<std::uint16_t>(std::clamp(std::round(v * 65535.0f), 0.0f, 65535.0f)); }

// Covers 0 to 64, with larger values held at 64; the square root gives dark values finer steps.
// 1.0 becomes 1/64, then 0.125, then the code 8192.
std::uint16_t colour_code(float v) {
    const float x = v > 0.0f ? std::min(v / 64.0f, 1.0f) : 0.0f;  // NaN and negatives: 0
    return to_sample(std::sqrt(x));
}

// The comparison is false for NaN, so NaN is stored as transparent, like negative values.
std::uint16_t alpha_code(float a) { return to_sample(a > 0.0f ? std::min(a, 1.0f) : 0.0f); }

CodecError not_a_patch() { return CodecError::unsupported(std::string(kNotAPatch)); }

template <typename T>
std::uint16_t widen(T v) {
    // Repeats the byte in both halves: 0x80 becomes 0x8080.
    if constexpr (std::is_same_v<T, std::uint8_t>) return static_cast<std::uint16_t>(v * 257u);
    else if constexpr (std::is_same_v<T, std::uint16_t>) return v;
    else return static_cast<std::uint16_t>(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 65535.0f + 0.5f);
}

// The picture as 16-bit RGBA samples (grey to R, G and B, missing alpha opaque).
std::vector<std::uint16_t> rgba16(const SampleBuffer& img) {
    std::vector<std::uint16_t> out(std::size_t{img.width} * img.height * 4);
    std::visit(
        [&](const auto& src) {
            const unsigned c = img.channels;
            for (std::size_t i = 0; i < std::size_t{img.width} * img.height; ++i) {
                const auto* s = src.data() + i * c;
                std::uint16_t* d = out.data() + i * 4;
                if (c <= 2) {
                    d[0] = d[1] = d[2] = widen(s[0]);
                    d[3] = c == 2 ? widen(s[1]) : 65535;
                } else {
                    d[0] = widen(s[0]);
                    d[1] = widen(s[1]);
                    d[2] = widen(s[2]);
                    d[3] = c == 4 ? widen(s[3]) : 65535;
                }
            }
        },
        img.data);
    return out;
}

}  // namespace

std::expected<void, CodecError> write_patch(const std::filesystem::path& path, const ErasePatch& p) {
    // Eight 32-bit header numbers take 16 samples, which is four pixels, hence the least width of
    // 4.
    if (p.width < 4 || p.height < 1 || p.pixels.size() != std::uint64_t{p.width} * p.height * 4) {
        return std::unexpected(CodecError::unsupported(
            fmt::format("erase patch {}x{} with {} values", p.width, p.height, p.pixels.size())));
    }
    // Counts the header row as well. Adding 1 in 64 bits makes the largest 32-bit height fail
    // here, so p.height + 1 below cannot wrap.
    if (auto ok = check_pixel_budget(p.width, std::uint64_t{p.height} + 1); !ok) return ok;
    const std::size_t row = std::size_t{p.width} * 4;
    // Zeros fill whatever the 16 header samples leave of the top row.
    std::vector<std::uint16_t> samples(row * (std::size_t{p.height} + 1), 0);
    const std::uint32_t header[8] = {kMagic, kVersion, p.frame_width, p.frame_height, p.left, p.top, p.width, p.height};
    for (int i = 0; i < 8; ++i) {
        // Low half first: a frame width of 70000 is stored as 4464 and 1.
        samples[i * 2] = static_cast<std::uint16_t>(header[i] & 0xFFFF);
        samples[i * 2 + 1] = static_cast<std::uint16_t>(header[i] >> 16);
    }
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        // row is a multiple of four, so i % 4 names the channel in both arrays.
        samples[row + i] = i % 4 == 3 ? alpha_code(p.pixels[i]) : colour_code(p.pixels[i]);
    }
    if (auto ok = make_parent_folder(path); !ok) return ok;
    return save_rgba16(path, p.width, p.height + 1, samples);
}

std::expected<ErasePatch, CodecError> read_patch(const std::filesystem::path& path) {
    auto file = MappedFile::open(path);
    if (!file) return std::unexpected(CodecError::image(file.error().cause()));
    const FileFormat* format = guess_format(file->bytes(), path);
    if (!format) return std::unexpected(CodecError::image("The image format could not be determined"));
    auto decoded = format->decode(file->bytes(), DecodeHints{});
    if (!decoded) return std::unexpected(CodecError::image(decoded.error().cause()));
    const SampleBuffer& img = decoded->image;
    // The smallest patch is a header row and one pixel row; this also guarantees the 16 samples
    // read below.
    if (img.width < 4 || img.height < 2) return std::unexpected(not_a_patch());
    const std::vector<std::uint16_t> s = rgba16(img);
    std::uint32_t h[8];
    // Widened before the shift, so the high half moves up in unsigned 32-bit arithmetic.
    for (int i = 0; i < 8; ++i) h[i] = std::uint32_t{s[i * 2]} | std::uint32_t{s[i * 2 + 1]} << 16;
    ErasePatch p;
    p.frame_width = h[2];
    p.frame_height = h[3];
    p.left = h[4];
    p.top = h[5];
    p.width = h[6];
    p.height = h[7];
    // A zero frame or a rectangle reaching outside it could not be laid over any photo.
    const bool placed = p.frame_width > 0 && p.frame_height > 0 &&
                        std::uint64_t{p.left} + p.width <= p.frame_width &&
                        std::uint64_t{p.top} + p.height <= p.frame_height;
    // The header must describe the very image it sits in, whose height includes the header row.
    if (h[0] != kMagic || h[1] != kVersion || p.width != img.width || p.height != img.height - 1 || !placed) {
        return std::unexpected(not_a_patch());
    }
    const std::size_t row = std::size_t{img.width} * 4;
    p.pixels.resize(s.size() - row);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        const float v = static_cast<float>(s[row + i]) / 65535.0f;
        // Reverses colour_code: 8192 gives about 0.125, and 0.125 * 0.125 * 64 = 1.0.
        p.pixels[i] = i % 4 == 3 ? v : v * v * 64.0f;
    }
    return p;
}

}  // namespace vantorel::codecs::patch
