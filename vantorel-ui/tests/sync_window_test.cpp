/*
 * Drives the window that picks which groups of edits to sync, by drawing frames, moving the
 * pointer and clicking. The tests set a selection, call start_sync_edits and draw frames before
 * they look for the window. Controls are found by scanning the pointer across the window and
 * comparing ImGui ids, so the tests do not depend on exact positions. The state behind it all is
 * app.sync_source: its keys follow the ticks, and the window is up while it holds a recipe.
 * Outcomes are read from that state, from pixels and from the catalog.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/views/edit/sync_edits_window.hpp"

namespace vantorel::ui_test {
namespace {

using Keys = std::vector<std::string>;
using ui::views::kSyncEditsWindow;

// An App over three photos, the first open with three edits, whose frames run App::ui_frame.
struct SyncFixture {
    // Declared before app, so it is destroyed after it: members go in reverse order, and the App
    // must still have its library when it ends.
    Library lib;
    std::vector<std::int64_t> ids;
    std::unique_ptr<ui::App> app;

    explicit SyncFixture(testing::UiHarness& harness) {
        ids = lib.add_jpegs({"a.jpg", "b.jpg", "c.jpg"});
        auto made = make_app(harness, lib.options());
        EXPECT_TRUE(made);
        app = std::move(*made);
        // The body captures this, so the fixture must stay where it is and outlive the frames
        // drawn with it.
        harness.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {false}); });
        app->open_photo(ids[0]);
        Edit light = Edit::new_("light", {});
        light.params.insert_or_assign("exposure", json::Value(0.75));
        // Essentials, Creative, Essentials: the Essentials heading once, both tools under it.
        app->recipe.edits = {light, Edit::new_("grain", {}), Edit::new_("balance", {})};
    }
};

ImGuiWindow* sync_window(testing::UiHarness& harness) {
    // ImGui looks windows up in one global current context, so the harness's own has to be set
    // first. ImGui also keeps a window's record after it stops being drawn, which is why a found
    // window counts only while it is active.
    ImGui::SetCurrentContext(harness.gui().context());
    ImGuiWindow* w = ImGui::FindWindowByName(kSyncEditsWindow);
    return w && w->Active ? w : nullptr;
}

// Where the check box of the group is, scanning down the window's left column.
std::optional<ImVec2> check_box(testing::UiHarness& harness, std::string_view key, const char* label) {
    ImGuiWindow* w = sync_window(harness);
    if (!w) return std::nullopt;
    const ImVec2 from(w->Pos.x + 20, w->Pos.y + 20);
    // ImHashStr with length 0 reads up to a terminating zero, which a string_view does not
    // promise, so the key is copied into a string.
    const std::string k(key);
    // Steps of 2 pixels, half the height in number, cover the window from top to bottom: 400
    // pixels take 200 steps. The id is built as ImGui nests it, the window's id seeding the key's
    // hash and that seeding the label's.
    return hover_middle(harness, kSyncEditsWindow, from, ImVec2(0, 2), int(w->Size.y / 2), [&](ImGuiWindow* win) {
        return ImHashStr(label, 0, ImHashStr(k.c_str(), 0, win->ID));
    });
}

// Where the button of the text is, scanning across the window's bottom row.
std::optional<ImVec2> button(testing::UiHarness& harness, const char* text) {
    ImGuiWindow* w = sync_window(harness);
    if (!w) return std::nullopt;
    const float y = w->Pos.y + w->Size.y - 12 - 11;
    // The row is tried at its expected height and then 3 pixels above and below, so a small shift
    // in layout does not hide the button. An empty result also serves the tests as the sign that a
    // button cannot be used.
    for (float dy : {0.f, -3.f, 3.f}) {
        auto at = hover_middle(harness, kSyncEditsWindow, ImVec2(w->Pos.x + 6, y + dy), ImVec2(3, 0),
                               int(w->Size.x / 3), [&](ImGuiWindow* win) { return win->GetID(text); });
        if (at) return at;
    }
    return std::nullopt;
}

TEST(SyncWindow, ListsTheGroupsBySectionTicksByClicksAndSyncsToTheOthers) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    SyncFixture f(harness);
    ui::App& app = *f.app;
    app.selection = {f.ids[0], f.ids[1], f.ids[2]};
    app.start_sync_edits();
    harness.frames(2);
    ImGuiWindow* w = sync_window(harness);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, ui::views::kSyncEditsWidth);
    testing::keep_shot(harness, "sync_edits_window");
    // The keys follow the recipe's order, with grain before balance, while the window lists by
    // section and shows balance before grain. The two orders are checked apart.
    EXPECT_EQ(app.sync_source.keys, (Keys{"light", "grain", "balance"}));

    // Later edits of the open photo do not change what is synced.
    app.recipe.edits.clear();
    // The recipe was just emptied, and the sync source must still have its three edits: it holds a
    // copy taken at the start.
    harness.frame();
    ASSERT_TRUE(app.sync_source.recipe);
    EXPECT_EQ(app.sync_source.recipe->edits.size(), 3u);

    // The sections in first-met order, balance under the first heading: Light, White balance,
    // then Film grain, then the photo's Crop and geometry.
    const auto light = check_box(harness, "light", "Light");
    const auto balance = check_box(harness, "balance", "White balance");
    const auto grain = check_box(harness, "grain", "Film grain");
    const auto geometry = check_box(harness, "geometry", "Crop and geometry");
    ASSERT_TRUE(light && balance && grain && geometry);
    EXPECT_LT(light->y, balance->y);
    EXPECT_LT(balance->y, grain->y);
    EXPECT_LT(grain->y, geometry->y);
    // A heading between White balance and Film grain, none between Light and White balance.
    EXPECT_GT(grain->y - balance->y, 1.5f * (balance->y - light->y));

    // A ticked box holds its check mark: pixels of another colour than the box's own fill.
    const auto marks = [&](ImVec2 at) {
        // The pointer is parked in the window's corner first, so a hover colour on the box does
        // not disturb the pixels.
        harness.move_to(ImVec2(w->Pos.x + w->Size.x - 4, w->Pos.y + 4));
        const std::uint32_t x0 = std::uint32_t(w->Pos.x + 12), y = std::uint32_t(at.y);
        const auto fill = harness.pixel(x0 + 3, y);
        int n = 0;
        // Looks at 14 columns by 13 rows inside the box, 182 pixels, and counts those that differ
        // from the fill sampled near its left edge. An unticked box must give exactly 0.
        for (std::uint32_t x = x0 + 3; x < x0 + 17; ++x)
            for (std::uint32_t yy = y - 6; yy <= y + 6; ++yy) n += harness.pixel(x, yy).near(fill, 24) ? 0 : 1;
        return n;
    };
    EXPECT_GT(marks(*light), 10);
    EXPECT_EQ(marks(*geometry), 0);

    harness.click(*geometry);
    EXPECT_EQ(app.sync_source.keys, (Keys{"light", "grain", "balance", "geometry"}));
    harness.frame();
    EXPECT_GT(marks(*geometry), 10);
    // The button's text depends on the ticks: "Choose none" once every group is ticked, "Choose
    // all" as soon as one is not.
    auto choose = button(harness, "Choose none");
    ASSERT_TRUE(choose) << "every group ticked";
    harness.click(*light);
    EXPECT_EQ(app.sync_source.keys, (Keys{"grain", "balance", "geometry"}));
    ASSERT_TRUE(button(harness, "Choose all"));
    harness.click(*button(harness, "Choose all"));
    EXPECT_EQ(app.sync_source.keys, (Keys{"light", "grain", "balance", "geometry"})) << "in group order";
    harness.click(*button(harness, "Choose none"));
    EXPECT_TRUE(app.sync_source.keys.empty());
    EXPECT_FALSE(button(harness, "Sync")) << "nothing ticked";
    // Ticked in the reverse of the source's order, so the recipe saved below shows that the
    // source's order decides and not the order of the clicks.
    harness.click(*grain);
    harness.click(*light);

    // The source photo is never a target.
    app.selection = {f.ids[0]};
    harness.frame();
    EXPECT_FALSE(button(harness, "Sync")) << "only the source selected";
    // The source is in the selection but is skipped, which leaves the third photo as the one
    // target. The second is no longer selected and must end up without a recipe row.
    app.selection = {f.ids[0], f.ids[2]};
    const auto sync = button(harness, "Sync");
    ASSERT_TRUE(sync);
    // The primary button's accent fill.
    harness.move_to(ImVec2(w->Pos.x + w->Size.x - 4, w->Pos.y + 4));
    // Sampled 14 pixels left of the button's middle.
    EXPECT_TRUE(harness.pixel(std::uint32_t(sync->x - 14), std::uint32_t(sync->y))
                    .near(testing::pixel_of(ui::theme::dark_palette().accent), 8));
    harness.click(*sync);
    EXPECT_FALSE(app.sync_source.recipe) << "the window closed";
    harness.frame();
    EXPECT_EQ(sync_window(harness), nullptr);
    EXPECT_EQ(app.status_text, "1 photo changed");
    const Recipe c = *app.catalog.load_recipe(f.ids[2]);
    ASSERT_EQ(c.edits.size(), 2u);
    EXPECT_EQ(c.edits[0].tool, "light") << "in the source's order";
    EXPECT_EQ(c.edits[1].tool, "grain");
    EXPECT_EQ(*c.edits[0].params.find("exposure"), json::Value(0.75));
    EXPECT_EQ(count_rows(f.lib.catalog, fmt::format("SELECT COUNT(*) FROM history WHERE photo = {} AND label = "
                                                    "'Sync edits'", f.ids[2])), 1);
    EXPECT_EQ(count_rows(f.lib.catalog, fmt::format("SELECT COUNT(*) FROM recipe WHERE photo = {}", f.ids[1])), 0);
}

TEST(SyncWindow, TargetCountAndCancelOrCloseDropTheSource) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    SyncFixture f(harness);
    ui::App& app = *f.app;
    struct Case {
        const char* name;
        std::set<std::int64_t> selection;
        const char* line;
        bool close;  // by the title bar's close button, else "Cancel"
    };
    const Case cases[] = {
        {"two others", {f.ids[0], f.ids[1], f.ids[2]}, "to 2 photos", false},
        {"one other", {f.ids[1], f.ids[0]}, "to 1 photo", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.selection = c.selection;
        app.start_sync_edits();
        harness.frames(2);
        ImGuiWindow* w = sync_window(harness);
        ASSERT_NE(w, nullptr);
        // The selection includes the source, which is not a target: three selected photos give "to
        // 2 photos".
        EXPECT_EQ(ui::views::sync_target_line(c.selection.size() - 1), c.line);
        // The first line of the body is as wide as its text.
        harness.move_to(ImVec2(w->Pos.x + w->Size.x - 4, w->Pos.y + 4));
        const std::uint32_t left = std::uint32_t(w->Pos.x + 12), top = std::uint32_t(w->Pos.y + w->TitleBarHeight() + 12);
        // The background is sampled 6 pixels left of where the text starts, so no letter can be
        // under it.
        const auto bg = harness.pixel(left - 6, top + 2);
        // Ends up one past the rightmost pixel that differs from the background. With left at 100
        // and the last such pixel at 179, right is 180 and the width 80, which must match the
        // measured text within 2 pixels.
        std::uint32_t right = left;
        for (std::uint32_t y = top; y < top + 12; ++y)
            for (std::uint32_t x = left; x < std::uint32_t(w->Pos.x + w->Size.x - 12); ++x)
                if (!harness.pixel(x, y).near(bg, 40)) right = std::max(right, x + 1);
        EXPECT_NEAR(float(right - left), ui::theme::measure(ui::theme::TextStyle::Small, c.line).x, 2.0f);
        if (c.close) {
            harness.click(ImVec2(w->Pos.x + w->Size.x - 12, w->Pos.y + w->TitleBarHeight() / 2));
        } else {
            const auto cancel = button(harness, "Cancel");
            ASSERT_TRUE(cancel);
            harness.click(*cancel);
        }
        // The source is dropped by the click itself, but the window leaves the screen only with
        // the next frame, so one is drawn before looking for it.
        EXPECT_FALSE(app.sync_source.recipe);
        harness.frame();
        EXPECT_EQ(sync_window(harness), nullptr);
        // Neither way out may write anything. The table is shared by both cases, so this also
        // shows that the first left nothing behind for the second.
        EXPECT_EQ(count_rows(f.lib.catalog, "SELECT COUNT(*) FROM history"), 0);
    }
}

}  // namespace
}  // namespace vantorel::ui_test
