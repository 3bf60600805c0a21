/*
 * Reads camera, exposure and capture time from Exif data, which is a TIFF structure: a header with
 * byte order and the offset of IFD0, then directories of 12-byte entries. The readers look up tags
 * through find_entry in IFD0 and in the Exif IFD it points to, and report missing or malformed
 * fields as absent. Offsets in the data count from the TIFF header, so read_capture_facts and
 * read_capture_time first cut off an "Exif" prefix, while find_unsigned expects it gone.
 */
#include "vantorel/codecs/decode/exif_in.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "decode/exif_numbers.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::codecs::exif {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Neither this nor u32 checks bounds, so callers must first make sure the bytes exist. The bytes
// 2A 00 read as 42 in little-endian order and as 10752 in big-endian order.
std::uint32_t u16(Bytes b, std::uint64_t at, ByteOrder o) {
    return o == ByteOrder::Little ? b[at] | b[at + 1] << 8 : b[at] << 8 | b[at + 1];
}
std::uint32_t u32(Bytes b, std::uint64_t at, ByteOrder o) {
    return o == ByteOrder::Little ? u16(b, at, o) | u16(b, at + 2, o) << 16 : u16(b, at, o) << 16 | u16(b, at + 2, o);
}

// The first entry of `tag` among the first 512 of the IFD; entries whose tag would pass the end
// are passed over.
std::optional<std::uint64_t> find_entry(Bytes b, ByteOrder o, std::uint64_t ifd, std::uint16_t tag) {
    // Comparing ifd with the size first keeps the subtraction from wrapping.
    if (ifd > b.size() || b.size() - ifd < 2) return std::nullopt;
    const std::uint32_t count = u16(b, ifd, o);
    if (count == 0) return std::nullopt;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 512); ++i) {
        // An entry holds the tag at 0, the type at 2, the count at 4 and the value or its offset
        // at 8. Only the tag is known to lie inside the data when an entry is returned, so callers
        // check for 8 or 12 bytes before reading on.
        const std::uint64_t entry = ifd + 2 + std::uint64_t{i} * 12;
        if (entry + 2 > b.size()) continue;
        if (u16(b, entry, o) == tag) return entry;
    }
    return std::nullopt;
}


// The byte order of a TIFF structure from its first two bytes; none when neither "II" nor "MM".
std::optional<ByteOrder> byte_order(Bytes b) {
    if (b.size() < 8) return std::nullopt;
    if (b[0] == 'I' && b[1] == 'I') return ByteOrder::Little;
    if (b[0] == 'M' && b[1] == 'M') return ByteOrder::Big;
    return std::nullopt;
}

// The Exif IFD's offset from IFD0's pointer (tag 34665), when its entry lies whole in the bytes.
std::optional<std::uint64_t> exif_ifd_of(Bytes b, ByteOrder o, std::uint64_t ifd0) {
    const auto entry = find_entry(b, o, ifd0, 34665);
    if (!entry || *entry + 12 > b.size()) return std::nullopt;
    return u32(b, *entry + 8, o);
}

// The first RATIONAL or SRATIONAL value of `tag` in the IFD as a 64-bit float, when positive.
std::optional<double> ifd_rational(Bytes b, ByteOrder o, std::uint64_t ifd, std::uint16_t tag) {
    const auto entry = find_entry(b, o, ifd, tag);
    if (!entry || *entry + 12 > b.size() || u32(b, *entry + 4, o) == 0) return std::nullopt;
    const std::uint32_t type = u16(b, *entry + 2, o);
    if (type != 5 && type != 10) return std::nullopt;
    // A rational takes eight bytes and cannot fit the four-byte value field, so that field holds
    // an offset.
    const std::uint64_t at = u32(b, *entry + 8, o);
    if (at > b.size() || b.size() - at < 8) return std::nullopt;
    const std::uint32_t num = u32(b, at, o), den = u32(b, at + 4, o);
    if (den == 0) return std::nullopt;
    // Both halves of an SRATIONAL are signed: -1 over -2 gives 0.5.
    const double value = type == 10 ? double(static_cast<std::int32_t>(num)) / static_cast<std::int32_t>(den)
                                    : double(num) / den;
    return value > 0.0 ? std::optional(value) : std::nullopt;
}

