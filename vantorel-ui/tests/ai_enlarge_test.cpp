#include "vantorel/ui/views/masks/ai_enlarge.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/mount.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "model_server.hpp"
#include "settings_window.hpp"
#include "ui_shots.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/codecs/color/icc.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/private_mount.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/tools_tab.hpp"

namespace vantorel::ui_test {
namespace {

namespace views = ui::views;
namespace store = ui::model_store;
using testing::pixel_of;
using ui::theme::Palette;
using views::PixelSize;

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave only the helper and the test would go on. The do/while makes it a single statement.
#define REQUIRE_RUNTIME()                                                                      \
    do {                                                                                       \
        if (auto runtime = ai::init_onnx_runtime(); !runtime)                                  \
            GTEST_SKIP() << "no ONNX Runtime (scripts/setup): " << runtime.error().message(); \
    } while (false)

// A file that cannot be opened gives an empty string, not an error.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted for comparison. '-' sorts before
    // '.', which is why the expected lists have "IMG_0042-2x-2.tif" before "IMG_0042-2x.tif" and
    // both before "IMG_0042.jpg".
    std::ranges::sort(names);
    return names;
}

// The crop is left, top, width and height as fractions of the turned photo: {0.2, 0, 0.5, 1} keeps
// half the width, starting a fifth of the way in.
Geometry geometry(std::uint8_t quarter, std::array<float, 4> crop = {0, 0, 1, 1}) {
    Geometry g;
    g.quarter = quarter;
    g.crop = crop;
    return g;
}

// Enlarges run models on a busy machine.
template <class Done>
bool frames_until(testing::UiHarness& h, Done done) {
    return harness_frames_until(h, done, std::chrono::seconds(90));
}

constexpr std::string_view kTooLarge =
    "The enlarged photo would be larger than 100 megapixels. Choose a smaller size first.";
// Used for 4x and 6x. At 2x there is no smaller factor to suggest, so that refusal has the shorter
// text above.
constexpr std::string_view kTooLargeTry2x =
    "The enlarged photo would be larger than 100 megapixels. Choose 2x or a smaller size first.";

// ---- Output size, refusals, names, options ----

TEST(AiEnlargeSize, OddQuarterTurnsSwapTheSidesThenTheCropCutsRoundedAtLeastOne) {
    struct Case {
        std::uint32_t w, h;
        Geometry g;
        PixelSize size;
    };
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    // The order of turn and crop shows in the second case: 2000 x 6000 turned is 6000 x 2000, and
    // half its width gives 3000 x 2000. Cropping first would give 6000 x 1000. The kMax cases need
    // arithmetic finer than float, which cannot hold 4294967295 exactly.
    const Case cases[] = {
        {7000, 5000, geometry(0), {7000, 5000}},
        {2000, 6000, geometry(1, {0, 0, 0.5f, 1}), {3000, 2000}},   // turned, then half its width
        {2000, 6000, geometry(3, {0.2f, 0, 0.5f, 1}), {3000, 2000}},
        {2000, 6000, geometry(2, {0, 0, 0.5f, 1}), {1000, 6000}},   // a half turn keeps the sides
        {3, 3, geometry(0, {0, 0, 0.5f, 0.5f}), {2, 2}},            // 1.5 rounds up
        {100, 100, geometry(0, {0, 0, 0, 0.001f}), {1, 1}},         // never below one pixel
        {kMax, kMax, geometry(0), {kMax, kMax}},
        {kMax, 10, geometry(1, {0, 0, 1, 1}), {10, kMax}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(views::enlarge_output_size(c.w, c.h, c.g), c.size) << c.w << "x" << c.h << " q" << int(c.g.quarter);
}

TEST(AiEnlargeSize, TheLimitIsAHundredMegapixelsAndOnlyTwoFourAndSixAreFactors) {
    struct Case {
        PixelSize size;
        std::uint8_t factor;
        std::optional<std::string_view> refusal;
    };
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    // The limit itself is allowed: 5000 x 5000 at 2x is 10000 x 10000, while one more column gives
    // 10002 x 10000 and is refused. For kMax at 2x the side no longer fits 32 bits and the pixel
    // count no longer fits 64, so a wrapped product could pass as small.
    const Case cases[] = {
        {{7000, 5000}, 2, kTooLarge},           // 140,000,000
        {{7000, 5000}, 4, kTooLargeTry2x},
        {{7000, 5000}, 6, kTooLargeTry2x},
        {{5000, 5000}, 2, std::nullopt},        // exactly 100,000,000
        {{5001, 5000}, 2, kTooLarge},
        {{2500, 2500}, 4, std::nullopt},
        {{2500, 2501}, 4, kTooLargeTry2x},
        {{3000, 2000}, 4, std::nullopt},        // 96,000,000
        {{3000, 2000}, 6, kTooLargeTry2x},      // 216,000,000
        {{kMax, kMax}, 2, kTooLarge},           // no overflow on the way
        {{3000, 2000}, 3, views::kEnlargeFactorsOnly},
        {{3000, 2000}, 0, views::kEnlargeFactorsOnly},
        {{7000, 5000}, 8, views::kEnlargeFactorsOnly},  // the factor is refused first
    };
    for (const Case& c : cases) {
        const auto refusal = views::enlarge_refusal(c.size, c.factor);
        // An absent refusal becomes nullopt, so allowed and refused cases go through the same
        // comparison.
        EXPECT_EQ(refusal ? std::optional<std::string_view>(*refusal) : std::nullopt, c.refusal)
            << c.size.width << "x" << c.size.height << " at " << int(c.factor);
    }
}

TEST(AiEnlargeNames, TheStemTheFactorAndTheFirstFreeNameBesideThePhoto) {
    testing::TempDir dir;
    const fs::path folder = dir.path();
    struct Case {
        const char* photo;
        std::uint8_t factor;
        std::vector<std::string> present;  // files made first
        std::set<std::string> used;        // names already handed out
        const char* out;
    };
    // Only the last extension is dropped, and a leading dot does not start one. A name counts as
    // taken if it is on disk or in `used`; the last case has one of each and so moves on to -3. A
    // file of another factor does not count.
    const Case cases[] = {
        {"IMG_0042.CR3", 4, {}, {}, "IMG_0042-4x.tif"},
        {"IMG_0042.CR3", 4, {"IMG_0042-4x.tif"}, {}, "IMG_0042-4x-2.tif"},
        {"IMG_0042.CR3", 4, {"IMG_0042-4x.tif", "IMG_0042-4x-2.tif"}, {}, "IMG_0042-4x-3.tif"},
        {"IMG_0042.CR3", 2, {"IMG_0042-4x.tif"}, {}, "IMG_0042-2x.tif"},
        {"trip.day1.jpg", 4, {}, {}, "trip.day1-4x.tif"},
        {"README", 6, {}, {}, "README-6x.tif"},
        {"archive.tar.gz", 2, {}, {}, "archive.tar-2x.tif"},
        {".hidden", 2, {}, {}, ".hidden-2x.tif"},
        {"\xff\xfe.jpg", 2, {}, {}, "photo-2x.tif"},     // not valid text
        {"a.jpg", 2, {}, {"a-2x.tif"}, "a-2x-2.tif"},     // handed out, not yet written
        {"a.jpg", 2, {"a-2x-2.tif"}, {"a-2x.tif"}, "a-2x-3.tif"},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty folder, so that files of the case before cannot push the
        // number up.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const std::string& name : c.present) std::ofstream(folder / name) << "x";
        // A copy, because the call adds the name it picks to the set and the cases are const.
        std::set<std::string> used = c.used;
        auto out = views::ai_enlarge_output_path(folder / c.photo, c.factor, used);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, folder / c.out) << c.photo;
        EXPECT_TRUE(used.contains(c.out)) << c.photo;
        // Picking a name only reserves it in `used`. The file is written later by the job, so the
        // folder must hold just what the case put there.
        EXPECT_EQ(names_in(folder).size(), c.present.size()) << "nothing is made";
    }
    // A path without a file name falls back to the same stem as a name that is not valid text.
    EXPECT_EQ(views::enlarge_stem(""), "photo");
    EXPECT_EQ(views::enlarge_stem("/photos/"), "photo");
}

TEST(AiEnlargeJobShape, SixteenBitDisplayP3TiffAtFullQualityEnlargedAndTheTaskTitle) {
    // The expected value is a default ExportOptions with only these five fields changed.
    ExportOptions want;
    want.format = ExportFormat::Tiff;
    want.space = ColorSpace::DisplayP3;
    want.bits = 16;
    want.quality = 100;
    want.ai_enlarge = 4;
    EXPECT_EQ(views::enlarge_export_options(4), want);
    const ExportOptions o = views::enlarge_export_options(2);
    EXPECT_EQ(o.name_template, "{name}");
    EXPECT_TRUE(o.keep_metadata);
    EXPECT_FALSE(o.max_edge);
    EXPECT_FALSE(o.border);
    EXPECT_FALSE(o.watermark);
    EXPECT_EQ(views::enlarge_task_title("IMG_0042.jpg", 2), "Enlarging IMG_0042.jpg 2x");
    EXPECT_EQ(views::enlarge_task_title("trip.day1.jpg", 6), "Enlarging trip.day1.jpg 6x");
}

TEST(AiEnlargeModel, OnlyARegularFileNamedUpscaleOnnxCounts) {
    testing::TempDir dir;
    const fs::path models = dir / "models";
    const fs::path file = models / "upscale.onnx";
    EXPECT_FALSE(views::has_upscale_model(dir / "none")) << "no folder";
    // Creates the models folder and, inside it, a folder with the model's file name.
    fs::create_directories(file);
    EXPECT_FALSE(views::has_upscale_model(models)) << "a folder of that name";
    fs::remove(file);
    // The link is made before its target exists. Creating the target two lines on turns the same
    // link from dangling to valid.
    fs::create_symlink(dir / "gone.onnx", file);
    EXPECT_FALSE(views::has_upscale_model(models)) << "a dangling link";
    std::ofstream(dir / "gone.onnx") << "model";
    EXPECT_TRUE(views::has_upscale_model(models)) << "a link to a file";
    // Removes the link and not its target; otherwise the next write would go through the link and
    // make no regular file here.
    fs::remove(file);
    std::ofstream(file) << "model";
    EXPECT_TRUE(views::has_upscale_model(models));
}

// ---- The card ----

ImGuiID id_of(ImGuiID window, std::string_view label) {
    // Rebuilds the ID as ImGui does from its ID stack: the window, then the "ai-enlarge" scope,
    // then the label. It has to follow any change to the scopes or labels the card uses, or no
    // button is found.
    return ImHashStr(label.data(), label.size(), ImHashStr("ai-enlarge", 0, window));
}

// The middle of the card's button, found by hovering down the line through where its middle lies
// in the row of buttons that starts at `left`, from `top` on.
std::optional<ImVec2> find_button(testing::UiHarness& h, ImGuiID window, float left, float top,
                                  std::string_view label) {
    // GImGui is a global pointer, so it has to point to this harness's context before the hovered
    // ID is read.
    ImGui::SetCurrentContext(h.gui().context());
    const float step = ui::widgets::theme_button_size("2x").x + 6;
    // Any label other than "2x" and "4x" counts as the third column.
    const int column = label == "2x" ? 0 : label == "4x" ? 1 : 2;
    const float x = left + column * step + ui::widgets::theme_button_size(label).x / 2;
    // Probes every 2 points over a height of 240, so the button must begin within that distance of
    // `top`. The first hit lies just under the button's upper edge, and the returned point is at
    // most about 2 points above its middle.
    for (float y = top + 2; y < top + 240; y += 2) {
        h.move_to(ImVec2(x, y));
        if (GImGui->HoveredId == id_of(window, label))
            return ImVec2(x, y + ui::theme::Metrics::button_height / 2 - 2);
    }
    return std::nullopt;
}

// The active tooltip's text width, or none.
std::optional<float> tooltip_width(testing::UiHarness& h) {
    ImGui::SetCurrentContext(h.gui().context());
    // This is ImGui's internal name for its first tooltip window. The window object stays around
    // after the tooltip is gone, so Active tells whether it is showing now.
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    if (!tip || !tip->Active) return std::nullopt;
    // ImGui measures a window's content from the frame before, so callers draw two frames after
    // moving the pointer.
    return tip->ContentSize.x;
}

// The card drawn alone in a 300-point column, with the App of a catalog of one photo not yet open.
struct CardApp {
    static constexpr float kLeft = 20, kTop = 30, kWidth = 260;
    // Has to stay declared before `app`, which is bound to the App it owns; members are
    // initialised in order of declaration.
    OpenApp o;
    ui::App& app;
    testing::UiHarness& h;
    float after_y = 0;  // where the cursor is left
    ImGuiID window = 0;

    explicit CardApp(testing::UiHarness& harness) : o(harness, {"IMG_0042.jpg"}), app(*o.app), h(harness) {
        // The body captures `this`, so the CardApp must stay where it is and outlive the frames
        // drawn with it.
        h.set_body([this](ui::gui::Gui& gui) {
            const Palette p = ui::theme::apply_theme(gui.context(), app.dark);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 400));
            ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::gui::to_toolkit_vec(p.canvas));
            ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
            // Without vertical item spacing, `after_y` holds only the space the card itself leaves
            // below.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
            ImGui::SetCursorScreenPos(ImVec2(kLeft, kTop));
            ImGui::PushItemWidth(kWidth);
            ImGui::BeginChild("column", ImVec2(kWidth, 360), false, ImGuiWindowFlags_NoBackground);
            // Read inside the child, because the card's IDs are hashed from the child window and
            // not from "card".
            window = ImGui::GetCurrentWindow()->ID;
            views::ai_enlarge_card(app, p);
            after_y = ImGui::GetCursorScreenPos().y;
            ImGui::EndChild();
            ImGui::PopItemWidth();
            ImGui::PopStyleVar();
            ImGui::End();
            ImGui::PopStyleColor();
        });
        // Runs the body, so `window` and `after_y` are set before a test reads them.
        h.frames(2);
    }
    std::optional<ImVec2> button(std::string_view label) {
        return find_button(h, window, kLeft + views::kEnlargeMarginX, kTop, label);
    }
};

