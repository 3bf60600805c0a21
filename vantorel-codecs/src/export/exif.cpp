/*
 * Builds the Exif block of an exported file as a little-endian TIFF structure. build_exif trims
 * the texts and calls assemble, which gathers the tags as entries and has write_ifd serialise two
 * directories, the main one and the Exif one it points to, with encode_value giving each value's
 * type, count and bytes. Offsets are positions in the buffer itself, so the block must begin with
 * its 8-byte header and be written in order. When the result is too large, texts are shortened and
 * the whole block is assembled again.
 */
#include "vantorel/codecs/export/exif.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "text_trim.hpp"

namespace vantorel::codecs::exif {

namespace {

// Low byte first, as the II mark at the head of the block promises; 0x0112 becomes 12 01.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// Halves away from zero, then clamped to 0..4294967295 (negative and NaN give 0).
std::uint32_t round_u32(double v) {
    const double r = std::round(v);
    if (!(r > 0)) return 0;
    if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

Rational tenths(double v) { return {round_u32(v * 10), 10}; }

std::string trim(std::string_view s) { return std::string(text::trim(s)); }

// At most `bytes` bytes of s, cut where no UTF-8 sequence is split.
std::string cut_utf8(const std::string& s, std::size_t bytes) {
    if (s.size() <= bytes) return s;
    // A byte of the form 10xxxxxx continues a character, so the cut steps back until it lands
    // before a lead byte. Cutting the two bytes C3 A9 at 1 moves back to 0 and gives an empty
    // text.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

struct Texts {
    std::string description, model, artist, copyright, lens;
};

// Entries are pushed in ascending tag order, which TIFF requires and write_ifd does not sort for,
// so a new tag has to go in at its numeric place. Blank texts and absent facts leave their tag
// out.
std::vector<std::uint8_t> assemble(const ExifFacts& facts, ColorSpace space, const Texts& t) {
    std::vector<Entry> ifd0;
    if (!t.description.empty()) ifd0.push_back({270, t.description});
    if (!t.model.empty()) ifd0.push_back({272, t.model});
    ifd0.push_back({274, std::uint16_t{1}});
    ifd0.push_back({305, std::string("Vantorel Studio")});
    if (!t.artist.empty()) ifd0.push_back({315, t.artist});
    if (!t.copyright.empty()) ifd0.push_back({33432, t.copyright});

    std::vector<Entry> sub;
    if (facts.shutter && *facts.shutter > 0) {
        const double s = *facts.shutter;
        // Times below a second become a unit fraction, 0.004 giving 1/250; longer ones are kept in
        // tenths, 2.5 giving 25/10.
        sub.push_back({33434, s < 1 ? Rational{1, round_u32(1 / s)} : tenths(s)});
    }
    if (facts.aperture) sub.push_back({33437, tenths(*facts.aperture)});
    if (facts.iso) sub.push_back({34855, static_cast<std::uint16_t>(std::min<std::uint32_t>(round_u32(*facts.iso), 65535))});
    if (facts.taken) {
        std::string text = date_time_text(*facts.taken);
        // A year above 9999 makes the text longer than Exif's 19 characters, and the tag is then
        // left out.
        if (text.size() == 19) sub.push_back({36867, std::move(text)});
    }
    if (facts.focal) sub.push_back({37386, tenths(*facts.focal)});
    sub.push_back({40961, static_cast<std::uint16_t>(space == ColorSpace::Srgb ? 1 : 65535)});
    if (!t.lens.empty()) sub.push_back({42036, t.lens});

    std::size_t out_of_line = 0;
    for (const auto& e : ifd0) {
        // This sum has to follow the same rule as write_ifd, which stores values over 4 bytes
        // behind the entries and pads them to even length; otherwise the Exif pointer misses its
        // directory.
        const std::size_t n = encode_value(e.value).bytes.size();
        if (n > 4) out_of_line += n + (n & 1);
    }
    // The 26 is 8 header bytes, 2 for the entry count, 12 for the pointer entry pushed next and 4
    // for the next-directory offset. With only tags 274 and 305, whose text takes 16 bytes, the
    // Exif directory starts at 24 + 26 + 16 = 66.
    const std::size_t exif_offset = 12 * ifd0.size() + 26 + out_of_line;
    ifd0.push_back({34665, static_cast<std::uint32_t>(exif_offset)});

    std::vector<std::uint8_t> block = {'I', 'I', 0x2A, 0x00};
    put_u32(block, 8);
    write_ifd(block, ifd0);
    write_ifd(block, sub);
    return block;
}

}  // namespace

EncodedValue encode_value(const ExifValue& value) {
    EncodedValue out;
    if (const auto* text = std::get_if<std::string>(&value)) {
        out.type = 2;
        out.bytes.assign(text->begin(), text->end());
        out.bytes.push_back(0);
    } else if (const auto* s = std::get_if<std::uint16_t>(&value)) {
        out.type = 3;
        put_u16(out.bytes, *s);
    } else if (const auto* l = std::get_if<std::uint32_t>(&value)) {
        out.type = 4;
        put_u32(out.bytes, *l);
    } else {
        const auto& r = std::get<Rational>(value);
        out.type = 5;
        put_u32(out.bytes, r.numerator);
        put_u32(out.bytes, r.denominator);
        out.count = 1;
        return out;
    }
    // A text counts its bytes including the closing NUL; the integer types hold one value.
    out.count = out.type == 2 ? static_cast<std::uint32_t>(out.bytes.size()) : 1;
    return out;
}

void write_ifd(std::vector<std::uint8_t>& buffer, const std::vector<Entry>& entries) {
    const std::size_t start = buffer.size();
    // Where the first value too long for its entry will land, once all entries and the
    // next-directory offset are written. Starting at 8 with 3 entries gives 8 + 2 + 36 + 4 = 50.
    std::size_t value_at = start + 2 + 12 * entries.size() + 4;
    std::vector<std::uint8_t> values;
    put_u16(buffer, static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        const EncodedValue v = encode_value(e.value);
        put_u16(buffer, e.tag);
        put_u16(buffer, v.type);
        put_u32(buffer, v.count);
        if (v.bytes.size() <= 4) {
            for (std::size_t i = 0; i < 4; ++i) buffer.push_back(i < v.bytes.size() ? v.bytes[i] : 0);
        } else {
            put_u32(buffer, static_cast<std::uint32_t>(value_at + values.size()));
            values.insert(values.end(), v.bytes.begin(), v.bytes.end());
            if (v.bytes.size() & 1) values.push_back(0);
        }
    }
    // A next-directory offset of zero ends the chain; the Exif directory is reached through its
    // pointer tag instead.
    put_u32(buffer, 0);
    buffer.insert(buffer.end(), values.begin(), values.end());
}

std::string date_time_text(std::int64_t ms) {
    constexpr std::int64_t kDay = 86'400'000;
    std::int64_t days = ms / kDay;
    std::int64_t rest = ms % kDay;
    // Division truncates toward zero, so times before 1970 need this borrow: -1 ms becomes day -1
    // with 86399999 ms left, which prints as 1969:12:31 23:59:59.
    if (rest < 0) {
        rest += kDay;
        --days;
    }
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March, which puts the leap day at the end of the year; 10 and 11 are
    // January and February and belong to the next calendar year. For ms 0, doy is 306 and mp 10,
    // giving 1 January 1970.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", year, month, day, rest / 3'600'000,
                       (rest / 60'000) % 60, (rest / 1000) % 60);
}

std::vector<std::uint8_t> build_exif(const ExifFacts& facts, ColorSpace space) {
    Texts t;
    t.description = trim(facts.caption);
    if (t.description.empty()) t.description = trim(facts.title);
    t.model = trim(facts.camera);
    t.artist = trim(facts.creator);
    t.copyright = trim(facts.copyright);
    t.lens = trim(facts.lens);

    std::vector<std::uint8_t> block = assemble(facts, space, t);
    // Shorten the texts, description first, until the block fits one APP1 segment.
    for (std::string* text : {&t.description, &t.model, &t.artist, &t.copyright, &t.lens}) {
        while (block.size() > kMaxBlockBytes && !text->empty()) {
            // Each pass drops at least one byte, so the loop ends. Padding and the UTF-8 cut can
            // make the saving differ from the excess, hence the fresh assembly and another test.
            const std::size_t over = block.size() - kMaxBlockBytes;
            *text = cut_utf8(*text, text->size() > over ? text->size() - over : 0);
            block = assemble(facts, space, t);
        }
    }
    return block;
}

ExifFacts copyright_only(const ExifFacts& facts) {
    ExifFacts out;
    out.creator = facts.creator;
    out.copyright = facts.copyright;
    return out;
}

}  // namespace vantorel::codecs::exif
