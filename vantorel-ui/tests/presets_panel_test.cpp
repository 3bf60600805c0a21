/*
 * Tests the presets panel at two levels. The first group calls the row, filter, section and
 * file-name functions directly and draws single rows in a small window. The second drives a whole
 * app through simulated clicks, typing and drags, then checks the drawn pixels, the app's state
 * and the files beside the catalog. PresetsApp sets the app up and finds controls by scanning
 * columns of pixels for palette colours, so its positions hold for the last drawn frame: a test
 * that changes state must draw frames before it measures or clicks.
 */
#include "vantorel/ui/views/edit/presets_panel.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui_shots.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/preset_file.hpp"
#include "vantorel/contract/recipe_writer.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace views = ui::views;
using testing::pixel_of;

// The parking spot (700, 450) used throughout lies on the canvas of a window this size, well away
// from the left panel.
constexpr std::uint32_t kW = 1440, kH = 900;

// The id must name a built-in look, because the result of the search is dereferenced without a
// check.
const BuiltinPreset& look(std::string_view id) { return *presets::find_builtin(id); }

// The recipe's JSON with every edit id emptied: fresh ids differ in every application.
std::string without_ids(Recipe r) {
    // The recipe came in by value, so the caller's edits keep their ids.
    for (Edit& e : r.edits) e.id.clear();
    return recipe_to_json(r);
}

// The recipe is copied out of a built-in look, so the user preset and that look share edits but
// not storage.
UserPreset user_preset(std::string id, std::string name, std::string category, std::string_view look_id) {
    return UserPreset{std::move(id), std::move(name), std::move(category), look(look_id).recipe};
}

// A file that cannot be read gives a text no expected content equals, so a comparison fails with a
// readable value.
std::string read_text(const fs::path& p) { return files::read_file(p).value_or("<missing>"); }

// An App in the Edit view over one quadrant JPEG (red, green / blue, light grey), rendered, with the
// Presets tab clicked.
struct PresetsApp {
    // Declared before the app, so that the app is destroyed first and its library folder outlives
    // it.
    Library lib;
    std::unique_ptr<ui::App> app;
    // Stays 0 when the import added nothing.
    std::int64_t photo = 0;
    testing::UiHarness& harness;

