/*
 * Writes a picture to a file in the chosen export format. write_export readies the layers and
 * passes on to encode_file, which has the float pixels fitted, sharpened and marked, while the two
 * 8-bit entry points either hand their bytes straight to the writer or convert them and join
 * encode_file. These paths end in write_frame, which finds the writer in kWriters, chooses the
 * profile, runs the format's check, and only then creates, writes and commits the output file. A
 * Frame only views pixel memory, so the buffers behind it must outlive the write.
 */
#include "vantorel/codecs/export/export.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "encode/avif_write.hpp"
#include "encode/dng_write.hpp"
#include "encode/jpeg_write.hpp"
#include "encode/jxl_write.hpp"
#include "encode/png_write.hpp"
#include "output_file.hpp"
#include "parallel.hpp"
#include "vantorel/codecs/export/mark.hpp"
#include "encode/psd_out.hpp"
#include "color/tables.hpp"
#include "encode/tiff_write.hpp"
#include "encode/webp_write.hpp"

namespace vantorel::codecs::export_ {

namespace {

// The one table of export writers, in ExportFormat order; a null check refuses nothing.
struct FormatWriter {
    ExportFormat format;
    Check check;
    Write write;
    bool rgba8 = false;  // writes from Frame::rgba8
    bool xmp = false;    // writes ExportOptions::xmp_packet into the file
};
constexpr std::array<FormatWriter, 8> kWriters = {{
    {ExportFormat::Jpeg, nullptr, jpeg_out::write, true, true},
    {ExportFormat::Png, nullptr, png_out::write, true, true},
    {ExportFormat::Tiff, nullptr, tiff_out::write, false, true},
    {ExportFormat::Webp, webp_out::check, webp_out::write, false, true},
    // AVIF and JPEG XL describe colour by code, not by the profile, and encode in memory.
    {ExportFormat::Avif, nullptr, avif_out::write, false, true},
    {ExportFormat::Jxl, nullptr, jxl_out::write},
    {ExportFormat::Dng, dng_out::check, dng_out::write},
    {ExportFormat::Psd, psd_out::check, psd_out::write},
}};

// Null when the table has no row for the format; write_frame turns that into an unsupported error
// and embeds_xmp into false.
const FormatWriter* writer_of(ExportFormat format) {
    const auto found = std::ranges::find(kWriters, format, &FormatWriter::format);
    return found == kWriters.end() ? nullptr : &*found;
}

CodecError invalid_dimensions() { return CodecError::unsupported("invalid image dimensions"); }

std::expected<void, CodecError> write_frame(const std::filesystem::path& path, const Frame& frame,
                                            const ExportOptions& options, bool float_tiff,
                                            std::span<const PsdLayer> layers) {
    const FormatWriter* writer = writer_of(options.format);
    if (!writer) {
        return std::unexpected(
            CodecError::unsupported(fmt::format("{} export is not available in this build", label(options.format))));
    }

    // The profile has to agree with the samples: a 32-bit TIFF holds linear light and gets the
    // linear profile, while other files get the one with the sRGB curve. An icc_profile in the
    // options replaces either.
    Profile profile = float_tiff ? linear_output_profile(options.space) : output_profile(options.space);
    if (!options.icc_profile.empty()) profile = options.icc_profile;

    // Job refers to the options and the profile without copying them, so the profile stays a local
    // here until the writer has returned.
    const Job job{frame, options, profile, layers};
    if (writer->check) {
        if (auto fits = writer->check(job); !fits) return std::unexpected(fits.error());
    }

    auto out = OutputFile::create(path);
    if (!out) return std::unexpected(out.error());
    if (auto written = writer->write(*out, job); !written) return std::unexpected(written.error());
    // row() hands back only a pointer, so trouble in the row source is asked for separately, and
    // before the commit.
    if (frame.rows8) {
        if (auto failure = frame.rows8->failure()) return std::unexpected(CodecError::image(std::move(*failure)));
    }
    if (out->failed()) return std::unexpected(CodecError::image(out->error_text()));
    // Reached only when the writer, the row source and the file itself have reported no error.
    return out->commit();
}

// IEC 61966-2-1 decoding of red, green and blue for the linear float TIFF; alpha kept.
void decode_srgb(std::vector<float>& pixels) {
    const std::size_t count = pixels.size() / 4;
    constexpr std::size_t kChunk = 16384;
    // The chunk count is rounded up and the last chunk cut short: 20000 pixels make 2 chunks, the
    // second covering 16384 to 19999. Chunks share no pixel, so they can be decoded in place in
    // parallel.
    parallel_rows((count + kChunk - 1) / kChunk, kChunk, [&](std::uint64_t c) {
        const std::size_t last = std::min(count, (c + 1) * kChunk);
        for (std::size_t i = c * kChunk; i < last; ++i) {
            float* px = pixels.data() + i * 4;
            for (int k = 0; k < 3; ++k) px[k] = tables::srgb_decode_signed(std::max(px[k], 0.0f));
        }
    });
}

}  // namespace

bool embeds_xmp(ExportFormat format) {
    const FormatWriter* writer = writer_of(format);
    return writer && writer->xmp;
}

// Quality 0 becomes 1 and anything above 100 becomes 100.
int jpeg_quality(std::uint8_t quality) { return std::clamp<int>(quality, 1, 100); }

std::expected<void, CodecError> encode_file(const std::filesystem::path& path, std::uint32_t width,
                                            std::uint32_t height, std::span<const float> pixels,
                                            const ExportOptions& options, bool display_encoded,
                                            std::span<const PsdLayer> layers) {
    // Widened before multiplying, because a 32-bit product would wrap: 65536 x 65536 would come
    // out as 0 and pass the size test below.
    const std::uint64_t count = std::uint64_t{width} * height * 4;
    if (width == 0 || height == 0 || pixels.size() < count) return std::unexpected(invalid_dimensions());

    auto prepared = prepare_pixels(width, height, pixels, options);
    if (!prepared) return std::unexpected(prepared.error());
    std::vector<float> own;
    Frame frame{width, height, pixels.first(count), {}};
    // Without prepared pixels the frame keeps viewing the caller's memory. Otherwise own takes the
    // buffer over, and the size may have changed through fitting or a border.
    if (*prepared) {
        own = std::move((*prepared)->pixels);
        frame = {(*prepared)->width, (*prepared)->height, own, {}};
    }
    const bool float_tiff = options.format == ExportFormat::Tiff && options.bits == 32;
    // Decoding comes after fitting, sharpening and marks, which therefore work on the encoded
    // values. Pixels that arrive without display_encoded are written as they are.
    if (float_tiff && display_encoded) {
        // The caller's pixels are read-only, so they are copied unless preparation already left a
        // buffer of our own.
        if (own.empty()) own.assign(frame.pixels.begin(), frame.pixels.end());
        decode_srgb(own);
        frame.pixels = own;
    }
    return write_frame(path, frame, options, float_tiff, layers);
}

namespace {

// Whether the format's writer takes the 8-bit bytes as they are: nothing fits, sharpens or marks them.
bool writes_bytes_as_they_are(std::uint32_t width, std::uint32_t height, const ExportOptions& options) {
    const FormatWriter* writer = writer_of(options.format);
    // A max_edge of 2000 on a 6000 x 4000 picture changes the size and so rules out the direct
    // path, as does a request for more than 8 bits.
    const bool unchanged = fit_to_max_edge(width, height, options.max_edge) == std::pair{width, height} &&
                           !options.border && !options.sharpen_for_screen && mark::watermark_text(options).empty();
    return writer && writer->rgba8 && unchanged && options.bits <= 8;
}

}  // namespace

std::expected<void, CodecError> encode_file_rows8(const std::filesystem::path& path, std::uint32_t width,
                                                  std::uint32_t height, Rows8& rows, const ExportOptions& options) {
    if (width == 0 || height == 0) return std::unexpected(invalid_dimensions());
    // The direct path never holds the whole picture here; the writer pulls the rows itself through
    // the frame.
    if (writes_bytes_as_they_are(width, height, options))
        return write_frame(path, Frame{width, height, {}, {}, &rows}, options, false, {});
    const std::size_t stride = std::size_t{width} * 4;
    std::vector<std::uint8_t> rgba(stride * height);
    // Rows are asked for in ascending order, as the source expects, so this loop must stay
    // sequential. The failure test follows it so that a partly filled buffer is not encoded.
    for (std::uint32_t y = 0; y < height; ++y) std::copy_n(rows.row(y), stride, rgba.data() + y * stride);
    if (auto failure = rows.failure()) return std::unexpected(CodecError::image(std::move(*failure)));
    return encode_file_rgba8(path, width, height, rgba, options);
}

std::expected<void, CodecError> encode_file_rgba8(const std::filesystem::path& path, std::uint32_t width,
                                                  std::uint32_t height, std::span<const std::uint8_t> rgba,
                                                  const ExportOptions& options) {
    const std::uint64_t count = std::uint64_t{width} * height * 4;
    if (width == 0 || height == 0 || rgba.size() < count) return std::unexpected(invalid_dimensions());
    if (writes_bytes_as_they_are(width, height, options))
        return write_frame(path, Frame{width, height, {}, rgba.first(count)}, options, false, {});
    // Every other writer, and the fitting, sharpening and marks, work on floats.
    std::vector<float> pixels(count);
    parallel_rows(height, width, [&](std::uint64_t y) {
        const std::size_t first = y * std::size_t{width} * 4;
        for (std::size_t i = first; i < first + std::size_t{width} * 4; ++i) pixels[i] = static_cast<float>(rgba[i]) / 255.0f;
    });
    // The bytes were only scaled to 0..1, 255 becoming 1.0, and keep their transfer curve; passing
    // true lets a 32-bit TIFF still be decoded to linear.
    return encode_file(path, width, height, pixels, options, true);
}

std::expected<void, CodecError> write_export(const std::filesystem::path& path, std::uint32_t width,
                                             std::uint32_t height, std::span<const float> pixels,
                                             const ExportOptions& options, std::span<const PsdLayer> layers) {
    // Sized from the same width, height and options that encode_file uses for the flat picture, so
    // both come out alike. encode_file itself hands layers on untouched.
    const std::vector<PsdLayer> prepared = prepare_layers(width, height, options, layers);
    return encode_file(path, width, height, pixels, options, true, prepared);
}

}  // namespace vantorel::codecs::export_
