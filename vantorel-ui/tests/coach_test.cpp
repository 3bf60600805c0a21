/*
 * Tests the coach against a running app: how the finished preview and the recipe's current balance
 * turn into a list of steps, and how the panel walks through that list. The early tests place
 * pixels directly into the app's preview copies and call the suggestion and refresh functions; the
 * panel tests draw frames through a UI harness and click what was drawn. The later ones render
 * real previews on the engine and check that an applied step lessens the measured cast. Shared
 * state lives in the app: the steps, the marks by title, the photo they belong to and the refresh
 * flag. Pixels and the pending-render flag must be set before the frame or call that reads them.
 */
#include "vantorel/ui/views/edit/coach.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::ui_test {
namespace {

using ui::CoachStatus;
using ui::CoachStep;

// Used both as the side of a default card and as the preview size that `preview` reports, so the
// two stay in step.
constexpr std::uint32_t kSide = 32;

// A grey card of the colour filling the whole picture, as 8-bit RGBA.
std::vector<std::uint8_t> card(std::array<std::uint8_t, 3> c, std::uint32_t side = kSide) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t i = 0; i < side * side; ++i) px.insert(px.end(), {c[0], c[1], c[2], 255});
    return px;
}
// Its tint cast is (140 - 110) x 90 / 255 = 10.59, rounded to 11, and its temperature cast is 0
// because red equals blue.
const std::array<std::uint8_t, 3> kMagentaCard{140, 110, 140};
// The histogram steps of a flat mid-tone card of muted colour, after any white-balance step.
const std::string kPunch = "Add tonal punch", kBoost = "Boost subtle color";

// The open photo with a finished preview of the pixels.
void preview(ui::App& app, std::vector<std::uint8_t> pixels) {
    // The size is fixed at kSide x kSide, so the pixels passed in must be a picture of that size.
    app.preview_copies.preview_pixels = std::move(pixels);
    app.preview_copies.preview_width = kSide;
    app.preview_copies.preview_height = kSide;
    const std::vector<std::uint8_t> black(4, 0);
    // The texture is a single black pixel, as the suggestions come from the copied pixels. What
    // counts is the photo id stored with it, taken from the photo open now: open the photo first,
    // then call this.
    app.display_texture = ui::ShownTexture{app.engine->upload_rgba8(1, 1, black), nullptr, app.open_photo_id.value_or(0), 1, 1};
    // Marks the preview as finished. A test that wants a pending render has to set the flag again
    // after this call.
    app.preview_dirty = false;
}

std::vector<std::string> titles(const std::vector<CoachStep>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) out.push_back(s.title);
    return out;
}

TEST(CoachSuggestions, WhiteBalanceStepFromThePreviewAndTheOpenBalanceEdit) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness);
    ui::App& app = *o.app;
    // The masked and the disabled balance edits are not the current one.
    app.recipe.edits.push_back(Edit::new_("balance", json::Object::from_members({{"tint", 50.0}})));
    app.recipe.edits.back().mask = Mask{};
    app.recipe.edits.push_back(Edit::new_("balance", json::Object::from_members({{"tint", 40.0}})));
    app.recipe.edits.back().enabled = false;
    app.recipe.edits.push_back(Edit::new_("balance", json::Object::from_members({{"temp", 4.0}, {"tint", 3.0}})));
    // Had the masked or the disabled edit been taken, the tint would read 50 or 40 instead of 3.
    EXPECT_EQ(ui::current_balance(app.recipe), (std::pair{4.0, 3.0}));

    app.coach_status = {{"Old", CoachStatus::Applied}};
    // An id other than the open photo's makes the old mark belong to another photo, so it has to
    // be cleared.
    app.coach_photo = o.photo + 1;
    app.coach_refresh = true;
    preview(app, card(kMagentaCard));
    ui::coach_suggestions(app, 0);
    ASSERT_EQ(titles(app.coach_steps), (std::vector<std::string>{"Remove the magenta tint", kPunch, kBoost}));
    // The correction starts from the open edit's values, not from zero: tint 3 minus the cast of
    // 11 gives -8, and temp stays 4 because the card has no temperature cast.
    EXPECT_EQ(app.coach_steps[0].params.find("tint")->as_number()->to_f64(), 3.0 - 11.0);
    EXPECT_EQ(app.coach_steps[0].params.find("temp")->as_number()->to_f64(), 4.0);
    EXPECT_TRUE(app.coach_status.empty()) << "another photo was coached before";
    EXPECT_EQ(app.coach_photo, o.photo);
    EXPECT_FALSE(app.coach_refresh);

    // Same photo: the marks stay; a neutral preview proposes no white-balance step.
    app.coach_status = {{"Old", CoachStatus::Skipped}};
    // Grey 120 has no cast but is as flat and muted as the magenta card, so the two histogram
    // steps remain.
    preview(app, card({120, 120, 120}));
    ui::coach_suggestions(app, 0);
    EXPECT_EQ(titles(app.coach_steps), (std::vector<std::string>{kPunch, kBoost}));
    EXPECT_EQ(app.coach_status.size(), 1u);
}

