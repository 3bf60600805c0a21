/*
 * Checks the top bar by running the user interface headless and reading back hover spans, app
 * fields and pixels. The fixture tests start a window, set fields of the app, and run frames so
 * that the change reaches the picture; they locate controls by scanning the pointer along the
 * bar's middle row, then click or measure them. The screenshot tests set the view through launch
 * options and examine the saved picture instead. Colours are compared with the theme palettes, so
 * the tests follow a palette change, while the widths and offsets written as numbers have to be
 * kept in step with the bar's layout.
 */
#include "vantorel/ui/views/top_bar/top_bar.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <fstream>

#include "vantorel/testing/dng_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/app/headless.hpp"

namespace vantorel::ui_test {
namespace {

namespace views = ui::views;
using testing::pixel_of;
using ui::ViewMode;

constexpr float kMiddle = 19;  // of the 38-point bar

TEST(TopBarText, TasksLabelAndCentreWidth) {
    struct Label {
        std::size_t running;
        const char* busy;
        const char* text;
    };
    // The four cases cover both inputs being empty or set. A count above zero wins over the busy
    // text: with 3 running and a file being opened, the label gives the count and drops the file
    // name.
    const Label labels[] = {
        {0, "", "Tasks"},
        {0, "Opening a.jpg\u2026", "Tasks \u00B7 Opening a.jpg\u2026"},
        {3, "Opening a.jpg\u2026", "Tasks \u00B7 3 running"},
        {1, "", "Tasks \u00B7 1 running"},
    };
    for (const Label& l : labels) EXPECT_EQ(views::tasks_label(l.running, l.busy), l.text);
    struct Width {
        float remaining, centre;
    };
    // The expected widths are the remaining width less 292, but at least 160. 452 is the last
    // value where the minimum and the formula agree (452 - 292 = 160), 453 is the first to grow
    // (161), and 1000 gives 708.
    for (const Width w : {Width{0, 160}, Width{452, 160}, Width{453, 161}, Width{1000, 708}})
        EXPECT_EQ(views::top_bar_centre_width(w.remaining), w.centre) << w.remaining;
}

// Locates controls by their hover area instead of fixed positions, so that most tests survive a
// shift of the tabs or actions.
class TopBar : public LayoutTest {
protected:
    void start(std::uint32_t w, std::uint32_t h = 300) { LayoutTest::start(w, h); }
    // Returns the x range over which the labelled control is hovered on the middle row, or nothing
    // if it is not found. A negative end stands for the window's full width. A larger step visits
    // fewer positions but makes the edges less exact, so keep 1 where the result is used for
    // measuring.
    std::optional<std::pair<float, float>> find(const char* label, float from = 0, float to = -1, float step = 1) {
        return hover_span(*harness, views::kTopBarId, label, kMiddle, from,
                          to < 0 ? static_cast<float>(harness->width()) : to, step);
    }
    void click(const char* label) {
        const auto span = find(label, 0, -1, 2);
        // A fatal assertion leaves only this helper, not the test that called it, so after a
        // missing label the test goes on without a click having been made.
        ASSERT_TRUE(span) << label;
        harness->click(ImVec2((span->first + span->second) / 2, kMiddle));
    }
    // The pixels of row y in [x0, x1) of the colour.
    int count(std::uint32_t y, std::uint32_t x0, std::uint32_t x1, ui::gui::Rgba colour) {
        int n = 0;
        for (std::uint32_t x = x0; x < x1; ++x) n += harness->pixel(x, y) == pixel_of(colour);
        return n;
    }
    // Pixels of other than the bar's fill in the box.
    int marks(std::uint32_t x0, std::uint32_t x1, const ui::theme::Palette& p) {
        int n = 0;
        // Rows 4 to 33 stop short of rows 34 and 35, where the current tab has its underline, so
        // that line is never counted as a mark.
        for (std::uint32_t y = 4; y < 34; ++y)
            for (std::uint32_t x = x0; x < x1; ++x) n += harness->pixel(x, y) != pixel_of(p.bar);
        return n;
    }
};

TEST_F(TopBar, WelcomeHasNoExportAndThePrivacyLineInTheCentre) {
    lib.add_jpegs({"a.jpg"});
    start(1200);
    const auto& p = ui::theme::dark_palette();
    struct Case {
        ViewMode view;
        bool export_button, centre_marks;
    };
    // The tabs are measured once, in the first view, and the position is used for all five views.
    // This relies on the tabs staying in place when the view changes.
    const auto merge = find("tab-Merge", 0, 600);
    ASSERT_TRUE(merge);
    // The centre area begins 16 points and a spacing after the last tab.
    const auto centre = static_cast<std::uint32_t>(merge->second + 1 + 16 + 6);
    // The Edit view with an open photo that is not in the list shows nothing either (Compare opens
    // a compared photo of its own, so the photo is put back before each view).
    for (const Case c : {Case{ViewMode::Welcome, false, true}, Case{ViewMode::Library, true, true},
                         Case{ViewMode::Compare, true, false}, Case{ViewMode::Merge, true, false},
                         Case{ViewMode::Edit, true, false}}) {
        SCOPED_TRACE(int(c.view));
        // Only one photo was added, so 999 stands for an id that the list does not hold.
        app->open_photo_id = 999;
        app->view = c.view;
        harness->frames(2);
        EXPECT_EQ(find("Export", 900, 1200, 2).has_value(), c.export_button);
        EXPECT_EQ(marks(centre, centre + 200, p) > 0, c.centre_marks);
    }
}

TEST_F(TopBar, EditTabOpensTheFirstPhotoOrNothingAndLoadsAgainWhenClickedAgain) {
    start(1200);
    // The library is still empty here: the tab must switch the view, yet open no photo and start
    // no work.
    app->view = ViewMode::Library;
    click("tab-Edit");
    EXPECT_EQ(app->view, ViewMode::Edit);
    EXPECT_FALSE(app->open_photo_id);
    EXPECT_TRUE(app->busy_text.empty());

    const auto ids = lib.add_jpegs({"b.jpg", "c.jpg"});
    // The photos were added behind the running app's back, so its list has to be read again before
    // the tab can find a first photo.
    app->reload_photos();
    // The earlier click left the app in Edit. Going back to Library makes the next click a change
    // of view and not a repeated click on the current tab, which is the separate case tested at
    // the end.
    app->view = ViewMode::Library;
    harness->frames(1);
    click("tab-Edit");
    ASSERT_TRUE(app->open_photo_id);
    EXPECT_EQ(*app->open_photo_id, app->photos.front().id);
    EXPECT_EQ(app->selection, std::set<std::int64_t>{app->photos.front().id});
    EXPECT_EQ(app->busy_text, "Opening " + app->photos.front().name + "\u2026");
    // Opening finishes later than the click, so the app's pending work is drained until the loaded
    // source is the open photo. Only then does a second click test loading again and not the first
    // load still under way.
    ASSERT_TRUE(drain_until(*app, harness->gui(), [&] { return app->source_photo == app->open_photo_id; }));
    // Cleared by hand so that the flag seen after the next click can only have been set by that
    // click.
    app->preview_dirty = false;
    click("tab-Edit");
    EXPECT_TRUE(app->preview_dirty);
    EXPECT_EQ(app->open_photo_id, app->photos.front().id);
}

TEST_F(TopBar, NarrowWindowKeepsA160PointCentreAndTheSearchBoxIsCentredAtMost472) {
    struct Case {
        std::uint32_t window;
        int width;  // of the frame, strokes included
    };
    // At 400 points the brand and the tabs already fill the window: the 160-point centre lies past its
    // right edge; at 800 it is on screen.
    for (const Case c : {Case{800, 160}, Case{1400, 472}}) {
        SCOPED_TRACE(c.window);
        start(c.window);
        app->view = ViewMode::Library;
        harness->frames(2);
        const auto& p = ui::theme::dark_palette();
        // Row 11 crosses the 24-point frame centred on the bar below its corners and above the text;
        // the frame is the only thing drawn there between the tabs and the actions.
        const auto merge_tab = find("tab-Merge", 0, 600);
        ASSERT_TRUE(merge_tab);
        // Starts just past the last tab and walks right to the first pixel that is not bar, then
        // on to the last such pixel in the same run. Both ends belong to the frame, hence the 1
        // added to the width. The run stays whole only while the box's fill differs from the bar's
        // colour; otherwise it would end after the left stroke.
        std::uint32_t x0 = static_cast<std::uint32_t>(merge_tab->second) + 2, x1 = 0;
        while (x0 < c.window && harness->pixel(x0, 11) == pixel_of(p.bar)) ++x0;
        for (x1 = x0; x1 + 1 < c.window && harness->pixel(x1 + 1, 11) != pixel_of(p.bar);) ++x1;
        EXPECT_EQ(static_cast<int>(x1 - x0 + 1), c.width);
        // At 800 points the box takes the whole 160-point centre, so there is no spare room in
        // which to check its centring.
        if (c.window < 1000) continue;
        const auto merge = find("tab-Merge", 0, 600);
        ASSERT_TRUE(merge);
        const float start_x = merge->second + 1 + 16 + 6;
        // The centre area gets what is left after the tabs and 12 points at the right, put through
        // the tested width rule. The spare room is split evenly: if 1000 points remained, the
        // centre would be 708 wide and the box would begin (708 - 472) / 2 = 118 points into it.
        const float width = views::top_bar_centre_width(static_cast<float>(c.window) - 12 - start_x);
        EXPECT_NEAR(static_cast<float>(x0), start_x + (width - 472) / 2, 1.0f);
    }
}

TEST_F(TopBar, TypingReloadsTheGridOnEveryChange) {
    lib.add_jpegs({"alpha.jpg", "beta.jpg"});
    start(1200);
    app->view = ViewMode::Library;
    harness->frames(1);
    ASSERT_EQ(app->photos.size(), 2u);
    // Clicks into the search box, which must have the keyboard focus before the typed letters can
    // reach it.
    harness->click(ImVec2(600, kMiddle));
    struct Step {
        const char* text;
        ui::gui::Key key;
        std::size_t photos;
    };
    // The search goes "l", "le", "l", then empty. "l" is found in alpha.jpg only, "le" in neither
    // name, and the empty search gives both photos back, so the counts run 1, 0, 1, 2. Removing
    // letters is tested as well as adding them.
    const Step steps[] = {{"l", ui::gui::Key::None, 1},
                          {"e", ui::gui::Key::None, 0},
                          {"", ui::gui::Key::Backspace, 1},
                          {"", ui::gui::Key::Backspace, 2}};
    for (const Step& s : steps) {
        if (s.key == ui::gui::Key::None) harness->type(s.text);
        else harness->key(s.key);
        EXPECT_EQ(app->photos.size(), s.photos) << app->query.search;
    }
    EXPECT_EQ(app->query.search, "");
}

TEST_F(TopBar, TasksSettingsAndThemeActions) {
    start(1200);
    app->view = ViewMode::Library;
    // The longer text is measured first, as a reference for the idle label. A frame is run after
    // each change because the hover area follows the text last laid out.
    app->busy_text = "Opening a.jpg\u2026";
    harness->frames(1);
    const auto tasks = find("tasks-label", 800, 1200, 2);
    ASSERT_TRUE(tasks);
    const float busy_width = tasks->second - tasks->first;
    app->busy_text.clear();
    harness->frames(1);
    const auto idle = find("tasks-label", 800, 1200, 2);
    ASSERT_TRUE(idle);
    EXPECT_LT(idle->second - idle->first, busy_width);  // "Tasks" alone
    click("tasks-label");
    EXPECT_TRUE(app->tasks_window_open);
    click("tasks-label");
    EXPECT_FALSE(app->tasks_window_open);

    // The icon buttons share the label "##icon" and are told apart by the icon's number as the
    // enclosing id scope. A search by label alone could not pick one, so the id is built from both
    // parts.
    const auto gear = hover_span_of(
        *harness, views::kTopBarId,
        [](ImGuiWindow* w) { return id_in_scope(w, static_cast<int>(ui::icons::Icon::Gear), "##icon"); }, kMiddle, 1000,
        1200);
    ASSERT_TRUE(gear);
    harness->click(ImVec2((gear->first + gear->second) / 2, kMiddle));
    EXPECT_TRUE(app->settings_window_open);
    // The click sets the flag; the following frame gives the window itself a chance to be drawn,
    // which the lookup by name depends on.
    harness->frames(1);
    ImGuiWindow* settings = ImGui::FindWindowByName(views::kSettingsWindow);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->Active);
}

TEST_F(TopBar, ThemeButtonHoverTextsAndTheOtherPaletteInTheNextFrame) {
    start(1200);
    app->view = ViewMode::Library;
    harness->frames(1);
    // The window lookup and the text measuring below are toolkit calls that work on the current
    // context, so it has to be this harness's own.
    ImGui::SetCurrentContext(harness->gui().context());
    ImGuiWindow* bar = ImGui::FindWindowByName(views::kTopBarId);
    // The order matters: the first pass starts in the dark theme and its click leaves the light
    // one, which the second pass expects.
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        // The button shows the theme it leads to: a sun while dark, a moon while light.
        const auto icon = static_cast<int>(dark ? ui::icons::Icon::Sun : ui::icons::Icon::Moon);
        const auto button = hover_span_of(
            *harness, views::kTopBarId, [&](ImGuiWindow* w) { return id_in_scope(w, icon, "##icon"); }, kMiddle, 1000,
            1200);
        ASSERT_TRUE(button);
        const float theme_x = (button->first + button->second) / 2;
        harness->move_to(ImVec2(theme_x, kMiddle));
        harness->frames(40);  // the toolkit shows hover texts after a short delay
        // This is the name the toolkit itself gives to its first tooltip window.
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->Active);
        const char* text = dark ? "Light theme" : "Dark theme";
        // The window does not keep its text, so the text is checked by its width: the content must
        // be as wide as the expected words.
        EXPECT_FLOAT_EQ(tip->ContentSize.x, ImGui::CalcTextSize(text).x);
        harness->click(ImVec2(theme_x, kMiddle));
        EXPECT_EQ(app->dark, !dark);
        harness->frames(1);
        const auto& p = dark ? ui::theme::light_palette() : ui::theme::dark_palette();
        // Row 3 lies above the 24-point search box, which begins at row 7 of the 38-point bar, so
        // this pixel shows the plain bar fill.
        EXPECT_EQ(harness->pixel(700, 3), pixel_of(p.bar));
    }
    (void)bar;
}

