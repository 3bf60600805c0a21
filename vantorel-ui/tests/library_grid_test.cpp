/*
 * Checks the library's photo grid, its right-click menu and its rating picker at two levels. The
 * first tests call the layout functions with plain numbers; the others draw real frames in a
 * headless harness, feed it pointer input and then read back pixels, ImGui's internal popup state
 * or the recorded outcome. GridFixture drives a whole App over temporary photos, while MenuRun and
 * PickerRun draw one widget from fields that a test may change between frames. State changed by a
 * test shows only after another frame, so changes are followed by a frame before the checks.
 */
#include "vantorel/ui/views/library/library_grid.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/library/rating_picker.hpp"
#include "vantorel/ui/views/menus/photo_menus.hpp"
#include "ui_shots.hpp"

namespace vantorel::ui_test {
namespace {

namespace views = ui::views;
using testing::Pixel;
using testing::pixel_of;

// The table holds a cell gap of 10, a well height of 0.66 of the cell width and 26 more for the
// strip below it. For 1000 and 215, four cells share 1000 - 3 * 10 = 970, so each is 242.5 wide,
// its well 160.05 and the cell 186.05 high. A fifth column would leave 192 per cell, less than the
// wished 215.
TEST(LibraryGrid, GeometryFillsTheWidthWithWholeCells) {
    struct Case {
        // The wished width is held between 80 and 320, and NaN needs its own row because
        // comparisons with it are false, so an ordinary clamp would let it through.
        float width, wished;
        std::size_t columns;
        float cell, thumb, height;
    };
    const Case cases[] = {
        {1000, 215, 4, 242.5f, 160.05f, 186.05f},
        {60, 215, 1, 60, 39.6f, 65.6f},       // narrower than one cell: one column as wide as the grid
        {1000, 40, 11, (1000 - 100) / 11.0f, 0.66f * (900 / 11.0f), 0.66f * (900 / 11.0f) + 26},  // as 80
        {1000, 900, 3, (1000 - 20) / 3.0f, 0.66f * (980 / 3.0f), 0.66f * (980 / 3.0f) + 26},        // as 320
        {1000, NAN, 4, 242.5f, 160.05f, 186.05f},  // not a number: 215
    };
    for (const Case& c : cases) {
        const views::GridGeometry g = views::grid_geometry(c.width, c.wished, 10);
        SCOPED_TRACE(::testing::Message() << c.width << " " << c.wished);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_NEAR(g.cell_width, c.cell, 1e-3);
        EXPECT_NEAR(g.thumb_height, c.thumb, 1e-3);
        EXPECT_NEAR(g.cell_height, c.height, 1e-3);
        // Ten photos in whole rows, rounded up: 4 columns give (10 + 3) / 4 = 3 rows, the last one
        // partly filled.
        EXPECT_EQ(g.rows, (10 + c.columns - 1) / c.columns);
    }
}

// Pins the half-open range [first, end) of rows to lay out. The start is the row under the top
// edge, the end is the row count reached by the bottom edge plus one spare. For top = 1200 rows +
// 50 the start is 1200; the bottom lies at 1203.83 rows, so the end is 1204 + 1 = 1205.
TEST(LibraryGrid, OnlyTheVisibleRowsAndOneMoreAreLaidOut) {
    // 10,000 photos in 4 columns: 2,500 rows of pitch 196.05.
    const float pitch = 196.05f;
    const std::size_t rows = 2500;
    struct Case {
        // Scroll offsets in points from the top of the whole list, not of the window.
        float top, bottom;
        std::size_t first, end;
    };
    const Case cases[] = {
        {0, 700, 0, 5},                              // ceil(3.57) + 1
        {pitch * 1200 + 50, pitch * 1200 + 750, 1200, 1205},
        {pitch * 2496.4f, pitch * 2498.5f, 2496, 2500},  // the end is the last row exactly
        {pitch * 2497.5f, pitch * 2501.1f, 2494, 2500},  // end 2503 clamps, the start moves back by 3
    };
    for (const Case& c : cases) {
        const auto [first, end] = views::visible_rows(c.top, c.bottom, pitch, rows);
        EXPECT_EQ(first, c.first) << c.top;
        EXPECT_EQ(end, c.end) << c.top;
    }
    // The short lists guard the unsigned arithmetic: with 2 rows the end of 5 clamps to 2, and
    // moving the start back by the same 3 has to stop at 0 instead of wrapping round.
    EXPECT_EQ(views::visible_rows(0, 700, pitch, 0), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(views::visible_rows(0, 700, pitch, 2), (std::pair<std::size_t, std::size_t>{0, 2}));
}

// A name longer than the m characters its width allows keeps m - 1 of them and gets an ellipsis as
// the last one, so the result is again m characters long. At width 60, m is 4: "abcd" stays whole
// and "abcde" becomes "abc" and the ellipsis.
TEST(LibraryGrid, NamesAreCutByCharacters) {
    // 242.5 wide: m = 28; 94 and below: 4.
    const std::string m28(28, 'a');
    struct Case {
        float width;
        // The accented names hold letters of two bytes in UTF-8. Counting bytes would shorten the
        // 17-character name at width 172, where it fits exactly, and could split a letter in two.
        std::string name, shown;
    };
    const Case cases[] = {
        {242.5f, m28, m28},
        {242.5f, m28 + "b", std::string(27, 'a') + "\u2026"},
        {60, "abcd", "abcd"},
        {60, "abcde", "abc\u2026"},
        {94, "abcde", "abc\u2026"},
        // 17 characters in 20 bytes: m = 5, 15, 17, 18.
        {100, "Caf\u00e9_\u00e9t\u00e9_2024.jpg", "Caf\u00e9\u2026"},
        {160, "Caf\u00e9_\u00e9t\u00e9_2024.jpg", "Caf\u00e9_\u00e9t\u00e9_2024.\u2026"},
        {172, "Caf\u00e9_\u00e9t\u00e9_2024.jpg", "Caf\u00e9_\u00e9t\u00e9_2024.jpg"},
        {178, "Caf\u00e9_\u00e9t\u00e9_2024.jpg", "Caf\u00e9_\u00e9t\u00e9_2024.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(views::cell_name(c.name, c.width), c.shown) << c.width << " " << c.name;
}

// The strip of stars begins 66 left of the right edge, and the results fit a step of 11.5 per
// star. An offset of 35 gives 35 / 11.5 = 3.04, which is the fourth star. Positions beyond either
// end count as the first or the fifth star, so a near miss still rates.
TEST(LibraryGrid, StarClicksGiveTheRatingOfTheirPosition) {
    const float right = 300;
    struct Case {
        float x;
        // The rating before the click matters only when it equals the star that was hit: that
        // click returns 0, which is how a rating is removed.
        std::uint8_t current, expected;
    };
    const Case cases[] = {
        {right - 67, 0, 1},    // between x1 - 68 and x1 - 66
        {right - 66 + 5, 0, 1},
        {right - 66 + 12, 0, 2},
        {right - 66 + 35, 0, 4},
        {right - 66 + 40, 2, 4},
        {right - 66 + 40, 4, 0},  // the current rating clears
        {right - 2, 0, 5},        // right of the fifth star
        {right + 20, 3, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(views::star_click_rating(c.x, right, c.current), c.expected) << c.x;
}

// The keys of this table are what a photo's label field stores, so the lookup is exact and
// case-sensitive. CellsShowTheirBadgesAndMarks relies on the same rule when a photo labelled "Red"
// gets no dot.
TEST(LibraryGrid, LabelTableIsTheOneTheMenusAndShortcutsRead) {
    ASSERT_EQ(std::size(views::LABEL_COLORS), 5u);
    EXPECT_EQ(views::label_color("green")->colour, ui::gui::hex(0x4DA86BFF));
    EXPECT_EQ(views::label_color("purple")->colour, ui::gui::hex(0x9B6BCCFF));
    EXPECT_EQ(views::label_color("Red"), nullptr);
    EXPECT_EQ(views::label_color(""), nullptr);
    // Looks up a shortcut by the key of each row, so a key renamed here but not among the
    // shortcuts fails with its name.
    for (const auto& row : views::LABEL_COLORS)
        EXPECT_FALSE(ui::frame::shortcut_hint(ui::frame::Shortcut::ColorLabel, 0, row.key).empty()) << row.key;
}

// Rows drawn alone from a state the test owns: what the cells ask for and use, in drawing order.
TEST(LibraryGrid, RowsTouchDrawnThumbnailsAndAskOnlyForMissingOnes) {
    VANTOREL_UI_HARNESS(harness, 700, 500);
    std::vector<catalog::PhotoRecord> photos(5);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        photos[i].id = static_cast<std::int64_t>(i + 1);
        photos[i].path = "/photos/" + std::to_string(i + 1) + ".jpg";
        photos[i].name = std::to_string(i + 1) + ".jpg";
        photos[i].ext = "jpg";
    }
    // The five photos cover the cases of a cell: 1 has a texture, 3 is a video, 4 has failed, and
    // 2 and 5 have nothing yet.
    photos[2].kind = catalog::PhotoKind::Video;
    photos[2].ext = "mp4";
    ui::ThumbCache thumbs;
    std::vector<std::uint8_t> rgba;
    // Twelve opaque grey pixels, four bytes each, to match the 4 x 3 size given to the upload.
    for (int i = 0; i < 4 * 3; ++i) rgba.insert(rgba.end(), {200, 200, 200, 255});
    thumbs.textures[1] = harness.gui().textures().upload("thumb-1", 4, 3, rgba);
    thumbs.failed.insert(4);
    const std::set<std::int64_t> selection;
    const std::unordered_map<std::int64_t, std::int64_t> stacks;
    views::GridOutcome outcome;
    // Two columns of (690 - 10) / 2 = 340, so a well of 224.4, a cell of 250.4 and a pitch of
    // 260.4. Five photos then fill three rows, the last with one cell.
    const views::GridGeometry g = views::grid_geometry(690, 320, photos.size());  // two columns
    ASSERT_EQ(g.columns, 2u);
    harness.set_body([&](ui::gui::Gui& gui) {
        const ui::theme::Palette p = ui::theme::apply_theme(gui.context(), true);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 500));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        const views::GridState state{photos, selection, std::nullopt, false, stacks, false, {}, thumbs, gui.textures(), false};
        // The body runs once per frame and the rows append to the outcome. Without this reset the
        // two frames below would list the requests twice.
        outcome = {};
        // The rows are drawn directly, without the visible-range step, so this test decides which
        // rows are laid out.
        for (std::size_t row = 0; row < g.rows; ++row) draw_grid_row(row, g, state, p, outcome);
        ImGui::End();
        ImGui::PopStyleVar();
    });
    harness.frames(2);
    // The third row lies below the window: laid out, its cell asks all the same.
    ASSERT_GT(2 * g.pitch(), 500.0f);
    // Only the cell with a texture is touched. Photo 3 is neither cached nor failed and still is
    // not asked for, and photo 4 is left alone because it has failed.
    EXPECT_EQ(outcome.touched, (std::vector<std::int64_t>{1}));
    using Request = std::pair<std::int64_t, std::string>;
    EXPECT_EQ(outcome.requests, (std::vector<Request>{{2, "/photos/2.jpg"}, {5, "/photos/5.jpg"}}));
    // "Video needs ffmpeg" in the video's well (cell 2: first column, second row).
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The well starts 6 below the cell's top and ends at thumb_height, so its middle lies at 6 +
    // (thumb_height - 6) / 2. The same sum comes back in the tests below.
    const float y = g.pitch() + 6 + (g.thumb_height - 6) / 2;
    int strokes = 0;
    for (float x = 6; x < g.cell_width - 6; x += 1)
        for (float dy = -8; dy < 8; dy += 1)
            strokes += harness.pixel(std::uint32_t(x), std::uint32_t(y + dy)).r > pixel_of(p.canvas).r + 40;
    EXPECT_GT(strokes, 20);
    // The cached thumbnail (4 x 3, grey 200) fills the first well's height, centred.
    EXPECT_TRUE(harness.pixel(std::uint32_t(g.cell_width / 2), std::uint32_t(6 + (g.thumb_height - 6) / 2))
                    .near(Pixel{200, 200, 200, 255}, 2));
    EXPECT_FALSE(outcome.clicked || outcome.double_clicked || outcome.rating_click || outcome.menu_action);
}

// The grid of a Library view App in a 1200 x 800 harness, its cells found from its scroll area.
struct GridFixture : ::testing::Test {
    // The order of these members matters: they are destroyed from the last to the first, so the
    // app goes before the library and the harness it was made with.
    std::unique_ptr<testing::UiHarness> harness;
    std::unique_ptr<Library> lib;
    std::vector<std::int64_t> ids;
    std::unique_ptr<ui::App> made_app;

    void SetUp() override { start({"a.jpg", "b.jpg"}); }
    // Builds harness, library and app in that order and draws two frames, so the grid window
    // exists when a test begins. SetUp calls it with two photos; a test that needs other names or
    // another width calls it again, which replaces all of them.
    void start(const std::vector<std::string>& names, std::uint32_t width = 1200) {
        // On a second call the old app still belongs to the old harness, so it has to go before
        // that harness is replaced.
        made_app.reset();
        auto made = testing::UiHarness::create(width, 800);
        // Leaves this function only. When it is reached from SetUp, GoogleTest does not run the
        // test body afterwards.
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        lib = std::make_unique<Library>();
        ids = lib->add_jpegs(names);
        auto o = lib->options();
        o.view = ui::ViewMode::Library;
        auto a = make_app(*harness, o);
        ASSERT_TRUE(a);
        made_app = std::move(*a);
        // The body looks made_app up through the fixture at each frame, so the app has to be in
        // place before the first frame is drawn.
        harness->set_body([this](ui::gui::Gui& gui) { made_app->ui_frame(gui, {false}); });
        harness->frames(2);
    }
    ui::App& app() { return *made_app; }

    // Finds the scroll area by part of its name, because ImGui builds a child window's name from
    // its parent's name, its own and an id. The result is null until the grid has been drawn once;
    // the helpers below use it unchecked, so they need a drawn grid.
    ImGuiWindow* grid_window() {
        // GImGui is whichever context is current, so the harness's own is selected before its
        // windows are read.
        ImGui::SetCurrentContext(harness->gui().context());
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("library-grid") != std::string_view::npos) return w;
        return nullptr;
    }
    // Computes the layout again from the window's present size, less the scrollbar's width, so
    // that the tests hold no fixed cell positions. It has to be given the same width the grid
    // uses, or the probes land beside their cells.
    views::GridGeometry geometry() {
        ImGuiWindow* w = grid_window();
        return views::grid_geometry(w->Size.x - ImGui::GetStyle().ScrollbarSize, app().library.grid_cell_size,
                                    app().photos.size());
    }
    // The top-left of cell i.
    ImVec2 cell(std::size_t i) {
        ImGuiWindow* w = grid_window();
        const views::GridGeometry g = geometry();
        // The 10 is the gap between columns; the gap between rows is already part of the pitch.
        return ImVec2(w->Pos.x + static_cast<float>(i % g.columns) * (g.cell_width + 10),
                      w->Pos.y + static_cast<float>(i / g.columns) * g.pitch());
    }
    ImVec2 cell_max(std::size_t i) {
        const views::GridGeometry g = geometry();
        const ImVec2 c = cell(i);
        return ImVec2(c.x + g.cell_width, c.y + g.cell_height);
    }
    std::size_t index_of(std::int64_t id) {
        for (std::size_t i = 0; i < app().photos.size(); ++i)
            if (app().photos[i].id == id) return i;
        return 0;
    }
    Pixel at(ImVec2 p) { return harness->pixel(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y)); }
};

// Follows a thumbnail from request to texture to drawn picture. The frames after the wait are
// needed because a texture that has just arrived appears only in the next drawing.
TEST_F(GridFixture, ThumbnailsAreAskedForThenDrawnAndTouched) {
    ASSERT_TRUE(grid_window());
    ASSERT_EQ(app().photos.size(), 2u);
    ASSERT_TRUE(drain_until(app(), harness->gui(), [&] { return app().thumb_cache.textures.size() == 2; }));
    harness->frames(2);
    // The mid-grey pictures fill the wells; their last use moves on each frame they are drawn.
    const auto before = app().thumb_cache.last_use.at(app().photos[0].id);
    harness->frame();
    EXPECT_GT(app().thumb_cache.last_use.at(app().photos[0].id), before);
    const ImVec2 c = cell(0), m = cell_max(0);
    const Pixel mid = at(ImVec2((c.x + m.x) / 2, c.y + 6 + (geometry().thumb_height - 6) / 2));
    // The tolerance leaves room for the losses of JPEG coding and scaling.
    EXPECT_TRUE(mid.near(Pixel{128, 128, 128, 255}, 12)) << mid;
}

// Replaces one picture by four coloured quadrants, so a stretched, shifted or mirrored drawing
// puts a wrong colour under at least one probe.
TEST_F(GridFixture, AThumbnailIsFittedAndCentredInTheWell) {
    const std::int64_t id = app().photos[0].id;
    // Waits for both first thumbnails, so the file is not rewritten while its old picture is still
    // being made.
    ASSERT_TRUE(drain_until(app(), harness->gui(), [&] { return app().thumb_cache.textures.size() == 2; }));
    testing::write_quadrants(app().photos[0].path);
    // Dropping the cached texture makes the next frame ask for the photo again, which is how the
    // new contents are read.
    app().thumb_cache.forget(id, harness->gui().textures());
    harness->frame();
    ASSERT_TRUE(drain_until(app(), harness->gui(), [&] { return app().thumb_cache.textures.contains(id); }));
    harness->frames(2);
    const auto size = harness->gui().textures().texture_size(app().thumb_cache.textures.at(id));
    ASSERT_TRUE(size);
    const ImVec2 c = cell(0), m = cell_max(0);
    const ImVec2 well_min(c.x + 6, c.y + 6), well_max(m.x - 6, c.y + geometry().thumb_height);
    const float ww = well_max.x - well_min.x, wh = well_max.y - well_min.y;
    // The smaller of the two ratios fits the whole picture inside the well, and the space left
    // over is split evenly on both sides. A well of 230 x 154 and a picture of 300 x 200 give
    // min(0.767, 0.77) = 0.767, so the width is filled and a thin band stays above and below.
    const float scale = std::min(ww / static_cast<float>(size->width), wh / static_cast<float>(size->height));
    const float iw = static_cast<float>(size->width) * scale, ih = static_cast<float>(size->height) * scale;
    const ImVec2 img_min(well_min.x + (ww - iw) / 2, well_min.y + (wh - ih) / 2);
    struct Probe {
        // Fractions of the drawn picture, not of the well, so the probes stay in their quadrants
        // whatever the cell size is.
        float fx, fy;
        Pixel colour;
    };
    // Away from the badges and marks in the top corners.
    const Probe probes[] = {{0.3f, 0.35f, {200, 40, 40, 255}},
                            {0.7f, 0.35f, {40, 180, 60, 255}},
                            {0.25f, 0.75f, {40, 60, 200, 255}},
                            {0.75f, 0.75f, {220, 220, 220, 255}}};
    for (const Probe& q : probes) {
        const Pixel got = at(ImVec2(img_min.x + q.fx * iw, img_min.y + q.fy * ih));
        EXPECT_TRUE(got.near(q.colour, 14)) << q.fx << "," << q.fy << " " << got;
    }
}

TEST_F(GridFixture, AFailedThumbnailSaysNoPreviewAndIsNotAskedForAgain) {
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const std::int64_t id = app().photos[0].id;
    ASSERT_TRUE(drain_until(app(), harness->gui(), [&] { return app().thumb_cache.textures.size() == 2; }));
    // The file turns unreadable and is rewritten: its thumbnail is made again and fails.
    { std::ofstream(app().photos[0].path, std::ios::binary | std::ios::trunc) << "not a picture"; }
    // The temporary stream above is closed at the end of its statement, so the new bytes are in
    // the file before the thumbnail is asked for again.
    app().thumb_cache.forget(id, harness->gui().textures());
    harness->frame();
    ASSERT_TRUE(drain_until(app(), harness->gui(), [&] { return app().thumb_cache.has_failed(id); }));
    // Three more frames give the grid the chance to ask again; a repeated request would show up as
    // an entry in flight.
    harness->frames(3);
    EXPECT_FALSE(app().thumb_cache.in_flight.contains(id));
    EXPECT_FALSE(app().thumb_cache.textures.contains(id));
    // "No preview" in the middle of the well, in text_muted; the other cell keeps its picture.
    const ImVec2 c = cell(0), m = cell_max(0);
    const float mid_y = c.y + 6 + (geometry().thumb_height - 6) / 2;
    // The text's thin strokes lie between canvas and text_muted; none is brighter.
    int strokes = 0;
    for (float x = c.x + 6; x < m.x - 6; x += 1)
        for (float y = mid_y - 8; y < mid_y + 8; y += 1) {
            const Pixel q = at(ImVec2(x, y));
            strokes += q.r > pixel_of(p.canvas).r + 40;
            // The upper bound tells the muted colour from the brighter text colours, which the
            // stroke count alone would accept too.
            EXPECT_LE(q.r, pixel_of(p.text_muted).r + 2);
        }
    EXPECT_GT(strokes, 20);
    // A point near the well's left edge, beside the centred words, has to be bare canvas: no
    // remains of the old picture.
    EXPECT_EQ(at(ImVec2(c.x + 8, mid_y)), pixel_of(p.canvas));
}

TEST_F(GridFixture, TheSelectedCellHasTheTwoPointAccentBorder) {
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // Keeps the pointer off the cells, as hovering changes the border of a plain cell.
    harness->move_to(ImVec2(5, 790));
    app().selection = {app().photos[1].id};
    // With no photo open, the accent border can come only from the selection.
    app().open_photo_id.reset();
    harness->frames(2);
    const ImVec2 a = cell(0), b = cell(1);
    // The probes go down from the top edge: the plain cell has one point of line and then panel,
    // the selected one has two points of accent and panel on the third.
    EXPECT_EQ(at(ImVec2(a.x + 40, a.y)), pixel_of(p.line));
    EXPECT_EQ(at(ImVec2(a.x + 40, a.y + 1)), pixel_of(p.panel));
    EXPECT_EQ(at(ImVec2(b.x + 40, b.y)), pixel_of(p.accent));
    EXPECT_EQ(at(ImVec2(b.x + 40, b.y + 1)), pixel_of(p.accent));
    EXPECT_EQ(at(ImVec2(b.x + 40, b.y + 2)), pixel_of(p.panel));
    // Hovering: the plain cell's border goes strong, the highlighted one stays.
    harness->move_to(ImVec2(a.x + 40, a.y + 40));
    harness->frames(2);
    EXPECT_EQ(at(ImVec2(a.x + 40, a.y)), pixel_of(p.border_strong));
    harness->move_to(ImVec2(b.x + 40, b.y + 40));
    harness->frames(2);
    EXPECT_EQ(at(ImVec2(b.x + 40, b.y)), pixel_of(p.accent));
    EXPECT_EQ(at(ImVec2(b.x + 40, b.y + 2)), pixel_of(p.panel));
}

// One sequence on the same two photos, in which each step starts from the selection and ratings
// the previous one left, so the steps can't be reordered freely.
TEST_F(GridFixture, ClicksSelectRateAndOpen) {
    const std::int64_t first = app().photos[0].id, second = app().photos[1].id;
    const ImVec2 c0 = cell(0), c1 = cell(1);
    harness->click(ImVec2(c0.x + 40, c0.y + 40));
    harness->frame();
    EXPECT_EQ(app().selection, (std::set<std::int64_t>{first}));
    EXPECT_EQ(app().open_photo_id, first);
    // Shift extends the range; the view stays the library.
    harness->hold_modifiers({.shift = true});
    harness->click(ImVec2(c1.x + 40, c1.y + 40));
    // Released before the next clicks, which would otherwise go on extending the range.
    harness->hold_modifiers({});
    harness->frame();
    EXPECT_EQ(app().selection, (std::set<std::int64_t>{first, second}));
    EXPECT_EQ(app().view, ui::ViewMode::Library);
    // The fourth star of the second cell: it alone is selected, open and rated 4.
    const ImVec2 m1 = cell_max(1);
    // The offset into the stars is 3 * 11.5 + 5 = 39.5, in the middle of the fourth. The height,
    // 12 above the cell's bottom, lies in the strip below the well.
    harness->click(ImVec2(m1.x - 66 + 3 * 11.5f + 5, m1.y - 12));
    harness->frame();
    EXPECT_EQ(app().selection, (std::set<std::int64_t>{second}));
    EXPECT_EQ(app().open_photo_id, second);
    EXPECT_EQ(app().photo_row(second)->rating, 4);
    // A double click on the unrated photo's stars: two star clicks, the second undoing the first;
    // the Edit view does not open.
    const ImVec2 m0 = cell_max(0);
    // Aims at the third star: the first click takes the rating from 0 to 3, and the second hits
    // the current rating and clears it. A final 0 therefore means that both clicks were handled.
    harness->double_click(ImVec2(m0.x - 66 + 2 * 11.5f + 5, m0.y - 12));
    harness->frame();
    EXPECT_EQ(app().photo_row(first)->rating, 0);
    EXPECT_EQ(app().photo_row(second)->rating, 4);
    EXPECT_EQ(app().view, ui::ViewMode::Library);
    // A double click elsewhere on a cell opens the Edit view with its photo.
    harness->double_click(ImVec2(c0.x + 40, c0.y + 40));
    EXPECT_EQ(app().view, ui::ViewMode::Edit);
    EXPECT_EQ(app().open_photo_id, first);
    EXPECT_EQ(app().selection, (std::set<std::int64_t>{first}));
}

TEST_F(GridFixture, TheContextMenuOpensAtThePointerAndLabelsTheTargets) {
    const std::int64_t first = app().photos[0].id, second = app().photos[1].id;
    // Both photos are selected before the right click, so the menu opens on a member of the
    // selection and must leave the selection and the open photo as they are.
    app().selection = {first, second};
    app().open_photo(first);
    const ImVec2 c1 = cell(1);
    harness->click(ImVec2(c1.x + 50, c1.y + 50), 1);
    harness->frames(2);
    EXPECT_EQ(app().selection, (std::set<std::int64_t>{first, second}));
    EXPECT_EQ(app().open_photo_id, first);
    ImGui::SetCurrentContext(harness->gui().context());
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    ImGuiWindow* menu = GImGui->OpenPopupStack[0].Window;
    ASSERT_NE(menu, nullptr);
    EXPECT_NEAR(menu->Pos.x, c1.x + 50, 1);
    EXPECT_NEAR(menu->Pos.y, c1.y + 50, 1);
    // "Sync edits to 1 photos…" is enabled with two selected; "Paste edits" is not.
    EXPECT_NE(menu->GetID("Sync edits to 1 photos\u2026"), 0u);
    // The "Color label" submenu's "Red" labels both selected photos.
    const auto row_of = [&](ImGuiWindow* w, const char* label) -> std::optional<float> {
        const ImGuiID id = w->GetID(label);
        for (float y = w->Pos.y + 1; y < w->Pos.y + w->Size.y; y += 2) {
            harness->move_to(ImVec2(w->Pos.x + 30, y));
            if (GImGui->HoveredId == id) return y;
        }
        return std::nullopt;
    };
    const auto label_row = row_of(menu, "Color label");
    ASSERT_TRUE(label_row);
    harness->click(ImVec2(menu->Pos.x + 30, *label_row));
    harness->frames(2);
    // The submenu is a second popup on top of the first, so its window is the next entry of the
    // stack.
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 2);
    ImGuiWindow* sub = GImGui->OpenPopupStack[1].Window;
    // The shortcut's text is part of the label and therefore of its id.
    const std::string red = "Red   6";
    const auto red_row = row_of(sub, red.c_str());
    ASSERT_TRUE(red_row);
    harness->click(ImVec2(sub->Pos.x + 30, *red_row));
    harness->frames(2);
    EXPECT_EQ(app().photo_row(first)->label, "red");
    EXPECT_EQ(app().photo_row(second)->label, "red");
    // Choosing in the submenu closes the parent menu as well.
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
}

TEST_F(GridFixture, CommandClickTogglesAndAMenuOnAnUnselectedPhotoActsOnItAlone) {
    // Two photos can be toggled into the selection, but a third is needed to stand outside it.
    start({"a.jpg", "b.jpg", "c.jpg"});
    const std::int64_t a = app().photos[0].id, b = app().photos[1].id, c = app().photos[2].id;
    harness->click(ImVec2(cell(0).x + 40, cell(0).y + 40));
    harness->hold_modifiers({.ctrl = true});
    harness->click(ImVec2(cell(1).x + 40, cell(1).y + 40));
    harness->hold_modifiers({});
    harness->frame();
    EXPECT_EQ(app().selection, (std::set<std::int64_t>{a, b}));
    // "Red" from the menu of the unselected third photo labels it alone.
    app().run_photo_action(ui::photo_action::SetColorLabel{"red", c});
    EXPECT_EQ(app().photo_row(c)->label, "red");
    EXPECT_EQ(app().photo_row(a)->label, "");
    EXPECT_EQ(app().photo_row(b)->label, "");
}

// Guards a menu that belongs to a cell whose place on the screen changes while it is open. Forty
// photos make the list long enough to scroll.
TEST_F(GridFixture, AnOpenMenuStaysOpenWhileTheListScrollsByARow) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("p" + std::to_string(100 + i) + ".jpg");
    start(names);
    const views::GridGeometry g = geometry();
    // The menu on a cell of the third row, then one row of scrolling.
    const std::size_t i = 2 * g.columns;
    harness->click(ImVec2(cell(i).x + 40, cell(i).y + 40), 1);
    harness->frames(2);
    ImGui::SetCurrentContext(harness->gui().context());
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    // Comparing this id afterwards shows that the same popup stayed open, not that another one
    // took its place.
    const ImGuiID opened = GImGui->OpenPopupStack[0].PopupId;
    ImGui::SetScrollY(grid_window(), g.pitch());
    harness->frames(3);
    // Confirms that the list really moved; without this the checks on the menu could pass with no
    // scrolling at all.
    EXPECT_NEAR(grid_window()->Scroll.y, g.pitch(), 0.5);
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    EXPECT_EQ(GImGui->OpenPopupStack[0].PopupId, opened);
    EXPECT_NE(GImGui->OpenPopupStack[0].Window, nullptr);
}

