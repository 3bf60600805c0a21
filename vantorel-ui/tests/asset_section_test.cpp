/*
 * Tests the asset picker at two levels: plain functions that turn a kind, a library and a stored
 * value into rows, labels, groups and placements, and the drawn section driven by mouse input. The
 * frame tests write a small library into a temporary folder, scan it into the app's render assets,
 * draw some frames, then work out tile positions from ImGui's window state and click there.
 * Section hosts the picker alone over its own parameters, while CardWithAssets goes through the
 * Tools tab and its history. Positions come from the last drawn frame, so a change of library or
 * parameters needs new frames before a tile is looked up.
 */
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "library_undo_fixture.hpp"
#include "tool_card_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/codecs/color/lut.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/views/edit/asset_picker.hpp"
#include "vantorel/ui/views/toast/toast.hpp"

namespace vantorel::ui_test {
namespace {

namespace ap = ui::views::asset_picker;
using Library = std::vector<codecs::assets::AssetEntry>;

// The path is put together as text and no file is written: ("luts", "ember", ".cube") gives the
// name "ember" and the path "/lib/luts/ember.cube".
codecs::assets::AssetEntry entry(const std::string& folder, const std::string& name, const std::string& ext) {
    return {name, std::filesystem::path("/lib") / folder / (name + ext)};
}

// ---- Pure rules ----

TEST(AssetKind, OnlyTheFiveToolsAssetParameterHaveAKind) {
    struct Case {
        const char* tool;
        const char* key;
        std::optional<std::string_view> kind;
        // The engine's cache kind, which is coarser than the picker's: "image" and "overlay" both
        // map to the overlay kind.
        std::optional<std::uint8_t> gpu;
    };
    // The rows without a kind cover a real tool with another key, a key that differs only in case
    // ("Asset"), a tool outside the five and empty names. Both tool and key have to match exactly.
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
        // The second lookup runs only when the first gave a kind, as dereferencing an empty
        // optional is undefined. A row without a kind therefore expects no engine kind either.
        EXPECT_EQ(kind ? ap::gpu_asset_kind(*kind) : std::nullopt, c.gpu) << c.tool;
    }
    EXPECT_EQ(ap::gpu_asset_kind("picture"), std::nullopt);
    // Every pair with a kind is a parameter of the tool table that holds an asset.
    for (const char* tool : {"sky", "overlay", "lut", "background", "match"}) {
        // The tool is looked up before its parameter is asked for, so an unknown id ends in the
        // failed assertion below and not in a null dereference.
        const ToolParam* param = tools::find(tool) ? tools::find(tool)->param("asset") : nullptr;
        ASSERT_NE(param, nullptr) << tool;
        ASSERT_NE(param->value.as_custom(), nullptr) << tool;
        EXPECT_EQ(param->value.as_custom()->kind, CustomKind::Asset) << tool;
    }
}

TEST(AssetCatalogue, TheShippedRowsInOrderWithTheirPlacements) {
    // The sizes are exact, so adding or removing a catalogue row means changing these numbers, and
    // the first and last names below if the row is at an end.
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
    // Each has_value() adds 0 or 1: 18 of the 27 overlay rows carry a placement and 9 do not.
    for (const ap::CatalogueRow& row : ap::catalogue("overlay")) placed += row.placement.has_value();
    EXPECT_EQ(placed, 18) << "every sky object has a placement";
    for (const char* kind : {"lut", "sky"})
        for (const ap::CatalogueRow& row : ap::catalogue(kind)) EXPECT_FALSE(row.placement) << row.name;
}

// The picker's order is the catalogue's and not the library's: ember, my-look, slate becomes
// ember, slate, my-look, because "my-look" has no catalogue row and goes to the end.
TEST(AssetChoices, CatalogueOrderFirstThenTheLibrarysOwnInMine) {
    // The library lists by name: "ember", "my-look", "slate".
    const Library luts{entry("luts", "ember", ".cube"), entry("luts", "my-look", ".cube"),
                       entry("luts", "slate", ".cube")};
    // A name without a catalogue row keeps its raw name as label and falls into "Mine". The third
    // field, the thumbnail, stays empty for LUTs.
    const std::vector<ap::AssetEntry> want{
        {"ember", "Ember", std::nullopt, "Warm"},
        {"slate", "Slate", std::nullopt, "Deep"},
        {"my-look", "my-look", std::nullopt, "Mine"},
    };
    // "slate" is the current value but also a library name, so it adds no extra row.
    const std::vector<ap::AssetEntry> choices = ap::asset_choices("lut", luts, "slate");
    EXPECT_EQ(choices, want);
    // Groups are listed by first appearance among the choices, which is why "Mine" moves from last
    // to first once an added file leads the list below.
    EXPECT_EQ(ap::asset_groups(choices), (std::vector<std::string>{"Warm", "Deep", "Mine"}));

    // A file added from disk comes first, in "Mine", under its stem; no thumbnail for a LUT.
    const std::vector<ap::AssetEntry> added = ap::asset_choices("lut", luts, "/home/u/looks/film.v2.cube");
    // Fatal on a wrong size, because the next lines read element 0 and build a range from begin()
    // + 1.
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

    // The lists read: each kind's own, the objects after the overlays, none for a picture tool.
    const auto same = [](const std::vector<ap::LibraryList>& got, std::vector<const Library*> want) {
        // Compares data pointers and not contents: the lists have to be views of the library's own
        // vectors, so equal copies would fail. The size check comes first to keep the index within
        // both.
        if (got.size() != want.size()) return false;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i].data() != want[i]->data() || got[i].size() != want[i]->size()) return false;
        return true;
    };
    EXPECT_TRUE(same(ap::library_lists("sky", lib), {&lib.skies}));
    EXPECT_TRUE(same(ap::library_lists("lut", lib), {&lib.luts}));
    EXPECT_TRUE(same(ap::library_lists("overlay", lib), {&lib.overlays, &lib.objects}));
    EXPECT_TRUE(ap::library_lists("image", lib).empty());
    // "object" is no kind of its own; the objects are reached only through "overlay".
    EXPECT_TRUE(ap::library_lists("object", lib).empty());
    // These lists point into `lib`, so they are valid only while its vectors stay alive and
    // unchanged.
    const std::vector<ap::LibraryList> overlays = ap::library_lists("overlay", lib);

    // All three ordering rules at once: the file held by path leads, the catalogue's "clear-noon"
    // and "dusk" follow although the library lists them the other way round, and "my-sky" ends the
    // list. Each picture is its own thumbnail.
    EXPECT_EQ(ap::asset_choices("sky", lib.skies, "/p/Own Sky.jpeg"),
              (std::vector<ap::AssetEntry>{
                  {"/p/Own Sky.jpeg", "Own Sky", "/p/Own Sky.jpeg", "Mine"},
                  {"clear-noon", "Clear noon", "/lib/skies/clear-noon.jpg", "Clear"},
                  {"dusk", "Dusk", "/lib/skies/dusk.jpg", "Evening"},
                  {"my-sky", "my-sky", "/lib/skies/my-sky.png", "Mine"},
              }));
    // Catalogue order runs across both lists: "moon-full" from the objects lands between two
    // overlays. Only the names without a row keep list order, so "spark" (overlays) precedes
    // "balloon" (objects).
    EXPECT_EQ(ap::asset_choices("overlay", overlays, ""),
              (std::vector<ap::AssetEntry>{
                  {"leak-amber", "Amber leak", "/lib/overlays/leak-amber.png", "Light leaks"},
                  {"moon-full", "Full moon", "/lib/objects/moon-full.png", "Sky objects"},
                  {"rainbow", "Rainbow", "/lib/overlays/rainbow.png", "Sky objects"},
                  {"spark", "spark", "/lib/overlays/spark.png", "Mine"},
                  {"balloon", "balloon", "/lib/objects/balloon.png", "Mine"},
              }));
    // A picture tool has no library: only the file it holds while that is a path.
    EXPECT_EQ(ap::asset_choices("image", ap::library_lists("image", lib), "/p/ref.png"),
              (std::vector<ap::AssetEntry>{{"/p/ref.png", "ref", "/p/ref.png", "Mine"}}));
    // Neither an empty value nor a relative file name counts as a held file, so a picture tool has
    // nothing to offer for them.
    EXPECT_TRUE(ap::asset_choices("image", ap::LibraryList{}, "").empty());
    EXPECT_TRUE(ap::asset_choices("image", ap::LibraryList{}, "ref.png").empty());
}