    // Imports the photo, makes the app, waits for the first render and then opens the tab, in this
    // order, so a test starts with both the photo and the panel drawn. googletest's ASSERT macros
    // cannot be used in a constructor, so the checks here are EXPECTs.
    explicit PresetsApp(testing::UiHarness& h, bool dark = true) : harness(h) {
        const fs::path file = lib.photos / "quadrants.jpg";
        testing::write_quadrants(file);
        {
            // This catalog object lives only in the inner block and is gone before the app is made
            // over the same library.
            auto cat = catalog::Catalog::open(lib.catalog);
            EXPECT_TRUE(cat);
            const std::vector<fs::path> files = {fs::canonical(file)};
            auto report = catalog::import::import_files(*cat, files);
            EXPECT_TRUE(report && report->added.size() == 1);
            if (report && !report->added.empty()) photo = report->added[0];
        }
        auto o = lib.options();
        o.view = ui::ViewMode::Edit;
        auto made = make_app(h, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
        app->dark = dark;
        // The body holds this object's address, so the fixture must stay where it is for as long
        // as the harness draws frames.
        h.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {true}); });
        rendered();
        h.click(tab(2));
        EXPECT_EQ(app->edit.left_tab, 2);
        // One more frame with the tab already chosen, so that body() and the pixel scans see the
        // panel.
        h.frame();
    }

    static ImVec2 tab(int i) {
        // Three equal tabs with two gaps of 4 share 228 points: each is 220 / 3 = 73.3 wide, so
        // tab 2 has its middle at 10 + 2 * 77.3 + 36.7 = 201.3.
        const float w = (228.0f - 8) / 3;
        return ImVec2(10 + i * (w + 4) + w / 2, 60);
    }

    // Frames until the open photo's preview is rendered and clean.
    bool rendered() {
        // Gives up after 500 frames, which is at least 2.5 seconds of sleeping. A texture that
        // belongs to another photo does not count as rendered.
        for (int i = 0; i < 500; ++i) {
            harness.frame();
            if (app->display_texture && app->display_texture->photo == photo && !app->preview_dirty) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The tab body's scroll area.
    ImGuiWindow* body() const {
        // GImGui is the current context, so the harness's own must be made current before its
        // windows are listed.
        ImGui::SetCurrentContext(harness.gui().context());
        // ImGui keeps windows it no longer draws in this list, hence the Active test. A child
        // window's name also contains its parent's name and a hash, so the id is searched for
        // inside the name. The result is null while no tab body is drawn.
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find(views::kLeftTabBodyId) != std::string_view::npos) return w;
        return nullptr;
    }
    // Both edges are read afresh at each call, since a scroll bar that comes or goes moves the
    // right one. The tab body must be drawn, as body() is not checked for null.
    float left() const { return body()->WorkRect.Min.x; }
    float right() const { return body()->WorkRect.Max.x; }

    // Runs of the colour down the column at x from the body's top: (first, last) rows.
    std::vector<std::pair<int, int>> runs(float x, testing::Pixel want, int min_length) {
        std::vector<std::pair<int, int>> out;
        const int top = int(body()->InnerRect.Min.y), bottom = int(body()->InnerRect.Max.y);
        int start = -1;
        // Goes one step past the last row to close a run that reaches the bottom edge; the y <
        // bottom test comes first, so no pixel is read there.
        for (int y = top; y <= bottom; ++y) {
            const bool in = y < bottom && harness.pixel(std::uint32_t(x), std::uint32_t(y)) == want;
            if (in && start < 0) start = y;
            if (!in && start >= 0) {
                // Here y is the first row after the run: a start of 100 and y = 130 is a length of
                // 30, stored as (100, 129).
                if (y - start >= min_length) out.emplace_back(start, y - 1);
                start = -1;
            }
        }
        return out;
    }
    // The preset rows' middles, top down, as drawn now (the pointer parked on the canvas first).
    // (Buttons and chips are 22 high, rows taller.)
    std::vector<std::pair<int, int>> row_runs(const ui::theme::Palette& p) {
        std::vector<std::pair<int, int>> out;
        // Lengths from 28 to 60 pass, which leaves out the 22-high buttons as well as taller areas
        // of the same colour. Only the plain surface colour is looked for, so a suggested row with
        // its accent tint is not among the results.
        for (auto [a, b] : runs(left() + 2, pixel_of(p.surface), 28))
            if (b - a < 60) out.emplace_back(a, b);
        return out;
    }
    std::vector<float> rows(const ui::theme::Palette& p) {
        std::vector<float> mids;
        // A run (100, 129) gives 114.5.
        for (auto [a, b] : row_runs(p)) mids.push_back((a + b) / 2.0f);
        return mids;
    }
    // The middles of a row's buttons: Apply, the star, the export and (user presets) the delete icon.
    struct Buttons {
        ImVec2 apply, star, export_, remove;
    };
    Buttons buttons(float y, bool user) {
        ImGui::SetCurrentContext(harness.gui().context());
        // Works from the right edge leftwards, with r as the right edge of the next button. With
        // icons 17 wide on a built-in row, the export's middle is 16.5 from the panel's right
        // edge, the star's 35.5, and "Apply" ends at 48. A user row has the delete icon first,
        // which shifts the others 19 to the left.
        const float icon = ui::widgets::icon_button_size(11).x;
        float r = right() - 8;
        // Zeroed, so remove stays (0, 0) for a built-in row, which has no delete icon.
        Buttons b{};
        if (user) {
            b.remove = ImVec2(r - icon / 2, y);
            r -= icon + 2;
        }
        b.export_ = ImVec2(r - icon / 2, y);
        r -= icon + 2;
        b.star = ImVec2(r - icon / 2, y);
        r -= icon + 2 + 2;
        b.apply = ImVec2(r - ui::widgets::theme_button_size("Apply").x / 2, y);
        return b;
    }
    // The two text fields and the slider: the field-coloured runs at the left, top down.
    std::vector<float> fields(const ui::theme::Palette& p) {
        std::vector<float> mids;
        // Callers rely on the order: 0 is the name field, 1 the search field and 2 the slider.
        for (auto [a, b] : runs(left() + 3, pixel_of(p.field), 12)) mids.push_back((a + b) / 2.0f);
        return mids;
    }
    ImVec2 save_button(const ui::theme::Palette& p) {
        ImGui::SetCurrentContext(harness.gui().context());
        // The button shares the name field's line, so its height on screen comes from that field;
        // at() throws when no field was found instead of giving a wrong place to click.
        const float x = right() - views::kSaveButtonRoom + 6 + ui::widgets::theme_button_size("Save").x / 2;
        return ImVec2(x, fields(p).at(0));
    }
    // "Remove": at the right edge of the status row, 8 above the first row.
    ImVec2 remove_button(const ui::theme::Palette& p) {
        ImGui::SetCurrentContext(harness.gui().context());
        // A run starts inside the row's one-pixel border, so the row's outer top is one pixel
        // higher.
        const float first_top = float(row_runs(p).at(0).first - 1);
        const ImVec2 size = ui::widgets::theme_button_size("Remove");
        // For a run that starts at 300 and a button 22 high, the middle is at 299 - 8 - 11 = 280.
        // The list must show at least one untinted row for this to work.
        return ImVec2(right() - size.x / 2, first_top - 8 - size.y / 2);
    }
    // Shows only the rows of a search text (typed into the state, as the field holds it).
    // Two frames: the scroll bar follows the list's height a frame late, and the rows' width with it.
    void search(std::string text) {
        app->preset_search = std::move(text);
        harness.frames(2);
    }
    // Shows the look's row alone: its name and group.
    void search(const BuiltinPreset& b) { search(fmt::format("{} {}", b.name, b.group)); }
    // Clicks the look's "Apply", then takes the pointer off the list.
    void apply(const BuiltinPreset& b, const ui::theme::Palette& p) {
        // The search text stays set afterwards, so later calls of rows() in the same test still
        // see only this look until the test searches for something else.
        search(b);
        const auto found = rows(p);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_FALSE(found.empty()) << b.name;
        harness.click(buttons(found[0], false).apply);
        // Leaving the row ends its preview, so that the status text and the canvas show the
        // applied recipe.
        harness.move_to(ImVec2(700, 450));
        harness.frame();
    }
    // The red quadrant's middle in the display texture and in the small copy.
    std::array<std::uint8_t, 3> display_red() {
        // Reads back the texture on show, so a preview is included. Call it after rendered(),
        // since the texture must exist.
        auto px = app->engine->read_texture(app->display_texture->texture, 4);
        EXPECT_TRUE(px);
        const std::uint32_t w = app->display_texture->width, h = app->display_texture->height;
        // Four bytes a pixel, a quarter of the way down and across. In a 400 by 200 texture that
        // is row 50, column 100: (50 * 400 + 100) * 4 = 80400.
        const std::size_t i = (std::size_t(h / 4) * w + w / 4) * 4;
        return {(*px)[i], (*px)[i + 1], (*px)[i + 2]};
    }
    std::array<std::uint8_t, 3> copy_red() const {
        // The same spot in the copy held in memory, which a preview is expected to leave alone;
        // at() throws if the copy has no pixels yet.
        const auto& c = app->preview_copies;
        const std::size_t i = (std::size_t(c.preview_height / 4) * c.preview_width + c.preview_width / 4) * 4;
        return {c.preview_pixels.at(i), c.preview_pixels.at(i + 1), c.preview_pixels.at(i + 2)};
    }
    // Counts the rows stored in the catalog file, not the app's own list, so a step must have been
    // written to count.
    std::int64_t history_rows() const { return count_rows(lib.catalog, "SELECT COUNT(*) FROM history"); }
};

bool greyish(std::array<std::uint8_t, 3> c) {
    // The channels may lie up to 6 apart: (120, 124, 126) passes and (120, 124, 127) does not.
    const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
    return hi - lo <= 6;
}
// The sums are computed as int and cannot wrap: with green at 200, red would have to exceed 260,
// so the answer is no.
bool reddish(std::array<std::uint8_t, 3> c) { return c[0] > c[1] + 60 && c[0] > c[2] + 60; }

// ---- Rows, categories and the filter ----

TEST(PresetsPanelRows, UserPresetsFirstThenTheLooksAndTheCategoriesInTheirOrder) {
    // "Holiday" occurs twice to show that a category is listed once, and "Portrait" is the name of
    // a built-in group too.
    const std::vector<UserPreset> user = {user_preset("n1", "Mine", "Portrait", "bw-plain"),
                                          user_preset("n2", "Trip", "Holiday", "film-linen"),
                                          user_preset("n3", "Trip 2", "Holiday", "film-linen"),
                                          user_preset("n4", "Plain", "My presets", "bw-plain")};
    // The rows hold pointers to the recipes, so the user list must outlive them and must not grow
    // while they are in use.
    const auto rows = views::preset_rows(user, presets::builtin());
    ASSERT_EQ(rows.size(), 4 + presets::builtin().size());
    // Pins the number of looks; adding or removing one means changing it here.
    EXPECT_EQ(presets::builtin().size(), 78u);
    EXPECT_EQ(rows[0].id, "n1");
    EXPECT_EQ(rows[1].group, "Holiday");
    EXPECT_TRUE(rows[3].is_user);
    EXPECT_EQ(rows[3].recipe, &user[3].recipe) << "rows point at the presets";
    EXPECT_FALSE(rows[4].is_user);
    EXPECT_EQ(rows[4].id, presets::builtin()[0].id);
    EXPECT_EQ(rows.back().recipe, &presets::builtin().back().recipe);

    // "Portrait" comes again among the twelve groups: they are added whatever came before.
    const std::vector<std::string_view> expected = {
        "All", "Favorites", "Portrait", "Holiday", "My presets", "Everyday", "Portrait", "Landscape", "Golden light",
        "Night and city", "Film moods", "Black and white", "Travel", "Food", "Product", "Interiors", "Creative"};
    // 17 entries: "All" and "Favorites", three different user categories in order of first
    // appearance, then the twelve groups.
    EXPECT_EQ(views::preset_categories(user), expected);
    // Without user presets, the two fixed entries and the twelve groups remain.
    EXPECT_EQ(views::preset_categories({}).size(), 14u);
    // Sections are made from the category names, so a look whose group is missing from
    // kBuiltinGroups would have no heading to appear under.
    for (const BuiltinPreset& b : presets::builtin())
        EXPECT_NE(std::ranges::find(views::kBuiltinGroups, b.group), std::end(views::kBuiltinGroups)) << b.id;
}

