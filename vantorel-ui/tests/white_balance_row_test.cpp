/*
 * Checks the white balance row: its temperature arithmetic, preset matching, the grey-world
 * estimate, and the row as the user clicks it. The pure functions are tested on tables of numbers.
 * For the rest, BalanceCard opens a uniformly coloured picture in the app, rebuilds the ImGui IDs
 * of the row's controls and finds them by moving the pointer. Clicks then have to arrive as
 * parameters of the "balance" edit, as history rows or as a status text. Positions and edit
 * pointers are looked up again where a click may have changed them.
 */
#include "vantorel/ui/views/edit/white_balance_row.hpp"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "mixer_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/contract/temperature.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/views/edit/tools_tab.hpp"

namespace vantorel::ui_test {
namespace {

namespace panel = ui::views::edit_panel;

// Computes an ID as ImGui does for a label under a given parent ID, so a control can be recognised
// from outside the code that draws it.
ImGuiID hash(std::string_view text, ImGuiID seed) { return ImHashStr(text.data(), text.size(), seed); }

// ---- The temperature scale and the presets ----

TEST(WhiteBalanceScale, PresetTempsRelativeToTheCameraWithinTheReachableRange) {
    // The slider value depends on both temperatures: 5200 K is -10.1 for a camera at 5500 K, but
    // 55.44 for one at 3200 K, and equal temperatures give 0. Kelvins are held between 2000 and
    // 50000, so 1000 and 0 give the same -84.98 as 2000. The tight tolerance shows that results
    // are rounded to two decimals.
    struct Case {
        double kelvin, camera, temp;
    };
    const Case cases[] = {
        {5200, 5500, -10.1},   {6000, 5500, 14.09},  {7000, 5500, 29.35}, {2850, 5500, -64.95},
        {4000, 5500, -41.34},  {5500, 5500, 0},      {2000, 5500, -84.98}, {50000, 5500, 63.68},
        {1000, 5500, -84.98},  {90000, 5500, 63.68}, {0, 5500, -84.98},    {5200, 3200, 55.44},
        {2850, 3200, -29.06},  {3200, 3200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} K for a camera at {} K", c.kelvin, c.camera));
        EXPECT_NEAR(panel::temp_for_kelvin(c.kelvin, c.camera), c.temp, 1e-9);
    }
    // Never beyond the slider, whatever the camera.
    for (const double camera : {1200.0, 2000.0, 9000.0, 60000.0})
        for (const double kelvin : {1000.0, 2000.0, 5000.0, 50000.0, 80000.0}) {
            const double t = panel::temp_for_kelvin(kelvin, camera);
            EXPECT_GE(t, -100) << camera << " " << kelvin;
            EXPECT_LE(t, 100) << camera << " " << kelvin;
        }
}

TEST(WhiteBalanceScale, TheInverseStopsAtTheEndsAndUndoesTheShift) {
    // A shift of 480 either way corresponds to the slider's ends at 100 and -100. Larger shifts
    // stop there, so the inverse cannot return a value the slider could not hold.
    EXPECT_EQ(panel::temp_of_shift(480), 100);
    EXPECT_EQ(panel::temp_of_shift(10000), 100);
    EXPECT_EQ(panel::temp_of_shift(-480), -100);
    EXPECT_EQ(panel::temp_of_shift(-1e9), -100);
    for (const double v : {-99.5, -40.0, -0.25, 0.0, 3.0, 63.68, 99.9}) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(panel::temp_of_shift(temperature_shift(v)), v, 1e-9);
    }
    // Compared exactly, since a result just under 100 would mean that the end of the slider is not
    // reached.
    EXPECT_EQ(panel::temp_of_shift(temperature_shift(100)), 100) << "exactly the shift of 100: 480";
}

TEST(WhiteBalancePresets, TheMenuReadsTheFirstMatchWithinTolerance) {
    // A preset matches when temp and tint both lie less than 0.05 from its values. -10.06 is 0.04
    // from Daylight's -10.1 and matches, -10.16 is 0.06 away and reads Custom. Fluorescent also
    // wants a tint of 14, so its temperature alone is not enough. The camera counts as well: 0 is
    // "As shot" at 5500 K and at 3200 K, but Flash has a value of its own only at the latter.
    struct Case {
        double temp, tint, camera;
        std::string_view label;
    };
    const Case cases[] = {
        {0, 0, 5500, "As shot"},        {0, 0.04, 5500, "As shot"},      {0, 0.05, 5500, "Custom"},
        {0.049, -0.049, 5500, "As shot"}, {-10.1, 0, 5500, "Daylight"},  {-10.06, 0, 5500, "Daylight"},
        {-10.16, 0, 5500, "Custom"},    {14.09, 0, 5500, "Cloudy"},      {29.35, 0.02, 5500, "Shade"},
        {-64.95, 0, 5500, "Tungsten"},  {-41.34, 14, 5500, "Fluorescent"}, {-41.34, 13.9, 5500, "Custom"},
        {-41.34, 0, 5500, "Custom"},    {0, 0, 3200, "As shot"},         {55.44, 0, 3200, "Daylight"},
        {panel::temp_for_kelvin(5500, 3200), 0, 3200, "Flash"},          {12, 3, 5500, "Custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} at {} K", c.temp, c.tint, c.camera));
        EXPECT_EQ(panel::matching_wb_preset(c.temp, c.tint, c.camera), c.label);
    }
    // At 5500 K "Flash" is "As shot": it is never shown.
    for (double temp = -100; temp <= 100; temp += 0.01)
        ASSERT_NE(panel::matching_wb_preset(temp, 0, 5500), "Flash") << temp;
}

