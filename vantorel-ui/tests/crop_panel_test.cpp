/*
 * Drives the crop panel through the UI harness the way a user would: controls are found by their
 * label, clicked or reached by keys, and the effect is read from the app. Most tests watch the
 * recipe's geometry together with the number and label of history steps, since an edit should
 * record one step and a click that changes nothing should record none. The geometry saved when the
 * tool starts is what a cancel restores, so several tests follow it through start, finish, cancel
 * and a change of photo. A few checks read pixels for what state alone cannot show.
 */
#include "vantorel/ui/views/edit/crop_panel.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "crop_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/engine/geometry.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/views/edit/crop_math.hpp"

namespace vantorel::ui_test {
namespace {

using testing::pixel_of;
using ui::gui::Key;
namespace cp = ui::views::crop_panel;
namespace cm = ui::views::crop_math;
using namespace crop;

// An entry of the list open under `combo`, found down its left part.
std::optional<ImVec2> entry_below(testing::UiHarness& harness, const Item& combo, const char* label) {
    // Probes downwards in steps of 2 for at most 200 points, so the list must already be open. An
    // entry is recognised when the hovered ID equals the one its label hashes to in that window.
    // The first hit is near the entry's top edge, hence the extra 4 points to land inside it.
    for (float y = combo.max.y; y < combo.max.y + 200; y += 2) {
        ImGuiWindow* window = nullptr;
        const ImGuiID id = hovered(harness, ImVec2(combo.min.x + 20, y), &window);
        if (id != 0 && window && window->GetID(label) == id) return ImVec2(combo.min.x + 20, y + 4);
    }
    return std::nullopt;
}

// A theme button's fill beside its text: the selected one shows the soft accent.
bool shown_selected(testing::UiHarness& harness, const Item& item) {
    // Compares with the dark palette, so it works only while the app shows the dark theme. The
    // sample lies 2 points inside the left edge, clear of the text, and must equal the accent
    // blended over the panel exactly.
    const auto& p = ui::theme::dark_palette();
    return harness.pixel(std::uint32_t(item.min.x + 2), std::uint32_t(item.at().y)) == testing::over(p.accent_soft, p.panel);
}

TEST(CropPanel, ChipSelectionAndTextFollowTheAspect) {
    struct Case {
        const char* aspect;
        const char* selected;  // the one chip shown selected; none for a ratio no chip holds
        const char* text;      // its text
    };
    // A chip stands for both orientations, so "2:3" selects the 3:2 chip and the chip then reads
    // "2:3". Text that gives no ratio counts as free. "4000:6000" equals 2:3 in value but selects
    // nothing, so an equal ratio alone does not select a chip.
    const Case cases[] = {
        {"original", "original", "Original"}, {"free", "free", "Free"},  {"3:2", "3:2", "3:2"},
        {"2:3", "3:2", "2:3"},                {"5:4", "4:5", "5:4"},     {"7:5", "5:7", "7:5"},
        {"weird", "free", "Free"},            {"0:1", "free", "Free"},   {"2:1", nullptr, nullptr},
        {"4000:6000", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        Geometry g;
        g.aspect = c.aspect;
        std::vector<std::string_view> selected;
        for (std::string_view key : cp::kRatioKeys) {
            // Collects each match instead of stopping at the first, so two chips claiming the same
            // aspect would fail the comparison below.
            if (!cp::chip_selected(key, g, 6000, 4000)) continue;
            selected.push_back(key);
            EXPECT_EQ(cp::chip_text(key, true, g.aspect), c.text);
        }
        if (c.selected) {
            EXPECT_EQ(selected, std::vector<std::string_view>{c.selected});
        } else {
            EXPECT_TRUE(selected.empty()) << "a readable ratio that no chip holds selects none";
        }
    }
    // Only the selected chip takes on the recipe's orientation; an unselected one keeps its own
    // text.
    EXPECT_EQ(cp::chip_text("3:2", false, "2:3"), "3:2");
    EXPECT_EQ(cp::chip_text("original", false, "free"), "Original");
}

TEST(CropPanel, ChipsSwapAndTheSelectedChipRecordOneStepEachOrNone) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropApp c(harness);
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    PanelMap panel(harness);
    // Looked up once and reused as positions. After a swap the chip no longer reads "3:2", so a
    // second search by that label would not find it.
    const auto original = panel.find("Original"), three_two = panel.find("3:2"), swap = panel.find("Swap"),
               free = panel.find("Free");
    ASSERT_TRUE(original && three_two && swap && free);
    EXPECT_TRUE(shown_selected(harness, *original));
    EXPECT_FALSE(shown_selected(harness, *three_two));

    const std::int64_t rows = c.history();
    harness.click(original->at());
    EXPECT_EQ(c.history(), rows) << "a click on the selected chip records nothing";
    harness.click(three_two->at());
    EXPECT_EQ(app.recipe.geometry.aspect, "3:2");
    EXPECT_EQ(c.history(), rows + 1);
    EXPECT_EQ(c.last_label(), "Crop: 3:2");
    harness.click(three_two->at());
    EXPECT_EQ(c.history(), rows + 1);

    // Swapped, the same chip reads "2:3" and stays the selected one.
    harness.click(swap->at());
    EXPECT_EQ(app.recipe.geometry.aspect, "2:3");
    EXPECT_EQ(c.last_label(), "Crop: swap sides");
    EXPECT_EQ(c.history(), rows + 2);
    // ImGui derives a button's ID from its label, so finding the ID of "2:3" under the old
    // position proves both the new text and that the chip has not moved.
    ImGuiWindow* chips = nullptr;
    EXPECT_EQ(hovered(harness, three_two->at(), &chips), three_two->window->GetID("2:3"));
    // Takes the pointer off the chip before the exact colour check, so that the selected fill is
    // sampled and not a hovered one.
    harness.move_to(ImVec2(700, 400));
    EXPECT_TRUE(shown_selected(harness, *three_two));
    EXPECT_FALSE(shown_selected(harness, *original));
    testing::keep_shot(harness, "crop_panel_swapped");
    // X swaps back.
    harness.key(Key::X);
    EXPECT_EQ(app.recipe.geometry.aspect, "3:2");
    EXPECT_EQ(c.history(), rows + 3);

    // An aspect the chips cannot read selects "Free".
    app.recipe.geometry.aspect = "wide";
    // The aspect was written straight into the recipe, so a frame must run before the pixels show
    // it.
    harness.frame();
    EXPECT_TRUE(shown_selected(harness, *free));
    EXPECT_FALSE(shown_selected(harness, *three_two));
}

TEST(CropPanel, ResetDoneAndGuides) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropApp c(harness);
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    PanelMap panel(harness);
    const auto reset = panel.find("Reset"), right = panel.find("+90\u00b0"), done = panel.find("Done"),
               guides = panel.find(cp::kGuidesCombo);
    ASSERT_TRUE(reset && right && done && guides);
    const std::int64_t rows = c.history();
    harness.click(reset->at());
    EXPECT_EQ(c.history(), rows) << "Reset of the default geometry records nothing";
    harness.click(right->at());
    EXPECT_EQ(app.recipe.geometry.quarter, 1);
    harness.click(reset->at());
    EXPECT_EQ(app.recipe.geometry, Geometry{});
    // Two steps in all: the turn and the second reset. The first reset met the default geometry
    // and added nothing.
    EXPECT_EQ(c.history(), rows + 2);
    EXPECT_EQ(c.last_label(), "Crop: reset");

