/*
 * Runs a real App in a test harness, feeds it clicks, pointer moves and wheel steps, and checks
 * the outcome both in the App's fields and in pixels read back from the drawn window. Most tests
 * build an EditApp, which imports generated JPEGs into a fresh library, and call settle before
 * probing, because previews and thumbnails arrive over several frames. Control positions that
 * depend on text widths are measured inside a frame through the after hook, then used for clicks
 * between frames. The layer swap and photo switching tests work on App state alone.
 */
#include "vantorel/ui/views/edit/edit_view.hpp"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/dng_fixture.hpp"
#include "vantorel/contract/capture.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/coach.hpp"
#include "vantorel/ui/views/edit/export_enlarge.hpp"
#include "vantorel/ui/views/edit/filmstrip.hpp"

namespace vantorel::ui_test {
namespace {

using testing::pixel_of;
using testing::Pixel;
using ui::theme::Palette;
namespace views = ui::views;

// The literal pixel positions in the tests below hold for this window size only. The right panel's
// left edge, for instance, is probed as 1136, which is 1440 - 304; changing either number means
// working out those probes again.
constexpr std::uint32_t kW = 1440, kH = 900;
// Where the regions lie in a 1440 x 900 window under the 38-point top bar.
constexpr float kTop = 38;
// The centre column between the two side panels, 248 to 1136, so 888 points wide. The toolbar and
// the filmstrip both lay their items out from these two edges.
constexpr float kCentreLeft = 248, kCentreRight = kW - 304;
// With a height of 900 the filmstrip starts at 812, and its cells start 6 points lower at 818.
constexpr float kToolbarBottom = kTop + 30, kFilmTop = kH - 88;
constexpr float kCellTop = kFilmTop + 6;

// An App in the edit view over quadrant JPEGs, its frames running App::ui_frame, with a hook
// after each inside the frame.
struct EditApp {
    // Holds the photo folder and the catalog that the App works on. It is declared before app, so
    // it is destroyed after it.
    Library lib;
    std::vector<std::int64_t> ids;
    std::unique_ptr<ui::App> app;
    // Called on each frame once App::ui_frame has returned, while the frame is still open. Tests
    // use it to measure text and to catch flags such as preview_dirty that may be cleared again
    // before the frame call returns.
    std::function<void()> after;
    bool render = true;  // the frames render a dirty preview

