#pragma once

// The screenshots of the UI (headless and windowed) read back, and the probes that check them: the
// palette roles of the panels, and a photo of four coloured quadrants fitted in the edit view.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/library/library_grid.hpp"
#include "vantorel/ui/views/library/library_panels.hpp"

namespace vantorel::app_test {

inline constexpr std::uint32_t kWidth = 1440, kHeight = 900;

struct Shot {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The screenshot read back with the codecs' decoder; its header checked to be 1440 x 900 8-bit RGBA.
inline Shot read_shot(const std::filesystem::path& path) {
    const auto bytes = file_bytes(path);
    EXPECT_GT(bytes.size(), 26u);
    if (bytes.size() <= 26) return {};
    EXPECT_EQ(be32(bytes, 16), kWidth);
    EXPECT_EQ(be32(bytes, 20), kHeight);
    EXPECT_EQ(bytes[24], 8);  // bit depth
    EXPECT_EQ(bytes[25], 6);  // RGBA
    auto picture = codecs::decode_still(path);
    EXPECT_TRUE(picture) << picture.error().message();
    if (!picture) return {};
    return {picture->width, picture->height, picture->to_rgba8()};
}

inline std::array<std::uint8_t, 4> bytes_of(ui::gui::Rgba c) { return {c.r, c.g, c.b, c.a}; }

// The library view's panels in the theme's palette: the top bar (38 high; its search box lies at
// x 535..1007), the side panels (236 and 288 wide) with their 1-px outlines, the left one's 34-high
// footer with its line, the central panel between them with its header bar (30 high) and chips bar
// (36 high) in `bar`, each with its line toward the grid area's `canvas`.
inline void expect_library_panels(const Shot& s, const ui::theme::Palette& palette) {
    using P = ui::theme::Palette;
    struct Probe {
        std::uint32_t x, y;
        ui::gui::Rgba P::*role;
    };
    const Probe probes[] = {
        {5, 19, &P::bar},        {450, 19, &P::bar},        {0, 19, &P::line},       {700, 0, &P::line},
        {700, 37, &P::line},     {1439, 19, &P::line},      {100, 400, &P::panel},   {0, 400, &P::line},
        {235, 400, &P::line},    {100, 38, &P::line},       {100, 899, &P::line},    {236, 400, &P::canvas},
        {700, 38, &P::bar},      {700, 50, &P::bar},        {700, 67, &P::line},     {700, 75, &P::canvas},
        {700, 860, &P::canvas},  {700, 864, &P::line},      {700, 880, &P::bar},     {700, 899, &P::bar},
        {1151, 400, &P::canvas}, {1152, 400, &P::line},     {1300, 400, &P::panel},  {1430, 890, &P::panel},
        {1439, 890, &P::line},   {1430, 899, &P::line},     {5, 895, &P::panel},     {100, 866, &P::line},
        {100, 880, &P::panel},   {100, 865, &P::panel},
    };
    ASSERT_EQ(s.width, kWidth);
    ASSERT_EQ(s.height, kHeight);
    for (const Probe& p : probes) EXPECT_EQ(s.at(p.x, p.y), bytes_of(palette.*p.role)) << p.x << "," << p.y;
}

using testing::write_quadrants;

// The quadrants photo written and imported into a new catalog.
inline void import_quadrants(const std::filesystem::path& photo, const std::filesystem::path& catalog) {
    write_quadrants(photo);
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    ASSERT_TRUE(catalog::import::import_files(*cat, std::vector<std::filesystem::path>{std::filesystem::canonical(photo)}));
}

// The edit view's panels in the theme's palette: the side panels (248 and 304 wide) outlined in
// `line`, the edits region's line 116 above the bottom, the toolbar (30 high) and the filmstrip
// (88 high) in `bar` with their lines toward the canvas.
inline void expect_edit_panels(const Shot& s, const ui::theme::Palette& palette) {
    using P = ui::theme::Palette;
    struct Probe {
        std::uint32_t x, y;
        ui::gui::Rgba P::*role;
    };
    const Probe probes[] = {
        {0, 400, &P::line},    {247, 400, &P::line},  {120, 400, &P::panel}, {120, 784, &P::line},
        {120, 840, &P::panel}, {1136, 400, &P::line}, {1439, 400, &P::line}, {1300, 890, &P::panel},
        {252, 45, &P::bar},    {252, 67, &P::line},   {252, 812, &P::line},  {252, 890, &P::bar},
        {1130, 890, &P::bar},  {252, 70, &P::canvas}, {1130, 808, &P::canvas},
    };
    ASSERT_EQ(s.width, kWidth);
    ASSERT_EQ(s.height, kHeight);
    for (const Probe& p : probes) EXPECT_EQ(s.at(p.x, p.y), bytes_of(palette.*p.role)) << p.x << "," << p.y;
}

// Runs of pixels along row `y` from x `from` to `to` that differ from `background`, at least
// `min_width` long: the buttons of the toolbar, the cells of the filmstrip. Each as [first, last].
inline std::vector<std::pair<std::uint32_t, std::uint32_t>> runs_off(const Shot& s, std::uint32_t y,
                                                                     std::uint32_t from, std::uint32_t to,
                                                                     ui::gui::Rgba background,
                                                                     std::uint32_t min_width) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    std::optional<std::uint32_t> start;
    for (std::uint32_t x = from; x <= to; ++x) {
        const bool off = x < to && s.at(x, y) != bytes_of(background);
        if (off && !start) start = x;
        if (!off && start) {
            if (x - *start >= min_width) runs.emplace_back(*start, x - 1);
            start.reset();
        }
    }
    return runs;
}

// The filmstrip's cells (90 x 60 from y 818) as their left edges.
inline std::vector<std::uint32_t> filmstrip_cells(const Shot& s, const ui::theme::Palette& palette) {
    std::vector<std::uint32_t> lefts;
    for (const auto& [first, last] : runs_off(s, 848, 249, 1135, palette.bar, 80)) lefts.push_back(first);
    return lefts;
}

// Plotted pixels of the histogram (over its fill and grid lines).
inline int histogram_plot_pixels(const Shot& s, const ui::theme::Palette& palette) {
    int n = 0;
    for (std::uint32_t y = 70; y < 136; ++y)
        for (std::uint32_t x = 1150; x < 1426; ++x) {
            const auto px = s.at(x, y);
            bool grid = true;
            for (int c = 0; c < 3; ++c) grid = grid && std::abs(int(px[c]) - int(bytes_of(palette.hist_grid)[c])) <= 8;
            n += px != bytes_of(palette.canvas) && !grid;
        }
    return n;
}

// The edit view's canvas in the 1440 x 900 window.
inline ui::views::Rect edit_canvas_rect() {
    namespace views = ui::views;
    return {{views::kEditLeftWidth, views::kTopBarHeight + views::kEditToolbarHeight},
            {kWidth - views::kEditRightWidth, float(kHeight) - views::kFilmstripHeight}};
}

// The photo's rectangle on the canvas: where the canvas colour gives way along its middle lines.
struct CanvasPhoto {
    float left = 0, top = 0, right = 0, bottom = 0;
    float x(float f) const { return left + f * (right - left); }
    float y(float f) const { return top + f * (bottom - top); }
};
inline std::optional<CanvasPhoto> find_photo(const Shot& s, const ui::theme::Palette& p) {
    const ui::views::Rect canvas = edit_canvas_rect();
    const auto cx = std::uint32_t((canvas.min.x + canvas.max.x) / 2), cy = std::uint32_t((canvas.min.y + canvas.max.y) / 2);
    std::optional<std::uint32_t> l, r, t, b;
    for (auto x = std::uint32_t(canvas.min.x) + 1; x < std::uint32_t(canvas.max.x) - 1; ++x)
        if (s.at(x, cy) != bytes_of(p.canvas)) {
            if (!l) l = x;
            r = x;
        }
    for (auto y = std::uint32_t(canvas.min.y) + 1; y < std::uint32_t(canvas.max.y) - 30; ++y)
        if (s.at(cx, y) != bytes_of(p.canvas)) {
            if (!t) t = y;
            b = y;
        }
    if (!l || !t || *r - *l < 200 || *b - *t < 150) return std::nullopt;
    return CanvasPhoto{float(*l), float(*t), float(*r + 1), float(*b + 1)};
}

// Pixels of a band of the canvas that are not the canvas colour.
inline int canvas_ink(const Shot& s, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1,
                      const ui::theme::Palette& p) {
    int n = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) n += s.at(x, y) != bytes_of(p.canvas);
    return n;
}

