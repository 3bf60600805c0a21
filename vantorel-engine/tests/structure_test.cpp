#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "guided_pair.hpp"
#include "tool_helpers.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;

// Fine and coarse ripples of small contrast about a mid grey, so no clamp of the tool binds.
Picture rippled() {
    Picture p{64, 48, {}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const float e = 0.5f + 0.02f * std::sin(x * 1.7f) * std::cos(y * 1.3f) + 0.04f * std::sin(x * 0.2f + y * 0.1f);
            const float v = test::dec1(e);
            p.rgba.insert(p.rgba.end(), {v * 1.1f, v, v * 0.8f, 1});
        }
    return p;
}

Edit structure(double v, json::Object extra = {}) {
    json::Object params = json::Object::from_members({{"amount", v}, {"clarity", v}, {"texture", v}});
    for (const auto& [key, value] : extra) params.insert_or_assign(key, value);
    return test::tool_edit("structure", std::move(params));
}

// The change of each pixel's encoded luma.
std::vector<float> changes(const Picture& in, const Picture& out) {
    std::vector<float> d;
    for (std::uint32_t y = 0; y < in.height; ++y)
        for (std::uint32_t x = 0; x < in.width; ++x) d.push_back(test::el(out.rgb(x, y)) - test::el(in.rgb(x, y)));
    return d;
}

TEST(StructureTool, NegativeSettingsActAtEightyPercent) {
    Engine engine = test::make_tool_engine();
    const Picture p = rippled();
    const std::vector<float> up = changes(p, test::apply(engine, p, structure(80)));
    const std::vector<float> down = changes(p, test::apply(engine, p, structure(-100)));
    const std::vector<float> full = changes(p, test::apply(engine, p, structure(100)));
    float largest = 0;
    for (std::size_t i = 0; i < up.size(); ++i) {
        ASSERT_NEAR(down[i], -up[i], 1.5e-3f) << i;
        largest = std::max(largest, std::fabs(full[i]));
    }
    EXPECT_GT(largest, 0.01f) << "the setting acts";
}

// On maps packed at the picture's size (the small ripple) and on maps kept folded (the larger
// texture), each pass compiled with the protection or without it.
TEST(StructureTool, PeopleProtectionCutsTheChangeToAQuarter) {
    Engine engine = test::make_tool_engine();
    struct Case {
        Picture p;
        const char* guarded_pass;
    };
    const Case cases[] = {{rippled(), "t_structure_people"}, {test::textured(320, 213), "t_structure_folded_people"}};
    GpuAssetCache assets;
    const std::vector<std::uint8_t> person(32 * 24, 255);
    assets.planes.emplace(3, engine.upload_gray8(32, 24, person));
    for (const Case& c : cases) {
        const Picture& p = c.p;
        const std::vector<float> open = changes(p, test::apply(engine, p, structure(100)));
        const auto guarded_passes = engine.passes(c.guarded_pass);
        const std::vector<float> guarded = changes(p, test::apply(engine, p, structure(100), assets));
        EXPECT_EQ(engine.passes(c.guarded_pass), guarded_passes + 1) << c.guarded_pass;
        const Picture off = test::apply(engine, p, structure(100, json::Object::from_members({{"protectPeople", false}})), assets);
        const Picture plain = test::apply(engine, p, structure(100));
        for (std::size_t i = 0; i < open.size(); ++i) ASSERT_NEAR(guarded[i], 0.25f * open[i], 1.5e-3f) << c.guarded_pass << " " << i;
        for (std::size_t i = 0; i < off.rgba.size(); ++i)
            ASSERT_EQ(off.rgba[i], plain.rgba[i]) << "as if no plane existed, " << c.guarded_pass << " " << i;
    }
}

using test::textured;

