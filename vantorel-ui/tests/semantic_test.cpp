#include "vantorel/ui/views/review/semantic.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "semantic_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/ui/views/top_bar/top_bar.hpp"

namespace vantorel::ui_test {
namespace {

using testing::Pixel;
using testing::pixel_of;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- Ranking ----

TEST(DescriptionRanking, TopMatchesCutsOffRelativeToTheBestScore) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::int64_t, float>> scored;
        std::size_t n;
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {"cut-off 0.105 keeps two", {{1, 0.05f}, {2, 0.30f}, {3, 0.10f}, {4, 0.12f}}, 200, {2, 4}},
        {"best 0.01: cut-off 0.008", {{1, 0.0079f}, {2, 0.01f}, {3, 0.0081f}}, 200, {2, 3}},
        {"best -0.006: cut-off -0.008", {{1, -0.006f}, {2, -0.0079f}, {3, -0.0081f}}, 200, {1, 2}},
        {"best -0.007: nothing", {{1, -0.007f}, {2, -0.5f}}, 200, {}},
        {"best 0.012: cut-off 0.012", {{1, 0.0119f}, {2, 0.012f}}, 200, {2}},
        {"equal scores keep candidate order", {{5, 0.2f}, {3, 0.2f}, {9, 0.5f}, {4, 0.2f}}, 200, {9, 5, 3, 4}},
        {"a NaN among good scores", {{1, 0.3f}, {2, kNaN}, {3, 0.2f}}, 200, {1, 3}},
        {"an infinity is left out too",
         {{1, 0.3f}, {2, std::numeric_limits<float>::infinity()}, {3, 0.2f}}, 200, {1, 3}},
        {"only NaNs", {{1, kNaN}}, 200, {}},
        {"stops after n", {{1, 0.3f}, {2, 0.2f}, {3, 0.25f}}, 2, {1, 3}},
        {"empty", {}, 200, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(semantic::top_matches(c.scored, c.n), c.expected) << c.what;

    // 250 scores above the cut-off: the best 200, best first.
    std::vector<std::pair<std::int64_t, float>> many;
    for (std::int64_t i = 0; i < 250; ++i) many.emplace_back(i, 0.5f + 0.001f * static_cast<float>(i));
    std::vector<std::int64_t> best;
    for (std::int64_t i = 249; i >= 50; --i) best.push_back(i);
    EXPECT_EQ(semantic::top_matches(many, 200), best);
}

TEST(DescriptionRanking, QueryTextsAndScoresOverTheCommonLength) {
    const std::array<std::string, 6> texts = {"a photo of dog on a beach", "dog on a beach",
                                              "a picture of dog on a beach", "a photo",
                                              "a picture of something", "an image"};
    EXPECT_EQ(semantic::query_texts("  dog on a beach \t"), texts);
    const semantic::QueryVectors v{{0.6f, 0.8f, 0}, {0, 0.6f, 0.8f}};
    struct Case {
        std::vector<float> e;
        float score;
    };
    for (const Case& c : {Case{{1, 0, 0}, 0.6f}, Case{{0, 0, 1}, -0.8f}, Case{{1, 1}, 0.8f}, Case{{}, 0},
                          Case{{1, 1, 1, 5}, 0}})
        EXPECT_NEAR(semantic::score(v, c.e), c.score, 1e-6f) << c.e.size();
    const semantic::QueryVectors shorter{{1, 0}, {0, 1, 0}};
    EXPECT_NEAR(semantic::score(shorter, std::vector<float>{2, 3, 4}), -1.0f, 1e-6f);
}

// ---- The search row ----

// The top bar's search frame drawn alone in a window of the bar's height, its centre area
// starting at x 0; the flags each frame reported are counted.
class SearchRow : public ::testing::Test {
protected:
    static constexpr float kMiddle = 19;
    void SetUp() override {
        auto made = testing::UiHarness::create(800, 38);
        if (!made) GTEST_SKIP() << made.error();
        h = std::move(*made);
        ui::theme::install_fonts(h->gui().context());
        h->set_body([this](ui::gui::Gui& gui) {
            palette = ui::theme::apply_theme(gui.context(), dark);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 38));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
            ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar(2);
            ImGui::SetCursorScreenPos(ImVec2(0, kMiddle));
            const auto change = views::top_bar_search_box(width, palette, search, describe);
            texts += change.text_changed;
            chips += change.chip_clicked;
            ImGui::End();
        });
        h->frames(2);
    }
    ImGuiWindow* window() {
        ImGui::SetCurrentContext(h->gui().context());
        return ImGui::FindWindowByName("row");
    }
    std::optional<std::pair<float, float>> span(const char* label, float y = kMiddle) {
        return hover_span(*h, "row", label, y, 0, 800);
    }
    // The frame's x range: the first and last columns of its border along the middle row.
    std::pair<int, int> frame_columns() {
        const Pixel border = pixel_of(palette.border);
        int first = -1, last = -1;
        for (int x = 0; x < 800; ++x)
            if (h->pixel(x, 20) == border) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }

    // How far the strongest ink in [x0, x1) x [y0, y1) goes from `fill` towards `colour` (1: all
    // the way), antialiased text lying on the line between the two; -1 when some pixel is off it.
    float ink_towards(int x0, int x1, int y0, int y1, Pixel fill, Pixel colour) {
        float strongest = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Pixel px = h->pixel(x, y);
                const int span[3] = {colour.r - fill.r, colour.g - fill.g, colour.b - fill.b};
                const int got[3] = {px.r - fill.r, px.g - fill.g, px.b - fill.b};
                const int widest = std::max({std::abs(span[0]), std::abs(span[1]), std::abs(span[2])});
                const int k = widest == std::abs(span[0]) ? 0 : widest == std::abs(span[1]) ? 1 : 2;
                const float t = static_cast<float>(got[k]) / static_cast<float>(span[k]);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(static_cast<float>(got[c]) - t * static_cast<float>(span[c])) > 3) {
                        ADD_FAILURE() << px << " at " << x << "," << y << " between " << fill << " and " << colour;
                        return -1;
                    }
                strongest = std::max(strongest, t);
            }
        return strongest;
    }

    std::unique_ptr<testing::UiHarness> h;
    ui::theme::Palette palette;
    bool dark = true;
    float width = 600;
    std::string search;
    bool describe = false;
    int texts = 0, chips = 0;
};

TEST_F(SearchRow, MagnifierFieldWidthAndHintsOfBothModes) {
    EXPECT_STREQ(semantic::kDescribeHint, "Describe the photo, such as \u201Cdog on a beach\u201D");
    EXPECT_STREQ(views::kSearchHint, "Search name, keyword, camera");
    struct Case {
        float width;
        float frame;
    };
    for (const Case c : {Case{600, 472}, Case{400, 400}, Case{300, 300}}) {
        SCOPED_TRACE(c.width);
        width = c.width;
        h->frames(2);
        const float left = std::round(0.5f * (c.width - c.frame));  // the frame's left edge
        const auto field = span(views::kSearchField);
        ASSERT_TRUE(field);
        EXPECT_NEAR(field->second - field->first + 1, std::max(c.frame - 150, 120.0f), 1.0f);
        EXPECT_NEAR(field->first, left + 8 + 12 + 6, 1.0f);
    }
    width = 600;
    h->frames(2);
    const float left = 64;
    // The magnifier: every mark between the frame's margin and the field lies in the 12 x 12
    // square centred on the row.
    const Pixel fill = pixel_of(palette.field);
    int x0 = 999, x1 = -1, y0 = 999, y1 = -1, strongest = -1;
    Pixel ink;
    for (int y = 10; y < 28; ++y)
        for (int x = static_cast<int>(left) + 5; x < static_cast<int>(left) + 8 + 12 + 5; ++x) {
            const Pixel px = h->pixel(x, y);
            if (px == fill) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            const int distance = std::abs(px.r - fill.r) + std::abs(px.g - fill.g) + std::abs(px.b - fill.b);
            if (distance > strongest) strongest = distance, ink = px;
        }
    EXPECT_GE(x0, left + 8);
    EXPECT_LT(x1, left + 8 + 12);
    EXPECT_GE(y0, 13);
    EXPECT_LT(y1, 25);
    // The stroke's core (antialiased at its edges) in the faint text colour.
    EXPECT_TRUE(ink.near(pixel_of(palette.text_muted), 6)) << ink;

    // The hints: the faint text reaches as far right as the hint's own width.
    const auto field = span(views::kSearchField);
    ASSERT_TRUE(field);
    for (bool on : {false, true}) {
        describe = on;
        h->frames(1);
        const char* hint = on ? semantic::kDescribeHint : views::kSearchHint;
        int right = -1;
        for (int y = 10; y < 28; ++y)
            for (int x = static_cast<int>(field->first); x <= static_cast<int>(field->second); ++x)
                if (h->pixel(x, y) != fill) right = std::max(right, x);
        ImGui::SetCurrentContext(h->gui().context());
        const float text = ImGui::CalcTextSize(hint).x;
        EXPECT_NEAR(right, field->first + 2 + text, 2.0f) << hint;
        testing::keep_shot(*h, on ? "search-row-describe" : "search-row-name");
    }
}