TEST(CoachSuggestions, HistogramSuggestionsFollowTheWhiteBalanceStepAsSteps) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness);
    ui::App& app = *o.app;
    // A dark card with a magenta cast: its surfaces still read as grey, and it is dark and flat.
    preview(app, card({100, 72, 100}));
    ui::coach_suggestions(app, 0);
    // The tint cast is 28 x 90 / 255 = 9.88, rounded to 10, enough for a white-balance step. That
    // step comes first, ahead of the histogram ones.
    ASSERT_EQ(titles(app.coach_steps),
              (std::vector<std::string>{"Remove the magenta tint", "Lift exposure & shadows", kPunch, kBoost}));
    const CoachStep& lift = app.coach_steps[1];
    EXPECT_EQ(lift.tool, "light");
    EXPECT_EQ(lift.detail, "Overall brightness is low (31% mid-luma); lifting exposure brings back detail.");
    EXPECT_EQ(lift.params, json::Object::from_members({{"exposure", 0.3}, {"shadows", 28.0}}));
    EXPECT_EQ(app.coach_steps[3].tool, "color");
    EXPECT_EQ(app.coach_steps[3].params, json::Object::from_members({{"vibrance", 24.0}}));

    // A saturated, contrasty preview: no cast step and the fallback suggestion alone.
    std::vector<std::uint8_t> px;
    // Runs of four equal pixels make the sampled ones cycle through 20 values: one white, one
    // black and 18 green. White and black give the contrast and green the saturation. Green is too
    // colourful to pass as grey, and pure white and black are not usable for the cast, so no
    // white-balance step appears.
    for (std::uint32_t i = 0; i < kSide * kSide; ++i) {
        const std::uint32_t k = (i / 4) % 20;  // every fourth pixel is sampled
        const std::array<std::uint8_t, 3> c = k == 0 ? std::array<std::uint8_t, 3>{255, 255, 255}
                                            : k == 1 ? std::array<std::uint8_t, 3>{0, 0, 0}
                                                     : std::array<std::uint8_t, 3>{60, 200, 60};
        px.insert(px.end(), {c[0], c[1], c[2], 255});
    }
    preview(app, std::move(px));
    ui::coach_suggestions(app, 0);
    ASSERT_EQ(titles(app.coach_steps), std::vector<std::string>{"Subtle micro-contrast"});
    EXPECT_EQ(app.coach_steps[0].tool, "structure");
    EXPECT_EQ(app.coach_steps[0].detail, "Exposure and balance look solid; gentle structure brings out fine texture.");
}