    // The overlay's list: its third entry is "Diagonals".
    EXPECT_EQ(app.crop_state.guides, ui::CropGuides::Thirds);
    harness.click(guides->at());
    testing::keep_shot(harness, "crop_panel_guides_open");
    const auto diagonals = entry_below(harness, *guides, "Diagonals");
    ASSERT_TRUE(diagonals);
    harness.click(*diagonals);
    EXPECT_EQ(app.crop_state.guides, ui::CropGuides::Diagonals);

    // "Done": the geometry as it is, no step; the overlay stays for the next start.
    harness.click(right->at());
    const Geometry turned = app.recipe.geometry;
    const std::int64_t before_done = c.history();
    harness.click(done->at());
    EXPECT_FALSE(app.crop_active);
    EXPECT_EQ(app.recipe.geometry, turned);
    EXPECT_EQ(c.history(), before_done);
    // Finishing drops the saved geometry, so starting again has to take a new copy. That copy is
    // the turned geometry, and a later cancel would return to it and not to the state before the
    // turn.
    EXPECT_FALSE(app.crop_state.saved);
    harness.key(Key::C);
    EXPECT_TRUE(app.crop_active);
    EXPECT_EQ(app.crop_state.guides, ui::CropGuides::Diagonals);
    ASSERT_TRUE(app.crop_state.saved);
    EXPECT_EQ(*app.crop_state.saved, turned);
}

TEST(CropPanel, CancelPutsTheSavedGeometryBackAsOneStepOnlyWhenItDiffers) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropApp c(harness);
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    PanelMap panel(harness);
    const auto cancel = panel.find("Cancel"), left = panel.find("-90\u00b0"), flip = panel.find("Flip H");
    ASSERT_TRUE(cancel && left && flip);
    struct Case {
        const char* name;
        std::vector<ImVec2> clicks;
        bool without_saved;
        std::int64_t steps;  // recorded by the cancel
    };
    // The deciding question is whether the geometry differs from the saved one, not whether
    // anything was clicked: two horizontal flips give back equal values, so that cancel adds no
    // step. With nothing saved there is nothing to return to, and the edited geometry stays. That
    // case leaves its turn behind, so it comes last.
    const Case cases[] = {
        {"after changes", {left->at(), flip->at()}, false, 1},
        {"after changes undone by hand", {flip->at(), flip->at()}, false, 0},
        {"nothing changed", {}, false, 0},
        {"no saved geometry", {left->at()}, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each cancel ends the tool, so from the second case on it must be started again, which
        // also saves the geometry the case begins with.
        if (!app.crop_active) app.start_crop();
        harness.frame();
        const Geometry saved = app.recipe.geometry;
        for (ImVec2 at : k.clicks) harness.click(at);
        // Cleared after the clicks, just before the cancel, so the edit itself runs under normal
        // conditions.
        if (k.without_saved) app.crop_state.saved.reset();
        const Geometry edited = app.recipe.geometry;
        const std::int64_t rows = c.history();
        harness.click(cancel->at());
        EXPECT_FALSE(app.crop_active);
        EXPECT_EQ(c.history(), rows + k.steps);
        EXPECT_EQ(app.recipe.geometry, k.without_saved ? edited : saved);
        if (k.steps) {
            EXPECT_EQ(c.last_label(), "Crop: cancelled");
        }
        EXPECT_FALSE(app.crop_state.saved);
    }
}

TEST(CropPanel, TurnsAlwaysRecordAStepAndFourLeftsComeBack) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropApp c(harness);
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    PanelMap panel(harness);
    const auto left = panel.find("-90\u00b0"), right = panel.find("+90\u00b0"), flip_v = panel.find("Flip V");
    ASSERT_TRUE(left && right && flip_v);
    // Gives the turns a flip to carry. Four lefts must bring flipY back, and the single right turn
    // at the end must change it into flipX.
    harness.click(flip_v->at());
    EXPECT_TRUE(app.recipe.geometry.flipY);
    EXPECT_EQ(c.last_label(), "Flip");
    const Geometry start = app.recipe.geometry;
    const std::int64_t rows = c.history();
    // The quarter runs 0, 3, 2, 1, 0. The fourth turn ends on the starting value and must still
    // add its own step.
    for (int i = 1; i <= 4; ++i) {
        harness.click(left->at());
        EXPECT_EQ(c.history(), rows + i);
        EXPECT_EQ(c.last_label(), "Turn left");
    }
    EXPECT_EQ(app.recipe.geometry.quarter, start.quarter);
    EXPECT_EQ(app.recipe.geometry.flipY, start.flipY);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(app.recipe.geometry.crop[i], start.crop[i], 1e-6f);
    harness.click(right->at());
    EXPECT_EQ(c.last_label(), "Turn right");
    EXPECT_EQ(app.recipe.geometry.quarter, 1);
    EXPECT_TRUE(app.recipe.geometry.flipX) << "the flip turned with the picture";
}