// Badges, marks, names and stars of cells in both themes, with a picture kept of each.
TEST_F(GridFixture, CellsShowTheirBadgesAndMarks) {
    start({"stack.jpg", "copy.jpg", "blank_copy.jpg", "labels.jpg", "Red.jpg", "failed.jpg", "plain.jpg",
           "a_rather_long_file_name_of_a_photo_taken_2024.jpg"},
          1300);
    // Waits until all eight are settled, so no late result can change a cell while its pixels are
    // read.
    ASSERT_TRUE(drain_until(app(), harness->gui(), [&] { return app().thumb_cache.settled() == 8; }));
    const std::int64_t failed = app().photos[5].id;
    app().thumb_cache.forget(failed, harness->gui().textures());
    // Marks the failure by hand after dropping the texture, so the well shows bare canvas under
    // the badge and no new request starts.
    app().thumb_cache.failed.insert(failed);
    for (const bool dark : {true, false}) {
        app().dark = dark;
        // The records as the list holds them; the grid draws only from them.
        auto& v = app().photos;
        v[0].stack = 7;
        // Three photos carry stack 7, and the badge takes its number from this map. Stack 99 has
        // no entry here, and its cell still gets a badge.
        app().library.stack_sizes = {{7, 3}};
        v[0].rating = 3;
        v[1].copy_of = v[0].id;
        v[1].copy_name = "Copy 1";
        // This photo has both a copy name and a stack. The copy name wins the second badge, which
        // is why the badge is still there once the stacks are open.
        v[1].stack = 7;
        v[2].copy_of = v[0].id;
        v[2].stack = 7;  // an empty copy name: no badge, also in a stack
        v[3].label = "blue";
        v[3].favorite = true;
        v[3].flag = catalog::PickFlag::Pick;
        v[3].rating = 5;
        v[4].label = "Red";  // not a key: no dot
        v[4].flag = catalog::PickFlag::Reject;
        v[6].stack = 99;  // missing from the stack sizes
        app().selection = {v[3].id};
        app().open_photo_id = v[3].id;
        harness->move_to(ImVec2(5, 795));
        harness->frames(3);
        testing::keep_shot(*harness, dark ? "library_grid_dark" : "library_grid_light");
        const ui::theme::Palette& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        const auto well = [&](std::size_t i) { return ImVec2(cell(i).x + 6, cell(i).y + 6); };
        const auto well_right = [&](std::size_t i) { return cell_max(i).x - 6; };
        // The file type badge over the well of the failed cell: the dark fill over `canvas`.
        EXPECT_TRUE(at(ImVec2(well(5).x + 7, well(5).y + 7)).near(testing::over({13, 13, 13, 205}, p.canvas), 2));
        // The second badge: "×3", "Copy 1", none for the empty copy name, "×1" for the missing stack.
        const auto second_badge = [&](std::size_t i) { return at(ImVec2(well(i).x + 5 + 32 + 4 + 2, well(i).y + 7)); };
        EXPECT_EQ(second_badge(0), pixel_of(p.accent));
        EXPECT_EQ(second_badge(1), pixel_of(p.accent));
        EXPECT_NE(second_badge(2), pixel_of(p.accent));
        EXPECT_EQ(second_badge(6), pixel_of(p.accent));
        // Marks right to left: the blue dot, the favourite's disc, the pick's disc.
        const float mark_y = well(3).y + 13;
        EXPECT_TRUE(at(ImVec2(well_right(3) - 12, mark_y)).near(pixel_of(ui::gui::hex(0x4A89DCFF)), 2));
        // A disc (12, 12, 12, 190) over the grey picture, between its icon and its rim.
        const Pixel on_grey = testing::over({12, 12, 12, 190}, Pixel{128, 128, 128, 255});
        const auto disc_at = [&](float x) { return at(ImVec2(x + 6.5f, mark_y)); };
        // Marks stand 18 apart, at 12, 30 and 48 from the well's right edge. The place at 66 has
        // to show the plain picture, which proves that there is no fourth mark.
        EXPECT_TRUE(disc_at(well_right(3) - 30).near(on_grey, 3)) << disc_at(well_right(3) - 30);
        EXPECT_TRUE(disc_at(well_right(3) - 48).near(on_grey, 3)) << disc_at(well_right(3) - 48);
        EXPECT_TRUE(disc_at(well_right(3) - 66).near(Pixel{128, 128, 128, 255}, 3));  // nothing further left
        // "Red" is no label: the reject mark takes the first place.
        const auto left_of_disc = [&](float x) { return at(ImVec2(x - 6.5f, mark_y)); };
        EXPECT_TRUE(left_of_disc(well_right(4) - 12).near(on_grey, 3)) << left_of_disc(well_right(4) - 12);
        EXPECT_TRUE(left_of_disc(well_right(4) - 30).near(Pixel{128, 128, 128, 255}, 3));
        // The open and selected cell: its 2-point accent border.
        EXPECT_EQ(at(ImVec2(cell(3).x + 40, cell(3).y + 1)), pixel_of(p.accent));
        EXPECT_EQ(at(ImVec2(cell(2).x + 40, cell(2).y + 1)), pixel_of(p.panel));
    }
    // Stacks open: no stack sizes, the copy names stay.
    app().query.stacks_open = true;
    harness->frames(2);
    const auto second_badge = [&](std::size_t i) { return at(ImVec2(cell(i).x + 6 + 5 + 32 + 4 + 2, cell(i).y + 6 + 7)); };
    // The loop ended with the light theme, so its palette is the one on screen.
    const ui::theme::Palette& p = ui::theme::light_palette();
    // The first photo's badge came only from its stack size and goes away; the second one's came
    // from its copy name and stays.
    EXPECT_NE(second_badge(0), pixel_of(p.accent));
    EXPECT_EQ(second_badge(1), pixel_of(p.accent));
}