// A missing IFD, a missing tag and a field of another type all come out as an empty string, which
// camera_of takes as unknown.
std::string trimmed_text(Bytes b, ByteOrder o, std::optional<std::uint64_t> ifd, std::uint16_t tag) {
    if (!ifd) return {};
    const auto text = ifd_text(b, o, *ifd, tag);
    return text ? std::string(trim_unicode(*text)) : std::string();
}

bool starts_with_word(std::string_view text, std::string_view word) {
    if (word.empty() || text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (ascii_lower(text[i]) != ascii_lower(word[i])) return false;
    // The word must end where the text ends or at a space, so "abc" matches "ABC 100" but not
    // "Abcd 100".
    return text.size() == word.size() || text[word.size()] == ' ';
}

// "Canon" with "Canon EOS 400D DIGITAL" names the camera by its model alone; "SONY" with
// "ILCE-7M3" by both.
std::string camera_of(const std::string& make, const std::string& model) {
    // Only the first word of the make is compared: "Abc Corporation" with "ABC 100" gives "ABC
    // 100", not both joined.
    const std::string_view first_word = std::string_view(make).substr(0, make.find(' '));
    if (make.empty() || starts_with_word(model, first_word)) return model;
    if (model.empty()) return make;
    return make + ' ' + model;
}

// Bytes of the form 10xxxxxx continue a UTF-8 character, so an index on one of them would cut it
// in half.
bool on_boundary(std::string_view s, std::size_t i) {
    return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

}  // namespace

std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Howard Hinnant's days_from_civil for the first of the month; the days then run on.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // The year is counted from March, which puts the leap day last. For 1 January 1970, y is 1969
    // and doy 306, so era 4 gives 584388 + 135080 - 719468 = 0.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The day is simply added, so 31 February 2023 becomes 3 March.
    return era * 146097 + doe - 719468 + (d - 1);
}

std::optional<std::int64_t> parse_field(std::string_view text, std::size_t start, std::size_t end) {
    // Text that is too short gives none here; substr would throw for a start past the end.
    if (start > end || end > text.size() || !on_boundary(text, start) || !on_boundary(text, end)) return std::nullopt;
    std::string_view piece = trim_unicode(text.substr(start, end - start));
    bool negative = false;
    if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
        negative = piece[0] == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Parsed as a magnitude so that the most negative value fits as well.
    std::uint64_t magnitude = 0;
    const auto r = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
    if (r.ec != std::errc{}) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        if (magnitude > kMax + 1) return std::nullopt;
        // The magnitude 2^63 has no positive 64-bit counterpart to negate, so the minimum is
        // returned directly.
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> parse_date_time(std::string_view text) {
    std::string_view s = trim_unicode(text);
    while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
    // The fields are taken by position from "YYYY:MM:DD HH:MM:SS" and the separators are not
    // looked at. A date is required, but each time field that cannot be read counts as 0. The
    // result is in milliseconds from 1970 with no time zone applied: "1970:01:02 00:00:01" gives
    // 86401000.
    const auto year = parse_field(s, 0, 4), month = parse_field(s, 5, 7), day = parse_field(s, 8, 10);
    if (!year || !month || !day) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *year < 1800) return std::nullopt;
    const std::int64_t hour = parse_field(s, 11, 13).value_or(0);
    const std::int64_t minute = parse_field(s, 14, 16).value_or(0);
    const std::int64_t second = parse_field(s, 17, 19).value_or(0);
    // The year is at most 9999 and the time fields at most 99 each: no overflow.
    return days_from_civil(*year, *month, *day) * 86'400'000 + hour * 3'600'000 + minute * 60'000 + second * 1000;
}

