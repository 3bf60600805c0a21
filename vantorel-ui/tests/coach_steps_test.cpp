/*
 * Drives the coach's plain functions on synthetic RGBA pictures and hand-built recipes, with no
 * app or window. The tests follow the order in which the results build on each other: pixels that
 * could be grey are sampled, their mean colour becomes a temperature and a tint cast, a strong
 * enough cast becomes a balance step, and a step is written into a recipe. Merging an old step
 * list with a fresh one is checked separately. Most expected numbers are worked out from the card
 * colours, so changing a weight, threshold or rounding means recalculating the tables.
 */
#include "vantorel/ui/assist/coach_steps.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/contract/tools.hpp"

namespace vantorel::ui {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// A width x height RGBA8 picture of one colour, the rows from `split` on of another.
std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height, Rgb top, Rgb bottom = {0, 0, 0},
                                  std::uint32_t split = ~0u) {
    // With the default `split` of ~0u no row reaches the second colour, so the whole picture is
    // `top`.
    std::vector<std::uint8_t> px;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgb& c = y < split ? top : bottom;
            px.insert(px.end(), {c[0], c[1], c[2], 255});
        }
    return px;
}

// A missing or non-numeric parameter gives NaN, which equals nothing, so a comparison on it fails
// instead of passing as 0.
double number(const json::Object& params, const char* key) {
    const json::Value* v = params.find(key);
    return v && v->as_number() ? v->as_number()->to_f64() : std::nan("");
}

TEST(GraySurfaceSample, SkipsSkyInTheUpperPartAndTakesNearNeutralPixels) {
    struct Case {
        const char* name;
        Rgb colour;
        std::uint32_t rows_taken;  // of 20
    };
    // For the sky colour, blue 175 exceeds 1.08 x 150 = 162, so the upper 11 of 20 rows are
    // skipped and 9 remain. In the last case 1.08 x 162 = 174.96 lies just above blue 174, so no
    // row counts as sky.
    const Case cases[] = {
        {"neutral grey everywhere", {120, 120, 120}, 20},
        {"blue sky is skipped in the upper 55 % only", {150, 160, 175}, 9},
        {"too colourful is never taken", {200, 100, 60}, 0},
        {"black counts as neutral", {0, 0, 0}, 20},
        {"blue not above 1.08 x red is no sky", {162, 150, 174}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto px = picture(10, 20, c.colour);
        std::vector<std::uint8_t> out;
        gray_surface_sample(px, 10, 20, 4, out);
        // A row holds 10 pixels, and the sample keeps the four channels of its input: 9 rows give
        // 360 bytes.
        EXPECT_EQ(out.size(), std::size_t{c.rows_taken} * 10 * 4);
        if (!out.empty()) {
            EXPECT_EQ(out[0], c.colour[0]);
        }
    }
    // Three channels a pixel work as well; fewer give nothing.
    const std::vector<std::uint8_t> rgb{120, 120, 120, 200, 100, 60, 90, 92, 95};
    std::vector<std::uint8_t> out;
    // The middle pixel (200, 100, 60) is too colourful and drops out; the output keeps three bytes
    // a pixel.
    gray_surface_sample(rgb, 3, 1, 3, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{120, 120, 120, 90, 92, 95}));
    out.clear();
    // Two channels cannot hold a colour, so the cleared vector has to stay empty.
    gray_surface_sample(rgb, 3, 1, 2, out);
    EXPECT_TRUE(out.empty());
}

