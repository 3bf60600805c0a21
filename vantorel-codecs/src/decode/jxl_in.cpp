/*
 * Turns a JPEG XL file into upright RGBA float pixels, or reads just its header. Decoding is a
 * loop over libjxl's events: the basic info fixes size and channel layout, the colour event asks
 * for linear light with Rec. 2100 primaries, the buffer event supplies memory, and the finished
 * frame ends the loop. Only then is the decoder asked which encoding the samples really have, and
 * they are copied or colour-converted accordingly. The header route stops at the basic info, keeps
 * the stored orientation, and finds the EXIF block by walking the container's boxes itself.
 */
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include <brotli/decode.h>
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/resizable_parallel_runner.h>
#include <jxl/resizable_parallel_runner_cxx.h>

#include "color/cms.hpp"
#include "decode/formats.hpp"
#include "parallel.hpp"
#include "vantorel/codecs/lib.hpp"
#include "vantorel/codecs/decode/still.hpp"

namespace vantorel::codecs {

namespace {

// Has to agree with the encoding decode_jxl requests, or pictures the decoder already converted
// would take the ICC route. Primaries are not compared for grey, where a single channel has none,
// and the rendering intent is left out because it does not change what the samples mean.
bool is_linear_rec2020(const JxlColorEncoding& e, bool grey) {
    return e.color_space == (grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB) &&
           e.white_point == JXL_WHITE_POINT_D65 && (grey || e.primaries == JXL_PRIMARIES_2100) &&
           e.transfer_function == JXL_TRANSFER_FUNCTION_LINEAR;
}

// The decoder converts only XYB-coded pictures to the requested encoding; others arrive in their
// own space and go through their profile here.
std::expected<void, CodecError> convert_to_working(JxlDecoder* dec, bool grey, int channels,
                                                   const std::vector<float>& in, std::size_t pixels,
                                                   std::vector<float>& out) {
    JxlColorEncoding encoding{};
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
            JXL_DEC_SUCCESS &&
        is_linear_rec2020(encoding, grey)) {
        // The samples are already in the wanted encoding, so they are only spread to four floats
        // per pixel. Here d[3] is written only for 2 or 4 channels; otherwise it keeps what the
        // caller put there, so out must come in with 4 * pixels floats and alpha preset.
        parallel_rows(pixels, 1, [&](std::size_t i) {
            const float* s = in.data() + i * channels;
            float* d = out.data() + i * 4;
            if (channels <= 2) {
                d[0] = d[1] = d[2] = s[0];
                if (channels == 2) d[3] = s[1];
            } else {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                if (channels == 4) d[3] = s[3];
            }
        });
        return {};
    }
    // The fallback for other encodings: the profile's size is queried first, since the second call
    // fills a buffer the caller has allocated.
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS) {
        return std::unexpected(still::jxl_error("the colour encoding of the picture is not available"));
    }
    std::vector<std::uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) !=
            JXL_DEC_SUCCESS ||
        !cms::to_working_space(icc, channels, in.data(), pixels, out.data())) {
        return std::unexpected(still::jxl_error("the colour encoding of the picture cannot be converted"));
    }
    return {};
}

// Reads n bytes as a big-endian number: 00 00 00 0C gives 12. The caller must have checked that at
// + n lies within b, and n may be at most 8, beyond which the top bytes are shifted out.
std::uint64_t be_bytes(Bytes b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// More than any EXIF block holds of what is read from it.
constexpr std::size_t kMaxExifBytes = 4'194'304;

// A Brotli stream (RFC 7932) inflated to at most kMaxExifBytes; empty when damaged.
std::vector<std::uint8_t> inflate_brotli(Bytes packed) {
    std::vector<std::uint8_t> out;
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return out;
    std::size_t in_left = packed.size();
    const std::uint8_t* in = packed.data();
    for (;;) {
        const std::size_t done = out.size();
        // Output that has reached the cap with the stream still unfinished is dropped whole, not
        // cut short. The buffer starts at 4096 bytes and doubles each time it fills, so it meets
        // the cap exactly after ten doublings.
        if (done >= kMaxExifBytes) return {};
        out.resize(std::min(kMaxExifBytes, std::max<std::size_t>(4096, done * 2)));
        std::size_t out_left = out.size() - done;
        // Taken anew each round, as resize may have moved the buffer. The input pointer and count,
        // by contrast, carry on from where the last round stopped.
        std::uint8_t* next = out.data() + done;
        const BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next, nullptr);
        // Trims the unwritten tail, so that the size is the count of real bytes, both for the
        // result and for done in the next round.
        out.resize(out.size() - out_left);
        if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
        // The whole input was handed over at once, so a request for more of it means a truncated
        // stream and ends here just as an error does.
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return {};
    }
}