// The photo context menu drawn alone in a popup of a 900 x 600 harness.
struct MenuRun {
    std::unique_ptr<testing::UiHarness> harness;
    bool paste = false;
    std::uint64_t selected = 1;
    std::vector<Editor> editors;
    std::optional<ui::PhotoAction> slot;
    // A request for one frame: the body takes it and clears it in the same step, so the menu isn't
    // opened again after an entry has closed it.
    bool open_now = false;
    static constexpr std::int64_t kPhoto = 42;

    // Returns false when no harness can be made, and leaves the skip to the test, since GTEST_SKIP
    // only leaves the function it stands in. The body captures this object, so a MenuRun must not
    // be moved after starting.
    bool start() {
        auto made = testing::UiHarness::create(900, 600);
        if (!made) return false;
        harness = std::move(*made);
        harness->set_body([this](ui::gui::Gui& gui) {
            ui::theme::apply_theme(gui.context(), true);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 600));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            // Opening and drawing both happen inside the host window, because ImGui derives a
            // popup's id from the window and id scope in which it is named.
            if (std::exchange(open_now, false)) ImGui::OpenPopup("menu");
            ui::gui::popup_menu("menu", [&] { views::photo_context_menu(kPhoto, paste, selected, editors, slot); });
            ImGui::End();
        });
        return true;
    }
    // Null means that the menu is closed, which the tests use as their check after choosing an
    // entry.
    ImGuiWindow* menu() {
        ImGui::SetCurrentContext(harness->gui().context());
        return GImGui->OpenPopupStack.Size > 0 ? GImGui->OpenPopupStack[0].Window : nullptr;
    }
    void open() {
        harness->move_to(ImVec2(40, 40));
        open_now = true;
        harness->frames(2);
    }
    // The enabled entries top to bottom (a disabled one is never hovered), with a y on each.
    std::vector<std::pair<ImGuiID, float>> rows() {
        std::vector<std::pair<ImGuiID, float>> out;
        ImGuiWindow* w = menu();
        if (!w) return out;
        const float x = w->Pos.x + 30, top = w->Pos.y, bottom = w->Pos.y + w->Size.y;
        for (float y = top + 1; y < bottom; y += 2) {
            harness->move_to(ImVec2(x, y));
            // Read before a submenu is closed, as the extra frame for closing may change what is
            // hovered.
            const ImGuiID id = GImGui->HoveredId;
            if (GImGui->OpenPopupStack.Size > 1) {  // a submenu opened beside its entry: closed again
                ImGui::ClosePopupToLevel(1, false);
                harness->frame();
            }
            if (id != 0 && (out.empty() || out.back().first != id)) out.push_back({id, y});
        }
        return out;
    }
};