// Both guided maps made together hold the very floats each gives alone; where either would run at
// reduced scale or its kernel spreads its taps, there is no pair.
TEST(GuidedPair, HoldsTheFloatsOfEachGuidedMapAlone) {
    struct Case {
        std::uint32_t w, h;
        float narrow, narrow_eps, wide, wide_eps;
        bool full_size, paired;
    };
    const Case cases[] = {
        {640, 480, 2.0f, 0.002f, 3.84f, 0.006f, false, true},   // structure's fine and middle at 640
        {1200, 300, 2.0f, 0.002f, 15.0f, 0.006f, false, true},  // the middle kernel at sigma 7.5
        {300, 200, 1.0f, 0.02f, 1.0f, 0.001f, false, true},     // equal kernels
        {300, 200, 3.0f, 0.002f, 18.0f, 0.006f, true, true},    // sigma 9 at full size by request
        {300, 200, 2.0f, 0.002f, 16.0f, 0.006f, false, false},  // sigma 8 runs at reduced scale
        {300, 200, 2.0f, 0.002f, 22.0f, 0.006f, true, false},   // sigma 11 spreads its taps
        {300, 200, 4.0f, 0.002f, 10.0f, 0.006f, false, false},  // the narrow kernel takes 5 taps a side
    };
    Engine e = test::make_tool_engine();
    for (const Case& c : cases) {
        const Picture p = textured(c.w, c.h);
        RenderTarget input = test::float_texture(e, c.w, c.h, p.rgba);
        e.set_full_size_blur(c.full_size);
        gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
        std::optional<RenderTarget> pair = guided_pair(e, encoder, input, c.narrow, c.narrow_eps, c.wide, c.wide_eps);
        ASSERT_EQ(pair.has_value(), c.paired) << c.w << " x " << c.h << " wide " << c.wide;
        if (!pair) {
            e.set_full_size_blur(false);
            continue;
        }
        BlurredMap narrow = e.guided_map(encoder, input, c.narrow, c.narrow_eps);
        BlurredMap wide = e.guided_map(encoder, input, c.wide, c.wide_eps);
        e.queue().submit(encoder.finish());
        e.set_full_size_blur(false);
        ASSERT_EQ(narrow.uv, BlurredMap{}.uv);
        ASSERT_EQ(wide.uv, BlurredMap{}.uv);
        const auto both = e.read_picture(*pair);
        const auto alone_narrow = e.read_picture(narrow.texture);
        const auto alone_wide = e.read_picture(wide.texture);
        ASSERT_TRUE(both && alone_narrow && alone_wide);
        ASSERT_EQ(both->size(), alone_narrow->size());
        float spread = 0;
        for (std::size_t i = 0; i < both->size(); i += 4) {
            ASSERT_EQ((*both)[i], (*alone_narrow)[i]) << c.w << " texel " << i / 4;
            ASSERT_EQ((*both)[i + 1], (*alone_narrow)[i + 1]) << c.w << " texel " << i / 4;
            ASSERT_EQ((*both)[i + 2], (*alone_wide)[i]) << c.w << " texel " << i / 4;
            ASSERT_EQ((*both)[i + 3], (*alone_wide)[i + 1]) << c.w << " texel " << i / 4;
            spread = std::max(spread, std::fabs((*both)[i] - (*both)[i + 2]));
        }
        if (c.narrow != c.wide) {
            EXPECT_GT(spread, 0.01f) << "the two kernels differ, " << c.w;
        }
        for (RenderTarget* t : {&*pair, &narrow.texture, &wide.texture, &input}) e.recycle(std::move(*t));
    }
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

// The guided map's passes over two halves folded into one target hold the very floats of the passes
// over the whole map, at full size and at reduced scale, for odd and even heights; where the
// halves' overlap would cover most of the map, or at full size the kernel spreads its taps, the
// map is made over the whole of it.
TEST(GuidedMap, FoldedHalvesHoldTheFloatsOfTheWholeMap) {
    struct Case {
        std::uint32_t w, h;
        float radius, eps;
        bool full_size, folded;
    };
    const Case cases[] = {
        {300, 400, 15.36f, 0.02f, false, true},  // supercontrast's fine base at the preview: sigma 7.68
        {301, 257, 6.0f, 0.002f, false, true},   // sigma 3, odd sides
        {200, 480, 30.7f, 0.01f, false, true},   // the light tool's base at the preview: one halving
        {120, 1200, 76.8f, 0.015f, false, true},  // three halvings
        {120, 601, 18.0f, 0.006f, true, true},   // sigma 9 at full size by request
        {300, 90, 15.36f, 0.02f, false, false},  // the two kernels read most of the rows
        {120, 601, 22.0f, 0.006f, true, false},  // sigma 11 at full size spreads its taps
    };
    Engine e = test::make_tool_engine();
    for (const Case& c : cases) {
        const Picture p = textured(c.w, c.h);
        RenderTarget input = test::float_texture(e, c.w, c.h, p.rgba);
        e.set_full_size_blur(c.full_size);
        const auto map = [&](bool unfolded) {
            e.set_unfolded_maps(unfolded);
            const auto unfolds = e.passes("gauss_unfold");
            gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
            BlurredMap m = e.guided_map(encoder, input, c.radius, c.eps);
            e.queue().submit(encoder.finish());
            EXPECT_EQ(e.passes("gauss_unfold") - unfolds, !unfolded && c.folded ? 1u : 0u) << c.w << " x " << c.h;
            auto px = e.read_picture(m.texture);
            EXPECT_TRUE(px.has_value());
            e.recycle(std::move(m.texture));
            e.set_unfolded_maps(false);
            return std::pair{px ? std::move(*px) : std::vector<float>{}, m.uv};
        };
        const auto [folded, folded_uv] = map(false);
        const auto [whole, whole_uv] = map(true);
        e.set_full_size_blur(false);
        EXPECT_EQ(folded_uv, whole_uv);
        ASSERT_EQ(folded.size(), whole.size());
        ASSERT_FALSE(folded.empty());
        for (std::size_t i = 0; i < folded.size(); ++i)
            ASSERT_EQ(folded[i], whole[i]) << c.w << " x " << c.h << " radius " << c.radius << " texel " << i / 4 << " channel " << i % 4;
        e.recycle(std::move(input));
    }
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

// Near black the means of l^2 are half-float denormals, which the folded passes round as the
// passes over the whole map store them: the same floats, and black stays black.
TEST(GuidedMap, FoldedHalvesHoldTheFloatsOfTheWholeMapNearBlack) {
    struct Case {
        float scale;  // of the textured picture's values
        float radius;
    };
    const Case cases[] = {{0.0f, 15.36f}, {0.0004f, 15.36f}, {0.002f, 6.0f}, {0.0004f, 30.7f}};
    Engine e = test::make_tool_engine();
    for (const Case& c : cases) {
        Picture p = textured(300, 400);
        for (float& v : p.rgba) v *= c.scale;
        RenderTarget input = test::float_texture(e, p.width, p.height, p.rgba);
        const auto map = [&](bool unfolded) {
            e.set_unfolded_maps(unfolded);
            gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
            BlurredMap m = e.guided_map(encoder, input, c.radius, 0.002f);
            e.queue().submit(encoder.finish());
            e.set_unfolded_maps(false);
            auto px = e.read_picture(m.texture);
            e.recycle(std::move(m.texture));
            return px ? std::move(*px) : std::vector<float>{};
        };
        const std::vector<float> folded = map(false);
        const std::vector<float> whole = map(true);
        ASSERT_EQ(folded.size(), whole.size());
        ASSERT_FALSE(folded.empty());
        for (std::size_t i = 0; i < folded.size(); ++i)
            ASSERT_EQ(folded[i], whole[i]) << "scale " << c.scale << " texel " << i / 4 << " channel " << i % 4;
        e.recycle(std::move(input));
    }
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

// The pair kept folded (when `folded`) holds in its two stacked bands the very floats of the pair
// written at its own size (`maps`), each map's rows read back through the fold; else there is none.
void expect_kept_folded_pair(Engine& e, const RenderTarget& input, float narrow, float wide, bool folded,
                             const std::vector<float>& maps) {
    const auto stacks = e.passes("sm_stack");
    gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
    std::optional<FoldedMap> kept = folded_guided_pair(e, encoder, input, narrow, 0.002f, wide, 0.006f);
    e.queue().submit(encoder.finish());
    const std::uint32_t w = input.width, h = input.height;
    ASSERT_EQ(kept.has_value(), folded) << w << " x " << h;
    EXPECT_EQ(e.passes("sm_stack") - stacks, folded ? 2u : 0u) << w << " x " << h;
    if (!kept) return;
    const auto split = static_cast<std::uint32_t>(kept->place[0]);
    const auto offset = static_cast<std::uint32_t>(kept->place[1]);
    const auto rows = static_cast<std::uint32_t>(kept->place[2]);
    ASSERT_EQ(kept->texture.width, w);
    ASSERT_EQ(kept->texture.height, 2 * rows);
    const auto stack = e.read_picture(kept->texture);
    e.recycle(std::move(kept->texture));
    ASSERT_TRUE(stack);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool top = y < split;
            const std::uint32_t row = top ? y : y - offset;
            for (std::uint32_t band = 0; band < 2; ++band) {
                const float* s = &(*stack)[((std::size_t{row} + band * rows) * w + x) * 4 + (top ? 0 : 2)];
                const float* m = &maps[(std::size_t{y} * w + x) * 4 + 2 * band];
                ASSERT_EQ(s[0], m[0]) << w << " x " << h << " at " << x << "," << y << " band " << band;
                ASSERT_EQ(s[1], m[1]) << w << " x " << h << " at " << x << "," << y << " band " << band;
            }
        }
}

// The pair made over two folded halves holds the very floats of the pair over the whole map, and so
// does the pair kept folded; a picture too low to fold gives the pair over the whole of it, and
// none kept folded.
TEST(GuidedPair, FoldedHalvesHoldTheFloatsOfThePairOverTheWholeMap) {
    struct Case {
        std::uint32_t w, h;
        float narrow, wide;
        bool folded;
    };
    const Case cases[] = {
        {640, 427, 3.07f, 15.36f, true},  // structure's fine and middle at the preview, scaled down
        {301, 480, 2.0f, 8.0f, true},     // odd width, sigma 4
        {300, 201, 1.0f, 1.0f, true},     // equal kernels, odd height
        {300, 90, 2.0f, 15.0f, false},    // the wide kernel reads most of the rows
    };
    Engine e = test::make_tool_engine();
    for (const Case& c : cases) {
        const Picture p = textured(c.w, c.h);
        RenderTarget input = test::float_texture(e, c.w, c.h, p.rgba);
        const auto pair = [&](bool unfolded) {
            e.set_unfolded_maps(unfolded);
            const auto unfolds = e.passes("gauss_unfold_pair");
            gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
            std::optional<RenderTarget> maps = guided_pair(e, encoder, input, c.narrow, 0.002f, c.wide, 0.006f);
            e.queue().submit(encoder.finish());
            e.set_unfolded_maps(false);
            EXPECT_EQ(e.passes("gauss_unfold_pair") - unfolds, !unfolded && c.folded ? 1u : 0u) << c.w << " x " << c.h;
            EXPECT_TRUE(maps.has_value()) << c.w << " x " << c.h;
            if (!maps) return std::vector<float>{};
            auto px = e.read_picture(*maps);
            e.recycle(std::move(*maps));
            return px ? std::move(*px) : std::vector<float>{};
        };
        const std::vector<float> folded = pair(false);
        const std::vector<float> whole = pair(true);
        ASSERT_EQ(folded.size(), std::size_t{c.w} * c.h * 4);
        ASSERT_EQ(folded.size(), whole.size());
        for (std::size_t i = 0; i < folded.size(); ++i)
            ASSERT_EQ(folded[i], whole[i]) << c.w << " x " << c.h << " texel " << i / 4 << " channel " << i % 4;
        expect_kept_folded_pair(e, input, c.narrow, c.wide, c.folded, whole);
        e.recycle(std::move(input));
    }
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

// The guided passes compiled with their tap counts written out hold the very floats of their loops
// over the counts in the uniforms: the pair over the whole map and folded, the pair kept folded and
// a map at reduced scale.
TEST(GuidedPair, TapsWrittenOutHoldTheFloatsOfTheLoopOverTheirCount) {
    Engine e = test::make_tool_engine();
    const Picture p = textured(301, 480);
    RenderTarget input = test::float_texture(e, p.width, p.height, p.rgba);
    const auto read = [&](RenderTarget t) {
        auto px = e.read_picture(t);
        e.recycle(std::move(t));
        return px ? std::move(*px) : std::vector<float>{};
    };
    // narrow 2, wide 8: sigmas 1 and 4, 3 and 10 taps a side.
    const auto pair = [&](bool loop, bool unfolded) {
        e.set_gauss_tap_loop(loop);
        e.set_unfolded_maps(unfolded);
        gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
        std::optional<RenderTarget> maps = guided_pair(e, encoder, input, 2.0f, 0.002f, 8.0f, 0.006f);
        e.queue().submit(encoder.finish());
        e.set_unfolded_maps(false);
        e.set_gauss_tap_loop(false);
        return maps ? read(std::move(*maps)) : std::vector<float>{};
    };
    const auto kept = [&](bool loop) {
        e.set_gauss_tap_loop(loop);
        gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
        std::optional<FoldedMap> folded = folded_guided_pair(e, encoder, input, 2.0f, 0.002f, 8.0f, 0.006f);
        e.queue().submit(encoder.finish());
        e.set_gauss_tap_loop(false);
        return folded ? read(std::move(folded->texture)) : std::vector<float>{};
    };
    const auto map = [&](bool loop) {
        e.set_gauss_tap_loop(loop);
        gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
        BlurredMap m = e.guided_map(encoder, input, 15.36f, 0.02f);
        e.queue().submit(encoder.finish());
        e.set_gauss_tap_loop(false);
        return read(std::move(m.texture));
    };
    const auto expect_same = [](const std::vector<float>& written, const std::vector<float>& looped, const char* what) {
        ASSERT_FALSE(written.empty()) << what;
        ASSERT_EQ(written.size(), looped.size()) << what;
        for (std::size_t i = 0; i < written.size(); ++i)
            ASSERT_EQ(written[i], looped[i]) << what << " texel " << i / 4 << " channel " << i % 4;
    };
    const auto whole_pairs = e.passes("gauss_pair#10.3");
    expect_same(pair(false, true), pair(true, true), "pair over the whole map");
    EXPECT_EQ(e.passes("gauss_pair#10.3") - whole_pairs, 4u);
    const auto unfolds = e.passes("gauss_unfold_pair#10.3");
    const auto wide_means = e.passes("sm_means_coef#10");
    const auto narrow_means = e.passes("sm_means_coef#3");
    expect_same(pair(false, false), pair(true, false), "folded pair");
    EXPECT_EQ(e.passes("gauss_unfold_pair#10.3") - unfolds, 1u);
    EXPECT_EQ(e.passes("sm_means_coef#10") - wide_means, 1u);
    EXPECT_EQ(e.passes("sm_means_coef#3") - narrow_means, 1u);
    const auto stacks = e.passes("sm_stack#10");
    expect_same(kept(false), kept(true), "pair kept folded");
    EXPECT_EQ(e.passes("sm_stack#10") - stacks, 1u);
    expect_same(map(false), map(true), "map at reduced scale");
    e.recycle(std::move(input));
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

// No pair is kept folded where the wide map runs at reduced scale, nor while the detail tools read
// sampled maps.
TEST(GuidedPair, NoneIsKeptFoldedAtReducedScaleOrWhileReadsAreSampled) {
    Engine e = test::make_tool_engine();
    const Picture p = textured(640, 427);
    RenderTarget input = test::float_texture(e, 640, 427, p.rgba);
    const auto kept = [&](float wide) {
        gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
        std::optional<FoldedMap> map = folded_guided_pair(e, encoder, input, 3.07f, 0.002f, wide, 0.006f);
        e.queue().submit(encoder.finish());
        if (map) e.recycle(std::move(map->texture));
        return map.has_value();
    };
    EXPECT_TRUE(kept(15.36f));
    EXPECT_FALSE(kept(16.0f)) << "sigma 8 runs at reduced scale";
    e.set_sampled_detail_reads(true);
    EXPECT_FALSE(kept(15.36f)) << "while the detail tools read sampled maps";
    e.set_sampled_detail_reads(false);
    e.recycle(std::move(input));
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

// The fine and middle maps kept folded and stacked where they pair give the picture of the maps
// written at their own size and sampled, within half an 8-bit step (a rounding of the half floats
// either way); where the middle one runs at reduced scale, or the picture is too low to fold, the
// maps are read sampled and the picture is the same.
TEST(StructureTool, FoldedMapsGiveThePictureOfSampledMaps) {
    struct Case {
        std::uint32_t w, h;
        bool folded;
    };
    const Case cases[] = {
        {640, 427, true},    // the preview's pair, scaled down
        {2560, 200, true},   // the preview's sigmas: 1.5 and 7.7
        {301, 181, true},    // odd sides
        {2700, 240, false},  // middle sigma 8.1 at reduced scale
        {300, 16, false},    // too low to fold
    };
    Engine e = test::make_tool_engine();
    for (const Case& c : cases) {
        const Picture p = textured(c.w, c.h);
        const auto stacks = e.passes("sm_stack");
        const Picture folded = test::apply(e, p, structure(60));
        EXPECT_EQ(e.passes("sm_stack") - stacks, c.folded ? 2u : 0u) << c.w << " x " << c.h;
        e.set_sampled_detail_reads(true);
        const Picture sampled = test::apply(e, p, structure(60));
        e.set_sampled_detail_reads(false);
        const float apart = test::display_steps_apart(folded, sampled);
        std::printf("structure %u x %u: folded reads %.4f steps from sampled\n", c.w, c.h, apart);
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