// The block of an "Exif" box's content: a 4-byte offset to the TIFF header, then the block.
std::vector<std::uint8_t> exif_of_box(Bytes content) {
    // The size test comes first so that the subtraction cannot wrap. With 10 bytes of content,
    // offset 0 gives a 6-byte block, offset 6 an empty one, and offset 7 is refused. The empty
    // result of a failed inflation also ends here.
    if (content.size() < 4 || be_bytes(content, 0, 4) > content.size() - 4) return {};
    const Bytes block = content.subspan(4 + static_cast<std::size_t>(be_bytes(content, 0, 4)));
    return std::vector<std::uint8_t>(block.begin(), block.end());
}

// The EXIF block of the container's first "Exif" box, kept as it is or Brotli-compressed in a
// "brob" box (ISO/IEC 18181-2). Boxes are walked by their sizes; one that claims more than the
// file holds ends the walk, so nothing is sized from a claim.
std::vector<std::uint8_t> exif_box(Bytes file) {
    // The length is given because the literal begins with zero bytes, which would otherwise end it
    // at once. These 12 bytes are themselves a box of size 0x0C, so the walk can start at 0 and
    // step over them. A bare codestream does not begin with them and yields no EXIF.
    constexpr std::string_view kSignature("\0\0\0\x0CJXL \r\n\x87\n", 12);
    if (file.size() < kSignature.size() || std::memcmp(file.data(), kSignature.data(), kSignature.size()) != 0) return {};
    std::size_t pos = 0;
    // pos never passes the end, because each step is at most what was left, so the subtraction
    // cannot wrap.
    while (file.size() - pos >= 8) {
        const std::size_t left = file.size() - pos;
        std::uint64_t size = be_bytes(file, pos, 4);
        std::size_t header = 8;
        // A size of 1 means that the real size follows the box type as 64 bits, which makes the
        // header 16 bytes long.
        if (size == 1) {
            if (left < 16) break;
            size = be_bytes(file, pos + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = left;  // the last box runs to the end of the file
        }
        // Sizes include the header. The lower bound keeps the content length from wrapping and
        // makes every step move forward by at least 8 bytes, so the walk ends; the upper bound is
        // tested in 64 bits, before the size is narrowed.
        if (size < header || size > left) break;
        const Bytes content = file.subspan(pos + header, static_cast<std::size_t>(size) - header);
        if (std::memcmp(file.data() + pos + 4, "Exif", 4) == 0) return exif_of_box(content);
        // The content of a "brob" box starts with the type of the box it packs, followed by the
        // Brotli stream. Those packing another type are stepped over.
        if (std::memcmp(file.data() + pos + 4, "brob", 4) == 0 && content.size() >= 4 &&
            std::memcmp(content.data(), "Exif", 4) == 0) {
            return exif_of_box(inflate_brotli(content.subspan(4)));
        }
        pos += static_cast<std::size_t>(size);
    }
    return {};
}

}  // namespace

// Subscribing to the basic info alone makes it the first stop of JxlDecoderProcessInput, so no
// pixels are decoded. A file without EXIF still gives a header, with an empty block.
std::optional<StillHeader> jxl_header(Bytes file) {
    auto dec = JxlDecoderMake(nullptr);
    // The stored orientation is wanted here, so the decoder must not apply it to the header.
    if (!dec || JxlDecoderSetKeepOrientation(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), file.data(), file.size()) != JXL_DEC_SUCCESS) {
        return std::nullopt;
    }
    JxlDecoderCloseInput(dec.get());
    JxlBasicInfo info{};
    if (JxlDecoderProcessInput(dec.get()) != JXL_DEC_BASIC_INFO ||
        JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) {
        return std::nullopt;
    }
    return StillHeader{info.xsize, info.ysize, static_cast<int>(info.orientation), exif_box(file)};
}