    // Writes and imports the photos before the App is built, so that it starts on a catalog
    // already holding them. The constructor runs no frame itself, which leaves a test free to
    // change App settings before the first one is drawn.
    EditApp(testing::UiHarness& harness, std::vector<std::string> names = {"a.jpg", "b.jpg", "c.jpg"},
            std::function<void(ui::LaunchOptions&)> tweak = {}) {
        std::vector<std::filesystem::path> paths;
        for (const std::string& n : names) {
            testing::write_quadrants(lib.photos / n);
            // The paths are made canonical after each file is written, since canonical fails on a
            // path that does not exist.
            paths.push_back(std::filesystem::canonical(lib.photos / n));
        }
        auto cat = catalog::Catalog::open(lib.catalog);
        EXPECT_TRUE(cat);
        auto report = catalog::import::import_files(*cat, paths);
        EXPECT_TRUE(report);
        if (report) ids = report->added;
        ui::LaunchOptions o = lib.options();
        o.view = ui::ViewMode::Edit;
        // The tweak runs after the view is set, so it can override any option, the edit view
        // included.
        if (tweak) tweak(o);
        auto made = make_app(harness, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
        // The body captures this, so the EditApp has to stay at its address, and the harness must
        // not run a frame once it is gone. Both render and after are read afresh each frame, so a
        // test can change them at any time.
        harness.set_body([this](ui::gui::Gui& gui) {
            app->ui_frame(gui, {render});
            if (after) after();
        });
    }

    // Frames until the open photo's preview shows and every thumbnail asked for has arrived.
    bool settle(testing::UiHarness& harness) {
        // The limit is wall time, not harness time, because decoding and thumbnail work are waited
        // for in real time. On a timeout the function returns false, and callers stop the test
        // there with ASSERT_TRUE.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            harness.frame();
            const ui::App& a = *app;
            // The texture's photo id is compared with the open one because the previous photo's
            // texture stays in place until the new photo is rendered.
            const bool shown = a.display_texture && a.open_photo_id && a.display_texture->photo == *a.open_photo_id;
            // An empty in_flight set alone proves nothing on the first frames, when no thumbnail
            // has been requested yet, so a number of settled ones is asked for too. That number is
            // capped at 8 because only visible cells request thumbnails: 3 photos need 3 settled,
            // 30 photos need 8.
            if (shown && !a.preview_dirty && a.thumb_cache.in_flight.empty() &&
                a.thumb_cache.settled() >= std::min<std::size_t>(a.photos.size(), 8))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// ---- Layout ----

TEST(EditViewLayout, PanelsBarsAndTabsInTheirPlacesAndColoursInBothThemes) {
    // Each theme gets its own harness and App, so no pixel or state carries over from the other.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        VANTOREL_UI_HARNESS(harness, kW, kH);
        EditApp e(harness, {"a.jpg"});
        // Set before the first frame, so everything settle draws already has the theme under test.
        e.app->dark = dark;
        ASSERT_TRUE(e.settle(harness));
        const Palette& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        using P = Palette;
        // The colour is held as a pointer to a Palette member instead of a value, so one table of
        // positions serves both themes and p.*role picks the colour of the current one.
        struct Probe {
            std::uint32_t x, y;
            ui::gui::Rgba P::*role;
        };
        const Probe probes[] = {
            // The left panel, 248 wide, outlined; its edits region the bottom 116, a line on top.
            {0, 400, &P::line}, {247, 400, &P::line}, {120, 400, &P::panel}, {120, 783, &P::panel},
            {120, 784, &P::line}, {120, 840, &P::panel}, {120, 899, &P::line}, {5, 890, &P::panel},
            // The right panel, 304 wide, outlined.
            {1136, 400, &P::line}, {1439, 400, &P::line}, {1300, 890, &P::panel}, {1141, 300, &P::panel},
            // The toolbar, 30 high with its line toward the canvas; the filmstrip, 88 high.
            {252, 40, &P::bar}, {252, 66, &P::bar}, {252, 67, &P::line}, {700, 67, &P::line},
            {700, 812, &P::line}, {252, 813, &P::bar}, {252, 898, &P::bar}, {1130, 898, &P::bar},
            // The canvas between them, outside the fitted photo.
            {252, 70, &P::canvas}, {1130, 810, &P::canvas},
        };
        for (const Probe& pr : probes)
            EXPECT_EQ(harness.pixel(pr.x, pr.y), pixel_of(p.*pr.role)) << pr.x << "," << pr.y;
        // Tab buttons (228 - 8) / 3 wide and 24 high from (10, 48): the current one raised with
        // the strong border, the others on the surface fill.
        const float w = (228.0f - 8) / 3;
        for (int i = 0; i < 3; ++i) {
            const float x0 = 10 + i * (w + 4);
            SCOPED_TRACE(i);
            const auto fill = i == 0 ? p.raised : p.surface, edge = i == 0 ? p.border_strong : p.border;
            // A button covers rows 48 to 71: 52 lies in its fill, 48 and 71 are its top and bottom
            // edges, and 72 is the panel again, which pins the height at exactly 24.
            EXPECT_EQ(harness.pixel(std::uint32_t(x0 + 10), 52), pixel_of(fill));
            EXPECT_EQ(harness.pixel(std::uint32_t(x0 + 10), 48), pixel_of(edge));
            EXPECT_EQ(harness.pixel(std::uint32_t(x0 + 10), 71), pixel_of(edge));
            EXPECT_EQ(harness.pixel(std::uint32_t(x0 + 10), 72), pixel_of(p.panel));
            // Only the first button starts on a whole pixel, x = 10, so its left edge is the one
            // probed; the other two start between pixels.
            if (i == 0) {
                EXPECT_EQ(harness.pixel(10, 60), pixel_of(edge));
            }
        }
        testing::keep_shot(harness, dark ? "edit_view_dark" : "edit_view_light");
    }
}

TEST(EditViewLayout, ATabClickSetsTheTabAloneAndLeavingPresetsDropsTheHoverPreview) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EditApp e(harness, {"a.jpg"});
    ui::App& app = *e.app;
    ASSERT_TRUE(e.settle(harness));
    const float w = (228.0f - 8) / 3;
    // The middle of tab i, at x = 46.67, 124 and 201.33. The y of 60 is the top at 48 plus half
    // the 24-point height.
    const auto tab = [&](int i) { return ImVec2(10 + i * (w + 4) + w / 2, 60); };

    harness.click(tab(2));
    EXPECT_EQ(app.edit.left_tab, 2);
    EXPECT_FALSE(app.preview_dirty) << "a tab alone renders nothing";
    // A hovered preset stays while its tab is shown: the pointer on the list's first row (the
    // first run of the surface fill taller than a button down its left edge).
    std::optional<float> row;
    // Walks down column 12 looking for the first long run of the surface colour. A start of 0
    // means no run is open, which cannot clash with a real row since the scan begins at 82. The
    // run must reach 27 rows past its start, so a 24-point button does not qualify, and the row's
    // middle is taken as start + 13.
    for (std::uint32_t y = 82, start = 0; y < kH && !row; ++y) {
        if (harness.pixel(12, y) != pixel_of(ui::theme::dark_palette().surface)) start = 0;
        else if (start == 0) start = y;
        else if (y - start > 26) row = float(start + 13);
    }
    ASSERT_TRUE(row);
    harness.move_to(ImVec2(40, *row));
    harness.frames(2);
    EXPECT_TRUE(app.preset_preview);
    harness.move_to(tab(1));
    harness.click(tab(1));
    EXPECT_EQ(app.edit.left_tab, 1);
    EXPECT_FALSE(app.preset_preview);
    harness.click(tab(0));
    EXPECT_EQ(app.edit.left_tab, 0);

    // Another tab is what drops it: the flag is seen by the frame that drops it. (The panel drops
    // a preview itself once the pointer is off its rows, so the preview is put under another tab.)
    bool dirty_after_drop = false;
    // Tab 0 is current here, so this preview sits under a tab that does not show presets. Clearing
    // preview_dirty next makes sure a flag seen by the hook was raised by the drop itself.
    app.preset_preview = ui::PresetPreview{"k", "Look", Recipe()};
    app.preview_dirty = false;
    e.after = [&] { dirty_after_drop = dirty_after_drop || app.preview_dirty; };
    harness.frame();
    EXPECT_FALSE(app.preset_preview);
    EXPECT_TRUE(dirty_after_drop);
}

// ---- Layer swap ----

TEST(LayerSwap, TheBodySeesTheTargetLayersEditsAndItsChangeIsRecordedOnceAfterTheSwapBack) {
    // A small window is enough, since this test reads App state and no pixels.
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness);
    ui::App& app = *o.app;
    app.open_photo(o.photo);
    // The photo's own edit uses the tool "light" and the layer's uses "color", so the tool of the
    // first edit tells the body which of the two lists is in recipe.edits.
    const Edit photo_edit = Edit::new_("light", json::Object::from_members({{"exposure", 0.5}}));
    Layer sky;
    sky.id = "layer-sky";
    sky.name = "Sky copy";
    sky.edits.push_back(Edit::new_("color", json::Object::from_members({{"vibrance", 10.0}})));
    const Edit sky_edit = sky.edits.back();