TEST(CropPanel, AnAngleDragRendersEveryFrameAndRecordsOneStepOnRelease) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropApp c(harness, true);
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    PanelMap panel(harness);
    const auto angle = panel.find("Angle");
    ASSERT_TRUE(angle);
    harness.frames(2);
    // A render makes a new small copy of the preview.
    const std::uint8_t* copy = app.preview_copies.preview_pixels.data();
    int renders = 0;
    std::vector<float> angles;
    // Samples the state while the drag runs. A changed buffer address since the last sample counts
    // as one render, and the angles are kept so that successive frames can be compared.
    c.after = [&] {
        if (app.preview_copies.preview_pixels.data() != copy) ++renders;
        copy = app.preview_copies.preview_pixels.data();
        angles.push_back(app.recipe.geometry.angle);
    };
    const std::int64_t rows = c.history();
    const float y = angle->at().y;
    // On the rail, right of the label's column (at least 96 points).
    const float mid = kLeft + 150;
    // Press, move and release are sent separately so the history can be read while the button is
    // still down. The 30 moves of 2 points end at mid + 60, where the release happens, so letting
    // go adds no further movement.
    harness.press(ImVec2(mid, y));
    for (int i = 1; i <= 30; ++i) harness.move_to(ImVec2(mid + i * 2.0f, y));
    EXPECT_EQ(c.history(), rows) << "nothing is recorded while the slider is held";
    harness.release(ImVec2(mid + 60, y));
    harness.frame();
    // The hook holds references to locals declared after c, which are destroyed before it, so it
    // must not outlive the measurement.
    c.after = {};
    EXPECT_EQ(c.history(), rows + 1);
    EXPECT_EQ(c.last_label(), "Crop: Angle");
    // Entry 0 belongs to the press and 1 to 30 to the moves. The size is asserted because the loop
    // below indexes up to 30.
    ASSERT_GE(angles.size(), 31u);
    for (std::size_t i = 1; i <= 30; ++i) EXPECT_NE(angles[i], angles[i - 1]) << "frame " << i;
    EXPECT_GE(renders, 30) << "each moved frame is rendered by the next";
    const Geometry& g = app.recipe.geometry;
    EXPECT_GT(g.angle, 0);
    // The slider's value must already be on hundredths of a degree, the same step that
    // set_crop_angle rounds to.
    EXPECT_EQ(g.angle, std::round(g.angle * 100) / 100);
    const auto picture = app.crop_picture();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(engine::geometry::crop_fits(g, picture->width, picture->height, g.crop));
    EXPECT_LT(g.crop[2], 1.0f);
    testing::keep_shot(harness, "crop_panel_angle");
}

