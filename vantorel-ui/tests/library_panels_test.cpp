/*
 * Drives the library view's side panel, bars and grid through a UI harness and compares the
 * outcome with the App's state, the toolkit's item ids and single pixels. A small catalog is
 * written with plain SQL, the App is started on it, and a frame body draws it on each harness
 * frame. Tests find a row by sweeping the pointer until the toolkit's hovered id equals an id
 * computed here, click it, then read the query, the listed photos, the open tree keys or a fill
 * colour. Rows written by SQL after the start reach the App at its next reload, which several
 * tests use to tell whether a click reloaded. Positions are fixed points for one window size, so a
 * change in layout has to be carried into the numbers below.
 */
#include "vantorel/ui/views/library/library_panels.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/export/import_ui.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/library/sidebar_trees.hpp"

namespace vantorel::ui_test {
namespace {

using testing::Pixel;
using testing::pixel_of;
using ui::ViewMode;
namespace views = ui::views;
namespace source = catalog::source;
using Palette = ui::theme::Palette;

// Pixel positions are worked out from these: with side panels of 236 and 288 points the centre is
// 1100 - 236 - 288 = 576 wide, and the left footer begins at 800 - 34 = 766.
constexpr std::uint32_t kW = 1100, kH = 800;

// A photo row written straight into the catalog.
void add_photo(const Library& lib, std::int64_t id, const std::string& folder, std::optional<std::string> day,
               bool trashed = false) {
    // The name follows from the id, so id 3 in /lib/one/trip gets the path /lib/one/trip/p3.jpg.
    const std::string name = fmt::format("p{}.jpg", id);
    // The values are spliced in unescaped, so folder and day must hold no single quote. A dated
    // photo is taken at midnight UTC of its day, in milliseconds; without a day, strftime of NULL
    // is NULL and so is the time taken. The time added is the id itself.
    exec_sql(lib.catalog,
             fmt::format("INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, day, taken, trashed) "
                         "VALUES ({0}, '{1}/{2}', '{2}', 'p{0}', 'jpg', '{1}', 'image', {0}, {3}, "
                         "CAST(strftime('%s', {3}) AS INTEGER) * 1000, {4})",
                                      id, folder, name, day ? "'" + *day + "'" : "NULL", trashed ? 1 : 0));
}

// Photos in folders under two roots, capture days over two years and one undated, two albums (one
// named like the Trash entry) and one photo in the trash.
void fill_catalog(const Library& lib, bool albums = true) {
    { auto cat = catalog::Catalog::open(lib.catalog); }
    // The raw inserts need the tables to exist, which is why the catalog is opened and closed
    // before them.
    exec_sql(lib.catalog, "INSERT INTO root(path) VALUES ('/lib/one'), ('/lib/two')");
    // Tests rely on these ids: 1, 2 and 3 are the photos of 2023, with 1 and 2 in May, 4 is the
    // newest one outside the trash, 5 has no day, and 6 is dated but trashed. Five photos
    // therefore count as "all" and one as trash.
    add_photo(lib, 1, "/lib/one", "2023-05-17");
    add_photo(lib, 2, "/lib/one/trip", "2023-05-18");
    add_photo(lib, 3, "/lib/one/trip/day1", "2023-06-02");
    add_photo(lib, 4, "/lib/two", "2024-01-02");
    add_photo(lib, 5, "/lib/two", std::nullopt);
    add_photo(lib, 6, "/lib/two", "2024-01-03", true);
    if (albums)
        exec_sql(lib.catalog, "INSERT INTO album(id, name, kind) VALUES (1, 'Trips', 'album'), (2, 'Trash', 'album');"
                              "INSERT INTO album_photo(album, photo, pos) VALUES (1, 1, 0), (1, 2, 1), (2, 4, 0)");
}

// Sorted, so that a comparison says which photos are listed and not in what order; a test of the
// order has to look at the list itself.
std::vector<std::int64_t> ids_of(const ui::App& app) {
    std::vector<std::int64_t> out;
    for (const auto& p : app.photos) out.push_back(p.id);
    std::ranges::sort(out);
    return out;
}

// The toolkit ids of sidebar rows in the sidebar window.
ImGuiID entry_id(ImGuiWindow* w, std::string_view text) { return ImHashStr(text.data(), text.size(), w->ID); }
// Hashes in two steps, as the toolkit does for a label inside a pushed string id: the key is
// seeded with the window's ID and the label with the result. Rows with the same label under
// different keys, such as each "##triangle", thus stay apart.
ImGuiID keyed_id(ImGuiWindow* w, std::string_view key, std::string_view text) {
    return ImHashStr(text.data(), text.size(), ImHashStr(key.data(), key.size(), w->ID));
}
// The seed is the album number's raw bytes, so the width matters: the same number as a 32-bit
// integer would hash to another id. Albums of equal name still get ids of their own.
ImGuiID album_id(ImGuiWindow* w, std::int64_t id, std::string_view name) {
    return ImHashStr(name.data(), name.size(), ImHashData(&id, sizeof id, w->ID));
}

// Members are destroyed in reverse order, so the App goes before the harness it draws into, and
// the catalog's Library outlives both.
struct Panels : ::testing::Test {
    Library lib;
    std::unique_ptr<testing::UiHarness> harness;
    std::unique_ptr<ui::App> app;

