/*
 * Tests the asset picker's caption row and tile grid, from the pure size sums to clicks and pixels
 * in drawn frames. The Picker fixture stands in for the section that hosts the widgets: each frame
 * its draw reads the fixture's kind, caption, value and entries, and appends what the widgets hand
 * back to picks and statuses. A test sets those fields, runs frames, then points, clicks or reads
 * pixels at places worked out from grid_shape and from the row and grid origins that draw
 * recorded. Positions are therefore valid only after a frame with the current fields.
 */
#include "vantorel/ui/views/edit/asset_picker.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui_shots.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/toast/toast.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace picker = ui::views::asset_picker;
using picker::AssetEntry;
using testing::Pixel;
using ui::theme::Palette;

// ---- Pure parts ----

TEST(AssetGrid, ShapeFollowsTheKindAndTheWidth) {
    struct Case {
        const char* kind;
        float width;
        int columns;
        float tile_w, tile_h;
    };
    // Four points lie between columns, and a tile is at least 24 wide. For "lut" at 200: (200 - 4)
    // / 2 = 98, with a fixed height of 24. For "sky" at 200: (200 - 12) / 4 = 47, and two thirds
    // of that high. At 80, (80 - 12) / 4 = 17 is raised to 24.
    const Case cases[] = {
        {"lut", 200, 2, 98, 24},      {"sky", 200, 4, 47, 47.0f * 2 / 3}, {"overlay", 108, 4, 24, 16},
        {"image", 80, 4, 24, 16},     {"lut", 40, 2, 24, 24},             {"image", 300, 4, 72, 48},
        {"LUT", 200, 4, 47, 47.0f * 2 / 3},  // only "lut" itself makes a LUT list
    };
    for (const Case& c : cases) {
        const picker::GridShape s = picker::grid_shape(c.kind, c.width);
        EXPECT_EQ(s.columns, c.columns) << c.kind << " " << c.width;
        EXPECT_NEAR(s.tile_width, c.tile_w, 1e-4) << c.kind << " " << c.width;
        EXPECT_NEAR(s.tile_height, c.tile_h, 1e-4) << c.kind << " " << c.width;
        EXPECT_EQ(s.lut, c.columns == 2);
    }
}

TEST(AssetGrid, CoverCropKeepsTheCentreAndCutsTheLongerSide) {
    struct Case {
        float tw, th, w, h;
        ImVec2 min, max;
    };
    // The picture is scaled until it covers the tile and the overhang is cut evenly from both
    // ends. A 100 x 100 picture in a 150 x 100 tile shows 100 / 150 = 2/3 of its height, so v runs
    // from 1/6 to 5/6. A 90 x 160 picture in a square shows 90 / 160 of its height, half of it, 90
    // / 320, on each side of the centre.
    const Case cases[] = {
        {100, 100, 150, 100, {0, 1.0f / 6}, {1, 5.0f / 6}},  // a square in a 3:2 tile: top and bottom cut
        {200, 100, 100, 100, {0.25f, 0}, {0.75f, 1}},        // a wide picture in a square: the sides cut
        {160, 90, 32, 18, {0, 0}, {1, 1}},                   // the same proportions: all of it
        {90, 160, 100, 100, {0, 0.5f - 90.0f / 320}, {1, 0.5f + 90.0f / 320}},
        {0, 100, 10, 10, {0, 0}, {1, 1}},                    // no picture size: all of it
        {100, 100, 0, 10, {0, 0}, {1, 1}},
    };
    for (const Case& c : cases) {
        const picker::UvRect uv = picker::cover_uv(c.tw, c.th, c.w, c.h);
        EXPECT_NEAR(uv.min.x, c.min.x, 1e-5) << c.tw << "x" << c.th << " in " << c.w << "x" << c.h;
        EXPECT_NEAR(uv.min.y, c.min.y, 1e-5) << c.tw << "x" << c.th << " in " << c.w << "x" << c.h;
        EXPECT_NEAR(uv.max.x, c.max.x, 1e-5) << c.tw << "x" << c.th << " in " << c.w << "x" << c.h;
        EXPECT_NEAR(uv.max.y, c.max.y, 1e-5) << c.tw << "x" << c.th << " in " << c.w << "x" << c.h;
    }
}

TEST(AssetPickerTexts, HoverTextsNameTheKindAndTheCaption) {
    EXPECT_EQ(picker::add_hover_text("lut"), "Add a .cube file from disk");
    for (const char* kind : {"sky", "overlay", "image"}) EXPECT_EQ(picker::add_hover_text(kind), "Add a picture from disk");
    EXPECT_EQ(picker::clear_hover_text("Sky"), "No sky");
    EXPECT_EQ(picker::clear_hover_text("Film Looks"), "No film looks");
    EXPECT_EQ(picker::could_not_read_text("/a/b.cube", "io error: x"), "Could not read /a/b.cube: io error: x");
}

// ---- The widgets drawn as the section draws them ----

