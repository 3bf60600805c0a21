#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantorel/contract/export_options.hpp"

// The EXIF block embedded into exports: a little-endian TIFF structure with IFD0 and the Exif IFD.
namespace vantorel::codecs::exif {

// The photo fields the block is made of, filled by the caller (from the catalog's record).
struct ExifFacts {
    std::optional<std::int64_t> taken;  // capture time, milliseconds since 1970 (UTC)
    std::optional<double> iso;
    std::optional<double> aperture;  // f-number
    std::optional<double> shutter;   // seconds
    std::optional<double> focal;     // millimetres
    std::string camera;
    std::string lens;
    std::string title;
    std::string caption;
    std::string creator;
    std::string copyright;
};

struct Rational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 1;
    bool operator==(const Rational&) const = default;
};

// ASCII, SHORT, LONG, RATIONAL, in this order.
using ExifValue = std::variant<std::string, std::uint16_t, std::uint32_t, Rational>;

struct Entry {
    std::uint16_t tag = 0;
    ExifValue value;
};

struct EncodedValue {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> bytes;
};

// The block fits one JPEG APP1 segment: 65,535 bytes less the length field and "Exif\0\0".
inline constexpr std::size_t kMaxBlockBytes = 65'527;

// The block's bytes, beginning with "II". Texts are trimmed; when they would make the block larger
// than kMaxBlockBytes, the image description is shortened first (at a UTF-8 boundary), then the others.
std::vector<std::uint8_t> build_exif(const ExifFacts& facts, ColorSpace space);

// "YYYY:MM:DD HH:MM:SS" of a time in milliseconds since 1970 (UTC, proleptic Gregorian).
std::string date_time_text(std::int64_t milliseconds);

// Appends one directory (entries as given, next-IFD 0, then the out-of-line values) at the buffer's end;
// offsets count from the buffer's first byte.
void write_ifd(std::vector<std::uint8_t>& buffer, const std::vector<Entry>& entries);

EncodedValue encode_value(const ExifValue& value);

// The facts reduced to creator and copyright (the export's copyright-only choice).
ExifFacts copyright_only(const ExifFacts& facts);

}  // namespace vantorel::codecs::exif