TEST(AssetLabel, CatalogueNamesThenFileStems) {
    struct Case {
        const char* kind;
        const char* value;
        const char* label;
    };
    // Only the last extension is dropped, so "film.v2.cube" gives "film.v2". A name that is
    // nothing but a leading dot and text has no extension and stays whole. "/p/folder/" ends in a
    // separator and has an empty stem, so the full value is shown.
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
    // The empty string means no filter, not a group with an empty name.
    EXPECT_EQ(ap::group_choices(choices, ""), choices);
    // The filter keeps the incoming order: "a" and "c" come out in sequence although "b" stood
    // between them.
    EXPECT_EQ(ap::group_choices(choices, "Warm"), (std::vector<ap::AssetEntry>{choices[0], choices[2]}));
    EXPECT_EQ(ap::group_choices(choices, "Mine"), (std::vector<ap::AssetEntry>{choices[3]}));
    EXPECT_TRUE(ap::group_choices(choices, "Cool").empty());
    // Group names are compared with case, so "warm" finds nothing.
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
    // A placement does not imply the sky switch: both rainbows are placed at 100, 0, 0 with sky
    // off. A name without a placement still gets "screen" and sky off.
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
        // Each field starts at a value that no row expects (blend "overlay", scale 150, x 5, y 6,
        // sky inverted), so a field the call fails to write shows up as a difference.
        json::Object params = tools::default_params("overlay");
        params.insert_or_assign("blend", json::Value("overlay"));
        params.insert_or_assign("scale", json::Value(150.0));
        params.insert_or_assign("x", json::Value(5.0));
        params.insert_or_assign("y", json::Value(6.0));
        params.insert_or_assign("sky", json::Value(!c.sky));
        // Copied before the call and changed only in the expected fields. Comparing whole objects
        // also catches a write to a parameter that should be left alone.
        json::Object want = params;
        want.insert_or_assign("blend", json::Value(c.blend));
        // Without a placement, scale, x and y have to keep 150, 5 and 6.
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

// ---- Frames ----

namespace fs = std::filesystem;
using testing::pixel_of;
using ui::theme::Palette;

// An asset library on disk: LUTs as ".cube" text, skies and overlays as small PNGs.
struct AssetFolder {
    testing::TempDir dir{"vantorel-assets"};

    // The library is found by its "luts" folder, also while it holds none.
    AssetFolder() { fs::create_directories(dir / "luts"); }
    // Writes a valid LUT that changes no colour. `name` is joined with ".cube" as text, so
    // "film.v2" gives "film.v2.cube". A folder other than "luts" is for files that a test reaches
    // by path.
    fs::path lut(const std::string& name, const std::string& folder = "luts") {
        const fs::path path = dir / folder / (name + ".cube");
        fs::create_directories(path.parent_path());
        std::ofstream out(path);
        out << "LUT_3D_SIZE 2\n";
        // Red varies fastest, as the .cube format requires: the rows run 0 0 0, 1 0 0, 0 1 0, 1 1
        // 0 and so on, 2 x 2 x 2 = 8 in all. The stream closes when the method ends, so the caller
        // can read the file at once.
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r) out << r << " " << g << " " << b << "\n";
        return path;
    }
    void luts(std::initializer_list<const char*> names) {
        for (const char* name : names) lut(name);
    }
    // The folder decides how a picture is offered: the tests use "skies", "overlays" and "objects"
    // for library entries, and names such as "photos" or "elsewhere" for files that are only
    // picked by path.
    fs::path picture(const std::string& folder, const std::string& name, std::array<std::uint8_t, 3> colour) {
        const fs::path path = dir / folder / (name + ".png");
        fs::create_directories(path.parent_path());
        testing::write_solid_png(path, 48, 32, colour);
        return path;
    }
    // Returns a snapshot by value. A file written after the scan is missing from it, which the
    // tests use to tell an added file from a library one.
    codecs::assets::RenderAssets scan() const { return codecs::assets::scan_library(dir.path()); }
};