TEST(AiEnlargeCard, PanelInsideALineInBothThemesFourPointsFreeAndTheButtonsInOneRow) {
    for (const bool dark : {true, false}) {
        VANTOREL_UI_HARNESS(harness, 300, 400);
        CardApp c(harness);
        c.app.dark = dark;
        c.app.open_photo_id = c.o.photo;
        // The theme is applied afresh in each frame from app.dark, so the change shows only once
        // frames have been drawn.
        harness.frames(2);
        const Palette& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        testing::keep_shot(harness, dark ? "enlarge_card_dark" : "enlarge_card_light");
        const auto left = static_cast<std::uint32_t>(CardApp::kLeft);
        const auto top = static_cast<std::uint32_t>(CardApp::kTop);
        // The last pixel column inside the card: 20 + 260 - 1 = 279.
        const auto right = static_cast<std::uint32_t>(CardApp::kLeft + CardApp::kWidth) - 1;
        // The 1-px line at the top, left and right, the panel inside it.
        EXPECT_EQ(harness.pixel(left + 40, top), pixel_of(p.line)) << dark;
        EXPECT_EQ(harness.pixel(left, top + 20), pixel_of(p.line)) << dark;
        EXPECT_EQ(harness.pixel(right, top + 20), pixel_of(p.line)) << dark;
        EXPECT_EQ(harness.pixel(left + 1, top + 20), pixel_of(p.panel)) << dark;
        EXPECT_EQ(harness.pixel(right - 1, top + 20), pixel_of(p.panel)) << dark;
        EXPECT_EQ(harness.pixel(left + 40, top + 1), pixel_of(p.panel)) << dark;
        // The bottom line, then four points of canvas before whatever follows.
        std::uint32_t bottom = top + 20;
        while (bottom < 400 && !(harness.pixel(left + 40, bottom) == pixel_of(p.line))) ++bottom;
        // The scan ends at the harness's height, so a missing bottom line fails here and not in
        // the pixel reads that follow.
        ASSERT_LT(bottom, 400u);
        EXPECT_EQ(harness.pixel(left + 40, bottom - 1), pixel_of(p.panel));
        for (std::uint32_t y = bottom + 1; y <= bottom + 4; ++y)
            EXPECT_EQ(harness.pixel(left + 40, y), pixel_of(p.canvas)) << y;
        // `bottom` is the line's own pixel row, so the card's lower edge is one further down.
        EXPECT_EQ(c.after_y, float(bottom + 1) + views::kEnlargeAfter);
        // "2x", "4x" and "6x" left to right on one row, 6 points apart, inside the margins.
        const auto two = c.button("2x");
        ASSERT_TRUE(two);
        // The places of 4x and 6x are worked out from the 2x button and the widths, not searched
        // for. A different gap or a second row would leave the pointer off them.
        const float w2 = ui::widgets::theme_button_size("2x").x, w4 = ui::widgets::theme_button_size("4x").x;
        const ImVec2 four(two->x + w2 / 2 + 6 + w4 / 2, two->y);
        const ImVec2 six(four.x + w4 / 2 + 6 + ui::widgets::theme_button_size("6x").x / 2, two->y);
        for (const auto& [at, label] : {std::pair{four, "4x"}, std::pair{six, "6x"}}) {
            harness.move_to(at);
            EXPECT_EQ(GImGui->HoveredId, id_of(c.window, label)) << label;
        }
        // The row is the card's last: its bottom margin below it.
        const float below = float(bottom) - (two->y + ui::theme::Metrics::button_height / 2);
        EXPECT_GE(below, views::kEnlargeMarginY);
        // The allowance is there because find_button returns a point slightly above the button's
        // middle, which makes the measured margin a little larger than the real one.
        EXPECT_LE(below, views::kEnlargeMarginY + 4);
    }
}