// The edit view (dark) with the quadrants photo fitted in its canvas with the canvas's margins
// (within w - 56 and h - 72, centred 6 above the middle), each quadrant's colour in its place, the
// canvas outside the picture and the caption's text at the bottom left.
inline void expect_quadrants_in_edit_view(const Shot& s, const std::filesystem::path& photo) {
    ASSERT_EQ(s.width, kWidth);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The edit view: its 248-px left panel and 304-px right panel around the canvas.
    EXPECT_EQ(s.at(240, 400), bytes_of(p.panel));
    EXPECT_EQ(s.at(247, 400), bytes_of(p.line));
    EXPECT_EQ(s.at(1136, 400), bytes_of(p.line));
    namespace views = ui::views;
    const views::Rect canvas = edit_canvas_rect();
    const auto [min, max] = views::canvas_geometry(canvas, 600, 400, 600, true, 1, {0, 0}).image;
    EXPECT_NEAR(max.x - min.x, canvas.max.x - canvas.min.x - views::kFitMarginX, 0.01);
    auto decoded = codecs::decode_still(photo);
    ASSERT_TRUE(decoded);
    const std::vector<std::uint8_t> source = decoded->to_rgba8();
    for (const auto& [fx, fy] : {std::pair{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}}) {
        const auto x = static_cast<std::uint32_t>(min.x + fx * (max.x - min.x));
        const auto y = static_cast<std::uint32_t>(min.y + fy * (max.y - min.y));
        const std::size_t i = (std::size_t(fy * 400) * 600 + std::size_t(fx * 600)) * 4;
        const auto got = s.at(x, y);
        SCOPED_TRACE(::testing::Message() << "quadrant at " << fx << "," << fy);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(int(got[c]), int(source[i + c]), 3);
        EXPECT_EQ(got[3], 255);
    }
    // Outside the fitted picture the canvas shows.
    EXPECT_EQ(s.at(700, std::uint32_t(min.y) - 3), bytes_of(p.canvas));
    EXPECT_EQ(s.at(700, std::uint32_t(max.y) + 3), bytes_of(p.canvas));
    EXPECT_EQ(s.at(std::uint32_t(min.x) - 3, 430), bytes_of(p.canvas));
    EXPECT_EQ(s.at(std::uint32_t(max.x) + 3, 430), bytes_of(p.canvas));
    // "600 × 400 px   JPG" anchored at (x0 + 14, y1 - 10), nothing left of it.
    const auto x0 = std::uint32_t(canvas.min.x), y1 = std::uint32_t(canvas.max.y);
    EXPECT_GT(canvas_ink(s, x0 + 14, x0 + 120, y1 - 16, y1 - 4, p), 40);
    EXPECT_EQ(canvas_ink(s, x0 + 1, x0 + 13, y1 - 16, y1 - 4, p), 0);
    EXPECT_EQ(canvas_ink(s, x0 + 1, x0 + 300, y1 - 30, y1 - 17, p), 0);
}

