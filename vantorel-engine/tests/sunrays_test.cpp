/*
 * Checks the sunrays edit against a reference worked out on the CPU. The first test fixes the size
 * of the copy the rays are marched on. The second renders flat grey and compares pixels with
 * rays_over, which takes its noise from ring and its settings from Sun; settings the edit is not
 * given must equal Sun's defaults. The last one has no reference and measures how much the edit
 * brightens pixels behind and beside a dark block.
 */
#include <gtest/gtest.h>

#include "landscape_helpers.hpp"
#include "tools/landscape.hpp"

namespace vantorel::engine {
namespace {

using namespace test;

// The short side is scaled with the long one but stays at least 1: 3000 * 512 / 4000 = 384, while
// 100000 x 1 would come to 0.005. Small pictures are enlarged.
TEST(SunRays, MarchesOnACopyWithALongSideOf512) {
    EXPECT_EQ(develop::sun_march_size(4000, 3000), (std::array<std::uint32_t, 2>{512, 384}));
    EXPECT_EQ(develop::sun_march_size(1, 1), (std::array<std::uint32_t, 2>{512, 512}));
    EXPECT_EQ(develop::sun_march_size(3000, 4000), (std::array<std::uint32_t, 2>{384, 512}));
    EXPECT_EQ(develop::sun_march_size(100000, 1), (std::array<std::uint32_t, 2>{512, 1}));
    // The chain's two small targets are of that size.
    Engine engine = make_tool_engine();
    run_edit(engine, flat_picture(1, 1, {0.5f, 0.5f, 0.5f}), landscape_edit("sunrays", json::Object::from_members({{"amount", 50}})), {});
    EXPECT_EQ(engine.pooled(512, 512, gpu::TextureFormat::Rgba16Float), 2u);
}

// Periodic value noise of the rays, as the prelude's hash gives it.
float ring(float x, float n) {
    // Cells wrap at n, so the ring closes without a seam: x = 23.5 with n = 24 blends cells 23 and
    // 0.
    const float i = std::floor(x);
    float f = x - i;
    f = f * f * (3 - 2 * f);
    const float i0 = i - n * std::floor(i / n);
    const float i1 = (i + 1) - n * std::floor((i + 1) / n);
    return hash2(i0, n) + (hash2(i1, n) - hash2(i0, n)) * f;
}

struct Sun {
    float amount = 0.6f, look = 0.6f, warmth = 0.3f, sun = 0.2f, cx = 0.5f, cy = 0.2f, pass = 0.3f;
    // They have no default, so set them before calling rays_over.
    float n1, n2, n3;  // sectors of the three noise layers
};

// The sun-ray pass over an open, bright picture without planes (the march finds every way open).
V3 rays_over(V3 s, float x, float y, float w, float h, const Sun& k) {
    // Distances are in units of the longer side, which keeps the disc round in any picture shape.
    const float big = std::max(w, h);
    const float dx = (x - k.cx) * w / big, dy = (y - k.cy) * h / big;
    const float r = std::hypot(dx, dy);
    const float ang = r > 1e-5f ? (std::atan2(dy, dx) + 3.14159265f) / (2 * 3.14159265f) : 0.0f;
    float beam = std::pow(ring(ang * k.n1, k.n1), 1.4f) * (0.4f + 0.9f * ring(ang * k.n1 + 0.5f, k.n1)) +
                 0.7f * std::pow(ring(ang * k.n2 + 0.21f, k.n2), 2.2f) + 0.35f * std::pow(ring(ang * k.n3 + 0.63f, k.n3), 3.0f);
    const float len = 0.12f + (1.1f - 0.12f) * k.look;
    // fade is 0 at the centre, where the angle means nothing, so beam is 0.55 there whatever the
    // noise gives.
    const float fade = 0.65f * smoothstep(0, 0.06f, r) * std::exp(-r / std::max(0.9f * len, 0.05f));
    beam = 0.55f + (0.75f * beam - 0.55f) * fade;
    // The tests' grey of 0.6 encodes to about 0.798, so sky is almost 1.
    const float bright = smoothstep(0.46f, 0.8025f, enc1(std::max(luma(s), 0.0f)));
    const float sky = bright;
    const float ray = beam * std::exp(-r / len) * (1 - smoothstep(1.4f * len, 2.4f * len, r));
    // On full sky the pass terms cancel and front is 1; on dark pixels it is 0.55 + 0.45 * pass,
    // 0.685 by default.
    const float front = 0.55f + 0.45f * k.pass + (0.45f - 0.45f * k.pass) * sky;
    const float disc_r = 0.04f * k.sun;
    // The edge is at least one pixel of the longer side: with sun 0.2, 0.18 * 0.008 = 0.00144
    // loses to 1 / 96.
    const float e = std::max(0.18f * disc_r, 1 / big);
    const float disc = k.sun > 0 ? (1 - smoothstep(disc_r - e, disc_r + e, r)) * sky : 0.0f;
    const float glow = k.sun * (0.9f * std::exp(-r / (1.6f * disc_r + 0.004f)) + 0.35f * std::exp(-r / (6 * disc_r + 0.03f))) *
                       (0.25f + 0.4f * k.pass + (0.75f - 0.4f * k.pass) * sky);
    const V3 tint = warm({1.0f, 0.90f, 0.74f}, k.warmth);
    V3 add;
    for (int c = 0; c < 3; ++c) add[c] = tint[c] * (0.95f * ray * front + 0.9f * glow) * k.amount;
    const float la = luma(add);
    V3 col;
    for (int c = 0; c < 3; ++c) {
        // Light is added in proportion to the room left below 1, so a channel already at 1 gains
        // nothing from rays or glow.
        col[c] = s[c] + add[c] * std::max(1 - s[c], 0.0f) / (1 + 0.6f * la);
        const float sun_c = 1.9f * (tint[c] + 1) / 2;
        col[c] += (sun_c - col[c]) * disc * sat(2 * k.amount);
    }
    return col;
}

// Rays below 1 count as 1; 24 rays give 24, 43 and 84 sectors; sun 0 gives no disc and no glow.
TEST(SunRays, RaysSunAndSectorsFollowTheirSliders) {
    struct Case {
        const char* name;
        double rays, sun;
        float n1, n2, n3;
    };
    const Case cases[] = {
        {"24 rays", 24, 20, 24, 43, 84},
        {"rays below 1", 0.2, 20, 1, 4, 8},
        {"sun 0: rays only", 24, 0, 24, 43, 84},
    };
    Engine engine = make_tool_engine();
    const V3 grey{0.6f, 0.6f, 0.6f};
    const Picture p = flat_picture(96, 64, grey);
    for (const Case& c : cases) {
        const EditRun run = run_edit(
            engine, p, landscape_edit("sunrays", json::Object::from_members({{"amount", 60}, {"rays", c.rays}, {"sun", c.sun}})), {});
        Sun k;
        k.sun = static_cast<float>(c.sun) / 100;
        k.n1 = c.n1, k.n2 = c.n2, k.n3 = c.n3;
        for (std::uint32_t y = 1; y < p.height; y += 7)
            for (std::uint32_t x = 2; x < p.width; x += 9) {
                const V3 want = rays_over(grey, (x + 0.5f) / p.width, (y + 0.5f) / p.height, 96, 64, k);
                for (int ch = 0; ch < 3; ++ch)
                    expect_near(run.out.at(x, y)[ch], want[ch], 3e-3f, 3e-3f, std::string(c.name) + " at " + std::to_string(x) + "," + std::to_string(y));
            }
    }
}

// Brightening of the edit over each pixel of the picture.
Picture gain(const Picture& in, const Picture& out) {
    // Both pictures must have the same size, as the loop indexes them together.
    Picture d = in;
    for (std::size_t i = 0; i < d.rgba.size(); ++i) d.rgba[i] = out.rgba[i] - in.rgba[i];
    return d;
}

// A dark block between the sun and a region holds that region's rays back; a sun above the
// frame still makes rays.
TEST(SunRays, OccludersDarkenTheRaysBehindThem) {
    Engine engine = make_tool_engine();
    const Picture open = flat_picture(128, 128, {0.6f, 0.6f, 0.6f});
    Picture blocked = open;
    // The sun's default centre is pixel (64, 25.6), so (64, 80) lies straight behind the block,
    // while the line to (20, 80) passes left of column 54.
    for (std::uint32_t y = 50; y < 60; ++y)
        for (std::uint32_t x = 54; x < 74; ++x) std::fill_n(blocked.rgba.begin() + (y * 128 + x) * 4, 3, 0.01f);
    const Edit e = landscape_edit("sunrays", json::Object::from_members({{"amount", 100}, {"sun", 0}}));
    const Picture g_open = gain(open, run_edit(engine, open, e, {}).out);
    const Picture g_blocked = gain(blocked, run_edit(engine, blocked, e, {}).out);
    EXPECT_LT(g_blocked.at(64, 80)[0], 0.6f * g_open.at(64, 80)[0]) << "behind the block";
    EXPECT_NEAR(g_blocked.at(20, 80)[0], g_open.at(20, 80)[0], 0.1f * g_open.at(20, 80)[0]) << "off to the side";

    // A centre of -0.2 puts the sun 25.6 pixels above the top row.
    const Edit above = landscape_edit("sunrays", json::Object::from_members({{"amount", 100}, {"center", json::Array{0.5, -0.2}}}));
    const Picture g_above = gain(open, run_edit(engine, open, above, {}).out);
    EXPECT_GT(g_above.at(64, 10)[0], 0.02f);
}

}  // namespace
}  // namespace vantorel::engine