    struct Case {
        const char* name;
        // The layer selected before the call. An id that matches no layer, such as "layer-gone",
        // must be dropped, leaving the body to work on the photo's own edits.
        std::optional<std::string> target;
        bool layer_present;
        bool pointer_down;
        std::string seen_tool;  // the tool of the edit the body sees first
        // Also stands for whether a swap should happen: a value means the body runs on that
        // layer's edits, none means it runs on the photo's.
        std::optional<std::string> target_after;
    };
    const Case cases[] = {
        {"no target", std::nullopt, true, false, "light", std::nullopt},
        {"layer gone", "layer-gone", true, false, "light", std::nullopt},
        {"Sky copy", "layer-sky", true, false, "color", "layer-sky"},
        {"Sky copy, button held", "layer-sky", true, true, "color", "layer-sky"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recipe, the selection and both history labels are put back for every case, because
        // the body overwrites the first edit's params and edit_changed leaves labels or history
        // rows behind.
        app.recipe.edits = {photo_edit};
        app.recipe.layers = {sky};
        app.edit.selected_layer = c.target;
        app.pointer_down = c.pointer_down;
        app.pending_history_label.reset();
        app.deferred_history_label.reset();
        const std::int64_t rows_before = o.history_rows();
        std::string seen;
        int labels_while_swapped = 0;
        // layer_swap calls the body exactly where the edit panels would work, with the target
        // layer's list standing in recipe.edits. Whatever the body writes there has to end up in
        // the layer after the call, and the photo's list has to come back untouched.
        views::layer_swap(app, [&] {
            seen = app.recipe.edits.at(0).tool;
            EXPECT_EQ(app.layer_edits_swapped, c.target_after.has_value());
            // Two changes inside: the last label is the one recorded.
            app.recipe.edits.at(0).params = json::Object::from_members({{"x", 1.0}});
            app.edit_changed("First");
            app.edit_changed("Second");
            // Counts history rows written while the lists are still swapped. It must be 0 for a
            // real target, since a row recorded at that moment would store the layer's edits as if
            // they were the photo's.
            labels_while_swapped = static_cast<int>(o.history_rows() - rows_before);
        });
        EXPECT_EQ(seen, c.seen_tool);
        EXPECT_EQ(app.edit.selected_layer, c.target_after);
        EXPECT_FALSE(app.layer_edits_swapped);
        EXPECT_FALSE(app.deferred_history_label);
        if (c.target_after) {
            // The lists went back; the layer kept the change made inside.
            EXPECT_EQ(app.recipe.edits, std::vector<Edit>{photo_edit});
            EXPECT_EQ(app.recipe.layers.at(0).edits.at(0).params, json::Object::from_members({{"x", 1.0}}));
            EXPECT_EQ(labels_while_swapped, 0);
            // A held button means a drag is still going on, so the last label waits in
            // pending_history_label and no row is written. With the button up, the two changes
            // give one row, labelled "Second", found at index 0 where the newest row stands.
            if (c.pointer_down) {
                EXPECT_EQ(app.pending_history_label, "Second");
                EXPECT_EQ(o.history_rows(), rows_before);
            } else {
                EXPECT_EQ(o.history_rows(), rows_before + 1);
                EXPECT_EQ(app.history_rows.at(0).label, "Second");
            }
        }
    }
    // The last case leaves the button held, so it is released before the App is torn down.
    app.pointer_down = false;
}

// Switching photos drops state that refers to the old photo's recipe: the brush target, the
// pending point and the selected layer. The brush mode itself is not tied to a photo and stays on.
// Opening the photo that is already open must keep everything.
TEST(OpenPhoto, AnotherPhotoClearsThePointPickAndTheBrushTarget) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness, {"a.jpg", "b.jpg"});
    ui::App& app = *o.app;
    app.open_photo(o.ids[0]);
    app.brush_active = true;
    app.edit.brush_target = ui::BrushTarget{"erase", "strokes"};
    app.edit.pending_point = ui::ToolParamRef{"sky", "point"};
    app.edit.selected_layer = "layer-1";
    app.open_photo(o.ids[0]);
    EXPECT_TRUE(app.edit.brush_target) << "the same photo again changes nothing";
    app.open_photo(o.ids[1]);
    EXPECT_FALSE(app.edit.brush_target);
    EXPECT_FALSE(app.edit.pending_point);
    EXPECT_FALSE(app.edit.selected_layer);
    EXPECT_TRUE(app.brush_active);
}

// ---- Where the toolbar's controls lie ----

struct ToolbarRow {
    // The key that item() looks up. It is a test name, not always the text drawn: the icon buttons
    // have names such as "crop", and the pill stays "Fit" whatever percentage it shows.
    const char* name;
    ImVec2 at;
};

// The toolbar's controls' centres, measured with the widgets' own sizes.
// `fit` is the fit pill's label ("Fit · 139 %" once the canvas measured the fitted photo).
std::vector<ToolbarRow> toolbar_items(std::string_view fit = "Fit") {
    namespace w = ui::widgets;
    std::vector<ToolbarRow> rows;
    // The left group starts at 258, 10 points inside the centre column, and all centres lie at y =
    // 53, half way down the 30-point toolbar.
    float x = kCentreLeft + 10;
    const float y = kTop + 15;
    // Records the centre of a control, then moves x past it and its gap. The calls must therefore
    // follow the order of the controls on screen, and a wrong width or gap shifts every control
    // after it.
    const auto add = [&](const char* name, float width, float gap) {
        rows.push_back({name, ImVec2(x + width / 2, y)});
        x += width + gap;
    };
    const float icon = w::icon_button_size(13).x;
    for (const char* t : {"Edit", "Split", "Side"}) add(t, w::theme_button_size(t).x, 6);
    add("Before", w::theme_button_size("Before").x, 12);
    add("crop", icon, 6);
    add("brush", icon, 6);
    add("overlay", icon, 10);
    add("undo", icon, 6);
    add("redo", icon, 10);
    add("copy", icon, 6);
    add("paste", icon, 6);
    // The right group is built from the edge inward, starting at 1126 and moving left. Because
    // "100 %" comes first, its place does not depend on the pill's label, while the place of
    // "clipping" does.
    float right = kCentreRight - 10;
    const auto from_right = [&](const char* name, float width) {
        rows.push_back({name, ImVec2(right - width / 2, y)});
        right -= width + 6;
    };
    from_right("100 %", w::theme_button_size("100 %").x);
    from_right("Fit", w::pill_button_size(ui::icons::Icon::None, fit, true).x);
    from_right("clipping", icon);
    return rows;
}

// An unknown name fails the test and returns (0, 0), so the run goes on and a click made with it
// lands in the window's corner.
ImVec2 item(const std::vector<ToolbarRow>& rows, std::string_view name) {
    for (const ToolbarRow& r : rows)
        if (r.name == name) return r.at;
    ADD_FAILURE() << name;
    return {};
}

// The toolbar's items as measured inside a frame of the App.
std::vector<ToolbarRow> measured_toolbar(testing::UiHarness& harness, EditApp& e) {
    // Text widths need the frame's font, so the measuring is done in the hook. This replaces any
    // hook the test had set and leaves none behind, so a test must install its own after this
    // call.
    std::vector<ToolbarRow> rows;
    e.after = [&] { rows = toolbar_items(views::fit_label(e.app->fit, e.app->edit.fit_percent)); };
    harness.frame();
    e.after = {};
    return rows;
}


// ---- Right panel ----

TEST(EditRightPanel, HistogramClickTogglesClippingAndReadoutAndCaptureLineShowAsGiven) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EditApp e(harness, {"a.jpg"});
    ui::App& app = *e.app;
    ASSERT_TRUE(e.settle(harness));
    // The middle of the histogram: half way across the right panel from 1136 to 1440, and half way
    // down its rows from 48 to 140.
    const ImVec2 histogram(1288, 94);
    harness.click(histogram);
    EXPECT_TRUE(app.clipping);
    EXPECT_TRUE(app.preview_dirty || app.display_texture) ;
    // Watches the second click only, so the flag shows that turning clipping off asks for a new
    // render too.
    bool dirty = false;
    e.after = [&] { dirty = dirty || app.preview_dirty; };
    harness.click(histogram);
    EXPECT_FALSE(app.clipping);
    EXPECT_TRUE(dirty);
    e.after = {};

