/*
 * Encodes the job's frame as a still WebP image, lossless at quality 100 and lossy below.
 * needs_alpha first decides whether the samples carry three or four channels, then libwebp encodes
 * them into a memory buffer. Without a profile, EXIF or XMP that buffer goes straight to the
 * output file; otherwise with_chunks wraps it in a container with the metadata first. The size
 * limit is tested in check alone, so it has to run before write. Failures, including those of the
 * output file, become unsupported errors with the cause in the text.
 */
#include "encode/webp_write.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <fmt/format.h>

#include "vantorel/codecs/export/export.hpp"

namespace vantorel::codecs::webp_out {

namespace {

// The top 8-bit alpha code starts at 254.5 / 255.
constexpr float kOpaque = 0.99803919f;

// Releases the pixel buffers but not the struct, which lives on the stack in write; the same holds
// for the memory writer below.
struct PictureFree {
    void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};
struct MemoryFree {
    void operator()(WebPMemoryWriter* w) const { WebPMemoryWriterClear(w); }
};
struct MuxFree {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

const char* describe(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory while writing the bitstream";
        case VP8_ENC_ERROR_NULL_PARAMETER: return "missing parameter";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "invalid picture size";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "first partition above 512 KB";
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition above 16 MB";
        case VP8_ENC_ERROR_BAD_WRITE: return "write error";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "file above 4 GB";
        case VP8_ENC_ERROR_USER_ABORT: return "aborted";
        default: return "encoder error";
    }
}

// Codes not listed here, such as an invalid argument, share the default text.
const char* describe(WebPMuxError error) {
    switch (error) {
        case WEBP_MUX_MEMORY_ERROR: return "out of memory";
        case WEBP_MUX_BAD_DATA: return "bad container data";
        case WEBP_MUX_NOT_ENOUGH_DATA: return "truncated container data";
        default: return "invalid container argument";
    }
}

CodecError failed(std::string_view cause) {
    return CodecError::unsupported(fmt::format("WebP export failed ({})", cause));
}

// The encoded file with ICCP, EXIF and XMP chunks added as given; the muxer writes the VP8X header
// with their flags and orders the chunks as the container specification asks.
std::expected<std::vector<std::uint8_t>, CodecError> with_chunks(const WebPMemoryWriter& encoded,
                                                                 const export_::Profile& icc,
                                                                 std::span<const std::uint8_t> exif,
                                                                 std::string_view xmp) {
    const WebPData image{encoded.mem, encoded.size};
    // The 0 asks the muxer not to copy, so the encoded bytes must stay alive until assembly is
    // done.
    std::unique_ptr<WebPMux, MuxFree> mux(WebPMuxCreate(&image, 0));
    if (!mux) return std::unexpected(failed("bad container data"));
    if (icc && !icc->empty()) {
        const WebPData chunk{icc->data(), icc->size()};
        // Again not copied: the small `chunk` struct may go out of scope, but the bytes it points
        // to must last until WebPMuxAssemble.
        if (const auto e = WebPMuxSetChunk(mux.get(), "ICCP", &chunk, 0); e != WEBP_MUX_OK) {
            return std::unexpected(failed(describe(e)));
        }
    }
    if (!exif.empty()) {
        const WebPData chunk{exif.data(), exif.size()};
        if (const auto e = WebPMuxSetChunk(mux.get(), "EXIF", &chunk, 0); e != WEBP_MUX_OK) {
            return std::unexpected(failed(describe(e)));
        }
    }
    if (!xmp.empty()) {
        const WebPData chunk{reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()};
        // Chunk names have exactly four characters, so the trailing space is part of the name.
        if (const auto e = WebPMuxSetChunk(mux.get(), "XMP ", &chunk, 0); e != WEBP_MUX_OK) {
            return std::unexpected(failed(describe(e)));
        }
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    if (const auto e = WebPMuxAssemble(mux.get(), &assembled); e != WEBP_MUX_OK) {
        return std::unexpected(failed(describe(e)));
    }
    // libwebp allocated the assembled buffer, so the bytes are copied into a vector before
    // WebPDataClear releases it.
    std::vector<std::uint8_t> bytes(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return bytes;
}

}  // namespace

// True as soon as one pixel's alpha lies below `opaque`; an empty list gives false.
bool needs_alpha(std::span<const float> pixels, float opaque) {
    const std::size_t count = pixels.size() / 4;
    std::atomic<bool> found{false};
    constexpr std::size_t kGrain = 1 << 15;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kGrain), [&](const auto& range) {
        // Ranges that start after a hit return at once. Relaxed order is enough because the flag
        // guards no other data and parallel_for waits for its tasks before the final load.
        if (found.load(std::memory_order_relaxed)) return;
        for (std::size_t i = range.begin(); i < range.end(); ++i) {
            // Written so that NaN counts as below.
            if (!(pixels[i * 4 + 3] >= opaque)) {
                found.store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    return found.load();
}

std::expected<void, CodecError> check(const export_::Job& job) {
    if (job.frame.width > kMaxSide || job.frame.height > kMaxSide) {
        return std::unexpected(CodecError::unsupported(
            fmt::format("WebP holds at most {} px a side; choose a smaller size or another format", kMaxSide)));
    }
    return {};
}

std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job) {
    const export_::Frame& frame = job.frame;
    const export_::Profile& icc = job.profile;
    const std::span<const std::uint8_t> exif = job.options.exif_block;
    const std::uint8_t quality = job.options.quality;
    // An alpha of 0.999 is 254.7 on the 255 scale and counts as opaque, while 0.997 is 254.2 and
    // does not. A frame with no pixel below the threshold is stored without alpha.
    const bool alpha = needs_alpha(frame.pixels, kOpaque);
    const int channels = alpha ? 4 : 3;
    const std::vector<std::uint8_t> samples = export_::to_u8_samples(frame.pixels, channels);
    // Quality 0 is raised to 1, and anything from 100 up selects lossless coding.
    const int q = std::clamp<int>(quality, 1, 100);
    const bool lossless = q == 100;

    WebPConfig config;
    if (!WebPConfigInit(&config)) return std::unexpected(failed("library version mismatch"));
    if (lossless) {
        // Quality stays at the default: for lossless coding it sets the effort, not the fidelity.
        config.lossless = 1;
        config.exact = 1;  // keep the colour under transparent pixels
    } else {
        config.quality = static_cast<float>(q);
    }
    // Allows libwebp to use more than one thread.
    config.thread_level = 1;
    if (!WebPValidateConfig(&config)) return std::unexpected(failed("invalid configuration"));

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return std::unexpected(failed("library version mismatch"));
    // Takes ownership right after initialisation, so each early return below frees the picture's
    // buffers.
    std::unique_ptr<WebPPicture, PictureFree> picture_owner(&picture);
    picture.width = static_cast<int>(frame.width);
    picture.height = static_cast<int>(frame.height);
    // Must be set before the import, which reads it to choose between ARGB pixels for lossless
    // coding and YUV planes for lossy.
    picture.use_argb = lossless ? 1 : 0;
    // Bytes per row, with no padding between rows: 100 pixels take 400 bytes with alpha and 300
    // without.
    const int stride = static_cast<int>(frame.width) * channels;
    const int imported = alpha ? WebPPictureImportRGBA(&picture, samples.data(), stride)
                               : WebPPictureImportRGB(&picture, samples.data(), stride);
    if (!imported) return std::unexpected(failed(describe(picture.error_code)));

    WebPMemoryWriter memory;
    WebPMemoryWriterInit(&memory);
    std::unique_ptr<WebPMemoryWriter, MemoryFree> memory_owner(&memory);
    picture.writer = WebPMemoryWrite;
    // WebPMemoryWrite treats custom_ptr as a WebPMemoryWriter, so these two fields must be set
    // together, before WebPEncode.
    picture.custom_ptr = &memory;
    if (!WebPEncode(&config, &picture)) return std::unexpected(failed(describe(picture.error_code)));

    const std::string_view xmp = job.options.xmp_packet;
    // A null profile and an empty one count alike as no profile.
    const bool chunks = (icc && !icc->empty()) || !exif.empty() || !xmp.empty();
    if (!chunks) {
        if (!out.write(memory.mem, memory.size)) return std::unexpected(failed(out.error_text()));
        return {};
    }
    // The result is a copy of its own, with the encoded image and its metadata in one buffer, so
    // the file still gets a single write.
    auto bytes = with_chunks(memory, icc, exif, xmp);
    if (!bytes) return std::unexpected(bytes.error());
    if (!out.write(bytes->data(), bytes->size())) return std::unexpected(failed(out.error_text()));
    return {};
}

}  // namespace vantorel::codecs::webp_out