// ---- The grey-world estimate ----

std::vector<std::uint8_t> uniform(std::size_t pixels, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The pixels are RGBA with full opacity, the layout the estimate and the PNG writer take.
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < pixels; ++i) out.insert(out.end(), {r, g, b, 255});
    return out;
}

// A pixel is usable if no channel exceeds 245 and at least one reaches 12; fewer than 16 usable
// pixels give no estimate. The last case has a red of exactly 245, so it still counts. Equal red
// and blue leave temp at 0, as in the green-heavy case, where only tint moves.
TEST(WhiteBalanceAuto, TheGreyWorldShiftOfUsablePixels) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> rgba;
        std::optional<panel::WbShift> want;
    };
    std::vector<std::uint8_t> mixed = uniform(16, 60, 80, 160);
    // Adds five clipped and five dark pixels to the sixteen usable ones. The expected shift is the
    // same as for the sixteen alone, so any weight given to the extra pixels would show.
    for (const auto& skip : {uniform(5, 250, 10, 10), uniform(5, 11, 11, 11)}) mixed.insert(mixed.end(), skip.begin(), skip.end());
    mixed.push_back(1);  // a part of a pixel is no pixel
    const Case cases[] = {
        {"blue-heavy: warmer", uniform(16, 60, 80, 160), panel::WbShift{31.37, -11}},
        {"green-heavy: more magenta", uniform(20, 80, 160, 80), panel::WbShift{0, 28}},
        {"neutral", uniform(20, 120, 120, 120), panel::WbShift{0, 0}},
        {"clipped and dark pixels are left out", mixed, panel::WbShift{31.37, -11}},
        {"fifteen pixels are too few", uniform(15, 60, 80, 160), std::nullopt},
        {"every pixel has a channel above 245", uniform(64, 246, 100, 100), std::nullopt},
        {"every pixel is below 12", uniform(64, 11, 3, 0), std::nullopt},
        {"empty", {}, std::nullopt},
        {"far off: clamped", uniform(16, 245, 0, 0), panel::WbShift{-76.86, -43}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panel::grey_world_shift(c.rgba), c.want);
    }
}

// ---- The row in the White balance card ----

template <std::uint8_t R, std::uint8_t G, std::uint8_t B>
void write_uniform(const std::filesystem::path& path) {
    // The colour is a template argument so that each instance is a plain function, which can be
    // passed as the writer pointer BalanceCard takes; a capturing lambda could not.
    constexpr std::uint32_t w = 300, h = 200;
    const std::vector<std::uint8_t> rgba = uniform(std::size_t{w} * h, R, G, B);
    ExportOptions o;
    o.format = ExportFormat::Png;
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, o));
}

// The White balance card of the Tools tab, open from the start.
struct BalanceCard {
    // Declared before the reference app, which binds to an object a owns: members are initialised
    // in the order of declaration.
    MixerApp a;
    ui::App& app;
    testing::UiHarness& h;