// A PNG of the given straight RGBA rows.
void write_png(const fs::path& path, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
    // Picture files for the tests come from the app's own encoder. ASSERT_TRUE here ends only this
    // helper on failure; the calling test goes on.
    ExportOptions png;
    png.format = ExportFormat::Png;
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, png));
}

// Far enough apart for the tolerances used below: red and green differ by 190 in red and 170 in
// green, while the comparisons allow at most 40.
constexpr Pixel kRed{220, 30, 30, 255}, kBlue{30, 40, 220, 255}, kGreen{30, 200, 40, 255};

// A square picture, red on the left half and blue on the right, with green bands over its top
// and bottom eighths: a 3:2 crop around the centre shows no green.
void write_split_square(const fs::path& path, std::uint32_t side) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            // With side 96 the bands are rows 0 to 11 and 84 to 95, and a 3:2 crop keeps rows 16
            // to 79, so it clears both bands by four rows.
            const bool band = y < side / 8 || y >= side - side / 8;
            const Pixel c = band ? kGreen : x < side / 2 ? kRed : kBlue;
            rgba.insert(rgba.end(), {c.r, c.g, c.b, 255});
        }
    write_png(path, side, side, rgba);
}

// The candidates' distinct groups in first-seen order, as the section gives them.
std::vector<std::string> groups_of(const std::vector<AssetEntry>& entries) {
    std::vector<std::string> groups;
    for (const AssetEntry& e : entries)
        if (std::ranges::find(groups, e.group) == groups.end()) groups.push_back(e.group);
    return groups;
}

class Picker : public ::testing::Test {
protected:
    // kWidth is the room for the widgets: the frame's 220 less 10 of padding on each side. Tile
    // positions are computed from it, so the three values must change together.
    static constexpr float kPad = 10, kWidth = 200;
    static constexpr std::uint32_t kW = 220, kH = 240;
    // Stands for the section's id: the seed for the row's item ids and the key under which the
    // chosen group is kept in the gui's memory.
    static constexpr ImGuiID kSection = 0x5ec7104u;

