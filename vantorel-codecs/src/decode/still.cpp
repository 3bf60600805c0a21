/*
 * Opens a still picture from a path and returns it as a Picture, with float pixels or, on request,
 * with its 8-bit samples kept. Both public decode functions pass through decode_guarded to
 * decode_any, which looks at the head of the file and hands content that has its own opener to
 * that opener. The rest goes to decode_general, where the stages run in a fixed order: decode,
 * choose the profile, reduce, turn upright, convert colour. PictureStorage lets the float buffer
 * for the last stage be prepared while the decoder is still working.
 */
#include "vantorel/codecs/decode/still.hpp"

#include <new>
#include <string>

#include <tbb/task_group.h>

#include "buffers.hpp"
#include "color/cms.hpp"
#include "file_io.hpp"
#include "decode/formats.hpp"
#include "parallel.hpp"
#include "decode/samples.hpp"
#include "color/tables.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/codecs/lib.hpp"
#include "vantorel/codecs/decode/psd_in.hpp"
#include "vantorel/contract/log.hpp"

namespace vantorel::codecs {

namespace still {

// When cms::to_working_space accepts the profile, what it leaves in `rgba` is the result.
// Otherwise integer-sourced values are first decoded from the sRGB curve, floats are taken as
// already linear, and both go through the BT.709 to Rec. 2020 matrix. That second path leaves
// alpha, px[3], untouched.
Picture to_working_space(std::uint32_t width, std::uint32_t height, std::vector<float> rgba,
                         const std::optional<std::vector<std::uint8_t>>& icc, bool is_float,
                         std::uint32_t source_width, std::uint32_t source_height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.source_width = source_width;
    p.source_height = source_height;
    p.hdr = is_float;
    if (icc && cms::to_working_space(*icc, is_float, rgba)) {
        p.pixels = std::move(rgba);
        return p;
    }
    if (icc) log::get("vantorel_codecs::still")->debug("embedded ICC profile unusable; treating the picture as sRGB");
    const std::size_t pixels = rgba.size() / 4;
    // The work is split by pixel count, not by picture row. The chunk count rounds up and the last
    // chunk is cut at `pixels`: 20000 pixels give 28191 / 8192 = 3 chunks, the last covering 16384
    // to 19999.
    parallel_rows((pixels + 8191) / 8192, 8192, [&](std::size_t chunk) {
        const std::size_t end = std::min(pixels, (chunk + 1) * 8192);
        for (std::size_t i = chunk * 8192; i < end; ++i) {
            float* px = rgba.data() + i * 4;
            if (!is_float) {
                for (int c = 0; c < 3; ++c) px[c] = tables::srgb_decode_signed(px[c]);
            }
            const auto out = color::apply(color::kBt709ToRec2020, px[0], px[1], px[2]);
            px[0] = out[0];
            px[1] = out[1];
            px[2] = out[2];
        }
    });
    p.pixels = std::move(rgba);
    return p;
}

CodecError jxl_error(std::string_view decoder_text) {
    return CodecError::unsupported("JPEG XL: " + std::string(decoder_text));
}

}  // namespace still

namespace {

// Prepares the picture's float buffer on the pool while the reader decodes: the reader runs on one
// thread and faulting in a picture-sized buffer costs about as much as decoding.
class PictureStorage {
public:
    // Far beyond what photographs compress to (a few pixels per byte), below what a bogus header
    // of a tiny file claims.
    static constexpr std::uint64_t kPreparedPixelsPerFileByte = 1024;

    // The task writes storage_ through `this`, so an early return from decode_general must not
    // destroy the object while it runs.
    ~PictureStorage() { tasks_.wait(); }

    // Only for a size the file can plausibly hold: a header claiming far more than its bytes could
    // carry gets its memory only as the reader really produces rows, and fails in proportion.
    void prepare(std::uint32_t w, std::uint32_t h, std::optional<std::uint32_t> max_side, std::size_t file_bytes) {
        // Both products are 64-bit, so two large sides cannot wrap. A 1000-byte file gets a buffer
        // for up to 1,024,000 pixels.
        if (std::uint64_t{w} * h > std::uint64_t{file_bytes} * kPreparedPixelsPerFileByte) return;
        // Must agree with the size decode_general reduces to, or the count will not match and the
        // buffer goes unused. Swapping the sides for orientation later does not change the
        // product.
        const auto [fw, fh] = max_side ? thumbnail_size(w, h, *max_side) : std::pair{w, h};
        const std::size_t count = std::size_t{fw} * fh * 4;
        tasks_.run([this, count] {
            // Without memory here the colour step tries again and reports the failure.
            try {
                // An exception leaving the task would be rethrown by tasks_.wait(), and from the
                // destructor that would end the program.
                storage_ = zeroed_buffer<float>(count);
            } catch (const std::bad_alloc&) {
            }
        });
    }