TEST(AiEnlargeCard, WithoutAnOpenPhotoNoHoverTextAndAClickSaysOpenAPhotoFirst) {
    VANTOREL_UI_HARNESS(harness, 300, 400);
    CardApp c(harness);
    c.app.open_photo_id.reset();
    harness.frames(1);
    const auto two = c.button("2x");
    // Found once and used for the whole test, since the layout stays the same with or without an
    // open photo.
    ASSERT_TRUE(two);
    harness.move_to(*two);
    harness.frames(2);
    EXPECT_FALSE(tooltip_width(harness)) << "no hover text without an open photo";
    harness.click(*two);
    harness.frames(1);
    EXPECT_EQ(c.app.status_text, "Open a photo first.");
    EXPECT_TRUE(c.app.tasks.empty());
    EXPECT_FALSE(c.app.model_prompt);

    // A photo open but no longer listed counts as none.
    c.app.open_photo_id = c.o.photo + 100;
    c.app.status_text.clear();
    harness.move_to(*two);
    harness.frames(2);
    EXPECT_FALSE(tooltip_width(harness));
    harness.click(*two);
    EXPECT_EQ(c.app.status_text, "Open a photo first.");

    // Both refusals apply here, no photo and a factor that does not exist; the missing photo has
    // to be reported first.
    c.app.open_photo_id.reset();
    c.app.ai_enlarge(3);
    EXPECT_EQ(c.app.status_text, "Open a photo first.") << "no photo is the first refusal";
}

