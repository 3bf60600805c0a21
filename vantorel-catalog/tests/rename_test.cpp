/*
 * Checks how a name template is expanded for a photo and how free text is cleaned into a file
 * stem. The template tests hand a fixed photo record, a template and a zero-based position to
 * preview and compare the resulting name or error text. Dates are rendered in the zone of the
 * process, which is shared state, so the suite sets UTC first and the zone test switches it for
 * one row at a time.
 */
#include "vantorel/catalog/rename.hpp"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace vantorel::catalog::rename {
namespace {

class RenameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Runs once before the suite's first test; tzset makes the C library take up the new TZ
        // value.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // IMG_0001.CR2, taken 2024-06-01 14:30:05 UTC, with camera and exposure facts.
    static PhotoRecord photo() {
        PhotoRecord p;
        p.name = "IMG_0001.CR2";
        p.ext = "cr2";
        // Milliseconds since the epoch: 1717200000 s is midnight UTC, and the remaining 52205 s
        // are 14 h 30 min 5 s.
        p.taken_at = 1717252205000;
        p.camera = "Canon EOS R5";
        p.lens = "24-70mm f/2.8";
        p.iso = 400.0;
        p.aperture = 2.8;
        p.shutter = 1.0 / 250.0;
        p.focal = 24.5;
        p.rating = 4;
        p.width = 6000;
        p.height = 4000;
        return p;
    }
};

TEST_F(RenameTest, TokensOfAPhoto) {
    struct Case {
        const char* text;
        const char* name;
    };
    // Token names ignore case, and characters such as ":" and "/" from the template or the data
    // turn into "-", so 1/250 s gives "1-250". {camera:5} keeps five characters, while a length of
    // 0 or x keeps the whole text. A "}" without "{" is plain text.
    const Case cases[] = {
        {"{name}", "IMG_0001"},
        {"{NAME}.{Ext}", "IMG_0001.cr2"},
        {"{date}_{camera}_{seq}", "2024-06-01_Canon EOS R5_001"},
        {"{year}{month}{day}-{time}", "20240601-143005"},
        {"{hour}:{minute}:{second}", "14-30-05"},
        {"{iso} {aperture} {shutter} {focal}", "400 2.8 1-250 24.5"},
        {"{lens}", "24-70mm f-2.8"},
        {"{camera:5}", "Canon"},
        {"{camera:0}", "Canon EOS R5"},
        {"{camera:x:9}", "Canon EOS R5"},
        {"{rating}_{width}x{height}", "4_6000x4000"},
        {"{name}__{seq}", "IMG_0001__001"},
        {"photo}", "photo}"},
        {"{name}{camera}-{seq}", "IMG_0001Canon EOS R5-001"},
    };
    for (const Case& c : cases) {
        auto got = preview(c.text, photo(), 0);
        ASSERT_TRUE(got) << c.text << ": " << got.error();
        EXPECT_EQ(*got, c.name) << c.text;
    }
}

TEST_F(RenameTest, SequenceWidthAndStart) {
    struct Case {
        const char* text;
        std::uint64_t position;
        const char* name;
    };
    // The number is position plus start, with start 1 and width 3 by default: {seq:2:10} at
    // position 1 gives 10 + 1 = 11. Width 12 is held to 10 digits, 0 or x falls back to 3, and a
    // number wider than its field is not cut, as 151 shows.
    const Case cases[] = {
        {"{seq}", 0, "001"},     {"{seq}", 2, "003"},          {"{seq:2:10}", 1, "11"},
        {"{seq:12}", 0, "0000000001"}, {"{seq:0}", 0, "001"},  {"{seq:x}", 4, "005"},
        {"{seq:4:0}", 0, "0000"}, {"{seq:1:+7}", 5, "12"},     {"{seq:2}", 150, "151"},
    };
    for (const Case& c : cases) {
        auto got = preview(c.text, photo(), c.position);
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, c.name) << c.text << " at " << c.position;
    }
}

