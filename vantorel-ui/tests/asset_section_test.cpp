#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/ui/views/edit/asset_picker.hpp"

namespace vantorel::ui_test {
namespace {

namespace ap = ui::views::asset_picker;
using Library = std::vector<codecs::assets::AssetEntry>;

codecs::assets::AssetEntry entry(const std::string& folder, const std::string& name, const std::string& ext) {
    return {name, std::filesystem::path("/lib") / folder / (name + ext)};
}

// ---- Pure rules ----

TEST(AssetKind, OnlyTheFiveToolsAssetParameterHaveAKind) {
    struct Case {
        const char* tool;
        const char* key;
        std::optional<std::string_view> kind;
        std::optional<std::uint8_t> gpu;
    };
    const Case cases[] = {
        {"sky", "asset", "sky", engine::asset_kind::sky},
        {"overlay", "asset", "overlay", engine::asset_kind::overlay},
        {"lut", "asset", "lut", engine::asset_kind::lut},
        {"background", "asset", "image", engine::asset_kind::overlay},
        {"match", "asset", "image", engine::asset_kind::overlay},
        {"erase", "result", std::nullopt, std::nullopt},
        {"erase", "maskAsset", std::nullopt, std::nullopt},
        {"sky", "amount", std::nullopt, std::nullopt},
        {"lut", "Asset", std::nullopt, std::nullopt},
        {"light", "asset", std::nullopt, std::nullopt},
        {"", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto kind = ap::asset_kind(c.tool, c.key);
        EXPECT_EQ(kind, c.kind) << c.tool << " " << c.key;
        EXPECT_EQ(kind ? ap::gpu_asset_kind(*kind) : std::nullopt, c.gpu) << c.tool;
    }
    EXPECT_EQ(ap::gpu_asset_kind("picture"), std::nullopt);
    // Every pair with a kind is a parameter of the tool table that holds an asset.
    for (const char* tool : {"sky", "overlay", "lut", "background", "match"}) {
        const ToolParam* param = tools::find(tool) ? tools::find(tool)->param("asset") : nullptr;
        ASSERT_NE(param, nullptr) << tool;
        ASSERT_NE(param->value.as_custom(), nullptr) << tool;
        EXPECT_EQ(param->value.as_custom()->kind, CustomKind::Asset) << tool;
    }
}

TEST(AssetCatalogue, TheShippedRowsInOrderWithTheirPlacements) {
    EXPECT_EQ(ap::catalogue("lut").size(), 12u);
    EXPECT_EQ(ap::catalogue("sky").size(), 16u);
    EXPECT_EQ(ap::catalogue("overlay").size(), 27u);
    EXPECT_TRUE(ap::catalogue("image").empty());
    EXPECT_EQ(ap::catalogue("lut").front().name, "linen");
    EXPECT_EQ(ap::catalogue("lut").back().name, "slate");
    EXPECT_EQ(ap::catalogue("sky").front().name, "clear-noon");
    EXPECT_EQ(ap::catalogue("sky").back().label, "Aurora");
    EXPECT_EQ(ap::catalogue("overlay").back().name, "cloud-wisp");
    int placed = 0;
    for (const ap::CatalogueRow& row : ap::catalogue("overlay")) placed += row.placement.has_value();
    EXPECT_EQ(placed, 18) << "every sky object has a placement";
    for (const char* kind : {"lut", "sky"})
        for (const ap::CatalogueRow& row : ap::catalogue(kind)) EXPECT_FALSE(row.placement) << row.name;
}

TEST(AssetChoices, CatalogueOrderFirstThenTheLibrarysOwnInMine) {
    // The library lists by name: "ember", "my-look", "slate".
    const Library luts{entry("luts", "ember", ".cube"), entry("luts", "my-look", ".cube"),
                       entry("luts", "slate", ".cube")};
    const std::vector<ap::AssetEntry> want{
        {"ember", "Ember", std::nullopt, "Warm"},
        {"slate", "Slate", std::nullopt, "Deep"},
        {"my-look", "my-look", std::nullopt, "Mine"},
    };
    const std::vector<ap::AssetEntry> choices = ap::asset_choices("lut", luts, "slate");
    EXPECT_EQ(choices, want);
    EXPECT_EQ(ap::asset_groups(choices), (std::vector<std::string>{"Warm", "Deep", "Mine"}));

    // A file added from disk comes first, in "Mine", under its stem; no thumbnail for a LUT.
    const std::vector<ap::AssetEntry> added = ap::asset_choices("lut", luts, "/home/u/looks/film.v2.cube");
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(added[0], (ap::AssetEntry{"/home/u/looks/film.v2.cube", "film.v2", std::nullopt, "Mine"}));
    EXPECT_EQ(std::vector<ap::AssetEntry>(added.begin() + 1, added.end()), want);
    EXPECT_EQ(ap::asset_groups(added), (std::vector<std::string>{"Mine", "Warm", "Deep"}));
    // A relative or unknown name adds nothing.
    EXPECT_EQ(ap::asset_choices("lut", luts, "looks/film.cube"), want);
    EXPECT_EQ(ap::asset_choices("lut", luts, "gone"), want);
}

TEST(AssetChoices, PicturesCarryThumbnailsAndOverlaysAreFollowedByObjects) {
    codecs::assets::RenderAssets lib;
    lib.skies = {entry("skies", "dusk", ".jpg"), entry("skies", "my-sky", ".png"), entry("skies", "clear-noon", ".jpg")};
    lib.overlays = {entry("overlays", "rainbow", ".png"), entry("overlays", "spark", ".png"),
                    entry("overlays", "leak-amber", ".png")};
    lib.objects = {entry("objects", "balloon", ".png"), entry("objects", "moon-full", ".png")};
    lib.luts = {entry("luts", "ember", ".cube")};

    EXPECT_EQ(ap::library_entries("sky", lib), lib.skies);
    EXPECT_EQ(ap::library_entries("lut", lib), lib.luts);
    EXPECT_EQ(ap::library_entries("image", lib), Library{});
    const Library overlays = ap::library_entries("overlay", lib);
    ASSERT_EQ(overlays.size(), 5u);
    EXPECT_EQ(overlays[2].name, "leak-amber");
    EXPECT_EQ(overlays[3].name, "balloon");

    EXPECT_EQ(ap::asset_choices("sky", lib.skies, "/p/Own Sky.jpeg"),
              (std::vector<ap::AssetEntry>{
                  {"/p/Own Sky.jpeg", "Own Sky", "/p/Own Sky.jpeg", "Mine"},
                  {"clear-noon", "Clear noon", "/lib/skies/clear-noon.jpg", "Clear"},
                  {"dusk", "Dusk", "/lib/skies/dusk.jpg", "Evening"},
                  {"my-sky", "my-sky", "/lib/skies/my-sky.png", "Mine"},
              }));
    EXPECT_EQ(ap::asset_choices("overlay", overlays, ""),
              (std::vector<ap::AssetEntry>{
                  {"leak-amber", "Amber leak", "/lib/overlays/leak-amber.png", "Light leaks"},
                  {"moon-full", "Full moon", "/lib/objects/moon-full.png", "Sky objects"},
                  {"rainbow", "Rainbow", "/lib/overlays/rainbow.png", "Sky objects"},
                  {"spark", "spark", "/lib/overlays/spark.png", "Mine"},
                  {"balloon", "balloon", "/lib/objects/balloon.png", "Mine"},
              }));
    // A picture tool has no library: only the file it holds while that is a path.
    EXPECT_EQ(ap::asset_choices("image", ap::library_entries("image", lib), "/p/ref.png"),
              (std::vector<ap::AssetEntry>{{"/p/ref.png", "ref", "/p/ref.png", "Mine"}}));
    EXPECT_TRUE(ap::asset_choices("image", {}, "").empty());
    EXPECT_TRUE(ap::asset_choices("image", {}, "ref.png").empty());
}

TEST(AssetLabel, CatalogueNamesThenFileStems) {
    struct Case {
        const char* kind;
        const char* value;
        const char* label;
    };
    const Case cases[] = {
        {"overlay", "moon-full", "Full moon"},
        {"overlay", "lightning-wide", "Lightning across the sky"},
        {"sky", "dusk", "Dusk"},
        {"lut", "dusk", "Dusk"},
        {"sky", "moon-full", "moon-full"},  // another kind's name
        {"image", "rainbow", "rainbow"},
        {"lut", "/looks/film.v2.cube", "film.v2"},
        {"sky", "/p/archive.tar.png", "archive.tar"},
        {"lut", "/looks/.cube", ".cube"},
        {"sky", ".hidden", ".hidden"},
        {"image", "/p/ref", "ref"},
        {"image", "/p/folder/", "/p/folder/"},
        {"lut", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ap::asset_label(c.kind, c.value), c.label) << c.kind << " " << c.value;
}

TEST(GroupChoices, AllForNoGroupTheGroupsOwnInOrderNoneForAnUnknownOne) {
    const std::vector<ap::AssetEntry> choices{
        {"a", "A", std::nullopt, "Warm"},
        {"b", "B", std::nullopt, "Deep"},
        {"c", "C", std::nullopt, "Warm"},
        {"d", "D", std::nullopt, "Mine"},
    };
    EXPECT_EQ(ap::group_choices(choices, ""), choices);
    EXPECT_EQ(ap::group_choices(choices, "Warm"), (std::vector<ap::AssetEntry>{choices[0], choices[2]}));
    EXPECT_EQ(ap::group_choices(choices, "Mine"), (std::vector<ap::AssetEntry>{choices[3]}));
    EXPECT_TRUE(ap::group_choices(choices, "Cool").empty());
    EXPECT_TRUE(ap::group_choices(choices, "warm").empty());
    EXPECT_TRUE(ap::group_choices({}, "").empty());
    EXPECT_EQ(ap::asset_groups(choices), (std::vector<std::string>{"Warm", "Deep", "Mine"}));
    EXPECT_TRUE(ap::asset_groups({}).empty());
}

TEST(OverlayDefaults, BuiltInPlacementsAndTheSkySwitch) {
    struct Case {
        const char* name;
        const char* blend;
        std::optional<std::array<double, 3>> scale_x_y;  // none: left as they were
        bool sky;
    };
    const Case cases[] = {
        {"moon-full", "screen", std::array{22.0, 45.0, -55.0}, true},
        {"moon-crescent", "screen", std::array{22.0, 50.0, -60.0}, true},
        {"moon-rising", "screen", std::array{30.0, -30.0, 20.0}, true},
        {"planet-giant", "screen", std::array{30.0, -40.0, -50.0}, true},
        {"birds-geese", "multiply", std::array{60.0, 20.0, -50.0}, true},
        {"birds-flock", "multiply", std::array{80.0, 0.0, -45.0}, true},
        {"cloud-wisp", "screen", std::array{90.0, 0.0, -50.0}, true},
        {"rainbow", "screen", std::array{100.0, 0.0, 0.0}, false},
        {"rainbow-double", "screen", std::array{100.0, 0.0, 0.0}, false},
        {"bokeh-warm", "screen", std::nullopt, false},  // a row without a placement
        {"my-stamp", "screen", std::nullopt, false},    // the library's own
    };
    for (const Case& c : cases) {
        json::Object params = tools::default_params("overlay");
        params.insert_or_assign("blend", json::Value("overlay"));
        params.insert_or_assign("scale", json::Value(150.0));
        params.insert_or_assign("x", json::Value(5.0));
        params.insert_or_assign("y", json::Value(6.0));
        params.insert_or_assign("sky", json::Value(!c.sky));
        json::Object want = params;
        want.insert_or_assign("blend", json::Value(c.blend));
        if (c.scale_x_y) {
            want.insert_or_assign("scale", json::Value((*c.scale_x_y)[0]));
            want.insert_or_assign("x", json::Value((*c.scale_x_y)[1]));
            want.insert_or_assign("y", json::Value((*c.scale_x_y)[2]));
        }
        want.insert_or_assign("sky", json::Value(c.sky));
        ap::overlay_defaults(c.name, params);
        EXPECT_EQ(params, want) << c.name;
    }
}

}  // namespace
}  // namespace vantorel::ui_test