TEST(GraySurfaceStats, CastsOfTheUsableGreyPixels) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> pixels;
        std::uint32_t width, height;
        std::optional<std::pair<double, double>> stats;
    };
    const Rgb colourful{200, 90, 40};
    // The temperature cast is expected to two decimals and the tint cast as a whole number: -40 x
    // 80 / 255 = -12.549 becomes -12.55, while 30 x 90 / 255 = 10.59 becomes 11. With a tolerance
    // of 1e-9 below, a change of rounding fails here.
    const Case cases[] = {
        {"width 0", picture(4, 4, {120, 120, 120}), 0, 4, std::nullopt},
        {"buffer shorter than its size", picture(4, 4, {120, 120, 120}), 5, 4, std::nullopt},
        {"neutral", picture(8, 8, {120, 120, 120}), 8, 8, std::pair{0.0, 0.0}},
        // (mB - mR) x 80 and ((mR + mB) / 2 - mG) x 90 of the means over 255.
        {"warm: negative temp cast", picture(8, 8, {150, 130, 110}), 8, 8, std::pair{-12.55, 0.0}},
        {"magenta", picture(8, 8, {140, 110, 140}), 8, 8, std::pair{0.0, 11.0}},
        {"green: a negative tint cast", picture(8, 8, {110, 140, 110}), 8, 8, std::pair{0.0, -11.0}},
        // 9 of 100 rows neutral: under a tenth.
        {"grey under a tenth of the buffer", picture(10, 100, colourful, {120, 120, 120}, 91), 10, 100, std::nullopt},
        {"grey a tenth of the buffer", picture(10, 100, colourful, {120, 120, 120}, 90), 10, 100, std::pair{0.0, 0.0}},
        // Near-black and near-white pixels are not usable: 15 usable ones are too few, 16 enough.
        {"15 usable pixels", picture(1, 100, {5, 5, 5}, {120, 120, 120}, 85), 1, 100, std::nullopt},
        {"16 usable pixels", picture(1, 100, {250, 250, 250}, {120, 120, 120}, 84), 1, 100, std::pair{0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = gray_surface_stats(c.pixels, c.width, c.height);
        // Ends the test on a mismatch, so past the `continue` both optionals hold a value and can
        // be read.
        ASSERT_EQ(got.has_value(), c.stats.has_value());
        if (!got) continue;
        EXPECT_NEAR(got->first, c.stats->first, 1e-9);
        EXPECT_NEAR(got->second, c.stats->second, 1e-9);
    }
}

TEST(CoachWhiteBalanceAdvice, NamesTheCastAndCorrectsIt) {
    struct Case {
        const char* name;
        Rgb colour;
        std::optional<std::string> cast;
        double temp, tint;  // from current temp 10 and tint 5
    };
    // The temperature cast is added to the current temp and the tint cast subtracted from the
    // current tint. Blue (110, 125, 150) has casts 12.55 and 2, so 10 and 5 become 22.55 and 3.
    // The larger cast gives the name, but both values are corrected.
    const Case cases[] = {
        {"neutral", {120, 120, 120}, std::nullopt, 0, 0},
        // temp cast 5.02, tint cast 5: hypot 7.09.
        {"below the hypot threshold", {120, 115, 136}, std::nullopt, 0, 0},
        // 6.27 and 6: hypot 8.68.
        {"just above it", {120, 113, 140}, "blue", 16.27, -1},
        {"orange lowers temp", {150, 130, 110}, "orange", -2.55, 5},
        {"blue raises temp", {110, 125, 150}, "blue", 22.55, 3},
        {"magenta lowers tint", {140, 100, 140}, "magenta", 10, -9},
        {"green raises tint", {110, 140, 110}, "green", 10, 16},
        // 16 and 16: equal casts are named by temperature.
        {"equal casts, blue", {194, 174, 245}, "blue", 26, -11},
        {"equal casts, orange", {245, 174, 194}, "orange", -6, -11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto px = picture(16, 16, c.colour);
        const auto step = coach_white_balance_advice(px, 16, 16, 10, 5);
        ASSERT_EQ(step.has_value(), c.cast.has_value());
        if (!step) continue;
        EXPECT_EQ(step->title, "Remove the " + *c.cast + " tint");
        EXPECT_EQ(step->detail,
                  "Surfaces that could be gray lean " + *c.cast + "; neutral whites let the other colors separate.");
        EXPECT_EQ(step->tool, "balance");
        EXPECT_EQ(step->params.size(), 2u);
        EXPECT_NEAR(number(step->params, "temp"), c.temp, 1e-9);
        EXPECT_NEAR(number(step->params, "tint"), c.tint, 1e-9);
    }
    // The corrected values stay within the tool's range.
    const auto px = picture(16, 16, {140, 100, 140});
    // The tint cast is 14, so -95 would become -109 and stops at -100. The temperature cast is 0,
    // so temp stays 99.
    const auto clamped = coach_white_balance_advice(px, 16, 16, 99, -95);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(number(clamped->params, "tint"), -100);
    EXPECT_EQ(number(clamped->params, "temp"), 99);
}

// Title and tool are enough for merging, where steps are matched by title.
CoachStep step(const char* title, const char* tool = "light") { return {title, "", tool, {}}; }
std::vector<std::string> titles(const std::vector<CoachStep>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) out.push_back(s.title);
    return out;
}

TEST(CoachMergeSteps, HandledStepsStayFirstThenTheFreshOnesNotAmongThem) {
    const std::vector<CoachStep> old{step("A"), step("B"), step("C"), step("D")};
    const CoachStatusMap status{{"C", CoachStatus::Applied}, {"A", CoachStatus::Skipped}, {"Z", CoachStatus::Applied}};
    const std::vector<CoachStep> fresh{step("E"), step("C"), step("B")};
    // A and C are handled and keep their old order, whatever the order of the marks. Fresh C is
    // already there and is not repeated, B moves to its fresh place, and D drops out, being
    // neither handled nor fresh. The mark for Z has no step and adds none.
    EXPECT_EQ(titles(coach_merge_steps(old, status, fresh)), (std::vector<std::string>{"A", "C", "E", "B"}));
    // Without marks nothing old is kept, so the fresh list comes back unchanged.
    EXPECT_EQ(titles(coach_merge_steps(old, {}, fresh)), titles(fresh));
    EXPECT_TRUE(coach_merge_steps({}, status, {}).empty());
}

TEST(CoachApplyStep, UpdatesTheUnmaskedEditOrAppendsAClampedOne) {
    // The tint of -140 lies outside the tool's range on purpose: it shows which path clamps and
    // which does not.
    CoachStep wb{"Remove the magenta tint", "", "balance",
                 json::Object::from_members({{"temp", 12.5}, {"tint", -140.0}})};

    // An unmasked balance edit after a masked one: the unmasked one takes the values, unclamped.
    Recipe r;
    r.edits.push_back(Edit::new_("balance", json::Object::from_members({{"temp", 3.0}})));
    r.edits.back().mask = Mask{};
    r.edits.push_back(Edit::new_("balance", json::Object::from_members({{"temp", 1.0}, {"tint", 2.0}})));
    // A disabled edit is still the one to update, and applying the step switches it on again.
    r.edits.back().enabled = false;
    // A parameter the step does not name, which has to survive the update.
    r.edits.back().params.insert_or_assign("strength", 4.0);
    // The copy lets the masked edit be compared as a whole, to show that it was not touched.
    const Recipe before = r;
    coach_apply_step(r, wb);
    ASSERT_EQ(r.edits.size(), 2u);
    EXPECT_EQ(r.edits[0], before.edits[0]);
    EXPECT_TRUE(r.edits[1].enabled);
    EXPECT_EQ(number(r.edits[1].params, "temp"), 12.5);
    EXPECT_EQ(number(r.edits[1].params, "tint"), -140.0);
    EXPECT_EQ(number(r.edits[1].params, "strength"), 4.0);

    // Only a masked balance edit: it stays, and a new clamped one is appended.
    Recipe masked;
    masked.edits.push_back(before.edits[0]);
    coach_apply_step(masked, wb);
    ASSERT_EQ(masked.edits.size(), 2u);
    EXPECT_EQ(masked.edits[0], before.edits[0]);
    const Edit& added = masked.edits[1];
    EXPECT_EQ(added.tool, "balance");
    EXPECT_TRUE(added.enabled);
    EXPECT_FALSE(added.mask);
    // The appended edit needs an id of its own, distinct from the masked edit of the same tool.
    EXPECT_NE(added.id, masked.edits[0].id);
    EXPECT_EQ(number(added.params, "temp"), 12.5);
    EXPECT_EQ(number(added.params, "tint"), -100.0);
    // The step sets two parameters; the new edit has to carry the tool's full default set, not
    // just those two.
    EXPECT_EQ(added.params.size(), tools::default_params("balance").size());

    // Another tool's defaults fill what the step does not set.
    Recipe empty;
    coach_apply_step(empty, {"Lift", "", "light", json::Object::from_members({{"exposure", 0.3}})});
    ASSERT_EQ(empty.edits.size(), 1u);
    // Builds the expected parameters in the same order: defaults first, the step's values over
    // them, then the clamp.
    json::Object expected = tools::default_params("light");
    expected.insert_or_assign("exposure", 0.3);
    EXPECT_EQ(empty.edits[0].params, tools::clamp_params("light", expected));
}

}  // namespace
}  // namespace vantorel::ui