std::expected<Picture, CodecError> decode_jxl(Bytes file) {
    auto dec = JxlDecoderMake(nullptr);
    auto runner = JxlResizableParallelRunnerMake(nullptr);
    if (!dec || !runner) return std::unexpected(still::jxl_error("the decoder could not be created"));
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(dec.get(), JxlResizableParallelRunner, runner.get()) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), file.data(), file.size()) != JXL_DEC_SUCCESS) {
        return std::unexpected(still::jxl_error("the decoder could not be set up"));
    }
    // Tells the decoder that no further input will follow, so that it can tell a finished file
    // from a truncated one.
    JxlDecoderCloseInput(dec.get());

    JxlBasicInfo info{};
    bool grey = false;
    int channels = 0;
    std::uint32_t w = 0, h = 0;
    std::vector<float> samples;
    JxlPixelFormat format{};
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
        if (status == JXL_DEC_ERROR) return std::unexpected(still::jxl_error("the data is damaged"));
        if (status == JXL_DEC_NEED_MORE_INPUT) return std::unexpected(still::jxl_error("the file ends too early"));
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) {
                return std::unexpected(still::jxl_error("the header cannot be read"));
            }
            // Tested before anything is sized from the header's dimensions.
            if (auto ok = check_pixel_budget(info.xsize, info.ysize); !ok) return std::unexpected(ok.error());
            // Threads in proportion to the picture: none for tiny ones.
            JxlResizableParallelRunnerSetThreads(runner.get(),
                                                 JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize));
            grey = info.num_color_channels == 1;
            if (!grey) {
                for (std::uint32_t i = 0; i < info.num_extra_channels; ++i) {
                    JxlExtraChannelInfo extra{};
                    if (JxlDecoderGetExtraChannelInfo(dec.get(), i, &extra) == JXL_DEC_SUCCESS &&
                        extra.type == JXL_CHANNEL_BLACK) {
                        return std::unexpected(still::jxl_error("CMYK pictures are not supported"));
                    }
                }
            }
            // The decoder turns the picture upright; its size is the oriented one.
            const bool transposed = info.orientation >= JXL_ORIENT_TRANSPOSE;
            w = transposed ? info.ysize : info.xsize;
            h = transposed ? info.xsize : info.ysize;
            // Gives 1 for grey, 2 for grey with alpha, 3 for colour and 4 for colour with alpha,
            // the layouts convert_to_working tells apart. The final 0 in the format asks for rows
            // without padding, which its indexing by pixel relies on.
            channels = (grey ? 1 : 3) + (info.alpha_bits > 0 ? 1 : 0);
            format = {static_cast<std::uint32_t>(channels), JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            JxlColorEncoding wanted{};
            wanted.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
            wanted.white_point = JXL_WHITE_POINT_D65;
            wanted.primaries = JXL_PRIMARIES_2100;
            wanted.transfer_function = JXL_TRANSFER_FUNCTION_LINEAR;
            wanted.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
            // The result need not be checked: convert_to_working later asks which encoding the
            // samples came out in and handles either case.
            JxlDecoderSetPreferredColorProfile(dec.get(), &wanted);  // honoured for XYB pictures only
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t size = 0;
            // Guards the unpadded layout: 100 x 50 pixels of 4 channels must come to exactly 80000
            // bytes.
            if (JxlDecoderImageOutBufferSize(dec.get(), &format, &size) != JXL_DEC_SUCCESS ||
                size != std::size_t{w} * h * channels * sizeof(float)) {
                return std::unexpected(still::jxl_error("unexpected output buffer size"));
            }
            // The decoder writes into this memory during the following calls, so samples must not
            // be resized again before the frame is complete.
            samples.resize(std::size_t{w} * h * channels);
            if (JxlDecoderSetImageOutBuffer(dec.get(), &format, samples.data(), size) != JXL_DEC_SUCCESS) {
                return std::unexpected(still::jxl_error("the output buffer was refused"));
            }
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break;  // the first frame is all we need
        } else if (status == JXL_DEC_SUCCESS) {
            return std::unexpected(still::jxl_error("the file holds no frame"));
        }
    }

    Picture p;
    p.width = p.source_width = w;
    p.height = p.source_height = h;
    // The fill of 1 makes pictures without an alpha channel opaque where the samples are copied
    // directly.
    p.pixels.assign(std::size_t{w} * h * 4, 1.0f);
    // The decoder must still be alive here, as the encoding of the samples is read from it.
    if (auto ok = convert_to_working(dec.get(), grey, channels, samples, std::size_t{w} * h, p.pixels); !ok) {
        return std::unexpected(ok.error());
    }
    return p;
}

}  // namespace vantorel::codecs
