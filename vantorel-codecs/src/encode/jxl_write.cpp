/*
 * Encodes a job's float RGB samples as JPEG XL with libjxl. The write function converts the pixels
 * first if an ICC profile is given, then configures the encoder, adds metadata and a single frame,
 * and collects the compressed bytes in memory. The output file is touched only once encoding has
 * succeeded. libjxl expects its setup calls in order: basic info before colour encoding, both
 * before the frame, and input closed before output is drawn. Helpers supply the colour
 * description, the EXIF payload, the lossy distance and the effort level.
 */
#include "encode/jxl_write.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include "encode/avif_write.hpp"
#include "vantorel/codecs/export/export.hpp"

namespace vantorel::codecs::jxl_out {

namespace {

// Starting size of the output buffer, 512 KiB; write doubles it whenever libjxl asks for more
// room.
constexpr std::size_t kFirstOutputBytes = 524'288;

struct EncoderFree {
    void operator()(JxlEncoder* encoder) const { JxlEncoderDestroy(encoder); }
};
struct RunnerFree {
    void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};

// White point and primaries (CIE xy) of each space, in ColorSpace order.
struct Encoding {
    // libjxl reads the xy values below only where the matching enum is a CUSTOM one; in the other
    // rows they merely agree with the named choice.
    JxlWhitePoint white_point;
    JxlPrimaries primaries;
    std::array<double, 2> red, green, blue, white;
};
// Indexed by the numeric value of ColorSpace, so a change in that enum's order must be made here
// too.
constexpr std::array<Encoding, 5> kEncodings = {{
    {JXL_WHITE_POINT_D65, JXL_PRIMARIES_SRGB, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}},
    {JXL_WHITE_POINT_D65, JXL_PRIMARIES_P3, {0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, {0.3127, 0.329}},
    {JXL_WHITE_POINT_D65, JXL_PRIMARIES_CUSTOM, {0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}, {0.3127, 0.329}},
    {JXL_WHITE_POINT_CUSTOM, JXL_PRIMARIES_CUSTOM, {0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001},
     {0.3457, 0.3585}},
    {JXL_WHITE_POINT_D65, JXL_PRIMARIES_2100, {0.708, 0.292}, {0.17, 0.797}, {0.131, 0.046}, {0.3127, 0.329}},
}};

JxlColorEncoding color_encoding(ColorSpace space) {
    // A value past the table takes the last row instead of reading out of bounds: 7 becomes 4.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(space), kEncodings.size() - 1);
    const Encoding& e = kEncodings[index];
    JxlColorEncoding c{};
    c.color_space = JXL_COLOR_SPACE_RGB;
    c.white_point = e.white_point;
    c.primaries = e.primaries;
    std::copy(e.white.begin(), e.white.end(), c.white_point_xy);
    std::copy(e.red.begin(), e.red.end(), c.primaries_red_xy);
    std::copy(e.green.begin(), e.green.end(), c.primaries_green_xy);
    std::copy(e.blue.begin(), e.blue.end(), c.primaries_blue_xy);
    // Every space is labelled with the sRGB transfer curve. Only the primaries and white point
    // differ, so samples on another curve would be shown wrongly.
    c.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    c.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
    return c;
}

const char* describe(JxlEncoderError error) {
    switch (error) {
        case JXL_ENC_ERR_OOM: return "Out of memory";
        case JXL_ENC_ERR_JBRD: return "JPEG bitstream reconstruction data cannot be represented";
        case JXL_ENC_ERR_BAD_INPUT: return "Input is invalid";
        case JXL_ENC_ERR_NOT_SUPPORTED: return "Encoder does not support it (yet)";
        case JXL_ENC_ERR_API_USAGE: return "The encoder API is used in an incorrect way";
        default: return "Generic encoder error";
    }
}

// The block without a leading "Exif\0\0", behind the four-byte offset of its TIFF header (0).
std::vector<std::uint8_t> exif_box(std::span<const std::uint8_t> block) {
    static constexpr std::uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
    // The size test comes first so that equal never reads past a short block. A prefix followed by
    // 100 bytes gives a box of 104, while a prefix alone gives an empty result, and write then
    // adds no box.
    if (block.size() >= 6 && std::equal(kPrefix, kPrefix + 6, block.begin())) block = block.subspan(6);
    if (block.empty()) return {};
    std::vector<std::uint8_t> box(4, 0);
    box.insert(box.end(), block.begin(), block.end());
    return box;
}

}  // namespace

// A parabola for low quality and a straight line above it, meeting at 30, where both give 6.4.
// Quality 0 counts as 1 and gives about 23.87; 90 gives 1.0 and 99 gives 0.19. The line falls
// below zero from 102 on, so callers keep to values under 100, as write does.
float distance(std::uint8_t quality) {
    const float q = std::max(static_cast<float>(quality), 1.0f);
    if (q < 30.0f) return 0.017666666f * q * q - 1.15f * q + 25.0f;
    return (100.0f - q) * 0.09f + 0.1f;
}

// Spends less work per pixel on larger pictures. Both limits are inclusive: 12,000,000 pixels
// still get 6, 6000 x 4000 gets 4 and 8000 x 6000 gets 3.
int effort(std::uint64_t pixels) {
    if (pixels < 12'000'001) return 6;
    if (pixels < 30'000'001) return 4;
    return 3;
}

std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job) {
    const export_::Frame& frame = job.frame;
    const ExportOptions& options = job.options;
    const auto failed = [](std::string_view cause) {
        return std::unexpected(avif_out::export_failed(ExportFormat::Jxl, cause));
    };
    std::span<const float> pixels = frame.pixels;
    // Declared at function scope because pixels may point into it until the samples are made.
    std::vector<float> converted;
    ColorSpace space = options.space;
    // The given profile is not embedded. The pixels are converted instead, and space changes with
    // them so that the colour encoding set later describes the converted values.
    if (!options.icc_profile.empty()) {
        auto result = avif_out::convert_to_rec2020(pixels, space, options.icc_profile, ExportFormat::Jxl);
        if (!result) return std::unexpected(result.error());
        converted = std::move(*result);
        pixels = converted;
        space = ColorSpace::Rec2020;
    }

    // A missing runner would leave libjxl on the calling thread alone: refuse instead.
    std::unique_ptr<void, RunnerFree> runner(
        JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    if (!runner) return failed("Cannot create a thread runner");
    std::unique_ptr<JxlEncoder, EncoderFree> encoder(JxlEncoderCreate(nullptr));
    if (!encoder) return failed("Cannot create an encoder");
    JxlEncoder* enc = encoder.get();
    // Asks the encoder for its last error, so it has to be called right after the call that
    // failed.
    const auto status_failed = [&] { return failed(describe(JxlEncoderGetError(enc))); };

    if (JxlEncoderSetParallelRunner(enc, JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS) {
        return status_failed();
    }
    // Decides three things that must agree: the original-profile flag, the lossless call and
    // whether distance is used. libjxl refuses lossless frames when that flag is off.
    const bool lossless = options.quality >= 100;
    const bool sixteen = options.bits == 16;
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = frame.width;
    info.ysize = frame.height;
    info.num_color_channels = 3;
    info.num_extra_channels = 0;
    info.alpha_bits = 0;
    info.bits_per_sample = sixteen ? 16 : 8;
    info.exponent_bits_per_sample = 0;
    // Lossless coding keeps the samples in their own colour space instead of XYB.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;

    const std::vector<std::uint8_t> exif = exif_box(options.exif_block);
    // Boxes exist only in the container format, so both are switched on before any output is
    // drawn. Without EXIF neither is requested.
    if (!exif.empty() && (JxlEncoderUseContainer(enc, JXL_TRUE) != JXL_ENC_SUCCESS ||
                          JxlEncoderUseBoxes(enc) != JXL_ENC_SUCCESS)) {
        return status_failed();
    }
    if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS) return status_failed();
    const JxlColorEncoding colour = color_encoding(space);
    if (JxlEncoderSetColorEncoding(enc, &colour) != JXL_ENC_SUCCESS) return status_failed();

    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    if (!settings) return status_failed();
    // The product is formed in 64 bits, so large dimensions do not wrap and select a high effort.
    const int level = effort(std::uint64_t{frame.width} * frame.height);
    if (JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, level) != JXL_ENC_SUCCESS) {
        return status_failed();
    }
    const JxlEncoderStatus coding = lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                                             : JxlEncoderSetFrameDistance(settings, distance(options.quality));
    if (coding != JXL_ENC_SUCCESS) return status_failed();
    if (!exif.empty()) {
        if (JxlEncoderAddBox(enc, "Exif", exif.data(), exif.size(), JXL_TRUE) != JXL_ENC_SUCCESS) {
            return status_failed();
        }
        // No more boxes follow, so libjxl need not wait for others.
        JxlEncoderCloseBoxes(enc);
    }

    // Three interleaved channels in the machine's byte order, as the sample vectors hold them;
    // alignment 0 means rows without padding.
    const JxlPixelFormat format{3, sixteen ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlEncoderStatus added;
    if (sixteen) {
        // libjxl copies the pixels during JxlEncoderAddImageFrame, so this vector may end with its
        // branch, before any output is drawn.
        const std::vector<std::uint16_t> samples = export_::to_u16_samples(pixels, 3);
        added = JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size() * sizeof(std::uint16_t));
    } else {
        const std::vector<std::uint8_t> samples = export_::to_u8_samples(pixels, 3);
        added = JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size());
    }
    if (added != JXL_ENC_SUCCESS) return status_failed();
    // Marks the frame as the last one; without it the output would not be finished properly.
    JxlEncoderCloseInput(enc);

    std::vector<std::uint8_t> bytes(kFirstOutputBytes);
    std::size_t used = 0;
    for (;;) {
        // Recomputed on each pass because resize may move the buffer.
        std::uint8_t* next = bytes.data() + used;
        std::size_t avail = bytes.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
        // Kept as a count and not as the buffer size, since libjxl can ask for more room while
        // some bytes are still free.
        used = static_cast<std::size_t>(next - bytes.data());
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) return status_failed();
        // Growth goes 524,288, 1,048,576, 2,097,152 and so on; resize keeps the bytes already
        // written.
        bytes.resize(bytes.size() * 2);
    }
    // Only the used part is written, not the whole buffer. A failure here is an I/O error, unlike
    // the encoder's export errors above.
    if (!out.write(bytes.data(), used)) return std::unexpected(CodecError::io(out.error_text()));
    return {};
}

}  // namespace vantorel::codecs::jxl_out