    // Both the skip and the failed assertion merely return from this function. Called from SetUp,
    // they still keep the test body from running, so tests may use the harness and the App without
    // checking them.
    void start(bool albums = true, bool fill = true) {
        // An unfilled catalog is opened once too, so the App starts on an existing catalog without
        // rows.
        if (fill) fill_catalog(lib, albums);
        else auto cat = catalog::Catalog::open(lib.catalog);
        auto made = testing::UiHarness::create(kW, kH);
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        auto o = lib.options();
        o.view = ViewMode::Library;
        auto a = make_app(*harness, o);
        ASSERT_TRUE(a);
        app = std::move(*a);
        // The body reads the App through the fixture on each frame, so a test may change view,
        // theme or query between frames. The view is looked at after ui_frame because that call
        // may change it, and the extra panel is left out in the library view, which draws its own.
        harness->set_body([this](ui::gui::Gui& gui) {
            app->ui_frame(gui, {false});
            if (app->view != ViewMode::Library) left_panel_elsewhere();
        });
        // The toolkit decides what the pointer is over from the windows of the frame before, so
        // some frames must have been drawn before a test moves or clicks.
        harness->frames(2);
    }
    // Until the People and Duplicates views land they show no sidebar: the left panel drawn over
    // any other view as the library view places it, so that its entries can be read and clicked there.
    void left_panel_elsewhere() {
        ImGui::SetNextWindowPos(ImVec2(0, 38));
        ImGui::SetNextWindowSize(ImVec2(236, kH - 38.0f));
        // With no padding or border the panel starts at the window's very corner, so a row has the
        // same x and y here as in the library view. The three pushes here are matched by the
        // PopStyleVar(3) below.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::gui::to_toolkit(palette().panel));
        // End is called whether or not Begin returns true, as the toolkit requires for windows.
        if (ImGui::Begin("left-elsewhere", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings))
            views::library_left_panel(harness->gui(), *app, palette());
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(3);
    }
    void SetUp() override { start(); }

    ImGuiWindow* window_with(std::string_view part) {
        // Tests read GImGui directly after calling this, so the harness's context has to be the
        // current one.
        ImGui::SetCurrentContext(harness->gui().context());
        // The toolkit keeps windows that are no longer drawn in this list, hence the check for
        // Active. Part of the name is enough, because a child window's full name also holds its
        // parent's name and an id. The first match wins.
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
        return nullptr;
    }
    // Looked up anew on each call, since row ids are seeded with this window's ID and another view
    // may draw the sidebar in another window.
    ImGuiWindow* sidebar() { return window_with(views::kSidebarId); }

