// Clicking an object in the real window, as a photographer does it: the erase card found through
// the tool search, "Click an object", a click on the photo, and the object's erase marks drawn
// over it once the click-to-select stand-ins have answered; the step is in the catalog once the
// program has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "grey_photo.hpp"
#include "tools_tab_probes.hpp"
#include "window_capture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/views/masks/stroke_overlay.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using Px = std::array<std::uint8_t, 4>;

// The buttons down a column of the tools panel between two rows: each outlined frame's top and
// bottom border rows, in the order they lie.
std::vector<std::pair<std::uint32_t, std::uint32_t>> button_frames(const Shot& s, const ui::theme::Palette& p,
                                                                   std::uint32_t x, std::uint32_t from,
                                                                   std::uint32_t to) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    std::optional<std::uint32_t> top;
    for (std::uint32_t y = from; y < to; ++y) {
        if (s.at(x, y) != bytes_of(p.border)) continue;
        if (!top) top = y;
        else if (y > *top + 8) {
            out.emplace_back(*top, y);
            top.reset();
        }
    }
    return out;
}

void keep(const Shot& s, const char* name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder) return;
    ExportOptions png;
    png.format = ExportFormat::Png;
    (void)codecs::export_::encode_file_rgba8(fs::path(folder) / name, s.width, s.height, s.rgba, png);
}

TEST(ObjectWindow, ClickAnObjectThenTheObjectOnThePhotoMarksItForErasing) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    const std::int64_t id = import_grey(dir / "photos", catalog);
    const fs::path models = dir / "models";
    fs::create_directories(models);
    testing::copy_stand_in("sam_encoder_shape.onnx", models, "sam-encoder.onnx");
    testing::copy_stand_in("sam_decoder_squares.onnx", models, "sam-decoder.onnx");
    auto made = testing::DrivenWindow::start(
        x, VANTOREL_NATIVE,
        {"--catalog", catalog.string(), "--view", "edit", "--open-tool", "erase", "--models", models.string()});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    ASSERT_TRUE(window.move_to(1420, 890));
    std::optional<CanvasPhoto> photo;
    std::optional<std::uint32_t> search;
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        photo = find_photo(s, p);
        search = search_box_top(s, p);
        return photo && search;
    })) << "the photo and the tool search never showed";

    // The search brings the erase card (open) to the top of the list; a key lost on a busy machine
    // is typed again over what the field holds.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> buttons;
    const auto card_shown = [&](const Shot& s) {
        const std::vector<CardFrame> cards = card_frames(s, p, *search + 60);
        if (cards.size() != 1 || !cards[0].open) return false;
        buttons = button_frames(s, p, kToolsLeft + 20, cards[0].header_middle() + 12, cards[0].bottom);
        return buttons.size() >= 3;
    };
    std::optional<Shot> card;
    for (int attempt = 0; attempt < 3 && !card; ++attempt) {
        // The field read again from two agreeing pictures: the pixel readout shown while the pointer
        // was still over the photo moves the panel's rows.
        std::optional<std::uint32_t> last;
        ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
            const std::optional<std::uint32_t> now = search_box_top(s, p);
            const bool agreed = now && last == now;
            last = now;
            return agreed;
        })) << "the tool search never settled";
        search = last;
        ASSERT_TRUE(window.click(1300, int(*search) + 12));
        ASSERT_TRUE(window.key_held("ctrl+a", std::chrono::milliseconds(150)));
        ASSERT_TRUE(window.type("Erase"));
        ASSERT_TRUE(window.move_to(1420, 890));
        card = shot_when(window, card_shown);
    }
    ASSERT_TRUE(card) << "the erase card with its run row and object row never showed";
    keep(*card, "object_window_card.png");

    // "Click an object", the row under the run row, then the object in the middle of the photo.
    const auto [top, bottom] = buttons[1];
    // A selected button's soft accent over the card's surface.
    const testing::Pixel soft = testing::over(p.accent_soft, p.surface);
    const auto selected = [&](const Shot& s) {
        const Px at = s.at(kToolsLeft + 11, (top + bottom) / 2);
        return testing::Pixel{at[0], at[1], at[2], 255}.near(soft, 2);
    };
    bool on = false;
    for (int attempt = 0; attempt < 3 && !on; ++attempt) {
        ASSERT_TRUE(window.click(kToolsLeft + 30, int(top + bottom) / 2));
        ASSERT_TRUE(window.move_to(1420, 890));
        on = shot_when(window, selected).has_value();
    }
    ASSERT_TRUE(on) << "the object row was never selected";
    ASSERT_TRUE(window.click(int(photo->x(0.6f)), int(photo->y(0.55f))));
    ASSERT_TRUE(window.move_to(1420, 890));

    // The marks over the decoder's square (x 0.375..0.875, y 0.19..0.94 of the photo), the rest
    // of the photo as it was.
    std::optional<Shot> marked = shot_when(window, [&](const Shot& s) {
        return !neutral(s.at(std::uint32_t(photo->x(0.6f)), std::uint32_t(photo->y(0.5f))), 10);
    });
    ASSERT_TRUE(marked) << "no erase marks showed over the object";
    keep(*marked, "object_window_marked.png");
    for (const float fx : {0.45f, 0.6f, 0.8f})
        for (const float fy : {0.3f, 0.6f, 0.85f})
            EXPECT_FALSE(neutral(marked->at(std::uint32_t(photo->x(fx)), std::uint32_t(photo->y(fy))), 10))
                << fx << ", " << fy;
    for (const auto& [fx, fy] : {std::pair{0.1f, 0.5f}, std::pair{0.3f, 0.5f}, std::pair{0.6f, 0.08f},
                                 std::pair{0.95f, 0.5f}}) {
        const Px q = marked->at(std::uint32_t(photo->x(fx)), std::uint32_t(photo->y(fy)));
        EXPECT_TRUE(neutral(q, 2)) << fx << ", " << fy;
    }

    made->reset();
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    auto recipe = cat->load_recipe(id);
    ASSERT_TRUE(recipe);
    const auto erase = std::ranges::find(recipe->edits, "erase", &Edit::tool);
    ASSERT_NE(erase, recipe->edits.end());
    EXPECT_TRUE(erase->enabled);
    const json::Value* strokes = erase->params.find("strokes");
    ASSERT_TRUE(strokes && strokes->as_array());
    EXPECT_GT(strokes->as_array()->size(), 50u);
    auto history = cat->history(id);
    ASSERT_TRUE(history);
    EXPECT_EQ(std::ranges::count(*history, std::string("Erase: object marked"), &catalog::HistoryEntry::label), 1);
}

}  // namespace
}  // namespace vantorel::app_test
