/*
 * Checks the Exif block that build_exif makes from a set of facts and a color space. Two tests
 * spell out whole blocks with small little-endian writers, which pins offsets, entry order and
 * padding. Others read the block back through parse, which goes from the header to IFD0 and from
 * there to the Exif IFD, and then look at single entries by tag. Date texts and value encodings
 * are also tested directly. The helpers share no state, so the tests can run in any order.
 */
#include "vantorel/codecs/export/exif.hpp"

#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

namespace vantorel::codecs::exif {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the low 16 bits are written; le32 relies on this order to put the low half first.
void le16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void le32(Bytes& b, std::uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}
// An entry takes 12 bytes. `value` is either the number itself or, for data longer than 4 bytes,
// its offset from the start of the block.
void entry(Bytes& b, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    le16(b, tag);
    le16(b, type);
    le32(b, count);
    le32(b, value);
}
// For values of up to 4 bytes, which sit in the entry itself. They are filled up with zeros on the
// right, so {1, 0} becomes 1 0 0 0.
void entry_bytes(Bytes& b, std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes inline_value) {
    le16(b, tag);
    le16(b, type);
    le32(b, count);
    inline_value.resize(4, 0);
    b.insert(b.end(), inline_value.begin(), inline_value.end());
}
// Adds the closing zero and, for an odd total, one more byte so that the next value starts at an
// even offset. The count in the entry includes the closing zero but not the filler: "L 50" counts
// 5 and takes 6 bytes.
void text(Bytes& b, std::string_view s, bool pad = true) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    if (pad && (s.size() + 1) % 2) b.push_back(0);
}

// Entries of IFD0 and of the Exif IFD by tag: type, count and the value bytes (inline or pointed to).
struct Parsed {
    struct Value {
        std::uint16_t type;
        std::uint32_t count;
        Bytes bytes;
    };
    std::map<std::uint16_t, Value> ifd0, sub;
};

// The checked access turns an offset past the end into an exception, which fails the test.
std::uint32_t rd16(const Bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }
std::uint32_t rd32(const Bytes& b, std::size_t at) { return rd16(b, at) | rd16(b, at + 2) << 16; }

std::map<std::uint16_t, Parsed::Value> read_ifd(const Bytes& b, std::size_t at) {
    std::map<std::uint16_t, Parsed::Value> out;
    const std::uint32_t n = rd16(b, at);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Entries follow the 2-byte count, 12 bytes each: in an IFD at 8, the second one starts at
        // 22.
        const std::size_t e = at + 2 + 12 * i;
        const std::uint16_t type = rd16(b, e + 2);
        const std::uint32_t count = rd32(b, e + 4);
        // A text has one byte per count. The fixed sizes for the other types hold for a count of
        // 1: 2 bytes for type 3, 4 for type 4 and 8 for a rational.
        const std::size_t size = type == 2 ? count : type == 3 ? 2 : type == 4 ? 4 : 8;
        // Up to 4 bytes the value lies in the entry's last field; above that the field holds the
        // offset of the value.
        const std::size_t where = size <= 4 ? e + 8 : rd32(b, e + 8);
        out[static_cast<std::uint16_t>(rd16(b, e))] = {type, count, Bytes(b.begin() + where, b.begin() + where + size)};
    }
    return out;
}

// The last four header bytes give 8 as the offset of IFD0. Entry 34665 there holds the offset of
// the Exif IFD, and a block without it throws at this lookup.
Parsed parse(const Bytes& b) {
    Parsed p;
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{'I', 'I', 0x2A, 0, 8, 0, 0, 0}));
    p.ifd0 = read_ifd(b, 8);
    p.sub = read_ifd(b, rd32(p.ifd0.at(34665).bytes, 0));
    return p;
}

std::pair<std::uint32_t, std::uint32_t> rational(const Parsed::Value& v) { return {rd32(v.bytes, 0), rd32(v.bytes, 4)}; }