    void SetUp() override {
        auto made = testing::UiHarness::create(kW, kH);
        // A skip here still leads to TearDown, which is why TearDown tests h.
        if (!made) GTEST_SKIP() << made.error();
        h = std::move(*made);
        ui::theme::install_fonts(h->gui().context());
        cache = std::make_unique<ui::AssetCache>();
        h->set_body([this](ui::gui::Gui& gui) { draw(gui); });
    }
    void TearDown() override {
        if (h) testing::keep_shot(*h, std::string("asset_picker_") +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // One frame of the section. It records where the row and the grid begin, how many entries
    // passed the group filter and what the widgets returned; picks and statuses only grow here,
    // and the tests clear them.
    void draw(ui::gui::Gui& gui) {
        palette = ui::theme::apply_theme(gui.context(), true);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(float(kW), float(kH)));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::gui::to_toolkit(palette.panel));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPad, kPad));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        // The colour and the styles have to be set before Begin, which reads them for this window,
        // and are popped straight after so that the widgets inside do not inherit them.
        ImGui::Begin("picker", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        // The slots are built anew in each frame. The group comes from the gui's memory, so a
        // choice made in caption_row below filters the entries from the next frame on.
        picker::PickerSlots slots{value, std::nullopt, picker::stored_group(gui, kSection), groups_of(entries),
                                  kSection, std::nullopt};
        group_read = slots.current_group;
        // The filter runs here, not in asset_grid: an empty group lets each entry through,
        // otherwise the group must match exactly.
        std::vector<AssetEntry> shown;
        for (const AssetEntry& e : entries)
            if (slots.current_group.empty() || e.group == slots.current_group) shown.push_back(e);
        shown_count = shown.size();
        row_min = ImGui::GetCursorScreenPos();
        if (with_caption) {
            picker::caption_row(gui, caption, palette, kind, slots);
            ImGui::Dummy(ImVec2(0, 0));
        }
        grid_min = ImGui::GetCursorScreenPos();
        std::optional<std::string> from_grid;
        picker::asset_grid(gui, shown, kind, value, palette, *cache, from_grid);
        ImGui::End();
        // The optional decides whether there was a pick, not its text: the clear button picks the
        // empty string, which has to be recorded. The caption row's pick comes before the grid's.
        for (const auto* p : {&slots.picked, &from_grid})
            if (*p) picks.push_back(**p);
        if (slots.status) statuses.push_back(*slots.status);
        // ImGui keeps a tooltip's window after it hides, so Active tells whether it is shown in
        // this frame. Its ContentSize is measured from the frame before.
        if (const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00"); tip && tip->Active)
            tip_width = tip->ContentSize.x;
        else tip_width.reset();
    }

    // Where tile n of the grid lies in this shape.
    ImVec2 tile_min(std::size_t n) const {
        // Tiles fill rows from the left. In a "sky" grid of four columns tile 5 is column 1, row
        // 1: 47 + 4 = 51 across and 31.33 + 4 = 35.33 down from the grid's origin.
        const picker::GridShape s = picker::grid_shape(kind, kWidth);
        const auto col = float(n % std::size_t(s.columns)), row = float(n / std::size_t(s.columns));
        return ImVec2(grid_min.x + col * (s.tile_width + 4), grid_min.y + row * (s.tile_height + 4));
    }
    ImVec2 tile_centre(std::size_t n) const {
        const picker::GridShape s = picker::grid_shape(kind, kWidth);
        const ImVec2 m = tile_min(n);
        return ImVec2(m.x + s.tile_width / 2, m.y + s.tile_height / 2);
    }

    // Repeats ImGui's own id hash with the section as seed, so it matches an item only if the
    // widget uses the same label directly under kSection.
    ImGuiID in_section(std::string_view label) const { return ImHashStr(label.data(), label.size(), kSection); }
    // The middle of the caption row's item with the id, found in steps of 1 along the row.
    std::optional<ImVec2> find_in_row(ImGuiID id) {
        // Keeps the first and last x at which the item is hovered and stops once past it: hovered
        // from 100 to 120 gives 110. An item that is not drawn gives nullopt, which the tests use
        // to show its absence. The pointer is left where the scan ended.
        std::optional<float> first, last;
        const float y = row_min.y + ui::theme::Metrics::button_height / 2;
        for (float x = 1; x < float(kW); x += 1) {
            h->move_to(ImVec2(x, y));
            if (GImGui->HoveredId == id) {
                if (!first) first = x;
                last = x;
            } else if (first) break;
        }
        if (!first) return std::nullopt;
        return ImVec2((*first + *last) / 2, y);
    }
    // The width the hover text would take in the toolkit's default font.
    float text_width(std::string_view text) {
        ImGui::SetCurrentContext(h->gui().context());
        return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    }
    // The pointer rests on the point: the hover text shown then takes the width of `text` (none: no
    // hover text).
    void expect_hover_text(ImVec2 at, std::optional<std::string> text) {
        h->move_to(at);
        h->advance(1.0);
        // More than one frame, because tip_width comes from a measurement that is a frame old.
        h->frames(3);
        if (!text) {
            EXPECT_FALSE(tip_width) << *tip_width;
            return;
        }
        ASSERT_TRUE(tip_width) << *text;
        EXPECT_NEAR(*tip_width, text_width(*text), 0.5) << *text;
    }
    // Frames until every queued load has arrived (five seconds at most).
    void settle_loads() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // A frame comes before the first check because drawing the tiles is what queues their
        // loads; a cache not yet asked for anything would look settled. The two frames after the
        // loop draw with the textures that arrived.
        do {
            h->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (cache->loading() && std::chrono::steady_clock::now() < end);
        h->frames(2);
    }
    // The bounding box of the pixels within `tolerance` of the colour inside the area.
    struct Box {
        // Starts inverted, so the first matching pixel sets each side and x1 below 0 means none
        // was found. x1 and y1 name the last pixel itself, hence the + 1: pixels 10 to 19 have
        // their centre at 15.
        float x0 = 1e9f, y0 = 1e9f, x1 = -1, y1 = -1;
        bool empty() const { return x1 < 0; }
        float centre_x() const { return (x0 + x1 + 1) / 2; }
        float centre_y() const { return (y0 + y1 + 1) / 2; }
    };
    Box pixels_like(Pixel colour, ImVec2 min, ImVec2 max, int tolerance) {
        Box b;
        for (auto y = std::uint32_t(min.y); y < std::uint32_t(max.y); ++y)
            for (auto x = std::uint32_t(min.x); x < std::uint32_t(max.x); ++x)
                if (h->pixel(x, y).near(colour, tolerance)) {
                    b.x0 = std::min(b.x0, float(x));
                    b.y0 = std::min(b.y0, float(y));
                    b.x1 = std::max(b.x1, float(x));
                    b.y1 = std::max(b.y1, float(y));
                }
        return b;
    }

    // Members are destroyed in reverse order: the cache joins its loaders first, then the harness
    // goes, and last the folder the loaders read from.
    testing::TempDir dir{"vantorel-picker"};
    std::unique_ptr<testing::UiHarness> h;
    std::unique_ptr<ui::AssetCache> cache;
    Palette palette;
    // The section's state and what the widgets gave back.
    std::string kind = "lut", caption = "Film looks", value;
    std::vector<AssetEntry> entries;
    bool with_caption = true;
    std::vector<std::string> picks, statuses;
    std::string group_read;
    std::size_t shown_count = 0;
    std::optional<float> tip_width;
    ImVec2 row_min{0, 0}, grid_min{0, 0};
};

std::vector<AssetEntry> lettered(std::size_t n, const std::string& group = "Warm") {
    std::vector<AssetEntry> out;
    for (std::size_t i = 0; i < n; ++i) {
        // One letter for each entry, so n stays within 26. The values repeat between two calls,
        // whatever the group.
        const std::string name(1, char('a' + i));
        out.push_back({name + "-look", name, std::nullopt, group});
    }
    return out;
}