TEST(TopBarTitle, PhotoTitleShowsTheRawChipForADngAndItsCaptureLine) {
    VANTOREL_UI_HARNESS(harness, 1400, 300);
    const auto& p = ui::theme::dark_palette();
    struct Case {
        const char* name;
        bool raw, capture;
    };
    int extent_plain = 0, extent_capture = 0;
    for (const Case c : {Case{"plain.dng", true, false}, Case{"shot.dng", true, true}, Case{"b.jpg", false, false}}) {
        SCOPED_TRACE(c.name);
        Library l;
        std::filesystem::path file = l.photos / c.name;
        if (c.raw) {
            codecs::dng_fixture::Dng dng;
            // Only the second case writes exposure data; the first is a raw file without any, so
            // the chip can be tested apart from the capture line.
            if (c.capture) {
                dng.exposure_time = 1.0 / 250;
                dng.f_number = 2.8;
                dng.focal_length = 35;
                dng.iso = 100;
            }
            const auto bytes = codecs::dng_fixture::dng_bytes(dng);
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        } else {
            write_jpeg(file);
        }
        auto cat = catalog::Catalog::open(l.catalog);
        ASSERT_TRUE(cat);
        const std::vector<std::filesystem::path> files{std::filesystem::canonical(file)};
        ASSERT_TRUE(catalog::import::import_files(*cat, files));
        auto made = make_app(harness, l.options());
        ASSERT_TRUE(made);
        auto& app = *made;
        // The body refers to the app of this pass, which ends with the pass, so a new body is set
        // before any further frames are run.
        harness.set_body([&](ui::gui::Gui& gui) { ui::app_layout(*app, gui); });
        ASSERT_EQ(app->photos.size(), 1u);
        EXPECT_EQ(app->photos[0].kind == catalog::PhotoKind::Raw, c.raw);
        app->view = ViewMode::Edit;
        harness.frames(2);
        // The chip's control fill appears nowhere else in the bar.
        int chip = 0, right = 0;
        for (std::uint32_t y = 2; y < 36; ++y)
            for (std::uint32_t x = 400; x < 1150; ++x) {
                const auto px = harness.pixel(x, y);
                chip += px == pixel_of(p.surface);
                // Leaves out the chip's fill as well as the bar's, so that the value is the
                // rightmost column of text or other drawing. The columns from 400 to 1149 are the
                // only ones searched.
                if (px != pixel_of(p.bar) && px != pixel_of(p.surface))
                    right = std::max(right, static_cast<int>(x));
            }
        EXPECT_EQ(chip > 20, c.raw);
        EXPECT_GT(right, 400);
        // The conditional picks the variable to be assigned: shot.dng sets the extent with a
        // capture line, plain.dng the one without. The JPEG sets neither.
        if (c.raw) (c.capture ? extent_capture : extent_plain) = right;
    }
    // The capture line follows the chip.
    EXPECT_GT(extent_capture, extent_plain + 100);
}

