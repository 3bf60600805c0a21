// The real window under a virtual X server each test starts itself: the program saves its window's
// picture and closes the window on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

#include "private_folders.hpp"
#include "screenshot_probes.hpp"
#include "tools_tab_probes.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/ui/views/edit/hue_drag.hpp"
#include "vantorel/testing/dng_fixture.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using testing::run_process;

// The program with a screenshot path on the X server, stopped after 120 s should the window stay.
testing::ProcessResult run_window(const testing::Xvfb& x, const fs::path& catalog, const std::string& shot,
                                  std::vector<std::string> more = {}) {
    std::vector<std::string> args{"/usr/bin/timeout", "120", VANTOREL_NATIVE, "--catalog", catalog.string(),
                                  "--screenshot", shot};
    args.insert(args.end(), more.begin(), more.end());
    return run_process(args, {x.display_variable(), "WAYLAND_DISPLAY"});
}

TEST(WindowScreenshot, SavesTheLibraryPanelsInBothThemesAndCloses) {
    VANTOREL_XVFB(x);
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        vantorel::testing::TempDir dir;
        const std::string shot = (dir / "new" / "shot.png").string();
        std::vector<std::string> theme;
        if (!dark) theme = {"--theme", "light"};
        const auto r = run_window(x, dir / "cat" / "catalog.sqlite", shot, theme);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        expect_library_panels(read_shot(shot), dark ? ui::theme::dark_palette() : ui::theme::light_palette());
    }
}

TEST(WindowScreenshot, AFileArgumentOpensInTheEditViewWithItsQuadrants) {
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "quadrants.jpg";
    write_quadrants(photo);
    const std::string shot = (dir / "shot.png").string();
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_window(x, dir / "cat" / "catalog.sqlite", shot, {photo.string()});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err;
    // Taken once the preview was ready, long before the 120th frame of a view that never is.
    EXPECT_LT(seconds, 30.0);
    expect_quadrants_in_edit_view(read_shot(shot), photo);
}