TEST(CoachRefreshSteps, OldStepsStayAfterTheFreshOnesOnTheSamePhotoOnly) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness, {"a.jpg", "b.jpg"});
    ui::App& app = *o.app;
    preview(app, card(kMagentaCard));
    ui::coach_refresh_steps(app, 0);
    ASSERT_EQ(titles(app.coach_steps), (std::vector<std::string>{"Remove the magenta tint", kPunch, kBoost}));

    // A step the second rebuild no longer proposes stays after the fresh ones; one proposed by
    // both is listed once, in its fresh place.
    app.coach_steps.insert(app.coach_steps.begin(), CoachStep{"Lift exposure & shadows", "", "light", {}});
    ui::coach_refresh_steps(app, 0);
    EXPECT_EQ(titles(app.coach_steps), (std::vector<std::string>{"Remove the magenta tint", kPunch, kBoost,
                                                                 "Lift exposure & shadows"}));

    // Another photo: its suggestions alone.
    app.coach_status = {{"Lift exposure & shadows", CoachStatus::Skipped}};
    // The photo is opened before `preview` is called, so that the preview is stored under the new
    // photo's id.
    app.open_photo(o.ids[1]);
    preview(app, card({150, 130, 110}));
    // Both the unmarked old steps and the skipped one belong to the first photo, so neither may
    // carry over, and the mark goes too.
    ui::coach_refresh_steps(app, 0);
    EXPECT_EQ(titles(app.coach_steps), (std::vector<std::string>{"Remove the orange tint", kPunch, kBoost}));
    EXPECT_TRUE(app.coach_status.empty());
    EXPECT_EQ(app.coach_photo, o.ids[1]);

    // No photo open after one was coached: the list is rebuilt, the old one dropped.
    app.open_photo_id.reset();
    app.coach_steps.push_back(CoachStep{"Stale", "", "light", {}});
    ui::coach_refresh_steps(app, 0);
    EXPECT_EQ(titles(app.coach_steps), (std::vector<std::string>{"Remove the orange tint", kPunch, kBoost}));
    EXPECT_FALSE(app.coach_photo);
    // Neither coached nor open: old steps stay.
    app.coach_steps.push_back(CoachStep{"Kept", "", "light", {}});
    // Coached photo and open photo are now both empty and so count as the same, which keeps the
    // old step behind the fresh ones.
    ui::coach_refresh_steps(app, 0);
    EXPECT_EQ(titles(app.coach_steps),
              (std::vector<std::string>{"Remove the orange tint", kPunch, kBoost, "Kept"}));
}

// The coach panel drawn in a 360 × 480 column at the window's corner, dark theme.
ui::CoachPanelDrawn draw_panel(ui::App& app, ui::gui::Gui& gui) {
    const auto palette = ui::theme::apply_theme(gui.context(), true);
    // Position and size apply to the next window begun, so they are set before `Begin`.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(360, 480));
    ImGui::Begin("assist", nullptr, ImGuiWindowFlags_NoDecoration);
    // The result carries the texts and the button responses of this frame; the tests read and
    // click through it.
    ui::CoachPanelDrawn drawn = ui::assist_panel_coach(app, palette);
    ImGui::End();
    return drawn;
}

// The panel in a 360-point column.
struct Panel {
    testing::UiHarness& harness;
    ui::App& app;
    ui::CoachPanelDrawn drawn;

    Panel(testing::UiHarness& h, ui::App& a) : harness(h), app(a) {
        // The body holds `this`, so the Panel must stay where it is for as long as the harness
        // draws frames.
        harness.set_body([this](ui::gui::Gui& gui) { drawn = draw_panel(app, gui); });
        // Draws once, so `drawn` is filled before a test reads it.
        harness.frame();
    }
    static ImVec2 centre(const ui::gui::Response& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }
    void click(const std::optional<ui::gui::Response>& r) {
        // A failed assertion here leaves this helper only, not the calling test.
        ASSERT_TRUE(r);
        // `r` usually refers into `drawn`, which the coming frames overwrite, so the centre is
        // worked out first and `r` is not read afterwards.
        harness.click(centre(*r));
        // One more frame, so that `drawn` shows the panel as it is after the click.
        harness.frame();
    }
};