    struct Case {
        ui::PixelProbe probe;
        std::string text;
    };
    // The L values agree with the Rec. 709 weights 0.2126, 0.7152 and 0.0722. For the first case
    // 0.5 x 0.2126 + 0.25 x 0.7152 = 0.285, shown as 29%; for the third 0.625 x 0.2126 + 0.0625 x
    // 0.7152 = 0.178, shown as 18%.
    const Case cases[] = {
        {{true, 0.5f, 0.25f, 0.0f}, "R 50% \u00b7 G 25% \u00b7 B 0% \u00b7 L 29%"},
        // Halves go up.
        {{true, 0.125f, 0.375f, 0.875f}, "R 13% \u00b7 G 38% \u00b7 B 88% \u00b7 L 36%"},
        {{true, 0.625f, 0.0625f, 0.0f}, "R 63% \u00b7 G 6% \u00b7 B 0% \u00b7 L 18%"},
        {{true, 1.0f, 1.0f, 1.0f}, "R 100% \u00b7 G 100% \u00b7 B 100% \u00b7 L 100%"},
        {{true, 0.0f, 0.0f, 0.0f}, "R 0% \u00b7 G 0% \u00b7 B 0% \u00b7 L 0%"},
    };
    for (const Case& c : cases) EXPECT_EQ(views::pixel_readout_text(c.probe), c.text);
}

TEST(EditRightPanel, TheCaptureLineShowsForAnOpenListedPhotoWithExposureTags) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    // Builds its own library in place of an EditApp, which imports plain JPEGs, because this test
    // needs a raw file carrying exposure tags.
    Library lib;
    codecs::dng_fixture::Dng d;
    d.exposure_time = 1.0 / 250;
    d.f_number = 2.8;
    d.focal_length = 35;
    d.iso = 100;
    const auto bytes = codecs::dng_fixture::dng_bytes(d);
    const auto path = lib.photos / "c.dng";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the import reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto cat = catalog::Catalog::open(lib.catalog);
    ASSERT_TRUE(cat);
    ASSERT_TRUE(catalog::import::import_files(*cat, std::vector{std::filesystem::canonical(path)}));
    auto o = lib.options();
    o.view = ui::ViewMode::Edit;
    auto made = make_app(harness, o);
    ASSERT_TRUE(made);
    ui::App& app = **made;
    ASSERT_TRUE(app.open_photo_id);
    std::vector<ToolbarRow> rows;
    harness.set_body([&](ui::gui::Gui& gui) {
        app.ui_frame(gui, {true});
        // Measured on the first frame only and with the plain "Fit" label. That is enough here,
        // since only "100 %" is clicked and it lies to the right of the pill.
        if (rows.empty()) rows = toolbar_items();
    });
    harness.frames(3);
    const catalog::PhotoRecord* row = app.photo_row(*app.open_photo_id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(exposure_summary({row->focal, row->aperture, row->shutter, row->iso}), "35 mm \u00b7 f/2.8 \u00b7 1/250 s \u00b7 ISO 100");
    // The line lies under the histogram (y 48..140) and pushes the tabs down; a photo not listed
    // shows none and the tabs follow the histogram 6 points below.
    const Palette& p = ui::theme::dark_palette();
    // Finds the first row under the histogram where column 1420 is not the panel's colour, which
    // is the top of the tabs. It gives 0 when none is found by row 199, a value that fails both
    // checks below.
    const auto tab_top = [&] {
        for (std::uint32_t y = 141; y < 200; ++y)
            if (harness.pixel(1420, y) != pixel_of(p.panel)) return y;
        return 0u;
    };
    // Counts pixels close to the muted text colour in the strip where the capture line should
    // stand. The tolerance of 40 lets in part of the smoothed glyph edges, so the test asks for
    // more than 20 pixels and no exact number.
    const auto text_pixels = [&] {
        int n = 0;
        for (std::uint32_t y = 141; y < 156; ++y)
            for (std::uint32_t x = 1146; x < 1300; ++x) n += harness.pixel(x, y).near(pixel_of(p.text_muted), 40);
        return n;
    };
    EXPECT_GT(text_pixels(), 20);
    EXPECT_GT(tab_top(), 156u);
    // "100 %" on a raw photo starts its full-size decode, once.
    harness.click(item(rows, "100 %"));
    EXPECT_EQ(app.full_res_photo, app.open_photo_id);
    EXPECT_FALSE(app.fit);
    // The photo stays open but is no longer in the list, so its exposure tags cannot be looked up.
    // The capture line goes and the tabs move up to 146, the histogram's end at 140 plus 6.
    app.photos.clear();
    harness.frames(2);
    EXPECT_EQ(tab_top(), 146u);
}

TEST(EditRightPanel, CoachTabRebuildsAtOnceAndAnotherPhotosOldPreviewIsNeitherMeasuredNorCoached) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EditApp e(harness, {"a.jpg", "b.jpg"});
    ui::App& app = *e.app;
    ASSERT_TRUE(e.settle(harness));
    const Palette& p = ui::theme::dark_palette();
    // The histogram's plot drawn over its fill and grid lines.
    const auto plotted = [&] {
        // Counts pixels inside the histogram that are neither its fill nor close to a grid line.
        // Whatever remains is the curve, so 0 means an empty plot.
        int n = 0;
        for (std::uint32_t y = 70; y < 136; ++y)
            for (std::uint32_t x = 1150; x < 1426; ++x) {
                const Pixel px = harness.pixel(x, y);
                n += px != pixel_of(p.canvas) && !px.near(pixel_of(p.hist_grid), 8);
            }
        return n;
    };
    EXPECT_GT(plotted(), 50);
    // The tabs 6 points under the histogram (no capture line for these JPEGs).
    const ImVec2 tools(1215, 158), coach(1360, 158);
    harness.click(coach);
    ASSERT_TRUE(app.edit.coach_panel);
    ASSERT_FALSE(app.coach_steps.empty()) << "built at the click";
    const std::vector<ui::CoachStep> steps = app.coach_steps;
    // A mark set by hand, used below to tell whether the list was rebuilt: a rebuild for another
    // photo clears the marks, and a list left alone keeps them.
    app.coach_status = {{steps[0].title, ui::CoachStatus::Skipped}};
    harness.frame();
    testing::keep_shot(harness, "edit_view_coach");

    // Another photo opens and is decoded but not rendered yet: the old photo's histogram and
    // preview copy are not this photo's.
    harness.click(tools);
    // Turning rendering off holds the App in the state between opening a photo and showing it,
    // which would otherwise pass too quickly to test.
    e.render = false;
    app.open_photo(e.ids[0] == *app.open_photo_id ? e.ids[1] : e.ids[0]);
    harness.frames(3);
    ASSERT_NE(app.display_texture->photo, *app.open_photo_id);
    EXPECT_EQ(plotted(), 0);
    // The only preview at hand is the old photo's, so the click must not build new steps from it.
    // The list keeps its length and the mark survives.
    harness.click(coach);
    EXPECT_EQ(app.coach_steps.size(), steps.size());
    EXPECT_EQ(app.coach_status.size(), 1u);
    app.coach_status.clear();
    app.coach_status = {{steps[0].title, ui::CoachStatus::Skipped}};

    // Once it renders, the Coach tab builds its list afresh and the old marks go.
    e.render = true;
    // Leaves the Coach tab first, so that the click after settling is a fresh switch to it, made
    // once the new photo's preview is there to be measured.
    harness.click(tools);
    ASSERT_TRUE(e.settle(harness));
    EXPECT_GT(plotted(), 50);
    harness.click(coach);
    EXPECT_TRUE(app.coach_status.empty());
    EXPECT_EQ(app.coach_photo, app.open_photo_id);
}

