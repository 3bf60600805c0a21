#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Reading EXIF blocks and TIFF-structured files: the capture time and the camera's settings.
namespace vantorel::codecs::exif {

enum class ByteOrder { Little, Big };

// What a camera records of a shot, as the catalog stores it for every photo.
struct CaptureFacts {
    std::string camera;  // Make and Model; the make left out where the model begins with its first word
    std::string lens;    // LensModel
    std::optional<double> iso;       // ISOSpeedRatings, else ISOSpeed
    std::optional<double> aperture;  // FNumber
    std::optional<double> shutter;   // ExposureTime, seconds
    std::optional<double> focal;     // FocalLength, millimetres

    bool operator==(const CaptureFacts&) const = default;
};

// The capture facts of an EXIF block (with or without "Exif\0\0") or a TIFF-structured file: texts
// of IFD0 (Make, Model) and of the Exif IFD (LensModel) with blanks around them removed, numbers
// from the Exif IFD, else from IFD0. A rational with a zero denominator, a value that is not
// positive, and anything outside the bytes count as missing.
CaptureFacts read_capture_facts(std::span<const std::uint8_t> bytes);

// The capture time in milliseconds since 1970 (the text taken as UTC) of an EXIF block (with or
// without "Exif\0\0") or a TIFF-structured file: DateTimeOriginal, then DateTimeDigitized of the
// Exif IFD, then DateTime of IFD0. None when nothing parses.
std::optional<std::int64_t> read_capture_time(std::span<const std::uint8_t> bytes);

// The ASCII text of `tag` in the IFD at `ifd` (offsets from the byte-order mark), trailing NULs
// removed, invalid UTF-8 replaced by U+FFFD. None when missing, not ASCII or outside the bytes.
std::optional<std::string> ifd_text(std::span<const std::uint8_t> block, ByteOrder order, std::uint64_t ifd,
                                    std::uint16_t tag);

// "YYYY:MM:DD HH:MM:SS" (separators not looked at; the time may be left out) in milliseconds.
std::optional<std::int64_t> parse_date_time(std::string_view text);

// The signed integer of text[start, end), white space around it allowed.
std::optional<std::int64_t> parse_field(std::string_view text, std::size_t start, std::size_t end);

// Days from 1970-01-01 to a proleptic Gregorian date; a day past the month's end runs on.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

}  // namespace vantorel::codecs::exif