TEST_F(Picker, TilesLieInRowsOfTheColumnsInEntryOrderFourPointsApart) {
    for (const char* k : {"lut", "sky"}) {
        SCOPED_TRACE(k);
        kind = k;
        // Seven leaves the last row short in both shapes: one tile of two columns, three tiles of
        // four.
        entries = lettered(7);
        picks.clear();
        h->frames(2);
        for (std::size_t n = 0; n < entries.size(); ++n) {
            h->click(tile_centre(n));
            h->frame();
        }
        std::vector<std::string> expected;
        for (const AssetEntry& e : entries) expected.push_back(e.value);
        EXPECT_EQ(picks, expected);
        // The gaps between tiles, across and down, pick nothing.
        picks.clear();
        const picker::GridShape s = picker::grid_shape(kind, kWidth);
        const ImVec2 first = tile_min(0);
        // The gap is 4 wide, so 2 past the tile's edge is its middle.
        h->click(ImVec2(first.x + s.tile_width + 2, first.y + s.tile_height / 2));
        h->click(ImVec2(first.x + s.tile_width / 2, first.y + s.tile_height + 2));
        // Past the last tile of the short last row.
        const ImVec2 past = tile_min(entries.size());
        // Index 7 falls in column 1 of row 3 for two columns and in column 3 of row 1 for four,
        // both free places.
        h->click(ImVec2(past.x + s.tile_width / 2, past.y + s.tile_height / 2));
        h->frame();
        EXPECT_TRUE(picks.empty()) << picks.front();
    }
}

// Colours as the frame reads back over the window's fill.
Pixel seen(ui::gui::Rgba colour, ui::gui::Rgba below) { return testing::over(colour, below); }

TEST_F(Picker, TilesAreFilledAndOutlinedByStateWithTheLabelInItsColour) {
    with_caption = false;
    struct Case {
        const char* kind;
        bool selected, hovered;
    };
    const Case cases[] = {
        {"lut", true, false}, {"lut", false, false}, {"lut", false, true},
        {"sky", true, false}, {"sky", false, false}, {"sky", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.selected ? " selected" : "") + (c.hovered ? " hovered" : ""));
        kind = c.kind;
        entries = {{"mm-look", "MM", std::nullopt, "Warm"}};
        value = c.selected ? "mm-look" : "other";
        h->frames(2);
        h->move_to(c.hovered ? tile_centre(0) : ImVec2(kW - 2, kH - 2));
        h->frames(2);
        const picker::GridShape s = picker::grid_shape(kind, kWidth);
        const ImVec2 m = tile_min(0);
        const auto x0 = std::uint32_t(m.x), y_mid = std::uint32_t(m.y + s.tile_height / 2);
        // Only a selected LUT row changes its fill; a selected picture tile keeps the field colour
        // and shows its state by the outline. seen blends the fill over the panel, as the frame
        // does.
        const Pixel fill = seen(c.selected && s.lut ? palette.accent_soft : palette.field, palette.panel);
        EXPECT_TRUE(h->pixel(x0 + 3, y_mid).near(fill, 2)) << h->pixel(x0 + 3, y_mid) << " want " << fill;
        const auto right = std::uint32_t(m.x + s.tile_width) - 1;
        // A selected tile has an outline two pixels thick, so x0 + 2 is the first pixel of fill.
        // The outline is one pixel otherwise, and x0 + 1 is fill already.
        if (c.selected) {
            const Pixel accent = testing::pixel_of(palette.accent);
            for (std::uint32_t x : {x0, x0 + 1, right, right - 1})
                EXPECT_TRUE(h->pixel(x, y_mid).near(accent, 8)) << x << ": " << h->pixel(x, y_mid);
            EXPECT_TRUE(h->pixel(x0 + 2, y_mid).near(fill, 8)) << h->pixel(x0 + 2, y_mid);
        } else {
            const Pixel line = testing::pixel_of(c.hovered ? palette.border_strong : palette.border);
            EXPECT_TRUE(h->pixel(x0, y_mid).near(line, 8)) << h->pixel(x0, y_mid) << " want " << line;
            EXPECT_TRUE(h->pixel(right, y_mid).near(line, 8)) << h->pixel(right, y_mid);
            EXPECT_TRUE(h->pixel(x0 + 1, y_mid).near(fill, 8)) << h->pixel(x0 + 1, y_mid);
        }
        // The label's strokes in the text colour, or the accent when selected, and not the other.
        const ImVec2 inner(m.x + 3, m.y + 3), inner_max(m.x + s.tile_width - 3, m.y + s.tile_height - 3);
        const Pixel want = testing::pixel_of(c.selected ? palette.accent : palette.text);
        const Pixel other = testing::pixel_of(c.selected ? palette.text : palette.accent);
        // The area starts 3 pixels in, past the thickest outline, since a selected tile's outline
        // has the same accent colour as its label.
        EXPECT_FALSE(pixels_like(want, inner, inner_max, 24).empty());
        EXPECT_TRUE(pixels_like(other, inner, inner_max, 24).empty());
        // Hover text: the label for a picture tile, none for a LUT row.
        if (c.hovered) expect_hover_text(tile_centre(0), s.lut ? std::nullopt : std::optional<std::string>("MM"));
    }
}