TEST_F(SearchRow, KeyBoxAndChipInTheirColoursAtTheRowsRightEnd) {
    for (bool on_theme : {true, false}) {
        dark = on_theme;
        for (bool on : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "dark " << dark << " describe " << on);
            describe = on;
            h->frames(2);
            const auto& p = palette;
            const auto chip = span(semantic::kChipId);
            ASSERT_TRUE(chip);
            const int cx0 = static_cast<int>(chip->first), cx1 = static_cast<int>(chip->second);
            const Pixel fill = pixel_of(p.field);
            const Pixel chip_fill = on ? testing::over(p.accent_soft, fill) : pixel_of(p.surface);
            const Pixel chip_line = on ? testing::over(p.accent_line, chip_fill) : pixel_of(p.border);
            const Pixel chip_text = pixel_of(on ? p.accent : p.text_dim);
            EXPECT_TRUE(h->pixel(cx0, kMiddle).near(chip_line, 1)) << h->pixel(cx0, kMiddle);
            EXPECT_TRUE(h->pixel(cx1, kMiddle).near(chip_line, 1)) << h->pixel(cx1, kMiddle);
            EXPECT_TRUE(h->pixel(cx0 + 2, kMiddle).near(chip_fill, 1)) << h->pixel(cx0 + 2, kMiddle);
            // Centred on the row: its top and bottom lines equally far from the middle.
            int top = kMiddle, bottom = kMiddle;
            // Past the rounded corner, where the top and bottom lines are straight.
            while (top > 0 && !h->pixel(cx0 + 5, top).near(chip_line, 1)) --top;
            while (bottom < 37 && !h->pixel(cx0 + 5, bottom).near(chip_line, 1)) ++bottom;
            EXPECT_GT(top, 2);
            EXPECT_LT(bottom, 36);
            EXPECT_NEAR((top + bottom) / 2.0, kMiddle, 1.0);
            EXPECT_GT(ink_towards(cx0 + 3, cx1 - 2, top + 2, bottom - 1, chip_fill, chip_text), 0.8f);

            // The key box: right of the chip, ending at the row's end 8 points inside the frame.
            const auto [frame_left, frame_right] = frame_columns();
            int kx0 = cx1 + 1;
            while (kx0 < frame_right && h->pixel(kx0, kMiddle) != pixel_of(p.border)) ++kx0;
            int kx1 = frame_right - 8;
            EXPECT_EQ(h->pixel(kx1, kMiddle), pixel_of(p.border));
            EXPECT_EQ(h->pixel(kx1 + 1, kMiddle), fill);
            EXPECT_GT(kx0 - cx1, 2);  // a gap of the field's fill between them
            EXPECT_EQ(h->pixel(kx0 + 1, kMiddle), pixel_of(p.surface));
            int key_top = kMiddle, key_bottom = kMiddle;
            while (key_top > 0 && h->pixel(kx0 + 3, key_top) != pixel_of(p.border)) --key_top;
            while (key_bottom < 37 && h->pixel(kx0 + 3, key_bottom) != pixel_of(p.border)) ++key_bottom;
            EXPECT_GT(key_top, 2);
            EXPECT_LT(key_bottom, 36);
            EXPECT_NEAR((key_top + key_bottom) / 2.0, kMiddle, 1.0);
            EXPECT_GT(ink_towards(kx0 + 2, kx1 - 1, key_top + 2, key_bottom - 1, pixel_of(p.surface),
                                  pixel_of(p.text_muted)),
                      0.4f);
            EXPECT_EQ(frame_right - frame_left + 1, 472);
            if (on_theme) testing::keep_shot(*h, on ? "search-chip-on" : "search-chip-off");
        }
    }
}

