// The brush in the real window: the erase marks drawn over the photo in a screenshot, and a mask
// painted with the B key, a drag and the O key, as a photographer does it, with its step in the
// catalog once the program has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "grey_photo.hpp"
#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"
#include "vantorel/ui/views/masks/stroke_overlay.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using Px = std::array<std::uint8_t, 4>;

// The catalog is prepared first, then one run of the program writes a screenshot and ends, so no
// input is driven here. Positions are fractions of the photo as found in that picture, and colours
// come from the palette, so the checks don't depend on where the photo lands in the window.
TEST(BrushWindow, TheEraseMarksShowAcrossTheMiddleOfThePhotoInAScreenshot) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    const std::int64_t id = import_grey(dir / "photos", catalog);
    {
        // The catalog lives only in this block, so the test's own handle on it is closed before
        // the program opens the same file.
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        Recipe r;
        // A level stroke at half height from 5 % to 95 % of the width; the probes below rely on
        // these numbers.
        auto params = json::parse(R"({"strokes":[{"points":[[0.05,0.5],[0.95,0.5]],"size":0.04,"softness":0.5,"flow":1}]})");
        ASSERT_TRUE(params && params->as_object());
        r.edits.push_back(Edit::new_("erase", *params->as_object()));
        ASSERT_TRUE(cat->save_recipe(id, r, "marked"));
    }
    const std::string path = (dir / "marks.png").string();
    // `timeout` ends a program that hangs after 120 seconds and then returns a status other than
    // 0, so the check on the status fails instead of the test waiting forever.
    const auto run = testing::run_process({"/usr/bin/timeout", "120", VANTOREL_NATIVE, "--catalog", catalog.string(),
                                           "--view", "edit", "--open-tool", "erase", "--screenshot", path},
                                          {x.display_variable(), "WAYLAND_DISPLAY"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Shot s = read_shot(path);
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
        fs::copy_file(path, fs::path(keep) / "brush_window_marks.png", fs::copy_options::overwrite_existing);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const auto photo = find_photo(s, p);
    ASSERT_TRUE(photo) << "no photo on the canvas";
    // The mark's red over the grey along the middle, from 5 % to 95 % of the width.
    const Px grey = s.at(std::uint32_t(photo->x(0.5f)), std::uint32_t(photo->y(0.25f)));
    ASSERT_TRUE(neutral(grey, 2));
    // The expected colour is the stroke colour laid over the grey just measured, not over the
    // file's own value, so a small shift in how the photo is displayed doesn't count against the
    // mark.
    const testing::Pixel want = testing::over(ui::views::stroke_overlay::stroke_colour(false, p), testing::Pixel{grey[0], grey[1], grey[2], 255});
    for (const float fx : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
        const Px m = s.at(std::uint32_t(photo->x(fx)), std::uint32_t(photo->y(0.5f)));
        EXPECT_NEAR(m[0], want.r, 3) << fx;
        EXPECT_NEAR(m[1], want.g, 3) << fx;
        EXPECT_NEAR(m[2], want.b, 3) << fx;
    }
    // Above and below the mark the photo is untouched.
    for (const float fy : {0.1f, 0.4f, 0.6f, 0.9f})
        for (const float fx : {0.1f, 0.5f, 0.9f}) {
            const Px q = s.at(std::uint32_t(photo->x(fx)), std::uint32_t(photo->y(fy)));
            // Neutral alone would let a darker or lighter grey pass, so the level is compared with
            // the bare photo too.
            EXPECT_TRUE(neutral(q, 2) && std::abs(int(q[0]) - int(grey[0])) <= 2) << fx << ", " << fy;
        }
}

// Each input is followed by captures until its effect shows, and only then comes the next one. The
// catalog is read last, after the program has ended.
TEST(BrushWindow, BThenADragPaintsTheMaskWhichOShowsAndOneStepIsStored) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    const std::int64_t id = import_grey(dir / "photos", catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "edit"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The pointer rests in the window's lower right, away from the places probed.
    ASSERT_TRUE(window.move_to(1300, 890));
    std::optional<CanvasPhoto> photo;
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        // The predicate also keeps the rectangle it found, which every later position in this test
        // is computed from.
        photo = find_photo(s, p);
        return photo.has_value();
    })) << "the photo never showed";

    // B: the brush panel floats at the bottom of the canvas.
    const ui::views::Rect canvas = edit_canvas_rect();
    const auto panel = ui::views::canvas_tools::brush_panel_rect(canvas.min, canvas.max);
    const auto panel_shown = [&](const Shot& s) {
        // A point on the panel's top edge, 200 in from its left side, where the border colour must
        // match exactly.
        return s.at(std::uint32_t(panel.min.x + 200), std::uint32_t(panel.min.y)) == bytes_of(p.border_strong);
    };
    bool on = false;
    // A key press that shows no effect is repeated, up to three times; the loop ends at the first
    // picture with the panel, so no further B follows a success.
    for (int attempt = 0; attempt < 3 && !on; ++attempt) {
        ASSERT_TRUE(window.key_held("b", std::chrono::milliseconds(150)));
        // The width is tested first, so a picture of another width is never probed.
        on = capture_when(window, [&](const codecs::Rgba8Image& i) { return i.width == kWidth && panel_shown(shot_of(i)); })
                 .has_value();
    }
    ASSERT_TRUE(on) << "no brush panel after B";

    // A stroke across the upper half, then O shows the mask over the photo.
    const int y = int(photo->y(0.3f));
    // Level, from 20 % to 80 % of the width; `y` is kept as a whole number so that the probes read
    // the very row the pointer followed.
    ASSERT_TRUE(window.grip_and_drag(int(photo->x(0.2f)), y, int(photo->x(0.8f)), y, 16, std::chrono::milliseconds(800)));
    ASSERT_TRUE(window.move_to(1300, 890));
    bool tinted = false;
    std::optional<Shot> shown;
    for (int attempt = 0; attempt < 3 && !tinted; ++attempt) {
        ASSERT_TRUE(window.key_held("o", std::chrono::milliseconds(150)));
        shown = shot_when(window, [&](const Shot& s) {
            const Px on_path = s.at(std::uint32_t(photo->x(0.5f)), std::uint32_t(y));
            const Px off_path = s.at(std::uint32_t(photo->x(0.5f)), std::uint32_t(photo->y(0.7f)));
            // Colour on the path alone isn't enough: the same column at 70 % of the height must
            // stay grey, which rules out a tint over the whole photo.
            return panel_shown(s) && !neutral(on_path, 10) && neutral(off_path, 3);
        });
        tinted = shown.has_value();
    }
    ASSERT_TRUE(tinted) << "the mask overlay never tinted the painted path";
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS")) {
        // The format is set because the picture is written from memory under a .png name; the
        // result is dropped, so a failed copy doesn't fail the test.
        ExportOptions png;
        png.format = ExportFormat::Png;
        (void)codecs::export_::encode_file_rgba8(fs::path(keep) / "brush_window_painted.png", shown->width,
                                                 shown->height, shown->rgba, png);
    }
    // The tint follows the stroke: at its ends' inside and not beyond its ends.
    EXPECT_FALSE(neutral(shown->at(std::uint32_t(photo->x(0.25f)), std::uint32_t(y)), 10));
    // 25 % and 75 % lie 5 % of the width inside the stroke's ends, while 5 % lies 15 % before its
    // start.
    EXPECT_FALSE(neutral(shown->at(std::uint32_t(photo->x(0.75f)), std::uint32_t(y)), 10));
    EXPECT_TRUE(neutral(shown->at(std::uint32_t(photo->x(0.05f)), std::uint32_t(y)), 3));

    // Closes the program before the catalog is read; `window` refers to the object destroyed here
    // and must not be used below.
    made->reset();
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    auto recipe = cat->load_recipe(id);
    ASSERT_TRUE(recipe);
    ASSERT_EQ(recipe->edits.size(), 1u);
    EXPECT_EQ(recipe->edits[0].tool, "light");
    ASSERT_TRUE(recipe->edits[0].mask);
    ASSERT_EQ(recipe->edits[0].mask->nodes.size(), 1u);
    // `get_if` gives null when the mask node holds another shape, hence the check before its
    // strokes are read.
    const auto* brush = std::get_if<MaskShape::Brush>(&recipe->edits[0].mask->nodes[0].shape.shape);
    ASSERT_TRUE(brush);
    ASSERT_EQ(brush->strokes.size(), 1u);
    // More than a press and a release: moves in between were recorded. The exact number is left
    // open, as it depends on how the pointer events reach the program.
    EXPECT_GE(brush->strokes[0].points.size(), 3u);
    auto history = cat->history(id);
    ASSERT_TRUE(history);
    // Counts by label, so other history entries may exist, but a step stored for each pointer move
    // would fail.
    EXPECT_EQ(std::ranges::count(*history, std::string("Brush Mask"), &catalog::HistoryEntry::label), 1);
}

}  // namespace
}  // namespace vantorel::app_test