TEST_F(Picker, LabelsLieSixPointsInOrCentredAtTheirSizes) {
    with_caption = false;
    for (const char* k : {"lut", "image"}) {
        SCOPED_TRACE(k);
        kind = k;
        const bool lut = kind == "lut";
        entries = {{"v", "Dune", std::nullopt, "Warm"}};
        h->move_to(ImVec2(kW - 2, kH - 2));
        h->frames(2);
        const picker::GridShape s = picker::grid_shape(kind, kWidth);
        const ImVec2 m = tile_min(0);
        // The wide tolerance of 90 takes in the softened edges of the letters, so the box spans
        // nearly the whole stroke width.
        const Box b = pixels_like(testing::pixel_of(palette.text), ImVec2(m.x + 2, m.y + 2),
                                  ImVec2(m.x + s.tile_width - 2, m.y + s.tile_height - 2), 90);
        ASSERT_FALSE(b.empty());
        ImGui::SetCurrentContext(h->gui().context());
        const ui::theme::TextStyle style = lut ? ui::theme::TextStyle::Small : ui::theme::TextStyle::Badge;
        ImFont* font = ui::theme::font(h->gui().context(), style);
        const float width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, "Dune").x;
        // The drawn strokes span the text's advance less the side bearings.
        EXPECT_NEAR(b.x1 + 1 - b.x0, width, 2.0f);
        EXPECT_NEAR(b.centre_y(), m.y + s.tile_height / 2, 1.5f);
        if (lut) EXPECT_NEAR(b.x0, m.x + picker::kLutLabelInset, 1.5f);
        else EXPECT_NEAR(b.centre_x(), m.x + s.tile_width / 2, 1.5f);
    }
    // The two sizes differ by more than the tolerance above.
    ImGui::SetCurrentContext(h->gui().context());
    ImFont* small = ui::theme::font(h->gui().context(), ui::theme::TextStyle::Small);
    ImFont* badge = ui::theme::font(h->gui().context(), ui::theme::TextStyle::Badge);
    EXPECT_GT(small->CalcTextSizeA(small->FontSize, FLT_MAX, 0, "Dune").x -
                  badge->CalcTextSizeA(badge->FontSize, FLT_MAX, 0, "Dune").x,
              3.0f);
}

TEST_F(Picker, APictureTileShowsItsPictureCroppedAroundTheCentre) {
    with_caption = false;
    kind = "sky";
    const fs::path square = dir / "split.png";
    write_split_square(square, 96);
    entries = {{"split", "Split", square.string(), "Warm"}};
    settle_loads();
    EXPECT_EQ(cache->loads_queued(), 1u);
    const picker::GridShape s = picker::grid_shape(kind, kWidth);
    const ImVec2 m = tile_min(0);
    const float in_x0 = m.x + 1, in_x1 = m.x + s.tile_width - 1, in_y0 = m.y + 1, in_y1 = m.y + s.tile_height - 1;
    const float mid = (in_x0 + in_x1) / 2;
    // Every row from just inside the top to just inside the bottom: red left of the middle, blue
    // right of it, no green band.
    for (float y = in_y0 + 2; y < in_y1 - 2; y += 1) {
        const auto yy = std::uint32_t(y);
        // Three points to either side of the middle keep clear of the columns where scaling mixes
        // red and blue.
        for (float x : {in_x0 + 3, mid - 3}) EXPECT_TRUE(h->pixel(std::uint32_t(x), yy).near(kRed, 16)) << x << "," << y << ": " << h->pixel(std::uint32_t(x), yy);
        for (float x : {mid + 3, in_x1 - 4}) EXPECT_TRUE(h->pixel(std::uint32_t(x), yy).near(kBlue, 16)) << x << "," << y << ": " << h->pixel(std::uint32_t(x), yy);
    }
    EXPECT_TRUE(pixels_like(kGreen, m, ImVec2(m.x + s.tile_width, m.y + s.tile_height), 40).empty());
    // The label is not drawn over the picture.
    EXPECT_TRUE(pixels_like(testing::pixel_of(palette.text), ImVec2(in_x0, in_y0), ImVec2(in_x1, in_y1), 30).empty());
}

TEST_F(Picker, APictureThatDoesNotLoadKeepsItsLabelAndIsNotLoadedAgain) {
    with_caption = false;
    kind = "overlay";
    const fs::path broken = dir / "broken.png";
    // The unnamed stream is closed at the end of the statement, so the text is in the file before
    // a frame asks for it.
    std::ofstream(broken) << "not a picture";
    entries = {{"broken", "Gone", broken.string(), "Warm"}, {"missing", "Lost", (dir / "missing.jpg").string(), "Warm"}};
    settle_loads();
    // Ten more frames ask for both paths again; the count of queued loads must stay at one for
    // each path.
    h->frames(10);
    EXPECT_EQ(cache->loads_queued(), 2u);
    EXPECT_FALSE(cache->loading());
    const picker::GridShape s = picker::grid_shape(kind, kWidth);
    for (std::size_t n = 0; n < 2; ++n) {
        const ImVec2 m = tile_min(n);
        EXPECT_FALSE(pixels_like(testing::pixel_of(palette.text), m, ImVec2(m.x + s.tile_width, m.y + s.tile_height), 90)
                         .empty())
            << n;
    }
}