// The active toolkit window of a section's grid (its scroll area); null when none is drawn.
ImGuiWindow* grid_window(testing::UiHarness& h, std::string_view tool) {
    // GImGui is the toolkit's current context, so the harness's own has to be set before its
    // windows are read.
    ImGui::SetCurrentContext(h.gui().context());
    // ImGui names an unnamed child window after its parent, a slash and the id as eight upper-case
    // hex digits; an id of 0x1A2B ends in "/00001A2B".
    const std::string suffix = fmt::format("/{:08X}", ap::grid_id(tool));
    // ImGui keeps windows in this list after they stop being drawn. Without the Active check, a
    // grid from an earlier frame would be found and the tests for an absent grid would fail.
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).ends_with(suffix)) return w;
    return nullptr;
}

// Where tile `i` of a grid lies: its corner and size from the grid's first tile and shape.
struct TileBox {
    ImVec2 min, max;
    ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};
// Repeats the picker's layout from its own grid_shape and kTileGap, so a change to how tiles are
// laid out has to be made here too. `i` is not checked against the number of tiles; click_tile's
// hover checks catch a position without one.
TileBox tile_box(ImGuiWindow* grid, std::string_view kind, std::size_t i) {
    // Records a failure and returns a zero box, so the test goes on to its next check and does not
    // crash on a null window.
    if (!grid) {
        ADD_FAILURE() << "no grid";
        return {};
    }
    // The cursor start already has the scroll offset taken off, so the boxes follow the content as
    // it scrolls.
    const ImVec2 start = grid->DC.CursorStartPos;
    const ap::GridShape shape = ap::grid_shape(kind, grid->WorkRect.Max.x - start.x);
    const auto columns = static_cast<std::size_t>(shape.columns);
    const float x = start.x + float(i % columns) * (shape.tile_width + ap::kTileGap);
    // The division is on whole numbers and gives the row. With two columns, 24-point tiles and a
    // gap of 4, tile 2 is in column 0 of row 1, at floor(1 * 28) = 28 points below the start.
    const float y = start.y + std::floor(float(i / columns) * (shape.tile_height + ap::kTileGap));
    return {{x, y}, {x + shape.tile_width, y + shape.tile_height}};
}

// One asset section alone in a window of the test's own, over a parameter copy the test holds.
constexpr std::uint32_t kW = 640, kH = 600;
constexpr const char* kHostName = "asset-section-host";
// Used for the host window, for the sweep in click_button and for the expected grid shape in the
// scroll test, so the three stay in step.
constexpr float kHostWidth = 260;