TEST(ExifBlock, EmptyRecordInSrgbIsTheEightyFourByteBlock) {
    Bytes want = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    le16(want, 3);
    entry_bytes(want, 274, 3, 1, {1, 0});
    // Offset 50 is the header's 8 bytes plus 2 + 3 * 12 + 4 for this IFD. The 16-byte text ends at
    // 66, where the Exif IFD starts, and its 18 bytes bring the total to 84.
    entry(want, 305, 2, 16, 50);
    entry(want, 34665, 4, 1, 66);
    le32(want, 0);
    text(want, "Vantorel Studio");
    le16(want, 1);
    entry_bytes(want, 40961, 3, 1, {1, 0});
    le32(want, 0);
    ASSERT_EQ(want.size(), 84u);
    EXPECT_EQ(build_exif({}, ColorSpace::Srgb), want);
}

TEST(ExifBlock, FullRecordBytes) {
    ExifFacts f;
    f.camera = "Cam X";
    // The blanks around the caption are trimmed and the title is ignored while a caption remains.
    // "Hi" with its closing zero takes 3 bytes and so stays in the entry.
    f.caption = "  Hi ";
    f.title = "ignored";
    f.creator = "Ann";
    f.copyright = "(c) Ann";
    f.lens = "L 50";
    f.shutter = 1.0 / 250;
    f.aperture = 2.8;
    f.iso = 100;
    f.focal = 50;
    // Zero is a real time, the start of 1970, and must not be treated as missing.
    f.taken = 0;

    Bytes want = {'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    le16(want, 7);
    entry_bytes(want, 270, 2, 3, {'H', 'i', 0});
    // Seven entries end IFD0 at 8 + 2 + 84 + 4 = 98, so the first outside text goes there. The
    // following ones add 6, 16 and 8 bytes: 104, 120 and 128.
    entry(want, 272, 2, 6, 98);
    entry_bytes(want, 274, 3, 1, {1, 0});
    entry(want, 305, 2, 16, 104);
    entry_bytes(want, 315, 2, 4, {'A', 'n', 'n', 0});
    entry(want, 33432, 2, 8, 120);
    entry(want, 34665, 4, 1, 128);
    le32(want, 0);
    text(want, "Cam X");
    text(want, "Vantorel Studio");
    text(want, "(c) Ann");
    ASSERT_EQ(want.size(), 128u);
    le16(want, 7);
    // The Exif IFD takes 90 bytes from 128, so its outside values start at 218 and follow in entry
    // order.
    entry(want, 33434, 5, 1, 218);
    entry(want, 33437, 5, 1, 226);
    entry_bytes(want, 34855, 3, 1, {100, 0});
    entry(want, 36867, 2, 20, 234);
    entry(want, 37386, 5, 1, 254);
    entry_bytes(want, 40961, 3, 1, {1, 0});
    entry(want, 42036, 2, 5, 262);
    le32(want, 0);
    // Rationals are numerator, then denominator. The shutter is 1/250, while aperture and focal
    // length are stored in tenths.
    le32(want, 1), le32(want, 250);
    le32(want, 28), le32(want, 10);
    text(want, "1970:01:01 00:00:00");
    le32(want, 500), le32(want, 10);
    text(want, "L 50");
    ASSERT_EQ(want.size(), 268u);
    EXPECT_EQ(build_exif(f, ColorSpace::Srgb), want);
}

// Below one second the time is 1 over the rounded inverse: 0.3 gives 3.33, so 1/3, and 0.6 gives
// 1.67, so 1/2. From one second on it is in tenths. Zero and negative times get no entry, and the
// inverse of 1e-12 is held at the largest 32-bit value.
TEST(ExifBlock, ExposureTimes) {
    struct Case {
        double seconds;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> want;
    };
    const Case cases[] = {{1.0 / 250, {{1, 250}}}, {0.3, {{1, 3}}}, {0.6, {{1, 2}}}, {1.0, {{10, 10}}},
                          {2.5, {{25, 10}}},       {0.0, {}},       {-1.0, {}},     {1e-12, {{1, 4294967295u}}}};
    for (const auto& c : cases) {
        ExifFacts f;
        f.shutter = c.seconds;
        const Parsed p = parse(build_exif(f, ColorSpace::Srgb));
        if (!c.want) {
            EXPECT_FALSE(p.sub.contains(33434)) << c.seconds;
            continue;
        }
        ASSERT_TRUE(p.sub.contains(33434)) << c.seconds;
        EXPECT_EQ(rational(p.sub.at(33434)), *c.want) << c.seconds;
    }
}

TEST(ExifBlock, NumbersAreRoundedAndClamped) {
    ExifFacts f;
    f.aperture = 2.8;
    f.focal = 50;
    f.iso = 100000;
    Parsed p = parse(build_exif(f, ColorSpace::DisplayP3));
    EXPECT_EQ(rational(p.sub.at(33437)), std::make_pair(28u, 10u));
    EXPECT_EQ(rational(p.sub.at(37386)), std::make_pair(500u, 10u));
    // This field has 16 bits, so 100000 is held at 65535. The color space entry has the same
    // number for another reason: it is what Display P3 gets, while sRGB gets 1.
    EXPECT_EQ(rd16(p.sub.at(34855).bytes, 0), 65535u);
    EXPECT_EQ(rd16(p.sub.at(40961).bytes, 0), 65535u);
    f.aperture = -3;
    f.focal = std::numeric_limits<double>::quiet_NaN();
    f.iso = 99.5;
    p = parse(build_exif(f, ColorSpace::Srgb));
    // Unlike a shutter time of zero or less, a negative or NaN number here keeps its entry and is
    // stored as 0/10.
    EXPECT_EQ(rational(p.sub.at(33437)), std::make_pair(0u, 10u));
    EXPECT_EQ(rational(p.sub.at(37386)), std::make_pair(0u, 10u));
    EXPECT_EQ(rd16(p.sub.at(34855).bytes, 0), 100u);
    EXPECT_EQ(rd16(p.sub.at(40961).bytes, 0), 1u);
}

// Times are milliseconds since 1970 and round down to whole seconds, also before 1970: -1 belongs
// to the last second of 1969, and 999 ms do not carry into the next year.
TEST(ExifBlock, DateTimeTexts) {
    EXPECT_EQ(date_time_text(0), "1970:01:01 00:00:00");
    EXPECT_EQ(date_time_text(-1), "1969:12:31 23:59:59");
    EXPECT_EQ(date_time_text(951'782'400'000), "2000:02:29 00:00:00");
    EXPECT_EQ(date_time_text(1'798'761'599'999), "2026:12:31 23:59:59");
    EXPECT_EQ(date_time_text(-62'135'596'800'000), "0001:01:01 00:00:00");
}

// The date text has a fixed length of 19 characters plus the closing zero, so a year that does not
// fit drops the entry.
TEST(ExifBlock, TimesBeyondFourDigitYearsAreLeftOut) {
    ExifFacts f;
    f.taken = std::numeric_limits<std::int64_t>::max();
    EXPECT_FALSE(parse(build_exif(f, ColorSpace::Srgb)).sub.contains(36867));
    f.taken = std::numeric_limits<std::int64_t>::min();
    EXPECT_FALSE(parse(build_exif(f, ColorSpace::Srgb)).sub.contains(36867));
}

TEST(ExifBlock, DescriptionFallsBackToTitleAndBlankTextsAreLeftOut) {
    ExifFacts f;
    // Trimming covers Unicode blanks such as U+3000 and U+00A0. This caption becomes empty and so
    // gives way to the title.
    f.caption = " \t\u3000";
    f.title = "\u00a0Title ";
    f.camera = "   ";
    Parsed p = parse(build_exif(f, ColorSpace::Srgb));
    ASSERT_TRUE(p.ifd0.contains(270));
    EXPECT_EQ(p.ifd0.at(270).bytes, (Bytes{'T', 'i', 't', 'l', 'e', 0}));
    EXPECT_FALSE(p.ifd0.contains(272));
    f.title = "";
    p = parse(build_exif(f, ColorSpace::Srgb));
    EXPECT_FALSE(p.ifd0.contains(270));
    EXPECT_FALSE(p.ifd0.contains(271));
    EXPECT_EQ(rd16(p.ifd0.at(274).bytes, 0), 1u);
}

TEST(ExifBlock, LongTextsAreShortenedToOneSegmentDescriptionFirst) {
    ExifFacts f;
    std::string accented;
    for (int i = 0; i < 40000; ++i) accented += "\u00e9";  // two bytes each
    f.caption = accented;
    f.copyright = "(c) Ann";
    Bytes block = build_exif(f, ColorSpace::Srgb);
    EXPECT_LE(block.size(), kMaxBlockBytes);
    // Two bytes of slack are allowed, since the cut falls between two-byte characters. A larger
    // gap would mean that more text was lost than needed.
    EXPECT_GE(block.size(), kMaxBlockBytes - 2);
    Parsed p = parse(block);
    // This refers into `p`, so it must be used before `p` is parsed again below.
    const Bytes& d = p.ifd0.at(270).bytes;
    ASSERT_GT(d.size(), 60000u);
    EXPECT_EQ((d.size() - 1) % 2, 0u) << "cut inside a character";
    EXPECT_EQ(d.back(), 0);
    EXPECT_EQ(p.ifd0.at(33432).bytes, (Bytes{'(', 'c', ')', ' ', 'A', 'n', 'n', 0}));

    // With the description already gone, the next texts are shortened.
    f.caption = "x";
    f.camera = std::string(70000, 'c');
    f.lens = std::string(70000, 'l');
    block = build_exif(f, ColorSpace::Srgb);
    EXPECT_LE(block.size(), kMaxBlockBytes);
    p = parse(block);
    // Description, then camera give way entirely before the lens, the last in the order, is cut.
    EXPECT_FALSE(p.ifd0.contains(270));
    EXPECT_FALSE(p.ifd0.contains(272));
    ASSERT_TRUE(p.sub.contains(42036));
    // The lens is cut only as far as needed: with the longer texts before it gone, nearly the
    // whole block is left for it.
    EXPECT_GT(p.sub.at(42036).bytes.size(), 65000u);
    EXPECT_EQ(p.sub.at(42036).bytes.back(), 0);
}

TEST(ExifBlock, CopyrightOnlyKeepsCreatorAndCopyright) {
    ExifFacts f;
    f.camera = "Cam";
    f.iso = 200;
    f.taken = 5;
    f.creator = "Ann";
    f.copyright = "C";
    const ExifFacts kept = copyright_only(f);
    const Parsed p = parse(build_exif(kept, ColorSpace::Srgb));
    EXPECT_FALSE(p.ifd0.contains(272));
    EXPECT_TRUE(p.ifd0.contains(315));
    EXPECT_TRUE(p.ifd0.contains(33432));
    // The one remaining entry is the color space, which build_exif writes even for an empty
    // record.
    EXPECT_EQ(p.sub.size(), 1u);
}

// The C++ type of the argument selects the Exif type, so the integers are given explicit widths.
// The text comes back with its closing zero but without filler, which belongs to the layout of the
// block.
TEST(ExifValue, Encodings) {
    EncodedValue v = encode_value(std::string("ab"));
    EXPECT_EQ(v.type, 2);
    EXPECT_EQ(v.count, 3u);
    EXPECT_EQ(v.bytes, (Bytes{'a', 'b', 0}));
    v = encode_value(std::uint16_t{0x1234});
    EXPECT_EQ(v.type, 3);
    EXPECT_EQ(v.bytes, (Bytes{0x34, 0x12}));
    v = encode_value(std::uint32_t{0x01020304});
    EXPECT_EQ(v.type, 4);
    EXPECT_EQ(v.bytes, (Bytes{4, 3, 2, 1}));
    v = encode_value(Rational{1, 2});
    EXPECT_EQ(v.type, 5);
    EXPECT_EQ(v.count, 1u);
    EXPECT_EQ(v.bytes, (Bytes{1, 0, 0, 0, 2, 0, 0, 0}));
}

}  // namespace
}  // namespace vantorel::codecs::exif