TEST_F(SearchRow, ChipFlipsTheModeWithItsHoverTextAndTypingReportsTheText) {
    const auto chip = span(semantic::kChipId);
    ASSERT_TRUE(chip);
    const ImVec2 at((chip->first + chip->second) / 2, kMiddle);
    h->move_to(at);
    h->frames(40);  // the toolkit shows hover texts after a short delay
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active);
    EXPECT_FLOAT_EQ(tip->ContentSize.x, ImGui::CalcTextSize(semantic::kChipHover.data()).x);
    EXPECT_EQ(semantic::kChipHover, "Find photos by what is in them. Works offline.");

    h->click(at);
    EXPECT_TRUE(describe);
    EXPECT_EQ(chips, 1);
    EXPECT_EQ(texts, 0);
    h->click(at);
    EXPECT_FALSE(describe);
    EXPECT_EQ(chips, 2);

    const auto field = span(views::kSearchField);
    ASSERT_TRUE(field);
    h->click(ImVec2(field->first + 20, kMiddle));
    h->type("dog");
    EXPECT_EQ(search, "dog");
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(chips, 2);
}

// ---- Scheduling after the row, through the App's frames ----

TEST_F(DescriptionSearch, ChipAndChangesScheduleHalfASecondAheadAndEveryCaseReloads) {
    start();
    ASSERT_EQ(listed(), ids);
    harness->frame_step = 0;  // the clock moves only when the test says
    const auto& st = app->search_state;
    app->query.search = "red";
    app->search_state.last_result = {{"red", {ids[1]}}};
    harness->advance(2.0);
    click_chip();
    EXPECT_TRUE(st.describe_mode);
    EXPECT_TRUE(st.search_due);
    EXPECT_DOUBLE_EQ(st.search_due_at, harness->time() + 0.5);
    EXPECT_EQ(listed(), std::vector<std::int64_t>{ids[1]}) << "the last result for the same text, at once";

    // A change in description mode pushes the start back; the grid waits for the new text's result.
    click_field();
    harness->advance(0.3);
    harness->type("s");
    EXPECT_EQ(app->query.search, "reds");
    EXPECT_TRUE(st.search_due);
    EXPECT_DOUBLE_EQ(st.search_due_at, harness->time() + 0.5);
    EXPECT_TRUE(listed().empty());

    // Only spaces: nothing due, the ordinary rules fill the grid.
    for (int i = 0; i < 4; ++i) harness->key(ui::gui::Key::Backspace);
    EXPECT_EQ(app->query.search, "");
    harness->type("   ");
    EXPECT_EQ(app->query.search, "   ");
    EXPECT_FALSE(st.search_due);
    EXPECT_EQ(listed(), ids);

    // The chip off: nothing due; a change then only reloads (the name search).
    click_chip();
    EXPECT_FALSE(st.describe_mode);
    EXPECT_FALSE(st.search_due);
    app->query.search.clear();
    click_field();
    harness->advance(0.2);
    const double due_at = st.search_due_at;
    harness->type("b");
    EXPECT_FALSE(st.search_due);
    EXPECT_DOUBLE_EQ(st.search_due_at, due_at);
    EXPECT_EQ(listed(), std::vector<std::int64_t>{ids[1]});
    harness->frames(3);
    EXPECT_EQ(recorded->count(), 0u) << "the clock never reached a start";
}

// ---- The worker with the stand-in models ----

TEST(DescriptionWorker, RanksByStoredOrNewImageVectorsAndStoresTheNewOnes) {
    REQUIRE_RUNTIME();
    ColourLibrary c;
    const auto first = c.search("red");
    EXPECT_EQ(first.query, "red");
    ASSERT_TRUE(first.result) << first.result.error();
    EXPECT_EQ(*first.result, Ids{c.red});
    EXPECT_EQ(c.stored(), 3);
    const auto green = c.search("green");
    ASSERT_TRUE(green.result) << green.result.error();
    EXPECT_EQ(*green.result, Ids{c.green});

    // The files gone: the stored vectors still rank them, and nothing is decoded or stored again.
    for (const auto& cand : c.candidates) fs::remove(cand.path);
    const auto again = c.search("red");
    ASSERT_TRUE(again.result) << again.result.error();
    EXPECT_EQ(*again.result, Ids{c.red});
    EXPECT_EQ(c.stored(), 3);

    // Without the image model the answer names it, although every candidate has a vector.
    fs::remove(c.models / "clip-vision.onnx");
    const auto missing = c.search("red");
    ASSERT_FALSE(missing.result);
    EXPECT_EQ(missing.result.error(), "missing model file: clip-vision.onnx");
    EXPECT_EQ(missing.query, "red");
}

