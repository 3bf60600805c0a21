/*
 * Reads WebP files through libwebp: the colour profile alone, the header facts without decoding
 * pixels, or one picture. Each entry point builds a demuxer over the caller's bytes, which it
 * refers to instead of copying, so they must stay valid during the call. Decoding checks the
 * bitstream features, takes the canvas size from the container, tests that size against the pixel
 * budget and then makes pixels by one of three routes. The profile and orientation are added
 * afterwards, whichever route ran.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>

#include "decode/exif_orientation.hpp"
#include "decode/formats.hpp"
#include "vantorel/codecs/lib.hpp"

namespace vantorel::codecs {

namespace {

const char* status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "no error";
        case VP8_STATUS_OUT_OF_MEMORY: return "WebP decoder ran out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid WebP parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "WebP bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
        case VP8_STATUS_SUSPENDED: return "WebP decoding suspended";
        case VP8_STATUS_USER_ABORT: return "WebP decoding aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP data ends too early";
    }
    // Reached for a status value outside the list above, so the caller gets a usable text for it
    // too.
    return "WebP decoding failed";
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Copies the first chunk of that name; libwebp counts chunks from 1. An empty result stands for an
// absent chunk as well as one without content.
std::vector<std::uint8_t> chunk(WebPDemuxer* demux, const char* fourcc) {
    WebPChunkIterator it;
    std::vector<std::uint8_t> out;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    return out;
}

}  // namespace

IccBytes webp_icc(Bytes file) {
    const WebPData data{file.data(), file.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    // A container that cannot be parsed and a file without a profile give the same empty result.
    if (!demux) return std::nullopt;
    auto icc = chunk(demux.get(), "ICCP");
    if (icc.empty()) return std::nullopt;
    return icc;
}

std::optional<StillHeader> webp_header(Bytes file) {
    const WebPData data{file.data(), file.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) return std::nullopt;
    StillHeader h;
    h.width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    h.height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    // Must be fetched before the next line, which reads the orientation out of these same bytes.
    h.exif = chunk(demux.get(), "EXIF");
    h.orientation = exif_orientation(h.exif);
    h.bits = 8;
    return h;
}

std::expected<Decoded, CodecError> decode_webp(Bytes file, const DecodeHints& hints) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK) return std::unexpected(CodecError::image(status_text(status)));
    if (features.width <= 0 || features.height <= 0) return std::unexpected(CodecError::image("WebP picture without pixels"));

    const WebPData data{file.data(), file.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) return std::unexpected(CodecError::image("damaged WebP container"));
    const auto w = static_cast<std::uint32_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    const auto h = static_cast<std::uint32_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    // The budget comes before any pixel buffer is allocated, and hints hears of the size only once
    // it has passed.
    if (auto ok = check_pixel_budget(w, h); !ok) return std::unexpected(ok.error());
    hints.size_known(w, h);

    Decoded out;
    out.source_width = w;
    out.source_height = h;
    // Animation is tested first, so an animated picture ignores max_side and comes out at canvas
    // size. With reader_scaling and a limit of 1000, a 4000 x 3000 still is scaled, while 1000 x
    // 800 is decoded in full.
    if (features.has_animation) {
        // The first frame, composed on the canvas.
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        std::unique_ptr<WebPAnimDecoder, AnimDeleter> anim(WebPAnimDecoderNew(&data, &options));
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        // On success frame points into the canvas owned by anim, so anim has to be alive while the
        // pixels are read.
        if (!anim || !WebPAnimDecoderGetNext(anim.get(), &frame, &timestamp)) {
            return std::unexpected(CodecError::image("damaged animated WebP picture"));
        }
        out.image = SampleBuffer{w, h, 4, Buffer<std::uint8_t>(frame, std::size_t{w} * h * 4)};
    } else if (hints.reader_scaling && hints.max_side && *hints.max_side < std::max(w, h)) {
        // libwebp's own area-averaging scaler, run while decoding: only the fitted size is made.
        const auto [tw, th] = thumbnail_size(w, h, *hints.max_side);
        // The target size is worked out from the canvas, but WebPDecode scales the picture in the
        // bitstream; differing sizes would stretch it.
        if (static_cast<std::uint32_t>(features.width) != w || static_cast<std::uint32_t>(features.height) != h) {
            return std::unexpected(CodecError::image("WebP canvas and picture sizes differ"));
        }
        WebPDecoderConfig config;
        // This resets the whole config, so the fields below can be set only after it.
        if (!WebPInitDecoderConfig(&config)) return std::unexpected(CodecError::image("WebP decoder version mismatch"));
        const int channels = features.has_alpha ? 4 : 3;
        Buffer<std::uint8_t> pixels(std::size_t{tw} * th * channels);
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(tw);
        config.options.scaled_height = static_cast<int>(th);
        config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
        // libwebp writes straight into pixels, bounded by the stride and size given here.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = pixels.data();
        config.output.u.RGBA.stride = static_cast<int>(tw) * channels;
        config.output.u.RGBA.size = pixels.size();
        const VP8StatusCode decoded = WebPDecode(file.data(), file.size(), &config);
        // Runs before the status check so that both outcomes release what libwebp holds; external
        // memory is left alone, so pixels survives.
        WebPFreeDecBuffer(&config.output);
        if (decoded != VP8_STATUS_OK) return std::unexpected(CodecError::image(status_text(decoded)));
        out.image = SampleBuffer{tw, th, static_cast<std::uint8_t>(channels), std::move(pixels)};
    } else {
        const int channels = features.has_alpha ? 4 : 3;
        if (static_cast<std::uint32_t>(features.width) != w || static_cast<std::uint32_t>(features.height) != h) {
            return std::unexpected(CodecError::image("WebP canvas and picture sizes differ"));
        }
        Buffer<std::uint8_t> pixels(std::size_t{w} * h * channels);
        const int stride = static_cast<int>(w) * channels;
        const std::uint8_t* done = channels == 4
            ? WebPDecodeRGBAInto(file.data(), file.size(), pixels.data(), pixels.size(), stride)
            : WebPDecodeRGBInto(file.data(), file.size(), pixels.data(), pixels.size(), stride);
        // These calls return only a null pointer on failure, so no status text is available.
        if (!done) return std::unexpected(CodecError::image("WebP decoding failed"));
        out.image = SampleBuffer{w, h, static_cast<std::uint8_t>(channels), std::move(pixels)};
    }
    auto icc = chunk(demux.get(), "ICCP");
    if (!icc.empty()) out.icc = std::move(icc);
    // The pixels are not turned here; the orientation is only reported beside them.
    out.orientation = exif_orientation(chunk(demux.get(), "EXIF"));
    return out;
}

}  // namespace vantorel::codecs
