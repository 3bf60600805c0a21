/*
 * Checks the export preview first as plain calculation and then as drawn. The calculation goes
 * from a photo's size, its geometry and the options to a layout, and from there to the size and
 * file-size texts, with no window. The column tests draw the preview through PreviewApp and read
 * pixels to find where the thumbnail, the border and the watermark fall. They set options straight
 * on the app and then run frames, since a pixel shows only what has been drawn.
 */
#include "vantorel/ui/views/export/export_preview.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "ui_shots.hpp"
#include "vantorel/codecs/export/mark.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/views/export/export_readout.hpp"

namespace vantorel::ui_test {
namespace {

namespace views = ui::views;
namespace readout = ui::views::export_readout;
using testing::Pixel;
using testing::pixel_of;
using ui::theme::Palette;

catalog::PhotoRecord row_of(std::uint32_t w, std::uint32_t h) {
    catalog::PhotoRecord r;
    r.width = w;
    r.height = h;
    return r;
}

ExportOptions with(ExportFormat format, std::uint8_t bits, std::uint8_t quality) {
    ExportOptions o;
    o.format = format;
    o.bits = bits;
    o.quality = quality;
    return o;
}

TEST(ExportPreview, SizeAndFileTextsFromTheRowTheGeometryAndTheOptions) {
    struct Case {
        const char* what;
        catalog::PhotoRecord row;
        Geometry geometry;
        ExportOptions options;
        std::string size, file;
    };
    Geometry turned;
    // The crop applies after the turn: 6000 x 4000 becomes 4000 x 6000, and half its width gives
    // the expected 2000 x 6000. Cropping first would give 4000 x 3000.
    turned.quarter = 1;
    turned.crop = {0, 0, 0.5f, 1};
    const auto limited = [](std::uint32_t edge) {
        ExportOptions o;
        o.max_edge = edge;
        return o;
    };
    const auto enlarged = [](std::uint8_t f) {
        ExportOptions o;
        o.ai_enlarge = f;
        return o;
    };
    // The file sizes contain a fixed part of 20 KB, seen alone in the row with sides of 0. For 600
    // x 400 that leaves 105 KB for the pixels; 6000 x 4000 has a hundred times as many, which
    // comes to 10.3 MB. For PNG, 137 and 254 less 20 are 117 and 234, so 16 bits cost twice as
    // much as 8. The first row scales 4000 by 2048 / 6000 to 1365.
    const std::vector<Case> cases = {
        {"2048 limit, JPEG 90", row_of(6000, 4000), {}, limited(2048), "2048 \u00D7 1365", "1.2 MB"},
        {"a limit above the size", row_of(600, 400), {}, limited(2048), "600 \u00D7 400", "125 KB"},
        {"a limit of 0 is none", row_of(600, 400), {}, limited(0), "600 \u00D7 400", "125 KB"},
        {"enlarged twice", row_of(6000, 4000), {}, enlarged(2), "12000 \u00D7 8000", "41.2 MB"},
        {"enlarge 0 counts as 1", row_of(6000, 4000), {}, enlarged(0), "6000 \u00D7 4000", "10.3 MB"},
        {"turned and cropped", row_of(6000, 4000), turned, ExportOptions(), "2000 \u00D7 6000", "5.2 MB"},
        {"PNG 8-bit", row_of(300, 200), {}, with(ExportFormat::Png, 8, 90), "300 \u00D7 200", "137 KB"},
        {"PNG 16-bit", row_of(300, 200), {}, with(ExportFormat::Png, 16, 90), "300 \u00D7 200", "254 KB"},
        {"WebP at 100", row_of(1000, 1000), {}, with(ExportFormat::Webp, 8, 100), "1000 \u00D7 1000", "1.4 MB"},
        {"WebP at 90", row_of(1000, 1000), {}, with(ExportFormat::Webp, 8, 90), "1000 \u00D7 1000", "313 KB"},
        {"TIFF 16-bit", row_of(1000, 1000), {}, with(ExportFormat::Tiff, 16, 90), "1000 \u00D7 1000", "5.7 MB"},
        {"TIFF 32-bit", row_of(1000, 1000), {}, with(ExportFormat::Tiff, 32, 90), "1000 \u00D7 1000", "11.5 MB"},
        {"AVIF", row_of(1000, 1000), {}, with(ExportFormat::Avif, 8, 90), "1000 \u00D7 1000", "215 KB"},
        {"JPEG XL", row_of(1000, 1000), {}, with(ExportFormat::Jxl, 8, 90), "1000 \u00D7 1000", "264 KB"},
        {"DNG", row_of(1000, 1000), {}, with(ExportFormat::Dng, 16, 90), "1000 \u00D7 1000", "3.8 MB"},
        {"PSD 8-bit", row_of(1000, 1000), {}, with(ExportFormat::Psd, 8, 90), "1000 \u00D7 1000", "2.9 MB"},
        {"sides of 0", row_of(0, 0), {}, ExportOptions(), "1 \u00D7 1", "20 KB"},
    };
    for (const Case& c : cases) {
        // The estimate takes the laid-out size, not the photo's own, so the limit, the enlargement
        // and the crop reach the file text too. None of these cases has a border, so the picture
        // has to fill the canvas.
        const views::ExportLayout l = views::export_layout(c.row, c.geometry, c.options);
        EXPECT_EQ(readout::size_text(l.width, l.height), c.size) << c.what;
        EXPECT_EQ(readout::file_size_text(views::export_estimate(l.width, l.height, c.options)), c.file) << c.what;
        EXPECT_EQ(l.picture_width, l.width) << c.what;
        EXPECT_EQ(l.picture_height, l.height) << c.what;
    }
    // A border: the canvas and the picture inside it come from the border's layout.
    ExportOptions social;
    // The limit bounds the canvas with its border, not the picture. A 4:5 canvas is taller than
    // wide, so 1350 becomes its height.
    social.max_edge = 1350;
    social.border = ExportBorder{6.0f, {255, 255, 255}, std::array<std::uint32_t, 2>{4, 5}};
    const codecs::mark::BorderLayout b = codecs::mark::border_layout(6000, 4000, *social.border, 1350);
    EXPECT_EQ(views::export_layout(row_of(6000, 4000), {}, social),
              (views::ExportLayout{b.canvas_width, b.canvas_height, b.picture_width, b.picture_height}));
    EXPECT_EQ(b.canvas_height, 1350u);
    // The estimate saturates.
    EXPECT_EQ(views::export_estimate(4294967295u, 4294967295u, with(ExportFormat::Tiff, 32, 90)),
              std::numeric_limits<std::uint64_t>::max());
}

// The column at (20, 20) over an App with its photo open, listed as 600 x 400.
struct PreviewApp {
    static constexpr float kLeft = 20, kTop = 20;
    OpenApp o;
    ui::App& app;
    testing::UiHarness& h;
    // Its y less kTop is the height the column took, which the test without a photo measures.
    std::optional<ImVec2> end;  // the cursor after the column