// Compares the rows found by stepping through preset_rows_next with lists worked out separately.
TEST(PresetsPanelRows, TheFilterTakesTheCategoryExactlyAndTheSearchTrimmedInAnyCase) {
    const std::vector<UserPreset> user = {user_preset("n1", "Soft Gold skin", "Portrait", "bw-plain"),
                                          user_preset("n2", "Café", "Holiday", "film-linen")};
    const auto rows = views::preset_rows(user, presets::builtin());
    // Deliberately not in row order, and "gone" belongs to no preset: favourites are expected in
    // the order of the rows, with unknown ids ignored.
    const std::vector<std::string> favorites = {std::string(presets::builtin()[5].id), "n2", "gone"};
    const auto ids_of = [&](const views::PresetFilter& f) {
        std::vector<std::string> ids;
        // Each call gives the first matching index from the given one on, or rows.size() when
        // there is none. The step must pass i + 1, or it would find the same row again.
        for (std::size_t i = views::preset_rows_next(rows, 0, f, favorites); i < rows.size();
             i = views::preset_rows_next(rows, i + 1, f, favorites))
            ids.emplace_back(rows[i].id);
        return ids;
    };
    // Derives the expected ids from the rows themselves, so these cases keep up when looks are
    // added.
    const auto expected_where = [&](auto keep) {
        std::vector<std::string> ids;
        for (const auto& r : rows)
            if (keep(r)) ids.emplace_back(r.id);
        return ids;
    };
    // Lower case by Unicode rules, so accented letters fold as well.
    const auto lower = [](std::string_view t) { return unicode_lower(t); };
    const BuiltinPreset& some = presets::builtin()[20];
    // The empty_text is compared only for a case that expects no ids; the others leave it blank.
    struct Case {
        std::string category, search;
        std::vector<std::string> ids;
        std::string_view empty_text;
    };
    // A search must match inside the name, a space and the group read as one text, which is how
    // "café holiday" finds "Café" in "Holiday". Category and search both have to hold: "Portrait"
    // with "gold" leaves only n1. The category is compared letter for letter, so "portrait" finds
    // nothing, while "CAFÉ" as a search finds its rows.
    const std::vector<Case> cases = {
        {"", "", expected_where([](const auto&) { return true; }), {}},
        {"Favorites", "", {"n2", std::string(presets::builtin()[5].id)}, {}},
        {"Favorites", "zzz", {}, views::kNoPresetFound},
        {"Favorites", "   ", {"n2", std::string(presets::builtin()[5].id)}, {}},
        {"", "  GOLD  ",
         expected_where([&](const auto& r) {
             return r.group == "Golden light" || lower(r.name).find("gold") != std::string::npos;
         }),
         {}},
        {"", fmt::format("{} {}", some.name, some.group), {std::string(some.id)}, {}},
        {"", "café holiday", {"n2"}, {}},
        {"", "CAFÉ", {"n2", "food-cafe"}, {}},
        {"portrait", "", {}, views::kNoPresetFound},
        {"Portrait", "", expected_where([](const auto& r) { return r.group == "Portrait"; }), {}},
        {"Portrait", "gold", {"n1"}, {}},
        {"Holiday", "", {"n2"}, {}},
        {"Nothing", "", {}, views::kNoPresetFound},
    };
    for (const Case& c : cases) {
        const views::PresetFilter f = views::preset_filter(c.category, c.search);
        EXPECT_EQ(ids_of(f), c.ids) << c.category << " / " << c.search;
        // Of these cases only the first has neither a category nor search text, so only there is
        // the filter expected to be off.
        EXPECT_EQ(f.on(), !c.category.empty() || !trim_unicode(c.search).empty());
        if (c.ids.empty()) {
            EXPECT_EQ(views::no_rows_text(f), c.empty_text) << c.category << " / " << c.search;
        }
    }
    // User presets come before the looks, also among search results.
    EXPECT_EQ(ids_of(views::preset_filter("", "  GOLD  ")).front(), "n1");
    // Favourites with none of them: the hint to star one.
    const views::PresetFilter none = views::preset_filter("Favorites", "");
    // Without any favourite the scan runs to the end at once. The text differs from the "zzz" case
    // above, where favourites exist and the search is what excludes them.
    EXPECT_EQ(views::preset_rows_next(rows, 0, none, {}), rows.size());
    EXPECT_EQ(views::no_rows_text(none), views::kNoFavorites);
}

TEST(PresetsPanelRows, SectionsHoldTheirGroupsRowsUserPresetsFirstAndNoneIsEmpty) {
    const std::vector<UserPreset> user = {user_preset("n1", "Mine", "Portrait", "bw-plain"),
                                          user_preset("n2", "Trip", "Holiday", "film-linen")};
    // The two user presets take indices 0 and 1, so built-in look k is row k + 2.
    const auto rows = views::preset_rows(user, presets::builtin());
    // The categories are "All", "Favorites", the two user ones and the twelve groups, 16 in all;
    // the first two make no section, which leaves 14.
    const auto sections = views::preset_sections(rows, views::preset_categories(user));
    // "Holiday", then the twelve groups; the second "Portrait" entry gives a second section.
    ASSERT_EQ(sections.size(), 14u);
    EXPECT_EQ(sections[0].heading, "Portrait");
    EXPECT_EQ(sections[0].rows.front(), 0u) << "the user's portrait preset before the built-in ones";
    // More than one row shows that the user's category also gathers the looks of the built-in
    // group with that name.
    EXPECT_GT(sections[0].rows.size(), 1u);
    EXPECT_EQ(sections[1].heading, "Holiday");
    EXPECT_EQ(sections[1].rows, std::vector<std::size_t>{1});
    EXPECT_EQ(sections[2].heading, "Everyday");
    // A category without rows draws nothing.
    const std::vector<std::string_view> categories = {"All", "Favorites", "Empty", "Holiday"};
    const auto few = views::preset_sections(rows, categories);
    ASSERT_EQ(few.size(), 1u);
    EXPECT_EQ(few[0].heading, "Holiday");

    // Suggested ids: the first built-in row of each, unknown ones and user presets' ids skipped.
    const std::vector<std::string> ids = {std::string(presets::builtin()[3].id), "no-such-look", "n1",
                                          std::string(presets::builtin()[0].id)};
    // Looks 3 and 0 are rows 5 and 2, and the result keeps the order of the ids, not that of the
    // rows.
    EXPECT_EQ(views::suggested_rows(rows, ids), (std::vector<std::size_t>{5, 2}));
}

