#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;

Edit zones(std::string_view key, double value) {
    return test::tool_edit("supercontrast", json::Object::from_members({{std::string(key), value}}));
}

TEST(SupercontrastTool, BalanceLiftsTheZoneOfTheCoarseBase) {
    Engine engine = test::make_tool_engine();
    // Flat: both bases equal the encoded luma 0.9, a highlight; 0.07 of balance, soft-limited,
    // kept at 82 % so far below white.
    const float grey = test::dec1(0.9f);
    const Picture bright = test::apply(engine, test::flat(16, 12, {grey, grey, grey}), zones("highBalance", 100));
    for (std::size_t i = 0; i < bright.rgba.size(); i += 4) ASSERT_NEAR(test::enc1(bright.rgba[i]), 0.9553f, 1.5e-3f) << i;

    // Luma 0 is never brightened, whatever zone and setting.
    Picture dark = test::flat(16, 12, {0, 0, 0});
    for (std::uint32_t x = 8; x < 16; ++x)
        for (std::uint32_t y = 0; y < 12; ++y) std::fill_n(&dark.rgba[(y * 16 + x) * 4], 3, 0.3f);
    for (const char* key : {"shadowBalance", "shadowContrast", "midBalance", "midContrast"}) {
        const Picture out = test::apply(engine, dark, zones(key, 100));
        for (std::uint32_t y = 0; y < 12; ++y)
            for (std::uint32_t x = 0; x < 8; ++x) ASSERT_LE(out.at(x, y)[1], 0.0f) << key << " at " << x << "," << y;
    }
}

TEST(SupercontrastTool, AThinDarkLineInABrightAreaCountsAsHighlight) {
    Engine engine = test::make_tool_engine();
    const float sky = test::dec1(0.85f);
    const float line = test::dec1(0.55f);
    Picture p = test::flat(400, 300, {sky, sky, sky});
    for (std::uint32_t y = 0; y < 300; ++y) std::fill_n(&p.rgba[(y * 400 + 200) * 4], 3, line);
    const float high = test::el(test::apply(engine, p, zones("highBalance", 100)).rgb(200, 150));
    const float shadow = test::el(test::apply(engine, p, zones("shadowBalance", 100)).rgb(200, 150));
    // Its own luma is a midtone near the shadows: as a pixel zone it would barely see highlights.
    EXPECT_GT(high - 0.55f, 0.03f);
    EXPECT_LT(std::fabs(shadow - 0.55f), 0.005f);
}

TEST(SupercontrastTool, StaysNearTheRangeOfItsRing) {
    Engine engine = test::make_tool_engine();
    // A hard step with a fine ripple on both sides.
    Picture p{96, 64, {}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const float e = (x < 48 ? 0.2f : 0.8f) + ((x + y) % 3 == 0 ? 0.03f : 0.0f);
            const float v = test::dec1(e);
            p.rgba.insert(p.rgba.end(), {v, v, v, 1});
        }
    const Edit edit = test::tool_edit("supercontrast",
                                      json::Object::from_members({{"highContrast", 100}, {"midContrast", 100},
                                                                  {"shadowContrast", 100}, {"highBalance", 100},
                                                                  {"shadowBalance", -100}}));
    const Picture out = test::apply(engine, p, edit);
    // The ring reaches 2 x 1.5 pixels: every output within the 7 x 7 range widened by the largest
    // margin, and next to the step (range 0.6) by the busy margin.
    for (std::uint32_t y = 3; y + 3 < p.height; ++y)
        for (std::uint32_t x = 3; x + 3 < p.width; ++x) {
            float lo = 1e9f, hi = -1e9f;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const float e = test::el(p.rgb(x + dx, y + dy));
                    lo = std::min(lo, e);
                    hi = std::max(hi, e);
                }
            const float margin = hi - lo > 0.1f ? 0.025f : 0.075f;
            const float got = test::el(out.rgb(x, y));
            ASSERT_GE(got, lo - margin - 2e-3f) << x << "," << y;
            ASSERT_LE(got, hi + margin + 2e-3f) << x << "," << y;
        }
    // And the setting does act.
    EXPECT_GT(std::fabs(test::el(out.rgb(47, 32)) - test::el(p.rgb(47, 32))), 0.01f);
}

// The fine map kept folded gives the picture of the map written at its own size and sampled,
// within half an 8-bit step (a rounding of the half floats either way); where it runs at reduced
// scale, or the picture is too low to fold, it is read sampled.
TEST(SupercontrastTool, AFoldedFineMapGivesThePictureOfTheSampledMap) {
    struct Case {
        std::uint32_t w, h;
        bool folded;
    };
    const Case cases[] = {
        {640, 427, true},    // fine sigma 1.9
        {2560, 200, true},   // the preview's sigma 7.7
        {301, 181, true},    // odd sides
        {2700, 240, false},  // sigma 8.1 at reduced scale
        {300, 12, false},    // too low to fold
    };
    const Edit edit = test::tool_edit("supercontrast", json::Object::from_members({{"midContrast", 60},
                                                                                 {"highContrast", 40},
                                                                                 {"highBalance", -30}}));
    Engine e = test::make_tool_engine();
    for (const Case& c : cases) {
        const test::Picture p = test::textured(c.w, c.h);
        const auto before = e.passes("gauss_unfold");
        const test::Picture folded = test::apply(e, p, edit);
        const auto unfolds = e.passes("gauss_unfold") - before;
        e.set_sampled_detail_reads(true);
        const test::Picture sampled = test::apply(e, p, edit);
        e.set_sampled_detail_reads(false);
        // Kept folded, the fine map skips the pass that writes its own rows.
        const auto sampled_unfolds = e.passes("gauss_unfold") - before - unfolds;
        EXPECT_EQ(sampled_unfolds, c.folded ? unfolds + 1 : unfolds) << c.w << " x " << c.h;
        const float apart = test::display_steps_apart(folded, sampled);
        std::printf("supercontrast %u x %u: folded reads %.4f steps from sampled\n", c.w, c.h, apart);
        EXPECT_LE(apart, 0.5f) << c.w << " x " << c.h;
        if (!c.folded) {
            EXPECT_EQ(apart, 0.0f) << c.w << " x " << c.h;
        }
        EXPECT_GT(test::display_steps_apart(folded, p), 1.0f) << "the tool acts, " << c.w << " x " << c.h;
    }
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
