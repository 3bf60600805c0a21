// The "Export Photo" window in the real window: a red photo given as the file argument, the top
// bar's "Export" clicked, the settings column and the preview read back, "Border" and "Watermark"
// clicked, and the photo exported through the system's save dialog.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "screenshot_probes.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/export/mark.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/views/export/export_dialog.hpp"
#include "window_capture.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::array<std::uint8_t, 4>;

constexpr std::uint32_t kPhotoW = 1200, kPhotoH = 800;

bool reddish(const Bytes& px) { return px[0] > 150 && px[1] < 80 && px[2] < 80; }

// The shot as a PNG in $VANTOREL_UI_SHOTS, for a person to look at.
void keep_window_shot(const Shot& s, const std::string& name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder || !*folder) return;
    ExportOptions png;
    png.format = ExportFormat::Png;
    (void)codecs::export_::encode_file_rgba8(fs::path(folder) / (name + ".png"), s.width, s.height, s.rgba, png);
}

struct Box {
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    bool found() const { return x1 >= x0 && y1 >= y0 && x0 != UINT32_MAX; }
    std::uint32_t width() const { return x1 - x0 + 1; }
    bool operator==(const Box&) const = default;
    std::uint32_t height() const { return y1 - y0 + 1; }
};
// The bounds of the pixels that pass `test` inside the window's part of the screen right of the
// settings column (the edit view shows the photo behind the window, outside it).
template <class Test>
Box box_of(const Shot& s, Test test) {
    Box b;
    for (std::uint32_t y = 60; y < 420; ++y)
        for (std::uint32_t x = 500; x < 778; ++x)
            if (test(s.at(x, y))) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Runs of pixels equal to `colour` down the column at `x`, at least `min_length` long: their middles.
std::vector<std::uint32_t> runs_down(const Shot& s, std::uint32_t x, std::uint32_t from, std::uint32_t to,
                                     const Bytes& colour, std::uint32_t min_length) {
    std::vector<std::uint32_t> found;
    std::optional<std::uint32_t> start;
    for (std::uint32_t y = from; y <= to; ++y) {
        const bool on = y < to && s.at(x, y) == colour;
        if (on && !start) start = y;
        if (!on && start) {
            if (y - *start >= min_length) found.push_back((*start + y - 1) / 2);
            start.reset();
        }
    }
    return found;
}

// The rows down the column at `x` that hold pixels equal to `colour` (a label may break them),
// at least `min_height` high: their middles.
std::vector<std::uint32_t> rows_with(const Shot& s, std::uint32_t x, std::uint32_t from, std::uint32_t to,
                                     const Bytes& colour, std::uint32_t min_height) {
    std::vector<std::uint32_t> found;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> row;
    for (std::uint32_t y = from; y < to; ++y) {
        if (s.at(x, y) != colour) continue;
        if (row && y - row->second <= 8) {
            row->second = y;
            continue;
        }
        if (row && row->second - row->first + 1 >= min_height) found.push_back((row->first + row->second) / 2);
        row = {y, y};
    }
    if (row && row->second - row->first + 1 >= min_height) found.push_back((row->first + row->second) / 2);
    return found;
}

Bytes over(ui::gui::Rgba top, const Bytes& below) {
    const auto px = testing::over(top, testing::Pixel{below[0], below[1], below[2], 255});
    return {px.r, px.g, px.b, 255};
}
bool near(const Bytes& a, const Bytes& b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

TEST(ExportDialogInTheWindow, ExportOpensTheDialogBorderAndWatermarkShowAndTheFileIsWritten) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    const fs::path photo = dir / "photos" / "red.jpg";
    fs::create_directories(photo.parent_path());
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t i = 0; i < kPhotoW * kPhotoH; ++i) rgba.insert(rgba.end(), {220, 20, 20, 255});
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(photo, kPhotoW, kPhotoH, rgba, ExportOptions()));
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), photo.string()});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();

    // The Edit view shows the photo; the top bar's "Export" is its right-most accent button.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> export_button;
    auto edit = shot_when(window, [&](const Shot& s) {
        if (!reddish(s.at(692, kHeight / 2))) return false;
        export_button.reset();
        std::optional<std::uint32_t> start;
        for (std::uint32_t px = kWidth - 1; px > kWidth / 2; --px) {
            const bool on = s.at(px, 9) == bytes_of(p.accent);  // above its label
            if (on && !start) start = px;
            if (!on && start) {
                if (*start - px >= 30) export_button = {px + 1, *start};
                break;
            }
        }
        return export_button.has_value();
    });
    if (!edit)
        if (auto now = window.capture()) keep_window_shot(shot_of(*now), "window_export_dialog_failed");
    ASSERT_TRUE(edit) << "the edit view never showed the photo with an Export button";
    ASSERT_TRUE(window.click(int(export_button->first + export_button->second) / 2, 19));

    // The preview: the red photo 220 x 147 (1200 x 800 fitted to 220).
    Box preview;
    auto opened = shot_when(window, [&](const Shot& s) {
        // (The canvas's red shows there until the window covers it.)
        preview = box_of(s, reddish);
        return preview.found() && preview.width() < 240 && preview.height() < 170;
    });
    if (!opened)
        if (auto now = window.capture()) keep_window_shot(shot_of(*now), "window_export_dialog_failed");
    ASSERT_TRUE(opened) << "the Export Photo window never showed its preview";
    keep_window_shot(*opened, "window_export_dialog");
    EXPECT_NEAR(preview.width(), 220, 1);
    EXPECT_NEAR(preview.height(), 147, 1);
    // The settings column lies left of it: its body starts 460 + 6 + 1 + 6 points before the
    // preview, which a window of 720 at its first place (60, 60) puts at 72.
    const std::uint32_t body = preview.x0 - std::uint32_t(ui::views::kSettingsColumnWidth) - 13;
    EXPECT_NEAR(body, 72, 1);
    const Bytes panel = opened->at(body + 463, preview.y0 + 40);
    EXPECT_EQ(panel, bytes_of(p.panel));
    EXPECT_EQ(opened->at(body + 466, preview.y0 + 40), bytes_of(p.line)) << "the separator";
    // "JPEG" and "sRGB" drawn selected: the accent's tint in the column 60 points in, above the
    // first check box ("Border"); the Keep row's "Everything" and AI enlarge's "Off" below it.
    const auto fields = runs_down(*opened, body + 2, preview.y0, kHeight - 1, bytes_of(p.field), 14);
    ASSERT_GE(fields.size(), 4u) << "the preset name, Border, Watermark, Sharpen for screen";
    const auto selected = rows_with(*opened, body + 60, preview.y0, fields[1], over(p.accent_soft, panel), 14);
    EXPECT_EQ(selected.size(), 2u) << "JPEG and sRGB";

    // "Border": the white frame around the red picture.
    ASSERT_TRUE(window.click(int(body + 10), int(fields[1])));
    const auto framed = codecs::mark::border_layout(kPhotoW, kPhotoH, ExportBorder{5.0f, {255, 255, 255}, std::nullopt},
                                                    std::nullopt);
    // Read from two pictures that agree: the window refits its height over the frames after the
    // body grows, and until it has, a scroll bar narrows the preview.
    Box white, red, last_white, last_red;
    auto bordered = shot_when(window, [&](const Shot& s) {
        white = box_of(s, [](const Bytes& px) { return px[0] == 255 && px[1] == 255 && px[2] == 255; });
        red = box_of(s, reddish);
        const bool settled = white == last_white && red == last_red;
        last_white = white;
        last_red = red;
        return white.found() && red.found() && white.x0 < red.x0 && settled;
    });
    if (bordered) keep_window_shot(*bordered, "window_export_dialog_border");
    ASSERT_TRUE(bordered) << "no white border showed";
    EXPECT_NEAR(white.width(), 220, 1);
    EXPECT_NEAR(white.height(), 220.0 * framed.canvas_height / framed.canvas_width, 1.5);
    EXPECT_GT(red.y0, white.y0);
    EXPECT_LT(red.x1, white.x1);
    EXPECT_LT(red.y1, white.y1);

    // "Watermark", the check box after Border and its width slider: "©" in white at the bottom right.
    const auto rows = runs_down(*bordered, body + 2, preview.y0, kHeight - 1, bytes_of(p.field), 14);
    ASSERT_GE(rows.size(), 5u) << "the preset name, Border, its width, Watermark, Sharpen for screen";
    ASSERT_TRUE(window.click(int(body + 10), int(rows[3])));
    const auto marked = [&](const Shot& s) {
        int light = 0;
        for (std::uint32_t y = (red.y0 + red.y1) / 2; y <= red.y1; ++y)
            for (std::uint32_t px = (red.x0 + red.x1) / 2; px <= red.x1; ++px)
                if (s.at(px, y)[1] > 90) ++light;
        return light;
    };
    auto watermarked = shot_when(window, [&](const Shot& s) { return marked(s) > 20; });
    if (watermarked) keep_window_shot(*watermarked, "window_export_dialog_border_watermark");
    ASSERT_TRUE(watermarked) << "no watermark showed at the bottom right";
    // Nothing of it at the top left.
    int top_left = 0;
    for (std::uint32_t y = red.y0 + 2; y < (red.y0 + red.y1) / 2; ++y)
        for (std::uint32_t px = red.x0 + 2; px < (red.x0 + red.x1) / 2; ++px)
            if (watermarked->at(px, y)[1] > 90) ++top_left;
    EXPECT_EQ(top_left, 0);

    // "Export to File…", the accent button at the foot of the column; the save dialog takes a path.
    // The body may have grown past its limit: the wheel brings its foot into view.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(window.click(int(body + 200), int(preview.y0 + 300), 5));
    std::vector<std::uint32_t> primary;
    auto foot = shot_when(window, [&](const Shot& s) {
        primary = runs_down(s, body + 3, preview.y0, kHeight - 1, bytes_of(p.accent), 16);
        return primary.size() == 1;
    });
    ASSERT_TRUE(foot) << "no Export to File… button";
    const auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/xdotool");
        return testing::run_process(args, {x.display_variable()}).status;
    };
    ASSERT_TRUE(window.click(int(body + 20), int(primary[0])));
    const auto dialog = testing::other_window(x, window.window_id());
    ASSERT_TRUE(dialog) << "the save dialog never showed";
    const fs::path out = dir / "red-framed.jpg";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(xdotool({"windowfocus", "--sync", *dialog}), 0);
    EXPECT_EQ(xdotool({"key", "--window", *dialog, "ctrl+a"}), 0);
    EXPECT_EQ(xdotool({"type", "--window", *dialog, "--delay", "20", out.string()}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(xdotool({"key", "--window", *dialog, "Return"}), 0);

    // The file: the framed size, white at its corner, red inside, the mark's light pixels at the
    // bottom right.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::optional<codecs::Picture> written;
    while (!written && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (fs::exists(out))
            if (auto decoded = codecs::decode_still(out)) written.emplace(std::move(*decoded));
    }
    ASSERT_TRUE(written) << "no export was written";
    EXPECT_EQ(written->width, framed.canvas_width);
    EXPECT_EQ(written->height, framed.canvas_height);
    const auto pixels = written->to_rgba8();
    const auto at = [&](std::uint32_t px, std::uint32_t y) {
        const std::size_t i = (std::size_t{y} * written->width + px) * 4;
        return Bytes{pixels[i], pixels[i + 1], pixels[i + 2], 255};
    };
    EXPECT_TRUE(near(at(2, 2), {255, 255, 255, 255}, 6));
    EXPECT_TRUE(reddish(at(written->width / 2, written->height / 2)));
    int light = 0;
    for (std::uint32_t y = written->height / 2; y < written->height - framed.picture_height / 20; ++y)
        for (std::uint32_t px = written->width / 2; px < written->width - framed.picture_width / 20; ++px)
            if (at(px, y)[1] > 90) ++light;
    EXPECT_GT(light, 100) << "the watermark";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