TEST_F(Picker, ATileWaitingForItsPictureShowsItsLabel) {
    with_caption = false;
    kind = "sky";
    // The job refers to this local while the cache belongs to the fixture. It has to be set, and
    // the load finished, before the test returns, or the loader would still be polling it when the
    // cache is torn down.
    std::atomic<bool> release{false};
    cache = std::make_unique<ui::AssetCache>([&](const std::string& path, const ui::AssetSender& tx) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        picker::load_job(path, tx);
    });
    const fs::path square = dir / "split.png";
    write_split_square(square, 32);
    entries = {{"split", "Dune", square.string(), "Warm"}};
    // Plain frames, not settle_loads, which would wait its five seconds for a load that cannot
    // finish yet.
    h->frames(3);
    const picker::GridShape s = picker::grid_shape(kind, kWidth);
    const ImVec2 m = tile_min(0), mx(m.x + s.tile_width, m.y + s.tile_height);
    EXPECT_FALSE(pixels_like(testing::pixel_of(palette.text), m, mx, 90).empty());
    EXPECT_TRUE(pixels_like(kRed, m, mx, 30).empty());
    release = true;
    settle_loads();
    EXPECT_FALSE(pixels_like(kRed, m, mx, 30).empty());
    EXPECT_EQ(cache->loads_queued(), 1u);
}

TEST_F(Picker, TheCaptionIsElevenPointTextInTheTileLabelColour) {
    entries = lettered(2);
    h->move_to(ImVec2(kW - 2, kH - 2));
    h->frames(2);
    // Only the first 100 points of the row are searched, so that the button text at its right end
    // does not widen the box.
    const Box b = pixels_like(testing::pixel_of(palette.text), row_min,
                              ImVec2(row_min.x + 100, row_min.y + ui::theme::Metrics::button_height), 90);
    ASSERT_FALSE(b.empty());
    ImGui::SetCurrentContext(h->gui().context());
    ImFont* font = ui::theme::font(h->gui().context(), ui::theme::TextStyle::Small);
    EXPECT_NEAR(b.x1 + 1 - b.x0, font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, caption.c_str()).x, 2.0f);
    EXPECT_NEAR(b.x0, row_min.x, 1.5f);
    EXPECT_NEAR(b.centre_y(), row_min.y + ui::theme::Metrics::button_height / 2, 2.0f);
}

TEST_F(Picker, TheButtonsEndTheRowAlsoUnderALongCaption) {
    entries = lettered(1, "Warm");
    entries.push_back({"x", "x", std::nullopt, "Deep"});
    value = "x";
    const ImGuiID combo = ImHashStr("##asset_group_combo", 0, kSection);
    for (const char* text : {"Look", "The colour table this tool applies to the whole photo"}) {
        SCOPED_TRACE(text);
        caption = text;
        h->frames(2);
        const auto at = find_in_row(combo);
        ASSERT_TRUE(at);
        // The drop-down ends flush with the row, so its middle is half its width in from the right
        // end, for the long caption as well as the short.
        EXPECT_NEAR(at->x, row_min.x + kWidth - picker::kGroupComboWidth / 2, 1.0f);
        const auto add = find_in_row(in_section(picker::kAdd));
        ASSERT_TRUE(add);
        // The caption's strokes end before the gap in front of "Add…" (a caption running on would
        // show in the gap: the button hides the rest).
        const float add_left = add->x - ui::widgets::theme_button_size(picker::kAdd).x / 2;
        const Box b = pixels_like(testing::pixel_of(palette.text), row_min,
                                  ImVec2(add_left, row_min.y + ui::theme::Metrics::button_height), 60);
        ASSERT_FALSE(b.empty());
        // The gap in front of the button must stay free of caption strokes; half a point is
        // allowed for rounding to pixels.
        EXPECT_LT(b.x1, add_left - picker::kBarGap + 0.5f);
    }
}

TEST_F(Picker, TheClearButtonShowsWhileThereIsAValueAndPicksTheEmptyText) {
    kind = "sky";
    caption = "Sky";
    entries = lettered(3);
    h->frames(2);
    EXPECT_FALSE(find_in_row(in_section(picker::kClear)));
    EXPECT_TRUE(find_in_row(in_section(picker::kAdd)));
    value = "b-look";
    h->frames(2);
    const auto at = find_in_row(in_section(picker::kClear));
    ASSERT_TRUE(at);
    expect_hover_text(*at, "No sky");
    picks.clear();
    h->click(*at);
    h->frame();
    EXPECT_EQ(picks, std::vector<std::string>{""});
}