TEST(CropPanel, SuggestionsHighlightOnHoverAndApplyOnClick) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropApp c(harness);
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    // The first entry differs from the default geometry in aspect and crop, while the second
    // equals it. One list thus covers both a click that changes something and one that does not.
    const std::vector<ui::CropSuggestion> list{{"1:1", "Centers the main detail", {0.2f, 0.1f, 0.5f, 0.75f}},
                                              {"original", "Places the main detail on a third", {0, 0, 1, 1}}};
    app.crop_state.suggestions = list;
    app.crop_state.searched = true;
    harness.frame();
    PanelMap panel(harness);
    const std::string first = cp::suggestion_text(list[0]), second = cp::suggestion_text(list[1]);
    EXPECT_EQ(first, "Centers the main detail  \u00b7  1:1");
    EXPECT_EQ(second, "Places the main detail on a third  \u00b7  Original");
    const auto a = panel.find(first.c_str(), 0), b = panel.find(second.c_str(), 1);
    ASSERT_TRUE(a && b);
    testing::keep_shot(harness, "crop_panel_suggestions");
    harness.move_to(b->at());
    harness.frame();
    // The index into the list, counted from 0. A click on that entry must clear it along with the
    // list, or it would point past the end.
    EXPECT_EQ(app.crop_state.highlighted, 1u);

    // The second equals the geometry: the list goes, nothing is recorded.
    const std::int64_t rows = c.history();
    harness.click(b->at());
    EXPECT_TRUE(app.crop_state.suggestions.empty());
    EXPECT_FALSE(app.crop_state.highlighted);
    EXPECT_EQ(c.history(), rows);
    // The first applies its aspect and crop as one step.
    app.crop_state.suggestions = list;
    // The earlier click emptied the list, so a frame has to lay out the restored one. As the
    // entries are the same, the position found before still holds.
    harness.frame();
    harness.click(a->at());
    EXPECT_EQ(app.recipe.geometry.aspect, "1:1");
    EXPECT_EQ(app.recipe.geometry.crop, list[0].crop);
    EXPECT_EQ(c.history(), rows + 1);
    EXPECT_EQ(c.last_label(), "Crop: suggestion");
}