std::optional<std::string> ifd_text(Bytes b, ByteOrder o, std::uint64_t ifd, std::uint16_t tag) {
    const auto entry = find_entry(b, o, ifd, tag);
    if (!entry || *entry + 8 > b.size()) return std::nullopt;
    if (u16(b, *entry + 2, o) != 2) return std::nullopt;
    const std::uint64_t n = u32(b, *entry + 4, o);
    std::uint64_t at = *entry + 8;
    // Up to four bytes of text sit in the value field itself; longer text, such as a 20-byte date,
    // is reached through the offset stored there.
    if (n > 4) {
        if (*entry + 12 > b.size()) return std::nullopt;
        at = u32(b, *entry + 8, o);
    }
    if (at > b.size() || n > b.size() - at) return std::nullopt;
    // The count of an ASCII field includes its closing NUL, which is why trailing NULs are removed
    // after the conversion.
    std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(b.data() + at), n));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::optional<std::uint32_t> find_unsigned(Bytes b, std::uint16_t tag) {
    if (b.size() < 8) return std::nullopt;
    ByteOrder o;
    if (b[0] == 'I' && b[1] == 'I') o = ByteOrder::Little;
    else if (b[0] == 'M' && b[1] == 'M') o = ByteOrder::Big;
    else return std::nullopt;
    const std::uint64_t ifd0 = u32(b, 4, o);
    const auto value_in = [&](std::uint64_t ifd) -> std::optional<std::uint32_t> {
        const auto entry = find_entry(b, o, ifd, tag);
        if (!entry || *entry + 12 > b.size() || u32(b, *entry + 4, o) == 0) return std::nullopt;
        const std::uint32_t type = u16(b, *entry + 2, o);
        // A SHORT fills the first two bytes of the value field in either byte order, so it must
        // not be read as four. Big-endian 00 64 00 00 is 100 this way, but 6553600 through u32.
        if (type == 3) return u16(b, *entry + 8, o);
        if (type == 4) return u32(b, *entry + 8, o);
        return std::nullopt;
    };
    // The Exif IFD is asked first; IFD0 serves when the pointer, the tag or a usable type is
    // missing there.
    if (const auto pointer = find_entry(b, o, ifd0, 34665); pointer && *pointer + 12 <= b.size()) {
        if (const auto v = value_in(u32(b, *pointer + 8, o))) return v;
    }
    return value_in(ifd0);
}

CaptureFacts read_capture_facts(Bytes b) {
    if (b.size() >= 6 && std::memcmp(b.data(), "Exif\0\0", 6) == 0) b = b.subspan(6);
    CaptureFacts facts;
    const auto o = byte_order(b);
    if (!o) return facts;
    const std::uint64_t ifd0 = u32(b, 4, *o);
    const auto exif_ifd = exif_ifd_of(b, *o, ifd0);
    facts.camera = camera_of(trimmed_text(b, *o, ifd0, 271), trimmed_text(b, *o, ifd0, 272));
    facts.lens = trimmed_text(b, *o, exif_ifd, 42036);
    // IFD0 is also tried when the Exif IFD has the tag but its value is zero, negative or
    // malformed, since ifd_rational gives none for those.
    const auto rational = [&](std::uint16_t tag) {
        std::optional<double> v = exif_ifd ? ifd_rational(b, *o, *exif_ifd, tag) : std::nullopt;
        return v ? v : ifd_rational(b, *o, ifd0, tag);
    };
    facts.aperture = rational(33437);
    facts.shutter = rational(33434);
    facts.focal = rational(37386);
    for (const std::uint16_t tag : {std::uint16_t{34855}, std::uint16_t{34867}}) {
        // A stored 0 counts as unknown and lets the second tag have its turn.
        if (const auto iso = find_unsigned(b, tag); iso && *iso > 0) {
            facts.iso = *iso;
            break;
        }
    }
    return facts;
}

std::optional<std::int64_t> read_capture_time(Bytes b) {
    if (b.size() >= 6 && std::memcmp(b.data(), "Exif\0\0", 6) == 0) b = b.subspan(6);
    if (b.size() < 2) return std::nullopt;
    ByteOrder o;
    if (b[0] == 'I' && b[1] == 'I') o = ByteOrder::Little;
    else if (b[0] == 'M' && b[1] == 'M') o = ByteOrder::Big;
    else return std::nullopt;
    if (b.size() < 8) return std::nullopt;
    const std::uint64_t ifd0 = u32(b, 4, o);
    if (const auto entry = find_entry(b, o, ifd0, 34665); entry && *entry + 12 <= b.size()) {
        const std::uint64_t exif_ifd = u32(b, *entry + 8, o);
        // The original capture time comes first, then the digitized one, then the general date in
        // IFD0. Text that does not parse, such as a date of blanks, moves on to the next choice
        // instead of ending the search.
        for (const std::uint16_t tag : {std::uint16_t{36867}, std::uint16_t{36868}}) {
            if (const auto text = ifd_text(b, o, exif_ifd, tag)) {
                if (const auto t = parse_date_time(*text)) return t;
            }
        }
    }
    const auto text = ifd_text(b, o, ifd0, 306);
    return text ? parse_date_time(*text) : std::nullopt;
}

}  // namespace vantorel::codecs::exif