// ---- Toolbar and view controls ----

TEST(EditToolbar, EachControlChangesItsFieldsAndMarksThePreviewAsThePartSays) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EditApp e(harness, {"a.jpg"});
    ui::App& app = *e.app;
    ASSERT_TRUE(e.settle(harness));
    const std::vector<ToolbarRow> rows = measured_toolbar(harness, e);
    // Set up after measured_toolbar, which clears the hook. The flag is gathered inside the frames
    // because a click's render may already have cleared preview_dirty by the time the click
    // returns.
    bool dirty = false;
    e.after = [&] { dirty = dirty || app.preview_dirty; };
    using ui::CompareMode;
    struct Case {
        const char* control;
        // Checked after the click. The lambdas read the live App by reference, so each one
        // describes the state this click should leave behind.
        std::function<bool()> changed;
        bool dirty;
        bool selected;  // the control shows selected afterwards
    };
    const Palette& p = ui::theme::dark_palette();
    // A text button's fill 1 point under its top edge, an icon button's tint 2 points under: the
    // surface or the bar while not selected.
    const auto shown_selected = [&](std::string_view control) {
        const ImVec2 at = item(rows, control);
        const bool text = control == "Edit" || control == "Split" || control == "Side" || control == "Before" ||
                          control == "100 %" || control == "Fit";
        const Pixel px = harness.pixel(std::uint32_t(at.x), text ? 43 : 46);
        return px != pixel_of(text ? p.surface : p.bar);
    };
    // The order matters, since each case starts from the state the one before left. Toggles come
    // in pairs, on then off; the brush is off again before crop starts; "100 %" turns fit off so
    // that "Fit" has something to restore. These photos are JPEGs, so "100 %" must not ask for a
    // full-size raw decode.
    const Case cases[] = {
        {"Split", [&] { return app.compare_mode == CompareMode::Split; }, true, true},
        {"Side", [&] { return app.compare_mode == CompareMode::Side; }, true, true},
        {"Edit", [&] { return app.compare_mode == CompareMode::Edit; }, true, true},
        {"Before", [&] { return app.before_toggle; }, true, true},
        {"Before", [&] { return !app.before_toggle; }, true, false},
        {"overlay", [&] { return app.mask_overlay; }, true, true},
        {"overlay", [&] { return !app.mask_overlay; }, true, false},
        {"clipping", [&] { return app.clipping; }, true, true},
        {"clipping", [&] { return !app.clipping; }, true, false},
        {"brush", [&] { return app.brush_active && !app.edit.brush_target; }, false, true},
        {"brush", [&] { return !app.brush_active; }, false, false},
        {"crop", [&] { return app.crop_active && !app.brush_active && app.crop_state.saved; }, true, true},
        {"crop", [&] { return !app.crop_active && !app.crop_state.saved; }, true, false},
        {"100 %", [&] { return !app.fit && app.zoom == 1.0f && !app.full_res_photo; }, true, true},
        {"Fit", [&] { return app.fit && app.zoom == 1.0f && app.edit.pan.x == 0 && app.edit.pan.y == 0; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Put in place before every case so that the "brush" case can show that its button clears
        // the target.
        app.edit.brush_target = ui::BrushTarget{"erase", "strokes"};
        // Lets the render caused by the last case finish, so its dirty flag is not counted for
        // this one.
        ASSERT_TRUE(e.settle(harness));
        dirty = false;
        // Moves the picture off centre, as otherwise the check that "Fit" resets the pan would
        // pass without it doing anything.
        if (std::string_view(c.control) == "Fit") app.edit.pan = ImVec2(30, 40);
        harness.click(item(rows, c.control));
        EXPECT_TRUE(c.changed());
        EXPECT_EQ(dirty, c.dirty);
        // Takes the pointer off the control, whose hover colour would otherwise read as selected.
        harness.move_to(ImVec2(700, 400));
        EXPECT_EQ(shown_selected(c.control), c.selected);
        if (std::string_view(c.control) == "Split") {
            EXPECT_FALSE(shown_selected("Edit"));
        }
    }
}

TEST(EditToolbar, CropEndedByItsButtonOrTheBrushKeepsTheGeometryAndRecordsNothing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EditApp e(harness, {"a.jpg"});
    ui::App& app = *e.app;
    ASSERT_TRUE(e.settle(harness));
    const std::vector<ToolbarRow> rows = measured_toolbar(harness, e);
    for (const char* ender : {"crop", "brush"}) {
        SCOPED_TRACE(ender);
        harness.click(item(rows, "crop"));
        ASSERT_TRUE(app.crop_active);
        // Written straight into the recipe without edit_changed, so any new history row would have
        // to come from ending the crop.
        app.recipe.geometry.angle = 4.5f;
        const auto rows_before = app.history_rows.size();
        const bool brush = app.brush_active;
        harness.click(item(rows, ender));
        EXPECT_FALSE(app.crop_active);
        EXPECT_EQ(app.recipe.geometry.angle, 4.5f);
        EXPECT_EQ(app.history_rows.size(), rows_before);
        // The brush button both ends the crop and flips the brush; the crop button must leave the
        // brush as it was.
        EXPECT_EQ(app.brush_active, std::string_view(ender) == "brush" ? !brush : brush);
        app.recipe.geometry.angle = 0;
    }
    // Cancelling puts the saved geometry back with its history step.
    app.start_crop();
    app.recipe.geometry.angle = 2;
    app.edit_changed("Straighten");
    app.end_crop(false);
    EXPECT_EQ(app.recipe.geometry.angle, 0);
    EXPECT_EQ(app.history_rows.at(0).label, "Crop: cancelled");
}

TEST(EditToolbar, CopyActsOnTheOpenPhotoOnlyAndPasteReachesThePhotoActions) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EditApp e(harness, {"a.jpg", "b.jpg"});
    ui::App& app = *e.app;
    ASSERT_TRUE(e.settle(harness));
    const std::vector<ToolbarRow> rows = measured_toolbar(harness, e);
    const auto open = app.open_photo_id;
    // The id is taken away and put back by hand to imitate an App with no photo open.
    app.open_photo_id.reset();
    harness.click(item(rows, "copy"));
    EXPECT_EQ(app.status_text, "") << "no photo open: nothing to copy";
    app.open_photo_id = open;
    harness.click(item(rows, "copy"));
    EXPECT_EQ(app.status_text, "Copied 0 edit(s)");
    ASSERT_TRUE(app.clipboard.recipe);
    // The copied photo has no edits, so an edit and its key are placed in the clipboard by hand to
    // give the pastes something to carry.
    app.clipboard.recipe->edits.push_back(Edit::new_("grain", {}));
    app.clipboard.keys = {"grain"};
    app.status_text.clear();
    // Into the selection, or the open photo when none of the selection is listed.
    for (const std::set<std::int64_t>& selection : {std::set<std::int64_t>{e.ids[1]}, std::set<std::int64_t>{}}) {
        app.selection = selection;
        harness.click(item(rows, "paste"));
        // A photo other than the open one is saved over the next frames, a slice of each.
        for (int i = 0; i < 50 && app.status_text.empty(); ++i) harness.frame();
        EXPECT_EQ(app.status_text, "1 photo changed");
        app.status_text.clear();
    }
    // The two results are looked up in different places: the photo that is not open was saved to
    // the catalog, while the open photo carries the pasted edit in its live recipe.
    EXPECT_EQ(app.catalog.load_recipe(e.ids[1])->edits.size(), 1u);
    EXPECT_EQ(app.recipe.edits.size(), 1u);
    // The paste button shows selected while the clipboard holds edits.
    app.clipboard.recipe.reset();
    const ImVec2 paste = item(rows, "paste");
    const Palette& p = ui::theme::dark_palette();
    harness.move_to(ImVec2(700, 400));
    // 8 points above the icon's centre lies within the button's tint but over the glyph, so the
    // bar's colour here means the button is not selected.
    EXPECT_EQ(harness.pixel(std::uint32_t(paste.x), std::uint32_t(paste.y - 8)), pixel_of(p.bar));
    app.clipboard.recipe = Recipe();
    harness.frame();
    EXPECT_NE(harness.pixel(std::uint32_t(paste.x), std::uint32_t(paste.y - 8)), pixel_of(p.bar));
}