TEST(PresetsPanelRows, TheExportsProposedNameStaysInTheDialogsFolder) {
    struct Case {
        std::string name, file;
    };
    // Slashes, backslashes and control characters each become one underscore, while dots, spaces
    // and letters outside ASCII stay. The three slashes of the second name thus give three
    // underscores.
    const Case cases[] = {
        {"Golden hour", "Golden hour.vpreset"},
        {"../../etc/passwd", ".._.._etc_passwd.vpreset"},
        {"a\\b", "a_b.vpreset"},
        {"line\nbreak\t", "line_break_.vpreset"},
        {"Café ✓", "Café ✓.vpreset"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(views::preset_file_name(c.name), c.file) << c.name;
        // If a separator were left, filename() would return only the last part and differ from the
        // whole name.
        EXPECT_EQ(fs::path(views::preset_file_name(c.name)).filename().string(), c.file);
    }
    // The key joins photo id, preset id and strength, so a change in one of them makes a different
    // key. A whole strength is written without decimals.
    EXPECT_EQ(views::preset_preview_key(7, "bw-plain", 100), "7:bw-plain:100");
    EXPECT_EQ(views::preset_preview_key(7, "bw-plain", 37.5), "7:bw-plain:37.5");
}

// Draws the same look twice, suggested above and normal below, and compares single pixels with
// blends worked out from the palette.
TEST(PresetsPanelRows, ASuggestedRowTakesTheAccentTintAndANormalRowTheSurface) {
    for (const bool dark : {true, false}) {
        VANTOREL_UI_HARNESS(harness, 300, 140);
        const auto& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        const BuiltinPreset& b = look("bw-plain");
        const views::PresetRow row{b.id, b.name, b.group, &b.recipe, false};
        std::optional<views::PanelAction> chosen;
        harness.set_body([&](ui::gui::Gui& gui) {
            const ui::theme::Palette palette = ui::theme::apply_theme(gui.context(), dark);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(260, 140));
            ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            // Both rows show the same preset, so each needs its own id scope; otherwise their
            // buttons would share ImGui ids.
            ImGui::PushID(0);
            auto suggested = views::preset_row_ui(row, true, false, palette);
            ImGui::PopID();
            ImGui::PushID(1);
            auto normal = views::preset_row_ui(row, false, true, palette);
            ImGui::PopID();
            // The body runs every frame, but chosen changes only when a row reports an action, so
            // a click's result survives the frames after it.
            for (auto* o : {&suggested, &normal})
                if (o->action) chosen = o->action;
            ImGui::End();
        });
        // Outside the window, which is 260 wide, so neither row is hovered.
        harness.move_to(ImVec2(290, 130));
        harness.frames(2);
        // The tint is translucent, so the expected colours need the real background under it.
        const testing::Pixel below = harness.pixel(150, 130);  // the window under the rows
        ImGui::SetCurrentContext(harness.gui().context());
        const float h = views::preset_row_height(), top = 12;  // the window's 12-point margin
        const std::uint32_t mid = std::uint32_t(top + h / 2);
        // Column 17 lies in the row's fill and column 12 on its left border.
        EXPECT_EQ(harness.pixel(17, mid), testing::over(p.accent_soft, below));
        // The border of a suggested row is itself translucent and lies over the tint, hence two
        // blends, innermost first.
        EXPECT_EQ(harness.pixel(12, mid), testing::over(p.accent_line, testing::over(p.accent_soft, below)));
        EXPECT_EQ(harness.pixel(17, std::uint32_t(top + h + h / 2)), pixel_of(p.surface));
        EXPECT_EQ(harness.pixel(12, std::uint32_t(top + h + h / 2)), pixel_of(p.border));
        testing::keep_shot(harness, dark ? "preset_rows_dark" : "preset_rows_light");
        // Its star chooses the favourite's toggle, with no recipe copied.
        const float icon = ui::widgets::icon_button_size(11).x;
        // The row ends at 260 - 12 = 248, and the star is the second icon from the right: with
        // icons 17 wide, 248 - 8 - 17 - 2 - 8.5 = 212.5.
        harness.click(ImVec2(248 - 8 - icon - 2 - icon / 2, top + h / 2));
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->kind, views::PanelAction::Kind::ToggleFavorite);
        EXPECT_EQ(chosen->id, "bw-plain");
        EXPECT_TRUE(chosen->recipe.edits.empty());
    }
}

// ---- The panel in the window ----