TEST(WindowScreenshot, CropStartShowsTheCropPanelBesideTheWholePicture) {
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "quadrants.jpg";
    write_quadrants(photo);
    const std::string shot = (dir / "shot.png").string();
    const auto r = run_window(x, dir / "cat" / "catalog.sqlite", shot, {"--crop", photo.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_crop_panel(read_shot(shot), photo);
}

TEST(WindowScreenshot, TheToolsTabShowsTheEssentialsCardsWithTheEditedLightCardOpen) {
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "quadrants.jpg";
    write_quadrants(photo);
    const std::string shot = (dir / "shot.png").string();
    const auto r = run_window(x, dir / "cat" / "catalog.sqlite", shot, {"--view", "edit", "--demo-edit", photo.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const Shot s = read_shot(shot);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The search box in the field's fill, outlined by a 1-px border on all four sides.
    const auto box = search_box_top(s, p);
    ASSERT_TRUE(box) << "no search box under the tab strip";
    std::uint32_t bottom = *box + 1;
    while (bottom < *box + 40 && s.at(1300, bottom) == bytes_of(p.field)) ++bottom;
    EXPECT_EQ(s.at(1300, bottom), bytes_of(p.border));
    EXPECT_GE(bottom - *box, 20u);
    const std::uint32_t mid = (*box + bottom) / 2;
    EXPECT_EQ(s.at(kToolsLeft, mid), bytes_of(p.border));
    EXPECT_EQ(s.at(kToolsLeft + 1, mid), bytes_of(p.field));
    EXPECT_EQ(s.at(1429, mid), bytes_of(p.border));
    // The Essentials cards: Enhance closed, Light and White balance open (they start open), Curves closed.
    // Below the group row and the profile row, each 22 high with 6 above and below.
    const std::vector<CardFrame> cards = card_frames(s, p, bottom + 59);
    ASSERT_GE(cards.size(), 5u);
    const bool open[] = {false, true, true, false, false};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cards[i].open, open[i]);
        EXPECT_EQ(s.at(kToolsLeft + 6, cards[i].top), bytes_of(open[i] ? p.border : p.line));
        EXPECT_EQ(s.at(kToolsLeft + 6, cards[i].top + 3), bytes_of(open[i] ? p.surface : p.panel));
        if (i > 0) {
            EXPECT_EQ(cards[i].top - cards[i - 1].bottom, 5u) << "4 points between cards";
        }
    }
    // Light is edited: its dot in the accent after the label; the unedited White balance has none.
    EXPECT_GE(accent_in_header(s, p, cards[1], kToolsLeft + 40, kToolsLeft + 120), 4);
    EXPECT_EQ(accent_in_header(s, p, cards[2], kToolsLeft + 40, kToolsLeft + 200), 0);
}

// The profile row under the group row: its drop-down and import button at full strength for a
// raw photo, dimmed for a JPEG; "Auto" after them either way. Read as the brightest pixel of
// each part.
TEST(WindowScreenshot, TheProfileRowIsDimmedForAJpegAndNotForARawPhoto) {
    VANTOREL_XVFB(x);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    struct Part {
        std::uint32_t x0, x1;
    };
    const Part combo{kToolsLeft + 4, kToolsLeft + 150}, import{kToolsLeft + 190, kToolsLeft + 206},
        pill{kToolsLeft + 226, kToolsLeft + 270};
    std::map<std::string, std::array<int, 3>> brightest;
    for (const char* name : {"c.dng", "quadrants.jpg"}) {
        SCOPED_TRACE(name);
        vantorel::testing::TempDir dir;
        const fs::path photo = dir / name;
        if (std::string_view(name).ends_with(".dng")) {
            const auto bytes = codecs::dng_fixture::dng_bytes({});
            std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        } else {
            write_quadrants(photo);
        }
        const std::string shot = (dir / "shot.png").string();
        const auto r = run_window(x, dir / "cat" / "catalog.sqlite", shot,
                                  {"--view", "edit", "--open-tool", "harmony", photo.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const Shot s = read_shot(shot);
        if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
            fs::copy_file(shot, fs::path(keep) / ("profile_row_window_" + std::string(name) + ".png"),
                          fs::copy_options::overwrite_existing);
        const auto box = search_box_top(s, p);
        ASSERT_TRUE(box);
        // The search box is 20 or more high; the profile row 22, 6 below the group row.
        const auto most = [&](const Part& part) {
            int m = 0;
            for (std::uint32_t y = *box + 50; y < *box + 80; ++y)
                for (std::uint32_t px = part.x0; px < part.x1; ++px) {
                    const auto c = s.at(px, y);
                    m = std::max(m, (int(c[0]) + c[1] + c[2]) / 3);
                }
            return m;
        };
        brightest[name] = {most(combo), most(import), most(pill)};
    }
    const int text = (int(p.text.r) + p.text.g + p.text.b) / 3, hint = (int(p.text_muted.r) + p.text_muted.g + p.text_muted.b) / 3;
    const auto raw = brightest["c.dng"], jpeg = brightest["quadrants.jpg"];
    SCOPED_TRACE(::testing::Message() << "raw " << raw[0] << " " << raw[1] << ", jpeg " << jpeg[0] << " " << jpeg[1]);
    EXPECT_GE(raw[0], text - 12) << "the drop-down's text at full strength";
    EXPECT_LE(jpeg[0], raw[0] - 40) << "dimmed";
    EXPECT_GE(raw[1], hint - 12) << "the import icon in the hint colour";
    EXPECT_LE(jpeg[1], raw[1] - 20) << "dimmed";
    EXPECT_NEAR(raw[2], jpeg[2], 8) << "the pill is the same for both";
}

TEST(WindowScreenshot, ACorruptJpegShowsTheFailureSentenceWhereThePictureWouldBe) {
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "broken.jpg";
    {
        std::ofstream out(photo, std::ios::binary);
        out << "\xff\xd8\xff\xe0 not a picture after its first marker";
    }
    const std::string shot = (dir / "shot.png").string();
    const auto r = run_window(x, dir / "cat" / "catalog.sqlite", shot, {photo.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const Shot s = read_shot(shot);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    EXPECT_EQ(s.at(240, 400), bytes_of(p.panel));
    // One line of text centred on the canvas's middle, nothing else in the canvas above the caption.
    const ui::views::Rect canvas = edit_canvas_rect();
    const auto cx = std::uint32_t((canvas.min.x + canvas.max.x) / 2), cy = std::uint32_t((canvas.min.y + canvas.max.y) / 2);
    std::uint32_t left = kWidth, right = 0;
    for (std::uint32_t y = cy - 10; y < cy + 10; ++y)
        for (std::uint32_t x = std::uint32_t(canvas.min.x) + 1; x < std::uint32_t(canvas.max.x) - 1; ++x)
            if (s.at(x, y) != bytes_of(p.canvas)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_LT(left, right);
    // Wider than the waiting sentence, centred within a pixel or two.
    EXPECT_GT(right - left, 200u);
    EXPECT_NEAR(double(left + right) / 2, double(cx), 2.5);
    EXPECT_EQ(canvas_ink(s, std::uint32_t(canvas.min.x) + 1, std::uint32_t(canvas.max.x) - 1,
                         std::uint32_t(canvas.min.y) + 1, cy - 12, p), 0);
}

// Vertical runs of the `fill` colour at column x between rows y0 and y1 that a 1-px `outline` bounds
// above and below (the panel beyond it), each as [first, last] of the fill; a pixel next to the
// outline may be blended by the rounded corner.
std::vector<std::pair<std::uint32_t, std::uint32_t>> framed_runs(const Shot& s, std::uint32_t x, std::uint32_t y0,
                                                                 std::uint32_t y1, const ui::theme::Palette& p) {
    const auto near = [](std::array<std::uint8_t, 4> a, std::array<std::uint8_t, 4> b) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[c]) - int(b[c])) > 2) return false;
        return true;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (std::uint32_t y = y0; y < y1; ++y) {
        if (s.at(x, y) != bytes_of(p.border) || s.at(x, y - 1) != bytes_of(p.panel)) continue;
        std::uint32_t end = y + 1;
        while (end < y1 && near(s.at(x, end), bytes_of(p.surface))) ++end;
        if (end == y + 1 || end >= y1 || s.at(x, end) != bytes_of(p.border) || s.at(x, end + 1) != bytes_of(p.panel)) continue;
        runs.emplace_back(y + 1, end - 1);
        y = end;
    }
    return runs;
}

// The demonstration edit with its mask overlay on a mid-grey photo: the Layers tab's quick-add row
// and the Light edit's block with its "Linear" part switched on, and the photo tinted towards the
// overlay's colour over its top and plain grey at its bottom, in both themes.
TEST(WindowScreenshot, TheDemoEditsMaskShowsAsABlockAndTintsThePhotosTop) {
    VANTOREL_XVFB(x);
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        vantorel::testing::TempDir dir;
        const fs::path photo = dir / "grey.jpg";
        testing::write_jpeg(photo, 600, 400);
        const std::string shot = (dir / "shot.png").string();
        std::vector<std::string> more{"--demo-edit", "--mask-overlay", photo.string()};
        if (!dark) more.insert(more.begin(), {"--theme", "light"});
        const auto r = run_window(x, dir / "cat" / "catalog.sqlite", shot, more);
        ASSERT_EQ(r.status, 0) << r.err;
        const Shot s = read_shot(shot);
        const ui::theme::Palette& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();

        // Down the left panel: the quick-add row's two lines of buttons, then the block.
        const auto runs = framed_runs(s, 14, 100, 400, p);
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[0].second - runs[0].first, runs[1].second - runs[1].first) << "two lines of buttons";
        EXPECT_LT(runs[0].second - runs[0].first, 30u);
        EXPECT_GT(runs[2].second - runs[2].first, runs[0].second - runs[0].first + 20) << "the block below them";
        // The block spans the panel, outlined at its right as at its left.
        const std::uint32_t mid = (runs[2].first + runs[2].second) / 2;
        EXPECT_EQ(s.at(100, runs[2].first - 1), bytes_of(p.border));
        EXPECT_EQ(s.at(100, runs[2].first + 2), bytes_of(p.surface));
        std::uint32_t right = 100;
        while (right < 247 && s.at(right, mid + 12) != bytes_of(p.border)) ++right;
        EXPECT_GT(right, 220u);
        EXPECT_EQ(s.at(right + 1, mid + 12), bytes_of(p.panel));
        // Its part row's switch on: the accent, in the block's lower half near its right edge.
        int accent = 0;
        for (std::uint32_t yy = mid; yy < runs[2].second; ++yy)
            for (std::uint32_t xx = right - 70; xx < right; ++xx) accent += s.at(xx, yy) == bytes_of(p.accent);
        EXPECT_GT(accent, 40) << "the part's switch is not on";

        // The photo: towards (224, 90, 90) over its top, grey at its bottom.
        const auto [min, max] = ui::views::canvas_geometry(edit_canvas_rect(), 600, 400, 600, true, 1, {0, 0}).image;
        const auto row_at = [&](float f) { return std::uint32_t(min.y + f * (max.y - min.y)); };
        for (const float fx : {0.2f, 0.5f, 0.8f}) {
            const auto px = std::uint32_t(min.x + fx * (max.x - min.x));
            const auto top = s.at(px, row_at(0.05f)), bottom = s.at(px, row_at(0.95f));
            EXPECT_GT(int(top[0]) - int(top[1]), 40) << fx;
            EXPECT_NEAR(int(top[1]), int(top[2]), 3) << fx;
            EXPECT_NEAR(int(bottom[0]), int(bottom[1]), 3) << fx;
            EXPECT_NEAR(int(bottom[1]), int(bottom[2]), 3) << fx;
        }
        if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
            fs::copy_file(shot, fs::path(keep) / (dark ? "demo_mask_window_dark.png" : "demo_mask_window_light.png"),
                          fs::copy_options::overwrite_existing);
    }
}

TEST(WindowScreenshot, TheLibraryGridShowsTheColourPhotosWithTheOpenOneHighlighted) {
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_colour_photos(dir / "photos", catalog);
    const std::string shot = (dir / "shot.png").string();
    const auto r = run_window(x, catalog, shot, {"--photo", "red.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_colour_cells(read_shot(shot), ui::theme::dark_palette(), "red.jpg");
    expect_selection_bar(read_shot(shot), ui::theme::dark_palette());
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
        fs::copy_file(shot, fs::path(keep) / "grid_window.png", fs::copy_options::overwrite_existing);
}

// Three quadrant JPEGs in a new catalog, "b.jpg" open in the edit view: its panels, toolbar and
// filmstrip with three thumbnails (the open one outlined in the accent), the photo and its
// histogram; the light theme's fills; the Coach tab chosen at start.
TEST(WindowScreenshot, TheEditViewShowsItsPanelsFilmstripPhotoAndHistogram) {
    VANTOREL_XVFB(x);
    struct Case {
        const char* name;
        std::vector<std::string> more;
        bool dark;
        bool coach;
    };
    const Case cases[] = {
        {"dark", {}, true, false},
        {"light", {"--theme", "light"}, false, false},
        {"coach", {"--panel", "coach"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vantorel::testing::TempDir dir;
        const fs::path catalog = dir / "cat" / "catalog.sqlite";
        std::vector<fs::path> photos;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            write_quadrants(dir / name);
            photos.push_back(fs::canonical(dir / name));
        }
        {
            auto cat = catalog::Catalog::open(catalog);
            ASSERT_TRUE(cat);
            ASSERT_TRUE(catalog::import::import_files(*cat, photos));
        }
        const std::string shot = (dir / "shot.png").string();
        std::vector<std::string> more{"--view", "edit", "--photo", "b.jpg"};
        more.insert(more.end(), c.more.begin(), c.more.end());
        const auto r = run_window(x, catalog, shot, more);
        ASSERT_EQ(r.status, 0) << r.err;
        const Shot s = read_shot(shot);
        const ui::theme::Palette& p = c.dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        expect_edit_panels(s, p);
        if (c.dark) expect_quadrants_in_edit_view(s, photos[1]);
        // Three cells, each with its thumbnail's red and grey quadrants; one outlined in the accent.
        const std::vector<std::uint32_t> cells = filmstrip_cells(s, p);
        ASSERT_EQ(cells.size(), 3u);
        int accented = 0;
        for (std::uint32_t left : cells) {
            EXPECT_GT(s.at(left + 25, 835)[0], 150) << left;
            EXPECT_GT(s.at(left + 65, 860)[1], 180) << left;
            accented += s.at(left + 45, 877) == bytes_of(p.accent) && s.at(left + 45, 876) == bytes_of(p.accent);
        }
        EXPECT_EQ(accented, 1);
        EXPECT_GT(histogram_plot_pixels(s, p), 50);
        // The chosen right tab in the raised fill; the row lies lower by the pixel readout's line
        // when the server's pointer rests on the photo.
        const auto fill = [&](std::uint32_t x, std::uint32_t y) {
            return s.at(x, y) == bytes_of(p.raised) || s.at(x, y) == bytes_of(p.surface);
        };
        std::uint32_t row = 150;
        while (row < 175 && !(fill(1215, row) && fill(1360, row))) ++row;
        EXPECT_EQ(s.at(c.coach ? 1360 : 1215, row), bytes_of(p.raised));
        EXPECT_EQ(s.at(c.coach ? 1215 : 1360, row), bytes_of(p.surface));
    }
}

// The Color mixer card opened at the start: the "Color" view with its eight swatches in their
// colours, in a row 24 points apart, the first one larger and ringed.
TEST(WindowScreenshot, TheColorMixerCardShowsItsSwatchesWithTheFirstRinged) {
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "quadrants.jpg";
    write_quadrants(photo);
    const std::string shot = (dir / "shot.png").string();
    const auto r = run_window(x, dir / "cat" / "catalog.sqlite", shot, {"--view", "edit", "--open-tool", "hsl", photo.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const Shot s = read_shot(shot);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const auto near = [](const std::array<std::uint8_t, 4>& a, ui::gui::Rgba b, int t) {
        return std::abs(a[0] - b.r) <= t && std::abs(a[1] - b.g) <= t && std::abs(a[2] - b.b) <= t;
    };
    // Each swatch's middle: the mean of its pixels in the tools column.
    std::vector<std::pair<float, float>> centres;
    for (const auto& band : ui::views::hue_drag::kBands) {
        SCOPED_TRACE(band.key);
        double sx = 0, sy = 0;
        int n = 0;
        for (std::uint32_t y = 250; y < kHeight - 10; ++y)
            for (std::uint32_t x = kToolsLeft; x < kWidth - 6; ++x)
                if (near(s.at(x, y), band.swatch, 2)) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        ASSERT_GT(n, 60) << "no swatch of the band's colour";
        EXPECT_LT(n, 200) << "one swatch of it";
        centres.emplace_back(float(sx / n), float(sy / n));
    }
    for (std::size_t i = 1; i < centres.size(); ++i) {
        EXPECT_NEAR(centres[i].first - centres[i - 1].first, 24, 1.0) << i;
        EXPECT_NEAR(centres[i].second, centres[0].second, 1.0) << i;
    }
    // The first one's ring, in the primary text colour 8.5 points out; none around the others.
    const auto ring_at = [&](std::size_t i) {
        int bright = 0;
        for (int dx = 7; dx <= 10; ++dx) {
            const auto px = s.at(std::uint32_t(centres[i].first + float(dx)), std::uint32_t(centres[i].second));
            bright += px[0] > (p.surface.r + p.text.r) / 2 && std::abs(px[0] - px[2]) < 8;
        }
        return bright > 0;
    };
    EXPECT_TRUE(ring_at(0));
    for (std::size_t i = 1; i < centres.size(); ++i) EXPECT_FALSE(ring_at(i)) << i;
    // The "Color" tab drawn selected above the first swatch.
    const testing::Pixel tab_fill = testing::over(p.accent_soft, p.surface);
    int selected = 0;
    for (std::uint32_t y = std::uint32_t(centres[0].second) - 40; y < std::uint32_t(centres[0].second) - 14; ++y) {
        const auto px = s.at(std::uint32_t(centres[0].first) - 4, y);
        selected += testing::Pixel{px[0], px[1], px[2], px[3]}.near(tab_fill, 2);
    }
    EXPECT_GT(selected, 10);
}

// A raw photo with the White balance card open: the temperature track's blue-to-amber segments
// under the preset drop-down.
TEST(WindowScreenshot, TheWhiteBalanceCardOfARawPhotoShowsThePresetsAndTheTemperatureTrack) {
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "raw.dng";
    codecs::dng_fixture::Dng d;
    d.as_shot_neutral = {0.5, 1.0, 0.8};
    const auto bytes = codecs::dng_fixture::dng_bytes(d);
    std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string shot = (dir / "shot.png").string();
    const auto r = run_window(x, dir / "cat" / "catalog.sqlite", shot, {"--view", "edit", "--open-tool", "balance", photo.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const Shot s = read_shot(shot);
    // The temperature track: a row whose rail runs from the blue at its left to the amber at its right.
    const auto near = [](const std::array<std::uint8_t, 4>& a, int r0, int g0, int b0) {
        return std::abs(a[0] - r0) <= 12 && std::abs(a[1] - g0) <= 12 && std::abs(a[2] - b0) <= 12;
    };
    std::optional<std::uint32_t> track;
    for (std::uint32_t y = 250; y < kHeight - 10 && !track; ++y) {
        std::optional<std::uint32_t> blue, amber;
        for (std::uint32_t x = kToolsLeft; x < kWidth - 6; ++x) {
            if (!blue && near(s.at(x, y), 76, 134, 214)) blue = x;
            if (near(s.at(x, y), 220, 182, 74)) amber = x;
        }
        if (blue && amber && *amber > *blue + 60) track = y;
    }
    ASSERT_TRUE(track) << "no blue-to-amber temperature track";
    // Above it the drop-down's frame, reading the preset (its text is the harness test's).
    int frame_rows = 0;
    for (std::uint32_t y = *track - 40; y < *track - 8; ++y) {
        int n = 0;
        for (std::uint32_t x = kToolsLeft + 12; x < kToolsLeft + 200; ++x)
            n += s.at(x, y) == s.at(kToolsLeft + 12, y) && s.at(x, y) != bytes_of(ui::theme::dark_palette().surface);
        frame_rows += n > 150;
    }
    EXPECT_GT(frame_rows, 10) << "the drop-down above the sliders";
}

TEST(WindowScreenshot, APathThatCannotBeWrittenExits101AndLeavesNoFile) {
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    std::ofstream(dir / "plain.txt") << "a regular file";
    const std::string shot = (dir / "plain.txt" / "shot.png").string();
    const auto r = run_window(x, dir / "cat" / "catalog.sqlite", shot);
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(r.err.starts_with("window screenshot: ")) << r.err;
    EXPECT_FALSE(fs::exists(shot));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cat", "plain.txt"}));
}

// The window with the fresh folders of `run`, running until it is ended.
std::optional<codecs::process::Child> start_window(const testing::Xvfb& x, const PrivateFolders& run,
                                                   std::vector<std::string> more) {
    std::vector<std::string> args{"-u", "WAYLAND_DISPLAY", x.display_variable()};
    for (std::string& e : run.env())
        if (e.find('=') != std::string::npos) args.push_back(std::move(e));
        else args.insert(args.begin(), {"-u", std::move(e)});
    args.push_back(VANTOREL_NATIVE);
    for (std::string& a : run.args(std::move(more))) args.push_back(std::move(a));
    auto window = codecs::process::Child::spawn("/usr/bin/env", args, codecs::process::Output::Discard,
                                                codecs::process::Output::Discard);
    if (!window) return std::nullopt;
    return std::move(*window);
}

bool runtime_loaded(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find("libonnxruntime") != std::string::npos;
}

// Polls `done` every 20 ms for at most `limit`.
template <class Done>
bool within(std::chrono::milliseconds limit, Done done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A window that runs no model never loads the AI runtime (its telemetry would start with it).
TEST(WindowPrivacy, AStartWithoutAModelRunLoadsNoAiRuntime) {
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "no xdotool (package xdotool)";
    VANTOREL_XVFB(x);
    PrivateFolders run;
    ASSERT_NO_FATAL_FAILURE(run.make(false));
    auto window = start_window(x, run, {run.photo.string()});
    ASSERT_TRUE(window);
    const auto shown = run_process({"/usr/bin/timeout", "60", "/usr/bin/xdotool", "search", "--sync", "--onlyvisible",
                                    "--name", "^Vantorel Studio$"},
                                   {x.display_variable()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_FALSE(within(std::chrono::seconds(3), [&] { return runtime_loaded(window->pid()); }));
    ASSERT_EQ(::kill(window->pid(), SIGTERM), 0);
    const int status = window->wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    run.expect_only_the_models_cache();
}

// A window ended by SIGTERM while a model runs leaves no private temporary folder behind, and no
// telemetry anywhere.
TEST(WindowPrivacy, SigtermWhileAModelRunsLeavesOnlyTheModelsCache) {
    VANTOREL_XVFB(x);
    PrivateFolders run;
    ASSERT_NO_FATAL_FAILURE(run.make(true));
    auto window = start_window(x, run, {run.photo.string()});
    ASSERT_TRUE(window);
    const bool started = within(std::chrono::seconds(60), [&] {
        return run.model_cached() && !tree(run.temp).empty() && runtime_loaded(window->pid());
    });
    ASSERT_TRUE(started) << "the subject model did not start";
    EXPECT_TRUE(tree(run.temp).front().starts_with("vantorel-ort-")) << tree(run.temp).front();
    ASSERT_EQ(::kill(window->pid(), SIGTERM), 0);
    const int status = window->wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    run.expect_only_the_models_cache();
}

}  // namespace
}  // namespace vantorel::app_test
