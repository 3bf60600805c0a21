#include "vantorel/codecs/decode/open.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "decode/formats.hpp"
#include "mapped_file.hpp"
#include "raw/raw_preview.hpp"
#include "decode/samples.hpp"
#include "decode/thumb_samples.hpp"
#include "vantorel/codecs/decode/exif_in.hpp"
#include "vantorel/codecs/lib.hpp"
#include "vantorel/codecs/raw/raw.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/video/video.hpp"

namespace vantorel::codecs {

std::expected<Picture, CodecError> open_picture(const std::filesystem::path& path, std::optional<std::uint32_t> max_side) {
    // Raw files and videos are known by their extension; pictures by their content first.
    const FileFormat* format = format_of_path(path);
    if (format && format->kind != FileKind::Image) return format->open(path, max_side);
    return decode_still(path, max_side);
}

namespace {

constexpr std::size_t kExifScanBytes = 4'194'304;

// Size and orientation from the header of the format the extension names, else from that of the
// format with a road of its own whose signature starts the file.
void read_size(const std::filesystem::path& path, Bytes file, PhotoInfo& info) {
    std::optional<StillHeader> header;
    if (const FileFormat* format = format_of_path(path); format && format->header) header = format->header(file);
    if (!header) {
        const FileFormat* own = own_road_by_content(file.first(std::min<std::size_t>(file.size(), 64)));
        if (own && own->header) header = own->header(file);
    }
    if (!header) return;
    info.orientation = static_cast<std::uint8_t>(header->orientation >= 1 && header->orientation <= 8 ? header->orientation : 1);
    const bool transposed = info.orientation >= 5;
    info.width = transposed ? header->height : header->width;
    info.height = transposed ? header->width : header->height;
}

std::optional<std::int64_t> capture_time(const std::filesystem::path& path, Bytes file) {
    if (const FileFormat* format = guess_format(file, path)) {
        if (const auto header = format->header(file); header && !header->exif.empty()) {
            if (const auto t = exif::read_capture_time(header->exif)) return t;
        }
    }
    return exif::read_capture_time(file.first(std::min(file.size(), kExifScanBytes)));
}

}  // namespace

PhotoInfo read_photo_info(const std::filesystem::path& path) {
    if (is_raw_path(path)) return raw::read_photo_info(path);
    PhotoInfo info;
    if (is_video_path(path)) {
        if (auto v = video::probe(path)) {
            info.width = v->width;
            info.height = v->height;
        }
        return info;
    }
    try {
        const auto file = MappedFile::open(path);
        if (!file) return info;
        read_size(path, file->bytes(), info);
        info.taken = capture_time(path, file->bytes());
    } catch (const std::bad_alloc&) {
    }
    return info;
}

namespace {

// The picture reader of the extension, decoding at a reduced size where it can, upright.
std::expected<SampleBuffer, CodecError> reader_samples(const std::filesystem::path& path, std::uint32_t side) {
    const FileFormat* format = format_by_extension(path);
    if (!format) return std::unexpected(CodecError::image("no reader for the extension"));
    auto file = MappedFile::open(path);
    if (!file) return std::unexpected(file.error());
    auto decoded = format->decode(file->bytes(), DecodeHints{side, {}, true});
    if (!decoded) return std::unexpected(decoded.error());
    SampleBuffer image = std::move(decoded->image);
    const auto [w, h] = thumbnail_size(image.width, image.height, side);
    if (w != image.width || h != image.height) image = reduce_blocks(image, w, h);
    return apply_orientation(std::move(image), decoded->orientation);
}

Rgba8Image rgba8_of(const Picture& p) { return Rgba8Image{p.width, p.height, p.to_rgba8()}; }

std::expected<Rgba8Image, CodecError> thumbnail(const std::filesystem::path& path, std::uint32_t side) {
    if (is_raw_path(path)) {
        if (auto preview = raw::preview_samples(path, side)) return fit_thumbnail(*preview, side);
        auto p = raw::decode_raw(path, side);
        if (!p) return std::unexpected(p.error());
        return rgba8_of(*p);
    }
    if (is_video_path(path)) {
        auto p = video::frame_picture(path, std::nullopt, side);
        if (!p) return std::unexpected(p.error());
        return rgba8_of(*p);
    }
    if (auto samples = reader_samples(path, side)) return fit_thumbnail(*samples, side);
    auto p = decode_still(path, side);
    if (!p) return std::unexpected(p.error());
    return rgba8_of(*p);
}

}  // namespace

std::expected<Rgba8Image, CodecError> load_thumbnail(const std::filesystem::path& path, std::uint32_t side) {
    try {
        return thumbnail(path, side);
    } catch (const std::bad_alloc&) {
        return std::unexpected(CodecError::io(std::make_error_code(std::errc::not_enough_memory)));
    }
}

namespace {

// One pass of a triangle-filter resampling along one axis, the support widened by the reduction
// ratio; `at(i, k)` reads the k-th input sample of line i.
struct Weights {
    std::size_t left = 0;
    std::vector<double> w;
};

std::vector<Weights> triangle_weights(std::uint32_t in, std::uint32_t out) {
    const double ratio = static_cast<double>(in) / out;
    const double scale = std::max(ratio, 1.0);
    const double support = scale;  // the triangle's support of 1, widened
    std::vector<Weights> all(out);
    for (std::uint32_t o = 0; o < out; ++o) {
        const double centre = (o + 0.5) * ratio;
        const auto left = static_cast<std::int64_t>(
            std::clamp(std::floor(centre - support), 0.0, static_cast<double>(in - 1)));
        const auto right = static_cast<std::int64_t>(
            std::clamp(std::ceil(centre + support), static_cast<double>(left + 1), static_cast<double>(in)));
        Weights& wt = all[o];
        wt.left = static_cast<std::size_t>(left);
        double sum = 0.0;
        for (std::int64_t i = left; i < right; ++i) {
            const double x = std::abs((static_cast<double>(i) - (centre - 0.5)) / scale);
            const double k = std::max(0.0, 1.0 - x);
            wt.w.push_back(k);
            sum += k;
        }
        if (sum > 0) {
            for (double& k : wt.w) k /= sum;
        }
    }
    return all;
}

}  // namespace

std::expected<std::string, CodecError> dhash_file(const std::filesystem::path& path) {
    auto thumb = load_thumbnail(path, 64);
    if (!thumb) return std::unexpected(thumb.error());
    const std::uint32_t w = thumb->width, h = thumb->height;
    if (w == 0 || h == 0 || thumb->pixels.size() < std::size_t{w} * h * 4) {
        return std::unexpected(CodecError::unsupported("invalid thumb"));
    }
    std::vector<double> grey(std::size_t{w} * h);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = thumb->pixels.data() + i * 4;
        grey[i] = static_cast<double>((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u);
    }
    // 9 × 8 by a vertical pass, then a horizontal one, rounded at the end.
    const auto rows = triangle_weights(h, 8), cols = triangle_weights(w, 9);
    std::vector<double> tall(std::size_t{w} * 8, 0.0);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            double v = 0;
            for (std::size_t k = 0; k < rows[y].w.size(); ++k) v += grey[(rows[y].left + k) * w + x] * rows[y].w[k];
            tall[std::size_t{y} * w + x] = v;
        }
    }
    std::uint8_t small[8][9];
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 9; ++x) {
            double v = 0;
            for (std::size_t k = 0; k < cols[x].w.size(); ++k) v += tall[std::size_t{y} * w + cols[x].left + k] * cols[x].w[k];
            small[y][x] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
        }
    }
    std::uint64_t bits = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) bits = bits << 1 | (small[y][x + 1] < small[y][x] ? 1u : 0u);
    }
    return fmt::format("{:016x}", bits);
}