TEST(TopBarScreenshot, CurrentTabHasItsTwoPointAccentUnderline) {
    Library lib;
    lib.add_jpegs({"a.jpg"});
    const auto& p = ui::theme::dark_palette();
    for (ViewMode view : {ViewMode::Library, ViewMode::Compare}) {
        SCOPED_TRACE(int(view));
        ui::LaunchOptions o = lib.options();
        o.view = view;
        VANTOREL_SCREENSHOT(shot, o, lib.dir / "shot.png", 1000, 300);
        const auto accent_at = [&](int x, int y) { return shot.at(x, y) == pixel_of(p.accent); };
        // One run of accent on rows 34 and 35 (the tab's 36-point area spans rows 1..36), 44 long.
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < 600; ++x) {
            if (!accent_at(x, 34)) continue;
            // A column directly after the last run lengthens it; a gap starts a new run. An
            // underline under a second tab would thus show up as a second run.
            if (!runs.empty() && runs.back().second == x - 1) runs.back().second = x;
            else runs.push_back({x, x});
        }
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].second - runs[0].first + 1, 44);
        for (int x = runs[0].first; x <= runs[0].second; ++x) {
            EXPECT_TRUE(accent_at(x, 35));
            EXPECT_FALSE(accent_at(x, 33));
            EXPECT_FALSE(accent_at(x, 36));
        }
        // Static so that the value outlives the pass. Library has to be the first view in the
        // list, since Compare is measured against it: 2 * (54 + 6) puts its underline 120 pixels
        // further right.
        static int library_start = 0;
        if (view == ViewMode::Library) library_start = runs[0].first;
        else EXPECT_EQ(runs[0].first - library_start, 2 * (54 + 6));  // two tabs further
    }
}