    // `open_offset` is added to the id of the listed photo: 0 opens that photo, 50 gives an id the
    // list lacks, and no value leaves nothing open. The size goes into the database before
    // reload_photos(), so that the list picks it up. The body captures `this`, so the object has
    // to stay in place while frames are drawn.
    explicit PreviewApp(testing::UiHarness& harness, std::optional<std::int64_t> open_offset = 0)
        : o(harness), app(*o.app), h(harness) {
        exec_sql(o.lib.catalog, "UPDATE photo SET width = 600, height = 400");
        app.reload_photos();
        app.open_photo_id.reset();
        if (open_offset) app.open_photo_id = o.photo + *open_offset;
        h.set_body([this](ui::gui::Gui& gui) {
            const Palette p = ui::theme::apply_theme(gui.context(), true);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 400));
            ImGui::Begin("preview", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(kLeft, kTop));
            views::export_preview(app, p);
            end = ImGui::GetCursorScreenPos();
            ImGui::End();
        });
        h.frames(2);
    }
    // Hands the cache an opaque 4 x 4 image. As it has a single colour, scaling it up to the
    // picture does not change the colour the tests compare.
    void thumbnail(std::array<std::uint8_t, 3> colour) {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {colour[0], colour[1], colour[2], 255});
        app.thumb_cache.arrived(o.photo, 4, 4, rgba, h.gui().textures());
        h.frames(2);
    }
    Pixel at(float x, float y) { return h.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)); }
};