    BalanceCard(testing::UiHarness& harness, void (*write)(const std::filesystem::path&))
        : a(harness, write, "w.png"), app(*a.app), h(harness) {
        // Two frames lay the card out, so the list window exists and is active before a test looks
        // for it.
        h.frames(2);
    }
    ImGuiWindow* list() const {
        // ImGui builds a child window's name from its parent's name and an ID, hence the search
        // for a part of the name. Windows that are no longer drawn stay in the array, so Active is
        // tested as well. Returns null when the list is not on screen.
        ImGui::SetCurrentContext(h.gui().context());
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find(panel::kToolListId) != std::string_view::npos) return w;
        return nullptr;
    }
    // The ID under which the card's controls are hashed. It reads the list's ID without a check,
    // so it may be used only while the list is shown.
    ImGuiID scope() const { return hash("balance", list()->ID); }
    ImGuiID combo() const { return hash("##wb_preset", scope()); }
    ImGuiID eyedropper() const {
        // Follows an integer pushed on the ID stack: its bytes are hashed with the card's scope as
        // seed, and the button's label is hashed on top of that.
        const int n = static_cast<int>(ui::icons::Icon::Eyedropper);
        return hash("##icon", ImHashData(&n, sizeof n, scope()));
    }
    // The combo's middle, found down the list's left side, and the eyedropper right of it.
    std::optional<ImVec2> find(ImGuiID id, float dx) {
        ImGuiWindow* w = list();
        if (!w) return std::nullopt;
        const float x = w->DC.CursorStartPos.x + dx;
        // Starts inside the visible part of the list and moves down by 2 pixels. The first hit is
        // just under the item's upper edge, so 3 is added to get a point well inside it.
        for (float y = w->InnerRect.Min.y + 1; y < w->InnerRect.Max.y; y += 2) {
            h.move_to(ImVec2(x, y));
            if (GImGui->HoveredId == id) return ImVec2(x, y + 3);
        }
        return std::nullopt;
    }
    // Opens the drop-down and gives its entries from the top, with their middles.
    std::vector<ImVec2> open_menu(ImVec2 combo_at) {
        h.click(combo_at);
        h.frames(2);
        std::vector<ImVec2> entries;
        ImGuiID last = 0;
        // Starts 8 pixels below the click and passes over what is left of the combo itself. An
        // entry is recorded when the hovered ID changes. Gaps without an ID do not reset last, so
        // one entry cannot be counted twice in a row. Each point lies 4 pixels under the first
        // hit.
        for (float y = combo_at.y + 8; y < combo_at.y + 300; y += 2) {
            h.move_to(ImVec2(combo_at.x, y));
            const ImGuiID id = GImGui->HoveredId;
            if (id && id != last && id != combo()) entries.emplace_back(combo_at.x, y + 4);
            if (id) last = id;
        }
        return entries;
    }
    // Points into the recipe's edit list, so it is good only until that list changes; the tests
    // fetch it again after a click. Null means that there is no such edit yet.
    const Edit* balance() const {
        const auto i = ui::first_edit_of(app.recipe.edits, "balance");
        return i ? &app.recipe.edits[*i] : nullptr;
    }
    double param(const char* key) const {
        const json::Value* v = balance() ? balance()->params.find(key) : nullptr;
        // Requires a float and not merely a number, because an integer 0 could compare differently
        // from the defaults. A missing value becomes NaN, which equals nothing, so the caller's
        // comparison fails too.
        EXPECT_TRUE(v && v->as_number() && v->as_number()->kind() == json::Number::Kind::Float) << key;
        return v && v->as_number() ? v->as_number()->to_f64() : std::nan("");
    }
};

