/*
 * Checks the indented JSON written for recipes, presets, export options, editors and the settings
 * map, and the reading of export options. Writers are held to literal expected text, because
 * indentation, key order and number form are all part of the result. The reader is tested from
 * three sides: incomplete input that falls back to defaults, malformed input that must give an
 * exact error message, and text from the pretty writer that must come back as an equal value.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/settings.hpp"

namespace {

using namespace vantorel;

TEST(PrettyJson, RecipeLayoutWithTwoSpaceIndent) {
    Recipe r;
    Edit e;
    e.id = "n1";
    e.tool = "light";
    e.params.insert_or_assign("b", 1);
    // The keys go in as b, a, B, curve and are expected as B, a, b, curve: params are written in
    // byte order, where capitals precede small letters. The recipe's own members keep a fixed
    // order instead.
    e.params.insert_or_assign("a", 0.5);
    e.params.insert_or_assign("B", true);
    // The empty inner array must stay as [] on one line, while a filled array puts each element on
    // its own line.
    e.params.insert_or_assign("curve", json::Array{json::Array{0.0, 0.0}, json::Array{}});
    Mask m;
    m.nodes.push_back({"n2", "Top", MaskOp::Add, false, true, 100, {MaskShape::Linear{{0, 0.25f}, {1, 0.75f}}}});
    e.mask = m;
    r.edits.push_back(e);
    // The geometry values cover the number forms: infinity becomes null, the largest float and
    // 1e-7 use an exponent, and 100000 is written out with ".0". The integer member quarter gets
    // no decimal point.
    r.geometry.angle = std::numeric_limits<float>::infinity();
    r.geometry.vertical = 3.4028235e38f;
    r.geometry.horizontal = 1e-7f;
    r.geometry.scaleX = 100000;
    r.geometry.quarter = 3;
    const std::string expected = R"({
  "version": 2,
  "profile": "standard",
  "edits": [
    {
      "id": "n1",
      "tool": "light",
      "enabled": true,
      "params": {
        "B": true,
        "a": 0.5,
        "b": 1,
        "curve": [
          [
            0.0,
            0.0
          ],
          []
        ]
      },
      "mask": {
        "nodes": [
          {
            "id": "n2",
            "name": "Top",
            "op": "add",
            "invert": false,
            "enabled": true,
            "opacity": 100.0,
            "shape": {
              "type": "linear",
              "from": [
                0.0,
                0.25
              ],
              "to": [
                1.0,
                0.75
              ]
            }
          }
        ],
        "invert": false,
        "feather": 0.0,
        "shift": 0.0,
        "density": 100.0
      }
    }
  ],
  "layers": [],
  "geometry": {
    "crop": [
      0.0,
      0.0,
      1.0,
      1.0
    ],
    "aspect": "original",
    "angle": null,
    "quarter": 3,
    "flipX": false,
    "flipY": false,
    "vertical": 3.4028235e+38,
    "horizontal": 1e-7,
    "scaleX": 100000.0
  }
})";
    // Equality over the whole text also fixes what is absent: no profileName member while it is
    // unset, and no newline after the last brace.
    EXPECT_EQ(recipe_to_pretty_json(r), expected);
}

TEST(PrettyJson, SettingsFilesNestTheirRecords) {
    UserPreset p{"u1", "Warm", "Mine", Recipe()};
    std::string presets = user_presets_to_pretty_json(std::span(&p, 1));
    // With start position 0, rfind can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(presets.rfind("[\n  {\n    \"id\": \"u1\",\n    \"name\": \"Warm\",\n", 0), 0u);
    // A nested recipe is indented from where it stands: its members sit at six spaces here,
    // against two in a document of its own.
    EXPECT_NE(presets.find("\n    \"recipe\": {\n      \"version\": 2,\n"), std::string::npos) << presets;
    EXPECT_EQ(presets.back(), ']');
    EXPECT_EQ(user_presets_to_pretty_json({}), "[]");

    ExportPreset web{"Web", ExportOptions()};
    // Unset optional members of the export options are written as null, unlike an unset
    // profileName, which a recipe omits. Enumerators appear under their names, such as "Srgb".
    EXPECT_EQ(export_presets_to_pretty_json(std::span(&web, 1)), R"([
  {
    "name": "Web",
    "opts": {
      "format": "Jpeg",
      "bits": 8,
      "quality": 90,
      "space": "Srgb",
      "max_edge": null,
      "watermark": false,
      "keep_metadata": true,
      "copyright_only": false,
      "sharpen_for_screen": false,
      "name_template": "{name}",
      "watermark_text": "",
      "watermark_pos": 8,
      "watermark_size": 24,
      "watermark_opacity": 60,
      "border": null,
      "ai_enlarge": null,
      "hdr_gain_map": false
    }
  }
])");

    ExportOptions framed;
    // The same optional members with values: the border becomes an object, its colour bytes become
    // plain numbers and the aspect pair becomes an array.
    framed.border = ExportBorder{2.5f, {255, 0, 16}, std::array<std::uint32_t, 2>{4, 5}};
    framed.max_edge = 2048;
    std::string opts = export_options_to_pretty_json(framed);
    EXPECT_NE(opts.find("\"max_edge\": 2048,"), std::string::npos);
    EXPECT_NE(opts.find(R"("border": {
    "width": 2.5,
    "color": [
      255,
      0,
      16
    ],
    "aspect": [
      4,
      5
    ]
  },)"),
              std::string::npos)
        << opts;

    Editor gimp{"GIMP", "/usr/bin/gimp", 16, ColorSpace::AdobeRgb, ExportFormat::Tiff};
    EXPECT_EQ(editors_to_pretty_json(std::span(&gimp, 1)), R"([
  {
    "name": "GIMP",
    "path": "/usr/bin/gimp",
    "bits": 16,
    "space": "AdobeRgb",
    "format": "Tiff"
  }
])");

    json::Object settings;
    // Inserted as updates, theme, empty but expected in sorted order, so the text does not depend
    // on the order of insertion.
    settings.insert_or_assign("updates", true);
    settings.insert_or_assign("theme", "dark\t\"x\"");
    settings.insert_or_assign("empty", json::Object());
    EXPECT_EQ(settings_map_to_pretty_json(settings),
              "{\n  \"empty\": {},\n  \"theme\": \"dark\\t\\\"x\\\"\",\n  \"updates\": true\n}");
}

TEST(PrettyJson, RecipesReadBack) {
    Recipe r;
    r.profileName = "Look";
    Layer l;
    l.asset = "a.png";
    l.edits.push_back(Edit::new_("light", {}));
    r.layers.push_back(l);
    // The reader must accept the whitespace of the indented form and restore an equal recipe,
    // including the optional name and an edit inside a layer.
    auto back = Recipe::read_json(recipe_to_pretty_json(r));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, r);
}

TEST(ExportOptionsRead, MissingMembersTakeTheirDefaults) {
    // An empty object and an empty array both mean all defaults. The third text holds an unknown
    // member with nested content, which the reader has to skip as a whole without failing.
    for (const char* text : {"{}", "[]", " { \"dpi\": [1, {\"x\": 2}] } "}) {
        auto o = read_export_options_json(text);
        ASSERT_TRUE(o) << text << ": " << o.error().text();
        EXPECT_EQ(*o, ExportOptions()) << text;
    }
    // In the array form values are assigned by position, so "Png" is the format and 16 the bits.
    // Members past the end of the array keep their defaults, here quality 90.
    auto png = read_export_options_json(R"(["Png", 16])");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->format, ExportFormat::Png);
    EXPECT_EQ(png->bits, 16);
    EXPECT_EQ(png->quality, 90);

    // A variant may also be given as an object with its name as key and null as value. The border
    // may omit aspect when it is an object, and the integer 2 is accepted for its float width.
    auto full = read_export_options_json(
        R"({"format":{"Jpeg":null},"space":"Rec2020","max_edge":0,"border":{"width":2,"color":[255,255,255]},)"
        R"("ai_enlarge":4,"name_template":"{name}-web","hdr_gain_map":true})");
    ASSERT_TRUE(full) << full.error().text();
    EXPECT_EQ(full->format, ExportFormat::Jpeg);
    EXPECT_EQ(full->space, ColorSpace::Rec2020);
    // Zero is kept as a value of its own and is not turned into "no limit", which is what null
    // gives.
    EXPECT_EQ(full->max_edge, 0u);
    ASSERT_TRUE(full->border);
    EXPECT_EQ(full->border->width, 2.0f);
    EXPECT_EQ(full->border->color, (std::array<std::uint8_t, 3>{255, 255, 255}));
    EXPECT_FALSE(full->border->aspect);
    EXPECT_EQ(full->ai_enlarge, 4);
    EXPECT_EQ(full->name_template, "{name}-web");
    EXPECT_TRUE(full->hdr_gain_map);

    // As an array, a border needs all three elements, with null standing for no aspect; two
    // elements are an error in the cases below.
    auto border3 = read_export_options_json(R"({"border":[2,[0,0,0],null],"max_edge":null})");
    ASSERT_TRUE(border3) << border3.error().text();
    EXPECT_FALSE(border3->max_edge);

    ExportOptions round;
    round.border = ExportBorder{1.5f, {1, 2, 3}, std::array<std::uint32_t, 2>{16, 9}};
    round.watermark_text = "© me";
    auto back = read_export_options_json(export_options_to_pretty_json(round));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, round);
}

TEST(ExportOptionsRead, Errors) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Unlike the top-level options, a border has required members, and an empty one reports width
    // first. Integers are checked against the target type: 300 and -1 do not fit u8, and 90.0 is
    // refused for being a float. Arrays of fixed length report being too short and too long
    // differently: two colour values give "invalid length 2", four give "trailing characters". The
    // last case has 18 elements for 17 members.
    const Case cases[] = {
        {"null", "invalid type: null, expected struct ExportOptions"},
        {R"({"quality": 90.0})", "invalid type: floating point `90.0`, expected u8"},
        {R"({"quality": 300})", "invalid value: integer `300`, expected u8"},
        {R"({"quality": -1})", "invalid value: integer `-1`, expected u8"},
        {R"({"format": "jpeg"})",
         "unknown variant `jpeg`, expected one of `Jpeg`, `Png`, `Tiff`, `Webp`, `Avif`, `Jxl`, `Dng`, `Psd`"},
        {R"({"space": "srgb"})",
         "unknown variant `srgb`, expected one of `Srgb`, `DisplayP3`, `AdobeRgb`, `ProPhoto`, `Rec2020`"},
        {R"({"format": 1})", "expected value"},
        {R"({"keep_metadata": null})", "invalid type: null, expected a boolean"},
        {R"({"max_edge": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"border": {"width": 2}})", "missing field `color`"},
        {R"({"border": {}})", "missing field `width`"},
        {R"({"border": [2, [0, 0, 0]]})", "invalid length 2, expected struct ExportBorder with 3 elements"},
        {R"({"border": {"width": 2, "color": [0, 0, 0, 0]}})", "trailing characters"},
        {R"({"border": {"width": 2, "color": [0, 0]}})", "invalid length 2, expected an array of length 3"},
        {R"({"border": {"width": 2, "color": [0, 0, 256]}})", "invalid value: integer `256`, expected u8"},
        {R"({"border": {"width": 2, "color": [0, 0, 0], "aspect": [1]}})",
         "invalid length 1, expected an array of length 2"},
        {R"({"border": 5})", "invalid type: integer `5`, expected struct ExportBorder"},
        {R"({"bits": 8, "bits": 8})", "duplicate field `bits`"},
        {R"(["Jpeg",8,90,"Srgb",null,false,true,false,false,"{name}","",8,24,60,null,null,false,1])",
         "trailing characters"},
    };
    for (const auto& c : cases) {
        auto o = read_export_options_json(c.text);
        // Stops the test if the text was accepted, since the next line reads the error, which
        // exists only after a failed read.
        ASSERT_FALSE(o) << c.text;
        EXPECT_EQ(o.error().message, c.error) << c.text;
    }
}

}  // namespace
