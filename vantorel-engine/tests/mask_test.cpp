/*
 * Compares the masks that render_mask draws, and the blend that mix_mask makes with them, with
 * values worked out on the CPU. Scene uploads a small picture with its planes and overlay and
 * keeps the same data in vectors, so render gives the GPU's mask and shape_value the expected
 * value of one shape at one pixel. The first tests go from single shapes to combinations of nodes;
 * the later ones build their own pictures for the blur, the blend and the exactness at zero. Work
 * is recorded into an encoder, finished and submitted before a target is read, and a target is
 * recycled only after reading.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/assets_gpu.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {
namespace {

// The sides differ, so swapped axes show up in the results, and both are twice those of the 8 x 6
// subject plane.
constexpr std::uint32_t kW = 16;
constexpr std::uint32_t kH = 12;

// 0 up to e0, 1 from e1 on, 0.5 halfway. e0 must be below e1 or the division fails; the callers
// ensure it with minimum values for softness and feather.
float smooth(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
float sat(float x) { return std::clamp(x, 0.0f, 1.0f); }
// The sRGB encoding, mirrored for negative input so that it stays monotonic through 0.
float enc1(float x) {
    const float a = std::fabs(x);
    const float v = a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
    return x >= 0 ? v : -v;
}
float cbrt1(float x) { return x >= 0 ? std::cbrt(x) : -std::cbrt(-x); }
// Oklab from linear RGB. The weights of each cone response add up to 1, so a grey gives three
// equal roots: 0.125 becomes a lightness of 0.5 with both colour axes practically 0.
std::array<float, 3> to_lab(float r, float g, float b) {
    const float l = cbrt1(0.6167558f * r + 0.3601984f * g + 0.0230458f * b);
    const float m = cbrt1(0.2651330f * r + 0.6358394f * g + 0.0990276f * b);
    const float s = cbrt1(0.1001026f * r + 0.2039065f * g + 0.6959908f * b);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

// A grey plane sampled bilinearly with clamped edges at uv, as the linear sampler does.
float sample_plane(const std::vector<std::uint8_t>& plane, std::uint32_t pw, std::uint32_t ph, float u, float v) {
    // Texel centres lie at half steps, hence the 0.5. Pixel 0 of 16 has u = 0.03125, which on an 8
    // wide plane is x = -0.25: both neighbours clamp to texel 0. Pixel 1 gives x = 0.25, three
    // parts texel 0 and one part texel 1.
    const float x = u * static_cast<float>(pw) - 0.5f;
    const float y = v * static_cast<float>(ph) - 0.5f;
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const auto at = [&](float px, float py) {
        // Clamped while still a float, because the floor can be -1 and casting that to unsigned is
        // undefined.
        const auto cx = static_cast<std::uint32_t>(std::clamp(px, 0.0f, static_cast<float>(pw - 1)));
        const auto cy = static_cast<std::uint32_t>(std::clamp(py, 0.0f, static_cast<float>(ph - 1)));
        return static_cast<float>(plane[cy * pw + cx]) / 255.0f;
    };
    const float tx = x - fx;
    const float ty = y - fy;
    const float top = at(fx, fy) * (1 - tx) + at(fx + 1, fy) * tx;
    const float bottom = at(fx, fy + 1) * (1 - tx) + at(fx + 1, fy + 1) * tx;
    return top * (1 - ty) + bottom * ty;
}

// Members are destroyed in reverse order, so the cache and the reference go before the engine they
// came from. Keep engine first; the constructor also uses it to build the others.
struct Scene {
    Engine engine;
    std::vector<float> pixels;  // the reference picture
    RenderTarget reference;
    std::vector<std::uint8_t> depth;    // kW x kH
    std::vector<std::uint8_t> subject;  // 8 x 6, stretched over the reference
    std::vector<std::uint8_t> object;   // red channel of the object mask, kW x kH
    GpuAssetCache cache;

    explicit Scene(Engine e) : engine(std::move(e)) {
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                pixels.push_back(static_cast<float>(x) / (kW - 1));
                pixels.push_back(static_cast<float>(y) / (kH - 1));
                // Blue steps through -0.1, 0.2, 0.5, 0.8 and 1.1, so the picture has values below
                // 0 and above 1 for the luma and color shapes to deal with.
                pixels.push_back(static_cast<float>((x + 2 * y) % 5) * 0.3f - 0.1f);
                pixels.push_back(1.0f);
            }
        reference = test::float_texture(engine, kW, kH, pixels);
        // Depth climbs from 0 to 255 in reading order, so a range of depths selects a band of
        // rows.
        for (std::uint32_t i = 0; i < kW * kH; ++i) depth.push_back(static_cast<std::uint8_t>(i * 255 / (kW * kH - 1)));
        // 37 and 256 share no factor, so the 48 values all differ and jump between neighbours; a
        // wrong texel or a missing filter is then visible.
        for (std::uint32_t i = 0; i < 8 * 6; ++i) subject.push_back(static_cast<std::uint8_t>((i * 37) % 256));
        std::vector<std::uint8_t> rgba;
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                // Flat on the left and climbing with y on the right, up to 11 * 20 = 220, which
                // still fits a byte.
                const auto v = static_cast<std::uint8_t>(x < 8 ? 240 : (y * 20));
                object.push_back(v);
                // The other channels hold unrelated constants, so reading anything but red gives a
                // wrong mask.
                rgba.insert(rgba.end(), {v, 7, 99, 255});
            }
        // Key 0 is the depth plane and key 1 the subject plane. No other key is filled, which is
        // why the Sky and Water nodes below find no plane.
        cache.planes.emplace(std::uint8_t{0}, engine.upload_gray8(kW, kH, depth));
        cache.planes.emplace(std::uint8_t{1}, engine.upload_gray8(8, 6, subject));
        cache.overlays.emplace("obj", engine.upload_rgba8(kW, kH, rgba));
    }

    // The mask's red channel, one value per pixel.
    std::vector<float> render(const Mask& mask) {
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test-mask");
        RenderTarget out = engine.render_mask(encoder, reference, mask, cache);
        engine.queue().submit(encoder.finish());
        EXPECT_EQ(out.width, reference.width);
        EXPECT_EQ(out.height, reference.height);
        EXPECT_EQ(out.format, gpu::TextureFormat::Rgba16Float);
        // Read before recycling: once back in the pool, the target may be drawn over by a later
        // pass.
        auto read = engine.read_picture(out);
        engine.recycle(std::move(out));
        std::vector<float> red;
        // A failed read gives an empty vector, so tests that compare pixels assert the size before
        // indexing.
        if (!read) return red;
        for (std::size_t i = 0; i < read->size(); i += 4) red.push_back((*read)[i]);
        return red;
    }

    // The CPU value of one shape at pixel (x, y).
    float shape_value(const MaskShape& shape, std::uint32_t x, std::uint32_t y) const {
        // Shapes are placed in 0..1 across the picture and evaluated at pixel centres, so pixel 0
        // of 16 is at 0.03125.
        const float u = (static_cast<float>(x) + 0.5f) / kW;
        const float v = (static_cast<float>(y) + 0.5f) / kH;
        const float* c = &pixels[(y * kW + x) * 4];
        if (const auto* s = std::get_if<MaskShape::Linear>(&shape.shape)) {
            const float abx = s->to[0] - s->from[0];
            const float aby = s->to[1] - s->from[1];
            // The pixel's place along the line, 0 at from and 1 at to; the mask falls smoothly
            // from 1 to 0 between them. With zero length the dot product is 0 and the floor
            // prevents 0 / 0, so t is 0 and the mask is 1 everywhere.
            const float t =
                sat(((u - s->from[0]) * abx + (v - s->from[1]) * aby) / std::max(abx * abx + aby * aby, 0.00001f));
            return 1.0f - (3 * t * t - 2 * t * t * t);
        }
        if (const auto* s = std::get_if<MaskShape::Radial>(&shape.shape)) {
            // The offset is turned back by the shape's angle, in degrees, and divided by the
            // radii, which puts the ellipse's edge at length 1. All this happens in 0..1
            // coordinates, so equal radii are a circle only on a square picture.
            const float dx = u - s->center[0];
            const float dy = v - s->center[1];
            const float a = -s->angle * 0.017453292f;
            // Radii of 0 or less become 0.01. In the tiny radii case the nearest pixel centre is
            // 0.03125 off in x, already more than three radii, so the mask is empty.
            const float rx = (dx * std::cos(a) - dy * std::sin(a)) / std::max(s->radius[0], 0.01f);
            const float ry = (dx * std::sin(a) + dy * std::cos(a)) / std::max(s->radius[1], 0.01f);
            // Feather is the share of the radius over which the mask fades: at 60 the fade begins
            // at 0.4 and ends at 1. The minimum keeps the two edges apart at feather 0.
            const float f = std::clamp(s->feather / 100.0f, 0.01f, 1.0f);
            return 1.0f - smooth(std::max(0.0f, 1.0f - f), 1.0f, std::hypot(rx, ry));
        }
        if (const auto* s = std::get_if<MaskShape::Luma>(&shape.shape)) {
            // Negative components count as 0, and the luma is encoded before the comparison, so
            // low and high are percentages of the encoded scale.
            const float l = enc1(0.2627f * std::max(c[0], 0.0f) + 0.6780f * std::max(c[1], 0.0f) +
                                 0.0593f * std::max(c[2], 0.0f));
            const float soft = std::max(s->softness / 100.0f, 0.02f);
            // A rising edge around low times a falling edge around high. For 20, 75 and softness
            // 10 the mask rises from 0.1 to 0.3, stays 1 up to 0.65 and is 0 from 0.85.
            return smooth(s->low / 100 - soft, s->low / 100 + soft, l) *
                   (1 - smooth(s->high / 100 - soft, s->high / 100 + soft, l));
        }
        if (const auto* s = std::get_if<MaskShape::Color>(&shape.shape)) {
            const auto p = to_lab(std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f));
            const auto q = to_lab(s->color[0], s->color[1], s->color[2]);
            const float dist = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
            const float range = std::max(s->range / 100.0f, 0.02f);
            const float soft = std::max(s->softness / 100.0f, 0.02f);
            // Full strength up to 0.4 of the range, then a fade whose width comes from the
            // softness. Range 20 and softness 30 give 1 up to a distance of 0.08 and 0 from 0.195.
            return 1 - smooth(0.4f * range, 0.4f * range + 0.35f * soft + 0.01f, dist);
        }
        if (const auto* s = std::get_if<MaskShape::Depth>(&shape.shape)) {
            // The depth plane is as large as the reference, so each pixel sits on a texel centre
            // and needs no filtering.
            const float d = static_cast<float>(depth[y * kW + x]) / 255.0f;
            const float soft = std::max(s->softness / 100.0f, 0.02f);
            return smooth(s->near / 100 - soft, s->near / 100 + soft, d) *
                   (1 - smooth(s->far / 100 - soft, s->far / 100 + soft, d));
        }
        if (const auto* s = std::get_if<MaskShape::Ai>(&shape.shape)) {
            if (s->target == AiTarget::Subject) return sample_plane(subject, 8, 6, u, v);
            return 0.0f;  // no such plane
        }
        if (const auto* s = std::get_if<MaskShape::Object>(&shape.shape)) {
            return s->asset == "obj" ? static_cast<float>(object[y * kW + x]) / 255.0f : 0.0f;
        }
        // std::get throws for any other alternative, so a shape kind without a branch above cannot
        // pass unnoticed.
        const auto& brush = std::get<MaskShape::Brush>(shape.shape);
        // The expected plane comes from assets_gpu itself, so the brush cases check how a stroke
        // plane reaches the mask, not how strokes are drawn.
        const auto [pw, ph] = assets_gpu::plane_size(kW, kH);
        return sample_plane(assets_gpu::rasterize_strokes(brush.strokes, pw, ph), pw, ph, u, v);
    }
};

Scene make_scene() {
    auto engine = Engine::new_headless();
    EXPECT_TRUE(engine) << engine.error().message();
    return Scene(std::move(*engine));
}

// Opacity is a percentage. With the defaults a node adds its shape as it is.
MaskNode node(MaskShape::Variant shape, MaskOp op = MaskOp::Add, bool invert = false, float opacity = 100) {
    MaskNode n;
    n.op = op;
    n.invert = invert;
    n.opacity = opacity;
    n.shape.shape = std::move(shape);
    return n;
}

// Leaves invert, density, shift and feather at the defaults of Mask, so tests set just what they
// are about.
Mask mask_of(std::vector<MaskNode> nodes) {
    Mask m;
    m.nodes = std::move(nodes);
    return m;
}

using test::stroke;

// One node per mask, added to nothing, so the result is that node's own value after its invert and
// opacity.
TEST(RenderMask, EachNodeKindMatchesItsCpuReference) {
    Scene scene = make_scene();
    struct Case {
        std::string what;
        MaskShape::Variant shape;
        bool invert = false;
        float opacity = 100;
        float tolerance = 2e-3f;
        bool empty = false;  // zero everywhere
    };
    // Brush strokes go through a plane of bytes, and their cases allow 2.5 byte steps instead of
    // 2e-3. The cases marked empty must be 0 in every pixel.
    const Case cases[] = {
        {"linear", MaskShape::Linear{{0.1f, 0.2f}, {0.8f, 0.9f}}},
        {"linear of zero length", MaskShape::Linear{{0.5f, 0.5f}, {0.5f, 0.5f}}},
        {"radial", MaskShape::Radial{{0.45f, 0.55f}, {0.4f, 0.25f}, 30.0f, 60.0f}},
        {"radial with tiny radii", MaskShape::Radial{{0.5f, 0.5f}, {0.0f, -1.0f}, 0.0f, 0.0f}, false, 100, 2e-3f, true},
        {"luma", MaskShape::Luma{20.0f, 75.0f, 10.0f}},
        {"color", MaskShape::Color{{0.6f, 0.4f, 0.2f}, 20.0f, 30.0f}},
        {"depth", MaskShape::Depth{30.0f, 70.0f, 10.0f}},
        {"ai plane stretched", MaskShape::Ai{AiTarget::Subject}},
        {"ai plane missing", MaskShape::Ai{AiTarget::Sky}, false, 100, 2e-3f, true},
        {"ai plane missing, inverted", MaskShape::Ai{AiTarget::Sky}, true, 60},
        {"object", MaskShape::Object{{}, "obj"}},
        {"object not loaded", MaskShape::Object{{}, "other"}, false, 100, 2e-3f, true},
        {"object without asset", MaskShape::Object{{}, ""}, false, 100, 2e-3f, true},
        {"brush", MaskShape::Brush{{stroke({{0.2f, 0.3f}, {0.7f, 0.6f}}, 0.2f, 0.5f, 0.8f)}}, false, 100, 2.5f / 255},
        {"brush with erase", MaskShape::Brush{{stroke({{0.2f, 0.5f}, {0.8f, 0.5f}}, 0.5f, 0.3f, 1.0f),
                                               stroke({{0.5f, 0.1f}, {0.5f, 0.9f}}, 0.15f, 0.2f, 0.9f, true)}},
         false, 100, 2.5f / 255},
        {"brush without strokes", MaskShape::Brush{}, false, 100, 2e-3f, true},
        {"luma at 40 % opacity, inverted", MaskShape::Luma{20.0f, 75.0f, 10.0f}, true, 40},
    };
    for (const Case& c : cases) {
        MaskNode n = node(c.shape, MaskOp::Add, c.invert, c.opacity);
        const std::vector<float> got = scene.render(mask_of({n}));
        // Stops here if the read failed, before the loops index into an empty vector.
        ASSERT_EQ(got.size(), kW * kH) << c.what;
        float largest = 0;
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                float s = scene.shape_value(n.shape, x, y);
                // Invert comes before opacity. The missing Sky plane, inverted at 60, goes from 0
                // to 1 and then 0.6; in the other order it would end at 1.
                if (c.invert) s = 1 - s;
                const float want = sat(s * c.opacity / 100);
                largest = std::max(largest, want);
                EXPECT_NEAR(got[y * kW + x], want, c.tolerance) << c.what << " at " << x << ", " << y;
            }
        // Every case but the empty ones has something to compare.
        if (c.empty) {
            // The expected side must be exactly 0; the GPU's values were held to the tolerance
            // above.
            EXPECT_EQ(largest, 0.0f) << c.what;
        } else {
            EXPECT_GT(largest, 0.1f) << c.what;
        }
    }
    EXPECT_EQ(scene.engine.device().stats().errors, 0u) << scene.engine.device().last_error();
}

TEST(RenderMask, NodesCombineThenFinish) {
    Scene scene = make_scene();
    // The three shapes vary in different directions, so a swapped node or operation cannot give
    // the same picture.
    const MaskShape::Variant across = MaskShape::Linear{{0.0f, 0.5f}, {1.0f, 0.5f}};
    const MaskShape::Variant down = MaskShape::Linear{{0.5f, 0.0f}, {0.5f, 1.0f}};
    const MaskShape::Variant round = MaskShape::Radial{{0.5f, 0.5f}, {0.35f, 0.45f}, 0.0f, 80.0f};
    // The lambdas convert to this plain function pointer only as long as they capture nothing, so
    // the constants of a case are written out in its formula.
    struct Case {
        std::string what;
        Mask mask;
        // The expected value from the shapes a (across), b (down), c (round) at one pixel.
        float (*expected)(float a, float b, float c);
    };
    // Takes its mask by value, so a mask shared between cases, such as disabled, keeps its
    // settings.
    auto with = [](Mask m, bool invert, float density, float shift) {
        m.invert = invert;
        m.density = density;
        m.shift = shift;
        return m;
    };
    std::vector<Case> cases;
    // Adding is a + c - a * c rather than a sum: two nodes of 0.5 give 0.75, and the result cannot
    // pass 1.
    cases.push_back({"add", mask_of({node(across), node(round)}), [](float a, float, float c) { return sat(a + c - a * c); }});
    cases.push_back({"subtract", mask_of({node(across), node(round, MaskOp::Subtract)}),
                     [](float a, float, float c) { return sat(a * (1 - c)); }});
    cases.push_back({"intersect", mask_of({node(across), node(down, MaskOp::Intersect)}),
                     [](float a, float b, float) { return sat(a * b); }});
    // The node is inverted and scaled before it is combined, so an intersect at half opacity
    // leaves at most half of what was there: b = 0.2 becomes 0.8, then 0.4.
    cases.push_back({"intersect inverted at half opacity", mask_of({node(across), node(down, MaskOp::Intersect, true, 50)}),
                     [](float a, float b, float) { return sat(a * ((1 - b) * 0.5f)); }});
    // Nodes are applied in list order, each to the result so far. The inverted subtract takes away
    // 1 - c and so keeps the part inside the round shape.
    cases.push_back({"three nodes", mask_of({node(across), node(down, MaskOp::Add, false, 70), node(round, MaskOp::Subtract, true)}),
                     [](float a, float b, float c) {
                         const float ab = sat(a + 0.7f * b - a * 0.7f * b);
                         return sat(ab * (1 - (1 - c)));
                     }});
    // The result starts at 0, so a first node that subtracts or intersects has nothing to work on.
    cases.push_back({"first node subtract", mask_of({node(round, MaskOp::Subtract)}), [](float, float, float) { return 0.0f; }});
    cases.push_back({"first node intersect", mask_of({node(round, MaskOp::Intersect)}), [](float, float, float) { return 0.0f; }});
    Mask disabled = mask_of({node(across), node(round)});
    for (auto& n : disabled.nodes) n.enabled = false;
    cases.push_back({"all disabled", disabled, [](float, float, float) { return 0.0f; }});
    // With no enabled node the mask is 0, which the finishing turns into 1 and then 0.7.
    cases.push_back({"all disabled, inverted at density 70", with(disabled, true, 70, 0), [](float, float, float) { return 0.7f; }});
    // A disabled node must be left out altogether; counting it as 0 would let the intersect wipe
    // the mask.
    Mask skip = mask_of({node(across), node(round, MaskOp::Intersect)});
    skip.nodes[1].enabled = false;
    cases.push_back({"disabled node skipped", skip, [](float a, float, float) { return a; }});
    // render_mask still inverts a mask without nodes. mix_mask treats such a mask as none at all,
    // as its own test shows.
    cases.push_back({"no nodes, inverted", with(mask_of({}), true, 100, 0), [](float, float, float) { return 1.0f; }});
    cases.push_back({"invert", with(mask_of({node(round)}), true, 100, 0), [](float, float, float c) { return 1 - c; }});
    // Invert comes before density: c = 1 gives 0, not 0.5.
    cases.push_back({"density 50 inverted", with(mask_of({node(round)}), true, 50, 0),
                     [](float, float, float c) { return (1 - c) * 0.5f; }});
    // Shift adds a two-hundredth of its value: 100 adds 0.5 and -60 takes off 0.3.
    cases.push_back({"shift 100", with(mask_of({node(round)}), false, 100, 100), [](float, float, float c) { return sat(c + 0.5f); }});
    // The order is shift, clamp, invert, density. c = 0.5 goes to 0.2, 0.8 and 0.64; c = 0.1
    // clamps to 0 and ends at 0.8, where an unclamped -0.2 would give 0.96.
    cases.push_back({"shift -60 then invert at density 80", with(mask_of({node(round)}), true, 80, -60),
                     [](float, float, float c) { return sat((1 - sat(c - 0.3f)) * 0.8f); }});
    cases.push_back({"density above 100 is full strength", with(mask_of({node(round)}), false, 150, 0),
                     [](float, float, float c) { return c; }});
    Mask soft = mask_of({node(round)});
    soft.feather = 0.5f;
    cases.push_back({"feather 0.5 does not blur", soft, [](float, float, float c) { return c; }});

    for (const Case& c : cases) {
        const std::vector<float> got = scene.render(c.mask);
        ASSERT_EQ(got.size(), kW * kH) << c.what;
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                const float a = scene.shape_value(MaskShape{across}, x, y);
                const float b = scene.shape_value(MaskShape{down}, x, y);
                const float r = scene.shape_value(MaskShape{round}, x, y);
                EXPECT_NEAR(got[y * kW + x], c.expected(a, b, r), 3e-3f) << c.what << " at " << x << ", " << y;
            }
    }
    EXPECT_EQ(scene.engine.device().stats().errors, 0u) << scene.engine.device().last_error();
}

// The gauss pass's taps on the CPU: ceil(2.4 sigma) a side (at most 24, spread beyond), clamped edges.
std::vector<float> gauss_axis(const std::vector<float>& in, std::uint32_t w, std::uint32_t h, bool vertical, float s) {
    // Sigma 6 gives 15 taps a side and sigma 1.5 gives 4. Sigma must be above 0, or r is 0 and the
    // stride becomes 0 / 0.
    const float rf = std::ceil(2.4f * s);
    const int r = static_cast<int>(std::min(rf, 24.0f));
    // Beyond 24 taps the same reach is covered with wider steps: sigma 12 needs 29, so the taps
    // are 29 / 24 of a pixel apart. Up to 24 the stride is exactly 1.
    const float stride = rf / static_cast<float>(r);
    std::vector<float> out(in.size());
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto at = [&](float dx) {
                const float px = vertical ? static_cast<float>(x) : std::clamp(static_cast<float>(x) + dx, 0.0f, w - 1.0f);
                const float py = vertical ? std::clamp(static_cast<float>(y) + dx, 0.0f, h - 1.0f) : static_cast<float>(y);
                // The cast drops fractions. Both sigmas used below have stride 1, so their taps
                // fall on whole pixels and lose nothing.
                return in[static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px)];
            };
            float sum = at(0);
            float weight = 1;
            for (int i = 1; i <= r; ++i) {
                const float d = static_cast<float>(i) * stride;
                const float k = std::exp(-0.5f * d * d / (s * s));
                sum += k * (at(d) + at(-d));
                weight += 2 * k;
            }
            // Dividing by the sum of the weights keeps flat areas at their value, also at the
            // borders, where clamped taps repeat the edge pixel.
            out[y * w + x] = sum / weight;
        }
    return out;
}

TEST(RenderMask, FeatherBlursWithSigmaFromTheLongerSide) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    // 100 x 50 at feather 100: sigma = 100 x 0.06 = 6 pixels; at feather 50 it is 1.5.
    constexpr std::uint32_t w = 100, h = 50;
    // A linear shape ignores colour, so the reference only supplies the size.
    const std::vector<float> black(w * h * 4, 0.0f);
    RenderTarget reference = test::float_texture(*engine, w, h, black);
    GpuAssetCache cache;
    for (const float feather : {100.0f, 50.0f}) {
        // The fade from 1 to 0 takes 5 of the 100 pixels, narrow enough for both blurs to change
        // it visibly.
        Mask mask = mask_of({node(MaskShape::Linear{{0.45f, 0.0f}, {0.5f, 0.0f}})});
        mask.feather = feather;
        gpu::CommandEncoder encoder = engine->device().create_command_encoder("test-feather");
        RenderTarget out = engine->render_mask(encoder, reference, mask, cache);
        engine->queue().submit(encoder.finish());
        auto got = engine->read_picture(out);
        ASSERT_TRUE(got);

        std::vector<float> sharp(w * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const float u = (x + 0.5f) / w;
                const float t = sat((u - 0.45f) / 0.05f);
                sharp[y * w + x] = 1 - (3 * t * t - 2 * t * t * t);
            }
        const float sigma = feather == 100.0f ? 6.0f : 1.5f;
        // The mask does not vary with y, so the vertical pass should hand back what the horizontal
        // one produced.
        const auto want = gauss_axis(gauss_axis(sharp, w, h, false, sigma), w, h, true, sigma);
        float moved = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR((*got)[i * 4], want[i], 3e-3f) << "feather " << feather << " at " << i;
            moved = std::max(moved, std::fabs(want[i] - sharp[i]));
        }
        // Guards the comparison itself: if the expected blur barely changed the mask, an engine
        // that skipped it would pass as well.
        EXPECT_GT(moved, 0.01f);
        engine->recycle(std::move(out));
    }
    EXPECT_EQ(engine->device().stats().errors, 0u) << engine->device().last_error();
}

TEST(RenderMask, HoldsAtMostThreeTargetsAndReturnsThemToThePool) {
    Scene scene = make_scene();
    const auto stats = [&] { return scene.engine.device().stats(); };
    // Five nodes against a limit of three new textures, so targets have to be reused from node to
    // node.
    Mask mask = mask_of({node(MaskShape::Linear{{0.0f, 0.0f}, {1.0f, 1.0f}}), node(MaskShape::Luma{10.0f, 90.0f, 5.0f}),
                         node(MaskShape::Ai{AiTarget::Subject}, MaskOp::Intersect),
                         node(MaskShape::Radial{{0.5f, 0.5f}, {0.3f, 0.3f}, 0.0f, 50.0f}, MaskOp::Subtract),
                         node(MaskShape::Ai{AiTarget::Water}, MaskOp::Add, true, 30)});
    // Counted after the scene has uploaded its own textures, so the difference is what this one
    // mask needed.
    const std::uint64_t before = stats().textures_created;
    scene.render(mask);
    EXPECT_LE(stats().textures_created - before, 3u);
    // Rendered again, everything comes from the pool, the finishing pass's target as well.
    mask.invert = true;
    const std::uint64_t again = stats().textures_created;
    scene.render(mask);
    EXPECT_EQ(stats().textures_created, again);
    // The pool must stay small as well; targets recycled from both renders may not pile up.
    EXPECT_LE(scene.engine.pooled(kW, kH, gpu::TextureFormat::Rgba16Float), 4u);
}

TEST(MixMask, BlendsTheResultIntoTheInputThroughTheMask) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    constexpr std::uint32_t w = 8, h = 5;
    std::vector<float> a(w * h * 4), b(w * h * 4);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // a runs from 0.10 to 0.46 and b from 0.46 down to 0.90's mirror end, never below a, so a
        // mix that took the wrong side would stand out.
        a[i] = 0.1f + 0.01f * static_cast<float>(i % 37);
        b[i] = 0.9f - 0.02f * static_cast<float>(i % 23);
    }
    GpuAssetCache cache;
    struct Case {
        std::string what;
        std::optional<Mask> mask;
        bool masked;
    };
    Mask linear = mask_of({node(MaskShape::Linear{{0.5f, 0.0f}, {0.5f, 1.0f}})});
    // render_mask alone would make this mask 0.2 everywhere; here the edit's result has to come
    // through in full.
    Mask empty_inverted;
    empty_inverted.invert = true;
    empty_inverted.density = 20;
    const Case cases[] = {{"no mask", std::nullopt, false},
                          {"mask without nodes ignores invert and density", empty_inverted, false},
                          {"linear mask", linear, true}};
    for (const Case& c : cases) {
        Edit edit;
        edit.tool = "light";
        edit.mask = c.mask;
        // mix_mask takes both targets over, so they are requested from the engine and filled by a
        // fetch pass from the uploaded pictures.
        RenderTarget input = engine->target(w, h, gpu::TextureFormat::Rgba16Float);
        RenderTarget result = engine->target(w, h, gpu::TextureFormat::Rgba16Float);
        RenderTarget src_a = Engine::upload_rgba16f(engine->device(), engine->queue(), w, h, a);
        RenderTarget src_b = Engine::upload_rgba16f(engine->device(), engine->queue(), w, h, b);
        gpu::CommandEncoder encoder = engine->device().create_command_encoder("test-mix");
        // Both copies are recorded ahead of the mix in the same encoder, so it finds them filled.
        engine->run_pass(encoder, "fetch", test::kFetch, input, src_a, nullptr, nullptr, nullptr, {});
        engine->run_pass(encoder, "fetch", test::kFetch, result, src_b, nullptr, nullptr, nullptr, {});
        RenderTarget mixed = engine->mix_mask(encoder, std::move(input), std::move(result), edit, cache);
        engine->queue().submit(encoder.finish());
        auto got = engine->read_picture(mixed);
        ASSERT_TRUE(got);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const float t = (y + 0.5f) / h;
                // The line runs straight down from v = 0 to 1, so t is simply v; without a usable
                // mask the weight is 1.
                const float m = c.masked ? 1 - (3 * t * t - 2 * t * t * t) : 1.0f;
                // Alpha is blended like the colours.
                for (int k = 0; k < 4; ++k) {
                    const std::size_t i = (y * w + x) * 4 + k;
                    EXPECT_NEAR((*got)[i], a[i] + (b[i] - a[i]) * m, 2e-3f) << c.what << " at " << i;
                }
            }
        engine->recycle(std::move(mixed));
    }
    EXPECT_EQ(engine->device().stats().errors, 0u) << engine->device().last_error();
}

// Sides that are not powers of two make uv inexact: where the mask is 0, a masked edit must leave
// the render exactly as without the edit, not take in a trace of the neighbouring texels.
TEST(MixMask, WhereTheMaskIsZeroAMaskedEditOnAnOddSizedPictureChangesNothing) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    constexpr std::uint32_t w = 1001, h = 667;
    std::vector<float> noise(std::size_t{w} * h * 4);
    // A fixed seed gives the same noise on every run. It must not be 0, because xorshift never
    // leaves that state.
    std::uint32_t state = 2463534242u;
    for (std::size_t i = 0; i < noise.size(); ++i) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;  // xorshift32
        // The upper 24 bits scaled to 0..1, with alpha 1. Neighbouring texels are unrelated, so
        // even a trace of one shows in another.
        noise[i] = i % 4 == 3 ? 1.0f : static_cast<float>(state >> 8) / 16777215.0f;
    }
    const RenderTarget source = Engine::upload_rgba16f(engine->device(), engine->queue(), w, h, noise);
    GpuAssetCache assets;
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.color_space = 4;
    Recipe recipe;
    recipe.profile = Profile::Linear;
    Edit light = Edit::new_("light", json::Object::from_members({{"exposure", 1.0}}), recipe);
    // The mask is 1 above v = 0.3 and 0 below v = 0.6, which leaves roughly 40 % of the picture at
    // 0 and 30 % at 1.
    light.mask = mask_of({node(MaskShape::Linear{{0.5f, 0.3f}, {0.5f, 0.6f}})});
    recipe.edits.push_back(light);
    auto draw = [&](const Recipe& r) {
        // Both renders use the same source and options, so the edit is the only difference. The
        // 32-bit float format keeps small deviations that a coarser one could round away.
        RenderTarget display = engine->render(source, false, r, assets, o, gpu::TextureFormat::Rgba32Float, true);
        auto read = engine->read_picture(display);
        EXPECT_TRUE(read.has_value());
        return read ? std::move(*read) : std::vector<float>{};
    };
    const std::vector<float> edited = draw(recipe);
    // Switching the edit off changes only the copy inside the recipe; light still holds the mask
    // that is rendered next.
    recipe.edits.front().enabled = false;
    const std::vector<float> plain = draw(recipe);
    gpu::CommandEncoder encoder = engine->device().create_command_encoder("test-mask");
    // The mask is drawn on its own from the same source, to learn which pixels have a weight of
    // exactly 0.
    RenderTarget mask = engine->render_mask(encoder, source, *light.mask, assets);
    engine->queue().submit(encoder.finish());
    auto weights = engine->read_picture(mask);
    ASSERT_TRUE(weights.has_value());
    ASSERT_EQ(edited.size(), noise.size());
    ASSERT_EQ(plain.size(), noise.size());

    std::size_t unmasked = 0, changed = 0, brightened = 0;
    for (std::size_t p = 0; p < std::size_t{w} * h; ++p) {
        const bool zero = (*weights)[p * 4] == 0.0f;
        unmasked += zero;
        bool same = true;
        // Compared for equality without a tolerance, because the smallest trace of a neighbour
        // already counts as a change.
        for (int k = 0; k < 4; ++k) same = same && edited[p * 4 + k] == plain[p * 4 + k];
        if (zero && !same) ++changed;
        if ((*weights)[p * 4] == 1.0f && edited[p * 4] > plain[p * 4] * 1.5f) ++brightened;
    }
    // The thresholds lie well below the expected shares, 25 % against about 40 % here and 12.5 %
    // against about 30 % below; they make sure that both groups of pixels exist.
    EXPECT_GT(unmasked, std::size_t{w} * h / 4);
    EXPECT_EQ(changed, 0u) << "of " << unmasked << " pixels where the mask is 0";
    EXPECT_GT(brightened, std::size_t{w} * h / 8);  // the edit itself took effect
    EXPECT_EQ(engine->device().stats().errors, 0u) << engine->device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