// WCAG relative luminance of an sRGB grey level, and the contrast ratio of two.
double luminance(std::uint8_t v) {
    const double c = v / 255.0;
    // Linear near black and a power curve above it. A grey has equal channels, so the channel
    // weights add up to one and can be left out: 0 gives 0 and 255 gives 1.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double contrast(std::uint8_t a, std::uint8_t b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter value goes on top whichever way round the arguments come, so the result is at
    // least 1. Black against white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(TopBar, MutedTextIsCrispAndMeasuresThePalettesContrast) {
    start(1200, 120);  // the welcome screen: the privacy line, muted, in the centre
    ASSERT_EQ(app->view, ViewMode::Welcome);
    const auto merge = find("tab-Merge", 0, 600);
    ASSERT_TRUE(merge);
    // 8 points past the last tab is still inside the gap before the centre area, which begins 23
    // points after it, so no part of the line is cut off at the left.
    const auto line_from = static_cast<std::uint32_t>(merge->second + 8);
    for (bool dark : {true, false}) {
        app->dark = dark;
        harness->frames(2);
        const auto& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        keep_shot(*harness, dark ? "top-bar-welcome" : "top-bar-welcome-light");
        // The privacy line's strongest pixel is the muted colour itself: stems and bars sit on whole pixels.
        std::uint8_t strongest = p.bar.r;
        int ink = 0;
        for (std::uint32_t y = 4; y < 34; ++y)
            for (std::uint32_t x = line_from; x < line_from + 400; ++x) {
                const auto px = harness->pixel(x, y);
                if (px == pixel_of(p.bar)) continue;
                ++ink;
                // Distance from the bar's value, not brightness, decides, because muted text is
                // lighter than the bar in one theme and darker in the other.
                if (std::abs(px.r - p.bar.r) > std::abs(strongest - p.bar.r)) strongest = px.r;
            }
        // Makes sure that text was drawn at all; with no ink the strongest value would still be
        // the bar's own and the contrast merely 1.
        ASSERT_GT(ink, 100) << dark;
        const double palette_ratio = contrast(p.text_muted.r, p.bar.r);
        const double measured = contrast(strongest, p.bar.r);
        // Allows a tenth either way: for a palette contrast of 5.0 the drawn text must reach
        // between 4.5 and 5.5. Text blurred across pixel edges would fall below that.
        EXPECT_NEAR(measured / palette_ratio, 1.0, 0.10) << measured << " against " << palette_ratio << " dark " << dark;
    }
}