TEST(PresetsPanel, LaysOutImportSaveSearchChipsSliderStatusAndTheEverydaySectionFirst) {
    // The whole layout is checked in both themes, each with a fresh harness and app, so the
    // favourite starred in the first round does not reach the second.
    for (const bool dark : {true, false}) {
        VANTOREL_UI_HARNESS(harness, kW, kH);
        PresetsApp a(harness, dark);
        ui::App& app = *a.app;
        const auto& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        harness.move_to(ImVec2(700, 450));
        ASSERT_NE(a.body(), nullptr);
        const auto fields = a.fields(p);
        ASSERT_EQ(fields.size(), 3u) << "the name field, the search field and the slider";
        // A minimum of 18 lets the 22-high buttons through as well as the rows; the topmost run is
        // the import button.
        const auto buttons = a.runs(a.left() + 2, pixel_of(p.surface), 18);
        // The import button above the name field, the chips ("All" selected) between the search
        // field and the slider.
        ASSERT_GE(buttons.size(), 3u);
        EXPECT_LT(buttons[0].second, fields[0]);
        // (The suggested rows below share the chip's fill; they are taller.)
        std::vector<std::pair<int, int>> all;
        // The selected chip has the accent tint over the panel colour, not the surface colour the
        // other scans look for.
        for (auto run : a.runs(a.left() + 2, testing::over(p.accent_soft, p.panel), 18))
            if (run.second - run.first < 28) all.push_back(run);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_GT(all[0].first, fields[1]);
        EXPECT_LT(all[0].second, fields[2]);
        const auto rows = a.rows(p);
        ASSERT_GE(rows.size(), 5u);
        EXPECT_GT(rows[0], fields[2] + 20) << "the status row between the slider and the list";

        // A row: the surface fill inside its border outline.
        std::uint32_t top = std::uint32_t(rows[0]);
        while (harness.pixel(std::uint32_t(a.left() + 5), top) == pixel_of(p.surface)) --top;
        // The walk upwards stopped at the first pixel that is not fill. It must be the border, and
        // the pixel above it must already be the panel, so the border is one pixel thick.
        EXPECT_EQ(harness.pixel(std::uint32_t(a.left() + 5), top), pixel_of(p.border));
        EXPECT_EQ(harness.pixel(std::uint32_t(a.left() + 5), top - 1), pixel_of(p.panel));
        EXPECT_EQ(harness.pixel(std::uint32_t(a.left()), std::uint32_t(rows[0])), pixel_of(p.border));

        // The first row is the first everyday look: pointing at it previews it.
        harness.move_to(ImVec2(a.left() + 30, rows[0]));
        harness.frame();
        ASSERT_TRUE(app.preset_preview);
        EXPECT_EQ(app.preset_preview->name, presets::builtin()[0].name);
        EXPECT_EQ(presets::builtin()[0].group, "Everyday");
        EXPECT_EQ(views::preset_status_text(app), fmt::format("Preview: {}", presets::builtin()[0].name));
        testing::keep_shot(harness, dark ? "presets_panel_dark" : "presets_panel_light");

        // A starred row: its filled star in the accent colour.
        const auto b = a.buttons(rows[1], false);
        harness.click(b.star);
        // The second surface-coloured row is the second look of "Everyday", since rows() passes
        // over the tinted suggestions above it.
        std::vector<std::string> everyday;
        for (const BuiltinPreset& look : presets::builtin())
            if (look.group == "Everyday") everyday.emplace_back(look.id);
        ASSERT_EQ(app.preset_favorites(), std::vector<std::string>{everyday.at(1)});
        harness.move_to(ImVec2(700, 450));
        harness.frame();
        EXPECT_TRUE(harness.pixel(std::uint32_t(b.star.x), std::uint32_t(b.star.y)).near(pixel_of(p.accent), 2))
            << harness.pixel(std::uint32_t(b.star.x), std::uint32_t(b.star.y));
        // Sampled at the star's middle, where an outline is hollow; the wide tolerance of 40 also
        // rules out a partly blended accent.
        EXPECT_FALSE(harness.pixel(std::uint32_t(a.buttons(rows[2], false).star.x), std::uint32_t(rows[2]))
                         .near(pixel_of(p.accent), 40))
            << "an unstarred row's star is an outline";
        testing::keep_shot(harness, dark ? "presets_panel_starred_dark" : "presets_panel_starred_light");
        EXPECT_EQ(views::preset_status_text(app), views::kPointAtPreset);

        // The import button asks for preset files; cancelled, nothing changes.
        ui::dialogs::Scripted dialog;
        // A marker text: if it is still there after the click, the cancelled dialog reported
        // nothing.
        app.status_text = "before";
        harness.click(ImVec2(a.left() + 30, (buttons[0].first + buttons[0].second) / 2.0f));
        ASSERT_EQ(dialog.requests().size(), 1u);
        EXPECT_EQ(dialog.requests()[0].kind, ui::dialogs::Kind::Files);
        EXPECT_EQ(app.status_text, "before");
    }
}

TEST(PresetsPanel, SaveIsDisabledUntilTheRecipeIsEditedAndTheNameHasTextThenAddsTheTrimmedPreset) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PresetsApp a(harness);
    ui::App& app = *a.app;
    const auto& p = ui::theme::dark_palette();
    // Typing goes into whatever the field already holds, so a test empties the name first when it
    // wants just the new text.
    const auto type_name = [&](const std::string& text) {
        harness.click(ImVec2(a.left() + 20, a.fields(p).at(0)));
        harness.type(text);
        harness.frame();
    };
    const auto save = [&] {
        harness.click(a.save_button(p));
        harness.frame();
    };
    // Unedited: a name is not enough.
    type_name("Unedited");
    EXPECT_EQ(app.new_preset_name, "Unedited");
    save();
    EXPECT_TRUE(app.user_presets().empty());
    EXPECT_EQ(app.new_preset_name, "Unedited");

    // Tests write to the recipe directly and then call edit_changed, which is how the app learns
    // of the change.
    app.recipe.edits = {Edit::new_("light", json::Object::from_members({{"exposure", 0.7}}))};
    app.edit_changed("Light");
    app.new_preset_name = "   ";
    harness.frame();
    save();
    EXPECT_TRUE(app.user_presets().empty()) << "a name of blanks";

    // The frame after clearing lets the field show the empty name before it is clicked and typed
    // into.
    app.new_preset_name.clear();
    harness.frame();
    type_name("  Warm film  ");
    save();
    ASSERT_EQ(app.user_presets().size(), 1u);
    // A copy, not a reference: the second save below adds to the vector and may move its elements.
    const UserPreset saved = app.user_presets()[0];
    EXPECT_EQ(saved.name, "Warm film");
    EXPECT_EQ(saved.category, "My presets");
    EXPECT_EQ(saved.recipe.edits.at(0).tool, "light");
    EXPECT_EQ(app.status_text, "Saved preset \u201cWarm film\u201d");
    EXPECT_EQ(app.new_preset_name, "");
    // The file beside the catalog must hold the same list as memory, so the save was written at
    // once.
    EXPECT_EQ(load_user_presets(a.lib.catalog.parent_path() / "presets.json"), app.user_presets());
    const auto categories = views::preset_categories(app.user_presets());
    // Index 2 is the first place after "All" and "Favorites".
    EXPECT_EQ(categories.at(2), "My presets");
    // Its section comes first in the list, its row with the delete icon.
    const auto rows = a.rows(p);
    harness.move_to(ImVec2(a.left() + 30, rows.at(0)));
    harness.frame();
    ASSERT_TRUE(app.preset_preview);
    EXPECT_EQ(app.preset_preview->name, "Warm film");

    // A second one goes at the end.
    app.recipe.edits.push_back(Edit::new_("vignette", json::Object()));
    app.edit_changed("Vignette");
    // Takes the pointer off the row, which ends the preview made above before the second name is
    // typed.
    harness.move_to(ImVec2(700, 450));
    type_name("Second");
    save();
    ASSERT_EQ(app.user_presets().size(), 2u);
    EXPECT_EQ(app.user_presets()[1].name, "Second");
    EXPECT_EQ(app.user_presets()[0], saved);
}

