/*
 * Turns a path into a picture, a thumbnail or the facts about a photo by choosing a reader and
 * falling back when it fails. Raw files and videos are told by their extension, while still images
 * are also judged by their content. Header and EXIF readers work on views into a mapped file, so
 * the mapping has to stay open until their results have been copied into the PhotoInfo. Thumbnails
 * try the cheaper source first, a raw preview or a decode at reduced size, and only then the full
 * route.
 */
#include "vantorel/codecs/decode/open.hpp"

#include <algorithm>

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
    // An extension nobody claims gives null and goes on to decode_still, just as an image
    // extension does.
    if (format && format->kind != FileKind::Image) return format->open(path, max_side);
    return decode_still(path, max_side);
}

namespace {

// Caps at 4 MiB the part of the file searched when the EXIF block is absent or holds no capture
// time.
constexpr std::size_t kExifScanBytes = 4'194'304;

// Size and orientation from the header of the format the extension names, else from that of the
// format with a road of its own whose signature starts the file.
void read_size(const std::filesystem::path& path, Bytes file, PhotoInfo& info) {
    std::optional<StillHeader> header;
    if (const FileFormat* format = format_of_path(path); format && format->header) header = format->header(file);
    // Reached for an unknown extension, a format without a header reader, or a reader that refused
    // the bytes, so a misnamed file can still report its size.
    if (!header) {
        const FileFormat* own = own_road_by_content(file.first(std::min<std::size_t>(file.size(), 64)));
        if (own && own->header) header = own->header(file);
    }
    if (!header) return;
    // Anything outside 1 to 8 becomes 1 (upright), so the test for transposed orientations below
    // sees valid values only.
    info.orientation = static_cast<std::uint8_t>(header->orientation >= 1 && header->orientation <= 8 ? header->orientation : 1);
    const bool transposed = info.orientation >= 5;
    // Sizes are reported as seen upright: a 4000 x 3000 header with orientation 6 gives width 3000
    // and height 4000.
    info.width = transposed ? header->height : header->width;
    info.height = transposed ? header->width : header->height;
}

// The EXIF block the reader of the file's content (a general reader, else a road of its own such
// as JPEG XL's) finds; none when it finds none.
std::optional<std::vector<std::uint8_t>> exif_block(const std::filesystem::path& path, Bytes file) {
    const FileFormat* format = guess_format(file, path);
    if (!format) format = own_road_by_content(file.first(std::min<std::size_t>(file.size(), 64)));
    if (format && format->header) {
        // An empty block counts as none, which lets read_capture search the head of the file
        // instead.
        if (auto header = format->header(file); header && !header->exif.empty()) return std::move(header->exif);
    }
    return std::nullopt;
}

// The time and the camera's facts from the EXIF block, else from the head of the file (TIFF-
// structured files start with their byte-order mark).
void read_capture(const std::optional<std::vector<std::uint8_t>>& exif, Bytes file, PhotoInfo& info) {
    const Bytes head = file.first(std::min(file.size(), kExifScanBytes));
    if (exif) info.taken = exif::read_capture_time(*exif);
    // The time falls back on its own: a block without one still leads to a search of the head,
    // while the camera facts come from the block alone whenever there is one.
    if (!info.taken) info.taken = exif::read_capture_time(head);
    exif::CaptureFacts facts = exif::read_capture_facts(exif ? Bytes(*exif) : head);
    info.camera = std::move(facts.camera);
    info.lens = std::move(facts.lens);
    info.iso = facts.iso;
    info.aperture = facts.aperture;
    info.shutter = facts.shutter;
    info.focal = facts.focal;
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
    // A file that cannot be opened leaves the info as constructed. Running out of memory keeps
    // what was already filled in, so the size survives a failure while the capture facts are read.
    try {
        const auto file = MappedFile::open(path);
        if (!file) return info;
        read_size(path, file->bytes(), info);
        read_capture(exif_block(path, file->bytes()), file->bytes(), info);
    } catch (const std::bad_alloc&) {
    }
    return info;
}

std::expected<std::uint8_t, CodecError> sample_bits(const std::filesystem::path& path) {
    const auto file = MappedFile::open(path);
    if (!file) return std::unexpected(file.error());
    const Bytes bytes = file->bytes();
    const Bytes head = bytes.first(std::min<std::size_t>(bytes.size(), 16));
    // The first format that has a decoder, a signature test and a header reader, and whose
    // signature matches, wins; the extension plays no part.
    const auto general = std::ranges::find_if(file_formats(), [&](const FileFormat& f) {
        return f.decode && f.sniff && f.header && f.sniff(head);
    });
    if (general == file_formats().end()) return std::unexpected(CodecError::unsupported("unrecognised picture format"));
    const std::optional<StillHeader> header = general->header(bytes);
    // A depth of 0 is treated like a header that could not be read.
    if (!header || header->bits == 0) {
        return std::unexpected(CodecError::image(fmt::format("unreadable {} header", general->name)));
    }
    return header->bits;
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
    // The decoder may stop short of the wanted size, so the rest is done here: 1500 x 1000 samples
    // with side 256 are averaged down to 256 x 171. Turning the image last is cheaper and cannot
    // break the limit, since it bounds both sides alike.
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
    // An error of this reader is dropped; if decode_still fails as well, its error is the one
    // reported.
    if (auto samples = reader_samples(path, side)) return fit_thumbnail(*samples, side);
    auto p = decode_still(path, side);
    if (!p) return std::unexpected(p.error());
    return rgba8_of(*p);
}

}  // namespace

std::expected<Rgba8Image, CodecError> load_thumbnail(const std::filesystem::path& path, std::uint32_t side) {
    // Turns an allocation failure in whichever route was taken into an error value, so callers
    // handle one kind of failure.
    try {
        return thumbnail(path, side);
    } catch (const std::bad_alloc&) {
        return std::unexpected(CodecError::io(std::make_error_code(std::errc::not_enough_memory)));
    }
}

}  // namespace vantorel::codecs
