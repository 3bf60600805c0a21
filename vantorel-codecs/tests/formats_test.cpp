/*
 * Checks the table of file formats from three sides: its rows against each other, the lookups by
 * path or extension, and the choice by leading bytes. A row is read either by a general reader
 * (decode) or by a road of its own (open), and the lookups must agree on which. The tests share no
 * state and touch no files; paths are plain strings and contents are short byte strings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "decode/formats.hpp"
#include "vantorel/codecs/lib.hpp"

namespace vantorel::codecs {
namespace {

TEST(FormatTable, EveryExtensionNamesOneFormatAndEveryFormatOneRoad) {
    std::set<std::string> seen;
    for (const FileFormat& f : file_formats()) {
        SCOPED_TRACE(std::string(f.name));
        // The two null checks must differ, so a row with both functions fails just like a row with
        // neither.
        EXPECT_NE(f.decode == nullptr, f.open == nullptr) << "exactly one of the general reader and an own road";
        if (f.decode) {
            EXPECT_TRUE(f.sniff && f.header && f.icc) << "a general reader is known by content too";
        }
        if (f.kind != FileKind::Image) {
            EXPECT_EQ(f.sniff, nullptr) << "raw files and videos go by extension";
        }
        EXPECT_FALSE(f.extensions.empty());
        for (const Extension& e : f.extensions) {
            // The set spans the whole table, so an extension repeated within one row fails too.
            EXPECT_TRUE(seen.insert(std::string(e.text)).second) << e.text << " in two rows";
            for (const char c : e.text) EXPECT_FALSE(c >= 'A' && c <= 'Z') << e.text;
        }
    }
}

TEST(FormatTable, PathsFindTheirRowByExtensionInAnyCase) {
    struct Case {
        const char* path;
        std::optional<std::string> format;  // none: no row
        bool general = false;               // read by the general path
    };
    // Rows marked general must also come from format_by_extension; "a.PSB" has a row but yields
    // null there. The last extension alone counts, so "a.jpg.gz" finds nothing, and a leading dot
    // as in ".png" starts a name, not an extension.
    const Case cases[] = {
        {"a.JPG", "JPEG", true},      {"a.jfif", "JPEG", true},    {"x/y.Tiff", "TIFF", true},
        {"a.dib", "BMP", true},       {"a.PSB", "Photoshop"},      {"a.jxl", "JPEG XL"},
        {"a.avif", "HEIC/AVIF"},      {"a.Nef", "camera raw"},     {"a.m4v", "video"},
        {"a.jpg.gz", std::nullopt},   {".png", std::nullopt},      {"png", std::nullopt},
        {"a.", std::nullopt},         {"a/..", std::nullopt},      {"a.\xff\xfe", std::nullopt},
    };
    for (const Case& c : cases) {
        const FileFormat* f = format_of_path(c.path);
        ASSERT_EQ(f != nullptr, c.format.has_value()) << c.path;
        if (f) {
            EXPECT_EQ(f->name, *c.format) << c.path;
        }
        EXPECT_EQ(format_by_extension(c.path) != nullptr, c.general) << c.path;
    }
}

TEST(FormatTable, ContentChoosesAnOwnRoadOrAGeneralReader) {
    struct Case {
        std::string head;
        const char* own;      // the own road chosen, or null
        const char* general;  // the general reader guessed for a file named "x.bin", or null
    };
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes. The literal is split after \x18 because the f of
    // "ftyp" would otherwise be read as another hex digit. "fty" is a cut signature, and RIFF
    // without WEBP is not enough.
    const Case cases[] = {
        {"8BPS\0\1"s, "Photoshop", nullptr},
        {"\xFF\x0A\xFA"s, "JPEG XL", nullptr},
        {"\0\0\0\x0CJXL \r\n\x87\n"s, "JPEG XL", nullptr},
        {"\0\0\0\x18" "ftypheic"s, "HEIC/AVIF", nullptr},
        {"\0\0\0\x18" "fty"s, nullptr, nullptr},
        {"\xFF\xD8\xFF\xE0"s, nullptr, "JPEG"},
        {"\x89PNG\r\n\x1A\n"s, nullptr, "PNG"},
        {"MM\0*"s, nullptr, "TIFF"},
        {"RIFF\0\0\0\0WEBPVP8 "s, nullptr, "WebP"},
        {"GIF89a"s, nullptr, "GIF"},
        {"BM"s, nullptr, "BMP"},
        {"RIFF\0\0\0\0AVI "s, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const Bytes head(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size());
        const FileFormat* own = own_road_by_content(head);
        // A null row compares as an empty name, so one line covers both outcomes.
        EXPECT_EQ(own ? own->name : std::string_view(), c.own ? c.own : "") << c.head;
        const FileFormat* general = guess_format(head, "x.bin");
        EXPECT_EQ(general ? general->name : std::string_view(), c.general ? c.general : "") << c.head;
    }
    // With no signature the extension names the general reader.
    EXPECT_EQ(guess_format({}, "x.PNG")->name, "PNG");
    // Photoshop has a road of its own, so the guess stays null even though the path has a row.
    EXPECT_EQ(guess_format({}, "x.psd"), nullptr);
}

TEST(CataloguedKind, TheCatalogTakesEveryRowButTheRareJpegSpellings) {
    struct Case {
        const char* ext;
        std::optional<FileKind> kind;
    };
    // Bare extensions in any case, with neither dot nor blanks trimmed. "jfif" is refused here
    // although the path lookup finds it.
    const Case cases[] = {
        {"CR3", FileKind::Raw},    {"3fr", FileKind::Raw},    {"jpeg", FileKind::Image}, {"Heif", FileKind::Image},
        {"psb", FileKind::Image},  {"jxl", FileKind::Image},  {"MOV", FileKind::Video},  {"jpe", std::nullopt},
        {"jfif", std::nullopt},    {"gif", FileKind::Image},  {"dib", FileKind::Image},  {"BMP", FileKind::Image},
        {"", std::nullopt},        {".jpg", std::nullopt},    {"jpg ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(catalogued_kind(c.ext), c.kind) << c.ext;
}

}  // namespace
}  // namespace vantorel::codecs