TEST(CropPanel, SizeLineNamesThePhotosPixelsNotThePreviews) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Library lib;
    // Larger than the 2560 pixels used for editing, so that the photo's size and the decoded
    // picture's differ. With a small photo the two would agree and the size line could use either
    // one unnoticed.
    testing::write_jpeg(lib.photos / "big.jpg", 6000, 4000);
    auto cat = catalog::Catalog::open(lib.catalog);
    ASSERT_TRUE(cat);
    auto report = catalog::import::import_files(
        *cat, std::vector<std::filesystem::path>{std::filesystem::canonical(lib.photos / "big.jpg")});
    ASSERT_TRUE(report);
    ui::LaunchOptions o = lib.options();
    o.view = ui::ViewMode::Edit;
    o.crop = true;
    auto made = make_app(harness, o);
    ASSERT_TRUE(made);
    ui::App& app = **made;
    harness.set_body([&](ui::gui::Gui& gui) { app.ui_frame(gui, {false}); });
    harness.frame();
    if (!app.open_photo_id) app.open_photo(report->added.at(0));
    // The picture does not arrive at once, so frames are run until it does. The deadline keeps a
    // failed decode from hanging the test; the assertion below then reports it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!app.crop_picture() && std::chrono::steady_clock::now() < end) harness.frame();
    const auto picture = app.crop_picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 2560u) << "decoded for editing at 2560 px";
    EXPECT_EQ(picture->photo_width, 6000u);
    EXPECT_EQ(picture->photo_height, 4000u);
    ASSERT_TRUE(app.crop_active) << "--crop keeps the tool on for the opened photo";
    ASSERT_TRUE(app.crop_state.saved);
    EXPECT_EQ(cp::size_text(app.recipe.geometry, *picture), "6000 \u00d7 4000 px");
    PanelMap panel(harness);
    const auto right = panel.find("+90\u00b0"), swap = panel.find("Swap");
    ASSERT_TRUE(right && swap);
    harness.click(right->at());
    // The turn exchanges the sides in the size line, which still counts the photo's pixels and not
    // the 2560 of the decoded copy.
    EXPECT_EQ(cp::size_text(app.recipe.geometry, *picture), "4000 \u00d7 6000 px");
    // Swapping "original" names the photo's own sides, turned.
    harness.click(swap->at());
    // The turned photo is 4000 x 6000, and swapping its sides gives 6000:4000. Sides taken from
    // the decoded copy would have put 2560 in the text instead.
    EXPECT_EQ(app.recipe.geometry.aspect, "6000:4000");
    testing::keep_shot(harness, "crop_panel_big_photo");
}