TEST_F(RenameTest, MissingDataAndSeparators) {
    PhotoRecord p = photo();
    p.camera.clear();
    p.taken_at.reset();
    p.shutter = 0.4;
    struct Case {
        const char* text;
        const char* name;
    };
    // An absent date or year becomes "undated", but an absent camera becomes nothing and takes a
    // neighbouring separator with it, so no doubled or leading "_" or "-" is left.
    const Case cases[] = {
        {"{date}_{camera}_{seq}", "undated_001"},
        {"{camera}-{seq}", "001"},
        {"{name}{camera}-{seq}", "IMG_0001001"},
        {"{year}_{seq}", "undated_001"},
        {"{shutter}", "0.4"},
        {"x - {camera} - y", "x y"},
    };
    for (const Case& c : cases) {
        auto got = preview(c.text, p, 0);
        ASSERT_TRUE(got) << c.text << ": " << got.error();
        EXPECT_EQ(*got, c.name) << c.text;
    }
    p.shutter = 1.0 / 3.0;
    EXPECT_EQ(preview("{shutter}", p, 0).value_or(""), "1-3");
    p.shutter = 30.0;
    EXPECT_EQ(preview("{shutter}", p, 0).value_or(""), "30");
    p.name = "archive.tar.jpg";
    EXPECT_EQ(preview("{name}", p, 0).value_or(""), "archive.tar");
}

TEST_F(RenameTest, TemplateErrors) {
    PhotoRecord undated = photo();
    undated.taken_at.reset();
    const std::string not_a_token = " is not a name token. Use {name} {date} {seq} {camera} \u2026";
    EXPECT_EQ(preview("photo{", photo(), 0).error(), "A \"{\" has no matching \"}\".");
    // The message repeats the token in lower case and without its argument.
    EXPECT_EQ(preview("{Foo:3}", photo(), 0).error(), "\"{foo}\"" + not_a_token);
    EXPECT_EQ(preview("a{}", photo(), 0).error(), "\"{}\"" + not_a_token);
    EXPECT_EQ(preview("{time}", undated, 0).error(), "The name is empty. Add {name} or {seq} to it.");
    EXPECT_EQ(preview(" . ", photo(), 0).error(), "The name is empty. Add {name} or {seq} to it.");
}

// A forbidden or control character becomes "-", a run of spaces shrinks to one, and dots and
// spaces at the end go even when mixed. The tab counts as a control character, hence "a - b c". A
// byte that is not UTF-8 is kept.
TEST(RenameClean, MakesSafeStems) {
    EXPECT_EQ(clean_name("Trip: Day 1..."), "Trip- Day 1");
    EXPECT_EQ(clean_name("  a \t b\u00A0\u3000c   "), "a - b c");
    EXPECT_EQ(clean_name("a<b>c/d\\e|f?g*h\"i\x01j"), "a-b-c-d-e-f-g-h-i-j");
    EXPECT_EQ(clean_name("Café  Ünïcode"), "Café Ünïcode");
    EXPECT_EQ(clean_name("end. . ."), "end");
    EXPECT_EQ(clean_name("bad\xFF byte"), "bad\xFF byte");
    EXPECT_EQ(clean_name(""), "");
}

// The process's time zone for one scope, UTC again afterwards.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    // Also runs when a failed ASSERT leaves the test early, so later tests still find UTC.
    ~LocalZone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;
};

TEST_F(RenameTest, DatesAndTimesAreThoseOfTheLocalZone) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/Asia/Tokyo"))
        GTEST_SKIP() << "no time-zone rules for Asia/Tokyo (package tzdata)";
    struct Case {
        const char* zone;
        std::int64_t taken_at;
        const char* text;
        const char* name;
    };
    // 2024-06-01 23:30:00 UTC and 2024-12-31 23:30:00 UTC; Tokyo is 9 hours east of UTC all year.
    const Case cases[] = {
        {"Asia/Tokyo", 1717284600000, "{date}_{time}", "2024-06-02_083000"},
        {"Asia/Tokyo", 1735687800000, "{year}-{month}-{day} {hour}{minute}{second}", "2025-01-01 083000"},
        {"UTC", 1717284600000, "{date}_{time}", "2024-06-01_233000"},
        {"UTC", 1735687800000, "{year}-{month}-{day} {hour}{minute}{second}", "2024-12-31 233000"},
    };
    // 23:30 UTC plus 9 hours is 08:30 on the next day, so the Tokyo rows also move the date, and
    // in one case the year.
    for (const Case& c : cases) {
        const LocalZone zone(c.zone);
        PhotoRecord p = photo();
        p.taken_at = c.taken_at;
        auto got = preview(c.text, p, 0);
        ASSERT_TRUE(got) << c.zone << " " << c.text << ": " << got.error();
        EXPECT_EQ(*got, c.name) << c.zone << " " << c.text;
    }
}

}  // namespace
}  // namespace vantorel::catalog::rename