// Member order matters: `app` refers to what `open` holds, and `tool` is set before the
// constructor body looks up its label. The body given to the harness captures `this`, so a Section
// must stay where it was built and no frame may be drawn after it is gone.
struct Section {
    testing::UiHarness& h;
    OpenApp open;
    ui::App& app;
    std::string tool, label;
    json::Object params;
    // Counts the frames in which asset_section returned true, so one click has to add exactly one.
    int changes = 0;

    Section(testing::UiHarness& harness, std::string tool_id)
        : h(harness), open(harness), app(*open.app), tool(std::move(tool_id)) {
        // Dereferenced without a check: the id has to name a tool with an "asset" parameter.
        // kind() relies on the same.
        label = std::string(tools::find(tool)->param("asset")->label);
        params = tools::default_params(tool);
        // Runs on each frame and reads the members anew, so a test can change `params` or the app
        // between frames and see the result in the next one.
        h.set_body([this](ui::gui::Gui& gui) {
            // The fixed corner at (20, 20) is what click_button's sweep starts from.
            ImGui::SetNextWindowPos(ImVec2(20, 20));
            ImGui::SetNextWindowSize(ImVec2(kHostWidth, 520));
            ImGui::Begin(kHostName, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            if (ap::asset_section(gui, app, tool, "asset", label, params, palette())) ++changes;
            ImGui::End();
        });
    }
    const Palette& palette() const { return app.dark ? ui::theme::dark_palette() : ui::theme::light_palette(); }
    std::string kind() const { return std::string(*ap::asset_kind(tool, "asset")); }
    std::string value() const {
        const json::Value* v = params.find("asset");
        // A marker and not an empty string, because clearing the asset stores "" and the two cases
        // must not look alike.
        return v && v->as_string() ? *v->as_string() : "<not a string>";
    }
    ImGuiWindow* grid() { return grid_window(h, tool); }
    TileBox tile(std::size_t i) { return tile_box(grid(), kind(), i); }
    // A click on tile `i`, checked to land on an item of the grid.
    void click_tile(std::size_t i) {
        const ImVec2 at = tile(i).centre();
        h.move_to(at);
        ASSERT_EQ(GImGui->HoveredWindow, grid()) << "tile " << i;
        ASSERT_NE(GImGui->HoveredId, 0u) << "tile " << i;
        h.click(at);
        // Lets the section redraw with the new value, since a choice can change which tiles are
        // offered and where the next one lies.
        h.frames(2);
    }
    // A click on the caption row's button made under `text`.
    void click_button(std::string_view text) {
        // Rebuilds the button's ImGui id by hashing its text with the section's group id as seed.
        // The button has to be created under that same id in the picker, or the sweep never finds
        // it.
        const ImGuiID id = ImHashStr(text.data(), text.size(), ap::group_id(tool));
        // The button's position is not known, so the caption row is probed every 2 points, y from
        // 22 to 48 and x from 22 to 278, until the hovered id matches.
        for (float y = 22; y < 50; y += 2)
            for (float x = 22; x < 20 + kHostWidth; x += 2) {
                h.move_to(ImVec2(x, y));
                if (GImGui->HoveredId == id) {
                    h.click(ImVec2(x, y));
                    h.frames(2);
                    return;
                }
            }
        ADD_FAILURE() << "no button " << text;
    }
    std::string drawn() {
        // frame_text is given no harness, so the right context has to be current before the call.
        ImGui::SetCurrentContext(h.gui().context());
        return testing_text::frame_text().text;
    }
};

TEST(AssetSectionFrames, LutTilesInCatalogueOrderTwoColumnsWithTheCurrentOutlined) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Section s(harness, "lut");
    AssetFolder lib;
    // Written in neither catalogue nor name order, so the order of the tiles cannot come from the
    // order of creation.
    lib.luts({"slate", "ember", "my-look"});
    s.app.render_assets = lib.scan();
    s.params.insert_or_assign("asset", json::Value("slate"));
    harness.frames(3);
    ImGuiWindow* grid = s.grid();
    ASSERT_NE(grid, nullptr);
    // Three rows of two columns: 24-point rows, the scroll area as high as its two rows.
    const TileBox ember = s.tile(0), slate = s.tile(1), mine = s.tile(2);
    EXPECT_FLOAT_EQ(ember.max.y - ember.min.y, 24);
    EXPECT_FLOAT_EQ(slate.min.y, ember.min.y);
    EXPECT_GT(slate.min.x, ember.max.x);
    EXPECT_FLOAT_EQ(mine.min.x, ember.min.x);
    // Three tiles in two columns make two rows: 24 + 4 + 24 = 52 points, with no gap after the
    // last.
    EXPECT_FLOAT_EQ(grid->Size.y, 24 + 4 + 24);
    const std::string text = testing_text::without_spaces(s.drawn());
    const std::size_t at_ember = text.find("Ember"), at_slate = text.find("Slate"), at_mine = text.find("my-look");
    ASSERT_NE(at_ember, std::string::npos);
    ASSERT_NE(at_slate, std::string::npos);
    ASSERT_NE(at_mine, std::string::npos);
    // The position of a label within the frame's text stands for the order in which it was drawn.
    EXPECT_LT(at_ember, at_slate);
    EXPECT_LT(at_slate, at_mine);
    EXPECT_NE(text.find("Look"), std::string::npos) << "the caption";