TEST(CropPanel, NothingIsDrawnOrChangedUntilTheOpenPhotosPictureArrives) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropApp c(harness);
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    PanelMap panel(harness);
    const auto three_two = panel.find("3:2");
    ASSERT_TRUE(three_two);
    // The second photo opens while the first one's picture is still shown (its decode not started).
    app.view = ui::ViewMode::Library;
    app.open_photo(c.ids.at(1));
    app.view = ui::ViewMode::Edit;
    harness.frames(2);
    // The state under test: one photo is open while the source picture still belongs to the other.
    // If the decode had already finished, the checks below would prove nothing.
    ASSERT_NE(app.source_photo, app.open_photo_id);
    EXPECT_FALSE(app.crop_picture());
    // A new map is built here because the earlier one describes the panel as it was with the first
    // photo.
    EXPECT_EQ(PanelMap(harness).rows(), 0u) << "the panel draws nothing";
    const auto& p = ui::theme::dark_palette();
    int ink = 0;
    // Samples every second pixel of the panel's area in both directions and counts those that are
    // not plain background. A single sampled pixel of leftover text or border fails the test.
    for (std::uint32_t y = 48; y < 600; y += 2)
        for (std::uint32_t x = 1146; x < 1430; x += 2) ink += harness.pixel(x, y) != pixel_of(p.panel);
    EXPECT_EQ(ink, 0);
    const Geometry before = app.recipe.geometry;
    const std::int64_t rows = c.history();
    // Three ways to the geometry are tried while no picture is there: a click where the chip used
    // to be, the X key, and a direct call. The last one shows that the refusal does not depend on
    // the panel being hidden.
    harness.click(three_two->at());
    harness.key(Key::X);
    app.swap_crop_sides();
    EXPECT_EQ(app.recipe.geometry, before);
    EXPECT_EQ(c.history(), rows);
    harness.key(Key::Escape);
    EXPECT_FALSE(app.crop_active) << "Escape still ends the tool";
}

TEST(CropPanel, OpeningAnotherPhotoWhileCroppingSavesItsOwnGeometryForTheCancel) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropApp c(harness);
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    const std::int64_t first = c.ids.at(0), second = c.ids.at(1);
    // The second photo's stored geometry: a 5° angle.
    app.end_crop(true);
    app.open_photo(second);
    app.recipe.geometry.angle = 5;
    // Writing the angle changes only the recipe in memory; this call makes it an edit, so that it
    // is there again when the photo is reopened.
    app.edit_changed("Straighten");
    app.open_photo(first);
    ASSERT_TRUE(c.wait_for_picture(harness));
    app.start_crop();
    harness.frame();
    const auto right = PanelMap(harness).find("+90\u00b0");
    ASSERT_TRUE(right);
    harness.click(right->at());
    EXPECT_EQ(app.recipe.geometry.quarter, 1);

    // The tool stays on across the change of photo, so the saved geometry must be replaced at this
    // moment. If the first photo's copy were kept, the cancel below would put its quarter 0 and
    // angle 0 on the second photo and lose the 5 degrees.
    app.open_photo(second);
    EXPECT_TRUE(app.crop_active);
    ASSERT_TRUE(app.crop_state.saved);
    EXPECT_EQ(app.crop_state.saved->angle, 5) << "the saved geometry is the second photo's own";
    ASSERT_TRUE(c.wait_for_picture(harness));
    const std::int64_t rows = c.history();
    harness.key(Key::Escape);
    EXPECT_FALSE(app.crop_active);
    EXPECT_EQ(app.recipe.geometry.angle, 5);
    EXPECT_EQ(app.recipe.geometry.quarter, 0);
    EXPECT_EQ(c.history(), rows) << "the cancel puts nothing of the first photo on the second";
}

