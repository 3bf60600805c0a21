/*
 * Checks the automatic tone feature from its arithmetic up to a click in the interface. Pixel
 * buffers go through tone_stats to give percentiles, shares and chroma; light_and_color turns
 * those statistics into slider values, balance_from_cast does the same for a colour cast, and
 * apply_plan merges the three objects into a recipe. The later tests drive a ToolsApp inside a UI
 * harness, where AutoPill must find its button with ready() before click() can be used. One rule
 * recurs at both levels: running the adjustment again on its own result changes nothing.
 */
#include "vantorel/ui/views/edit/auto_tone.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "tool_card_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/views/edit/profile_ui.hpp"

namespace vantorel::ui_test {
namespace {

namespace auto_tone = ui::views::auto_tone;
using auto_tone::ToneStats;
using Values = std::map<std::string, double>;

// Every member of the object as a number; each must be a JSON float, never a negative zero.
Values numbers(const json::Object& o) {
    Values out;
    for (const auto& [key, value] : o) {
        // as_number() gives a null pointer for a value that is no number, so such a member is
        // reported as a failure and then left out of the result.
        const json::Number* n = value.as_number();
        EXPECT_TRUE(n && n->kind() == json::Number::Kind::Float) << key;
        if (!n) continue;
        // Since -0.0 == 0.0 holds, comparing the returned maps could not tell the two apart; the
        // sign bit has to be looked at here.
        EXPECT_FALSE(n->to_f64() == 0 && std::signbit(n->to_f64())) << key << " is a negative zero";
        out[key] = n->to_f64();
    }
    return out;
}

// Builds count identical RGBA pixels, opaque unless an alpha is given; a count of 0 gives an empty
// buffer.
std::vector<std::uint8_t> pixels(std::size_t count, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), {r, g, b, a});
    return out;
}

// ---- The statistics ----

TEST(AutoToneStats, PercentilesSharesAndChromaOfTheOpaquePixels) {
    // Greys 0..199, each followed by a transparent pixel, and three bytes of a partial pixel.
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 200; ++i) {
        // The greys go in from 199 down to 0, so the percentiles below come out right only if
        // tone_stats doesn't rely on the order of the pixels. The transparent pixels are pure red
        // and would raise both the clipped share and the chroma if they were counted.
        const auto v = static_cast<std::uint8_t>(199 - i);
        rgba.insert(rgba.end(), {v, v, v, 255, 255, 0, 0, 0});
    }
    rgba.insert(rgba.end(), {255, 255, 255});
    const auto s = auto_tone::tone_stats(rgba, false);
    ASSERT_TRUE(s);
    // A grey's display luminance is its own byte over 255; index min(n - 1, floor(p n)) of 200.
    const std::pair<double, int> percentiles[] = {{s->p0_5, 1},  {s->p5, 10},  {s->p25, 50},   {s->p50, 100},
                                                  {s->p75, 150}, {s->p95, 190}, {s->p99_5, 199}};
    for (const auto& [value, grey] : percentiles) EXPECT_NEAR(value, grey / 255.0, 1e-9) << grey;
    // The limit falls between two greys: 40 / 255 is 0.1569 and 41 / 255 is 0.1608, which leaves
    // the 41 greys from 0 to 40.
    EXPECT_DOUBLE_EQ(s->dark, 41 / 200.0) << "greys 0 to 40 lie below 0.16";
    EXPECT_EQ(s->clipped, 0);
    EXPECT_NEAR(s->chroma, 0, 1e-6);
    EXPECT_FALSE(s->hdr);

    // Clipping: the largest linear channel at least 0.975 (byte 253 and up).
    std::vector<std::uint8_t> bright = pixels(1, 255, 0, 0);
    // Greys on both sides of the clipping limit: 252 is about 0.973 in linear light and stays
    // below it, 253 is about 0.982 and counts. With the red pixel, whose largest channel is 1,
    // that makes 2 of 4 pixels, the 0.5 expected below.
    for (const std::uint8_t v : {252, 253, 128}) {
        const auto more = pixels(1, v, v, v);
        bright.insert(bright.end(), more.begin(), more.end());
    }
    const auto b = auto_tone::tone_stats(bright, true);
    ASSERT_TRUE(b);
    EXPECT_DOUBLE_EQ(b->clipped, 0.5);
    // Oklab chroma of pure sRGB red is 0.2577; the greys add nothing.
    EXPECT_NEAR(b->chroma, 0.2577 / 4, 2e-4);
    EXPECT_TRUE(b->hdr);
}