    // The pointer moved down the sidebar at `x`: the first height at which the item is hovered.
    std::optional<float> find_row(ImGuiID id, float x = 150) {
        // Only what is on screen can be found: nothing is scrolled, so a row outside the visible
        // part gives the same nullopt as a row that does not exist. The pointer stays on the row
        // it found, so it must be moved away before its plain fill is read.
        ImGuiWindow* w = sidebar();
        if (!w) return std::nullopt;
        const float top = w->Pos.y, bottom = w->Pos.y + w->Size.y;
        // Steps of 6 cannot jump over a row 24 high, and the height returned is less than 6 below
        // the row's top. For a window at 50 and a row from 105 to 129 the sweep goes 52, 58 and so
        // on up to 106.
        for (float y = top + 2; y < bottom; y += 6) {
            harness->move_to(ImVec2(x, y));
            if (GImGui->HoveredId == id) return y;
        }
        return std::nullopt;
    }
    // The row's top edge to the point: the first hovered height searched back from find_row's.
    std::optional<float> row_top(ImGuiID id) {
        const auto near = find_row(id);
        if (!near) return std::nullopt;
        // The sweep missed the row 6 points higher, so its top lies within the last five points or
        // at the found height itself. With a hit at 106 this tries 101 to 105 and returns 105.
        for (float y = *near - 5; y < *near; ++y) {
            harness->move_to(ImVec2(150, y));
            if (GImGui->HoveredId == id) return y;
        }
        return near;
    }
    // The sidebar has to be on screen, since its ID seeds the hash.
    std::optional<float> find_entry(std::string_view text) { return find_row(entry_id(sidebar(), text)); }
    // Clicks the row (its first hovered height and 6 below lie inside its 24 points).
    void click_at(float y, float x = 150) {
        // Moving on to the centre afterwards takes the hover off the row, so later pixel reads see
        // its resting colour.
        harness->click(ImVec2(x, y + 6));
        harness->move_to(ImVec2(700, 500));
    }
    bool click_entry(std::string_view text) {
        const auto y = find_entry(text);
        if (!y) return false;
        click_at(*y);
        return true;
    }
    bool click_keyed(std::string_view key, std::string_view label) {
        const auto y = find_row(keyed_id(sidebar(), key, label));
        if (!y) return false;
        click_at(*y);
        return true;
    }
    // A photo added behind the App's back: it shows once the list is reloaded.
    std::int64_t next_id = 100;
    // Ids count up from 100 to stay clear of the photos 1 to 6, and next_id remains one past the
    // last photo added, which lets a test walk over all of them.
    std::int64_t add_unseen(const std::string& folder = "/lib/one", std::string day = "2023-05-17") {
        add_photo(lib, next_id, folder, day);
        return next_id++;
    }
    bool listed(std::int64_t id) const { return app->photo_row(id) != nullptr; }
    const Palette& palette() const { return app->dark ? ui::theme::dark_palette() : ui::theme::light_palette(); }
    // A row's fill 3 points in from its left edge, the pointer away: a plain row shows the panel.
    Pixel fill_at(float y, float left = 10 + 3) {
        // The pointer goes away first because a hovered row has another fill. The height must come
        // from find_row, as in click_at. Tree rows need a larger `left`, past their indent and
        // triangle, for instance 10 + 12 + 3 = 25 for a folder at the top level.
        harness->move_to(ImVec2(700, 500));
        return harness->pixel(std::uint32_t(left), std::uint32_t(y + 6));
    }
    // The accent is blended over the panel colour, because that blend is what ends up on screen
    // under a selected row.
    Pixel selected_fill() const { return testing::over(palette().accent_soft, palette().panel); }
};

// Edges are checked by pairs of neighbouring pixels, one on each side, so a shift by a single
// point fails.
TEST_F(Panels, BarsButtonAndGridAreaHaveTheirSizesAndColours) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        app->dark = dark;
        harness->move_to(ImVec2(700, 500));
        // The theme is read while drawing, so pixels show the new colours after further frames
        // have run.
        harness->frames(2);
        const Palette& p = palette();
        const auto px = [&](int x, int y) { return harness->pixel(std::uint32_t(x), std::uint32_t(y)); };
        // The left panel's footer: 34 high, its line on its top row.
        EXPECT_EQ(px(100, kH - 34), pixel_of(p.line));
        EXPECT_EQ(px(100, kH - 33), pixel_of(p.panel));
        EXPECT_EQ(px(100, kH - 35), pixel_of(p.panel));
        ImGuiWindow* footer = window_with(views::kLeftFooterId);
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->Size.y, 34.0f);
        // The header bar (30) and the chips bar (36) in `bar`, their lines toward the grid area.
        // The fills in the bars' 12-point margin, left of what the bars hold.
        const int mid = 236 + (int(kW) - 236 - 288) / 2, margin = 236 + 6;
        // Here mid is 236 + 576 / 2 = 524 and margin is 242. The header bar covers the rows 38 to
        // 67 with its line on 67; the chips bar begins at 764 with its line on that first row.
        EXPECT_EQ(px(margin, 38 + 15), pixel_of(p.bar));
        EXPECT_EQ(px(mid, 38 + 29), pixel_of(p.line));
        EXPECT_EQ(px(mid, 38 + 30), pixel_of(p.canvas));
        EXPECT_EQ(px(margin, kH - 18), pixel_of(p.bar));
        EXPECT_EQ(px(mid, kH - 36), pixel_of(p.line));
        EXPECT_EQ(px(mid, kH - 37), pixel_of(p.canvas));
        // The grid in its 12-point margin between the bars, below the selection bar of the photo
        // open at start (its row, the item spacing and 8 points); the central panel 236 + 288
        // narrower than the window.
        ImGuiWindow* center = window_with(views::kLibraryCenterId);
        ASSERT_NE(center, nullptr);
        EXPECT_EQ(center->Size.x, kW - 236.0f - 288.0f);
        // The toolkit names a child window after its parent, a slash, its own name, an underscore
        // and an id, so this part picks out the grid's child.
        ImGuiWindow* grid = window_with("/library-grid_");
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(views::chosen_grid_bar(*app), views::GridBar::Selection);
        // Built from the theme's and the toolkit's own measures, so it follows them when they
        // change. It is added to the grid's top and taken off its height below: the bottom edge
        // stays put.
        const float bar = ui::theme::Metrics::row_height + ImGui::GetStyle().ItemSpacing.y + views::kBarGap;
        EXPECT_EQ(grid->Pos.x, 236 + 12.0f);
        EXPECT_EQ(grid->Pos.y, 38 + 30 + 12.0f + bar);
        EXPECT_EQ(grid->Size.x, kW - 236.0f - 288.0f - 24);
        EXPECT_EQ(grid->Size.y, kH - 38.0f - 30 - 36 - 24 - bar);
        // The import button: 216 x 28 at the left body's 10-point margin, `surface` inside a 1-px `border`.
        EXPECT_EQ(px(10, 60), pixel_of(p.border));
        // The button takes the columns 10 to 225 and the rows 48 to 75, so 226 and 76 are the
        // first points outside it.
        EXPECT_EQ(px(11, 60), pixel_of(p.surface));
        EXPECT_EQ(px(9, 60), pixel_of(p.panel));
        EXPECT_EQ(px(100, 48), pixel_of(p.border));
        EXPECT_EQ(px(100, 49), pixel_of(p.surface));
        EXPECT_EQ(px(100, 48 + 27), pixel_of(p.border));
        EXPECT_EQ(px(100, 48 + 28), pixel_of(p.panel));
        EXPECT_EQ(px(225, 60), pixel_of(p.border));
        EXPECT_EQ(px(226, 60), pixel_of(p.panel));
        // The pointer rests at x 30 while the fill is read at x 11, which shows that the whole
        // button changes colour and not just the spot under the pointer.
        harness->move_to(ImVec2(30, 60));
        harness->frame();
        EXPECT_EQ(px(11, 60), pixel_of(p.hover));
        harness->move_to(ImVec2(700, 500));
    }
}

TEST_F(Panels, TheImportButtonOpensTheImportWindow) {
    // This state is reached through a free function and not through the App, so it can outlast a
    // test; it is cleared here before the check and again at the end. Each guard is dropped before
    // the harness draws again, as the frame may need the state too.
    ui::import_ui::lock_state()->sources.reset();
    harness->move_to(ImVec2(20, 50));
    // Hovering alone must not open the window.
    EXPECT_FALSE(ui::import_ui::lock_state()->sources);
    harness->click(ImVec2(30, 60));
    {
        // An engaged but empty list means that the window is open and no source has been chosen
        // yet.
        auto state = ui::import_ui::lock_state();
        ASSERT_TRUE(state->sources) << "the window is open";
        EXPECT_TRUE(state->sources->empty());
        state->sources.reset();
    }
}