// Follows one edit through three choices: Daylight creates it, "As shot" brings it back to neutral
// without removing it, and Fluorescent enables it after it was switched off. -10.1 is the 5200 K
// value for a camera at 5500 K, so that is the temperature assumed for this PNG.
TEST(WhiteBalanceRow, APresetChosenByClicksMakesTheEditAtTheDefaultsAndTheMenuReadsIt) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    BalanceCard c(harness, write_uniform<120, 120, 120>);
    ASSERT_TRUE(c.a.ready());
    ASSERT_TRUE(c.list());
    ASSERT_FALSE(c.balance());
    const auto combo = c.find(c.combo(), 40);
    ASSERT_TRUE(combo);
    testing::keep_shot(harness, "wb_row_as_shot");
    const std::size_t steps = c.app.history_rows.size();
    const std::vector<ImVec2> entries = c.open_menu(*combo);
    testing::keep_shot(harness, "wb_row_menu");
    ASSERT_EQ(entries.size(), 8u) << "seven presets and Auto";
    harness.click(entries[1]);  // Daylight
    harness.frames(2);
    const Edit* b = c.balance();
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->enabled);
    EXPECT_EQ(c.param("temp"), -10.1);
    EXPECT_EQ(c.param("tint"), 0.0);
    // The whole parameter object is compared, so a preset may set temp and tint but has to leave
    // the other parameters at their defaults.
    json::Object want = tools::default_params("balance");
    want.insert_or_assign("temp", -10.1);
    want.insert_or_assign("tint", 0.0);
    EXPECT_EQ(b->params, want);
    // One choice is one history step, although it sets two parameters. The newest step stands at
    // the front.
    ASSERT_EQ(c.app.history_rows.size(), steps + 1);
    EXPECT_EQ(c.app.history_rows.front().label, "White balance: Daylight");
    // The menu now reads "Daylight" and shows it selected; "As shot" puts 0 back as floats.
    ImGui::SetCurrentContext(harness.gui().context());
    EXPECT_EQ(panel::matching_wb_preset(c.param("temp"), c.param("tint"), 5500), "Daylight");
    const std::vector<ImVec2> again = c.open_menu(*combo);
    ASSERT_EQ(again.size(), 8u);
    harness.click(again[0]);
    harness.frames(2);
    EXPECT_EQ(c.param("temp"), 0.0);
    EXPECT_EQ(c.app.history_rows.front().label, "White balance: As shot");
    EXPECT_FALSE(c.app.recipe.edits.empty());
    EXPECT_TRUE(tools::is_neutral("balance", c.balance()->params)) << "floats compare as the neutral defaults";
    // Switched off, a preset switches it on again.
    c.app.recipe.edits[*ui::first_edit_of(c.app.recipe.edits, "balance")].enabled = false;
    // The edit was changed directly and not through the interface, so the change is committed by
    // hand to give the history this state before the next click.
    c.app.commit_history("off");
    harness.frames(1);
    const std::vector<ImVec2> third = c.open_menu(*combo);
    ASSERT_EQ(third.size(), 8u);
    harness.click(third[5]);  // Fluorescent
    harness.frames(2);
    EXPECT_TRUE(c.balance()->enabled);
    EXPECT_EQ(c.param("temp"), -41.34);
    EXPECT_EQ(c.param("tint"), 14.0);
    EXPECT_EQ(c.app.history_rows.front().label, "White balance: Fluorescent");
}

TEST(WhiteBalanceRow, AutoWarmsABlueHeavyPreviewAndKeepsMovingWhileItLeans) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    BalanceCard c(harness, write_uniform<60, 80, 160>);
    ASSERT_TRUE(c.a.ready());
    const auto combo = c.find(c.combo(), 40);
    ASSERT_TRUE(combo);
    // Taken before the click, from the same preview pixels the button will see; once the edit is
    // applied the preview changes and would give another shift.
    const auto expected = panel::grey_world_shift(c.app.preview_copies.preview_pixels);
    ASSERT_TRUE(expected);
    EXPECT_GT(expected->temp, 25);
    std::vector<ImVec2> entries = c.open_menu(*combo);
    ASSERT_EQ(entries.size(), 8u);
    harness.click(entries[7]);
    harness.frames(3);
    ASSERT_TRUE(c.balance());
    // With no edit yet the shift is added to 0, so the parameters equal the estimate exactly.
    EXPECT_EQ(c.param("temp"), expected->temp);
    EXPECT_EQ(c.param("tint"), expected->tint);
    EXPECT_EQ(c.app.history_rows.front().label, "White balance: Auto");
    const double first = c.param("temp");
    entries = c.open_menu(*combo);
    ASSERT_EQ(entries.size(), 8u);
    harness.click(entries[7]);
    harness.frames(3);
    // The second press measures the preview with the first correction in it and goes on from
    // there. A press that replaced the old value with the new, smaller estimate could end up
    // lower.
    EXPECT_GT(c.param("temp"), first) << "the warmer preview still leans blue";
}