TEST(AiEnlargeCard, TheHoverTextsAndTheSizeLineUseTheTurnedCroppedSize) {
    VANTOREL_UI_HARNESS(harness, 300, 400);
    CardApp c(harness);
    // Only the catalog row changes and the JPEG stays small: the card takes its sizes from the
    // row. reload_photos brings the new values into App.
    exec_sql(c.o.lib.catalog, "UPDATE photo SET width = 2000, height = 6000");
    c.app.reload_photos();
    c.app.open_photo_id = c.o.photo;
    // Turned once, the photo is 6000 x 2000, and half the width leaves 3000 x 2000. That makes
    // 6000 x 4000 at 2x, 12000 x 8000 at 4x and 18000 x 12000 at 6x.
    c.app.recipe.geometry = geometry(1, {0.25f, 0, 0.5f, 1});
    harness.frames(2);
    // The tooltip's text is in the toolkit's default font, the Body style.
    const auto text_width = [&](const std::string& text) {
        // The tooltip window gives no access to its text, so the test compares the drawn width
        // with that of the expected string.
        ImFont* f = ui::theme::font(harness.gui().context(), ui::theme::TextStyle::Body);
        // The maximum width is far beyond any of the texts and a wrap width of 0 turns wrapping
        // off, so this is the length of one unbroken line.
        return f->CalcTextSizeA(f->FontSize, 10000, 0, text.c_str()).x;
    };
    struct Case {
        const char* label;
        const char* tip;
    };
    for (const Case& t : {Case{"2x", "6000 \u00D7 4000 px"}, Case{"4x", "12000 \u00D7 8000 px"},
                          Case{"6x", "18000 \u00D7 12000 px"}}) {
        const auto at = c.button(t.label);
        ASSERT_TRUE(at) << t.label;
        harness.move_to(*at);
        harness.frames(2);
        const auto width = tooltip_width(harness);
        ASSERT_TRUE(width) << t.label;
        EXPECT_NEAR(*width, text_width(t.tip), 1.0f) << t.label;
    }
    EXPECT_EQ(views::open_output_size(c.app), (PixelSize{3000, 2000}));
    EXPECT_EQ(views::pixel_size_text(3000, 2000), "3000 \u00D7 2000 px");
    // The 6x click is refused by the turned, cropped size, 4x is not (the model is missing).
    harness.click(*c.button("6x"));
    // 18000 x 12000 is 216 megapixels and refused, while 4x comes to 96 and passes.
    EXPECT_EQ(c.app.status_text, kTooLargeTry2x);
    EXPECT_FALSE(c.app.model_prompt);
    // Cleared so that the empty text after the next click shows that 4x set no refusal.
    c.app.status_text.clear();
    harness.click(*c.button("4x"));
    EXPECT_EQ(c.app.status_text, "");
    ASSERT_TRUE(c.app.model_prompt);
    EXPECT_EQ(c.app.model_prompt->feature, "Enlarging");
    testing::keep_shot(harness, "enlarge_card_turned_crop");
}