// The three colours of the library grid's photos, in import order with their file names.
struct ColourPhoto {
    const char* name;
    std::array<std::uint8_t, 3> rgb;
};
inline constexpr ColourPhoto kColourPhotos[] = {
    {"red.jpg", {210, 30, 30}}, {"green.jpg", {30, 190, 60}}, {"blue.jpg", {30, 60, 210}}};

// A 64 x 48 JPEG of one colour for each of kColourPhotos in `folder`, imported into a new catalog.
inline void import_colour_photos(const std::filesystem::path& folder, const std::filesystem::path& catalog) {
    std::vector<std::filesystem::path> paths;
    std::filesystem::create_directories(folder);
    for (const ColourPhoto& c : kColourPhotos) {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 64 * 48; ++i) rgba.insert(rgba.end(), {c.rgb[0], c.rgb[1], c.rgb[2], 255});
        const auto path = folder / c.name;
        ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, 64, 48, rgba, ExportOptions()));
        paths.push_back(std::filesystem::canonical(path));
    }
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    ASSERT_TRUE(catalog::import::import_files(*cat, paths));
}

// The bar above the grid (the selection bar of the photo open at start): its row, the toolkit's
// item spacing and the space before the grid.
inline constexpr float kGridBarRow = ui::theme::Metrics::row_height + 4 + ui::views::kBarGap;