// The hints are written with the Command and Shift glyphs, and toolbar_hint turns them into
// "Ctrl+" and "Shift+". A percentage of 0 means nothing has been measured yet, so the pill shows
// no number. 0.05f is stored slightly above 0.05, so it rounds up to 0.1.
TEST(EditToolbar, HoverTextsNameThisPlatformsKeysAndTheViewTextsAreFormatted) {
    EXPECT_EQ(views::toolbar_hint("Undo (\u2318Z)"), "Undo (Ctrl+Z)");
    EXPECT_EQ(views::toolbar_hint("Redo (\u2318\u21e7Z)"), "Redo (Ctrl+Shift+Z)");
    EXPECT_EQ(views::toolbar_hint("Copy Edits (\u2318C)"), "Copy Edits (Ctrl+C)");
    EXPECT_EQ(views::fit_label(true, 42.4f), "Fit \u00b7 42 %");
    EXPECT_EQ(views::fit_label(true, 0), "Fit");
    EXPECT_EQ(views::fit_label(false, 42.4f), "Fit");
    EXPECT_EQ(views::render_time_text(12.345f), "12.3 ms");
    EXPECT_EQ(views::render_time_text(0.05f), "0.1 ms");
}

TEST(EditToolbar, TheUndoButtonsHoverTextIsShownWithCtrl) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EditApp e(harness, {"a.jpg"});
    ASSERT_TRUE(e.settle(harness));
    const std::vector<ToolbarRow> rows = measured_toolbar(harness, e);
    harness.move_to(item(rows, "undo"));
    // Moves the harness clock on by a second so the hover delay runs out, then draws frames for
    // the tooltip to appear in.
    harness.advance(1.0);
    harness.frames(3);
    // The test reads ImGui's internals directly, and GImGui points at whichever context is
    // current, so this harness's own must be selected first.
    ImGui::SetCurrentContext(harness.gui().context());
    bool tooltip = false;
    // ImGui keeps windows in its list after they stop being shown, so the name alone is not enough
    // and Active must be set too.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).starts_with("##Tooltip") && w->Active) tooltip = true;
    EXPECT_TRUE(tooltip);
    testing::keep_shot(harness, "edit_view_undo_hint");
}

// ---- Filmstrip ----