TEST(AssistPanelCoach, StepsAdvanceWithSkipAndApplyAndLookAgainClearsTheMarks) {
    VANTOREL_UI_HARNESS(harness, 360, 480);
    OpenApp o(harness);
    ui::App& app = *o.app;
    app.coach_steps = {
        CoachStep{"Remove the magenta tint", "Surfaces lean magenta.", "balance",
                  json::Object::from_members({{"tint", -11.0}})},
        CoachStep{"Lift exposure & shadows", "The picture is dark.", "light",
                  json::Object::from_members({{"exposure", 0.3}})},
        CoachStep{"Boost subtle color", "Colours are flat.", "color", json::Object::from_members({{"vibrance", 20.0}})},
    };
    app.coach_photo = o.photo;
    app.coach_refresh = false;
    // The preview the panel would refresh from is the magenta card, not yet finished.
    preview(app, card(kMagentaCard));
    // Set after `preview`, which clears it. While a render is pending the panel does not refresh,
    // so the hand-written steps stay until the test asks for new ones.
    app.preview_dirty = true;

    Panel p(harness, app);
    EXPECT_EQ(p.drawn.header, "Step 1 of 3");
    EXPECT_EQ(p.drawn.titles, titles(app.coach_steps));
    EXPECT_EQ(p.drawn.detail, "Surfaces lean magenta.");

    p.click(p.drawn.skip);
    EXPECT_EQ(app.coach_status.at("Remove the magenta tint"), CoachStatus::Skipped);
    EXPECT_EQ(p.drawn.header, "Step 2 of 3");
    // A skipped step gets an en dash before its title and an applied one a check mark; the title
    // in `coach_steps`, which is also the key of the mark, stays bare.
    EXPECT_EQ(p.drawn.titles[0], "\u2013 Remove the magenta tint");
    EXPECT_EQ(p.drawn.detail, "The picture is dark.");
    EXPECT_TRUE(app.recipe.edits.empty()) << "a skip changes nothing";

    // Applying has to add exactly one undo step, labelled with the step's title.
    const std::size_t steps_before = app.undo_list.steps().size();
    p.click(p.drawn.apply);
    EXPECT_EQ(app.undo_list.steps().size(), steps_before + 1);
    EXPECT_EQ(app.undo_list.steps().back().label, "Lift exposure & shadows");
    ASSERT_EQ(app.recipe.edits.size(), 1u);
    EXPECT_EQ(app.recipe.edits[0].tool, "light");
    EXPECT_EQ(app.recipe.edits[0].params.find("exposure")->as_number()->to_f64(), 0.3);
    EXPECT_EQ(p.drawn.titles[1], "\u2714 Lift exposure & shadows");
    EXPECT_EQ(p.drawn.header, "Step 3 of 3");
    EXPECT_TRUE(app.coach_refresh) << "recomputed once the new preview is rendered";

    // Skipping the last step leaves none to handle: the header stays on the last number and both
    // buttons disappear.
    p.click(p.drawn.skip);
    EXPECT_EQ(p.drawn.header, "Step 3 of 3") << "all handled";
    EXPECT_FALSE(p.drawn.apply);
    EXPECT_FALSE(p.drawn.skip);
    EXPECT_EQ(p.drawn.titles[2], "\u2013 Boost subtle color");

    // This test's body renders no preview, so the pixels are still the magenta card. Looking again
    // rebuilds from them at once, even with a render pending, and with the marks cleared the old
    // \"Lift\" step is gone.
    p.click(p.drawn.look_again);
    EXPECT_TRUE(app.coach_status.empty());
    const std::vector<std::string> fresh{"Remove the magenta tint", kPunch, kBoost};
    EXPECT_EQ(titles(app.coach_steps), fresh);
    EXPECT_EQ(p.drawn.titles, fresh);
    EXPECT_EQ(p.drawn.header, "Step 1 of 3");
}

