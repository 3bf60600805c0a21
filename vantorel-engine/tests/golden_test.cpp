/*
 * Compares the "golden" tool with a reference written out on the CPU, then checks properties that
 * should hold whatever the exact constants are. The reference, golden(), computes one colour with
 * no neighbours, so it is used for flat pictures only; the textured picture is judged against a
 * flat one run through the same engine. Pixels are read near the centre of each picture.
 */
#include <gtest/gtest.h>

#include "landscape_helpers.hpp"

namespace vantorel::engine {
namespace {

using namespace test;

// Golden hour of a flat patch (no local spread), as the tool's formula gives it.
V3 golden(V3 c, float amt, float saturation, float warmth) {
    V3 q = max0(c);
    const float l = enc1(luma(q));
    const auto w = wheel_dir(48);
    const V3 a = to_lab(q);
    // Measures how far the colour already leans towards the warm hue. It is 0 up to 0.012 along
    // that direction and 1 from 0.05, and it weakens the warming steps below.
    const float own = smoothstep(0.012f, 0.05f, a[1] * w[0] + a[2] * w[1]);
    const float chroma = std::hypot(a[1], a[2]);
    // Close to 1 only for a colour both bright and nearly grey, such as a smooth overcast sky;
    // strong chroma or low brightness brings it to 0.
    const float flatness = smoothstep(0.75f, 0.92f, l) * (1 - smoothstep(0.025f, 0.07f, chroma));
    // A warmth of -1 makes k zero and turns the warming off. At full flatness one fifth of it is
    // left.
    const float k = std::max(0.0f, 1 + warmth) * (1 - 0.8f * flatness);
    q = warm(q, 0.55f * amt * (1 - 0.8f * own) * k);
    const V3 lab = to_lab(q);
    const float hi = smoothstep(0.35f, 0.9f, l) * (1 - smoothstep(0.98f, 1.1f, l));
    // Highlights move towards the warm hue and shadows slightly away from it. The shadow term does
    // not contain k, so it remains even at warmth -1.
    const float shift = 0.05f * amt * hi * (1 - 0.85f * own) * k - 0.012f * amt * (1 - smoothstep(0.05f, 0.35f, l));
    float ab[2] = {lab[1] + shift * w[0], lab[2] + shift * w[1]};
    const float boost = 1 + 0.5f * amt * saturation * (1 - smoothstep(0.1f, 0.3f, std::hypot(ab[0], ab[1]))) * (1 - 0.6f * own);
    // Contrast about a lightness of 0.7: values above rise and values below fall. The two
    // smoothsteps fade it out towards black and white, and flat bright greys are spared.
    const float lx = lab[0] + 0.12f * amt * (lab[0] - 0.7f) * smoothstep(0.1f, 0.4f, lab[0]) *
                                  (1 - smoothstep(0.75f, 0.95f, lab[0])) * (1 - flatness);
    const V3 out = from_lab({lx, ab[0] * boost, ab[1] * boost});
    const float gain = std::exp2(0.12f * amt);
    return {out[0] * gain, out[1] * gain, out[2] * gain};
}

TEST(Golden, WarmsLessWhatIsWarmAlreadyAndSparesAFlatGreySky) {
    struct Case {
        const char* name;
        V3 colour;
        double warmth;
    };
    const Case cases[] = {
        {"mid grey", {0.18f, 0.18f, 0.18f}, 0},
        {"warmth -100: no warming", {0.18f, 0.18f, 0.18f}, -100},
        {"cool blue", {0.05f, 0.12f, 0.4f}, 30},
        {"warm already (brick)", {0.45f, 0.16f, 0.06f}, 0},
        {"bright smooth grey sky", {0.86f, 0.86f, 0.86f}, 0},
    };
    Engine engine = make_tool_engine();
    for (const Case& c : cases) {
        const Picture p = flat_picture(16, 16, c.colour);
        const EditRun run = run_edit(
            engine, p, landscape_edit("golden", json::Object::from_members({{"amount", 80}, {"warmth", c.warmth}})), {});
        // The edit leaves saturation unset, so 0.5 must match the tool's default. The amount
        // slider of 80 becomes 0.8.
        const V3 want = golden(c.colour, 0.8f, 0.5f, static_cast<float>(c.warmth) / 100);
        for (int ch = 0; ch < 3; ++ch) expect_near(run.out.at(8, 8)[ch], want[ch], 2e-3f, 5e-3f, c.name);
    }
    // Warmth -100 keeps a grey grey (contrast and brightening only).
    const EditRun cold = run_edit(engine, flat_picture(8, 8, {0.3f, 0.3f, 0.3f}),
                                  landscape_edit("golden", json::Object::from_members({{"amount", 100}, {"warmth", -100}})), {});
    const float* g = cold.out.at(4, 4);
    EXPECT_NEAR(g[0], g[2], 1e-3f);
    // The contrast step lowers this grey slightly, since its lightness of about 0.67 is below 0.7,
    // but the gain of 2^0.12 = 1.087 outweighs that.
    EXPECT_GT(g[1], 0.3f) << "brightened";
    // The already warm pixel takes 20 % of the warming a neutral one takes: its red-blue split
    // grows far less than a grey's.
    const auto split_gain = [&](V3 c) {
        const EditRun r = run_edit(engine, flat_picture(8, 8, c), landscape_edit("golden", json::Object::from_members({{"amount", 100}})), {});
        const float* o = r.out.at(4, 4);
        // Dividing the red-blue difference by luma removes the overall brightening, so the result
        // measures the colour shift alone.
        return (o[0] - o[2]) / luma({o[0], o[1], o[2]}) - (c[0] - c[2]) / luma(c);
    };
    EXPECT_LT(split_gain({0.45f, 0.16f, 0.06f}), 0.5f * split_gain({0.2f, 0.2f, 0.2f}));
}

// A bright grey with local texture is no flat sky: it takes the full warming.
TEST(Golden, LocalTextureKeepsTheWarmingOnBrightGrey) {
    Engine engine = make_tool_engine();
    // The loop below makes a checkerboard of 0.86 and 0.45, leaving alpha alone. At (16, 16) the
    // sum is even, so the pixel read later is 0.86 in both pictures and only its surroundings
    // differ.
    Picture p = flat_picture(32, 32, {0.86f, 0.86f, 0.86f});
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            if ((x + y) % 2) std::fill_n(p.rgba.begin() + (y * 32 + x) * 4, 3, 0.45f);
    const Picture smooth = flat_picture(32, 32, {0.86f, 0.86f, 0.86f});
    const Edit e = landscape_edit("golden", json::Object::from_members({{"amount", 100}}));
    const EditRun flat_run = run_edit(engine, smooth, e, {});
    const float* flat_px = flat_run.out.at(16, 16);
    const EditRun tex_run = run_edit(engine, p, e, {});
    const float* t = tex_run.out.at(16, 16);
    EXPECT_GT((t[0] - t[2]) / t[1], 1.5f * (flat_px[0] - flat_px[2]) / flat_px[1]);
}

}  // namespace
}  // namespace vantorel::engine