// Where the library grid lies at 1440 x 900: 12 below the header bar, below the bar above the
// grid, and right of the left panel.
struct GridPlace {
    float left = 0, top = 0;
    ui::views::GridGeometry g;

    float cell_x(std::size_t i) const { return left + static_cast<float>(i) * (g.cell_width + 10); }
    // The middle of cell i's well, and its star row's centre line.
    float well_mid_y() const { return top + 6 + (g.thumb_height - 6) / 2; }
    float star_y() const { return top + g.cell_height - 12; }
    float right(std::size_t i) const { return cell_x(i) + g.cell_width; }
};
inline GridPlace library_grid_place(std::size_t photos) {
    namespace views = ui::views;
    constexpr float kScrollBar = 14, kMargin = 12;
    return {views::kLibraryLeftWidth + kMargin,
            views::kTopBarHeight + views::kHeaderBarHeight + kMargin + kGridBarRow,
            views::grid_geometry(kWidth - views::kLibraryLeftWidth - views::kLibraryRightWidth - 2 * kMargin - kScrollBar,
                                 215, photos)};
}

// The selection bar of the photo open at start in its row above the grid at 1440 x 900: after the
// count, seven buttons ("Add to album" to "Open stacks") filled with `surface` inside a 1-px
// `border`, left to right from the grid area's margin.
inline void expect_selection_bar(const Shot& s, const ui::theme::Palette& p) {
    namespace views = ui::views;
    const float row = views::kTopBarHeight + views::kHeaderBarHeight + views::kGridMargin;
    const auto top = std::uint32_t(row + (ui::theme::Metrics::row_height - ui::theme::Metrics::button_height) / 2);
    const auto left = std::uint32_t(views::kLibraryLeftWidth + views::kGridMargin);
    const auto right = std::uint32_t(kWidth - views::kLibraryRightWidth - views::kGridMargin);
    // Runs of the fill along a line above the buttons' letters.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fills;
    std::optional<std::uint32_t> start;
    for (std::uint32_t x = left; x <= right; ++x) {
        const bool fill = x < right && s.at(x, top + 3) == bytes_of(p.surface);
        if (fill && !start) start = x;
        if (!fill && start) {
            if (x - *start >= 30) fills.emplace_back(*start, x - 1);
            start.reset();
        }
    }
    ASSERT_EQ(fills.size(), 7u) << "the selection bar's buttons";
    EXPECT_GT(fills.front().first, left + 40) << "the count comes first";
    for (const auto& [a, b] : fills) {
        const std::uint32_t mid = (a + b) / 2;
        EXPECT_EQ(s.at(mid, top), bytes_of(p.border)) << a;
        EXPECT_EQ(s.at(mid, top + ui::theme::Metrics::button_height - 1), bytes_of(p.border)) << a;
        // The left edge at mid-height, past the rounded corner.
        std::uint32_t edge = a;
        while (edge > left && s.at(edge, top + 10) == bytes_of(p.surface)) --edge;
        EXPECT_EQ(s.at(edge, top + 10), bytes_of(p.border)) << a;
        EXPECT_LE(a - edge, 3u) << a;
        EXPECT_EQ(s.at(mid, top - 2), bytes_of(p.canvas)) << a;
    }
}

