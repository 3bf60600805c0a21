/*
 * Applies the rawdetail edit to a synthetic blurred edge and to a flat picture. One test counts
 * the passes recorded at several pixel scales; the other compares pixels before and after,
 * bounding the change and requiring a steeper edge.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;

// A dark-to-bright edge softened by a Gaussian of sigma 1.2 pixels.
Picture soft_edge() {
    Picture p{48, 8, {}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // The edge is centred between columns 23 and 24, where v goes from about 0.249 to
            // 0.411.
            const float t = 0.5f * (1 + std::erf((x + 0.5f - 24.0f) / (1.2f * std::sqrt(2.0f))));
            const float v = 0.08f + 0.5f * t;
            p.rgba.insert(p.rgba.end(), {v, v * 0.9f, v * 0.8f, 1});
        }
    return p;
}

Edit raw(double amount) { return test::tool_edit("rawdetail", json::Object::from_members({{"amount", amount}})); }

TEST(RawDetailTool, DeconvolvesOnlyNearFullSize) {
    Engine engine = test::make_tool_engine();
    const Picture p = soft_edge();
    for (const float scale : {0.42f, 0.43f, 1.0f}) {
        RenderFrame frame;
        frame.pixel_scale = scale;
        // Pass counts accumulate in the engine, so each scale is measured as a difference.
        const auto before = engine.passes("rd_y0") + engine.passes("rd_ratio") + engine.passes("rd_mul");
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        const RenderTarget out = engine.apply_edit(
            encoder, test::float_texture(engine, p.width, p.height, p.rgba), raw(80), {}, frame);
        engine.queue().submit(encoder.finish());
        const auto recorded = engine.passes("rd_y0") + engine.passes("rd_ratio") + engine.passes("rd_mul") - before;
        // The threshold 3/7 is about 0.4286: 0.42 records none of these passes, 0.43 records five
        // in total.
        EXPECT_EQ(recorded, scale < 3.0f / 7 ? 0u : 5u) << scale;
    }
}

TEST(RawDetailTool, RegainsSlopeWithinItsLimit) {
    Engine engine = test::make_tool_engine();
    const Picture flat = test::flat(16, 16, {0.3f, 0.2f, 0.1f});
    const Picture same = test::apply(engine, flat, raw(100));
    // A flat picture has no slope to regain and must come back unchanged.
    for (std::size_t i = 0; i < same.rgba.size(); ++i) ASSERT_NEAR(same.rgba[i], flat.rgba[i], 1e-3f) << i;

    const Picture p = soft_edge();
    for (const double amount : {50.0, 100.0}) {
        const Picture out = test::apply(engine, p, raw(amount));
        // The allowed change grows with the amount: 0.064 at 50, 0.128 at 100.
        const float limit = 0.128f * static_cast<float>(amount) / 100;
        for (std::uint32_t x = 0; x < p.width; ++x)
            ASSERT_LE(std::fabs(test::el(out.rgb(x, 4)) - test::el(p.rgb(x, 4))), limit + 2e-3f) << amount << " at " << x;
        // Measured across the edge's steepest pair of columns.
        const float before = test::el(p.rgb(24, 4)) - test::el(p.rgb(23, 4));
        const float after = test::el(out.rgb(24, 4)) - test::el(out.rgb(23, 4));
        EXPECT_GT(after, before * 1.05f) << amount;
    }
}

}  // namespace
}  // namespace vantorel::engine