TEST_F(Panels, SidebarEntriesChooseTheViewAndTheSourceAndReloadForLibrarySources) {
    // A reload is detected by a photo inserted just before the click: the count of all photos
    // rises by one if the click reloaded and stays as it was if not.
    struct Case {
        const char* name;
        ViewMode view;
        catalog::GridSource source;
        std::string_view entry;
        ViewMode view_after;
        catalog::GridSource source_after;
        bool reloaded;
    };
    // People and Duplicates change the view and leave the source alone; the other entries set a
    // source, go to the library view and reload. Each case starts from a view or source that
    // differs from the expected one, so that a click without effect fails.
    const Case cases[] = {
        {"All photos from Duplicates", ViewMode::Duplicates, source::Edited{}, "All photos", ViewMode::Library,
         source::All{}, true},
        {"People keeps the source", ViewMode::Library, source::Favorites{}, "People", ViewMode::People,
         source::Favorites{}, false},
        {"Duplicates keeps the source", ViewMode::People, source::Trash{}, "Duplicates", ViewMode::Duplicates,
         source::Trash{}, false},
        {"Recently added", ViewMode::People, source::All{}, "Recently added", ViewMode::Library, source::Recent{},
         true},
        {"Last import", ViewMode::Library, source::All{}, "Last import", ViewMode::Library, source::LastImport{}, true},
        {"Favorites", ViewMode::Library, source::All{}, "Favorites", ViewMode::Library, source::Favorites{}, true},
        {"Edited", ViewMode::Library, source::All{}, "Edited", ViewMode::Library, source::Edited{}, true},
        {"On this day", ViewMode::Library, source::All{}, "On this day", ViewMode::Library, source::DaySuffix{}, true},
        {"Trash from People", ViewMode::People, source::All{}, "Trash", ViewMode::Library, source::Trash{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->view = c.view;
        app->query.source = c.source;
        // Takes in photos left unseen by earlier cases, so the difference is at most one. The
        // first case goes from 5 to 6; the second starts at 6 and stays there, though its photo is
        // in the catalog; the third starts at 7.
        app->reload_photos();
        harness->frames(2);
        const std::int64_t counted = app->sidebar_counts.all;
        const std::int64_t added = add_unseen();
        ASSERT_TRUE(click_entry(c.entry));
        EXPECT_EQ(app->view, c.view_after);
        EXPECT_TRUE(app->query.source == c.source_after);
        EXPECT_EQ(app->sidebar_counts.all, counted + (c.reloaded ? 1 : 0));
        if (!c.reloaded) {
            EXPECT_FALSE(listed(added)) << "the list is the one from before the click";
        }
    }
    // Back through a library entry, the grid shows the newly chosen source with every photo added.
    ASSERT_TRUE(click_entry("All photos"));
    // The nine cases added the photos 100 to 108, among them those whose click did not reload.
    EXPECT_EQ(app->view, ViewMode::Library);
    for (std::int64_t id = 100; id < next_id; ++id) EXPECT_TRUE(listed(id)) << id;
}

TEST_F(Panels, TheTrashAndAlbumsListTheirPhotosAndAnAlbumNamedTrashIsItsOwnRow) {
    ASSERT_TRUE(click_entry("Trash"));
    // Photo 6 is the single trashed one, and the other lists must leave it out.
    EXPECT_EQ(ids_of(*app), (std::vector<std::int64_t>{6}));
    ImGuiWindow* w = sidebar();
    const auto trips = find_row(album_id(w, 1, "Trips"));
    ASSERT_TRUE(trips);
    click_at(*trips);
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::Album{1}));
    EXPECT_EQ(ids_of(*app), (std::vector<std::int64_t>{1, 2}));
    const auto trash_album = find_row(album_id(w, 2, "Trash"));
    ASSERT_TRUE(trash_album);
    // Both rows read "Trash", so their heights are compared as well: more than a row's 24 points
    // apart, they cannot be the same row.
    EXPECT_GT(*trash_album, *find_entry("Trash") + 24);
    click_at(*trash_album);
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::Album{2}));
    EXPECT_EQ(ids_of(*app), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(app->view, ViewMode::Library);
    // The album's row is selected in any view; the Trash entry is not.
    app->view = ViewMode::People;
    // From here the fixture's own panel is on screen. It stands where the library view puts its
    // panel, so the height found earlier still holds.
    harness->frames(2);
    EXPECT_EQ(fill_at(*trash_album), selected_fill());
    EXPECT_EQ(fill_at(*find_entry("Trash")), pixel_of(palette().panel));
}

TEST_F(Panels, EntriesAreSelectedByViewAndSource) {
    const std::vector<std::string_view> rows = {"All photos", "Recently added", "Last import", "Favorites",
                                                "Edited",     "On this day",    "People",      "Duplicates",
                                                "Trash"};
    // Found once and reused for all cases, as neither the view nor the source moves these rows.
    std::vector<float> at;
    for (std::string_view r : rows) {
        const auto y = find_entry(r);
        ASSERT_TRUE(y) << r;
        at.push_back(*y);
    }
    harness->move_to(ImVec2(700, 500));
    struct Case {
        ViewMode view;
        catalog::GridSource source;
        std::vector<std::string_view> selected;
    };
    // Under People or Duplicates the view's entry is lit, and of the sources Trash alone is lit
    // beside it here, while All and Favorites are not. A folder source lights none of these rows,
    // since its own row is in the tree, and neither does the edit view.
    const Case cases[] = {
        {ViewMode::People, source::Trash{}, {"People", "Trash"}},
        {ViewMode::People, source::All{}, {"People"}},
        {ViewMode::Duplicates, source::Favorites{}, {"Duplicates"}},
        {ViewMode::Library, source::All{}, {"All photos"}},
        {ViewMode::Library, source::DaySuffix{}, {"On this day"}},
        {ViewMode::Library, source::Trash{}, {"Trash"}},
        {ViewMode::Library, source::Folder{"/lib/two", true}, {}},
        {ViewMode::Edit, source::Edited{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.view));
        app->query.source = c.source;
        app->view = c.view;
        harness->frames(2);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const bool selected = std::ranges::find(c.selected, rows[i]) != c.selected.end();
            EXPECT_EQ(fill_at(at[i]), selected ? selected_fill() : pixel_of(palette().panel)) << rows[i];
        }
    }
}