TEST(Filmstrip, PositionLabelCellsBordersAndEditedMarkers) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EditApp e(harness);
    ui::App& app = *e.app;
    ASSERT_TRUE(e.settle(harness));
    ASSERT_EQ(app.photos.size(), 3u);
    const std::int64_t open = *app.open_photo_id;
    std::string label;
    float label_width = 0;
    e.after = [&] {
        label = views::filmstrip_position(app);
        label_width = ui::theme::measure(ui::theme::TextStyle::Small, label).x;
    };
    harness.frame();
    const auto at = std::ranges::find(app.photos, open, &catalog::PhotoRecord::id) - app.photos.begin();
    EXPECT_EQ(label, fmt::format("{} / 3", at + 1));

    // The cells start after a 12-point margin, the position label and an 8-point gap. They are 90
    // wide and 6 apart, hence the step of 96.
    const float first = kCentreLeft + 12 + label_width + 8;
    const auto cell_x = [&](int i) { return first + i * 96.0f; };
    // A second photo selected, the third edited in the catalog; the open photo's live recipe edited.
    const int open_i = static_cast<int>(at), selected_i = (open_i + 1) % 3, plain_i = (open_i + 2) % 3;
    app.selection = {open, app.photos[selected_i].id};
    // The marker has two sources, and each is tested on its own cell: the flag in the photo list
    // for a photo that is not open, and the live recipe for the open one.
    app.photos[plain_i].edited = true;
    app.recipe.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 1.0}})));
    harness.frames(2);
    testing::keep_shot(harness, "edit_view_filmstrip");
    const Palette& p = ui::theme::dark_palette();
    struct Case {
        int cell;
        ui::gui::Rgba border;
        int width;
    };
    for (const Case c : {Case{open_i, p.accent, 2}, Case{selected_i, p.text_dim, 2}, Case{plain_i, p.border, 1}}) {
        SCOPED_TRACE(c.cell);
        // The label's width is seldom a whole number, so the cell's left edge is rounded to a
        // pixel before probing.
        const auto x0 = static_cast<std::uint32_t>(std::round(cell_x(c.cell)));
        const auto y0 = static_cast<std::uint32_t>(kCellTop);
        // The bottom edge's middle: the border's rows, then the cell's fill.
        for (int k = 0; k < c.width; ++k) {
            EXPECT_EQ(harness.pixel(x0 + 45, y0 + 59 - k), pixel_of(c.border)) << k;
            EXPECT_EQ(harness.pixel(x0 + k, y0 + 30), pixel_of(c.border)) << k;
        }
        // The fill between the border and the thumbnail, fitted 84 x 56 in the middle.
        EXPECT_EQ(harness.pixel(x0 + c.width, y0 + 30), pixel_of(p.canvas));
        // An 84-point thumbnail centred in a 90-point cell starts at x0 + 3, so x0 + 2 is the last
        // column of fill. For the cell with the 1-point border this also shows that the border
        // does not reach a third column.
        EXPECT_EQ(harness.pixel(x0 + 2, y0 + 30), pixel_of(p.canvas));
        EXPECT_EQ(harness.pixel(x0 + 45, y0 + 60), pixel_of(p.bar)) << "60 high";
        EXPECT_EQ(harness.pixel(x0 + 91, y0 + 30), pixel_of(p.bar)) << "6 apart";
        // The edited marker's disc centre in the bar's fill, its ring in the accent; none on the
        // selected cell, which nothing edited.
        const bool marked = c.cell != selected_i;
        EXPECT_EQ(harness.pixel(x0 + 8, y0 + 8) == pixel_of(p.bar), marked);
        EXPECT_EQ(harness.pixel(x0 + 8, y0 + 5).near(pixel_of(p.accent), 60), marked);
        // The thumbnail fitted inside: the red quadrant in the top-left, the grey one bottom-right.
        EXPECT_GT(harness.pixel(x0 + 30, y0 + 20).r, 150);
        EXPECT_GT(harness.pixel(x0 + 62, y0 + 42).g, 180);
    }
}

TEST(Filmstrip, OnlyVisibleCellsRequestThumbnailsAndScrollingBringsTheRestOncePerFrame) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(fmt::format("p{:02}.jpg", i));
    EditApp e(harness, names);
    ui::App& app = *e.app;
    // No thumbnail ever arrives: every request stays in flight.
    app.thumb_cache.pool_options.workers = 0;
    std::vector<std::int64_t> requested;
    harness.frames(2);
    const std::size_t first = app.thumb_cache.in_flight.size();
    // 888 - 24 points, the label and the gap leave room for about nine cells.
    EXPECT_GE(first, 8u);
    EXPECT_LE(first, 10u);
    for (std::size_t i = 0; i < first; ++i) EXPECT_TRUE(app.thumb_cache.in_flight.contains(app.photos[i].id)) << i;
    EXPECT_FALSE(app.thumb_cache.in_flight.contains(app.photos[20].id));
    harness.move_to(ImVec2(700, kCellTop + 30));
    // The pointer must be over the strip for the wheel to reach it. Ten steps move it ten cells,
    // 960 points, so photos 10 to 17 come into view while those from 22 on are still outside.
    harness.scroll(0, -10);  // the wheel moves the strip sideways, ten cells
    harness.frames(2);
    for (std::size_t i = 10; i < 18; ++i) EXPECT_TRUE(app.thumb_cache.in_flight.contains(app.photos[i].id)) << i;
    for (std::size_t i = 22; i < 30; ++i) EXPECT_FALSE(app.thumb_cache.in_flight.contains(app.photos[i].id)) << i;
}

TEST(Filmstrip, APlainClickOnACellOpensItsPhoto) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EditApp e(harness);
    ui::App& app = *e.app;
    ASSERT_TRUE(e.settle(harness));
    float label_width = 0;
    e.after = [&] { label_width = ui::theme::measure(ui::theme::TextStyle::Small, views::filmstrip_position(app)).x; };
    harness.frame();
    // Worked out once although the label changes with the open photo. Clicking the middle of a
    // cell leaves 45 points on either side for such a small shift.
    const float first = kCentreLeft + 12 + label_width + 8;
    for (int i : {2, 1, 0}) {
        harness.click(ImVec2(first + i * 96 + 45, kCellTop + 30));
        EXPECT_EQ(app.open_photo_id, app.photos[i].id) << i;
        EXPECT_EQ(app.selection, std::set<std::int64_t>{app.photos[i].id});
    }
}

TEST(Filmstrip, ARightClickOpensThePhotoMenuWhoseEntryActsOnThatPhoto) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EditApp e(harness);
    ui::App& app = *e.app;
    ASSERT_TRUE(e.settle(harness));
    float label_width = 0;
    e.after = [&] { label_width = ui::theme::measure(ui::theme::TextStyle::Small, views::filmstrip_position(app)).x; };
    harness.frame();
    const ImVec2 at(kCentreLeft + 12 + label_width + 8 + 2 * 96 + 45, kCellTop + 30);
    const std::int64_t open = app.open_photo_id.value(), clicked = app.photos[2].id;
    // The menu should act on the clicked photo and not the open one, which can be told apart only
    // if they differ.
    ASSERT_NE(open, clicked);
    harness.click(at, 1);
    harness.frames(2);
    EXPECT_EQ(app.open_photo_id, open);  // a right-click opens nothing
    ImGui::SetCurrentContext(harness.gui().context());
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    ImGuiWindow* menu = GImGui->OpenPopupStack[0].Window;
    ASSERT_NE(menu, nullptr);
    EXPECT_NEAR(menu->Pos.x, at.x, 1);
    // Finds a menu entry by its ImGui id: it moves the pointer down the window in 2-point steps
    // until the hovered id equals that of the label. The id is a hash of the text, so the label
    // has to match to the last space, as in "3 stars   3". No match gives nullopt.
    const auto row_of = [&](ImGuiWindow* w, const char* label) -> std::optional<float> {
        const ImGuiID id = w->GetID(label);
        for (float y = w->Pos.y + 1; y < w->Pos.y + w->Size.y; y += 2) {
            harness.move_to(ImVec2(w->Pos.x + 30, y));
            if (GImGui->HoveredId == id) return y;
        }
        return std::nullopt;
    };
    const auto rating = row_of(menu, "Rating");
    ASSERT_TRUE(rating);
    harness.click(ImVec2(menu->Pos.x + 30, *rating));
    harness.frames(2);
    // The submenu is a second popup on top of the first, so index 1 is the list of ratings.
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 2);
    ImGuiWindow* sub = GImGui->OpenPopupStack[1].Window;
    const auto three = row_of(sub, "3 stars   3");
    ASSERT_TRUE(three);
    harness.click(ImVec2(sub->Pos.x + 30, *three));
    harness.frames(2);
    const auto rating_of = [&](std::int64_t id) {
        for (const auto& photo : app.photos)
            if (photo.id == id) return int(photo.rating);
        // A photo missing from the list gives -1, so it cannot be mistaken for one rated 0.
        return -1;
    };
    EXPECT_EQ(rating_of(clicked), 3);
    EXPECT_EQ(rating_of(open), 0);
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
}