TEST(CropPanel, KeysInCropModeAct) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropApp c(harness);
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    struct Case {
        const char* name;
        std::vector<Key> keys;  // pressed in one frame
        bool crop_after;
        bool geometry_back;  // the saved geometry restored
        const char* label;   // the newest step afterwards; empty: none recorded
    };
    // With several keys in one frame, Escape must win although it is queued last, and C, B and O
    // must leave no tool or overlay switched on. Enter and C keep the edited geometry and add no
    // step, whereas X stays in the tool and adds one.
    const Case cases[] = {
        {"Escape cancels", {Key::Escape}, false, true, "Crop: cancelled"},
        {"Escape wins over C, B, O and J", {Key::C, Key::B, Key::O, Key::J, Key::Escape}, false, true, "Crop: cancelled"},
        {"Enter finishes", {Key::Enter}, false, false, ""},
        {"C finishes, it does not cancel", {Key::C}, false, false, ""},
        {"X swaps", {Key::X}, true, false, "Crop: swap sides"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Ends the tool left on by the X case before resetting, so that the start below saves a
        // fresh geometry.
        app.end_crop(true);
        app.brush_active = app.mask_overlay = app.clipping = false;
        app.change_geometry(Geometry{}, "Crop: reset");
        app.start_crop();
        const auto picture = app.crop_picture();
        ASSERT_TRUE(picture);
        // Has to come after start_crop: the saved geometry is then the default and the current one
        // 3:2. The other way round both would be equal, and Escape would have nothing to restore
        // or record.
        app.change_geometry(cm::set_aspect(app.recipe.geometry, picture->width, picture->height, "3:2"), "Crop: 3:2");
        const Geometry saved = *app.crop_state.saved, edited = app.recipe.geometry;
        const std::int64_t rows = c.history();
        // Queuing runs no frame, so the keys of a case arrive together in the next one and their
        // order of precedence is what decides.
        for (Key key : k.keys) harness.queue_key(key);
        harness.frame();
        harness.frame();
        EXPECT_EQ(app.crop_active, k.crop_after);
        EXPECT_FALSE(app.brush_active);
        EXPECT_FALSE(app.mask_overlay);
        if (k.geometry_back) {
            EXPECT_EQ(app.recipe.geometry, saved);
        } else if (!k.crop_after) {
            // The tool ended without a cancel, so the 3:2 geometry must survive as it was.
            EXPECT_EQ(app.recipe.geometry, edited);
        } else {
            EXPECT_EQ(app.recipe.geometry.aspect, "2:3");
        }
        EXPECT_EQ(c.history(), rows + (std::string_view(k.label).empty() ? 0 : 1));
        if (*k.label) {
            EXPECT_EQ(c.last_label(), k.label);
        }
    }
}

TEST(CropPanel, PanelLooksInBothThemes) {
    // Each theme gets its own harness and app, so nothing drawn in dark can leak into the light
    // pass.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        VANTOREL_UI_HARNESS(harness, kW, kH);
        CropApp c(harness, true);
        ASSERT_TRUE(c.shown);
        c.app->dark = dark;
        c.app->crop_state.message = "Levelled by 1.5\u00b0";
        c.app->preview_dirty = true;
        harness.frames(3);
        const auto& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        // The title's ink in the text colour at the panel's top left; no histogram under it.
        int title = 0;
        // Counts pixels near the text colour, within 40, because antialiased glyph edges blend
        // with the background. More than 20 are needed for the title to count as drawn.
        for (std::uint32_t y = 48; y < 70; ++y)
            for (std::uint32_t x = 1146; x < 1190; ++x) title += harness.pixel(x, y).near(pixel_of(p.text), 40);
        EXPECT_GT(title, 20);
        int histogram = 0;
        for (std::uint32_t y = 48; y < 160; ++y)
            for (std::uint32_t x = 1146; x < 1430; ++x) {
                const testing::Pixel px = harness.pixel(x, y);
                // Matches the three histogram colours exactly, so the panel's text and accents are
                // not mistaken for it. The expected count is zero: the crop panel takes the place
                // where the histogram would be.
                histogram += px == pixel_of(p.hist_red) || px == pixel_of(p.hist_blue) || px == pixel_of(p.hist_green);
            }
        EXPECT_EQ(histogram, 0);
        testing::keep_shot(harness, dark ? "crop_panel_dark" : "crop_panel_light");
    }
}

}  // namespace
}  // namespace vantorel::ui_test