TEST(ExportPreviewColumn, WithoutAListedOpenPhotoOnlyTheSentence) {
    for (const std::optional<std::int64_t> open : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{50}}) {
        VANTOREL_UI_HARNESS(harness, 400, 400);
        PreviewApp t(harness, open);
        ASSERT_TRUE(t.end);
        // Measuring text and reading the style both use the current ImGui context, so the
        // harness's own has to be set first.
        ImGui::SetCurrentContext(harness.gui().context());
        const float line = ui::theme::measure(ui::theme::TextStyle::Small, views::kOpenAPhotoToSee).y;
        EXPECT_NEAR(t.end->y - PreviewApp::kTop, line + ImGui::GetStyle().ItemSpacing.y, 1.0f);
        EXPECT_TRUE(t.app.thumb_cache.in_flight.empty()) << "no thumbnail asked for";
        // The first point would lie inside a picture and the second is bare window, so equal
        // colours mean that none was drawn.
        EXPECT_EQ(t.at(PreviewApp::kLeft + 110, PreviewApp::kTop + 60), t.at(5, 390)) << "no picture";
    }
}

TEST(ExportPreviewColumn, TheBorderSurroundsThePictureWhichIsTheThumbnailOrAskedFor) {
    VANTOREL_UI_HARNESS(harness, 400, 400);
    PreviewApp t(harness);
    const Palette& p = ui::theme::dark_palette();
    // No thumbnail: the picture is `canvas` and one is asked for.
    const float s = views::kPreviewSide / 600;
    EXPECT_EQ(t.at(PreviewApp::kLeft + 110, PreviewApp::kTop + 200 * s / 2), pixel_of(p.canvas));
    EXPECT_TRUE(t.app.thumb_cache.in_flight.contains(t.o.photo));
    // The thumbnail fills the picture: 220 x 146.7 points.
    t.thumbnail({0, 0, 255});
    for (const auto& [x, y] : {std::pair{1.0f, 1.0f}, std::pair{218.0f, 1.0f}, std::pair{1.0f, 145.0f},
                               std::pair{110.0f, 73.0f}})
        EXPECT_EQ(t.at(PreviewApp::kLeft + x, PreviewApp::kTop + y), (Pixel{0, 0, 255, 255})) << x << "," << y;
    EXPECT_NE(t.at(PreviewApp::kLeft + 110, PreviewApp::kTop + 148), (Pixel{0, 0, 255, 255}));
    testing::keep_shot(harness, "export_preview_thumbnail");

    // A 6 % border in red: 24 px of the 400-px short side, 648 x 448 in all, the picture offset by
    // (648 - 600) / 2 and (448 - 400) / 2 pixels at 220 / 648 points a pixel.
    t.app.export_options.border = ExportBorder{6.0f, {255, 0, 0}, std::nullopt};
    harness.frames(2);
    // The scale now comes from the bordered width, 648 instead of 600, so the picture shrinks to
    // make room and the whole canvas is 220 x 152.1 points.
    const float k = views::kPreviewSide / 648;
    const float inset = 24 * k;  // 8.1 points
    const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    // The samples lie a point or two to either side of an edge: at the bottom, the border is read
    // at about 151 and the picture at about 142.
    for (const auto& [x, y] : {std::pair{1.0f, 1.0f}, std::pair{inset - 1, 50.0f}, std::pair{218.0f, 50.0f},
                               std::pair{110.0f, inset - 1}, std::pair{110.0f, 448 * k - 1}})
        EXPECT_EQ(t.at(PreviewApp::kLeft + x, PreviewApp::kTop + y), red) << x << "," << y;
    for (const auto& [x, y] : {std::pair{inset + 1, 50.0f}, std::pair{220 - inset - 2, 50.0f},
                               std::pair{110.0f, inset + 1}, std::pair{110.0f, 448 * k - inset - 2}})
        EXPECT_EQ(t.at(PreviewApp::kLeft + x, PreviewApp::kTop + y), blue) << x << "," << y;
    testing::keep_shot(harness, "export_preview_border");
}