// ---- In the edit view ----

// The edit view of a catalog of JPEGs (32 x 24), the first open, its Tools tab searching for
// "enlarge" so that the card is all the list shows.
struct EditApp {
    Library lib;
    std::vector<std::int64_t> ids;
    std::unique_ptr<ui::App> made;
    testing::UiHarness& h;
    fs::path photo;

    explicit EditApp(testing::UiHarness& harness, std::vector<std::string> names = {"IMG_0042.jpg"}) : h(harness) {
        ids = lib.add_jpegs(names);
        // Resolved through any links, like the output paths that the tests compare.
        photo = fs::canonical(lib.photos / names.at(0));
        auto o = lib.options();
        o.view = ui::ViewMode::Edit;
        auto a = make_app(harness, o);
        EXPECT_TRUE(a);
        made = std::move(*a);
        // As in CardApp, the body captures `this`, so an EditApp must not be moved while its
        // harness draws.
        harness.set_body([this](ui::gui::Gui& gui) { made->ui_frame(gui, {true}); });
        // The photo loads in the background. Waiting until the loaded photo is the open one gives
        // the tests a settled edit view.
        EXPECT_TRUE(drain_until(app(), h.gui(), [&] { return app().source_photo == app().open_photo_id; }));
        // Besides hiding the other tools, this keeps the card near the top of the list, within the
        // 240 points that find_button searches.
        app().tool_search = "enlarge";
        h.frames(3);
    }
    ui::App& app() { return *made; }
    fs::path models() const { return lib.dir / "models"; }
    ImGuiWindow* list() const {
        ImGui::SetCurrentContext(h.gui().context());
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find(ui::views::edit_panel::kToolListId) != std::string_view::npos)
                return w;
        return nullptr;
    }
    std::optional<ImVec2> button(std::string_view label) {
        ImGuiWindow* w = list();
        if (!w) return std::nullopt;
        // The search starts at the top of the list's visible area, while the left edge comes from
        // where its content begins.
        return find_button(h, w->ID, w->DC.CursorStartPos.x + views::kEnlargeMarginX, w->InnerRect.Min.y, label);
    }
    void click(std::string_view label) {
        const auto at = button(label);
        // Leaves only this helper when the button is missing; the calling test runs on with the
        // failure recorded.
        ASSERT_TRUE(at) << label;
        h.click(*at);
        h.frames(1);
    }
    void put_model() {
        fs::create_directories(models());
        // The copy gets the file name that has_upscale_model looks for.
        testing::copy_stand_in("upscale_nearest.onnx", models(), "upscale.onnx");
    }
    // Frames until every task has ended and its files' arrivals are applied.
    bool finish_tasks() {
        // An empty task list also counts as finished, so tests check first that a task or an
        // output name was registered.
        const bool ended = frames_until(h, [&] {
            return std::ranges::none_of(app().tasks, &ui::export_queue::ExportTask::running);
        });
        h.frames(2);
        return ended;
    }
    std::int64_t photos_in_catalog() const { return count_rows(lib.catalog, "SELECT COUNT(*) FROM photo"); }
    std::int64_t rows_with_path(const fs::path& path) const {
        return count_rows(lib.catalog, "SELECT COUNT(*) FROM photo WHERE path = '" + path.string() + "'");
    }
};

TEST(AiEnlargeEditView, TheCardFollowsTheQualityGroupsCardsAndShowsWhileTheSearchIsPartOfItsWords) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    EditApp e(harness);
    // The typed text must be contained in the card's words, ignoring case and blanks at the ends.
    // "enlarge photos" further down shares a word with the card but is not contained as a whole.
    for (const char* search : {"enlarge", "UPSCALE", "ai enl", "  Enl "}) {
        e.app().tool_search = search;
        harness.frames(2);
        EXPECT_TRUE(e.button("2x")) << search;
    }
    e.app().tool_search = "enlarge photos";
    harness.frames(2);
    EXPECT_FALSE(e.button("2x"));
    // With the search empty, the chosen group decides which cards are listed.
    e.app().tool_search.clear();
    e.app().tool_group = static_cast<std::uint8_t>(ToolGroup::Essentials);
    harness.frames(2);
    EXPECT_FALSE(e.button("2x")) << "another group";
    e.app().tool_group = static_cast<std::uint8_t>(ToolGroup::Quality);
    harness.frames(2);
    // Below the last of the group's cards: its label's row lies above the card's buttons.
    ImGuiWindow* w = e.list();
    ASSERT_NE(w, nullptr);
    const auto two = e.button("2x");
    ASSERT_TRUE(two);
    // The ID of the Restore card's label, built as in id_of: the window, then "restore", then
    // "label".
    const ImGuiID last_label = ImHashStr("label", 0, ImHashStr("restore", 0, w->ID));
    std::optional<float> last_y;
    // Walks down to the 2x button and overwrites `last_y` on each hit, so it ends with the lowest
    // point that still hovers the label.
    for (float y = w->InnerRect.Min.y + 2; y < two->y; y += 3) {
        harness.move_to(ImVec2(w->DC.CursorStartPos.x + 60, y));
        if (GImGui->HoveredId == last_label) last_y = y;
    }
    ASSERT_TRUE(last_y) << "the Restore card comes before the Enlarge card";
    EXPECT_LT(*last_y + 20, two->y);
    testing::keep_shot(harness, "enlarge_in_quality_group");
}