// The first x along the row at `y` (from the sidebar's left edge) over which the item is hovered.
std::optional<float> first_x(Panels& t, ImGuiID id, float y) {
    // Steps of one point give the exact left edge, which find_row's fixed x cannot. The range 10
    // to 225 is the rows' full width.
    for (float x = 10; x < 226; x += 1) {
        t.harness->move_to(ImVec2(x, y + 6));
        if (GImGui->HoveredId == id) return x;
    }
    return std::nullopt;
}

TEST_F(Panels, ByDateOpensOnAClosedClickAndAlwaysShowsEveryPhotoNewestFirst) {
    ImGuiWindow* w = sidebar();
    const ImGuiID by_date = keyed_id(w, views::kDatesKey, "By date");
    // Sort and source are set to something other than what the click must produce, so each later
    // check proves a change.
    app->query.sort = catalog::GridSort::Name;
    app->query.source = source::Favorites{};
    app->reload_photos();
    const auto y = find_row(by_date);
    ASSERT_TRUE(y);
    click_at(*y);
    EXPECT_TRUE(app->tree_open.contains("dates"));
    EXPECT_EQ(app->query.sort, catalog::GridSort::Taken);
    EXPECT_TRUE(app->query.descending);
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::All{}));
    EXPECT_EQ(ids_of(*app), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    // Photo 4 has the latest day, 2024-01-02. Photo 5 is listed too but, having no day, does not
    // come first.
    EXPECT_EQ(app->photos.front().id, 4) << "newest first";
    ASSERT_TRUE(find_row(keyed_id(w, "2023", "2023")));
    // Never drawn selected, even right after its click (its entry starts after the triangle's zone).
    harness->move_to(ImVec2(700, 500));
    // This reads x 25, past the 12 points of the triangle, because the entry's own fill would
    // begin there.
    EXPECT_EQ(fill_at(*y, 10 + 12 + 3), pixel_of(palette().panel));
    // On an open section a click only sorts and shows everything again.
    app->query.sort = catalog::GridSort::Rating;
    app->query.descending = false;
    app->query.source = source::Trash{};
    // The height from the first search is still good: the section opened below this row and did
    // not push it down.
    click_at(*y);
    EXPECT_TRUE(app->tree_open.contains("dates"));
    EXPECT_EQ(app->query.sort, catalog::GridSort::Taken);
    EXPECT_TRUE(app->query.descending);
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::All{}));
    // The triangle closes it and changes nothing else.
    app->query.sort = catalog::GridSort::Rating;
    app->query.source = source::Trash{};
    app->reload_photos();
    const std::int64_t counted = app->sidebar_counts.all;
    add_unseen();
    // The toolkit shows nothing of a label after "##" but hashes it all, so the triangle is an
    // item of its own. The x of 16 is the middle of its 12 points, which start at 10.
    const auto triangle = find_row(keyed_id(w, views::kDatesKey, "##triangle"), 10 + 6);
    ASSERT_TRUE(triangle);
    click_at(*triangle, 10 + 6);
    EXPECT_FALSE(app->tree_open.contains("dates"));
    EXPECT_EQ(app->query.sort, catalog::GridSort::Rating);
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::Trash{}));
    // The photo added just before would have raised this count by one on a reload.
    EXPECT_EQ(app->sidebar_counts.all, counted) << "nothing reloaded";
    EXPECT_FALSE(find_row(keyed_id(w, "2023", "2023")));
}

