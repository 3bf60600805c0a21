/*
 * Checks the catalog's per-file helpers against tables of inputs and expected results: the kind an
 * extension maps to, the UTC day of a millisecond time, the sort key of a name and the content
 * hash. The first three take plain values; the hash tests write real files into a temporary
 * directory and also pass paths that must be refused. days_from_civil works out the extreme dates,
 * so the expected limits don't come from the function under test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "vantorel/catalog/file_facts.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel::catalog;
using vantorel::testing::TempDir;

TEST(KindFromExt, ExtensionsMapToTheirKindInAnyAsciiCase) {
    struct Case {
        const char* ext;
        std::optional<PhotoKind> kind;
    };
    // The extension has to match as a whole: tiff2 is refused although tiff is known, and neither
    // a leading dot nor a trailing space is stripped, so callers must pass the bare extension.
    const Case cases[] = {
        {"NEF", PhotoKind::Raw},   {"Nef", PhotoKind::Raw},    {"arw", PhotoKind::Raw},   {"cr2", PhotoKind::Raw},
        {"cr3", PhotoKind::Raw},   {"nrw", PhotoKind::Raw},    {"dng", PhotoKind::Raw},   {"raf", PhotoKind::Raw},
        {"orf", PhotoKind::Raw},   {"rw2", PhotoKind::Raw},    {"pef", PhotoKind::Raw},   {"srw", PhotoKind::Raw},
        {"iiq", PhotoKind::Raw},   {"3FR", PhotoKind::Raw},    {"JPEG", PhotoKind::Image}, {"HEIF", PhotoKind::Image},
        {"jpg", PhotoKind::Image}, {"png", PhotoKind::Image},  {"tif", PhotoKind::Image}, {"jxl", PhotoKind::Image},
        {"psd", PhotoKind::Image}, {"psb", PhotoKind::Image},  {"tiff", PhotoKind::Image}, {"webp", PhotoKind::Image},
        {"avif", PhotoKind::Image}, {"heic", PhotoKind::Image}, {"M4V", PhotoKind::Video}, {"mp4", PhotoKind::Video},
        {"mov", PhotoKind::Video}, {"gif", PhotoKind::Image},  {"bmp", PhotoKind::Image},     {"jpe", std::nullopt},
        {"tiff2", std::nullopt},   {"", std::nullopt},         {".jpg", std::nullopt},    {"jpg ", std::nullopt},
        {"\xC3\x89PS", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(kind_from_ext(c.ext), c.kind) << c.ext;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end, where it shifts no other month.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are moved down first: year -1 gives (-1 -
    // 399) / 400 = -1 and a year of era of 399, where plain division would give era 0 and a
    // negative remainder.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the shifted year is 1969, so era 4, year of era 369 and day of year 306 give
    // 4 * 146097 + 135080 = 719468, and the subtraction leaves 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

TEST(DayFromMs, TimesGiveTheirUtcDay) {
    constexpr std::int64_t kDay = 86'400'000;
    struct Case {
        std::int64_t ms;
        std::optional<std::string> day;
    };
    // One millisecond before the epoch must round down to 1969-12-31, not towards zero. Days from
    // -262143-01-01 to 262142-12-31 are accepted; a time outside them yields no day.
    const Case cases[] = {
        {0, "1970-01-01"},
        {-1, "1969-12-31"},
        {kDay - 1, "1970-01-01"},
        {951'782'400'000, "2000-02-29"},
        {951'782'399'999, "2000-02-28"},
        {1'709'769'600'000, "2024-03-07"},
        {days_from_civil(1, 1, 1) * kDay, "0001-01-01"},
        {days_from_civil(0, 3, 1) * kDay, "0000-03-01"},
        {days_from_civil(-1, 12, 31) * kDay, "-0001-12-31"},
        {days_from_civil(10000, 1, 1) * kDay, "10000-01-01"},
        {days_from_civil(262142, 12, 31) * kDay, "262142-12-31"},
        {days_from_civil(262143, 1, 1) * kDay, std::nullopt},
        {days_from_civil(-262143, 1, 1) * kDay, "-262143-01-01"},
        {days_from_civil(-262143, 1, 1) * kDay - 1, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), std::nullopt},
        {std::numeric_limits<std::int64_t>::min(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(day_from_ms(c.ms), c.day) << c.ms;
}

TEST(NameKey, DigitRunsArePaddedAndNamesLowerCased) {
    struct Case {
        std::string name, key;
    };
    // Runs are padded to twelve digits so that text order follows number order, 2 before 10.
    // Leading zeros go first, so 00012345678901234 gives 12345678901234, and a run longer than
    // twelve is kept in full.
    const Case cases[] = {
        {"IMG_0042.JPG", "img_000000000042.jpg"},
        {"a7b", "a000000000007b"},
        {"Photo 007 (2).JPG", "photo 000000000007 (000000000002).jpg"},
        {"000", "000000000000"},
        {"12345678901234", "12345678901234"},
        {"00012345678901234", "12345678901234"},
        {"x123456789012y", "x123456789012y"},
        {"", ""},
        {"\xC3\x89T\xC3\x89_1.JPG", "\xC3\xA9t\xC3\xA9_000000000001.jpg"},        // ÉTÉ
        {"\xD0\x9C\xD0\x9E\xD0\xA0\xD0\x95", "\xD0\xBC\xD0\xBE\xD1\x80\xD0\xB5"},  // МОРЕ
        {"\xC4\xB0", "i\xCC\x87"},                                                 // İ: i and a combining dot
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 1", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 000000000001"},  // ΟΔΟΣ: final sigma
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                  // ΣΑ: sigma not final
        {"\xEF\xBC\x91", "\xEF\xBC\x91"},                                          // fullwidth digit one: not ASCII
    };
    for (const Case& c : cases) EXPECT_EQ(name_key(c.name), c.key) << c.name;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) % 251);
    return s;
}

TEST(HashFile, HashesTheSizeAndTheFirst64KiB) {
    TempDir dir;
    const std::string big = pattern(100000);
    std::string big_other_tail = big;
    // Offset 70000 lies past the 65536 hashed bytes, and the pattern holds 51 there, so writing x
    // (120) does change the file while its hash must stay the same.
    big_other_tail[70000] = 'x';
    write_file(dir / "empty", "");
    write_file(dir / "abc", "abc");
    write_file(dir / "big", big);
    write_file(dir / "big2", big_other_tail);
    write_file(dir / "prefix", big.substr(0, 65536));
    struct Case {
        const char* file;
        std::uint64_t size;
        const char* hash;  // computed with Python's hashlib
    };
    // The size hashed is the argument, not the length on disk: big is 100000 bytes long, yet with
    // size 5 it matches prefix, whose 65536 bytes are the same as its first ones.
    const Case cases[] = {
        {"empty", 0, "af5570f5a1810b7af78caf4bc70a660f"},
        {"abc", 3, "ce91dc5eec0139adf091900d225971d6"},
        {"big", 100000, "828491dbd7f490b795b6b38d9f699a1d"},
        {"big2", 100000, "828491dbd7f490b795b6b38d9f699a1d"},
        {"big", 5, "913c9e5db673027ea6289689ec025590"},
        {"prefix", 5, "913c9e5db673027ea6289689ec025590"},
    };
    for (const Case& c : cases) {
        auto h = hash_file(dir / c.file, c.size);
        ASSERT_TRUE(h) << h.error().text();
        EXPECT_EQ(*h, c.hash) << c.file;
    }
    EXPECT_NE(*hash_file(dir / "prefix", 65536), *hash_file(dir / "big", 100000));
}

TEST(HashFile, UnreadablePathsAreIoErrors) {
    TempDir dir;
    // An ordinary read-only open of a FIFO waits for a writer, and none comes here, so hash_file
    // has to refuse the path without such a wait or the test hangs.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        std::string text;
    };
    const Case cases[] = {
        {dir / "missing", "io error: No such file or directory"},
        {dir.path(), "io error: not a regular file: " + dir.path().string()},
        {dir / "fifo", "io error: not a regular file: " + (dir / "fifo").string()},
    };
    for (const Case& c : cases) {
        auto h = hash_file(c.path, 0);
        ASSERT_FALSE(h) << c.path;
        EXPECT_EQ(h.error().kind(), CatalogError::Kind::Io);
        EXPECT_EQ(h.error().text(), c.text);
    }
}

}  // namespace