TEST(AssistPanelCoach, RefreshesOnAFinishedPreviewAndSaysWhenNothingIsProposed) {
    VANTOREL_UI_HARNESS(harness, 360, 480);
    OpenApp o(harness);
    ui::App& app = *o.app;
    app.coach_refresh = true;
    preview(app, card({120, 120, 120}));
    app.preview_dirty = true;  // a render pending: no refresh yet, nothing proposed
    Panel p(harness, app);
    // The request is held, not lost: it is carried out in the first frame that finds a finished
    // preview.
    EXPECT_TRUE(app.coach_refresh);
    EXPECT_EQ(p.drawn.header, "No steps");
    EXPECT_TRUE(p.drawn.titles.empty());
    app.preview_dirty = false;
    harness.frame();
    EXPECT_FALSE(app.coach_refresh);
    EXPECT_EQ(p.drawn.header, "Step 1 of 2") << "no cast on a neutral card, only the histogram steps";
    EXPECT_EQ(p.drawn.titles, (std::vector<std::string>{kPunch, kBoost}));

    app.coach_refresh = true;
    preview(app, card(kMagentaCard));
    app.preview_dirty = true;  // a render pending: no refresh yet
    harness.frame();
    EXPECT_EQ(p.drawn.header, "Step 1 of 2");
    app.preview_dirty = false;
    // The second condition for a refresh: even with no render pending, the picture shown must
    // belong to the open photo, or the steps would describe the wrong one.
    app.display_texture->photo = o.photo + 1;  // the picture shown is another photo's
    harness.frame();
    EXPECT_EQ(p.drawn.header, "Step 1 of 2");
    app.display_texture->photo = o.photo;
    harness.frame();
    EXPECT_EQ(p.drawn.header, "Step 1 of 3");
    EXPECT_EQ(p.drawn.titles, (std::vector<std::string>{"Remove the magenta tint", kPunch, kBoost}));
}

TEST(AssistPanelCoach, TheOpenPhotosPreviewProposesTheStepAndApplyingItLessensTheCast) {
    VANTOREL_UI_HARNESS(harness, 360, 480);
    OpenApp o(harness);
    ui::App& app = *o.app;
    auto picture = codecs::Picture::from_srgb8(64, 64, card(kMagentaCard, 64));
    ASSERT_TRUE(picture);
    // Uploaded before the picture is moved into `shown_picture` below, after which `picture` no
    // longer holds it.
    app.source_texture = app.engine->upload_picture(*picture);
    app.source_photo = o.photo;
    app.shown_picture.emplace(o.photo, std::make_shared<const codecs::Picture>(std::move(*picture)));
    app.preview_dirty = true;
    app.coach_refresh = true;

    ui::CoachPanelDrawn drawn;
    // The body captures locals by reference. Rendering comes before drawing, so within one frame
    // the coach reads the pixels just rendered.
    harness.set_body([&](ui::gui::Gui& gui) {
        app.render_preview(gui.textures());
        drawn = draw_panel(app, gui);
    });
    harness.frame();
    EXPECT_EQ(drawn.header, "Step 1 of 3");
    EXPECT_EQ(drawn.titles, (std::vector<std::string>{"Remove the magenta tint", kPunch, kBoost}));
    // Measured before the click, because applying the step renders a new preview over these
    // pixels.
    const auto before = ui::gray_surface_stats(app.preview_copies.preview_pixels, app.preview_copies.preview_width,
                                               app.preview_copies.preview_height);
    ASSERT_TRUE(before);

    harness.click(Panel::centre(*drawn.apply));
    harness.frame();  // the new preview renders, then the coach looks at it again
    EXPECT_FALSE(app.coach_refresh);
    EXPECT_EQ(app.undo_list.steps().back().label, "Remove the magenta tint");
    const auto after = ui::gray_surface_stats(app.preview_copies.preview_pixels, app.preview_copies.preview_width,
                                              app.preview_copies.preview_height);
    ASSERT_TRUE(after);
    // Magenta is a positive tint cast, so a smaller number means less magenta.
    EXPECT_LT(after->second, before->second);
    // The applied step stays on top with its mark.
    ASSERT_FALSE(drawn.titles.empty());
    EXPECT_EQ(drawn.titles[0], "\u2714 Remove the magenta tint");
}