    // Blocks until the task is done. The result is empty when nothing was prepared or the
    // allocation failed.
    std::vector<float> take() {
        tasks_.wait();
        return std::move(storage_);
    }

private:
    tbb::task_group tasks_;
    // Belongs to the task from prepare() until a wait() returns; nothing else may touch it in
    // between.
    std::vector<float> storage_;
};

std::expected<Picture, CodecError> decode_general(const std::filesystem::path& path,
                                                  std::optional<std::uint32_t> max_side, bool keep_8bit = false) {
    auto file = read_file(path);
    if (!file) return std::unexpected(file.error());
    const FileFormat* format = guess_format(*file, path);
    if (!format) return std::unexpected(CodecError::image("The image format could not be determined"));
    PictureStorage storage;
    // Kept bytes need no float buffer; a float fallback then makes its own.
    const DecodeHints hints{max_side, [&](std::uint32_t w, std::uint32_t h) {
                                if (!keep_8bit) storage.prepare(w, h, max_side, file->size());
                            }};
    auto decoded = format->decode(*file, hints);
    if (!decoded) return std::unexpected(decoded.error());

    // A profile found here wins over the one the decoder reports, and an empty one counts as none.
    // This has to happen before the file's bytes are given away below.
    IccBytes icc = tiff_profile_in(*file);
    if (!icc || icc->empty()) icc = std::move(decoded->icc);
    if (icc && icc->empty()) icc.reset();
    const std::size_t file_bytes = file->size();
    release_later(std::move(*file), file_bytes);

    SampleBuffer image = std::move(decoded->image);
    std::uint32_t source_w = decoded->source_width, source_h = decoded->source_height;
    if (max_side) {
        // Computed from the source size, since the decoder also receives max_side and may return
        // an image that is already smaller. With 4000 x 3000 and a limit of 1000 the ratio is 0.25
        // and the target 1000 x 750. The sides are still in stored order here, so this step must
        // stay ahead of the orientation.
        const auto [w, h] = thumbnail_size(source_w, source_h, *max_side);
        if (w != image.width || h != image.height) image = reduce_blocks(image, w, h);
    }
    // Every Picture is upright: the EXIF/TIFF orientation is applied here, once.
    if (decoded->orientation >= 2 && decoded->orientation <= 8) {
        image = apply_orientation(std::move(image), decoded->orientation);
        // Orientations 5 to 8 exchange rows and columns, so a stored 4000 x 3000 source is
        // reported as 3000 x 4000.
        if (decoded->orientation >= 5) std::swap(source_w, source_h);
    }
    if (keep_8bit) {
        // On this road `pixels` stays empty and the samples travel in encoded8. Without a result
        // the code falls through to the float conversion.
        if (auto encoded = samples_to_encoded8(image, icc)) {
            Picture picture;
            picture.width = image.width;
            picture.height = image.height;
            picture.source_width = source_w;
            picture.source_height = source_h;
            picture.encoded8 = std::move(*encoded);
            // Measured before the move empties the buffer. b[0] inside sizeof is not evaluated, so
            // an empty buffer is fine.
            const std::size_t image_bytes =
                std::visit([](const auto& b) { return b.size() * sizeof(b[0]); }, image.data);
            release_later(std::move(image), image_bytes);
            return picture;
        }
    }
    Picture picture = samples_to_picture(image, icc, source_w, source_h, storage.take());
    const std::size_t image_bytes =
        std::visit([](const auto& b) { return b.size() * sizeof(b[0]); }, image.data);
    release_later(std::move(image), image_bytes);
    return picture;
}

}  // namespace

std::expected<Picture, CodecError> open_photoshop(const std::filesystem::path& path,
                                                  std::optional<std::uint32_t> max_side) {
    auto file = read_file(path);
    if (!file) return std::unexpected(file.error());
    auto composite = psd_in::read_composite(*file);
    if (!composite) return std::unexpected(composite.error());
    // clear() alone keeps the capacity; shrink_to_fit() asks for the file's memory back before the
    // colour step.
    file->clear();
    file->shrink_to_fit();
    Picture p = still::to_working_space(composite->width, composite->height, std::move(composite->rgba),
                                        composite->icc, composite->is_float, composite->width, composite->height);
    if (max_side && *max_side < std::max(p.width, p.height)) p = p.fit_within(*max_side);
    return p;
}

std::expected<Picture, CodecError> open_jpeg_xl(const std::filesystem::path& path,
                                                std::optional<std::uint32_t> max_side) {
    auto file = read_file(path);
    // A failed read is also reported as an unsupported JPEG XL error, carrying the cause in its
    // text.
    if (!file) return std::unexpected(still::jxl_error(file.error().cause()));
    auto p = decode_jxl(*file);
    if (p && max_side && *max_side < std::max(p->width, p->height)) *p = p->fit_within(*max_side);
    return p;
}

std::expected<Picture, CodecError> refuse_heif(const std::filesystem::path&, std::optional<std::uint32_t>) {
    return std::unexpected(CodecError::unsupported("HEIC/AVIF pictures open on macOS only in this build"));
}

namespace {

std::expected<Picture, CodecError> decode_any(const std::filesystem::path& path, std::optional<std::uint32_t> max_side,
                                              bool keep_8bit = false) {
    auto head = read_head(path);
    if (!head) return std::unexpected(head.error());
    // Chosen by content alone, not by the path's extension. keep_8bit is not passed on to these
    // openers.
    if (const FileFormat* own = own_road_by_content(*head)) return own->open(path, max_side);
    return decode_general(path, max_side, keep_8bit);
}

}  // namespace

namespace {

// A picture within the pixel budget may still not fit in memory: that is an error, not an
// exception for the caller.
std::expected<Picture, CodecError> decode_guarded(const std::filesystem::path& path,
                                                  std::optional<std::uint32_t> max_side, bool keep_8bit) {
    // Only bad_alloc becomes an error value; other exceptions still reach the caller.
    try {
        return decode_any(path, max_side, keep_8bit);
    } catch (const std::bad_alloc&) {
        return std::unexpected(CodecError::io(std::make_error_code(std::errc::not_enough_memory)));
    }
}

}  // namespace

std::expected<Picture, CodecError> decode_still(const std::filesystem::path& path,
                                                std::optional<std::uint32_t> max_side) {
    return decode_guarded(path, max_side, false);
}

// Full size, with no limit on the sides. Callers must be ready for float pixels too, since 8-bit
// samples are kept only where decode_general can do so.
std::expected<Picture, CodecError> decode_still_keeping_8bit(const std::filesystem::path& path) {
    return decode_guarded(path, std::nullopt, true);
}

}  // namespace vantorel::codecs
