// The portrait chains' passes on made inputs against their formulas evaluated in float here:
// studio light with its setups and patterns, the face relief, the background matte with real
// colour separation, and the circle of confusion. Outputs are half floats.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "tools/portrait.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;
using test::sat;
using test::smoothstep;

// Vector arithmetic for the reference formulas, so that they can be written on whole colours and
// directions. Members default to zero, which lets F3{} serve as black and as the lower bound of a
// clamp.
struct F3 {
    float x = 0, y = 0, z = 0;
};
F3 operator+(F3 a, F3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
F3 operator-(F3 a, F3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
F3 operator*(F3 a, F3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
F3 operator*(F3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
F3 operator*(float k, F3 a) { return a * k; }
F3 operator/(F3 a, float k) { return {a.x / k, a.y / k, a.z / k}; }
// Adds the same amount to each component. The light reference uses it for the 0.02 of headroom in
// a clamp bound and for the constant 0.1 of the two-light setup.
F3 operator+(F3 a, float k) { return {a.x + k, a.y + k, a.z + k}; }
float dot(F3 a, F3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(F3 a) { return std::sqrt(dot(a, a)); }
// There is no guard for a zero vector, whose division would give NaN, so callers must pass a
// direction with some length. The made normals keep z at 0.2 or more for this reason.
F3 normalize(F3 a) { return a / length(a); }
// The share t is not limited to 0..1. The two-light setup passes 1.6 to push a colour past its end
// point: from 1 towards 0.52 it gives 1 - 0.48 * 1.6 = 0.232.
F3 mix(F3 a, F3 b, float t) { return a + (b - a) * t; }
float mix(float a, float b, float t) { return a + (b - a) * t; }
F3 fmax(F3 a, float k) { return {std::max(a.x, k), std::max(a.y, k), std::max(a.z, k)}; }
F3 fmax(F3 a, F3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
// std::clamp needs lo <= hi in each component. Callers keep to it by building the upper bound from
// values that are not negative and the lower one from zero or below.
F3 clamp(F3 a, F3 lo, F3 hi) {
    return {std::clamp(a.x, lo.x, hi.x), std::clamp(a.y, lo.y, hi.y), std::clamp(a.z, lo.z, hi.z)};
}
F3 enc3(F3 c) { return {test::enc1(c.x), test::enc1(c.y), test::enc1(c.z)}; }
// The weights add up to 1, so a grey has its own value as luma, and dividing a colour by its luma
// leaves only its hue and saturation.
float luma(F3 c) { return 0.2627f * c.x + 0.678f * c.y + 0.0593f * c.z; }
// Subtracting the floor keeps negative inputs in the same cycle: -0.3 gives 0.7, where a
// truncating remainder would give -0.3. The patterns need this because their coordinates are
// centred on zero.
float fract(float x) { return x - std::floor(x); }

// A picture made texel by texel, uploaded as exact floats.
struct Texture {
    std::uint32_t w = 1, h = 1;
    std::vector<std::array<float, 4>> texels;
    // The parentheses ask for a count of texels, each starting as four zeros. Widening the width
    // first makes the product a size_t multiplication.
    Texture(std::uint32_t width, std::uint32_t height) : w(width), h(height), texels(std::size_t{width} * height) {}
    // Rows are stored one after another from y = 0, the same order in which upload() flattens the
    // texels. The indices are not checked.
    std::array<float, 4>& at(std::uint32_t x, std::uint32_t y) { return texels[std::size_t{y} * w + x]; }
    const std::array<float, 4>& at(std::uint32_t x, std::uint32_t y) const { return texels[std::size_t{y} * w + x]; }
    F3 rgb(std::uint32_t x, std::uint32_t y) const { return {at(x, y)[0], at(x, y)[1], at(x, y)[2]}; }
    RenderTarget upload(Engine& engine) const {
        std::vector<float> flat;
        for (const auto& t : texels) flat.insert(flat.end(), t.begin(), t.end());
        return test::float_texture(engine, w, h, flat);
    }
};

// A repeatable value in [0, 1) for pixel (x, y) and stream k.
float rnd(std::uint32_t x, std::uint32_t y, std::uint32_t k) {
    // The value depends on its arguments alone, so fixtures come out the same on each run. The
    // stream k shifts both hash inputs, so channels with different k differ at the same pixel.
    // Give a new channel of a fixture a k that the fixture does not use yet, or two channels will
    // be identical.
    return test::hash2(static_cast<float>(x * 7 + k * 131), static_cast<float>(y * 13 + k * 17));
}

// One production pass of the given label into a w x h half-float target, read back.
Picture run(Engine& engine, std::string_view label, std::uint32_t w, std::uint32_t h, const RenderTarget& src,
            const RenderTarget* a1, const RenderTarget* a2, const RenderTarget* a3, const PassUniforms& u) {
    // The order matters: the pass is recorded, submitted, read back, and only then is its target
    // handed back to the engine, which may reuse it.
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget out = portrait::pass(engine, encoder, label, w, h, src, a1, a2, a3, u);
    engine.queue().submit(encoder.finish());
    auto read = engine.read_picture(out);
    // ASSERT cannot be used in a function that returns a value. A failed read is noted here and
    // yields an empty picture, which the size check in expect_all then stops.
    EXPECT_TRUE(read.has_value());
    engine.recycle(std::move(out));
    return {w, h, read ? std::move(*read) : std::vector<float>{}};
}

// Every pixel's four channels (or those of the centres of `block` x `block` tiles) within
// abs + rel |want| (a half float's rounding and float maths).
template <typename Want>
void expect_all(const Picture& got, const Want& want, const std::string& what, float abs = 1e-3f, float rel = 2e-3f,
                std::uint32_t block = 1) {
    // Guards the indexing below against a short or empty read-back. ASSERT leaves only this
    // function; the calling test carries on.
    ASSERT_EQ(got.rgba.size(), std::size_t{got.width} * got.height * 4) << what;
    int failures = 0;
    // Starting at block / 2 lands on tile centres: a block of 3 visits 1, 4, 7 and so on, while a
    // block of 1 starts at 0 and visits each pixel.
    for (std::uint32_t y = block / 2; y < got.height; y += block)
        for (std::uint32_t x = block / 2; x < got.width; x += block) {
            const std::array<float, 4> w = want(x, y);
            for (int c = 0; c < 4; ++c) {
                const float g = got.at(x, y)[c];
                // For a wanted value of 0.5 the defaults allow 0.001 + 0.002 * 0.5 = 0.002. The
                // counter is evaluated only for a value out of tolerance, so the first eight
                // misses are reported and a wholly wrong picture does not flood the log.
                if (std::fabs(g - w[c]) > abs + rel * std::fabs(w[c]) && failures++ < 8)
                    ADD_FAILURE() << what << " at " << x << "," << y << " channel " << c << ": " << g << " want " << w[c];
            }
        }
}

// ---- shared passes ----------------------------------------------------------------------------

TEST(PortraitSharedPasses, PremultiplyKeepsTheSubjectOrTheSurroundingsWithAMargin) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 32, h = 16;
    Texture s(w, h), m(w, h), m2(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            s.at(x, y) = {1.5f * rnd(x, y, 80), rnd(x, y, 81), rnd(x, y, 82), rnd(x, y, 83)};
            // The second mask stays below 0.4 so that its values fall below, inside and above the
            // 0.02 to 0.3 ramp used in mode 2.
            const float a = rnd(x, y, 84), b = 0.4f * rnd(x, y, 85);
            m.at(x, y) = {a, a, a, 1};
            m2.at(x, y) = {b, b, b, 1};
        }
    const RenderTarget st = s.upload(engine), mt = m.upload(engine), m2t = m2.upload(engine);
    for (const float mode : {0.0f, 1.0f, 2.0f}) {
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        RenderTarget out = portrait::premul(engine, encoder, w, h, st, mt, &m2t, mode);
        engine.queue().submit(encoder.finish());
        const auto read = engine.read_picture(out);
        engine.recycle(std::move(out));
        ASSERT_TRUE(read);
        const Picture got{w, h, *read};
        expect_all(got, [&](std::uint32_t x, std::uint32_t y) {
            const float k = m.at(x, y)[0];
            // Mode 0 weights by the mask and mode 1 by its complement. Mode 2 also keeps clear of
            // a margin around the subject: with k = 0.1 and a second mask of 0.16, the inner ramp
            // gives 0.5, the maximum is 0.5, the outer ramp gives about 0.926 and the weight is
            // about 0.074. With the second mask at 0 the weight would be about 0.926.
            const float wt = mode == 0 ? k
                             : mode == 1 ? 1 - k
                                         : 1 - smoothstep(0, 0.6f, std::max(k, smoothstep(0.02f, 0.3f, m2.at(x, y)[0])));
            return std::array<float, 4>{s.at(x, y)[0] * wt, s.at(x, y)[1] * wt, s.at(x, y)[2] * wt, wt};
        }, "premultiply mode " + std::to_string(mode));
    }
    // The random alpha of the picture serves here as the weight to divide out, so the same upload
    // feeds both passes.
    const Picture un = run(engine, "p_unpremul", w, h, st, nullptr, nullptr, nullptr, develop::sized(w, h));
    expect_all(un, [&](std::uint32_t x, std::uint32_t y) {
        const float a = s.at(x, y)[3];
        // The floor of 0.001 bounds the division for an almost empty pixel: 0.3 at alpha 0.0005
        // becomes 300, not 600. Alpha itself passes through without the floor.
        return std::array<float, 4>{s.at(x, y)[0] / std::max(a, 0.001f), s.at(x, y)[1] / std::max(a, 0.001f),
                                    s.at(x, y)[2] / std::max(a, 0.001f), a};
    }, "unpremultiply");
}

// ---- studio light ---------------------------------------------------------------------------

float wrap(F3 n, F3 v, float w) { return std::max((dot(n, normalize(v)) + w) / (1 + w), 0.0f); }

// Share of light, 0 to 1, that pattern k lets through at the picture position (u, v). k = 1 is a
// barred window, k = 2 is slats, and other values give cloudy noise. A k of 0 must be handled by
// the caller, since it would fall through to the noise.
float gobo(int k, float u, float v, float W, float H, float dx, float dy) {
    const float m = std::max(W, H);
    // Both axes are divided by the longer side so that the shapes keep their proportions: in a 50
    // x 30 picture px spans -0.5 to 0.5 and py -0.3 to 0.3.
    const float px = (u - 0.5f) * W / m, py = (v - 0.5f) * H / m;
    // A pure rotation, because (dx, dy) has unit length. The pattern turns with the light's angle
    // and keeps its size.
    const float rx = dy * px + dx * py, ry = dy * py - dx * px;
    if (k == 1) {
        // qx and qy are distances to the nearest whole number of the scaled coordinate, so the
        // bars repeat. At rx = 0 the distance is 0, on a bar; at rx = 0.1 it is 0.22, well inside
        // a pane.
        const float qx = std::fabs(fract(rx * 2.2f + 0.5f) - 0.5f), qy = std::fabs(fract(ry * 1.6f + 0.5f) - 0.5f);
        const float bar = std::min(smoothstep(0.03f, 0.054f, qx), smoothstep(0.03f, 0.054f, qy));
        // The two outer factors fade the light out beyond the window's frame, whose centre sits at
        // rx = -0.05.
        return bar * (1 - smoothstep(0.45f, 0.62f, std::fabs(rx + 0.05f))) * (1 - smoothstep(0.38f, 0.55f, std::fabs(ry)));
    }
    if (k == 2) {
        // Fourteen cycles per unit of length. The light is zero at both ends of a cycle, below
        // 0.25 and above 0.918, so the jump of fract from 1 to 0 does not show as a seam.
        const float q = fract(14 * ry);
        return smoothstep(0.25f, 0.418f, q) * (1 - smoothstep(0.75f, 0.918f, q));
    }
    // The coarse noise sets the shape and a weak layer at three times its frequency roughens the
    // edges. The ramp from 0.42 to 0.58 turns the sum into mostly lit or mostly shaded areas.
    return smoothstep(0.42f, 0.58f, test::fbm2(7 * rx + 3.1f, 7 * ry + 3.1f) + 0.15f * test::fbm2(21 * rx, 21 * ry));
}

// The four inputs of the studio light pass: s is the picture with its alpha, n the normals with a
// mask value in alpha, e the background colour estimate with its confidence in alpha, and p the
// subject's opacity.
struct LightInputs {
    Texture s, n, e, p;
};

// 50 x 30: the 3 % margin of the normals' read then lands on texel centres (1.5 texels in).
constexpr std::uint32_t kLw = 50, kLh = 30;

LightInputs light_inputs() {
    LightInputs in{Texture(kLw, kLh), Texture(kLw, kLh), Texture(kLw, kLh), Texture(kLw, kLh)};
    // The list holds full, empty and partial opacities, so the plain and the rim branches both
    // run. The index steps 3 and 5 share no factor with 8, so eight pixels in a row or a column
    // meet all eight values.
    constexpr std::array<float, 8> subject{0, 1, 0.5f, 0.2f, 0.8f, 1, 0.66f, 0.05f};
    for (std::uint32_t y = 0; y < kLh; ++y)
        for (std::uint32_t x = 0; x < kLw; ++x) {
            // Colours reach above 1, up to about 1.32 in red, to exercise the highlight roll-off
            // and the clamps.
            const F3 c{0.02f + 1.3f * rnd(x, y, 0), 0.02f + 1.1f * rnd(x, y, 1), 0.02f + rnd(x, y, 2)};
            in.s.at(x, y) = {c.x, c.y, c.z, 0.25f + 0.75f * rnd(x, y, 3)};
            const F3 nn = normalize({1.8f * rnd(x, y, 4) - 0.9f, 1.8f * rnd(x, y, 5) - 0.9f, 0.2f + rnd(x, y, 6)});
            in.n.at(x, y) = {nn.x, nn.y, nn.z, rnd(x, y, 7)};
            // Every third estimate lies close to the pixel's own colour: it then counts less as subject.
            const F3 b = (x + y) % 3 == 0 ? c + F3{0.03f, -0.02f, 0.01f} * rnd(x, y, 8)
                                          : F3{rnd(x, y, 9), rnd(x, y, 10), rnd(x, y, 11)};
            in.e.at(x, y) = {b.x, b.y, b.z, rnd(x, y, 12)};
            const float m = subject[(x * 3 + y * 5) % subject.size()];
            in.p.at(x, y) = {m, m, m, 1};
        }
    return in;
}

// One set of pass settings. back darkens the surroundings, gobo 0 means no pattern, angle is in
// degrees, and has tells whether the subject's opacity and the background estimate are bound.
struct LightCase {
    float amount, back;
    int setup, gobo;
    bool has;
    F3 a, b;  // the light colours, unit luma
    float angle;
};

// Recomputes one pixel in stages: estimate the subject's opacity and own colour, light that colour
// by the chosen setup, compress highlights, apply the pattern, then put the result back over the
// darkened surroundings.
std::array<float, 4> light_reference(const LightInputs& in, const LightCase& k, std::uint32_t x, std::uint32_t y) {
    const float W = kLw, H = kLh;
    const float u = (x + 0.5f) / W, v = (y + 0.5f) / H;
    // y grows downwards, so angle 0 points up at (0, -1), 90 points right at (1, 0), and -45
    // points to the upper left.
    const float dx = std::sin(k.angle * 0.017453292f), dy = -std::cos(k.angle * 0.017453292f);
    // The margin's read: 1.5 texels in, the centre of texel 1 (or of the last but one).
    const auto inner = [](std::uint32_t i, std::uint32_t n) { return std::clamp(i, 1u, n - 2); };
    const F3 n = normalize(in.n.rgb(inner(x, kLw), inner(y, kLh)));
    F3 s = in.s.rgb(x, y);
    const F3 s0 = s;
    float a = k.has ? sat(in.p.at(x, y)[0]) : 1;
    const F3 B = in.e.rgb(x, y);
    const float ea = in.e.at(x, y)[3];
    bool rim = false;
    if (k.has) {
        // Nearness of the pixel to the background estimate, measured on encoded colours: 1 within
        // 0.03, 0 beyond 0.1. Negative values are cut before encoding.
        const float close = 1 - smoothstep(0.03f, 0.1f, length(enc3(fmax(s, 0)) - enc3(fmax(B, 0))));
        // A pixel that looks like the background loses opacity in proportion to the estimate's
        // confidence. With identical colours and ea = 0.4 the ramp gives 0.5 and the opacity is
        // halved.
        a *= 1 - close * smoothstep(0.25f, 0.55f, ea);
        // This test must follow the reduction above, because a pixel of full opacity can become
        // part of the rim through it.
        rim = a > 0.02f && a < 0.98f;
        // A rim pixel is a mixture a * subject + (1 - a) * B, solved here for the subject. With a
        // = 0.8, s = 0.5 and B = 0.1 it gives 0.48 / 0.8 = 0.6, just under the bound of 0.62. The
        // floor of 0.5 and the clamp limit amplified noise, and below a = 0.35 the picture's
        // colour stays.
        if (rim)
            s = mix(s, clamp((s - (1 - a) * B) / std::max(a, 0.5f), F3{}, fmax(s, B) * 1.2f + 0.02f),
                    smoothstep(0.35f, 0.7f, a));
    }
    // Taken after the unmixing, so the setups and the roll-off respond to the subject's brightness
    // without the background's share.
    const float l = luma(fmax(s, 0));
    const float side = dx < 0 ? -1.0f : 1.0f;
    const float edge = 1 - n.z;
    const float toward = n.x * dx + n.y * dy;
    F3 kk{1, 1, 1}, add{};
    switch (k.setup) {
        case 0: {
            // For a normal facing the viewer the wrapped term is about 0.685 at any angle, which
            // gives a gain of 0.42 + 1.05 * 0.469, about 0.913.
            const float d = wrap(n, {0.85f * dx, 0.85f * dy, 0.55f}, 0.45f);
            kk = k.a * (0.42f + 1.05f * d * d);
            break;
        }
        case 1: {
            // Light falls only where the surface turns both towards the lamp and away from the
            // viewer. It fades out as the normals' alpha rises from 0.6 to 0.96.
            const float r = smoothstep(0.12f, 0.75f, toward) * smoothstep(0.03f, 0.45f, edge) *
                            (1 - smoothstep(0.6f, 0.96f, in.n.at(x, y)[3]));
            const float f = 0.62f + 0.1f * wrap(n, {0, 0, 1}, 0.2f);
            kk = {f, f, f};
            // Tints the rim light with the pixel's own hue by up to 45 percent. The tint fades in
            // over luma 0 to 0.08, because the ratio to a near-zero luma is unreliable.
            const F3 own = mix(F3{1, 1, 1}, clamp(fmax(s, 0) / std::max(l, 0.01f), F3{}, F3{3, 3, 3}),
                               0.45f * smoothstep(0, 0.08f, l));
            // The gain rises with the pixel's brightness but levels off: luma 0.5 gives 0.1 + 1.8
            // / 1.6 = 1.225, and the limit for large luma is 3.1.
            add = k.a * own * (r * (0.1f + 3.6f * l / (1 + 1.2f * l)));
            break;
        }
        case 2: {
            // Only the sign of dx counts, so the light comes fully from one side, and the angle
            // otherwise just tilts it vertically through dy.
            const float d = smoothstep(-0.12f, 0.55f, dot(n, normalize({side, 0.35f * dy, 0.12f})));
            kk = mix(F3{0.17f, 0.17f, 0.17f}, 1.35f * k.a, d);
            break;
        }
        case 3: {
            // The y component is fixed at -1, so the light stays overhead whatever the angle,
            // which only leans it sideways.
            const float d = wrap(n, {0.35f * dx, -1, 0.5f}, 0.25f);
            kk = k.a * (0.30f + 1.5f * d * d);
            break;
        }
        default: {
            float d = wrap(n, {dx, dy, 0.2f}, 0.15f);
            d *= d;
            float e = wrap(n, {-dx, -dy, 0.2f}, 0.15f);
            e *= e;
            // Going to 1.6 strengthens the tint and can leave the valid range: 0.2 becomes 1 - 0.8
            // * 1.6 = -0.28. The floor at zero prevents negative light.
            const F3 ga = fmax(mix(F3{1, 1, 1}, k.a, 1.6f), 0), gb = fmax(mix(F3{1, 1, 1}, k.b, 1.6f), 0);
            // Keeps the second light's added glow off the subject's soft border: none up to
            // opacity 0.65, all of it from 0.95.
            const float innerk = smoothstep(0.65f, 0.95f, a);
            kk = (1.5f * ga * d + 0.45f * gb * e) + 0.1f;
            add = (1.1f * gb * (e * l * innerk) + 0.12f * ga * (d * l)) / (1 + 0.5f * l);
        }
    }
    F3 lit = s * kk + add;
    // Compresses only what exceeds both the original luma and 0.85. A lit luma of 1.85 over an
    // original 0.5 has an excess of 1 and is divided by 1.6, giving about 1.16.
    lit = lit / (1 + 0.6f * std::max(luma(lit) - std::max(l, 0.85f), 0.0f));
    // Even the darkest part of a pattern keeps 35 percent of the light.
    const float gp = k.gobo > 0 ? mix(0.35f, 1, gobo(k.gobo, u, v, W, H, dx, dy)) : 1;
    lit = lit * gp;
    // Brightness factor of the surroundings. With back = 0.6 it is 1 - 0.95 * 0.66 * 0.9, about
    // 0.436; with back = 1 it reaches 0.05. The pattern also falls on the surroundings, scaled by
    // amount.
    const float dk = mix(1, 0.05f, sat(1.1f * k.back) * (0.75f + 0.25f * k.back)) * mix(1, gp, k.amount);
    const F3 c = mix(s, lit, k.amount);
    const float alpha = in.s.at(x, y)[3];
    F3 o;
    // Without a subject the light covers the whole picture and dk is not used. A rim pixel is
    // rebuilt from its lit colour over the darkened background estimate, so that the old
    // background does not shine through as a fringe; at low opacity it goes over to the darkened
    // picture.
    if (!k.has) o = c;
    else if (rim) o = mix(s0 * dk, c * a + (1 - a) * B * dk, smoothstep(0.35f, 0.7f, a));
    else o = mix(s0 * dk, c, a);
    return {o.x, o.y, o.z, alpha};
}

TEST(StudioLightPass, EverySetupAndPatternFollowsItsFormula) {
    Engine engine = test::make_tool_engine();
    const LightInputs in = light_inputs();
    const RenderTarget s = in.s.upload(engine), n = in.n.upload(engine), e = in.e.upload(engine), p = in.p.upload(engine);
    const F3 warm{1.08f, 0.99f, 0.86f}, blue{0.52f, 1.02f, 1.9f};
    // The cases reach each setup from 0 to 4 and each pattern from 0 to 3, with the light from
    // both sides, the surroundings untouched and fully darkened, and the subject missing.
    const std::vector<LightCase> cases{
        {0.8f, 0.6f, 0, 0, true, warm, blue, -45},  {0.8f, 0.6f, 1, 0, true, warm, blue, -45},
        {1.0f, 0.0f, 1, 0, true, warm, blue, 120},  {0.8f, 0.6f, 2, 0, true, warm, blue, -45},
        {0.7f, 0.3f, 2, 0, true, warm, blue, 60},   {0.8f, 0.6f, 3, 0, true, warm, blue, -45},
        {0.8f, 0.6f, 4, 0, true, warm, blue, -45},  {1.0f, 1.0f, 4, 0, true, {1, 1, 1}, {0.2f, 0.9f, 3.5f}, 200},
        {0.8f, 0.6f, 0, 1, true, warm, blue, -45},  {0.6f, 0.2f, 3, 1, true, warm, blue, 30},
        {0.8f, 0.6f, 0, 2, true, warm, blue, -45},  {0.8f, 0.6f, 4, 2, true, warm, blue, 100},
        {0.8f, 0.6f, 0, 3, true, warm, blue, -45},  {0.9f, 0.5f, 1, 3, true, warm, blue, 10},
        {0.8f, 0.6f, 2, 1, false, warm, blue, -45}, {0.5f, 0.6f, 1, 3, false, warm, blue, -45},
    };
    for (const LightCase& k : cases) {
        // These slots are the contract with the pass: switches travel as floats, p3 holds the
        // light direction, and flags[2] must agree with whether the last two textures are passed.
        PassUniforms u = develop::sized(kLw, kLh);
        const float th = k.angle * 0.017453292f;
        u.p0 = {k.amount, k.back, static_cast<float>(k.setup), static_cast<float>(k.gobo)};
        u.p1 = {k.a.x, k.a.y, k.a.z, 0};
        u.p2 = {k.b.x, k.b.y, k.b.z, 0};
        u.p3 = {std::sin(th), -std::cos(th), 0, 0};
        u.flags[2] = k.has ? 1.0f : 0.0f;
        const Picture out = run(engine, "p_studio_light", kLw, kLh, s, &n, k.has ? &e : nullptr, k.has ? &p : nullptr, u);
        expect_all(out, [&](std::uint32_t x, std::uint32_t y) { return light_reference(in, k, x, y); },
                   "setup " + std::to_string(k.setup) + " gobo " + std::to_string(k.gobo) + (k.has ? "" : " no subject") +
                       " angle " + std::to_string(k.angle));
    }
}

// The patterns alone: a grey picture, flat normals facing the viewer, amount 1, no subject.
TEST(StudioLightPass, PatternsShadeWhereTheirShapesSay) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 60, h = 40;
    Texture s(w, h), n(w, h);
    for (auto& t : s.texels) t = {0.4f, 0.4f, 0.4f, 1};
    for (auto& t : n.texels) t = {0, 0, 1, 0.5f};
    const RenderTarget st = s.upload(engine), nt = n.upload(engine);
    for (const int g : {1, 2, 3})
        for (const float angle : {-45.0f, 0.0f, 90.0f}) {
            PassUniforms u = develop::sized(w, h);
            const float th = angle * 0.017453292f;
            u.p0 = {1, 0, 0, static_cast<float>(g)};
            u.p1 = {1, 1, 1, 0};
            u.p3 = {std::sin(th), -std::cos(th), 0, 0};
            const Picture out = run(engine, "p_studio_light", w, h, st, &nt, nullptr, nullptr, u);
            // Soft light on a facing normal: k = 0.42 + 1.05 d², d = wrap(n, (0.85 dir, 0.55), 0.45).
            const float d = wrap({0, 0, 1}, {0.85f * std::sin(th), -0.85f * std::cos(th), 0.55f}, 0.45f);
            // The picture's luma of 0.4 becomes about 0.365, below the 0.85 where the roll-off
            // begins, so the pattern is the only thing that varies over the picture.
            const float lit = 0.4f * (0.42f + 1.05f * d * d);
            // Filled inside the callback as expect_all visits the pixels, so they are meaningful
            // only after that call. A full pattern gives lo / hi = 0.35; the check below would
            // catch a pattern that became flat in both the pass and the formula.
            float lo = 1e9f, hi = 0;
            expect_all(out, [&](std::uint32_t x, std::uint32_t y) {
                const float v = lit * mix(0.35f, 1, gobo(g, (x + 0.5f) / w, (y + 0.5f) / h, w, h, std::sin(th), -std::cos(th)));
                lo = std::min(lo, v), hi = std::max(hi, v);
                return std::array<float, 4>{v, v, v, 1};
            }, "gobo " + std::to_string(g) + " angle " + std::to_string(angle));
            // Each pattern both lights and shades.
            EXPECT_LT(lo, 0.5f * hi) << g << " " << angle;
        }
}

// ---- relief and normals ----------------------------------------------------------------------

TEST(StudioLightPass, ReliefAndNormalsFollowTheirFormulas) {
    Engine engine = test::make_tool_engine();
    // Half-size textures of a 64 x 40 picture; the normals' step of 2 picture pixels is one texel.
    constexpr std::uint32_t W = 64, H = 40, hw = 32, hh = 20;
    Texture depth(hw, hh), subject(hw, hh), rel(hw, hh), ps(hw, hh), pl(hw, hh), z(1, 1);
    for (std::uint32_t y = 0; y < hh; ++y)
        for (std::uint32_t x = 0; x < hw; ++x) {
            const float d = rnd(x, y, 50), m = rnd(x, y, 51);
            depth.at(x, y) = {d, d, d, 1};
            subject.at(x, y) = {m, m, m, 1};
            const float r = 0.6f * rnd(x, y, 52) - 0.3f, a = rnd(x, y, 53), b = rnd(x, y, 54);
            rel.at(x, y) = {r, r, r, 1};
            ps.at(x, y) = {a, a, a, 1};
            pl.at(x, y) = {b, b, b, 1};
        }
    z.at(0, 0) = {0.45f, 0.2f, 0, 0.5f};
    const RenderTarget dt = depth.upload(engine), st = subject.upload(engine), rt = rel.upload(engine),
                       pst = ps.upload(engine), plt = pl.upload(engine), zt = z.upload(engine);
    for (const auto& [has_p, has_d] : {std::pair{true, true}, {false, true}, {true, false}}) {
        PassUniforms u = develop::sized(hw, hh);
        // flags[2] announces the subject and flags[3] the depth. The loop switches each off in
        // turn, with the matching subject textures left null.
        u.flags = {0, 0, has_p ? 1.0f : 0.0f, has_d ? 1.0f : 0.0f};
        const Picture out = run(engine, "p_studio_only", hw, hh, dt, has_p ? &st : nullptr, has_p ? &zt : nullptr, nullptr, u);
        expect_all(out, [&](std::uint32_t x, std::uint32_t y) {
            const float w = has_p ? smoothstep(0.6f, 0.95f, subject.at(x, y)[0]) : 1;
            // Without a subject the default texel (1, 1, 1, 1) stands for the subject's depth.
            const float mid = has_p ? 0.45f : 1.0f, spread = has_p ? 0.2f : 1.0f;
            // Depth is measured in spreads from the subject's middle, then scaled down: a depth of
            // 0.65 is (0.65 - 0.45) / 0.2 = 1 spread and gives 0.25. The floor on the spread
            // protects against a flat subject.
            const float v = has_d ? std::clamp((depth.at(x, y)[0] - mid) / std::max(spread, 0.01f), -3.0f, 3.0f) * 0.25f : 0;
            return std::array<float, 4>{v * w, v * w, v * w, w};
        }, std::string("relief") + (has_p ? " subject" : "") + (has_d ? " depth" : ""));
    }
    const float L = W;
    for (const bool has : {true, false}) {
        PassUniforms u = develop::sized(W, H);
        // Strengths are proportional to the picture's longer side, so the relief looks alike at
        // any size.
        u.p0 = {0.85f * L, 0.05f * L, 2, has ? 1.0f : 0.0f};
        const Picture out = run(engine, "p_studio_shape", hw, hh, rt, has ? &pst : nullptr, has ? &plt : nullptr, nullptr, u);
        expect_all(out, [&](std::uint32_t x, std::uint32_t y) {
            const auto grad = [&](const Texture& t) {
                const auto at = [&](int i, int j) {
                    // Signed indices are needed because i - 1 at the left border is -1, which
                    // would wrap around if unsigned. Clamping repeats the border texel.
                    return t.at(static_cast<std::uint32_t>(std::clamp(i, 0, int{hw} - 1)), static_cast<std::uint32_t>(std::clamp(j, 0, int{hh} - 1)))[0];
                };
                const int i = static_cast<int>(x), j = static_cast<int>(y);
                return std::array<float, 2>{at(i + 1, j) - at(i - 1, j), at(i, j + 1) - at(i, j - 1)};
            };
            // Distance between the two reads of a gradient in picture pixels: a step of 2 to
            // either side.
            const float e = 4;
            const auto gr = grad(rel);
            float gx = -gr[0] / e * u.p0[0], gy = -gr[1] / e * u.p0[0];
            // The slope's length is limited, its direction kept.
            const float limit = 1 + 0.45f * std::hypot(gx, gy);
            gx /= limit;
            gy /= limit;
            // Added after the limit, so the outline is not compressed with the relief. Its sign is
            // opposite to the relief's: the normals lean outwards, to where the masks fall off.
            if (has) {
                const auto a = grad(ps), b = grad(pl);
                gx += a[0] / e * u.p0[1] * 1.5f + b[0] / e * u.p0[1] * 0.7f;
                gy += a[1] / e * u.p0[1] * 1.5f + b[1] / e * u.p0[1] * 0.7f;
            }
            const F3 n = normalize({-gx, -gy, 1});
            return std::array<float, 4>{n.x, n.y, n.z, has ? ps.at(x, y)[0] : 0.5f};
        }, has ? "normals with outline" : "normals from relief");
    }
}

// ---- face relief ----------------------------------------------------------------------------

struct FaceUniforms {
    // Distances and positions are in picture pixels: the oval's centre, its axis direction, its
    // half-width and half-height, the line n0 to n1 that carries a ridge, and the two points e0
    // and e1 that carry hollows. (ax, ay) must have unit length, or the oval is scaled.
    float cx, cy, ax, ay, fw, fh, n0x, n0y, n1x, n1y, e0x, e0y, e1x, e1y;
};

float face_height(const FaceUniforms& f, float qx, float qy) {
    const auto g2 = [](float t) { return std::exp(-t * t); };
    const float dx = qx - f.cx, dy = qy - f.cy;
    const float x = (dx * f.ax + dy * f.ay) / f.fw;
    const float y = (dx * -f.ay + dy * f.ax) / f.fh;
    // A dome 0.85 * fw high at the centre. The maximum with 0 keeps the root valid and makes the
    // dome flat outside.
    float h = std::sqrt(std::max(1 - x * x - 0.9f * y * y, 0.0f)) * f.fw * 0.85f;
    const float sx = f.n1x - f.n0x, sy = f.n1y - f.n0y;
    const float vx = qx - f.n0x, vy = qy - f.n0y;
    // Position of the nearest point on the ridge line, 0 at n0 and 1 at n1. The floor of 1 avoids
    // dividing by zero when both ends coincide.
    const float t = sat((vx * sx + vy * sy) / std::max(sx * sx + sy * sy, 1.0f));
    const float dn = std::hypot(vx - sx * t, vy - sy * t);
    // The ridge rises towards n1: for fw = 18 it adds about 1.64 at n0 and 4.68 at n1, falling off
    // sideways as a Gaussian.
    h += 0.26f * f.fw * g2(dn / (0.1f * f.fw)) * mix(0.35f, 1, t);
    h -= 0.1f * f.fw * (g2(std::hypot(qx - f.e0x, qy - f.e0y) / (0.2f * f.fw)) + g2(std::hypot(qx - f.e1x, qy - f.e1y) / (0.2f * f.fw)));
    return h;
}

TEST(StudioLightPass, FaceReliefTakesOverInsideTheOval) {
    Engine engine = test::make_tool_engine();
    // Half-size normals of an 80 x 60 picture; the face's distances in pixels of the picture.
    constexpr std::uint32_t W = 80, H = 60, hw = 40, hh = 30;
    Texture n(hw, hh);
    for (std::uint32_t y = 0; y < hh; ++y)
        for (std::uint32_t x = 0; x < hw; ++x) {
            const F3 v = normalize({rnd(x, y, 20) - 0.5f, rnd(x, y, 21) - 0.5f, 0.6f + rnd(x, y, 22)});
            n.at(x, y) = {v.x, v.y, v.z, rnd(x, y, 23)};
        }
    const RenderTarget nt = n.upload(engine);
    const float c20 = std::cos(0.35f), s20 = std::sin(0.35f);
    for (const FaceUniforms& f : {FaceUniforms{40, 30, c20, s20, 18, 24, 41, 25, 43, 33, 33, 24, 48, 28},
                                  FaceUniforms{30, 25, 1, 0, 12, 14, 30, 21, 30, 27, 25, 20, 35, 20}}) {
        PassUniforms u = develop::sized(W, H);
        u.p0 = {f.cx, f.cy, f.ax, f.ay};
        u.p1 = {f.fw, f.fh, 0, 0};
        u.p2 = {f.n0x, f.n0y, f.n1x, f.n1y};
        u.p3 = {f.e0x, f.e0y, f.e1x, f.e1y};
        const Picture out = run(engine, "p_studio_face", hw, hh, nt, nullptr, nullptr, nullptr, u);
        std::size_t inside = 0;
        expect_all(out, [&](std::uint32_t x, std::uint32_t y) {
            // The target has half the picture's size, but the face is given in picture pixels, so
            // texel 0 of 40 has its centre at 0.5 / 40 * 80 = 1.
            const float qx = (x + 0.5f) / hw * W, qy = (y + 0.5f) / hh * H;
            const float st = 0.03f * f.fw;
            const float gx = (face_height(f, qx + st, qy) - face_height(f, qx - st, qy)) / (2 * st);
            const float gy = (face_height(f, qx, qy + st) - face_height(f, qx, qy - st)) / (2 * st);
            const float dx = qx - f.cx, dy = qy - f.cy;
            // Distance from the centre in radii of the tilted oval: 1 on its outline. The face
            // normal takes over fully inside 0.78 and not at all beyond 1.02, keeping 15 percent
            // of the input normal even at the centre.
            const float r = std::hypot((dx * f.ax + dy * f.ay) / f.fw, (dx * -f.ay + dy * f.ax) / f.fh);
            const float k = 1 - smoothstep(0.78f, 1.02f, r);
            inside += k > 0.5f;
            const F3 o = normalize(mix(n.rgb(x, y), normalize({-gx, -gy, 1}), 0.85f * k));
            return std::array<float, 4>{o.x, o.y, o.z, n.at(x, y)[3]};
        }, "face at " + std::to_string(f.cx));
        // Makes sure the comparison covered the face and not just normals passed through. The
        // smaller oval alone should count about 107 texels.
        EXPECT_GT(inside, 50u);
    }
}

// ---- background matte -----------------------------------------------------------------------

struct MatteInputs {
    // s is the photo. pk packs the refined opacity, the paint stroke, the restore stroke and the
    // feathered mask. e4 and b4 are the foreground and background estimates, premultiplied by
    // their alpha.
    Texture s, pk, e4, b4;
};

// Tiles of 3 x 3 equal texels, checked at their centres: the matte's branches at opacity 0 and 1
// then see no neighbour through the sampler's rounding.
constexpr std::uint32_t kTile = 3, kMw = 16 * kTile, kMh = 12 * kTile;

// Foreground and background estimates of distinct colours with the photo on the line between
// them (plus a little off it), separations from below the threshold to wide; paint, restore and
// feathered planes varied.
MatteInputs matte_inputs() {
    MatteInputs in{Texture(kMw, kMh), Texture(kMw, kMh), Texture(kMw, kMh), Texture(kMw, kMh)};
    // Distances between the two estimates; the formula works with their squares. 0.0008 squared is
    // below the 0.00001 threshold, 0.03 and 0.05 squared (0.0009 and 0.0025) fall on the 0.0004 to
    // 0.004 ramp, and the others are above it.
    constexpr std::array<float, 6> sep_scale{0.0008f, 0.03f, 0.05f, 0.1f, 0.4f, 0.8f};
    for (std::uint32_t py = 0; py < kMh; ++py)
        for (std::uint32_t px = 0; px < kMw; ++px) {
            const std::uint32_t x = px / kTile, y = py / kTile;
            const F3 back{0.1f + 0.6f * rnd(x, y, 30), 0.1f + 0.6f * rnd(x, y, 31), 0.1f + 0.6f * rnd(x, y, 32)};
            const F3 dir = normalize({rnd(x, y, 33) - 0.5f, rnd(x, y, 34) - 0.5f, rnd(x, y, 35) - 0.5f});
            const F3 fore = back + dir * sep_scale[(x + 2 * y) % sep_scale.size()];
            const float share = rnd(x, y, 36);
            const F3 s = fmax(mix(back, fore, share) + F3{0.01f, -0.01f, 0.005f} * (rnd(x, y, 37) - 0.5f), 0);
            in.s.at(px, py) = {s.x, s.y, s.z, 1};
            const float ea = 0.2f + 0.8f * rnd(x, y, 38);
            in.e4.at(px, py) = {fore.x * ea, fore.y * ea, fore.z * ea, ea};
            // Some pixels without a background estimate (alpha below 0.001).
            const float ba = (x * 5 + y) % 11 == 0 ? 0.0005f : 0.1f + 0.9f * rnd(x, y, 39);
            in.b4.at(px, py) = {back.x * ba, back.y * ba, back.z * ba, ba};
            // Every fourth row of tiles has a refined opacity of exactly 0 or 1, to reach the
            // branches that skip the colour work.
            const float refined = y % 4 == 0 ? (x % 2 ? 1.0f : 0.0f) : 0.15f + 0.7f * rnd(x, y, 40);
            constexpr std::array<float, 3> paint{0, 0.4f, 1};
            constexpr std::array<float, 4> restore{0, 0, 0.2f, 0.7f};
            in.pk.at(px, py) = {refined, paint[x % 3], restore[(x / 3 + y) % 4], 0.3f + 0.7f * rnd(x, y, 41)};
        }
    return in;
}

std::array<float, 4> matte_reference(const MatteInputs& in, float ed, float fe, std::uint32_t x, std::uint32_t y) {
    const F3 s = in.s.rgb(x, y);
    const auto& pk = in.pk.at(x, y);
    const auto& e4 = in.e4.at(x, y);
    const auto& b4 = in.b4.at(x, y);
    // Stretches the opacities 0.3 to 0.7 over the full range. The edge setting moves that window:
    // at ed = 0.4 it lies at 0.16 to 0.56, so the subject grows, and a negative value shrinks it.
    float a = sat((pk[0] - 0.5f + 0.35f * ed) / 0.4f + 0.5f);
    const float t = pk[1];
    const F3 est = F3{e4[0], e4[1], e4[2]} / std::max(e4[3], 0.001f);
    // Without a usable background estimate the photo's own colour stands in, which avoids dividing
    // by almost nothing.
    const F3 B = b4[3] > 0.001f ? F3{b4[0], b4[1], b4[2]} / b4[3] : s;
    const F3 fb = est - B;
    const float sep = dot(fb, fb);
    // Settled pixels stay as they are, and two estimates of nearly the same colour cannot tell
    // subject from background, besides making the division below unstable.
    if (a > 0 && a < 1 && sep > 0.00001f) {
        // Position of the photo's colour on the line from background to foreground: for greys of
        // 0.2 and 0.6, a photo value of 0.5 gives 0.12 / 0.16 = 0.75.
        const float ac = sat(dot(s - B, fb) / sep);
        // The colour's verdict counts more with wider separation and under paint strokes, and most
        // where the opacity was undecided: the last factor is 1 at a = 0.5 and falls towards 0.5
        // near 0 and 1.
        a = mix(a, ac, smoothstep(0.0004f, 0.004f, sep) * mix(0.85f, 1, t) * (1 - 0.5f * std::fabs(2 * a - 1)));
    }
    a = mix(a, smoothstep(0.3f, 0.75f, a), t);
    // Restore can only raise the opacity, and coming after the stroke's hardening it has the last
    // word before the feather.
    a = std::max(a, pk[2]);
    F3 c = s;
    if (a > 0 && a < 1) {
        // Removes the background's share from an edge colour. The floor of 0.3 limits
        // amplification, and the next step leans towards the estimate as opacity falls: 15 percent
        // at a = 0.5 without paint.
        c = fmax((s - (1 - a) * B) / std::max(a, 0.3f), 0);
        c = mix(c, est, sat((1 - a) * (1 - a) * mix(0.6f, 0.9f, t)));
    }
    // The feather is skipped at 0, where both ends of the ramp would meet at 0.5. At fe = 0.5 the
    // ramp runs from 0.5 to 0.75.
    const float f = fe > 0 ? a * smoothstep(0.5f, 0.5f + 0.5f * fe, pk[3]) : a;
    return {c.x, c.y, c.z, f};
}

TEST(BackgroundMattePass, SeparatesByColourCleansTheEdgeAndHardensUnderStrokes) {
    Engine engine = test::make_tool_engine();
    const MatteInputs in = matte_inputs();
    const RenderTarget s = in.s.upload(engine), pk = in.pk.upload(engine), e4 = in.e4.upload(engine),
                       b4 = in.b4.upload(engine);
    for (const auto& [ed, fe] : {std::pair{0.0f, 0.1f}, {0.0f, 0.0f}, {0.4f, 0.0f}, {-0.3f, 0.5f}, {1.0f, 1.0f}}) {
        PassUniforms u = develop::sized(kMw, kMh);
        u.p0 = {ed, fe, 0, 0};
        const Picture out = run(engine, "p_bg_matte", kMw, kMh, s, &pk, &e4, &b4, u);
        expect_all(out, [&](std::uint32_t x, std::uint32_t y) { return matte_reference(in, ed, fe, x, y); },
                   "edge " + std::to_string(ed) + " feather " + std::to_string(fe), 1e-3f, 2e-3f, kTile);
    }
    // The fixture exercises the separation: it moves many pixels' opacity off the ramp.
    std::size_t moved = 0;
    for (std::uint32_t y = 1; y < kMh; y += kTile)
        for (std::uint32_t x = 1; x < kMw; x += kTile) {
            const float ramp = sat((in.pk.at(x, y)[0] - 0.5f) / 0.4f + 0.5f);
            const float t = in.pk.at(x, y)[1];
            // The same steps without the colour separation, so a difference from the reference is
            // the separation's doing. 192 tiles are compared.
            const float plain = std::max(mix(ramp, smoothstep(0.3f, 0.75f, ramp), t), in.pk.at(x, y)[2]);
            moved += std::fabs(matte_reference(in, 0, 0, x, y)[3] - plain) > 0.05f;
        }
    EXPECT_GT(moved, 25u);
}

// ---- circle of confusion --------------------------------------------------------------------

TEST(LensBlurPass, CircleOfConfusionRisesFromTheFocusDepth) {
    Engine engine = test::make_tool_engine();
    // With 101 columns one column is a depth step of 0.01, so a depth maps straight to a column.
    constexpr std::uint32_t w = 101, h = 3;
    Texture depth(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float d = static_cast<float>(x) / (w - 1);
            depth.at(x, y) = {d, d, d, 1};
        }
    Texture z(1, 1);
    z.at(0, 0) = {0.37f, 0.12f, 0, 0.4f};
    const RenderTarget dt = depth.upload(engine), zt = z.upload(engine);
    struct Case {
        float focus;
        bool depth, subject;
    };
    for (const Case& c : {Case{0.2f, true, false}, Case{0.65f, true, false}, Case{0.2f, true, true},
                          Case{0.5f, true, true}, Case{0.3f, false, false}, Case{0.3f, false, true}}) {
        PassUniforms u = develop::sized(w, h);
        u.p0 = {c.focus, c.depth ? 1.0f : 0.0f, c.subject ? 1.0f : 0.0f, 0};
        const Picture out = run(engine, "p_coc", w, h, dt, c.subject ? &zt : nullptr, nullptr, nullptr, u);
        // With a subject the focus is relative to its middle depth: 0.2 focuses on the subject
        // itself at 0.37, and 0.5 focuses at 0.67.
        const float mid = c.subject ? 0.37f + c.focus - 0.2f : c.focus;
        expect_all(out, [&](std::uint32_t x, std::uint32_t y) {
            // Without a depth map the distance is taken as 1, which gives full blur at every
            // pixel.
            const float dd = c.depth ? std::fabs(depth.at(x, y)[0] - mid) : 1;
            const float k = sat((dd - 0.03f) / 0.5f);
            // Rises quickly and then eases into full blur: k = 0.5 gives 0.75 before scaling. The
            // result stays between 0.001 and 1 and never reaches zero.
            const float v = k * (2 - k) * 0.999f + 0.001f;
            return std::array<float, 4>{v, v, v, 1};
        }, "focus " + std::to_string(c.focus) + (c.depth ? " depth" : "") + (c.subject ? " subject" : ""), 5e-4f, 1e-3f);
        if (c.depth) {
            // Sharp at the focus depth, full blur beyond 0.53 from it.
            const auto at = [&](float d) { return out.at(static_cast<std::uint32_t>(std::lround(d * (w - 1))), 1)[0]; };
            EXPECT_NEAR(at(mid), 0.001f, 1e-4f);
            // Each side is checked only if that depth exists in the map: a focus at 0.37 can be
            // checked at 0.92, one at 0.67 at 0.12.
            if (mid + 0.55f <= 1) {
                EXPECT_NEAR(at(mid + 0.55f), 1.0f, 1e-3f);
            }
            if (mid - 0.55f >= 0) {
                EXPECT_NEAR(at(mid - 0.55f), 1.0f, 1e-3f);
            }
        }
    }
}

TEST(LensBlurPass, CompositeKeepsTheSubjectOverTheGatheredBackground) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 40, h = 24;
    Texture s(w, h), c(w, h), sharp(w, h), soft(w, h);
    // 0 takes the early return, 0.01 lies under the 0.02 threshold that selects the background
    // source, and the rest cover soft edges and the solid subject.
    constexpr std::array<float, 7> subject{0, 1, 0.01f, 0.1f, 0.5f, 0.9f, 0.3f};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            s.at(x, y) = {1.2f * rnd(x, y, 60), rnd(x, y, 61), rnd(x, y, 62), 0.5f + 0.5f * rnd(x, y, 63)};
            c.at(x, y) = {rnd(x, y, 64), rnd(x, y, 65), rnd(x, y, 66), rnd(x, y, 67)};
            sharp.at(x, y) = {rnd(x, y, 68), rnd(x, y, 69), rnd(x, y, 70), 1};
            const float m = subject[(x + 3 * y) % subject.size()];
            soft.at(x, y) = {m, m, m, 1};
        }
    const RenderTarget st = s.upload(engine), ct = c.upload(engine), pt = sharp.upload(engine), mt = soft.upload(engine);
    for (const auto& [r, d, has] : {std::tuple{96.0f, 6.0f, true}, {9.6f, 1.0f, true}, {40.0f, 3.0f, false}}) {
        PassUniforms u = develop::sized(w, h);
        u.p0 = {r, d, 0, 0};
        u.flags[2] = has ? 1.0f : 0.0f;
        const Picture out = run(engine, "p_bokeh_back", w, h, st, &ct, &pt, has ? &mt : nullptr, u);
        expect_all(out, [&](std::uint32_t x, std::uint32_t y) {
            const F3 sc = s.rgb(x, y), b = c.rgb(x, y), sh = sharp.rgb(x, y);
            const float a = has ? sat(soft.at(x, y)[0]) : 0;
            // The gathered alpha times r is the local blur size. Below a quarter of d the sharp
            // picture is kept, and above 1.3 d the gathered colour replaces it.
            const float t = smoothstep(0.25f * d, 1.3f * d, c.at(x, y)[3] * r);
            // Under the subject's edge the sharp layer is read from the separate background
            // picture, so that the subject's colour does not leak into its surroundings.
            const F3 bg = mix(a > 0.02f ? sh : sc, b, t);
            if (a <= 0) return std::array<float, 4>{bg.x, bg.y, bg.z, s.at(x, y)[3]};
            F3 own = (sc - (1 - a) * sh) / std::max(a, 0.15f);
            // Limits the unmixed colour. The lower bound lets through a channel that was already
            // negative, and the upper one is never below zero because the background picture is
            // not negative.
            own = clamp(own, {std::min(sc.x, 0.0f), std::min(sc.y, 0.0f), std::min(sc.z, 0.0f)}, fmax(1.6f * sc, sh));
            // The correction vanishes for a solid subject, where nothing is mixed in, and fades
            // out below 0.2, where dividing by the opacity is least reliable.
            own = mix(sc, own, (1 - a) * smoothstep(0, 0.2f, a));
            const F3 o = mix(bg, own, a);
            return std::array<float, 4>{o.x, o.y, o.z, s.at(x, y)[3]};
        }, "composite R " + std::to_string(r) + (has ? " subject" : ""));
    }
}

TEST(LensBlurPass, CleanAveragesTwelveTapsWithinItsRadius) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 64, h = 48;
    // A gather that is linear in position: a bilinear read anywhere inside gives the plane's value.
    Texture g(w, h), coc(w, h);
    const auto plane = [](float px, float py) { return F3{0.2f + 0.01f * px, 0.5f - 0.006f * py, 0.1f + 0.004f * (px + py)}; };
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const F3 v = plane(x + 0.5f, y + 0.5f);
            g.at(x, y) = {v.x, v.y, v.z, 1};
            const float k = 0.2f + 0.8f * rnd(x, y, 71);
            coc.at(x, y) = {k, k, k, 1};
        }
    const RenderTarget gt = g.upload(engine), ct = coc.upload(engine);
    PassUniforms u = develop::sized(w, h);
    u.p0 = {16, 0.3f, 1, 0};
    const Picture out = run(engine, "p_clean", w, h, gt, &ct, nullptr, nullptr, u);
    expect_all(out, [&](std::uint32_t x, std::uint32_t y) {
        const float k = coc.at(x, y)[0];
        const float r = k * 16 * 0.085f;
        // The centre weighs 1.5 and each of the twelve taps 1, hence the division by 13.5.
        F3 sum = 1.5f * g.rgb(x, y);
        for (int i = 0; i < 12; ++i) {
            const float a = 2.39996323f * static_cast<float>(i);
            // The square root spreads the taps evenly over the disc's area. The last one lies at
            // about 1.49 r, roughly 2 texels at the largest blur.
            const float q = std::sqrt((static_cast<float>(i) + 0.8f) / 12.0f) * 1.5f * r;
            // Reads past the border return the border texel, whereas the plane would go on rising,
            // so the position is held at the outermost texel centres.
            const float px = std::clamp(x + 0.5f + std::cos(a) * q, 0.5f, w - 0.5f);
            const float py = std::clamp(y + 0.5f + std::sin(a) * q, 0.5f, h - 0.5f);
            sum = sum + plane(px, py);
        }
        const F3 o = sum / 13.5f;
        return std::array<float, 4>{o.x, o.y, o.z, k};
    }, "clean");
}

}  // namespace
}  // namespace vantorel::engine
