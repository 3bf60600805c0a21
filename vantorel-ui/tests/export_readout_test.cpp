/*
 * Checks the export readout in two ways: as text, where sizes and file estimates must come out in
 * exact wording, and as pixels, where a drawn row is compared with the same words drawn by hand.
 * The pixel test runs a window in the harness in both themes, records the layout values from
 * inside the frame, then finds the box of ink around each text and compares the boxes. Matching by
 * pixels covers font, size and colour at once.
 */
#include "vantorel/ui/views/export/export_readout.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <imgui.h>

#include "ui_shots.hpp"
#include "vantorel/testing/ui_harness.hpp"

namespace vantorel::ui_test {
namespace {

namespace readout = ui::views::export_readout;
using testing::Pixel;
using ui::theme::Family;
using ui::theme::Palette;

TEST(ExportReadout, FileSizeTextRoundsKilobytesUpAndTenthsOfMegabytesToEven) {
    struct Case {
        std::uint64_t estimate;
        const char* text;
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The text is made from T = estimate + 20,000. Below 1,048,576 bytes T is rounded up to whole
    // kilobytes: 1504 gives 21504, exactly 21 KB, and one byte more gives 22. From there on it is
    // megabytes to one decimal, with exact halves going to the even tenth.
    const Case cases[] = {
        {0, "20 KB"},                    // T = 20,000: 19.53 KB
        {1504, "21 KB"},                 // T = 21 × 1024
        {1505, "22 KB"},
        {1048575 - 20000, "1024 KB"},    // T one byte short of a megabyte
        {1048576 - 20000, "1.0 MB"},
        {1310720 - 20000, "1.2 MB"},     // 1.25 MB: down to the even tenth
        {1310721 - 20000, "1.3 MB"},     // a byte past the half
        {1835008 - 20000, "1.8 MB"},     // 1.75 MB: up to the even tenth
        {2359296 - 20000, "2.2 MB"},     // 2.25 MB
        {2883584 - 20000, "2.8 MB"},     // 2.75 MB
        {12877485, "12.3 MB"},
        {52428800 - 20000, "50.0 MB"},   // whole megabytes keep their decimal
        {kMax, "17592186044416.0 MB"},   // the overhead saturates
    };
    // The largest estimate must not wrap: adding 20,000 with overflow would leave 19,999 and read
    // "20 KB".
    for (const Case& c : cases) EXPECT_EQ(readout::file_size_text(c.estimate), c.text) << c.estimate;
}

TEST(ExportReadout, SizeTextIsPlainDecimalAroundTheMultiplicationSign) {
    EXPECT_EQ(readout::size_text(12000, 8000), "12000 \u00D7 8000");
    EXPECT_EQ(readout::size_text(6000, 4000), "6000 \u00D7 4000");
    EXPECT_EQ(readout::size_text(1, 1), "1 \u00D7 1");
    // The width is six times the largest 32-bit value, so the numbers must be carried in 64 bits.
    // A zero is printed like any other number.
    EXPECT_EQ(readout::size_text(25769803770ull, 0), "25769803770 \u00D7 0");
}

// The box around the pixels of a region that differ from the background.
struct Ink {
    // The minimums start at the top of the range and the maximums at zero, so the first differing
    // pixel sets all four, and x1 < x0 holds until then. middle_y has a meaning only for a box
    // that is not empty.
    std::uint32_t x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;  // inclusive
    bool empty() const { return x1 < x0; }
    float middle_y() const { return (y0 + y1) / 2.0f; }
};
// The region excludes x1 and y1, while the returned box includes its last pixel. The region must
// lie inside the harness picture.
Ink ink_in(testing::UiHarness& h, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Pixel bg) {
    Ink ink;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
            if (!(h.pixel(x, y) == bg)) {
                ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
                ink.x1 = std::max(ink.x1, x), ink.y1 = std::max(ink.y1, y);
            }
    return ink;
}
// The pixels of both boxes are the same, box for box.
bool same_pixels(testing::UiHarness& h, const Ink& a, const Ink& b) {
    // Two empty boxes count as different, so a text that was never drawn can't pass. Position is
    // ignored; only size and content must agree.
    if (a.empty() || b.empty() || a.x1 - a.x0 != b.x1 - b.x0 || a.y1 - a.y0 != b.y1 - b.y0) return false;
    for (std::uint32_t y = 0; y <= a.y1 - a.y0; ++y)
        for (std::uint32_t x = 0; x <= a.x1 - a.x0; ++x)
            if (!(h.pixel(a.x0 + x, a.y0 + y) == h.pixel(b.x0 + x, b.y0 + y))) return false;
    return true;
}

TEST(ReadoutRow, KeyDimAt11AndValueAt11AndAHalfOnOneLineAtLeastAControlHigh) {
    constexpr std::uint32_t kW = 420, kH = 200;
    for (const bool dark : {true, false}) {
        VANTOREL_UI_HARNESS(harness, kW, kH);
        ui::theme::install_fonts(harness.gui().context());
        // The body runs once per frame and overwrites these, so after the run they hold the values
        // of the last frame.
        std::optional<ImVec2> row_min, row_size;
        float control = 0, spacing = 0, key_width = 0;
        harness.set_body([&](ui::gui::Gui& gui) {
            const Palette p = ui::theme::apply_theme(gui.context(), dark);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            // The window fills the whole picture, so its background lies behind both the rows and
            // the reference texts.
            ImGui::SetNextWindowSize(ImVec2(kW, kH));
            ImGui::Begin("readout", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            readout::readout_row("Size", readout::size_text(6000, 4000), p);
            // The item rectangle belongs to the latest item, so it is read before the second row
            // is drawn.
            row_min = ImGui::GetItemRectMin();
            row_size = ImGui::GetItemRectSize();
            readout::readout_row("File, about", readout::file_size_text(12877485), p);
            control = ImGui::GetFrameHeight();
            spacing = ImGui::GetStyle().ItemSpacing.x;
            // The same texts drawn by hand in the fonts and colours the row is to use.
            ImFont* key = ui::theme::font(gui.context(), Family::Proportional, 11);
            ImFont* value = ui::theme::font(gui.context(), Family::Proportional, 11.5f);
            key_width = key->CalcTextSizeA(key->FontSize, 1000, 0, "Size").x;
            ImDrawList* d = ImGui::GetWindowDrawList();
            // Drawing through the draw list adds no layout item, so the copies at y = 120 do not
            // move the rows above.
            d->AddText(key, key->FontSize, ImVec2(20, 120), ui::gui::to_toolkit(p.text_muted), "Size");
            d->AddText(value, value->FontSize, ImVec2(220, 120), ui::gui::to_toolkit(p.text), "6000 \u00D7 4000");
            ImGui::End();
        });
        harness.frames(3);
        testing::keep_shot(harness, dark ? "readout_rows_dark" : "readout_rows_light");
        ASSERT_TRUE(row_min && row_size);
        EXPECT_GE(row_size->y, control);
        EXPECT_EQ(row_min->x, 20.0f);
        const Pixel bg = harness.pixel(5, 5);
        const auto top = static_cast<std::uint32_t>(row_min->y);
        const auto bottom = static_cast<std::uint32_t>(row_min->y + row_size->y);
        // The border between key and value is put in the middle of the gap: a 22-pixel key with a
        // spacing of 8 would give 20 + 22 + 4 = 46.
        const auto split = static_cast<std::uint32_t>(20 + key_width + spacing / 2);
        // Inside the window's border.
        const Ink row_key = ink_in(harness, 5, top, split, bottom, bg);
        const Ink row_value = ink_in(harness, split, top, kW - 5, bottom, bg);
        const Ink ref_key = ink_in(harness, 5, 110, 200, 150, bg);
        const Ink ref_value = ink_in(harness, 200, 110, kW - 5, 150, bg);
        EXPECT_TRUE(same_pixels(harness, row_key, ref_key)) << "the key is 11 px text in text_muted";
        EXPECT_TRUE(same_pixels(harness, row_value, ref_value)) << "the value is 11.5 px text in text";
        // One line: both inside the row and centred on it, the value after the key's spacing.
        EXPECT_NEAR(row_key.middle_y(), row_value.middle_y(), 1.5f);
        EXPECT_NEAR(row_key.middle_y(), row_min->y + row_size->y / 2, 2.0f);
        // The casts avoid unsigned wrap-around if the value began left of the key's end. The slack
        // of -2 and +4 allows for blank space at the sides of the glyphs.
        EXPECT_GE(float(row_value.x0) - float(row_key.x1), spacing - 2);
        EXPECT_LE(float(row_value.x0) - float(row_key.x1), spacing + 4);
        // The second row follows the first at its own height.
        EXPECT_FALSE(ink_in(harness, 5, bottom, kW - 5, bottom + static_cast<std::uint32_t>(control) + 4, bg).empty());
    }
}

}  // namespace
}  // namespace vantorel::ui_test