// A preset applied while the last one is still current starts from the recipe before that one;
// after any other edit it starts from the edited recipe.
TEST(PresetsPanel, APresetReplacesTheLastOneUnlessTheRecipeChangedMeanwhile) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PresetsApp a(harness);
    ui::App& app = *a.app;
    const auto& p = ui::theme::dark_palette();
    const BuiltinPreset& first = look("film-linen");
    const BuiltinPreset& second = look("bw-plain");
    const auto apply = [&](const BuiltinPreset& b) { a.apply(b, p); };
    // Copied before the first preset, as the base that the second one must also start from.
    const Recipe original = app.recipe;
    const std::int64_t steps = a.history_rows();
    apply(first);
    // Index 0 is the newest step.
    EXPECT_EQ(app.history_rows.at(0).label, fmt::format("Preset: {} 100 %", first.name));
    apply(second);
    EXPECT_EQ(without_ids(app.recipe), without_ids(apply_preset(original, second.recipe, 100))) << "B alone";
    EXPECT_EQ(a.history_rows(), steps + 2) << "one step each";
    EXPECT_EQ(views::preset_status_text(app), fmt::format("Applied: {}", second.name));

    // An edit in between: B goes on top of it.
    app.recipe.edits.push_back(Edit::new_("vignette", json::Object::from_members({{"amount", -30}})));
    // From here the last preset no longer counts as current, which the status text below shows.
    app.edit_changed("Vignette");
    const Recipe edited = app.recipe;
    EXPECT_EQ(views::preset_status_text(app), views::kPointAtPreset);
    apply(first);
    // The edited recipe still contains the second preset's edits as well as the vignette, and all
    // of it becomes the new base.
    EXPECT_EQ(app.last_preset->before, edited);
    EXPECT_EQ(without_ids(app.recipe), without_ids(apply_preset(edited, first.recipe, 100)));
}

TEST(PresetsPanel, TheSliderReappliesTheCurrentPresetInOneStepAndRemoveBringsTheRecipeBack) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PresetsApp a(harness);
    ui::App& app = *a.app;
    const auto& p = ui::theme::dark_palette();
    const BuiltinPreset& film = look("film-linen");
    // An edit of its own makes the starting recipe non-empty, so going back to it can be told from
    // clearing everything.
    app.recipe.edits = {Edit::new_("light", json::Object::from_members({{"exposure", 0.4}}))};
    app.edit_changed("Light");
    const Recipe before = app.recipe;
    a.apply(film, p);
    ASSERT_TRUE(app.last_preset_is_current());
    // Counted after the preset's own step, so the checks below see only what the slider adds.
    const std::int64_t steps = a.history_rows();

    // The slider typed to 50 (Ctrl+click, the number, Enter): A again at 50 % from before A.
    const float slider_y = a.fields(p).at(2);
    // Ctrl+click turns an ImGui slider into a text field; Ctrl is let go before typing.
    harness.hold_modifiers({.ctrl = true});
    harness.click(ImVec2(a.left() + 40, slider_y));
    harness.hold_modifiers({});
    // Selects the old value, so that "50" replaces it.
    harness.key(ui::gui::Key::A, {.ctrl = true});
    harness.type("50");
    harness.key(ui::gui::Key::Enter);
    harness.move_to(ImVec2(700, 450));
    harness.frames(2);
    ASSERT_EQ(app.preset_strength, 50.0);
    // Built from the recipe before the preset. Applying 50 % on top of the 100 % result would give
    // other edits.
    EXPECT_EQ(without_ids(app.recipe), without_ids(apply_preset(before, film.recipe, 50)));
    EXPECT_EQ(views::preset_status_text(app), fmt::format("Applied: {}", film.name));
    EXPECT_EQ(app.history_rows.at(0).label, fmt::format("Preset: {} 50 %", film.name));
    EXPECT_EQ(a.history_rows(), steps + 1);

    // A drag across the slider: one step for the whole drag.
    const ImGuiWindow* body = a.body();
    harness.drag(ImVec2(a.left() + 20, slider_y), ImVec2(body->WorkRect.Max.x - 90, slider_y), 6);
    harness.frames(2);
    // The strength changes on the way, but the whole drag may add only one row to the history.
    EXPECT_EQ(a.history_rows(), steps + 2);
    // A missing strength becomes -1 and so fails the check for more than 60.
    const double strength = app.preset_strength.value_or(-1);
    EXPECT_GT(strength, 60);
    // The label shows the strength rounded to a whole percent, while the stored value may have a
    // fraction.
    EXPECT_EQ(app.history_rows.at(0).label, fmt::format("Preset: {} {} %", film.name, std::lround(strength)));
    EXPECT_EQ(app.last_preset->before, before);

    // "Remove": the recipe from before A, one step.
    harness.click(a.remove_button(p));
    harness.frame();
    // Compared with its ids, unlike the checks above: the stored recipe itself comes back, not a
    // rebuilt one.
    EXPECT_EQ(app.recipe, before);
    EXPECT_FALSE(app.last_preset);
    EXPECT_EQ(app.history_rows.at(0).label, views::kPresetRemoved);
    EXPECT_EQ(views::preset_status_text(app), views::kPointAtPreset);

    // Not current: "Remove" is disabled and the slider only keeps the strength.
    a.apply(film, p);
    app.recipe.edits.push_back(Edit::new_("vignette", json::Object()));
    app.edit_changed("Vignette");
    const Recipe changed = app.recipe;
    harness.move_to(ImVec2(700, 450));
    harness.frame();
    // Counted after the manual edit, so neither the disabled button nor the slider may add to it.
    const std::int64_t now = a.history_rows();
    harness.click(a.remove_button(p));
    harness.frame();
    EXPECT_EQ(app.recipe, changed);
    EXPECT_EQ(a.history_rows(), now);
    harness.drag(ImVec2(body->WorkRect.Max.x - 90, slider_y), ImVec2(a.left() + 20, slider_y), 4);
    harness.frames(2);
    // A missing strength becomes 200 here and fails the check for less than 20.
    EXPECT_LT(app.preset_strength.value_or(200), 20);
    EXPECT_EQ(app.recipe, changed);
    EXPECT_EQ(a.history_rows(), now);
}