    // The current tile: a 2-point accent outline over its accent_soft fill; the others 1 point of border.
    const Palette& p = s.palette();
    // Parks the pointer at (636, 596), outside the host window that ends at x 280 and y 540, so
    // that no hover colour gets into the samples.
    harness.move_to(ImVec2(kW - 4, kH - 4));
    const auto px = [&](float x, float y) { return harness.pixel(std::uint32_t(x), std::uint32_t(y)); };
    const float sx = std::floor((slate.min.x + slate.max.x) / 2), ex = std::floor((ember.min.x + ember.max.x) / 2);
    const float top = std::floor(slate.min.y);
    EXPECT_TRUE(px(sx, top).near(pixel_of(p.accent), 40)) << "outer row";
    EXPECT_TRUE(px(sx, top + 1).near(pixel_of(p.accent), 90)) << "second row";
    // The fourth cell is empty with three tiles, so this pixel is the bare panel. The fills are
    // laid over it to get the expected colours.
    const testing::Pixel panel = px(sx, std::floor(mine.centre().y));  // beside "my-look": no tile
    // Three rows down is past the 2-point outline, so this samples the fill alone.
    EXPECT_TRUE(px(sx, top + 3).near(testing::over(p.accent_soft, panel), 12)) << px(sx, top + 3);
    EXPECT_TRUE(px(ex, top + 3).near(testing::over(p.field, panel), 12)) << "a plain tile's fill";
    EXPECT_TRUE(px(ex, top).near(pixel_of(p.border), 40)) << "a plain tile's edge";
    EXPECT_FALSE(px(ex, top + 1).near(pixel_of(p.accent), 90)) << "a plain tile has one row";
    testing::keep_shot(harness, "asset_section_luts");

    // The tiles in order, each click one change of the value.
    const char* order[] = {"ember", "slate", "my-look"};
    // The value starts at "slate", so each of the three clicks moves to a different asset.
    for (std::size_t i = 0; i < 3; ++i) {
        const int before = s.changes;
        s.click_tile(i);
        EXPECT_EQ(s.value(), order[i]);
        EXPECT_EQ(s.changes, before + 1);
    }
}

TEST(AssetSectionFrames, AChoiceIsResidentAtOnceAndAZeroAmountShows) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Section s(harness, "lut");
    AssetFolder lib;
    lib.luts({"ember", "dusk"});
    s.app.render_assets = lib.scan();
    s.params.insert_or_assign("amount", json::Value(0.0));
    harness.frames(2);
    // Not loaded before the click, so finding it afterwards shows that the click itself brought it
    // in.
    ASSERT_EQ(s.app.asset_cache.table(engine::asset_kind::lut, "dusk"), nullptr);
    json::Object want = s.params;
    s.click_tile(1);  // "Ember" is warm, "Dusk" deep: Ember first
    want.insert_or_assign("asset", json::Value("dusk"));
    // An amount of 0 would leave the chosen look invisible, so the choice raises it to 100. Any
    // other amount, such as the 35 below, is kept.
    want.insert_or_assign("amount", json::Value(100.0));
    EXPECT_EQ(s.params, want);
    EXPECT_NE(s.app.asset_cache.table(engine::asset_kind::lut, "dusk"), nullptr);
    EXPECT_EQ(s.app.asset_cache.table(engine::asset_kind::lut, "ember"), nullptr) << "only what was chosen";
    // An amount already set stays; without the engine the value is stored all the same.
    s.params.insert_or_assign("amount", json::Value(35.0));
    // With no engine there is nothing to load into: the value still changes, while the cache has
    // no "ember".
    s.app.engine.reset();
    s.click_tile(0);
    EXPECT_EQ(s.value(), "ember");
    EXPECT_EQ(s.params.find("amount")->as_number()->to_f64(), 35.0);
    EXPECT_EQ(s.app.asset_cache.table(engine::asset_kind::lut, "ember"), nullptr);
}