TEST(WhiteBalanceRow, AutoAddsMagentaToAGreenHeavyPreview) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    BalanceCard c(harness, write_uniform<80, 160, 80>);
    ASSERT_TRUE(c.a.ready());
    const auto combo = c.find(c.combo(), 40);
    ASSERT_TRUE(combo);
    for (int press = 0; press < 2; ++press) {
        // On the first press there is no edit, and param would report a missing value, so the
        // start is taken as 0. The tint has to grow on both presses.
        const double before = c.balance() ? c.param("tint") : 0.0;
        const std::vector<ImVec2> entries = c.open_menu(*combo);
        ASSERT_EQ(entries.size(), 8u);
        harness.click(entries[7]);
        harness.frames(3);
        EXPECT_GT(c.param("tint"), before) << press;
    }
}

TEST(WhiteBalanceRow, AutoWithoutUsablePixelsOnlySaysSo) {
    // Covers both ways for a pixel to be unusable: 252 lies above the limit of 245, and 4 is below
    // 12 in every channel.
    for (const bool clipped : {true, false}) {
        SCOPED_TRACE(clipped ? "clipped" : "black");
        VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
        BalanceCard c(harness, clipped ? write_uniform<252, 252, 252> : write_uniform<4, 4, 4>);
        ASSERT_TRUE(c.a.ready());
        const auto combo = c.find(c.combo(), 40);
        ASSERT_TRUE(combo);
        // A copy, so the comparison after the click sees any change to the recipe. The press must
        // add neither an edit nor a history step, only the status text.
        const Recipe before = c.app.recipe;
        const std::size_t steps = c.app.history_rows.size();
        const std::vector<ImVec2> entries = c.open_menu(*combo);
        ASSERT_EQ(entries.size(), 8u);
        harness.click(entries[7]);
        harness.frames(2);
        EXPECT_EQ(c.app.status_text, panel::kWbNoNeutral);
        EXPECT_EQ(c.app.recipe, before);
        EXPECT_EQ(c.app.history_rows.size(), steps);
    }
}

TEST(WhiteBalanceRow, TheEyedropperButtonFlipsTheFlagAndShowsIt) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    BalanceCard c(harness, write_uniform<120, 120, 120>);
    ASSERT_TRUE(c.a.ready());
    ImGuiWindow* list = c.list();
    ASSERT_TRUE(list);
    const auto combo = c.find(c.combo(), 40);
    ASSERT_TRUE(combo);
    // At the row's right end.
    std::optional<ImVec2> button;
    // Searches leftwards from the right edge of the content at the combo's height, for 60 pixels
    // at most. The first hit is the button's right edge, so the click point is moved 4 pixels in.
    for (float x = list->WorkRect.Max.x - 1; x > list->WorkRect.Max.x - 60 && !button; x -= 1) {
        harness.move_to(ImVec2(x, combo->y));
        if (GImGui->HoveredId == c.eyedropper()) button = ImVec2(x - 4, combo->y);
    }
    ASSERT_TRUE(button);
    const auto& p = ui::theme::dark_palette();
    // The pointer is moved away before pixels are counted, so that a hover highlight cannot be
    // taken for the selected look. This is repeated before the later counts.
    harness.move_to(ImVec2(10, 10));
    harness.frames(1);
    const auto accent_pixels = [&] {
        int n = 0;
        // Reaches further left than right because the click point lies near the button's right
        // edge. The tolerance of 30 also accepts accent pixels softened by smoothing.
        for (int dy = -8; dy <= 8; ++dy)
            for (int dx = -12; dx <= 8; ++dx)
                n += harness.pixel(std::uint32_t(button->x + dx), std::uint32_t(button->y + dy))
                         .near(testing::pixel_of(p.accent), 30);
        return n;
    };
    EXPECT_EQ(accent_pixels(), 0);
    harness.click(*button);
    harness.frames(1);
    EXPECT_TRUE(c.app.edit.picking_white_balance);
    harness.move_to(ImVec2(10, 10));
    harness.frames(1);
    EXPECT_GT(accent_pixels(), 4) << "drawn selected in the accent";
    testing::keep_shot(harness, "wb_row_eyedropper");
    harness.click(*button);
    harness.frames(1);
    EXPECT_FALSE(c.app.edit.picking_white_balance);
    // Setting the flag directly shows that the button draws from the app's state and keeps none of
    // its own.
    c.app.edit.picking_white_balance = true;
    harness.move_to(ImVec2(10, 10));
    harness.frames(1);
    EXPECT_GT(accent_pixels(), 4) << "the flag set elsewhere shows too";
}

}  // namespace
}  // namespace vantorel::ui_test