TEST_F(Picker, TheGroupDropDownShowsWithTwoGroupsAndItsChoiceComesBackNextFrame) {
    kind = "lut";
    entries = lettered(3, "Warm");
    h->frames(2);
    const ImGuiID combo = ImHashStr("##asset_group_combo", 0, kSection);
    EXPECT_FALSE(find_in_row(combo)) << "one group: no drop-down";
    auto deep = lettered(2, "Deep");
    // lettered gives a-look and b-look again for this group, so the values are renamed to tell a
    // Deep pick from a Warm one.
    deep[0].value = "deep-1";
    deep[1].value = "deep-2";
    entries.insert(entries.end(), deep.begin(), deep.end());
    h->frames(2);
    auto at = find_in_row(combo);
    ASSERT_TRUE(at);
    EXPECT_EQ(shown_count, 5u);

    // Opens the drop-down and clicks the item, as read down its list.
    const auto choose = [&](const char* item) {
        h->click(*at);
        h->frames(2);
        ImGui::SetCurrentContext(h->gui().context());
        ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
        ASSERT_TRUE(list && list->Active) << "the drop-down did not open";
        // The items in order from the top: "All", then the groups.
        std::vector<ImGuiID> order;
        // Sweeps down the list one point at a time and notes each item once, when the hovered id
        // changes; spots with no item are passed over.
        for (float y = list->Pos.y + 1; y < list->Pos.y + list->Size.y; y += 1) {
            h->move_to(ImVec2(list->Pos.x + 20, y));
            if (GImGui->HoveredId && (order.empty() || order.back() != GImGui->HoveredId))
                order.push_back(GImGui->HoveredId);
        }
        const ImGuiID all = ImHashStr("All", 0, list->ID);
        // The group items sit under an integer id scope: the index is hashed on the list's id
        // first, then the label on that. "All" is hashed directly on the list's id.
        const auto nth = [&](int n, const char* label) {
            return ImHashStr(label, 0, ImHashData(&n, sizeof(int), list->ID));
        };
        const ImGuiID warm = nth(0, "Warm"), deep_id = nth(1, "Deep");
        EXPECT_EQ(order, (std::vector<ImGuiID>{all, warm, deep_id}));
        const ImGuiID want = std::string_view(item) == "All" ? all : std::string_view(item) == "Warm" ? warm : deep_id;
        for (float y = list->Pos.y + 1; y < list->Pos.y + list->Size.y; y += 1) {
            h->move_to(ImVec2(list->Pos.x + 20, y));
            if (GImGui->HoveredId == want) {
                h->click(ImVec2(list->Pos.x + 20, y));
                break;
            }
        }
        // The choice is stored while one frame draws and read at the start of the next, so two
        // frames pass before the results are checked.
        h->frames(2);
    };
    choose("Deep");
    EXPECT_EQ(picker::stored_group(h->gui(), kSection), "Deep");
    EXPECT_EQ(group_read, "Deep");
    EXPECT_EQ(shown_count, 2u);
    picks.clear();
    // Tile 0 of the filtered list is the first Deep entry, not the first of all entries.
    h->click(tile_centre(0));
    h->frame();
    EXPECT_EQ(picks, std::vector<std::string>{"deep-1"});
    choose("All");
    EXPECT_EQ(picker::stored_group(h->gui(), kSection), "");
    EXPECT_EQ(shown_count, 5u);
}

TEST_F(Picker, TheDropDownReadsAllForTheEmptyGroup) {
    // The closed drop-down for the empty group draws as it does for a group named "All", and
    // differently from one showing "Warm".
    entries = lettered(1, "Warm");
    entries.push_back({"x", "x", std::nullopt, "All"});
    h->move_to(ImVec2(kW - 2, kH - 2));
    const auto combo_pixels = [&](const std::string& group) {
        h->gui().memory().insert<std::string>(kSection, group);
        h->frames(2);
        std::vector<Pixel> px;
        const float right = row_min.x + kWidth;
        for (auto y = std::uint32_t(row_min.y); y < std::uint32_t(row_min.y + 22); ++y)
            for (auto x = std::uint32_t(right - picker::kGroupComboWidth); x < std::uint32_t(right); ++x)
                px.push_back(h->pixel(x, y));
        return px;
    };
    const auto empty = combo_pixels(""), all = combo_pixels("All"), warm = combo_pixels("Warm");
    EXPECT_EQ(empty, all);
    EXPECT_NE(empty, warm);
}