TEST(ExportPreviewColumn, TheWatermarkSitsInItsCornerInsideTheMarginWhiteAtItsOpacity) {
    VANTOREL_UI_HARNESS(harness, 400, 400);
    PreviewApp t(harness);
    // Over a black picture, brightness alone tells the watermark from what lies under it.
    t.thumbnail({0, 0, 0});
    ExportOptions& o = t.app.export_options;
    o.watermark = true;
    // The blanks around the text must not move the ink: in a left corner it may start at most 4
    // points past the margin.
    o.watermark_text = "  MMMM  ";
    o.watermark_size = 60;
    o.watermark_opacity = 100;
    const float pw = views::kPreviewSide, ph = 400 * views::kPreviewSide / 600, m = 0.03f * pw;
    // The box of the bright pixels over the picture.
    const auto bright = [&] {
        std::optional<std::array<float, 4>> box;
        std::uint8_t brightest = 0;
        for (float y = 0; y < ph; ++y)
            for (float x = 0; x < pw; ++x) {
                const Pixel px = t.at(PreviewApp::kLeft + x, PreviewApp::kTop + y);
                brightest = std::max(brightest, px.r);
                if (px.r < 40) continue;
                if (!box) box = std::array<float, 4>{x, y, x, y};
                (*box)[0] = std::min((*box)[0], x), (*box)[1] = std::min((*box)[1], y);
                (*box)[2] = std::max((*box)[2], x), (*box)[3] = std::max((*box)[3], y);
            }
        return std::pair{box, brightest};
    };
    struct Case {
        std::uint8_t pos;
        bool left, top;
    };
    // Positions count along rows of three: 0 is top left, 2 top right, 6 bottom left and 8 bottom
    // right. 9 lies past them and must land where 8 does.
    for (const Case c : {Case{0, true, true}, Case{8, false, false}, Case{9, false, false}, Case{2, false, true},
                         Case{6, true, false}}) {
        o.watermark_pos = c.pos;
        harness.frames(2);
        const auto [box, brightest] = bright();
        ASSERT_TRUE(box) << int(c.pos);
        EXPECT_GE(brightest, 250) << "white at full opacity";
        // Inside the margin on every side, against the corner's two sides (the glyphs' bearings
        // and the line's ascent and descent lie between the ink and the text's box).
        const auto [x0, y0, x1, y1] = *box;
        EXPECT_GE(x0, m - 1) << int(c.pos);
        EXPECT_GE(y0, m - 1) << int(c.pos);
        EXPECT_LE(x1, pw - m + 1) << int(c.pos);
        EXPECT_LE(y1, ph - m + 1) << int(c.pos);
        if (c.left) EXPECT_LE(x0, m + 4) << int(c.pos);
        else EXPECT_GE(x1, pw - m - 8) << int(c.pos);
        if (c.top) EXPECT_LE(y0, m + 14) << int(c.pos);
        else EXPECT_GE(y1, ph - m - 14) << int(c.pos);
        // The ink must be narrower than half the picture and stay out of the far quarter: left of
        // 165 points in a left corner, right of 55 in a right one. A text stretched from margin to
        // margin would pass the checks above but not this one.
        EXPECT_EQ(x1 - x0 < pw / 2 && (c.left ? x1 < pw * 0.75f : x0 > pw * 0.25f), true) << int(c.pos);
        if (c.pos == 8) testing::keep_shot(harness, "export_preview_watermark");
    }
    o.watermark_opacity = 50;
    harness.frames(2);
    // 255 * 0.5 is 127.5; the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(bright().second, 127, 2) << "half the opacity: half white over black";
    o.watermark_text = "   ";
    harness.frames(2);
    EXPECT_FALSE(bright().first) << "a text of blanks draws nothing";
}

}  // namespace
}  // namespace vantorel::ui_test