namespace {

template <typename T>
std::uint16_t to_u16(T v) {
    if constexpr (std::is_same_v<T, std::uint8_t>) return static_cast<std::uint16_t>(v * 257u);
    else if constexpr (std::is_same_v<T, std::uint16_t>) return v;
    else return static_cast<std::uint16_t>(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 65535.0f + 0.5f);
}

}  // namespace

std::expected<GrayPlane, CodecError> read_gray_plane(const std::filesystem::path& path) {
    const FileFormat* format = format_by_extension(path);
    if (!format) return std::unexpected(CodecError::image("no reader for the extension"));
    auto file = MappedFile::open(path);
    if (!file) return std::unexpected(CodecError::image(file.error().cause()));
    auto decoded = format->decode(file->bytes(), DecodeHints{});
    if (!decoded) return std::unexpected(CodecError::image(decoded.error().cause()));
    const SampleBuffer& img = decoded->image;
    GrayPlane plane{img.width, img.height, std::vector<float>(std::size_t{img.width} * img.height * 4, 1.0f)};
    std::visit(
        [&](const auto& src) {
            const unsigned c = img.channels;
            for (std::size_t i = 0; i < std::size_t{img.width} * img.height; ++i) {
                for (unsigned k = 0; k < 3; ++k) {
                    const auto v = to_u16(src[i * c + (c <= 2 ? 0 : k)]);
                    // The gain-image code: (v / 65535 - 0.5) × 8 stops.
                    plane.values[i * 4 + k] = (static_cast<float>(v) / 65535.0f - 0.5f) * 2.0f * 4.0f;
                }
            }
        },
        img.data);
    return plane;
}

}  // namespace vantorel::codecs
