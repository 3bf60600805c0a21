/*
 * Writes a picture as AVIF through libavif, and holds colour and error helpers that take an export
 * format. The writer first settles the colours, converting to Rec.2020 where the space has no
 * primaries code of its own here, then decides on alpha and depth. Float RGBA rows become YCbCr
 * planes in parallel, metadata is attached, and the encoder runs with settings derived from
 * quality and pixel count. The whole file is built in memory before any of it goes to the output.
 */
#include "encode/avif_write.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include <avif/avif.h>
#include <fmt/format.h>

#include "color/cms.hpp"
#include "parallel.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "encode/webp_write.hpp"

namespace vantorel::codecs::avif_out {

namespace {

// Alpha that rounds to the top 10-bit code: 1 - 0.5 / 1023.
constexpr float kOpaque = 0.99951124f;

struct ImageFree {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct EncoderFree {
    void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
// Owns the buffer that libavif allocates for the encoded file, so the error returns free it as
// well.
struct Output {
    avifRWData data = AVIF_DATA_EMPTY;
    ~Output() { avifRWDataFree(&data); }
};

float code(float v, float scale) { return std::round(std::clamp(v, 0.0f, 1.0f) * scale); }

// Fills the planes row by row; each row touches only its own part of the planes, so rows can run
// in parallel. The planes must already be allocated, the alpha plane too if alpha is set, and
// pixels must hold four floats per pixel. T has to match the image depth: one byte for 8 bits, two
// for 10.
template <typename T>
void fill_planes(avifImage& image, std::span<const float> pixels, bool alpha, float scale) {
    const std::uint32_t width = image.width;
    const auto max_code = static_cast<float>(std::numeric_limits<T>::max());
    parallel_rows(image.height, width, [&](std::uint64_t y) {
        T* planes[3];
        // Row strides are in bytes, so the offset is added before the cast to T.
        for (int p = 0; p < 3; ++p) planes[p] = reinterpret_cast<T*>(image.yuvPlanes[p] + y * image.yuvRowBytes[p]);
        T* a = alpha ? reinterpret_cast<T*>(image.alphaPlane + y * image.alphaRowBytes) : nullptr;
        const float* px = pixels.data() + y * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, px += 4) {
            const auto ycbcr = rgb_to_ycbcr(px, scale);
            // This bound is the limit of T, 65535 for 10-bit pictures; the 1023 limit comes from
            // the scale inside rgb_to_ycbcr.
            for (int p = 0; p < 3; ++p) planes[p][x] = static_cast<T>(std::clamp(ycbcr[p], 0.0f, max_code));
            // max(0, NaN) is 0.
            if (a) a[x] = static_cast<T>(code(std::max(0.0f, px[3]), scale));
        }
    });
}

std::string encoder_message(const avifEncoder& encoder, avifResult result) {
    // The encoder's own diagnostic says more than the result code, but it can be empty.
    const std::string detail = encoder.diag.error;
    return detail.empty() ? std::string(avifResultToString(result)) : detail;
}

}  // namespace

CodecError export_failed(ExportFormat format, std::string_view cause) {
    return CodecError::unsupported(fmt::format("{} export failed ({}). Choose a smaller size or another format.",
                                               format == ExportFormat::Jxl ? "JPEG XL" : "AVIF", cause));
}

std::array<float, 3> rgb_to_ycbcr(const float* pixel, float scale) {
    const float r = std::clamp(pixel[0], 0.0f, 1.0f);
    const float g = std::clamp(pixel[1], 0.0f, 1.0f);
    const float b = std::clamp(pixel[2], 0.0f, 1.0f);
    // ITU-R BT.709 luma weights, full range.
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which bring both differences into
    // -0.5..0.5 before the shift. Pure red at scale 255 gives Y 54, Cb 98 and Cr 255; greys give
    // 128 for both Cb and Cr.
    const float cb = (b - y) / 1.8556f + 0.5f;
    const float cr = (r - y) / 1.5748f + 0.5f;
    return {code(y, scale), code(cb, scale), code(cr, scale)};
}

int quantiser(std::uint8_t quality) {
    const float x = static_cast<float>(std::clamp<int>(quality, 1, 100)) / 100.0f;
    float y;
    // Three straight pieces that meet almost without a step. Quality 82 gives 0.18 * 2.6 = 0.468,
    // so 119; 50 gives 0.625, so 159; 25 falls in the last piece with 0.75, so 191. Quality 100
    // gives 0.
    if (x >= 0.82f) y = (1.0f - x) * 2.6f;
    else if (x > 0.25f) y = std::fma(-0.5f, x, 0.875f);
    else y = 1.0f - x;
    return std::clamp(static_cast<int>(std::round(y * 255.0f)), 0, 255);
}

int libavif_quantizer(int quantiser) {
    // For example 119 * 63 / 255 = 29.4, which becomes 29.
    return std::clamp(static_cast<int>(std::lround(quantiser * double{AVIF_QUANTIZER_WORST_QUALITY} / 255.0)),
                      AVIF_QUANTIZER_BEST_QUALITY, AVIF_QUANTIZER_WORST_QUALITY);
}

int speed(std::uint64_t pixels) {
    if (pixels < 4'000'001) return 6;
    if (pixels < 12'000'001) return 8;
    return 9;
}

int primaries_code(ColorSpace space) {
    switch (space) {
        case ColorSpace::Srgb: return AVIF_COLOR_PRIMARIES_BT709;
        case ColorSpace::DisplayP3: return AVIF_COLOR_PRIMARIES_SMPTE432;
        // Adobe RGB and ProPhoto land here too, which is right only because write() has converted
        // their pixels to Rec.2020 beforehand.
        default: return AVIF_COLOR_PRIMARIES_BT2020;
    }
}

std::expected<std::vector<float>, CodecError> convert_to_rec2020(std::span<const float> pixels, ColorSpace space,
                                                                 std::span<const std::uint8_t> profile,
                                                                 ExportFormat format) {
    // Declared outside the branch because profile becomes a view of it and is still read by the
    // conversion below.
    std::optional<std::vector<std::uint8_t>> own;
    if (profile.empty()) {
        own = export_::output_profile(space);
        if (!own) return std::unexpected(export_failed(format, "no profile"));
        profile = *own;
    }
    const auto rec2020 = export_::output_profile(ColorSpace::Rec2020);
    if (!rec2020) return std::unexpected(export_failed(format, "no profile"));
    auto converted = cms::convert_rgba(profile, *rec2020, pixels);
    if (!converted) return std::unexpected(export_failed(format, converted.error()));
    return std::move(*converted);
}

std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job) {
    const export_::Frame& frame = job.frame;
    const ExportOptions& options = job.options;
    std::span<const float> pixels = frame.pixels;
    // Must live as long as pixels, which views either the frame or this buffer.
    std::vector<float> converted;
    const bool given_profile = !options.icc_profile.empty();
    const bool convert =
        given_profile || options.space == ColorSpace::AdobeRgb || options.space == ColorSpace::ProPhoto;
    if (convert) {
        auto result = convert_to_rec2020(pixels, options.space, options.icc_profile, ExportFormat::Avif);
        if (!result) return std::unexpected(result.error());
        converted = std::move(*result);
        pixels = converted;
    }
    // A given profile overrides the space: its pixels are in Rec.2020 by now, whatever
    // options.space says.
    const int primaries = given_profile ? AVIF_COLOR_PRIMARIES_BT2020 : primaries_code(options.space);
    // Judged on the pixels that will be written, with the 10-bit threshold at both depths.
    const bool alpha = webp_out::needs_alpha(pixels, kOpaque);
    const bool ten_bits = options.bits == 16;

    std::unique_ptr<avifImage, ImageFree> image(
        avifImageCreate(frame.width, frame.height, ten_bits ? 10 : 8, AVIF_PIXEL_FORMAT_YUV444));
    if (!image) return std::unexpected(export_failed(ExportFormat::Avif, "Out of memory"));
    image->yuvRange = AVIF_RANGE_FULL;
    // Has to match the weights in rgb_to_ycbcr for every choice of primaries, or readers would
    // undo the wrong matrix.
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image->colorPrimaries = static_cast<avifColorPrimaries>(primaries);
    image->alphaPremultiplied = AVIF_FALSE;
    // The same alpha flag must steer this call and fill_planes, which writes to the alpha plane
    // without testing that it exists.
    if (const avifResult r = avifImageAllocatePlanes(image.get(), alpha ? AVIF_PLANES_ALL : AVIF_PLANES_YUV);
        r != AVIF_RESULT_OK) {
        return std::unexpected(export_failed(ExportFormat::Avif, avifResultToString(r)));
    }
    if (ten_bits) fill_planes<std::uint16_t>(*image, pixels, alpha, 1023.0f);
    else fill_planes<std::uint8_t>(*image, pixels, alpha, 255.0f);
    if (!options.exif_block.empty()) {
        avifImageSetMetadataExif(image.get(), options.exif_block.data(), options.exif_block.size());
    }
    if (!options.xmp_packet.empty()) {
        avifImageSetMetadataXMP(image.get(), reinterpret_cast<const std::uint8_t*>(options.xmp_packet.data()),
                                options.xmp_packet.size());
    }

    std::unique_ptr<avifEncoder, EncoderFree> encoder(avifEncoderCreate());
    if (!encoder) return std::unexpected(export_failed(ExportFormat::Avif, "Out of memory"));
    const int q = libavif_quantizer(quantiser(options.quality));
    // Equal limits leave the encoder no range to vary in, so quality alone fixes the quantiser.
    encoder->minQuantizer = encoder->maxQuantizer = q;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = q;
    encoder->speed = speed(std::uint64_t{frame.width} * frame.height);
    // hardware_concurrency may return 0 when the count is unknown.
    encoder->maxThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Tiles let the encoder's threads work on a large picture at once.
    encoder->autoTiling = AVIF_TRUE;
    Output encoded;
    if (const avifResult r = avifEncoderWrite(encoder.get(), image.get(), &encoded.data); r != AVIF_RESULT_OK) {
        return std::unexpected(export_failed(ExportFormat::Avif, encoder_message(*encoder, r)));
    }
    if (!out.write(encoded.data.data, encoded.data.size)) return std::unexpected(CodecError::io(out.error_text()));
    return {};
}

}  // namespace vantorel::codecs::avif_out