TEST(AiEnlargeEditView, RefusalsByTheButtonsAndTheAllowedSizeGoesOnToTheModelCheck) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    EditApp e(harness);
    struct Case {
        std::uint32_t w, h;
        Geometry g;
        const char* button;
        std::optional<std::string_view> status;  // none: allowed, the model prompt opens
    };
    // No model is installed, so an allowed size stops at the prompt and starts no task. The turned
    // 7000 x 5000 case shows that the crop counts: 2500 x 7000 at 2x is 70 megapixels, while the
    // whole photo would be 140.
    const Case cases[] = {
        {7000, 5000, geometry(0), "2x", kTooLarge},
        {7000, 5000, geometry(0), "4x", kTooLargeTry2x},
        {7000, 5000, geometry(0), "6x", kTooLargeTry2x},
        {5000, 5000, geometry(0), "2x", std::nullopt},
        {5000, 5000, geometry(0), "4x", kTooLargeTry2x},
        {7000, 5000, geometry(1, {0, 0, 0.5f, 1}), "2x", std::nullopt},  // 2500 x 7000 at 2x
        {2000, 6000, geometry(1, {0, 0, 0.5f, 1}), "4x", std::nullopt},  // 3000 x 2000 at 4x
        {2000, 6000, geometry(0), "6x", kTooLargeTry2x},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " q" << int(c.g.quarter) << " " << c.button);
        exec_sql(e.lib.catalog, fmt::format("UPDATE photo SET width = {}, height = {}", c.w, c.h));
        e.app().reload_photos();
        e.app().recipe.geometry = c.g;
        // Status and prompt are cleared for each case, or the result of the one before could pass
        // for this one.
        e.app().status_text.clear();
        e.app().model_prompt.reset();
        e.click(c.button);
        if (c.status) {
            EXPECT_EQ(e.app().status_text, *c.status);
            EXPECT_FALSE(e.app().model_prompt);
        } else {
            EXPECT_EQ(e.app().status_text, "");
            ASSERT_TRUE(e.app().model_prompt);
            EXPECT_EQ(e.app().model_prompt->feature, "Enlarging");
        }
        EXPECT_TRUE(e.app().tasks.empty());
    }
    e.app().status_text.clear();
    // Called directly because no button offers a factor of 3.
    e.app().ai_enlarge(3);
    EXPECT_EQ(e.app().status_text, "AI enlarge makes photos 2, 4 or 6 times larger.");
    EXPECT_TRUE(e.app().tasks.empty());
}

TEST(AiEnlargeEditView, AMissingModelOffersTheDownloadAndAShippedFolderStartsTheJob) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    EditApp e(harness);
    // An empty models folder: this build's table cannot download the pack.
    fs::create_directories(e.models());
    e.click("2x");
    ASSERT_TRUE(e.app().model_prompt);
    auto face = e.app().model_prompt_face();
    ASSERT_TRUE(face);
    EXPECT_EQ(face->message, "Enlarging needs 4.9 MB of AI model files that this build cannot download.");
    EXPECT_TRUE(e.app().tasks.empty());
    testing::keep_shot(harness, "enlarge_model_prompt");

    // A folder of the model's name asks as well.
    e.app().model_prompt.reset();
    fs::create_directories(e.models() / "upscale.onnx");
    e.click("4x");
    ASSERT_TRUE(e.app().model_prompt);
    EXPECT_TRUE(e.app().tasks.empty());

    // A store with a download source offers the download.
    BuiltInCopy copy{std::string(64, 'a')};
    store::Source source;
    // Names under .invalid are reserved and never resolve, so the test cannot reach a real server
    // even if a download began.
    source.host = "https://models.invalid";
    source.packs = copy.packs;
    e.app().model_store = store::ModelStore(source);
    e.app().model_prompt.reset();
    e.click("2x");
    face = e.app().model_prompt_face();
    ASSERT_TRUE(face);
    EXPECT_EQ(face->message, "Enlarging needs a 4.9 MB download. It then runs on this computer.");
    EXPECT_TRUE(e.app().tasks.empty());

    // A shipped folder is never offered anything: the job starts and fails with its own error.
    e.app().model_prompt.reset();
    // Also clears away the folder named upscale.onnx from the step above.
    fs::remove_all(e.models());
    fs::create_directories(e.models());
    // An empty file of this name is enough to mark the models folder as shipped with the app.
    std::ofstream(e.models() / "BUNDLED") << "";
    e.click("2x");
    EXPECT_FALSE(e.app().model_prompt);
    ASSERT_EQ(e.app().tasks.size(), 1u);
    EXPECT_EQ(e.app().tasks[0].title, "Enlarging IMG_0042.jpg 2x");
    ASSERT_TRUE(e.finish_tasks());
    {
        auto& log = *e.app().tasks[0].log;
        // The task's worker shares this log, so its mutex is held while reading. The block
        // releases it before more frames are drawn.
        std::lock_guard lock(log.mutex);
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].first, "IMG_0042.jpg");
        EXPECT_EQ(log.entries[0].second, "missing model file: upscale.onnx");
    }
    // A failed enlarge must leave no partly written file beside the photo.
    EXPECT_EQ(names_in(e.lib.photos), std::vector<std::string>{"IMG_0042.jpg"});
}

struct TiffFacts {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0;
};
// A file that cannot be opened gives all zeros, and so does a missing tag, so a bad file shows up
// as a failed comparison in the test.
TiffFacts tiff_facts(const fs::path& path) {
    TiffFacts f;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return f;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFClose(tif);
    return f;
}