TEST(AutoToneStats, NothingOpaqueGivesNoStatisticsAndTheFlagChangesOnlyHdr) {
    EXPECT_FALSE(auto_tone::tone_stats(pixels(64, 200, 10, 10, 0), false));
    EXPECT_FALSE(auto_tone::tone_stats({}, false));
    // Three bytes are less than one RGBA pixel, so this buffer counts as empty too.
    EXPECT_FALSE(auto_tone::tone_stats(std::vector<std::uint8_t>{9, 9, 9}, false));
    const auto mixed = pixels(300, 30, 90, 200);
    auto sdr = auto_tone::tone_stats(mixed, false);
    auto hdr = auto_tone::tone_stats(mixed, true);
    ASSERT_TRUE(sdr && hdr);
    EXPECT_TRUE(hdr->hdr);
    // With the flag levelled, comparing the whole structs shows that no other field depends on it.
    hdr->hdr = false;
    EXPECT_EQ(*sdr, *hdr);
}

// ---- Tone and colour from the statistics ----

TEST(AutoToneLight, ValuesFollowTheStatisticsOverTheEdgeCases) {
    struct Case {
        const char* name;
        ToneStats stats;
        Values light;
        double vibrance;
    };
    // One key value stands for the three middle percentiles, so each row is written with fewer
    // numbers than ToneStats has fields.
    const auto st = [](double p0_5, double p5, double key, double p95, double p99_5, double clipped, double dark,
                       double chroma, bool hdr) {
        return ToneStats{p0_5, p5, key, key, key, p95, p99_5, clipped, dark, chroma, hdr};
    };
    const auto light = [](double exposure, double contrast, double highlights, double shadows, double whites,
                          double blacks) {
        return Values{{"exposure", exposure}, {"contrast", contrast},   {"highlights", highlights},
                      {"shadows", shadows},   {"whites", whites},       {"blacks", blacks}};
    };
    // Some rows differ in one respect only and are best read together. The second and third share
    // a key of 0.25 but not p95 and p99_5: the wanted 1.68 EV becomes 1.7 where there is room,
    // while bright highlights hold it to 1.06, rounded to 1.05. The last row repeats the second
    // with hdr set, which lowers the exposure to 1.35 and raises shadows and whites. In the
    // fourth, 55 % of 5.37 is 2.95.
    const Case cases[] = {
        {"the key is in 0.44..0.53: no exposure, the rest from the percentiles",
         st(0.05, 0.1, 0.5, 0.9, 0.95, 0.01, 0.2, 0.05, false), light(0, 0, -11, 6, 0, 0), 12},
        {"dark with room above: the wanted 1.68 EV in steps of 0.05",
         st(0.02, 0.05, 0.25, 0.5, 0.6, 0, 0.5, 0.1, false), light(1.7, 0, 0, 5, 0, 0), 0},
        {"dark with bright highlights: the headroom of 1.06 EV",
         st(0.02, 0.05, 0.25, 0.95, 0.99, 0, 0.5, 0.1, false), light(1.05, -4, -70, 20, 0, 0), 0},
        {"very dark under bright highlights: 55 % of the wanted 5.37 EV",
         st(0, 0.01, 0.05, 0.99, 0.999, 0.02, 0.9, 0.14, false), light(2.95, -6, -70, 3, 0, 0), -12},
        {"an ev of 0.07 is no change: the measured percentiles count",
         st(0.1, 0.15, 0.43, 0.8, 0.9, 0.001, 0.1, 0.2, false), light(0, 0, 0, 0, 26, -25), -12},
        {"bright and clipped: darkened 15 % more",
         st(0.2, 0.3, 0.7, 1.0, 1.0, 0.3, 0, 0.075, false), light(-1, 11, -62, 0, 45, -35), 0},
        {"the same dark photo from a raw file: its display curve",
         st(0.02, 0.05, 0.25, 0.5, 0.6, 0, 0.5, 0.1, true), light(1.35, 0, 0, 12, 45, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [l, col] = auto_tone::light_and_color(c.stats);
        const Values got = numbers(l);
        // Equal sizes, together with at() for every wanted key in the loop below, rule out both
        // missing and extra members.
        ASSERT_EQ(got.size(), c.light.size());
        for (const auto& [key, want] : c.light) EXPECT_NEAR(got.at(key), want, 1e-9) << key;
        EXPECT_EQ(numbers(col), (Values{{"saturation", 0}, {"vibrance", c.vibrance}}));
    }
}

// With every pixel at 0 the median is 0 as well, and no finite number of stops lifts that to a mid
// grey, so this input has to end at the exposure limit. It also has no spread and no chroma, which
// gives the contrast of 40 and the vibrance of 24.
TEST(AutoToneLight, AnOpaqueBlackPictureIsClampedToThreeStops) {
    const auto s = auto_tone::tone_stats(pixels(256, 0, 0, 0), false);
    ASSERT_TRUE(s);
    const auto [light, color] = auto_tone::light_and_color(*s);
    const Values l = numbers(light);
    EXPECT_EQ(l.at("exposure"), 3);
    EXPECT_EQ(l.at("contrast"), 40);
    EXPECT_EQ(l.at("shadows"), 5);
    EXPECT_EQ(l.at("whites"), 45);
    EXPECT_EQ(numbers(color).at("vibrance"), 24);
}

// ---- White balance from the grey surfaces' cast ----

TEST(AutoToneBalance, CastsFromThreeOnScaledByTheirSide) {
    struct Case {
        std::optional<std::pair<double, double>> cast;
        double temp, tint;
    };
    // The rows around 3 fix the threshold: (2.99, 0) and (2, 2) give nothing, (3, 0) counts. No
    // single factor explains the larger casts when results are whole numbers: 4 turning into 3
    // needs one below 0.875, while -5 staying -5 needs about 0.9. In (-0.4, 3) the small part must
    // end as a plain 0, as numbers() rejects a negative zero.
    const Case cases[] = {
        {std::nullopt, 0, 0},  {{{2, 2}}, 0, 0},       {{{2.99, 0}}, 0, 0},  {{{3, 0}}, 3, 0},
        {{{0, -3}}, 0, -3},    {{{-10, 4}}, -9, 3},    {{{10, -5}}, 9, -5},  {{{-0.4, 3}}, 0, 3},
        {{{-20, -20}}, -17, -17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cast ? fmt::format("{}, {}", c.cast->first, c.cast->second) : std::string("none"));
        EXPECT_EQ(numbers(auto_tone::balance_from_cast(c.cast)), (Values{{"temp", c.temp}, {"tint", c.tint}}));
    }
}

// ---- The merge into the recipe ----

json::Object object(std::initializer_list<std::pair<const char*, double>> members) {
    json::Object o;
    for (const auto& [k, v] : members) o.insert_or_assign(k, v);
    return o;
}

// Puts the three parameter objects into a plan under their tool names, in the order balance,
// light, color.
auto_tone::Plan plan(json::Object balance, json::Object light, json::Object color) {
    auto_tone::Plan p;
    p.push_back({"balance", std::move(balance)});
    p.push_back({"light", std::move(light)});
    p.push_back({"color", std::move(color)});
    return p;
}

TEST(AutoTonePlan, AMaskedLightEditGetsAnUnmaskedOneAppended) {
    Recipe r;
    r.edits.push_back(Edit::new_("light", object({{"exposure", 0.5}})));
    // A default Mask is enough to make the edit a masked one, which apply_plan must not merge
    // into.
    r.edits[0].mask = Mask{};
    // A copy rather than a reference, because appending to r.edits may move its elements and the
    // comparison needs the state from before the merge.
    const Edit masked = r.edits[0];
    const auto p = plan(object({{"temp", 0.0}, {"tint", 0.0}}), object({{"exposure", 0.75}, {"shadows", 12.0}}),
                        object({{"vibrance", 0.0}, {"saturation", 0.0}}));
    EXPECT_TRUE(auto_tone::apply_plan(r, p));
    ASSERT_EQ(r.edits.size(), 2u) << "neither a zero balance nor a zero colour edit is added";
    EXPECT_EQ(r.edits[0], masked);
    const Edit& added = r.edits[1];
    EXPECT_EQ(added.tool, "light");
    EXPECT_FALSE(added.mask);
    EXPECT_TRUE(added.enabled);
    EXPECT_NE(added.id, masked.id);
    // The expected parameters are the tool's defaults, overlaid with the plan's values and then
    // clamped, so members that the plan doesn't name keep their defaults.
    json::Object want = tools::default_params("light");
    json::params_extend(want, object({{"exposure", 0.75}, {"shadows", 12.0}}));
    EXPECT_EQ(added.params, tools::clamp_params("light", want));
    // The second run finds the unmasked edit added by the first and merges equal values into it;
    // the return value tells whether the recipe changed.
    EXPECT_FALSE(auto_tone::apply_plan(r, p)) << "the same plan again changes nothing";
}

TEST(AutoTonePlan, AllZeroWithoutEditsAddsNothing) {
    Recipe r;
    const auto p = plan(object({{"temp", 0.0}, {"tint", 0.0}}),
                        object({{"exposure", 0.0}, {"contrast", 0.0}, {"highlights", 0.0}, {"shadows", 0.0},
                                {"whites", 0.0}, {"blacks", 0.0}}),
                        object({{"vibrance", 0.0}, {"saturation", 0.0}}));
    EXPECT_FALSE(auto_tone::apply_plan(r, p));
    EXPECT_TRUE(r.edits.empty());
}

// Covers the other side of the zero rule: zeros add no new edit, but they are written into one
// that exists, so old balance and saturation values don't survive. The limits differ likewise:
// vibrance 130 stays in the existing color edit, while exposure 7 in the new light edit becomes 5.
TEST(AutoTonePlan, ExistingEditsAreSwitchedOnAndMergedWithoutClamping) {
    Recipe r;
    r.edits.push_back(Edit::new_("color", object({{"vibrance", 10.0}, {"saturation", 30.0}, {"cast", 5.0}})));
    r.edits[0].enabled = false;
    r.edits.push_back(Edit::new_("balance", object({{"temp", 20.0}, {"tint", -4.0}})));
    const std::string color_id = r.edits[0].id;
    // A new edit is clamped to the tool's ranges, an existing one takes the values as they are.
    const auto p = plan(object({{"temp", 0.0}, {"tint", 0.0}}), object({{"exposure", 7.0}}),
                        object({{"vibrance", 130.0}, {"saturation", 0.0}}));
    EXPECT_TRUE(auto_tone::apply_plan(r, p));
    ASSERT_EQ(r.edits.size(), 3u);
    EXPECT_EQ(r.edits[0].id, color_id);
    EXPECT_TRUE(r.edits[0].enabled);
    const json::Object& color = r.edits[0].params;
    EXPECT_EQ(*color.find("saturation"), json::Value(0.0)) << "its saturation is gone";
    EXPECT_EQ(*color.find("vibrance"), json::Value(130.0));
    EXPECT_EQ(*color.find("cast"), json::Value(5.0)) << "other values stay";
    EXPECT_EQ(*r.edits[1].params.find("temp"), json::Value(0.0)) << "no cast: the balance goes back to 0";
    EXPECT_EQ(*r.edits[1].params.find("tint"), json::Value(0.0));
    EXPECT_EQ(r.edits[2].tool, "light");
    EXPECT_EQ(r.edits[2].params.find("exposure")->as_number()->to_f64(), 5);
}

// ---- "Auto" in the Tools tab ----

struct AutoPill {
    tools_fixture::ToolsApp& t;
    // Centre of the button, empty until ready() has found it.
    std::optional<ImVec2> at;

    // The ID is seeded with that of the list's parent window, so it matches only a button
    // submitted under that window's ID.
    ImGuiID id() const { return tools_fixture::hash("Auto", t.list()->ParentWindow->ID); }
    // Waits for the open photo's unedited copy, then finds the pill along the profile row.
    bool ready() {
        ui::App& app = t.app;
        // The condition draws a frame each time it is checked, so the interface keeps running
        // while the copy is being prepared.
        if (!drain_until(app, t.h.gui(), [&] {
                t.h.frame();
                return app.preview_copies.unedited_photo == app.open_photo_id;
            }))
            return false;
        // Half a button height above the tab gap is the vertical middle of the profile row. The
        // scan then crosses it in steps of 2 pixels, half as many steps as the row is wide: 150
        // for 300 pixels.
        const float y = t.top() - ui::views::edit_panel::kTabGap - ui::theme::Metrics::button_height / 2;
        const auto row = tools_fixture::scan(t.h, ImVec2(t.left() + 1, y), ImVec2(2, 0), int((t.right() - t.left()) / 2));
        if (row.has(id())) at = row.centre(id());
        return at.has_value();
    }
    // Needs an earlier ready() that returned true, since dereferencing an empty optional is
    // undefined.
    void click() { t.click(*at, id()); }
};

TEST(AutoAdjust, TheAutoPillWritesOneStepAndASecondClickNone) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    tools_fixture::ToolsApp t(harness);
    ui::App& app = t.app;
    AutoPill pill{t, std::nullopt};
    ASSERT_TRUE(pill.ready()) << "no unedited copy or no Auto pill in the profile row";
    ASSERT_TRUE(app.recipe.edits.empty());
    const std::size_t steps = t.steps();
    pill.click();
    ASSERT_EQ(t.steps(), steps + 1);
    // The newest step is at the front of the history rows.
    EXPECT_EQ(app.history_rows.front().label, "Auto adjust");
    EXPECT_EQ(t.stored_steps(), static_cast<std::int64_t>(steps + 1));

    // The flat mid grey photo: no cast, so no balance edit; its tone and colour as measured.
    const auto stats = auto_tone::tone_stats(app.preview_copies.unedited_pixels, false);
    ASSERT_TRUE(stats);
    const auto [light, color] = auto_tone::light_and_color(*stats);
    ASSERT_EQ(app.recipe.edits.size(), 2u);
    EXPECT_FALSE(tools_fixture::first(app, "balance"));
    const Edit* l = tools_fixture::first(app, "light");
    const Edit* c = tools_fixture::first(app, "color");
    ASSERT_TRUE(l && c);
    // Only the members named by the result are compared; the edits may hold further parameters.
    for (const auto& [key, value] : light) EXPECT_EQ(*l->params.find(key), value) << key;
    for (const auto& [key, value] : color) EXPECT_EQ(*c->params.find(key), value) << key;
    EXPECT_EQ(*l->params.find("exposure"), json::Value(0.0)) << "a mid grey keeps its exposure";
    EXPECT_EQ(*l->params.find("contrast"), json::Value(40.0)) << "no spread at all";
    testing::keep_shot(harness, "auto_adjust_after");

    // Kept to compare the whole recipe, as an unchanged step count alone would miss an edit made
    // without a history step.
    const Recipe after = app.recipe;
    pill.click();
    EXPECT_EQ(t.steps(), steps + 1) << "the values are in place already";
    EXPECT_EQ(app.recipe, after);
}

TEST(AutoAdjust, NothingWithoutTheOpenPhotosUneditedCopy) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    tools_fixture::ToolsApp t(harness);
    ui::App& app = t.app;
    AutoPill pill{t, std::nullopt};
    // Finding the pill first makes sure that a click without effect is due to the changed photo id
    // and not to a missing button or copy.
    ASSERT_TRUE(pill.ready());
    const std::size_t steps = t.steps();
    // The copy said to be another photo's.
    app.preview_copies.unedited_photo = t.f.ids[1];
    pill.click();
    EXPECT_TRUE(app.recipe.edits.empty());
    EXPECT_EQ(t.steps(), steps);
    // No photo open.
    app.preview_copies.unedited_photo = app.open_photo_id;
    app.open_photo_id.reset();
    // Called directly instead of through the pill, so the check for an open photo is tested on the
    // function itself.
    app.auto_adjust();
    EXPECT_TRUE(app.recipe.edits.empty());
    EXPECT_EQ(t.steps(), steps);
}

}  // namespace
}  // namespace vantorel::ui_test