TEST_F(Panels, DateRowsIndentByDepthAndALeafHasNoTriangleButSelects) {
    // Keys are "dates" for the section and "d:" plus the year or month for its nodes. Setting them
    // directly opens the tree without clicks, which would change the query as well.
    app->tree_open = {"dates", "d:2023", "d:2023-05"};
    harness->frames(2);
    ImGuiWindow* w = sidebar();
    const auto year = find_row(keyed_id(w, "2023", "2023"));
    const auto day = find_row(keyed_id(w, "2023-05-17", "May 17"));
    ASSERT_TRUE(year);
    ASSERT_TRUE(day);
    ASSERT_TRUE(find_row(keyed_id(w, "2023-05", "May")));
    EXPECT_FALSE(find_row(keyed_id(w, "2023-06-02", "Jun 2"))) << "June stays closed";
    // Depth 1 and depth 3: 12 and 36 points of indent before the triangle's 12.
    EXPECT_EQ(first_x(*this, keyed_id(w, "2023", "2023"), *year), 10 + 12 + 12.0f);
    // The year's name begins at 10 + 12 + 12 = 34 and the day's at 10 + 36 + 12 = 58. The room for
    // a triangle is kept on a day too, though it has none, so names of one depth line up.
    EXPECT_EQ(first_x(*this, keyed_id(w, "2023-05-17", "May 17"), *day), 10 + 36 + 12.0f);
    EXPECT_EQ(first_x(*this, keyed_id(w, "2023", "##triangle"), *year), 10 + 12.0f);
    // The day has no triangle: its zone is no item, and a click there opens nothing.
    harness->move_to(ImVec2(10 + 36 + 6, *day + 6));
    // Zero means that the pointer is over no item at all.
    EXPECT_EQ(GImGui->HoveredId, 0u);
    const auto open_before = app->tree_open;
    click_at(*day, 10 + 36 + 6);
    EXPECT_EQ(app->tree_open, open_before);
    // Its row selects that day.
    click_at(*day);
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::Date{"2023-05-17"}));
    EXPECT_EQ(ids_of(*app), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(fill_at(*day, 10 + 48 + 3), selected_fill());
    // A year selects all of its photos.
    click_at(*year);
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::Date{"2023"}));
    // The shorter date matches by its beginning: "2023" takes in May and June and leaves out photo
    // 4 of 2024.
    EXPECT_EQ(ids_of(*app), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(Panels, OpenYearsStayOpenWhileByDateIsClosedAndUndatedShowsOnlyWithUndatedPhotos) {
    ImGuiWindow* w = sidebar();
    app->tree_open = {"dates"};
    harness->frames(2);
    // At depth 1 the triangle is 12 points further in, so its middle is at 10 + 12 + 6 = 28.
    const auto year = find_row(keyed_id(w, "2023", "##triangle"), 10 + 12 + 6);
    ASSERT_TRUE(year);
    click_at(*year, 10 + 12 + 6);
    EXPECT_EQ(app->tree_open, (std::set<std::string>{"dates", "d:2023"}));
    ASSERT_TRUE(find_row(keyed_id(w, "2023-05", "May")));
    click_at(*find_row(keyed_id(w, views::kDatesKey, "##triangle"), 16), 16);
    EXPECT_FALSE(find_row(keyed_id(w, "2023-05", "May")));
    // Closing the section removes its own key and keeps those of the nodes below it, which is why
    // May is back as soon as the section is opened again.
    EXPECT_TRUE(app->tree_open.contains("d:2023"));
    click_at(*find_row(keyed_id(w, views::kDatesKey, "##triangle"), 16), 16);
    EXPECT_TRUE(find_row(keyed_id(w, "2023-05", "May"))) << "the year opens again with the section";

    // "Undated" lists the photos without a capture day, and goes with the last of them.
    const ImGuiID undated = keyed_id(w, "undated", "Undated");
    const auto row = find_row(undated);
    ASSERT_TRUE(row);
    click_at(*row);
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::Date{""}));
    EXPECT_EQ(ids_of(*app), (std::vector<std::int64_t>{5}));
    // Photo 5 is the last one without a day, so after the reload nothing is left for the row to
    // list.
    exec_sql(lib.catalog, "UPDATE photo SET day = '2024-01-02' WHERE id = 5");
    app->reload_photos();
    EXPECT_FALSE(find_row(undated));
}

TEST_F(Panels, FolderRowsSelectByPathAndOpenLevelByLevel) {
    ImGuiWindow* w = sidebar();
    // The flag says whether sub-folders are included. Starting from false makes the later click
    // visible, since it has to turn the flag to true on the same path.
    app->query.source = source::Folder{"/lib/two", false};
    app->reload_photos();
    harness->frames(2);
    const auto two = find_row(keyed_id(w, "/lib/two", "two"));
    ASSERT_TRUE(two);
    harness->move_to(ImVec2(700, 500));
    EXPECT_EQ(fill_at(*two, 10 + 12 + 3), selected_fill()) << "selected without sub-folders";
    // A click on the selected row sets its source again, with sub-folders, and reloads.
    const std::int64_t added = add_unseen("/lib/two");
    click_at(*two);
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::Folder{"/lib/two", true}));
    EXPECT_TRUE(listed(added));
    // Opened level by level down to the deepest folder.
    EXPECT_FALSE(find_row(keyed_id(w, "/lib/one/trip", "trip")));
    click_at(*find_row(keyed_id(w, "/lib/one", "##triangle"), 16), 16);
    const auto trip = find_row(keyed_id(w, "/lib/one/trip", "trip"));
    ASSERT_TRUE(trip);
    // The click at x 28 falls on the triangle of this first-level folder and opens it without
    // choosing it; the later click on the same row at the default x chooses it.
    click_at(*trip, 10 + 12 + 6);
    const auto day1 = find_row(keyed_id(w, "/lib/one/trip/day1", "day1"));
    ASSERT_TRUE(day1);
    EXPECT_EQ(first_x(*this, keyed_id(w, "/lib/one/trip/day1", "day1"), *day1), 10 + 24 + 12.0f);
    click_at(*trip);
    // Photo 3 lies in day1 below the folder, so it shows that sub-folders are included.
    EXPECT_EQ(ids_of(*app), (std::vector<std::int64_t>{2, 3}));
    // Choosing a folder does not open it: /lib/two was clicked above and has no key here. Folder
    // keys are "f:" plus the path.
    EXPECT_EQ(app->tree_open, (std::set<std::string>{"f:/lib/one", "f:/lib/one/trip"}));
}

TEST_F(Panels, KeysOfVanishedNodesStayAndTakeEffectWhenTheNodesComeBack) {
    ImGuiWindow* w = sidebar();
    app->tree_open = {"f:/lib/one", "f:/lib/one/trip"};
    harness->frames(2);
    const ImGuiID day1 = keyed_id(w, "/lib/one/trip/day1", "day1");
    ASSERT_TRUE(find_row(day1));
    // Photo 3 is the only one in day1, so moving it up to /lib/one takes away that folder and with
    // it the last sub-folder of trip.
    exec_sql(lib.catalog, "UPDATE photo SET folder = '/lib/one' WHERE id = 3");
    app->reload_photos();
    EXPECT_FALSE(find_row(day1));
    const auto trip = find_row(keyed_id(w, "/lib/one/trip", "trip"));
    ASSERT_TRUE(trip);
    harness->move_to(ImVec2(10 + 12 + 6, *trip + 6));
    EXPECT_EQ(GImGui->HoveredId, 0u) << "a folder without sub-folders has no triangle";
    // The key outlives the triangle, so day1 is in view again without a click once its photo is
    // moved back.
    EXPECT_TRUE(app->tree_open.contains("f:/lib/one/trip"));
    exec_sql(lib.catalog, "UPDATE photo SET folder = '/lib/one/trip/day1' WHERE id = 3");
    app->reload_photos();
    EXPECT_TRUE(find_row(day1));
}