TEST(AssetSectionFrames, AnOverlayByNameIsPlacedAndOneByPathIsNot) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Section s(harness, "overlay");
    AssetFolder lib;
    // "moon-full" is put among the overlays and not the objects. Its group and placement come from
    // its name, so the folder makes no difference.
    lib.picture("overlays", "moon-full", {230, 230, 210});
    lib.picture("overlays", "rainbow", {200, 120, 200});
    lib.picture("overlays", "my-stamp", {40, 40, 40});
    lib.picture("objects", "balloon", {220, 40, 40});
    const fs::path own = lib.picture("elsewhere", "own", {10, 200, 10});
    s.app.render_assets = lib.scan();
    // An amount of 0 and the blend "normal" both differ from what the click should store, so each
    // write can be seen.
    s.params.insert_or_assign("amount", json::Value(0.0));
    s.params.insert_or_assign("blend", json::Value("normal"));
    harness.frames(2);
    // Full moon, Rainbow (sky objects), my-stamp then balloon (Mine).
    json::Object want = s.params;
    s.click_tile(0);
    for (const auto& [k, v] : std::initializer_list<std::pair<const char*, json::Value>>{
             {"asset", "moon-full"}, {"amount", 100.0}, {"blend", "screen"}, {"scale", 22.0}, {"x", 45.0},
             {"y", -55.0}, {"sky", true}})
        want.insert_or_assign(k, v);
    EXPECT_EQ(s.params, want);
    EXPECT_EQ(s.changes, 1);
    EXPECT_NE(s.app.asset_cache.picture(engine::asset_kind::overlay, "moon-full"), nullptr);

    s.click_tile(1);
    EXPECT_EQ(s.value(), "rainbow");
    // A value that is not a boolean reads as true here and fails the comparison.
    EXPECT_EQ(s.params.find("sky")->as_bool() ? *s.params.find("sky")->as_bool() : true, false);
    // Tile 2 is "my-stamp". "balloon" has no catalogue row, so it gets the blend without a
    // placement.
    s.click_tile(3);
    EXPECT_EQ(s.value(), "balloon");
    EXPECT_EQ(*s.params.find("blend")->as_string(), "screen");
    EXPECT_NE(s.app.asset_cache.picture(engine::asset_kind::overlay, "balloon"), nullptr) << "objects load as overlays";

    // A file by its path: stored and loaded, the placement left as it is.
    s.params.insert_or_assign("asset", json::Value(own.string()));
    // "multiply" and sky on are the opposite of what an unknown name would get ("screen", sky
    // off), so defaults wrongly applied to a path would show.
    s.params.insert_or_assign("blend", json::Value("multiply"));
    s.params.insert_or_assign("sky", json::Value(true));
    s.params.insert_or_assign("amount", json::Value(50.0));
    harness.frames(2);
    want = s.params;
    // The clicked file is already the value. Nothing in the parameters differs afterwards, yet the
    // click still counts as a change.
    const int before = s.changes;
    s.click_tile(0);  // the file comes first
    EXPECT_EQ(s.params, want);
    EXPECT_EQ(s.changes, before + 1);
    EXPECT_NE(s.app.asset_cache.picture(engine::asset_kind::overlay, own.string()), nullptr);
    testing::keep_shot(harness, "asset_section_overlays");
}

TEST(AssetSectionFrames, PictureToolsStartEmptyUntilAFileIsAddedAndClearStoresTheEmptyText) {
    for (const char* tool : {"background", "match"}) {
        // A new harness and Section for each tool, so change counts start at 0 and the first tool
        // leaves no state for the second.
        VANTOREL_UI_HARNESS(harness, kW, kH);
        Section s(harness, tool);
        AssetFolder lib;
        // A library with a sky in it, so the empty grid shows that picture tools do not offer
        // library files.
        lib.picture("skies", "dusk", {20, 20, 90});
        s.app.render_assets = lib.scan();
        harness.frames(2);
        EXPECT_EQ(s.grid(), nullptr) << tool;
        EXPECT_NE(s.drawn().find(testing_text::without_spaces("Nothing here yet. Add a picture.")), std::string::npos)
            << tool;
        testing::keep_shot(harness, std::string("asset_section_empty_") + tool);

        const fs::path ref = lib.picture("photos", "Reference shot", {120, 90, 60});
        ui::dialogs::Scripted dialog;
        // The answer is queued before the click, because the section asks for a path while the
        // click is being handled.
        dialog.answer_paths({ref});
        s.click_button(ap::kAdd);
        ASSERT_EQ(dialog.requests().size(), 1u) << tool;
        EXPECT_EQ(dialog.requests()[0].filter, (ui::dialogs::Filter{"Image", {"jpg", "jpeg", "png"}}));
        EXPECT_EQ(s.value(), ref.string()) << tool;
        EXPECT_EQ(s.changes, 1) << tool;
        harness.frames(2);
        ASSERT_NE(s.grid(), nullptr) << tool;
        EXPECT_EQ(s.drawn().find(testing_text::without_spaces("Nothing here yet.")), std::string::npos);
        // Cached under the overlay kind, which is what "image" maps to in the engine.
        EXPECT_NE(s.app.asset_cache.picture(engine::asset_kind::overlay, ref.string()), nullptr) << tool;

        // "×" stores the empty text and nothing else.
        const json::Object before = s.params;
        s.click_button(ap::kClear);
        json::Object want = before;
        want.insert_or_assign("asset", json::Value(""));
        EXPECT_EQ(s.params, want) << tool;
        // One change for the added file and one for clearing it.
        EXPECT_EQ(s.changes, 2) << tool;
        harness.frames(2);
        EXPECT_EQ(s.grid(), nullptr) << "the added file is offered only while it is the value";
    }
}