TEST(AiEnlargeJob, TheEditedPhotoBecomesA16BitDisplayP3TiffTwiceItsRenderThatJoinsTheLibrary) {
    REQUIRE_RUNTIME();
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    EditApp e(harness);
    e.put_model();
    // Read before the job starts, to compare with the photo's bytes afterwards.
    const std::string original = bytes_of(e.photo);
    const std::int64_t before = e.photos_in_catalog();
    // Half the width of the 32 x 24 photo: a 16 x 24 render.
    e.app().recipe.geometry = geometry(0, {0.25f, 0, 0.5f, 1});
    harness.frames(1);
    EXPECT_EQ(views::open_output_size(e.app()), (PixelSize{16, 24}));
    e.click("2x");
    ASSERT_EQ(e.app().tasks.size(), 1u);
    EXPECT_EQ(e.app().tasks[0].title, "Enlarging IMG_0042.jpg 2x");
    EXPECT_TRUE(e.app().tasks_window_open);
    ASSERT_TRUE(e.finish_tasks());
    const fs::path out = e.lib.photos / "IMG_0042-2x.tif";
    {
        auto& log = *e.app().tasks[0].log;
        std::lock_guard lock(log.mutex);
        // The streamed text is evaluated only when the check fails, so at(0) is not reached on an
        // empty log.
        EXPECT_TRUE(log.entries.empty()) << log.entries.at(0).second;
    }
    EXPECT_EQ(e.app().status_text, "Saved " + fs::canonical(out).string() + " to the library");
    const TiffFacts tiff = tiff_facts(out);
    EXPECT_EQ(tiff.bits, 16);
    // The 16 x 24 render doubled. With the crop ignored it would be 64 x 48.
    EXPECT_EQ(tiff.width, 32u);
    EXPECT_EQ(tiff.height, 48u);
    // Read a second time with the app's own decoder, since the file joins the library and has to
    // open there as well as in libtiff.
    auto decoded = codecs::decode_still(out);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->width, 32u);
    EXPECT_EQ(decoded->height, 48u);
    const auto profile = codecs::icc::profile_of_file(out);
    ASSERT_TRUE(profile);
    EXPECT_EQ(codecs::icc::matching_space(*profile, false), ColorSpace::DisplayP3);
    EXPECT_EQ(e.photos_in_catalog(), before + 1);
    EXPECT_EQ(e.rows_with_path(fs::canonical(out)), 1);
    EXPECT_EQ(bytes_of(e.photo), original) << "the photo's own file is unchanged";
    EXPECT_EQ(names_in(e.lib.photos), (std::vector<std::string>{"IMG_0042-2x.tif", "IMG_0042.jpg"}));
    testing::keep_shot(harness, "enlarge_done");
}