// The pixels of a frame that differ from the background, as a box.
struct Ink {
    int left = -1, top = -1, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};
// Takes the pixel source as a callable, so that a saved screenshot and a live harness can be
// measured alike. The box excludes x1 and y1.
template <class PixelAt>
Ink ink_of(PixelAt at, int x0, int y0, int x1, int y1, testing::Pixel background) {
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (at(x, y) == background) continue;
            if (ink.left < 0 || x < ink.left) ink.left = x;
            // Rows are visited from top to bottom, so the first row with ink is the top and the
            // latest one the bottom. Left and right differ from row to row and need a comparison.
            if (ink.top < 0) ink.top = y;
            ink.right = std::max(ink.right, x);
            ink.bottom = y;
        }
    return ink;
}

TEST(TopBarScreenshot, AChinesePhotoNameShowsInTheEditViewsTitle) {
    Library lib;
    // Six characters of three UTF-8 bytes each, written as escapes so that the bytes do not depend
    // on the source encoding. The dot after the last escape also ends it, as it is no hex digit.
    const std::string name = "\xE6\x9A\x96\xE4\xB8\x80\xE7\x82\xB9\xE7\x9A\x84\xE7\x85\xA7\xE7\x89\x87.jpg";  // 暖一点的照片.jpg
    lib.add_jpegs({name});
    ui::LaunchOptions o = lib.options();
    o.view = ViewMode::Edit;
    o.photo = name;
    const std::filesystem::path path = lib.dir / "shot.png";
    VANTOREL_SCREENSHOT(shot, o, path, 1440, 900);
    // Keeps a copy of the picture only when the variable is set. The folder must already exist,
    // since copy_file does not create it.
    if (const char* folder = std::getenv("VANTOREL_UI_SHOTS"))
        std::filesystem::copy_file(path, std::filesystem::path(folder) / "headless-chinese-title.png",
                                   std::filesystem::copy_options::overwrite_existing);
    const auto& p = ui::theme::dark_palette();
    const Ink title = ink_of([&](int x, int y) { return shot.at(x, y); }, 380, 2, 1150, 36, pixel_of(p.bar));
    ASSERT_GE(title.left, 0);
    // The same pixels as the name drawn on its own in the title style, and not those of six
    // replacement glyphs.
    VANTOREL_UI_HARNESS(h, 300, 40);
    ui::theme::install_fonts(h.gui().context());
    // The drawing body refers to this string, so assigning to it later changes what the next
    // frames show.
    std::string drawn = name;
    h.set_body([&](ui::gui::Gui& gui) {
        ui::theme::apply_theme(gui.context(), true);
        ImDrawList* list = ImGui::GetForegroundDrawList();
        // The same background as in the bar, so that the smoothed edges of the letters blend to
        // the same colours in both pictures.
        list->AddRectFilled(ImVec2(0, 0), ImVec2(300, 40), ui::gui::to_toolkit(p.bar));
        ui::theme::want_glyphs(drawn);
        ui::theme::draw_text(list, ImVec2(10, 10), ui::theme::TextStyle::Title, drawn, p.text);
    });
    // Draws the current string and counts the pixels that differ from the title in the screenshot.
    // Both ink boxes are lined up at their top left corners, so where each text was placed does
    // not matter.
    const auto mismatches = [&] {
        h.frames(2);
        const Ink alone = ink_of([&](int x, int y) { return h.pixel(x, y); }, 0, 0, 300, 40, pixel_of(p.bar));
        // Boxes of different size cannot be compared pixel by pixel, so the whole title area
        // counts as different: 100 by 14 would give 1400.
        if (alone.width() != title.width() || alone.height() != title.height()) return title.width() * title.height();
        int differ = 0;
        // A difference of up to 2 is let through, which leaves room for rounding in the blending.
        for (int y = 0; y < title.height(); ++y)
            for (int x = 0; x < title.width(); ++x)
                differ += !shot.at(title.left + x, title.top + y).near(h.pixel(alone.left + x, alone.top + y), 2);
        return differ;
    };
    EXPECT_EQ(mismatches(), 0) << "ink " << title.left << ".." << title.right;
    // The counter-check: six replacement characters for the six of the name must give a clear
    // difference, which shows that the comparison can tell missing glyphs from real ones.
    drawn = "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD.jpg";
    EXPECT_GT(mismatches(), 50);
}

}  // namespace
}  // namespace vantorel::ui_test
