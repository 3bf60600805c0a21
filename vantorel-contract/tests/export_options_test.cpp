/*
 * Pins the export defaults, the name tables of formats and color spaces, and the way a JSON
 * request turns into export options. Two kinds of lookup are tested: exact ones that invert a
 * table, and forgiving ones that accept several spellings. A request is then read twice, once as
 * if from the command line and once as if from an agent, since the two differ in the value types
 * they accept, in their default bit depths and in whether bad input is an error. The command
 * line's own step, turning arguments into such a request, is tested last.
 */
#include <gtest/gtest.h>

#include <set>

#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/export_request.hpp"

namespace {

using namespace vantorel;

// A field that a request leaves out keeps the value listed here, so changing a default changes the
// result of requests that do not mention it.
TEST(ExportOptions, DefaultsAreTheDocumentedOnes) {
    ExportOptions o;
    EXPECT_EQ(o.format, ExportFormat::Jpeg);
    EXPECT_EQ(o.bits, 8);
    EXPECT_EQ(o.quality, 90);
    EXPECT_EQ(o.space, ColorSpace::Srgb);
    EXPECT_FALSE(o.max_edge);
    EXPECT_FALSE(o.watermark);
    EXPECT_TRUE(o.keep_metadata);
    EXPECT_FALSE(o.copyright_only);
    EXPECT_FALSE(o.sharpen_for_screen);
    EXPECT_EQ(o.name_template, "{name}");
    EXPECT_EQ(o.watermark_text, "");
    EXPECT_EQ(o.watermark_pos, 8);
    EXPECT_EQ(o.watermark_size, 24);
    EXPECT_EQ(o.watermark_opacity, 60);
    EXPECT_FALSE(o.border);
    EXPECT_FALSE(o.ai_enlarge);
    EXPECT_FALSE(o.hdr_gain_map);
    EXPECT_TRUE(o.exif_block.empty());
    EXPECT_TRUE(o.icc_profile.empty());
}

// Each format and space has separate strings for separate uses, and they are not interchangeable:
// DisplayP3 is the name, "Display P3" the label and "p3" the command line form.
TEST(ExportOptions, FormatAndSpaceTables) {
    struct FormatCase {
        ExportFormat format;
        const char* name;
        const char* extension;
        const char* label;
    };
    const FormatCase formats[] = {
        {ExportFormat::Jpeg, "Jpeg", "jpg", "JPEG"}, {ExportFormat::Png, "Png", "png", "PNG"},
        {ExportFormat::Tiff, "Tiff", "tif", "TIFF"}, {ExportFormat::Webp, "Webp", "webp", "WebP"},
        {ExportFormat::Avif, "Avif", "avif", "AVIF"}, {ExportFormat::Jxl, "Jxl", "jxl", "JPEG XL"},
        {ExportFormat::Dng, "Dng", "dng", "DNG"},    {ExportFormat::Psd, "Psd", "psd", "PSD"},
    };
    for (const auto& c : formats) {
        EXPECT_EQ(name_of(c.format), c.name);
        EXPECT_EQ(file_extension(c.format), c.extension);
        EXPECT_EQ(label(c.format), c.label);
    }
    struct SpaceCase {
        ColorSpace space;
        const char* name;
        const char* label;
        const char* cli;
    };
    const SpaceCase spaces[] = {
        {ColorSpace::Srgb, "Srgb", "sRGB", "srgb"},
        {ColorSpace::DisplayP3, "DisplayP3", "Display P3", "p3"},
        {ColorSpace::AdobeRgb, "AdobeRgb", "Adobe RGB", "adobergb"},
        {ColorSpace::ProPhoto, "ProPhoto", "ProPhoto RGB", "prophoto"},
        {ColorSpace::Rec2020, "Rec2020", "Rec.2020", "rec2020"},
    };
    for (const auto& c : spaces) {
        EXPECT_EQ(name_of(c.space), c.name);
        EXPECT_EQ(label(c.space), c.label);
        EXPECT_EQ(cli_name(c.space), c.cli);
        EXPECT_EQ(color_space_from_cli_name(c.cli), c.space);
    }
    // Exact lookups respect case and use one column only. "sRGB" is a label, not a command line
    // name, and "jpeg" differs from the stored "Jpeg" by case, so both find nothing here although
    // the forgiving parsers accept them.
    EXPECT_FALSE(color_space_from_cli_name("sRGB"));
    EXPECT_EQ(from_name<ExportFormat>("Jxl"), ExportFormat::Jxl);
    EXPECT_FALSE(from_name<ExportFormat>("jpeg"));
}

// Case is ignored in both parsers. For spaces, blanks, hyphens and dots are ignored too, so
// "Display-P3" matches, while the underscore in "rec_2020" counts and fails. A text made of just
// ignored characters, " - . ", is no match. Formats get no such leniency: "jpeg xl" is refused and
// "jpegxl" accepted.
TEST(ExportOptions, NamesOfFormatsAndSpaces) {
    struct FormatCase {
        const char* text;
        std::optional<ExportFormat> format;
    };
    const FormatCase formats[] = {
        {"JPEG", ExportFormat::Jpeg}, {"jpg", ExportFormat::Jpeg},    {"TIF", ExportFormat::Tiff},
        {"tiff", ExportFormat::Tiff}, {"jpegxl", ExportFormat::Jxl},  {"JXL", ExportFormat::Jxl},
        {"Psd", ExportFormat::Psd},   {"dng", ExportFormat::Dng},     {"webp", ExportFormat::Webp},
        {"jpe", {}},                  {"", {}},                       {"jpeg xl", {}},
        {"heic", {}},
    };
    for (const auto& c : formats) EXPECT_EQ(parse_export_format(c.text), c.format) << c.text;
    struct SpaceCase {
        const char* text;
        std::optional<ColorSpace> space;
    };
    const SpaceCase spaces[] = {
        {"Adobe RGB", ColorSpace::AdobeRgb}, {"adobe", ColorSpace::AdobeRgb},      {"sRGB", ColorSpace::Srgb},
        {"P3", ColorSpace::DisplayP3},       {"Display-P3", ColorSpace::DisplayP3}, {"Rec.2020", ColorSpace::Rec2020},
        {"2020", ColorSpace::Rec2020},       {"prophoto", ColorSpace::ProPhoto},   {"rec_2020", {}},
        {"", {}},                            {" - . ", {}},                        {"cmyk", {}},
    };
    for (const auto& c : spaces) EXPECT_EQ(parse_color_space(c.text), c.space) << c.text;

    std::set<ExportFormat> offered;
    std::set<std::uint8_t> depths;
    for (ExportFormat f : offered_formats()) {
        EXPECT_EQ(parse_export_format(agent_name(f)), f);
        offered.insert(f);
        // The two iterators come from separate calls, so allowed_bits must hand out a view of the
        // same lasting storage both times. Returning a fresh container would make this an invalid
        // range.
        depths.insert(allowed_bits(f).begin(), allowed_bits(f).end());
    }
    // A set drops repeats, so equal sizes mean that no format in the name table is left out of the
    // offer.
    EXPECT_EQ(offered.size(), std::size(EnumNames<ExportFormat>::names));
    // The set iterates in ascending order without repeats, so the combined list must be sorted and
    // free of duplicates as well.
    EXPECT_TRUE(std::ranges::equal(depths, every_allowed_bits()));
}

// One request through both roads: the same reading where they agree, each road's answer where not.
TEST(ExportRequest, BothRoadsFromOneReader) {
    struct Case {
        json::Object request;
        std::string cli;    // "format bits quality edge space" or the error
        std::string agent;
    };
    // Flattens a result into one comparable string, either the error itself or five fields, with
    // "-" standing for no edge limit.
    auto text = [](std::expected<ExportOptions, std::string> o) {
        if (!o) return o.error();
        return std::string(file_extension(o->format)) + " " + std::to_string(o->bits) + " " +
               std::to_string(o->quality) + " " + (o->max_edge ? std::to_string(*o->max_edge) : "-") + " " +
               std::string(cli_name(o->space));
    };
    auto req = [](std::initializer_list<json::Object::Member> members) {
        return json::Object::from_members(std::vector<json::Object::Member>(members));
    };
    // The command line reads numbers from text and reports bad ones; the agent road takes JSON
    // numbers and ignores text. Range handling differs from parsing: quality "+250" is clamped to
    // 100, but "256" is an error. For the agent, 85.9 is cut to 85, a huge edge stops at
    // 4294967295, and 272 bits gives 32 for tif, where wrapping at 256 would have given 16. Rows
    // with two faults fix the order of checks: format and space come before quality, and the long
    // edge before bits.
    const Case cases[] = {
        {req({}), "jpg 8 90 - srgb", "jpg 8 90 - srgb"},
        {req({{"format", "tif"}}), "tif 16 90 - srgb", "tif 16 90 - srgb"},
        {req({{"format", "psd"}}), "psd 16 90 - srgb", "psd 8 90 - srgb"},
        {req({{"format", "dng"}}), "dng 8 90 - srgb", "dng 16 90 - srgb"},
        {req({{"format", "jpg"}, {"bits", "16"}}), "bad --bits", "jpg 8 90 - srgb"},
        {req({{"format", "tif"}, {"bits", "8"}}), "bad --bits", "tif 16 90 - srgb"},
        {req({{"format", "heic"}, {"quality", "x"}}), "unsupported format heic", "Format \"heic\" is not supported."},
        {req({{"space", "rec_2020"}, {"quality", "x"}}),
         "unknown color space rec_2020 (srgb, p3, adobergb, prophoto, rec2020)",
         "Color space \"rec_2020\" is not supported."},
        {req({{"space", "Display P3"}, {"quality", "+250"}, {"long_edge", "10"}}), "jpg 8 100 16 p3",
         "jpg 8 90 - p3"},
        {req({{"quality", "256"}}), "bad --quality", "jpg 8 90 - srgb"},
        {req({{"long_edge", "4294967296"}, {"bits", "x"}}), "bad --long", "jpg 8 90 - srgb"},
        {req({{"bits", "-8"}}), "bad --bits", "jpg 8 90 - srgb"},
        {req({{"format", 5}, {"quality", 85.9}, {"long_edge", 99999999999}, {"bits", 16}}), "jpg 8 90 - srgb",
         "jpg 8 85 4294967295 srgb"},
        {req({{"format", "tif"}, {"bits", 272}}), "tif 16 90 - srgb", "tif 32 90 - srgb"},
        {req({{"format", "tif"}, {"bits", "272"}}), "bad --bits", "tif 16 90 - srgb"},
        {req({{"format", "tif"}, {"bits", "32"}}), "tif 32 90 - srgb", "tif 16 90 - srgb"},
    };
    for (const Case& c : cases) {
        const json::Value request(c.request);
        EXPECT_EQ(text(read_export_request(request, ExportRoad::CommandLine)), c.cli) << json::to_string(request);
        EXPECT_EQ(text(read_export_request(request, ExportRoad::Agent)), c.agent) << json::to_string(request);
    }
    // A request that is not an object counts as one with no members and yields the defaults.
    EXPECT_EQ(text(read_export_request(json::Value(json::Array()), ExportRoad::Agent)), "jpg 8 90 - srgb");
}

// The first "--quality" wins, so 7 beats 9. A final "--bits" without a value is left out, and
// words that are not options are skipped.
TEST(ExportRequest, CommandLineOptionsFromTheirFirstOccurrence) {
    const std::vector<std::string> args{"export", "1", "o.png", "--quality", "7", "--quality", "9",
                                        "--space", "p3", "--bits"};
    // Values stay strings as typed, because the command line road of the reader parses text. The
    // second argument supplies the format when the arguments name none; below, the given "TIF"
    // takes precedence over "jpg".
    EXPECT_EQ(json::to_string(json::Value(command_line_export_request(args, "png"))),
              R"({"format":"png","quality":"7","space":"p3"})");
    const std::vector<std::string> with_format{"--format", "TIF", "--long", "+20"};
    EXPECT_EQ(json::to_string(json::Value(command_line_export_request(with_format, "jpg"))),
              R"({"format":"TIF","long_edge":"+20"})");
}

}  // namespace