TEST(DescriptionWorker, UndecodableFilesFailedStoresAndDamagedVectorsLeaveTheOthers) {
    REQUIRE_RUNTIME();
    {
        // A text file with a picture's name: skipped, nothing stored, tried again next time.
        ColourLibrary c;
        const fs::path notes = c.lib.photos / "notes.jpg";
        std::ofstream(notes) << "not a picture";
        const auto msg = c.search("red", std::vector<SearchCandidate>{{c.red, notes.string()}, c.candidates[1]});
        ASSERT_TRUE(msg.result) << msg.result.error();
        EXPECT_TRUE(msg.result->empty()) << "the green photo scores below the cut-off";
        EXPECT_EQ(c.stored(c.red), 0);
        EXPECT_EQ(c.stored(c.green), 1);
    }
    {
        // A store that fails is ignored: the photo is ranked all the same.
        ColourLibrary c;
        exec_sql(c.lib.catalog,
                 "CREATE TRIGGER refuse BEFORE INSERT ON embedding BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        const auto msg = c.search("red");
        ASSERT_TRUE(msg.result) << msg.result.error();
        EXPECT_EQ(*msg.result, Ids{c.red});
        EXPECT_EQ(c.stored(), 0);
    }
    {
        // A stored vector of NaNs: the other two are still ranked.
        ColourLibrary c;
        c.store(c.red, {kNaN, kNaN, kNaN});
        c.store(c.green, {1, 0, 0});
        c.store(c.blue, {0.9f, 0, 0.1f});
        const auto msg = c.search("red");
        ASSERT_TRUE(msg.result) << msg.result.error();
        EXPECT_EQ(*msg.result, (Ids{c.green, c.blue}));
    }
    {
        // A catalog that does not open answers with its text.
        ColourLibrary c;
        const fs::path bad = c.lib.dir / "not-a-folder" / "catalog.sqlite";
        std::ofstream(c.lib.dir / "not-a-folder") << "a file";
        const auto expected = catalog::Catalog::open(bad);
        ASSERT_FALSE(expected);
        const auto msg = c.search("red", std::nullopt, bad);
        ASSERT_FALSE(msg.result);
        EXPECT_EQ(msg.result.error(), expected.error().text());
    }
}

TEST(DescriptionWorker, TextModelProblemsAreAnswered) {
    ColourLibrary c;
    fs::remove(c.models / "clip-tokenizer.json");
    const auto msg = c.search("red");
    ASSERT_FALSE(msg.result);
    if (!ai::init_onnx_runtime()) GTEST_SKIP() << "no ONNX Runtime: " << msg.result.error();
    EXPECT_EQ(msg.result.error(), "missing model file: clip-tokenizer.json");
    EXPECT_EQ(c.stored(), 0);
}

// ---- The row in the whole window ----

TEST(DescriptionSearchShot, LibraryOfThreePhotosShowsTheRowWithTheChipOff) {
    ColourLibrary c;
    const fs::path shot = c.lib.dir / "library.png";
    VANTOREL_SCREENSHOT(s, c.lib.options(), shot, 1400, 900);
    if (const char* folder = std::getenv("VANTOREL_UI_SHOTS"); folder && *folder)
        fs::copy_file(shot, fs::path(folder) / "search-library.png", fs::copy_options::overwrite_existing);
    const auto& p = ui::theme::dark_palette();
    // Along the bar's middle: the search frame's border at most 472 apart, and inside it the key
    // box's and the chip's borders right of the field.
    int left = -1, right = -1;
    for (int x = 300; x < 1100; ++x) {
        const bool border = s.at(x, 20) == pixel_of(p.border);
        if (border && left < 0 && s.at(x + 1, 20) == pixel_of(p.field)) left = x;
        if (border && s.at(x - 1, 20) == pixel_of(p.field)) right = x;
    }
    ASSERT_GE(left, 0);
    EXPECT_EQ(right - left + 1, 472);
    int chip_fills = 0;
    for (int x = right - 130; x < right; ++x) chip_fills += s.at(x, 19) == pixel_of(p.surface);
    EXPECT_GT(chip_fills, 20);
}

}  // namespace
}  // namespace vantorel::ui_test
