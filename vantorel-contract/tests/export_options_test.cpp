#include <gtest/gtest.h>

#include "vantorel/contract/export_options.hpp"

namespace {

using namespace vantorel;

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
    EXPECT_FALSE(color_space_from_cli_name("sRGB"));
    EXPECT_EQ(from_name<ExportFormat>("Jxl"), ExportFormat::Jxl);
    EXPECT_FALSE(from_name<ExportFormat>("jpeg"));
}

}  // namespace