TEST_F(Picker, AddAsksForOneFileOfTheKindAndPicksWhatReads) {
    const fs::path good = dir / "good.cube", broken = dir / "broken.cube";
    // Size 2 calls for 2 * 2 * 2 = 8 rows, which this file has; the broken one stops after 3, the
    // number its error text reports.
    std::ofstream(good) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    std::ofstream(broken) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n";
    // The byte ff is not valid UTF-8, so the picked text is expected with the replacement
    // character U+FFFD, whose bytes are ef bf bd, in its place.
    const fs::path odd = dir / std::string("odd\xff.png");
    const std::string odd_text = (dir / std::string("odd\xef\xbf\xbd.png")).string();
    struct Case {
        const char* kind;
        std::optional<fs::path> chosen;  // none: cancelled
        std::vector<std::string> picks;
        std::vector<std::string> statuses;
    };
    // A LUT file is read before it is picked, so a broken or absent one gives a status and no
    // pick. Cancelling gives neither.
    const Case cases[] = {
        {"lut", good, {good.string()}, {}},
        {"lut", broken, {}, {"Could not read " + broken.string() + ": unsupported format: invalid .cube LUT (size=2, entries=3)"}},
        {"lut", dir / "absent.cube", {}, {"Could not read " + (dir / "absent.cube").string() + ": io error: No such file or directory"}},
        {"lut", std::nullopt, {}, {}},
        {"sky", dir / "not-there.jpg", {(dir / "not-there.jpg").string()}, {}},  // picked without being opened
        {"image", odd, {odd_text}, {}},
        {"overlay", std::nullopt, {}, {}},
    };
    entries = lettered(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + (c.chosen ? c.chosen->string() : "cancelled"));
        kind = c.kind;
        h->frames(2);
        const auto at = find_in_row(in_section(picker::kAdd));
        ASSERT_TRUE(at);
        expect_hover_text(*at, picker::add_hover_text(kind));
        // The script has to exist and hold its answer before the click, because the click opens
        // the dialog.
        ui::dialogs::Scripted script;
        if (c.chosen) script.answer_paths({*c.chosen});
        else script.answer_cancel();
        picks.clear();
        statuses.clear();
        h->click(*at);
        h->frames(2);
        const bool lut = kind == "lut";
        const ui::dialogs::Filter filter =
            lut ? ui::dialogs::Filter{"3D LUT", {"cube"}} : ui::dialogs::Filter{"Image", {"jpg", "jpeg", "png"}};
        EXPECT_EQ(script.requests(), (std::vector<ui::dialogs::Request>{{ui::dialogs::Kind::File, std::nullopt, filter, ""}}));
        EXPECT_EQ(picks, c.picks);
        EXPECT_EQ(statuses, c.statuses);
        for (const std::string& s : statuses) EXPECT_TRUE(ui::views::is_error_status(s)) << s;
    }
}

TEST_F(Picker, ADialogThatCannotBeShownSaysSoAndPicksNothing) {
    entries = lettered(1);
    h->frames(2);
    const auto at = find_in_row(in_section(picker::kAdd));
    ASSERT_TRUE(at);
    ui::dialogs::Scripted script;
    script.answer_failure();
    h->click(*at);
    h->frames(2);
    EXPECT_TRUE(picks.empty());
    // Unlike a cancelled dialog, a failed one leaves a status text.
    EXPECT_EQ(statuses, std::vector<std::string>{ui::dialogs::kDialogFailed});
}

// The widgets' frame kept for a person to look at: a LUT list with a selection, then a picture
// list with a loaded thumbnail and a selection, each under its caption row.
TEST_F(Picker, FrameForTheEye) {
    kind = "lut";
    caption = "Film looks";
    entries = {{"portra", "Portra warm", std::nullopt, "Warm"}, {"gold", "Gold 200", std::nullopt, "Warm"},
               {"slate", "Slate", std::nullopt, "Deep"},         {"teal", "Teal and orange", std::nullopt, "Deep"},
               {"mono", "Silver mono", std::nullopt, "Deep"}};
    value = "gold";
    // tile_centre depends on grid_min, which is still 0, 0 before the first frame. The second move
    // below, after frames have recorded the origin, is the one that lands on tile 2.
    h->move_to(tile_centre(2));
    h->frames(3);
    h->move_to(tile_centre(2));
    h->frames(2);
    testing::keep_shot(*h, "asset_picker_eye_lut");
    EXPECT_TRUE(h->pixel(std::uint32_t(tile_min(1).x), std::uint32_t(tile_centre(1).y)).near(testing::pixel_of(palette.accent), 8));

    const fs::path square = dir / "split.png";
    write_split_square(square, 96);
    kind = "sky";
    caption = "Sky";
    entries = {{"split", "Split", square.string(), "Mine"},   {"dawn", "Dawn", std::nullopt, "Warm"},
               {"dusk", "Dusk", std::nullopt, "Warm"},        {"storm", "Storm clouds", std::nullopt, "Deep"},
               {"night", "Night", std::nullopt, "Deep"}};
    value = "dawn";
    settle_loads();
    EXPECT_EQ(cache->loads_queued(), 1u);
    // Six points left of the centre is in the picture's red half.
    EXPECT_TRUE(h->pixel(std::uint32_t(tile_centre(0).x - 6), std::uint32_t(tile_centre(0).y)).near(kRed, 16));
}

}  // namespace
}  // namespace vantorel::ui_test