TEST(AiEnlargeJob, EnlargesInFlightNeverShareAFileAndAFileThatAppearsMeanwhileIsKept) {
    REQUIRE_RUNTIME();
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    EditApp e(harness);
    e.put_model();
    const std::int64_t before = e.photos_in_catalog();
    // Two clicks before the first has written its file.
    e.app().ai_enlarge(4);
    e.app().ai_enlarge(4);
    ASSERT_EQ(e.app().enlarge_outputs.size(), 2u);
    EXPECT_EQ(e.app().enlarge_outputs[0].first.filename(), "IMG_0042-4x.tif");
    EXPECT_EQ(e.app().enlarge_outputs[1].first.filename(), "IMG_0042-4x-2.tif");
    // A file turns up under the next name while its enlarge runs: it stays, the enlarge takes -3.
    e.app().ai_enlarge(2);
    const fs::path taken = e.lib.photos / "IMG_0042-2x.tif";
    ASSERT_EQ(e.app().enlarge_outputs.back().first, fs::canonical(e.lib.photos) / "IMG_0042-2x.tif");
    {
        // O_EXCL makes the open fail if the enlarge has already written the file. The test then
        // stops with a clear message and does not overwrite the result it wants to check.
        const int fd = ::open(taken.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << "the enlarge wrote before the test could: " << std::strerror(errno);
        ASSERT_EQ(::write(fd, "mine", 4), 4);
        ::close(fd);
    }
    // The name was free when it was chosen and is taken by the time of writing, so the job itself
    // has to move on to -2x-2 and leave the other file alone.
    ASSERT_TRUE(e.finish_tasks());
    EXPECT_EQ(names_in(e.lib.photos), (std::vector<std::string>{"IMG_0042-2x-2.tif", "IMG_0042-2x.tif",
                                                                 "IMG_0042-4x-2.tif", "IMG_0042-4x.tif",
                                                                 "IMG_0042.jpg"}));
    EXPECT_EQ(bytes_of(taken), "mine");
    const fs::path folder = fs::canonical(e.lib.photos);
    for (const char* name : {"IMG_0042-4x.tif", "IMG_0042-4x-2.tif", "IMG_0042-2x-2.tif"}) {
        EXPECT_EQ(e.rows_with_path(folder / name), 1) << name;
        EXPECT_EQ(tiff_facts(folder / name).bits, 16) << name;
    }
    EXPECT_EQ(e.rows_with_path(folder / "IMG_0042-2x.tif"), 0) << "the file that appeared is not added";
    // Two enlarges at 4x and one at 2x; the file made by the test is not counted.
    EXPECT_EQ(e.photos_in_catalog(), before + 3);
    // Four times the 32 pixels of the JPEG's width.
    EXPECT_EQ(tiff_facts(folder / "IMG_0042-4x.tif").width, 128u);

    // The tasks have ended: their names are free again and the files on disk decide.
    e.app().ai_enlarge(4);
    // One entry and not four: those of the ended tasks are gone. The next name then follows from
    // the disk, where -4x and -4x-2 exist.
    ASSERT_EQ(e.app().enlarge_outputs.size(), 1u);
    EXPECT_EQ(e.app().enlarge_outputs[0].first.filename(), "IMG_0042-4x-3.tif");
    ASSERT_TRUE(e.finish_tasks());
}

// A photo folder that cannot be written (a read-only mount in a private mount namespace, which
// even the superuser cannot write): the task fails with the writer's error, nothing is left
// behind, the photo and the catalog are as they were and the name is free again.
constexpr const char* kReadOnlyFolder = "VANTOREL_TEST_ENLARGE_READ_ONLY";

// Runs twice. Without the environment variable it starts itself again in a private mount
// namespace, with the variable naming the folder to mount on; with the variable set it does the
// real work there. The mounts therefore stay invisible to the rest of the system.
TEST(AiEnlargeJob, AFolderThatCannotBeWrittenFailsInTheTasksWindowAndLosesNothing) {
    if (const char* folder = std::getenv(kReadOnlyFolder)) {
        REQUIRE_RUNTIME();
        // Mounted writable at first, because the photo has to be put there. The same mount is made
        // read-only further down.
        ASSERT_EQ(::mount("tmpfs", folder, "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        // Unmounts on every way out, a failed ASSERT included. It is declared before the harness
        // and the app, so it is destroyed after them, once they no longer use the folder.
        struct Unmount {
            const char* folder;
            ~Unmount() { ::umount(folder); }
        } unmount{folder};
        VANTOREL_UI_HARNESS(harness, 1440, 900);
        Library lib;
        // Only the photos move to the mount. The catalog and the models stay in lib.dir, which can
        // still be written.
        lib.photos = folder;
        const auto ids = lib.add_jpegs({"IMG_0042.jpg"});
        ASSERT_EQ(ids.size(), 1u);
        ASSERT_EQ(::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
        // Permission bits do not stop the superuser, but a read-only file system does, and access
        // reports that too.
        ASSERT_NE(::access(folder, W_OK), 0) << "the folder is still writable";
        const std::string original = bytes_of(fs::path(folder) / "IMG_0042.jpg");
        auto o = lib.options();
        o.view = ui::ViewMode::Edit;
        auto a = make_app(harness, o);
        ASSERT_TRUE(a);
        ui::App& app = **a;
        harness.set_body([&](ui::gui::Gui& gui) { app.ui_frame(gui, {true}); });
        ASSERT_TRUE(drain_until(app, harness.gui(), [&] { return app.source_photo == app.open_photo_id; }));
        fs::create_directories(lib.dir / "models");
        testing::copy_stand_in("upscale_nearest.onnx", lib.dir / "models", "upscale.onnx");
        const std::int64_t before = count_rows(lib.catalog, "SELECT COUNT(*) FROM photo");
        app.ai_enlarge(2);
        ASSERT_EQ(app.tasks.size(), 1u);
        ASSERT_TRUE(frames_until(harness, [&] { return !app.tasks[0].running(); }));
        harness.frames(2);
        {
            std::lock_guard lock(app.tasks[0].log->mutex);
            ASSERT_EQ(app.tasks[0].log->entries.size(), 1u);
            EXPECT_EQ(app.tasks[0].log->entries[0].first, "IMG_0042.jpg");
            EXPECT_NE(app.tasks[0].log->entries[0].second.find("Read-only file system"), std::string::npos)
                << app.tasks[0].log->entries[0].second;
        }
        testing::keep_shot(harness, "enlarge_read_only_folder");
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"IMG_0042.jpg"});
        EXPECT_EQ(bytes_of(fs::path(folder) / "IMG_0042.jpg"), original);
        EXPECT_EQ(count_rows(lib.catalog, "SELECT COUNT(*) FROM photo"), before);
        EXPECT_FALSE(app.status_text.starts_with("Saved"));
        // The failed task's name is free again.
        app.ai_enlarge(2);
        // The failed task's entry is gone and nothing was written, so the plain name is handed out
        // again without a number.
        ASSERT_EQ(app.enlarge_outputs.size(), 1u);
        EXPECT_EQ(app.enlarge_outputs[0].first.filename(), "IMG_0042-2x.tif");
        // The second task is waited for so that it is not still running when the app and the mount
        // go away. Its result is not checked.
        ASSERT_TRUE(frames_until(harness, [&] { return !app.tasks[1].running(); }));
        return;
    }
    testing::TempDir dir("vantorel-enlarge-read-only");
    // Has to match the suite and test name above exactly, so renaming the test means changing this
    // string as well.
    auto result = testing::run_in_private_mount("AiEnlargeJob.AFolderThatCannotBeWrittenFailsInTheTasksWindowAndLosesNothing",
                                                kReadOnlyFolder, dir.path());
    // Where no private namespace can be set up, the test is skipped with the reason.
    if (!result) GTEST_SKIP() << result.error();
    EXPECT_EQ(result->status, 0) << "the run in the private mount namespace failed: " << result->out << result->err;
    // An exit status of 0 would also come from a name that matches no test, so the output must
    // show that one test ran and passed.
    EXPECT_NE(result->out.find("[  PASSED  ] 1 test"), std::string::npos) << result->out;
    // What was mounted existed only inside the namespace; the folder beneath it must have received
    // no files.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace vantorel::ui_test