TEST(PresetsPanel, StarsAreWrittenAtOnceAndDeletingAFavouriteKeepsItsId) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PresetsApp a(harness);
    ui::App& app = *a.app;
    const auto& p = ui::theme::dark_palette();
    const fs::path file = a.lib.catalog.parent_path() / "preset_favorites.json";
    const BuiltinPreset& bw = look("bw-plain");
    const BuiltinPreset& film = look("film-linen");
    // Searching first leaves the look's row alone at the top, so it can be clicked wherever it
    // stands in the full list.
    const auto star = [&](const BuiltinPreset& b) {
        a.search(b);
        harness.click(a.buttons(a.rows(p).at(0), false).star);
    };
    // Not a favourite: twice leaves the list as it was, the file written each time.
    star(bw);
    EXPECT_EQ(read_text(file), fmt::format("[\n  \"{}\"\n]", bw.id));
    star(bw);
    EXPECT_TRUE(app.preset_favorites().empty());
    EXPECT_EQ(read_text(file), "[]");
    // A favourite: twice moves it to the end.
    star(bw);
    // The list goes from [bw] to [bw, film], then to [film] and finally to [film, bw]: a star is
    // removed where it stands and added at the end.
    star(film);
    star(bw);
    star(bw);
    EXPECT_EQ(app.preset_favorites(), (std::vector<std::string>{std::string(film.id), std::string(bw.id)}));
    EXPECT_EQ(read_text(file), fmt::format("[\n  \"{}\",\n  \"{}\"\n]", film.id, bw.id));
    // The category "Favorites" lists them in row order.
    app.preset_category = "Favorites";
    // The last star left its search text behind, and it would narrow the favourites to one row.
    a.search("");
    EXPECT_EQ(a.rows(p).size(), 2u);

    // A user preset starred, then deleted: gone from the presets, kept among the favourites.
    app.user_presets().push_back(user_preset("n9000", "Mine", "My presets", "bw-plain"));
    app.preset_category.clear();
    a.search("Mine");
    ASSERT_EQ(a.rows(p).size(), 1u);
    // Passes true because a user row has the delete icon, which moves the star one place to the
    // left.
    harness.click(a.buttons(a.rows(p).at(0), true).star);
    EXPECT_EQ(app.preset_favorites().back(), "n9000");
    harness.click(a.buttons(a.rows(p).at(0), true).remove);
    harness.frame();
    EXPECT_TRUE(app.user_presets().empty());
    EXPECT_EQ(read_text(a.lib.catalog.parent_path() / "presets.json"), "[]");
    EXPECT_EQ(app.preset_favorites().back(), "n9000");
    EXPECT_NE(read_text(file).find("\"n9000\""), std::string::npos);
    // The search for "Mine" is still set, and nothing matches it any more.
    EXPECT_TRUE(a.rows(p).empty());

    // A favourites file that cannot be written: the text says so, the list keeps the change. A
    // folder in its place cannot be kept aside while the names it would take are taken (root
    // writes into any folder, so no mode can refuse it).
    fs::remove(file);
    // The folder has an entry inside, so it cannot be replaced by a file or removed as an empty
    // folder.
    fs::create_directories(file / "in-the-way");
    const std::time_t now = std::time(nullptr);
    // The name a damaged file is moved to ends in the UTC time to the second, so every second from
    // one before now to 19 after is occupied. The two stars below have to be clicked within that
    // time.
    for (std::time_t t = now - 1; t < now + 20; ++t) {
        // The tm fields count years from 1900 and months from 0, hence the additions in the name.
        std::tm utc{};
        ::gmtime_r(&t, &utc);
        fs::path taken = file;
        taken += fmt::format(".damaged-{:04}{:02}{:02}T{:02}{:02}{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        // The inner folder matters: POSIX rename can replace an empty folder but not one with
        // something in it.
        fs::create_directories(taken / "taken");
    }
    // The look is already a favourite, so this click removes it; the removal must hold in memory
    // although the write failed.
    star(film);
    EXPECT_TRUE(app.status_text.starts_with("Favorites could not be saved: ")) << app.status_text;
    EXPECT_EQ(std::ranges::count(app.preset_favorites(), std::string(film.id)), 0);
    star(film);
    EXPECT_EQ(app.preset_favorites().back(), film.id);
}

TEST(PresetsPanel, ExportWritesOneLookThroughTheSaveDialogAndSaysWhereOrWhy) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PresetsApp a(harness);
    ui::App& app = *a.app;
    const auto& p = ui::theme::dark_palette();
    const BuiltinPreset& film = look("film-linen");
    const fs::path out = a.lib.dir / "out" / "linen.vpreset";
    fs::create_directories(out.parent_path());
    fs::create_directories(a.lib.dir / "blocked");
    // A regular file in the middle of the third path below, so no file can be created beneath it.
    std::ofstream(a.lib.dir / "blocked" / "file") << "x";
    ui::dialogs::Scripted dialog;
    // The answers are used up in order, one for each click on the export button: a path, a cancel,
    // a path that cannot be written and a dialog that fails.
    dialog.answer_paths({out});
    dialog.answer_cancel();
    dialog.answer_paths({a.lib.dir / "blocked" / "file" / "x.vpreset"});
    dialog.answer_failure();
    a.search(film);
    // Found once and used for all four clicks, as the search and the list stay the same.
    const ImVec2 button = a.buttons(a.rows(p).at(0), false).export_;

    harness.click(button);
    ASSERT_EQ(dialog.requests().size(), 1u);
    // Copied, because later clicks add further requests to the list.
    const ui::dialogs::Request asked = dialog.requests()[0];
    EXPECT_EQ(asked.kind, ui::dialogs::Kind::Save);
    EXPECT_EQ(asked.proposed_name, fmt::format("{}.vpreset", film.name));
    EXPECT_EQ(asked.filter, (ui::dialogs::Filter{"Vantorel preset", {"vpreset"}}));
    EXPECT_EQ(app.status_text, fmt::format("Preset file saved: {}", out.string()));
    auto read = preset_file::from_json(read_text(out));
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].name, film.name);
    EXPECT_EQ((*read)[0].group, film.group);
    // Ids are left out of the comparison; the edits themselves must survive being written and read
    // back.
    EXPECT_EQ(without_ids((*read)[0].recipe), without_ids(film.recipe));
    EXPECT_EQ(testing::tree(out.parent_path()), std::vector<std::string>{"linen.vpreset"}) << "no temporary left";

    // Cancelled: nothing changes.
    app.status_text = "before";
    harness.click(button);
    EXPECT_EQ(dialog.requests().size(), 2u);
    EXPECT_EQ(app.status_text, "before");

    // A path that cannot be written.
    harness.click(button);
    EXPECT_TRUE(app.status_text.starts_with("The preset file could not be saved: ")) << app.status_text;
    // The failed export must leave the file from the first one as it was.
    EXPECT_NE(read_text(out).find(film.name), std::string::npos);
    // A dialog that cannot be shown says so.
    harness.click(button);
    EXPECT_EQ(app.status_text, ui::dialogs::kDialogFailed);
}