// The colour photo shown in the well of cell i; null when none.
inline const ColourPhoto* colour_in_cell(const Shot& s, std::size_t i) {
    const GridPlace place = library_grid_place(3);
    const auto well = s.at(std::uint32_t(place.cell_x(i) + place.g.cell_width / 2), std::uint32_t(place.well_mid_y()));
    for (const ColourPhoto& c : kColourPhotos) {
        bool near = true;
        for (int k = 0; k < 3; ++k) near = near && std::abs(int(well[k]) - int(c.rgb[k])) <= 12;
        if (near) return &c;
    }
    return nullptr;
}

// The library grid of the colour photos at 1440 x 900: three cells in a row 12 below the header bar and
// right of the left panel, each well showing one of the colours, each with its "JPG" badge (its
// dark fill over the well's canvas), and the cell of `open` with the 2-px accent border.
inline void expect_colour_cells(const Shot& s, const ui::theme::Palette& p, const std::string& open) {
    ASSERT_EQ(s.width, kWidth);
    const GridPlace place = library_grid_place(3);
    const float left = place.left, top = place.top;
    ASSERT_GE(place.g.columns, 3u);
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(::testing::Message() << "cell " << i);
        const float x0 = place.cell_x(i);
        const auto px = [&](float x, float y) { return s.at(std::uint32_t(x), std::uint32_t(y)); };
        const ColourPhoto* shown = colour_in_cell(s, i);
        ASSERT_NE(shown, nullptr);
        seen.push_back(shown->name);
        const testing::Pixel badge = testing::over({13, 13, 13, 205}, p.canvas);
        EXPECT_EQ(px(x0 + 6 + 7, top + 6 + 7), (std::array<std::uint8_t, 4>{badge.r, badge.g, badge.b, 255}));
        const bool is_open = open == shown->name;
        EXPECT_EQ(px(x0 + 40, top), bytes_of(is_open ? p.accent : p.line)) << shown->name;
        EXPECT_EQ(px(x0 + 40, top + 1), bytes_of(is_open ? p.accent : p.panel)) << shown->name;
        EXPECT_EQ(px(x0 + 40, top + 2), bytes_of(p.panel)) << shown->name;
    }
    std::ranges::sort(seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"blue.jpg", "green.jpg", "red.jpg"}));
    // The margin around the grid is the canvas.
    EXPECT_EQ(s.at(std::uint32_t(left) - 3, std::uint32_t(top) + 40), bytes_of(p.canvas));
    EXPECT_EQ(s.at(std::uint32_t(left) + 40, std::uint32_t(top) - 3), bytes_of(p.canvas));
}

// The edit view's right panel in crop mode (dark): the crop panel's "Crop" title in bright ink at
// the top left, no histogram (whose plot lies on the canvas colour) and, when `original`, the
// selected "Original" chip's soft accent fill below the title.
inline int crop_title_ink(const Shot& s) {
    int n = 0;
    for (std::uint32_t y = 48; y < 72; ++y)
        for (std::uint32_t x = 1146; x < 1190; ++x) {
            const auto px = s.at(x, y);
            n += px[0] > 150 && px[1] > 150 && px[2] > 150;
        }
    return n;
}
inline int histogram_fill_pixels(const Shot& s, const ui::theme::Palette& p) {
    int n = 0;
    for (std::uint32_t y = 70; y < 136; ++y)
        for (std::uint32_t x = 1150; x < 1426; ++x) n += s.at(x, y) == bytes_of(p.canvas);
    return n;
}
inline int original_chip_fill(const Shot& s, const ui::theme::Palette& p) {
    const testing::Pixel soft = testing::over(p.accent_soft, p.panel);
    int n = 0;
    for (std::uint32_t y = 72; y < 140; ++y)
        for (std::uint32_t x = 1146; x < 1226; ++x) n += s.at(x, y) == std::array<std::uint8_t, 4>{soft.r, soft.g, soft.b, 255};
    return n;
}
inline bool crop_panel_shown(const Shot& s, const ui::theme::Palette& p) {
    return crop_title_ink(s) > 20 && histogram_fill_pixels(s, p) == 0;
}