TEST(AssetSectionFrames, ALutFileThatDoesNotReadIsAnErrorToastAndChangesNothing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Section s(harness, "lut");
    AssetFolder lib;
    lib.lut("ember");
    s.app.render_assets = lib.scan();
    s.params.insert_or_assign("asset", json::Value("ember"));
    const fs::path broken = lib.dir / "broken.cube";
    {
        // The inner scope closes the stream, so the text is on disk before it is read. A size of 2
        // calls for 8 rows and only one is written.
        std::ofstream out(broken);
        out << "LUT_3D_SIZE 2\n0 0 0\n";
    }
    // Read directly with the same codec to get the message that the status text has to contain. A
    // false result means that it holds an error.
    const auto error = codecs::lut::read_cube_file(broken);
    ASSERT_FALSE(error);
    harness.frames(2);
    const json::Object before = s.params;
    ui::dialogs::Scripted dialog;
    dialog.answer_paths({broken});
    s.click_button(ap::kAdd);
    ASSERT_EQ(dialog.requests().size(), 1u);
    EXPECT_EQ(dialog.requests()[0].filter, (ui::dialogs::Filter{"3D LUT", {"cube"}}));
    EXPECT_EQ(s.params, before);
    EXPECT_EQ(s.changes, 0);
    EXPECT_EQ(s.app.status_text, "Could not read " + broken.string() + ": " + error.error().message());
    EXPECT_TRUE(ui::views::is_error_status(s.app.status_text));
    EXPECT_EQ(s.app.busy_text, "") << "the busy text gates other work";

    // A good file is picked and offered first, under its stem.
    const fs::path good = lib.lut("film.v2");
    // Emptied so that the check after the second pick shows no new error, and not the old one.
    s.app.status_text.clear();
    dialog.answer_paths({good});
    s.click_button(ap::kAdd);
    EXPECT_EQ(s.value(), good.string());
    EXPECT_EQ(s.app.status_text, "");
    harness.frames(2);
    EXPECT_NE(s.drawn().find("film.v2"), std::string::npos);
}

TEST(AssetSectionFrames, AStoredPathIsATileOnlyWhileItNamesAFileOfTheKind) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Section s(harness, "lut");
    AssetFolder lib;
    lib.lut("ember");
    s.app.render_assets = lib.scan();
    const fs::path good = lib.lut("kept-look", "mine");
    // Each fails in one way: a regular file with the wrong extension, a folder with the right one,
    // and a named pipe with the right one. Opening a pipe to read waits for a writer, so a check
    // that opened it would hang the frame.
    const fs::path text = lib.dir / "notes-look.txt", folder = lib.dir / "folder-look.cube",
                   fifo = lib.dir / "pipe-look.cube";
    std::ofstream(text) << "LUT_3D_SIZE 2\n";
    fs::create_directories(folder);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path value;
        bool offered;
    };
    // The last path leads to the same file as `good`, but through "..", and is not offered in that
    // form.
    const Case cases[] = {
        {good, true},
        {text, false},
        {folder, false},
        {fifo, false},
        {lib.dir / "gone-look.cube", false},
        {lib.dir / "luts" / ".." / "mine" / "kept-look.cube", false},
    };
    for (const Case& c : cases) {
        s.params.insert_or_assign("asset", json::Value(c.value.string()));
        harness.frames(2);
        // The grid stays in every case because "ember" is in the library.
        ASSERT_NE(s.grid(), nullptr) << c.value;
        const std::string text_drawn = s.drawn();
        EXPECT_EQ(text_drawn.find(c.value.stem().string()) != std::string::npos, c.offered) << c.value;
        // At most two tiles, "ember" and the stored file, share one row of two columns, so the
        // height is 24 whether or not the file is offered.
        EXPECT_EQ(s.grid()->Size.y, 24) << "one row";
        // The stored value can always be cleared.
        EXPECT_NE(text_drawn.find(std::string(ap::kClear)), std::string::npos) << c.value;
    }
}

TEST(AssetSectionFrames, TheGroupShownAndAGroupThatIsGone) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Section s(harness, "lut");
    AssetFolder lib;
    lib.luts({"ember", "slate", "dusk"});
    s.app.render_assets = lib.scan();
    // The same id keys the stored group in the toolkit's memory and seeds the buttons' ids in
    // click_button.
    const ImGuiID id = ap::group_id("lut");
    s.h.gui().memory().insert<std::string>(id, "Deep");
    harness.frames(2);
    // Tells filtered from unfiltered: with "Deep" tile 1 is "slate", while without it the order is
    // ember, dusk, slate and tile 1 would be "dusk".
    s.click_tile(1);
    EXPECT_EQ(s.value(), "slate") << "Deep: Dusk, Slate";
    EXPECT_EQ(s.grid()->Size.y, 24) << "one row";

    // The library changes under a stored group: the note, until another group is chosen.
    s.h.gui().memory().insert<std::string>(id, "Cool");
    harness.frames(2);
    EXPECT_EQ(s.grid(), nullptr);
    EXPECT_NE(s.drawn().find(testing_text::without_spaces("Nothing here yet. Add a .cube file.")), std::string::npos);
    ASSERT_NE(s.h.gui().memory().get<std::string>(id), nullptr);
    EXPECT_EQ(*s.h.gui().memory().get<std::string>(id), "Cool") << "kept while the drop-down can change it";

    // With one group left there is no drop-down to leave it: everything shows again.
    s.app.render_assets.luts.erase(s.app.render_assets.luts.begin());  // "dusk"
    s.app.render_assets.luts.pop_back();                                // "slate"
    s.params.insert_or_assign("asset", json::Value(""));
    harness.frames(2);
    ASSERT_NE(s.grid(), nullptr);
    // With a single group the stored "Cool" no longer applies and the empty string, meaning all,
    // is returned.
    EXPECT_EQ(ap::stored_group(s.h.gui(), id), "");
    s.click_tile(0);
    EXPECT_EQ(s.value(), "ember");
}

