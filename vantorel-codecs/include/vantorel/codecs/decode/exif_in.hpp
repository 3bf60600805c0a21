#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Reading EXIF blocks and TIFF-structured files: the capture time.
namespace vantorel::codecs::exif {

enum class ByteOrder { Little, Big };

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