TEST(PhotoContextMenu, EntriesInOrderEnabledAsTheStateSays) {
    MenuRun run;
    if (!run.start()) GTEST_SKIP() << "no headless device";
    struct Case {
        bool paste;
        // The sync entry counts the other selected photos: 3 selected give 2. Both 0 and 1 give 0,
        // so the unsigned count must not be lowered below zero.
        std::uint64_t selected;
        std::vector<std::string> editors;
        std::string sync;                   // the sync entry's text
        std::vector<std::string> disabled;  // clicking them records nothing
    };
    const Case cases[] = {
        {false, 1, {}, "Sync edits to 0 photos\u2026", {"Paste edits", "Sync edits to 0 photos\u2026"}},
        {true, 1, {}, "Sync edits to 0 photos\u2026", {"Sync edits to 0 photos\u2026"}},
        {true, 3, {}, "Sync edits to 2 photos\u2026", {}},
        {false, 0, {}, "Sync edits to 0 photos\u2026", {"Paste edits", "Sync edits to 0 photos\u2026"}},
        {false, 2, {"Gimp", "Krita"}, "Sync edits to 1 photos\u2026", {"Paste edits"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.paste << " " << c.selected << " " << c.editors.size());
        run.paste = c.paste;
        run.selected = c.selected;
        run.editors.clear();
        for (const auto& n : c.editors) run.editors.push_back(Editor{n, "/usr/bin/" + n});
        run.open();
        ImGuiWindow* w = run.menu();
        ASSERT_NE(w, nullptr);
        std::vector<ImGuiID> expected;
        for (const char* label : {"Copy edits", "Paste edits", c.sync.c_str(), "Rating", "Flag", "Color label",
                                  "Toggle favorite   L", "Export\u2026"})
            expected.push_back(w->GetID(label));
        for (std::size_t i = 0; i < c.editors.size(); ++i)
            expected.push_back(id_in_scope(w, static_cast<int>(i), ("Edit in " + c.editors[i] + "\u2026").c_str()));
        const auto rows = run.rows();
        std::vector<ImGuiID> got;
        for (const auto& [id, y] : rows) got.push_back(id);
        // Compares ids in order, so a missing, extra or moved entry fails. The list holds the
        // disabled entries as well, and the loop below needs to find them in it.
        EXPECT_EQ(got, expected);
        for (const std::string& label : c.disabled) {
            const ImGuiID id = run.menu()->GetID(label.c_str());
            const auto row = std::ranges::find_if(rows, [&](const auto& r) { return r.first == id; });
            ASSERT_NE(row, rows.end()) << label;
            // Cleared before each click, so that a value in the slot can only come from that
            // click.
            run.slot.reset();
            run.harness->click(ImVec2(run.menu()->Pos.x + 30, row->second));
            run.harness->frames(1);
            EXPECT_EQ(run.slot, std::nullopt) << label;
            EXPECT_NE(run.menu(), nullptr) << label;  // still open
        }
        // Disabled entries leave the menu open, so it is closed here before the next case changes
        // the state and opens it again.
        ImGui::ClosePopupToLevel(0, false);
        run.harness->frames(1);
    }
}

TEST(PhotoContextMenu, EntriesRecordTheirCommandForTheClickedPhoto) {
    MenuRun run;
    if (!run.start()) GTEST_SKIP() << "no headless device";
    namespace act = ui::photo_action;
    // Paste is on, three photos are selected and two editors exist, so nothing is disabled and the
    // menu has all of its ten rows.
    run.paste = true;
    run.selected = 3;
    run.editors = {Editor{"Gimp", "/usr/bin/gimp"}, Editor{"Krita", "/usr/bin/krita"}};
    struct Case {
        std::size_t row;  // among the enabled entries
        ui::PhotoAction expected;
    };
    // Rows 3, 4 and 5 are absent because they are Rating, Flag and Color label, which open
    // submenus and record nothing themselves.
    const Case cases[] = {
        {0, act::CopyEdits{MenuRun::kPhoto}},     {1, act::PasteEdits{MenuRun::kPhoto}},
        {2, act::SyncEdits{MenuRun::kPhoto}},     {6, act::ToggleFavorite{MenuRun::kPhoto}},
        {7, act::ExportToFolder{MenuRun::kPhoto}}, {8, act::OpenInEditor{MenuRun::kPhoto, 0}},
        {9, act::OpenInEditor{MenuRun::kPhoto, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        run.slot.reset();
        // Opened again for each case, since choosing an entry closes the menu.
        run.open();
        const auto rows = run.rows();
        ASSERT_EQ(rows.size(), 10u);
        run.harness->click(ImVec2(run.menu()->Pos.x + 30, rows[c.row].second));
        run.harness->frames(1);
        EXPECT_EQ(run.slot, std::optional<ui::PhotoAction>(c.expected));
        EXPECT_EQ(run.menu(), nullptr);  // chosen: closed
    }
}

// The rating picker in a 300 x 40 harness; `rtl` places the stars from the right.
struct PickerRun {
    std::unique_ptr<testing::UiHarness> harness;
    std::uint8_t rating = 0;
    bool rtl = false;
    views::RatingPick last;

    bool start() {
        auto made = testing::UiHarness::create(300, 40);
        if (!made) return false;
        harness = std::move(*made);
        harness->set_body([this](ui::gui::Gui& gui) {
            const ui::theme::Palette p = ui::theme::apply_theme(gui.context(), true);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 40));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
            ImGui::Begin("picker", nullptr, ImGuiWindowFlags_NoDecoration);
            last = views::rating_picker(rating, p, rtl);
            // The picker only reports a choice; storing it is the caller's part. Feeding it back
            // here lets the next frame draw the new rating.
            if (last.changed) rating = last.rating;
            ImGui::End();
            ImGui::PopStyleVar();
        });
        harness->frames(2);
        return true;
    }
    // The middle of star k (1..5).
    ImVec2 star(int k) const {
        const float step = static_cast<float>(k - 1) * 15;
        const float x = rtl ? 290 - 13 - step : 10 + step;
        return ImVec2(x + 6.5f, 10 + ImGui::GetFrameHeight() / 2);
    }
};

// Covers setting a higher rating, setting the first one and clearing by a click on the current
// star, with the stars counted from the left and from the right.
TEST(RatingPicker, AClickSetsOrClearsTheRating) {
    struct Case {
        std::uint8_t rating;
        int star;
        std::uint8_t expected;
        bool rtl;
    };
    const Case cases[] = {{3, 3, 0, false}, {3, 5, 5, false}, {0, 1, 1, false}, {2, 4, 4, true}, {4, 4, 0, true}};
    for (const Case& c : cases) {
        PickerRun run;
        if (!run.start()) GTEST_SKIP() << "no headless device";
        run.rtl = c.rtl;
        run.rating = c.rating;
        // Draws once with the new direction and rating, so the click meets the stars where star()
        // expects them.
        run.harness->frame();
        run.harness->click(run.star(c.star));
        EXPECT_EQ(run.rating, c.expected) << int(c.rating) << " star " << c.star << " rtl " << c.rtl;
    }
}

TEST(RatingPicker, OnlyTheHoveredEmptyStarChangesColour) {
    PickerRun run;
    if (!run.start()) GTEST_SKIP() << "no headless device";
    const ui::theme::Palette& p = ui::theme::dark_palette();
    run.rating = 2;
    run.harness->move_to(run.star(4));
    run.harness->frames(2);
    // The star's middle lies on its outline or fill: scan each star's area for its colour.
    const auto shows = [&](int k, ui::gui::Rgba colour) {
        const ImVec2 c = run.star(k);
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -5; dx <= 5; ++dx)
                if (run.harness->pixel(static_cast<std::uint32_t>(c.x + dx), static_cast<std::uint32_t>(c.y + dy))
                        .near(pixel_of(colour), 2))
                    return true;
        return false;
    };
    EXPECT_TRUE(shows(1, p.text));
    EXPECT_TRUE(shows(2, p.text));
    EXPECT_TRUE(shows(4, p.text_dim));
    // Star 3 lies between the rating and the hovered star and has to stay faint: hovering the
    // fourth doesn't preview a rating of 4.
    EXPECT_TRUE(shows(3, p.text_faint));
    EXPECT_TRUE(shows(5, p.text_faint));
    EXPECT_FALSE(shows(3, p.text_dim));
}

}  // namespace
}  // namespace vantorel::ui_test