TEST(AssetSectionFrames, TheScrollAreaIsNeverTallerThan168Points) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Section s(harness, "sky");
    AssetFolder lib;
    // Two-digit numbers keep name order and number order the same. The red value peaks at 39 * 6 =
    // 234, so it fits in a byte.
    for (int i = 0; i < 40; ++i) lib.picture("skies", fmt::format("sky-{:02}", i), {uint8_t(i * 6), 90, 160});
    s.app.render_assets = lib.scan();
    harness.frames(3);
    ASSERT_NE(s.grid(), nullptr);
    EXPECT_FLOAT_EQ(s.grid()->Size.y, ap::kGridMaxHeight);
    EXPECT_GT(s.grid()->ContentSize.y, ap::kGridMaxHeight) << "the rest scrolls";
    testing::keep_shot(harness, "asset_section_skies_scroll");
    // A short list takes only its rows.
    s.app.render_assets.skies.resize(3);
    harness.frames(2);
    // The inner width is the host's 260 points less the window padding on both sides. Three tiles
    // have to fit in one row at that width for the height check to hold.
    const ap::GridShape shape = ap::grid_shape("sky", kHostWidth - 2 * ImGui::GetStyle().WindowPadding.x);
    // The area's height is rounded up to a whole point, hence the ceil and the 1-point tolerance.
    EXPECT_NEAR(s.grid()->Size.y, std::ceil(shape.tile_height), 1.0);
}

// ---- In the Tools tab ----

struct CardWithAssets : tools_fixture::ToolsApp {
    AssetFolder lib;
    std::string tool;

    CardWithAssets(testing::UiHarness& harness, std::string tool_id) : ToolsApp(harness), tool(std::move(tool_id)) {
        // Narrows the tab to the one tool and opens only its section, so that its grid is drawn.
        app.tool_search = tool;
        app.open_tool_sections = {tool};
    }
    // Call this after the files are written and the recipe is set: it scans once and then draws
    // the frames that tile() measures.
    void show() {
        app.render_assets = lib.scan();
        h.frames(3);
    }
    TileBox tile(std::size_t i) { return tile_box(grid_window(h, tool), *ap::asset_kind(tool, "asset"), i); }
};

TEST(AssetSectionCard, AChoiceIsOneStepUnderTheToolsLabelWithItsPlacement) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    CardWithAssets t(harness, "overlay");
    t.lib.picture("overlays", "moon-full", {230, 230, 210});
    t.lib.picture("overlays", "leak-rose", {230, 120, 150});
    json::Object params = tools::default_params("overlay");
    params.insert_or_assign("amount", json::Value(0.0));
    Recipe r;
    r.edits.push_back(Edit::new_("overlay", params));
    t.set_recipe(r);
    t.show();
    // Counted after the set-up, so only the click can account for the difference.
    const std::size_t steps = t.steps();
    ImGuiWindow* grid = grid_window(harness, "overlay");
    ASSERT_NE(grid, nullptr);
    EXPECT_LE(grid->Size.y, ap::kGridMaxHeight);
    // Rose leak (light leaks) comes before Full moon (sky objects).
    const ImVec2 moon = t.tile(1).centre();
    harness.move_to(moon);
    // Makes sure that the point is over the grid and not covered by another part of the full app
    // before the click is sent.
    ASSERT_EQ(GImGui->HoveredWindow, grid);
    harness.click(moon);
    harness.frames(3);
    // The choice writes seven parameters, but it has to be undone as a whole, so the history grows
    // by one step and not by seven.
    ASSERT_EQ(t.steps(), steps + 1);
    EXPECT_EQ(t.app.history_rows.front().label, "Overlay");
    json::Object want = params;
    for (const auto& [k, v] : std::initializer_list<std::pair<const char*, json::Value>>{
             {"asset", "moon-full"}, {"amount", 100.0}, {"blend", "screen"}, {"scale", 22.0}, {"x", 45.0},
             {"y", -55.0}, {"sky", true}})
        want.insert_or_assign(k, v);
    EXPECT_EQ(tools_fixture::first(t.app, "overlay")->params, want);
    EXPECT_NE(t.app.asset_cache.picture(engine::asset_kind::overlay, "moon-full"), nullptr);
    testing::keep_shot(harness, "asset_section_overlay_card");
}

}  // namespace
}  // namespace vantorel::ui_test
