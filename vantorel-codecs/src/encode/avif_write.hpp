#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "encode/writer.hpp"
#include "vantorel/codecs/error.hpp"
#include "vantorel/contract/export_options.hpp"

namespace vantorel::codecs::avif_out {

// Full-range BT.709 YCbCr 4:4:4 planes of 8 bits (10 when `bits` is 16) made here, an alpha plane
// only when some alpha is below 1 - 0.5 / 1023, the primaries code of the space (Adobe RGB,
// ProPhoto and given ICC profiles converted to Rec.2020), the EXIF block as the EXIF item.
std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job);

// Full-range BT.709: (Y, Cb, Cr) codes of the first three values clamped to 0..1, times `scale`
// (255 or 1023), rounded half away from zero.
std::array<float, 3> rgb_to_ycbcr(const float* pixel, float scale);

// Quantiser from quality, 0 best to 255 worst (0 reads as 1, above 100 as 100).
int quantiser(std::uint8_t quality);
// The quantiser on libavif's 0..63 scale (AV1 base quantiser index / 4).
int libavif_quantizer(int quantiser);
// Encoder speed (0 slowest to 10 fastest) by pixel count: 6 up to 4 megapixels, 8 up to 12, then 9.
int speed(std::uint64_t pixels);
// ITU-T H.273 colour primaries written for the space: 1, 12, 9, 9, 9.
int primaries_code(ColorSpace space);

// The pixels converted from `profile` (empty: the space's output profile) to Rec.2020 primaries
// with the sRGB curve; failures in the export failure text of `format` (AVIF or JPEG XL).
std::expected<std::vector<float>, CodecError> convert_to_rec2020(std::span<const float> pixels, ColorSpace space,
                                                                 std::span<const std::uint8_t> profile,
                                                                 ExportFormat format);

// "AVIF export failed (<cause>). Choose a smaller size or another format." and its JPEG XL form.
CodecError export_failed(ExportFormat format, std::string_view cause);

}  // namespace vantorel::codecs::avif_out