TEST_F(Panels, CountsComeFromTheCatalogsCounts) {
    EXPECT_EQ(app->sidebar_counts.all, 5);
    EXPECT_EQ(app->sidebar_counts.trash, 1);
    const auto entries = views::source_entries();
    ASSERT_EQ(entries.size(), 6u);
    // All values differ, so an entry that points to the wrong count shows up at once. The seventh
    // belongs to none of the six source entries.
    app->sidebar_counts = {11, 12, 13, 14, 15, 16, 17};
    const std::int64_t expected[] = {11, 12, 13, 14, 15, 16};
    const std::string_view texts[] = {"All photos", "Recently added", "Last import", "Favorites", "Edited", "On this day"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].text, texts[i]);
        EXPECT_EQ(app->sidebar_counts.*entries[i].count, expected[i]) << texts[i];
    }
    // The counts were overwritten just above with 11 for all photos, so a result of 5 also shows
    // that this total is not read from them.
    EXPECT_EQ(views::date_total(*app), 5) << "four dated photos and one undated, the trashed one left out";
}

TEST_F(Panels, NamesAreCutToTheRoomBesideTheirCounts) {
    // Text is measured with the toolkit's fonts, so the harness's context must be the current one.
    ImGui::SetCurrentContext(harness->gui().context());
    const std::string long_name(60, 'w');
    const std::string cut = views::entry_name(long_name, 1234, 200);
    EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
    const float count = ui::theme::measure(ui::theme::TextStyle::Small, "1234").x;
    // Of the 200 points, 26 + 8 + 8 are taken off, which leaves 158 less the width of the count
    // for the name.
    EXPECT_LE(ui::theme::measure(ui::theme::TextStyle::Body, cut).x, 200 - 26 - 8 - 8 - count);
    // Both names end in the same ellipsis, so a longer string means that more letters were kept.
    EXPECT_GT(views::entry_name(long_name, std::nullopt, 200).size(), cut.size()) << "more room without a count";
    EXPECT_EQ(views::entry_name("Trips", 2, 200), "Trips");
}

// The chooser is called directly on the App's state and nothing is read from the screen, so a tiny
// harness will do.
TEST(LibraryPanels, TheBarChooserPicksOneBarByTheSourceTheSelectionAndTheList) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp f(harness, {"a.jpg", "b.jpg", "c.jpg"});
    ui::App& app = *f.app;
    // An album of a and b; c in the trash.
    exec_sql(f.lib.catalog, fmt::format("INSERT INTO album(id, name, kind) VALUES (1, 'Trips', 'album');"
                                        "INSERT INTO album_photo(album, photo, pos) VALUES (1, {}, 0), (1, {}, 1);"
                                        "UPDATE photo SET trashed = 1 WHERE id = {}",
                                        f.ids[0], f.ids[1], f.ids[2]));
    using Bar = views::GridBar;
    // When `listed` is false, the photo list is emptied after the reload while source and
    // selection stay as given.
    struct Case {
        const char* name;
        catalog::GridSource source;
        std::set<std::int64_t> selection;
        bool listed;
        Bar bar;
    };
    // The order of the rules shows in the mixed cases: the trash with photos keeps its own bar
    // even with a selection, an album gives way to a selection but keeps its bar when it lists
    // nothing, and a selected photo that is not listed counts for nothing. Photo c is trashed and
    // so is never among all photos.
    const Case cases[] = {
        {"nothing selected", source::All{}, {}, true, Bar::None},
        {"a selection", source::All{}, {f.ids[0]}, true, Bar::Selection},
        {"an album without a selection", source::Album{1}, {}, true, Bar::Album},
        {"an album with a selection", source::Album{1}, {f.ids[1]}, true, Bar::Selection},
        {"an album listing none", source::Album{1}, {}, false, Bar::Album},
        {"the trash listing photos", source::Trash{}, {}, true, Bar::Trash},
        {"the trash with a selection", source::Trash{}, {f.ids[2]}, true, Bar::Trash},
        {"the trash listing none", source::Trash{}, {f.ids[2]}, false, Bar::None},
        {"a selection not listed", source::All{}, {f.ids[2]}, true, Bar::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.query.source = c.source;
        app.reload_photos();
        // This has to follow the reload, which fills the list again.
        app.photos = c.listed ? app.photos : std::vector<catalog::PhotoRecord>{};
        app.selection = c.selection;
        // An open photo can count as the selection, as the last check here shows, so none may be
        // open while the cases run.
        app.open_photo_id.reset();
        EXPECT_EQ(views::chosen_grid_bar(app), c.bar);
    }
    // In an album, an open photo in the list with nothing selected counts as the selection.
    app.query.source = source::Album{1};
    app.reload_photos();
    app.selection.clear();
    app.open_photo_id = f.ids[0];
    EXPECT_EQ(views::chosen_grid_bar(app), Bar::Selection);
}

TEST_F(Panels, InTheEmptyTrashNoBarIsDrawnAndTheGridStartsBelowTheHeader) {
    // Restores photo 6, the only one in the trash.
    exec_sql(lib.catalog, "UPDATE photo SET trashed = 0");
    app->query.source = source::Trash{};
    app->reload_photos();
    harness->frames(2);
    ASSERT_TRUE(app->photos.empty());
    EXPECT_EQ(views::chosen_grid_bar(*app), views::GridBar::None);
    ImGuiWindow* grid = window_with("/library-grid_");
    ASSERT_NE(grid, nullptr);
    // The top is 38 + 30 + 12 = 80, without the extra height that a bar would add.
    EXPECT_EQ(grid->Pos.y, 38 + 30 + 12.0f);
}