TEST(Filmstrip, ShiftAndCtrlClicksChangeTheSelectionByTheClickRules) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EditApp e(harness);
    ui::App& app = *e.app;
    ASSERT_TRUE(e.settle(harness));
    float label_width = 0;
    e.after = [&] { label_width = ui::theme::measure(ui::theme::TextStyle::Small, views::filmstrip_position(app)).x; };
    harness.frame();
    // Reads label_width by reference, and the hook refreshes it each frame, so the positions
    // follow the label as the open photo changes.
    const auto cell = [&](int i) { return ImVec2(kCentreLeft + 12 + label_width + 8 + i * 96 + 45, kCellTop + 30); };
    const auto id = [&](int i) { return app.photos[i].id; };
    harness.click(cell(0));
    ASSERT_EQ(app.open_photo_id, id(0));
    // The modifier stays down until the next hold_modifiers call, so both clicks on cell 2 are
    // command-clicks: the first adds it to the selection and opens it, the second takes it out.
    harness.hold_modifiers(ui::gui::modifiers::command);
    harness.click(cell(2));
    EXPECT_EQ(app.selection, (std::set<std::int64_t>{id(0), id(2)}));
    EXPECT_EQ(app.open_photo_id, id(2));
    // Taking the open photo out of the selection keeps it open.
    harness.click(cell(2));
    EXPECT_EQ(app.selection, std::set<std::int64_t>{id(0)});
    EXPECT_EQ(app.open_photo_id, id(2));
    // Shift: the range from the anchor, the last command-clicked photo, replaces the selection.
    harness.hold_modifiers(ui::gui::modifiers::shift);
    // The anchor is cell 2 even though it was just deselected, so the range is cells 1 to 2 and
    // cell 0 drops out. The clicked cell becomes the open photo.
    harness.click(cell(1));
    EXPECT_EQ(app.selection, (std::set<std::int64_t>{id(1), id(2)}));
    EXPECT_EQ(app.open_photo_id, id(1));
    harness.hold_modifiers({});
}

// ---- Export enlarge row ----

TEST(ExportEnlargeRow, OffAndTheFactorsSelectAsStoredAndClicksTakeEffectAtOnce) {
    VANTOREL_UI_HARNESS(harness, 600, 60);
    // Shared with the body by reference: the row both shows this value and writes to it, so the
    // test can set it between frames and read it after a click.
    std::optional<std::uint8_t> factor;
    std::vector<float> widths;
    harness.set_body([&](ui::gui::Gui& gui) {
        widths.clear();
        for (const char* t : {"Off", "2x", "4x", "6x"}) widths.push_back(ui::widgets::theme_button_size(t).x);
        const Palette palette = ui::theme::apply_theme(gui.context(), true);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 60));
        ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
        views::export_enlarge_row(factor, palette);
        ImGui::End();
    });
    harness.frames(2);
    // The buttons' middles, found by their accent-tinted fill.
    const Palette& p = ui::theme::dark_palette();
    // Scans the window's middle line and returns the left edge of each tinted run, so the size is
    // the number of selected buttons. The tint is accepted either as the plain soft accent or as
    // that colour laid over the surface fill.
    const auto selected_buttons = [&] {
        std::vector<std::uint32_t> xs;
        bool in = false;
        for (std::uint32_t x = 0; x < 600; ++x) {
            const bool tinted = harness.pixel(x, 30) == pixel_of(p.accent_soft) ||
                                harness.pixel(x, 30).near(testing::over(p.accent_soft, p.surface), 2);
            if (tinted && !in) xs.push_back(x);
            in = tinted;
        }
        return xs;
    };
    EXPECT_EQ(selected_buttons().size(), 1u) << "Off";
    const std::uint32_t off_x = selected_buttons().at(0);
    struct Case {
        std::optional<std::uint8_t> stored;
        std::size_t selected;
    };
    // Each factor on offer, and no factor at all, selects one button. A stored 3 has no button of
    // its own, and the row must then show none selected instead of the nearest one.
    for (const Case c : {Case{2, 1}, Case{4, 1}, Case{6, 1}, Case{3, 0}, Case{std::nullopt, 1}}) {
        factor = c.stored;
        harness.frames(2);
        EXPECT_EQ(selected_buttons().size(), c.selected) << int(c.stored.value_or(0));
    }
    // Click "4x" (the third button after Off), then "Off".
    factor.reset();
    harness.frames(1);
    // Counts on from the left edge of "Off": past "Off" and "2x" with a 6-point gap after each,
    // then half of "4x".
    const float x4 = float(off_x) + widths[0] + 6 + widths[1] + 6 + widths[2] / 2;
    harness.click(ImVec2(x4, 30));
    EXPECT_EQ(factor, std::optional<std::uint8_t>(4));
    harness.frame();
    ASSERT_EQ(selected_buttons().size(), 1u);
    // The tinted run has to start beyond the first two buttons and before the point clicked, which
    // only "4x" does.
    EXPECT_GT(selected_buttons().at(0), off_x + std::uint32_t(widths[0] + widths[1]));
    EXPECT_LT(selected_buttons().at(0), std::uint32_t(x4));
    harness.click(ImVec2(float(off_x) + 5, 30));
    EXPECT_FALSE(factor);
    ExportOptions options;
    // Clicking "Off" empties the optional, and the options must write that as an explicit null,
    // not leave the key out.
    options.ai_enlarge = factor;
    EXPECT_NE(export_options_to_pretty_json(options).find("\"ai_enlarge\": null"), std::string::npos);
}

}  // namespace
}  // namespace vantorel::ui_test