// The preview of a picture rendered with a recipe at kSide x kSide, as 8-bit RGBA.
std::vector<std::uint8_t> render(engine::Engine& engine, const codecs::Picture& picture, const Recipe& recipe) {
    const engine::RenderTarget source = engine.upload_picture(picture);
    engine::RenderOptions options;
    options.width = kSide;
    options.height = kSide;
    // The format has four channels of one byte each, matching the 4 bytes a pixel read back below.
    const engine::RenderTarget out =
        engine.render(source, false, recipe, engine::GpuAssetCache{}, options, gpu::TextureFormat::Rgba8Unorm, false);
    auto bytes = engine.read_texture(out, 4);
    // The error is evaluated only when the check fails. ASSERT cannot be used in a function that
    // returns a value, so a failed read yields an empty buffer, for which the callers' cast checks
    // find no stats and stop.
    EXPECT_TRUE(bytes) << bytes.error().message();
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

TEST(CoachWhiteBalance, ApplyingTheStepLessensTheCastItNames) {
    auto made = engine::Engine::new_headless();
    // Where no headless engine can be created the test is skipped, not failed.
    if (!made) GTEST_SKIP() << made.error().message();
    engine::Engine& engine = *made;
    struct Case {
        std::array<std::uint8_t, 3> colour;
        const char* title;
        bool tint;  // the cast named is the tint's, else the temperature's
    };
    // The casts of the cards themselves: tint 11 and -11 for magenta and green, temperature 9.41
    // for blue and -12.55 for orange. The last two also have a small tint cast, 4 and 2, which
    // must not change the name.
    const Case cases[] = {
        {kMagentaCard, "Remove the magenta tint", true},
        {{120, 150, 120}, "Remove the green tint", true},
        {{120, 125, 150}, "Remove the blue tint", false},
        {{150, 125, 110}, "Remove the orange tint", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto picture = codecs::Picture::from_srgb8(kSide, kSide, card(c.colour));
        ASSERT_TRUE(picture);
        Recipe recipe;
        const auto before = render(engine, *picture, recipe);
        const auto cast_before = ui::gray_surface_stats(before, kSide, kSide);
        ASSERT_TRUE(cast_before);
        // Current temp and tint are 0 because the recipe has no balance edit yet.
        const auto step = ui::coach_white_balance_advice(before, kSide, kSide, 0, 0);
        ASSERT_TRUE(step);
        EXPECT_EQ(step->title, c.title);
        ui::coach_apply_step(recipe, *step);

        const auto after = render(engine, *picture, recipe);
        const auto cast_after = ui::gray_surface_stats(after, kSide, kSide);
        ASSERT_TRUE(cast_after);
        // Casts are signed, green and orange being negative, so the sizes are compared.
        const auto named = [&](const std::pair<double, double>& cast) {
            return std::abs(c.tint ? cast.second : cast.first);
        };
        EXPECT_LT(named(*cast_after), named(*cast_before));
        // The total must shrink too, so that a correction does not merely move the cast from one
        // axis to the other.
        EXPECT_LT(std::hypot(cast_after->first, cast_after->second),
                  std::hypot(cast_before->first, cast_before->second));
    }
}

}  // namespace
}  // namespace vantorel::ui_test