TEST(PresetsPanel, PointingAtALookPreviewsItOnTheCanvasUntilThePointerLeavesOrPresses) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PresetsApp a(harness);
    ui::App& app = *a.app;
    const auto& p = ui::theme::dark_palette();
    const BuiltinPreset& bw = look("bw-plain");
    // The starting point: the quadrant has to be red first, or finding it grey later would prove
    // nothing.
    ASSERT_TRUE(reddish(a.display_red()));
    a.search(bw);
    const float row = a.rows(p).at(0);
    const ImVec2 on_row(a.left() + 30, row);

    harness.move_to(on_row);
    ASSERT_TRUE(app.preset_preview);
    EXPECT_EQ(app.preset_preview->key, fmt::format("{}:{}:100", a.photo, bw.id));
    EXPECT_EQ(views::preset_status_text(app), fmt::format("Preview: {}", bw.name));
    // The preview's key is set as soon as the pointer arrives, but the picture follows only once
    // it is rendered.
    ASSERT_TRUE(a.rendered());
    EXPECT_TRUE(greyish(a.display_red())) << int(a.display_red()[0]) << " " << int(a.display_red()[1]);
    EXPECT_TRUE(reddish(a.copy_red())) << "the histogram's copy follows the open recipe";
    EXPECT_EQ(app.recipe, Recipe()) << "nothing committed";
    // Pointing at a row must not write a step; the photo's history is still empty.
    EXPECT_EQ(a.history_rows(), 0);
    testing::keep_shot(harness, "presets_panel_preview_dark");

    // Frames with nothing new copy no recipe and keep the preview as made.
    const std::uint64_t copies = app.preset_recipe_copies;
    // Each application makes fresh edit ids, so an unchanged id proves that the preview was not
    // built again.
    const std::string id = app.preset_preview->recipe.edits.at(0).id;
    harness.frames(3);
    harness.move_to(ImVec2(on_row.x + 40, row));
    EXPECT_EQ(app.preset_recipe_copies, copies);
    EXPECT_EQ(app.preset_preview->recipe.edits.at(0).id, id);
    // A new strength: a new preview.
    app.preset_strength = 50;
    harness.frame();
    EXPECT_EQ(app.preset_preview->key, fmt::format("{}:{}:50", a.photo, bw.id));
    EXPECT_GT(app.preset_recipe_copies, copies);
    // Without a set strength the panel uses 100, as the first key showed.
    app.preset_strength.reset();
    harness.frame();

    // Off the list: the open recipe again.
    harness.move_to(ImVec2(700, 450));
    EXPECT_FALSE(app.preset_preview);
    ASSERT_TRUE(a.rendered());
    EXPECT_TRUE(reddish(a.display_red()));
    // A pointer button held on the row.
    harness.move_to(on_row);
    ASSERT_TRUE(app.preset_preview);
    harness.press(on_row);
    EXPECT_FALSE(app.preset_preview);
    // Released away from the row, so the press does not become a click on it.
    harness.release(ImVec2(700, 450));
    // The History tab.
    harness.move_to(on_row);
    ASSERT_TRUE(app.preset_preview);
    app.edit.left_tab = 1;
    harness.frame();
    EXPECT_FALSE(app.preset_preview);
    ASSERT_TRUE(a.rendered());
    EXPECT_TRUE(reddish(a.display_red()));
    app.edit.left_tab = 2;
    harness.frame();

    // "Apply" with the pointer on the row: in the same frame a preview of the look on the recipe
    // from before it, which looks like the result.
    const ImVec2 apply = a.buttons(row, false).apply;
    harness.move_to(apply);
    harness.click(apply);
    ASSERT_TRUE(app.last_preset_is_current());
    ASSERT_TRUE(app.preset_preview);
    // Were the look applied on top of the result instead, the preview would hold its edits twice
    // and differ from the open recipe.
    EXPECT_EQ(without_ids(app.preset_preview->recipe), without_ids(app.recipe));
    EXPECT_EQ(views::preset_status_text(app), fmt::format("Preview: {}", bw.name));
    harness.move_to(ImVec2(700, 450));
    // While the pointer is on a row the preview's text takes precedence; only off the list does
    // the applied one show.
    EXPECT_EQ(views::preset_status_text(app), fmt::format("Applied: {}", bw.name));
    ASSERT_TRUE(a.rendered());
    EXPECT_TRUE(greyish(a.display_red()));
    // The copy was still red during the preview and turns grey now that the open recipe itself has
    // changed.
    EXPECT_TRUE(greyish(a.copy_red()));
    EXPECT_EQ(app.history_rows.at(0).label, fmt::format("Preset: {} 100 %", bw.name));
}

// PresetsApp imports a photo, so this test makes its own app and draws the panel in a bare window
// instead of the Edit view.
TEST(PresetsPanel, WithoutAPhotoTheListFilterAndButtonsWorkAndNoPreviewIsMade) {
    VANTOREL_UI_HARNESS(harness, 300, 800);
    Library lib;
    auto made = make_app(harness, lib.options());
    ASSERT_TRUE(made);
    ui::App& app = **made;
    ASSERT_FALSE(app.open_photo_id);
    const auto& p = ui::theme::dark_palette();
    harness.set_body([&](ui::gui::Gui& gui) {
        const ui::theme::Palette palette = ui::theme::apply_theme(gui.context(), true);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(260, 800));
        ImGui::Begin("presets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // The child gets the id that the window search below looks for, so its edges can be
        // measured.
        ImGui::BeginChild(views::kLeftTabBodyId, ImVec2(0, 0));
        views::presets_panel_ui(app, palette);
        ImGui::EndChild();
        ImGui::End();
    });
    harness.frames(2);
    testing::UiHarness& h = harness;
    // The rows' left edge inside the child.
    ImGui::SetCurrentContext(h.gui().context());
    ImGuiWindow* body = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find(views::kLeftTabBodyId) != std::string_view::npos) body = w;
    ASSERT_NE(body, nullptr);
    const float x = body->WorkRect.Min.x + 2;
    const auto rows = [&] {
        std::vector<float> mids;
        int start = -1;
        // The same scan as PresetsApp::runs, one step past the last pixel included, but for this
        // window's full height.
        for (int y = 0; y <= 800; ++y) {
            const bool in = y < 800 && h.pixel(std::uint32_t(x), std::uint32_t(y)) == pixel_of(p.surface);
            if (in && start < 0) start = y;
            if (!in && start >= 0) {
                // Here y is one past the run, so rows 100 to 129 give 115 where rows() would give
                // 114.5; lengths from 28 to 59 pass.
                if (y - start >= 28 && y - start < 60) mids.push_back((start + y) / 2.0f);
                start = -1;
            }
        }
        return mids;
    };
    const auto all = rows();
    ASSERT_GE(all.size(), 5u);
    h.move_to(ImVec2(x + 30, all[0]));
    h.frame();
    // The pointer is on a row that would be previewed if a photo were open.
    EXPECT_FALSE(app.preset_preview);
    EXPECT_EQ(views::preset_status_text(app), views::kPointAtPreset);
    // The star works; the filter finds the look.
    const float star_x = body->WorkRect.Max.x - 8 - 17 - 2 - 17 / 2.0f;
    // The star's middle is 35.5 left of the row's right edge, counted with icons 17 wide.
    h.click(ImVec2(star_x, all[0]));
    EXPECT_EQ(app.preset_favorites(), std::vector<std::string>{std::string(presets::builtin()[0].id)});
    app.preset_category = "Favorites";
    // The second frame lets the row width settle after the scroll bar has gone.
    h.frames(2);
    EXPECT_EQ(rows().size(), 1u);
    app.preset_category.clear();
    // Matches no name or group, so with the category cleared it is the search alone that empties
    // the list.
    app.preset_search = "zz-nothing";
    h.frames(2);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(app.preset_preview);
}

}  // namespace
}  // namespace vantorel::ui_test