// The edit view in crop mode (dark) with the crop panel, "Original" selected, and the canvas
// showing the whole picture as without cropping.
inline void expect_crop_panel(const Shot& s, const std::filesystem::path& photo) {
    ASSERT_EQ(s.width, kWidth);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    EXPECT_GT(crop_title_ink(s), 20) << "the title";
    EXPECT_EQ(histogram_fill_pixels(s, p), 0) << "no histogram";
    EXPECT_GT(original_chip_fill(s, p), 300) << "the selected Original chip";
    expect_quadrants_in_edit_view(s, photo);
}

// ---- Tiles of the asset sections ----

// The tiles a column of the screenshot crosses: a top edge in `edge`, inside it `fill` in the first
// and last rows, the bottom edge `height` - 1 rows down; each tile's top row.
inline std::vector<std::uint32_t> tiles_down(const Shot& s, std::uint32_t x, ui::gui::Rgba edge, ui::gui::Rgba fill,
                                             std::uint32_t height) {
    const auto e = bytes_of(edge), f = bytes_of(fill);
    std::vector<std::uint32_t> tops;
    for (std::uint32_t y = 1; y + height < s.height; ++y)
        if (s.at(x, y - 1) != e && s.at(x, y) == e && s.at(x, y + 1) == f && s.at(x, y + height - 2) == f &&
            s.at(x, y + height - 1) == e)
            tops.push_back(y);
    return tops;
}

// The stretches of the right panel's columns over which the same tiles are found, each with them.
struct TileColumn {
    std::uint32_t first = 0, last = 0;
    std::vector<std::uint32_t> tops;
};
inline std::vector<TileColumn> tile_columns(const Shot& s, ui::gui::Rgba edge, ui::gui::Rgba fill,
                                            std::uint32_t height) {
    std::vector<TileColumn> columns;
    for (std::uint32_t x = kWidth - 304; x < kWidth; ++x) {
        std::vector<std::uint32_t> tops = tiles_down(s, x, edge, fill, height);
        if (tops.size() < 2) continue;
        if (!columns.empty() && columns.back().last + 1 == x && columns.back().tops == tops) columns.back().last = x;
        else columns.push_back({x, x, std::move(tops)});
    }
    // Labels break the fill of some columns: only the widest stretches are tiles.
    std::erase_if(columns, [](const TileColumn& c) { return c.last - c.first < 20; });
    return columns;
}

// The LUT rows of an open asset section: the columns of 24-point tiles of `field` in `border`
// edges; a lone field of that height elsewhere (the tool search) is no row of the grid.
inline std::vector<TileColumn> lut_grid(const Shot& s, const ui::theme::Palette& p) {
    std::vector<TileColumn> columns = tile_columns(s, p.border, p.field, 24);
    for (TileColumn& c : columns)
        std::erase_if(c.tops, [&](std::uint32_t y) {
            return std::ranges::none_of(c.tops, [&](std::uint32_t o) { return o != y && std::max(o, y) - std::min(o, y) <= 28; });
        });
    std::erase_if(columns, [](const TileColumn& c) { return c.tops.size() < 2; });
    return columns;
}

}  // namespace vantorel::app_test