TEST_F(Panels, RowsOutsideTheSidebarsVisiblePartTakeTheirHeightOnly) {
    // Three digits keep the names in number order when sorted as text, so f040 is the 41st folder.
    // Each folder holds one photo, and ids from 1000 on make the photo of f299 number 1299.
    for (int i = 0; i < 300; ++i)
        add_photo(lib, 1000 + i, fmt::format("/lib/two/f{:03}", i), "2022-02-02");
    app->tree_open = {"f:/lib/two"};
    app->reload_photos();
    harness->frames(2);
    ImGuiWindow* w = sidebar();
    ASSERT_NE(w, nullptr);
    // The number of vertices stands for the amount drawn, since skipped rows add none.
    const std::size_t drawn_many = w->DrawList->VtxBuffer.Size;
    // A row takes 28 points with its spacing, so the folders alone need 8400, drawn or not;
    // otherwise the scroll range would be too short.
    EXPECT_GE(w->ContentSize.y, 300 * 28.0f) << "every row keeps its height";
    // The same sidebar with the folders closed draws about as much.
    app->tree_open.clear();
    harness->frames(2);
    const std::size_t drawn_closed = w->DrawList->VtxBuffer.Size;
    // Drawing all 300 rows would go far beyond twice the closed sidebar; the factor leaves room
    // for a view that is merely fuller.
    EXPECT_LT(drawn_many, drawn_closed * 2);
    // Scrolled by 40 rows, the 41st folder stands where the first stood: the rows above and below
    // the visible part, open folders' subtrees among them, kept their heights.
    app->tree_open = {"f:/lib/one", "f:/lib/one/trip", "f:/lib/two"};
    harness->frames(2);
    // The exact top is needed here, as find_row may be off by up to 5 points and could hide a
    // small error in the heights.
    const auto first = row_top(keyed_id(w, "/lib/two/f000", "f000"));
    ASSERT_TRUE(first);
    // Forty rows of 28 points are 1120. The scroll takes effect in a following frame, hence the
    // frames after it.
    ImGui::SetScrollY(w, 40 * 28.0f);
    harness->frames(2);
    EXPECT_EQ(row_top(keyed_id(w, "/lib/two/f040", "f040")), first);
    // Scrolled to the end, the last folder is drawn and chooses its source.
    ImGui::SetScrollY(w, w->ScrollMax.y);
    harness->frames(2);
    const auto last = find_row(keyed_id(w, "/lib/two/f299", "f299"));
    ASSERT_TRUE(last);
    click_at(*last);
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::Folder{"/lib/two/f299", true}));
    EXPECT_EQ(ids_of(*app), (std::vector<std::int64_t>{1299}));
}

// The base class's SetUp is replaced, not added to, so the App starts once, on a catalog without
// rows.
struct EmptyPanels : Panels {
    void SetUp() override { start(false, false); }
};

TEST_F(EmptyPanels, AnEmptyCatalogShowsByDateWithZeroNoFoldersAndTheAlbumPlaceholder) {
    EXPECT_EQ(views::date_total(*app), 0);
    ImGuiWindow* w = sidebar();
    ASSERT_NE(w, nullptr);
    app->tree_open = {"dates"};
    harness->frames(2);
    EXPECT_TRUE(find_row(keyed_id(w, views::kDatesKey, "By date")));
    EXPECT_FALSE(find_row(keyed_id(w, "undated", "Undated")));
    // Below the albums header, the sentence in text_muted; below it "FOLDERS" and nothing more.
    harness->move_to(ImVec2(700, 500));
    // This may be some points below the row's true top, so the positions derived from it are
    // rough, and the search below covers 42 rows of pixels around the sentence.
    const float trash = *find_entry("Trash");
    harness->move_to(ImVec2(700, 500));
    const float header = trash + 28 + 14;
    const float sentence = header + 24 + 4 + 3;
    // Counts pixels close to the muted colour, not equal to it, because the edges of letters are
    // blended with the panel behind them.
    const auto near_muted = [&](float y0, float y1) {
        int hits = 0;
        for (float y = y0; y < y1; ++y)
            for (float x = 12; x < 200; ++x)
                hits += harness->pixel(std::uint32_t(x), std::uint32_t(y)).near(pixel_of(palette().text_muted), 24);
        return hits;
    };
    EXPECT_GT(near_muted(sentence - 6, sentence + 36), 40) << "the placeholder";
}

TEST_F(Panels, ShotsOfTheFilledSidebarInBothThemes) {
    // Opens both trees several levels deep, so the shots show indents, triangles and leaves
    // together.
    app->tree_open = {"dates", "d:2023", "d:2023-05", "f:/lib/one", "f:/lib/one/trip"};
    for (const bool dark : {true, false}) {
        app->dark = dark;
        harness->move_to(ImVec2(700, 500));
        harness->frames(3);
        const Palette& p = palette();
        // "All photos" selected, the "By date" entry plain.
        const auto all = find_entry("All photos");
        ASSERT_TRUE(all);
        harness->move_to(ImVec2(700, 500));
        EXPECT_EQ(fill_at(*all), testing::over(p.accent_soft, p.panel));
        // The pointer was last moved to the centre by fill_at, so no sidebar row is hovered in the
        // shot.
        testing::keep_shot(*harness, dark ? "library_panels_dark" : "library_panels_light");
    }
}

}  // namespace
}  // namespace vantorel::ui_test
