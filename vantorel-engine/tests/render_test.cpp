/*
 * Renders small synthetic pictures through the engine and compares the pixels read back with
 * values worked out on the CPU. Sources are flat colours or ramps uploaded as textures, a recipe
 * adds edits, layers, geometry or a profile, and `draw` renders and reads the result into a
 * `Rendered`. Expected colours come from matrices, transfer curves and blend formulas computed
 * here, so a mistake in the engine's own tables can't hide behind them; expected positions come
 * from the engine's CPU geometry map. Other tests count textures, buffers or pooled targets to
 * check that work is skipped or reused. Tolerances follow the precision of the format read.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/geometry.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {
namespace {

using Rgb = std::array<double, 3>;
using M3 = std::array<std::array<double, 3>, 3>;

// The float format lets a test see values above white and differences far below one 8-bit step;
// with `k8` a result is only known to about 1/255, and the tolerances differ accordingly.
constexpr auto kFloat = gpu::TextureFormat::Rgba32Float;
constexpr auto k8 = gpu::TextureFormat::Rgba8Unorm;

Engine make_engine() {
    auto engine = Engine::new_headless();
    if (!engine) ADD_FAILURE() << engine.error().message();
    return std::move(*engine);
}

// The sRGB transfer curve from linear to encoded, with `dec` as its inverse. Zero and negative
// inputs take the straight branch, so `pow` never receives a negative base. For example enc(0.2)
// is about 0.4845.
double enc(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }
double dec(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

// ---- colour matrices from primaries, computed here independently of the engine -------------

M3 mul(const M3& a, const M3& b) {
    // Zero-initialised because the loops accumulate with +=. Matrices act on column vectors, so in
    // mul(a, b) the factor b is applied to a colour first and a second.
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}
Rgb mul(const M3& m, const Rgb& v) {
    Rgb r{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) r[i] += m[i][k] * v[k];
    return r;
}
// Reduces a copy of m to the identity while applying the same row operations to r, which starts as
// the identity and ends as the inverse. The matrix must be invertible.
M3 inv(const M3& m) {
    // Gauss-Jordan.
    M3 a = m;
    M3 r{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int c = 0; c < 3; ++c) {
        // Partial pivoting: the remaining row with the largest entry in this column is moved up,
        // which avoids dividing by a zero or tiny diagonal entry.
        int p = c;
        for (int i = c + 1; i < 3; ++i)
            if (std::fabs(a[i][c]) > std::fabs(a[p][c])) p = i;
        // Both matrices must swap the same rows, or r would no longer record the operations done
        // on a.
        std::swap(a[c], a[p]);
        std::swap(r[c], r[p]);
        // Copied before the division loop, because that loop turns a[c][c] itself into 1 and the
        // later columns still need the old value.
        const double d = a[c][c];
        for (int j = 0; j < 3; ++j) a[c][j] /= d, r[c][j] /= d;
        for (int i = 0; i < 3; ++i) {
            if (i == c) continue;
            // Saved first for the same reason as the pivot: the loop sets a[i][c] to zero on its
            // way through the row.
            const double f = a[i][c];
            for (int j = 0; j < 3; ++j) a[i][j] -= f * a[c][j], r[i][j] -= f * r[c][j];
        }
    }
    return r;
}
// Turns a chromaticity (x, y) into XYZ scaled so that Y is 1. For 0.3127, 0.3290 this gives about
// (0.9505, 1, 1.0891). y must not be zero.
Rgb white_xyz(double x, double y) { return {x / y, 1, (1 - x - y) / y}; }
// Builds the matrix from linear RGB to XYZ out of the chromaticities of three primaries and a
// white point. Each column starts as one primary at Y = 1 and is then scaled so that the three
// together make the white.
M3 to_xyz(double rx, double ry, double gx, double gy, double bx, double by, double wx, double wy) {
    const double p[3][2] = {{rx, ry}, {gx, gy}, {bx, by}};
    M3 m{};
    for (int c = 0; c < 3; ++c) {
        m[0][c] = p[c][0] / p[c][1];
        m[1][c] = 1;
        m[2][c] = (1 - p[c][0] - p[c][1]) / p[c][1];
    }
    // Solves for the three column scales: the amounts of each primary whose sum is the white
    // point. After scaling, RGB (1, 1, 1) maps exactly to that white.
    const Rgb s = mul(inv(m), white_xyz(wx, wy));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] *= s[c];
    return m;
}
// Adapts XYZ colours from a D65 white to a D50 white by the Bradford method: into cone-like
// responses with b, a separate gain per response equal to the ratio of the two whites, then back
// with the inverse of b. The D65 white therefore lands exactly on the D50 white.
M3 bradford_d65_to_d50() {
    const M3 b{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const Rgb s = mul(b, white_xyz(0.3127, 0.3290));
    const Rgb d = mul(b, white_xyz(0.3457, 0.3585));
    const M3 k{{{d[0] / s[0], 0, 0}, {0, d[1] / s[1], 0}, {0, 0, d[2] / s[2]}}};
    return mul(inv(b), mul(k, b));
}
// Linear Rec.2020 to each output space, in ColorSpace order.
std::array<M3, 5> expected_matrices() {
    // The shared source side of each product below: Rec.2020 to XYZ, followed by the inverse
    // matrix of the output space.
    const M3 rec2020 = to_xyz(0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290);
    const M3 srgb = to_xyz(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290);
    const M3 p3 = to_xyz(0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290);
    const M3 adobe = to_xyz(0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290);
    // This space alone has the 0.3457, 0.3585 white, so its product in the return needs the
    // Bradford step between the two matrices; without it neutral greys would come out tinted.
    const M3 prophoto = to_xyz(0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585);
    // The position in the array is the `color_space` number the tests pass: 0 sRGB, 1 P3, 2 Adobe,
    // 3 ProPhoto, and 4 the identity, which leaves Rec.2020 as it is. Reordering it would compare
    // renders against the wrong space.
    return {mul(inv(srgb), rec2020), mul(inv(p3), rec2020), mul(inv(adobe), rec2020),
            mul(inv(prophoto), mul(bradford_d65_to_d50(), rec2020)), M3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
}
// Each row sums to 1 within rounding, so neutral greys are the same numbers in both sets of
// primaries.
const M3 kRec709To2020{{{0.6274039, 0.329283, 0.0433131}, {0.0690973, 0.9195404, 0.0113623}, {0.0163914, 0.0880133, 0.8955953}}};

// ---- scenes ---------------------------------------------------------------------------------

struct Rendered {
    std::uint32_t width = 0, height = 0;
    std::vector<float> pixels;
    // Points at the four RGBA floats of one pixel in the row-major picture. There is no bounds
    // check, and the pointer lasts only while `pixels` is left alone. The widening to size_t keeps
    // the index arithmetic out of 32 bits.
    const float* at(std::uint32_t x, std::uint32_t y) const { return &pixels[(std::size_t{y} * width + x) * 4]; }
};

// Space 4 is the default because its matrix is the identity: a test that doesn't name a space
// compares Rec.2020 values directly, with no conversion to undo.
RenderOptions options(std::uint32_t w, std::uint32_t h, std::uint8_t space = 4) {
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.color_space = space;
    return o;
}

// The linear profile keeps the film look out of the result, so even a scene-referred render can
// serve as the unlooked reference.
Recipe linear_recipe() {
    Recipe r;
    r.profile = Profile::Linear;
    return r;
}

// Renders and reads back in one step. The defaults give a float display with the HDR rendition of
// a picture that is not scene-referred, so linear values come back unencoded. A failed read is
// recorded as a test failure and leaves `pixels` empty.
Rendered draw(Engine& engine, const RenderTarget& source, const Recipe& recipe, const GpuAssetCache& assets,
              const RenderOptions& o, gpu::TextureFormat format = kFloat, bool hdr = true, bool scene = false) {
    RenderTarget display = engine.render(source, scene, recipe, assets, o, format, hdr);
    // The size is taken from the display the engine returned and not from the options, since the
    // engine may adjust a request.
    Rendered r{display.width, display.height, {}};
    auto read = engine.read_picture(display);
    EXPECT_TRUE(read.has_value());
    if (read) r.pixels = std::move(*read);
    return r;
}

// Every pixel has the same value, so sampling between texels, as happens when the output size
// differs, still returns c.
RenderTarget flat_source(Engine& engine, std::uint32_t w, std::uint32_t h, std::array<float, 4> c) {
    std::vector<float> px;
    for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), c.begin(), c.end());
    return Engine::upload_rgba16f(engine.device(), engine.queue(), w, h, px);
}

// Red and green ramps through the texel centres: bilinear sampling at s gives s, clamped to the
// outer texel centres.
RenderTarget ramp_source(Engine& engine, std::uint32_t w, std::uint32_t h) {
    // Each texel stores its own centre position, so an output pixel's red and green tell where in
    // the source it was sampled. With w = 8 red runs from 0.0625 to 0.9375 in steps of 0.125.
    std::vector<float> px;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            px.insert(px.end(), {(x + 0.5f) / w, (y + 0.5f) / h, 0.25f, 1.0f});
    return Engine::upload_rgba16f(engine.device(), engine.queue(), w, h, px);
}

// Builds an edit with a tool name and its parameters and leaves other fields at their defaults;
// the tests that need a mask or a disabled edit set that afterwards.
Edit edit_of(std::string_view tool, json::Object params) {
    Edit e;
    e.tool = std::string(tool);
    e.params = std::move(params);
    return e;
}

MaskNode node_of(MaskShape::Variant shape) {
    MaskNode n;
    n.shape.shape = std::move(shape);
    return n;
}

// ---- tests ----------------------------------------------------------------------------------

TEST(Render, UneditedRenderIsTheSourceThroughTheOutputTransform) {
    Engine engine = make_engine();
    // Known linear Rec.2020 inputs, one per pixel.
    const std::vector<std::array<float, 3>> colours = {
        {0, 0, 0}, {1, 1, 1}, {0.18f, 0.18f, 0.18f}, {0.5f, 0.2f, 0.05f}, {0.05f, 0.4f, 0.7f}, {0.9f, 0.9f, 0.1f},
        {0.01f, 0.02f, 0.03f}, {0.3f, 0.6f, 0.3f}};
    std::vector<float> px;
    // Eight colours fill the 4 x 2 picture row by row, so colour i is pixel i when the result is
    // read back at the same size.
    for (const auto& c : colours) px.insert(px.end(), {c[0], c[1], c[2], 1.0f});
    const RenderTarget source = Engine::upload_rgba16f(engine.device(), engine.queue(), 4, 2, px);
    const auto matrices = expected_matrices();
    GpuAssetCache assets;
    for (std::uint8_t space = 0; space < 5; ++space) {
        // An 8-bit display without the HDR rendition holds encoded values clamped to 0..1, which
        // is what the expectation below works out.
        const Rendered r = draw(engine, source, linear_recipe(), assets, options(4, 2, space), k8, false);
        ASSERT_EQ(r.pixels.size(), 4u * 2u * 4u);
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const Rgb c{colours[i][0], colours[i][1], colours[i][2]};
            const Rgb o = mul(matrices[space], c);
            for (int ch = 0; ch < 3; ++ch) {
                // Same steps as the output transform: matrix, clamp, encode, quantise. The clamp
                // handles colours outside the smaller gamuts, whose channels go negative or above
                // 1. The sRGB curve is expected for all five spaces. Grey 0.18 keeps its value
                // through every matrix, encodes to about 0.461 and gives 118.
                const double want = std::round(enc(std::clamp(o[ch], 0.0, 1.0)) * 255.0);
                // Allows one 8-bit step either way, with a little slack for the float comparison,
                // since the GPU and the CPU may round a value near a half differently.
                EXPECT_NEAR(r.pixels[i * 4 + ch] * 255.0f, want, 1.01) << "space " << int(space) << " pixel " << i;
            }
            EXPECT_EQ(r.pixels[i * 4 + 3], 1.0f);
        }
    }
    // Pure sRGB red as Adobe RGB stays a pure red.
    const Rgb red = mul(kRec709To2020, Rgb{1, 0, 0});
    const RenderTarget red_source =
        flat_source(engine, 2, 2, {static_cast<float>(red[0]), static_cast<float>(red[1]), static_cast<float>(red[2]), 1});
    const Rendered adobe = draw(engine, red_source, linear_recipe(), assets, options(2, 2, 2), k8, false);
    // Both spaces share the red primary 0.64, 0.33, so green and blue must stay at zero and only
    // the amount changes: about 0.715 linear, which encodes to 220.
    EXPECT_NEAR(adobe.pixels[0] * 255, 220, 1.5);
    EXPECT_LE(adobe.pixels[1] * 255, 1.5);
    EXPECT_LE(adobe.pixels[2] * 255, 1.5);
}

// Checks the output matrices twice: first the engine's table entry by entry, then the same
// conversion as it comes out of a render.
TEST(Render, OutputMatricesComeFromThePrimaries) {
    const auto matrices = expected_matrices();
    for (std::uint8_t space = 0; space < 5; ++space) {
        const output::Matrix& m = output::matrix(space);
        // sRGB and Display P3 keep their published rows, rounded to seven digits.
        const double tolerance = space == 2 || space == 3 ? 2e-6 : 2e-4;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[r][c], matrices[space][r][c], tolerance) << int(space);
    }
    // The linear output through the GPU, for colours beyond white too.
    Engine engine = make_engine();
    // The blue of 1.6 makes the test cover values above 1: in sRGB it becomes about 1.75, which a
    // clamp at white would cut off.
    const std::array<float, 4> colour{0.7f, 0.3f, 1.6f, 1};
    const RenderTarget source = flat_source(engine, 2, 2, colour);
    GpuAssetCache assets;
    for (std::uint8_t space = 0; space < 5; ++space) {
        const Rendered r = draw(engine, source, linear_recipe(), assets, options(2, 2, space));
        const Rgb o = mul(matrices[space], Rgb{colour[0], colour[1], colour[2]});
        // The linear output is bounded at 0 and 4. The tolerance is absolute up to a value of 1
        // and grows in proportion above it, as float error does.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(r.pixels[ch], std::clamp(o[ch], 0.0, 4.0), 2e-3 * std::max(1.0, std::fabs(o[ch])))
                << "space " << int(space);
    }
}

// Renders one bright colour with and without the HDR rendition into the same float format, so the
// difference comes from the `hdr` argument and not from the texture.
TEST(Render, FloatOutputKeepsValuesAboveWhite) {
    Engine engine = make_engine();
    GpuAssetCache assets;
    const RenderTarget bright = flat_source(engine, 2, 2, {2.5f, 1.25f, 6.0f, 1});
    const Rendered hdr = draw(engine, bright, linear_recipe(), assets, options(2, 2), kFloat, true);
    EXPECT_NEAR(hdr.pixels[0], 2.5f, 1e-3f);
    EXPECT_NEAR(hdr.pixels[1], 1.25f, 1e-3f);
    EXPECT_EQ(hdr.pixels[2], 4.0f);  // the HDR rendition stops at four times white
    // Without the HDR rendition a float display holds encoded values, clamped to white.
    const Rendered sdr = draw(engine, bright, linear_recipe(), assets, options(2, 2), kFloat, false);
    // The SDR path clamps before it encodes, so 2.5 reads as exactly white.
    EXPECT_NEAR(sdr.pixels[0], 1.0f, 1e-6f);
}

// For each geometry, maps every output pixel centre back to the source on the CPU and expects the
// ramp's value at that place in the GPU result. Because the ramp stores positions, a wrong order
// of crop, turn or flip shows up as a wrong colour.
TEST(Render, GeometryMovesPixelsWhereTheProcessorMapSays) {
    Engine engine = make_engine();
    constexpr std::uint32_t sw = 32, sh = 24, ow = 20, oh = 16;
    const RenderTarget source = ramp_source(engine, sw, sh);
    GpuAssetCache assets;
    struct Case {
        const char* name;
        Geometry g;
    };
    // Returns a default geometry changed by the given setter, so that each case lists just the
    // fields it differs in.
    const auto geo = [](auto set) {
        Geometry g;
        set(g);
        return g;
    };
    const Case cases[] = {
        {"identity", Geometry{}},
        {"crop", geo([](Geometry& g) { g.crop = {0.2f, 0.1f, 0.5f, 0.6f}; })},
        {"straighten", geo([](Geometry& g) { g.angle = 12; })},
        {"quarter 1", geo([](Geometry& g) { g.quarter = 1; })},
        {"quarter 2", geo([](Geometry& g) { g.quarter = 2; })},
        {"quarter 3", geo([](Geometry& g) { g.quarter = 3; })},
        {"flip x", geo([](Geometry& g) { g.flipX = true; })},
        {"flip y", geo([](Geometry& g) { g.flipY = true; })},
        {"vertical", geo([](Geometry& g) { g.vertical = 60; })},
        {"horizontal", geo([](Geometry& g) { g.horizontal = -50; })},
        {"scale x", geo([](Geometry& g) { g.scaleX = -60; })},
        {"all", geo([](Geometry& g) {
             // All fields at once catch mistakes in the order of the steps, which the cases with a
             // single field can't reveal.
             g.crop = {0.1f, 0.05f, 0.8f, 0.7f};
             g.angle = -8;
             g.quarter = 1;
             g.flipX = true;
             g.vertical = 20;
             g.horizontal = 15;
             g.scaleX = 30;
         })},
    };
    for (const auto& c : cases) {
        Recipe recipe = linear_recipe();
        recipe.geometry = c.g;
        const Rendered r = draw(engine, source, recipe, assets, options(ow, oh));
        // Pixels within the margin of the border belong to neither count and aren't checked.
        int inside = 0, outside = 0;
        for (std::uint32_t y = 0; y < oh; ++y)
            for (std::uint32_t x = 0; x < ow; ++x) {
                const geometry::Point s =
                    geometry::out_to_source(c.g, sw, sh, {(x + 0.5f) / ow, (y + 0.5f) / oh});
                const float* p = r.at(x, y);
                // Points close to the picture's edge may fall either way under float rounding.
                const float margin = 1e-3f;
                const bool in = s[0] >= margin && s[0] <= 1 - margin && s[1] >= margin && s[1] <= 1 - margin;
                const bool out = s[0] < -margin || s[0] > 1 + margin || s[1] < -margin || s[1] > 1 + margin;
                if (in) {
                    ++inside;
                    // Sampling can't go past the outer texel centres, so the expected position is
                    // limited to 0.5/32 = 0.015625 and its mirror 0.984375 in x, and likewise by
                    // 0.5/24 in y.
                    EXPECT_NEAR(p[0], std::clamp(s[0], 0.5f / sw, 1 - 0.5f / sw), 3e-3f) << c.name << " " << x << "," << y;
                    EXPECT_NEAR(p[1], std::clamp(s[1], 0.5f / sh, 1 - 0.5f / sh), 3e-3f) << c.name << " " << x << "," << y;
                    EXPECT_NEAR(p[3], 1.0f, 1e-4f) << c.name;
                } else if (out) {
                    ++outside;
                    // Outside the source the result is transparent black, with no repeated edge
                    // colour. Exact zeros are expected because nothing is sampled there.
                    EXPECT_EQ(p[3], 0.0f) << c.name << " " << x << "," << y;
                    EXPECT_EQ(p[0], 0.0f) << c.name;
                }
            }
        // Guards against a test that passes by checking nothing: of the 320 output pixels more
        // than 100 must have been compared.
        EXPECT_GT(inside, 100) << c.name;
        // Only the tilted case has to reach outside the source; identity, turns and flips cover it
        // exactly and would fail this check.
        if (std::string_view(c.name) == "straighten") {
            EXPECT_GT(outside, 0) << "corners are transparent";
        }
    }
}

// Blends one flat layer over one flat picture in modes 0 to 10 and compares every pixel with a CPU
// version of the formula. Flat colours make the result independent of sampling.
TEST(Render, EachBlendModeOfTwoFlatLayersMatchesTheReference) {
    Engine engine = make_engine();
    constexpr std::uint32_t w = 8, h = 6;
    const std::array<float, 4> base{0.3f, 0.55f, 0.12f, 1};
    const RenderTarget source = flat_source(engine, w, h, base);
    // An opaque flat layer picture: 8-bit sRGB bytes, Rec.709 primaries.
    const std::array<std::uint8_t, 3> bytes{200, 60, 150};
    std::vector<std::uint8_t> picture;
    for (std::uint32_t i = 0; i < w * h; ++i) picture.insert(picture.end(), {bytes[0], bytes[1], bytes[2], 255});
    GpuAssetCache assets;
    assets.overlays.emplace("flat", engine.upload_rgba8(w, h, picture));
    // The layer's expected colour in the working space: bytes are decoded to linear light first
    // and then moved to Rec.2020. The order matters because the matrix holds for linear values
    // only.
    const Rgb layer = mul(kRec709To2020, Rgb{dec(bytes[0] / 255.0), dec(bytes[1] / 255.0), dec(bytes[2] / 255.0)});

    // OKLab from linear Rec.2020. The first matrix differs from the usual sRGB one, with rows that
    // sum to 1, so a neutral g gives three equal cube roots and a lightness of cbrt(g) with both
    // colour axes near zero.
    const auto to_lab = [](const Rgb& c) {
        const double l = std::cbrt(0.6167558 * c[0] + 0.3601984 * c[1] + 0.0230458 * c[2]);
        const double m = std::cbrt(0.2651330 * c[0] + 0.6358394 * c[1] + 0.0990276 * c[2]);
        const double s = std::cbrt(0.1001026 * c[0] + 0.2039065 * c[1] + 0.6959908 * c[2]);
        return Rgb{0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                   1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                   0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
    };
    // Inverse of `to_lab`: undoes the second matrix, cubes to undo the cube roots, then returns to
    // linear Rec.2020.
    const auto from_lab = [](const Rgb& lab) {
        double l = lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2];
        double m = lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2];
        double s = lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2];
        l = l * l * l, m = m * m * m, s = s * s * s;
        return Rgb{2.1399067 * l - 1.2463895 * m + 0.1064828 * s, -0.8847359 * l + 2.1632310 * m - 0.2784951 * s,
                   -0.0485738 * l - 0.4545031 * m + 1.5030769 * s};
    };
    // One channel of modes 1 to 8, with b the picture below and s the layer, both encoded. Mode 8
    // is the default branch. Modes 3 and 5 share a formula but branch on b and on s: with b = 0.25
    // and s = 0.75 mode 3 gives 0.375 and mode 5 gives 0.625.
    const auto channel = [](int mode, double b, double s) {
        switch (mode) {
            case 1: return b * s;
            case 2: return 1 - (1 - b) * (1 - s);
            case 3: return b < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
            // In mode 4 a layer value of 0.5 leaves b unchanged from either branch, so there is no
            // jump where the formula switches.
            case 4: return s < 0.5 ? b - (1 - 2 * s) * b * (1 - b) : b + (2 * s - 1) * (std::sqrt(b) - b);
            case 5: return s < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
            case 6: return std::min(b, s);
            case 7: return std::max(b, s);
            default: return std::fabs(b - s);
        }
    };
    const Rgb b{base[0], base[1], base[2]};
    // Must match the layer's `opacity` of 70 set further down, which is in percent.
    const double opacity = 0.7;
    for (int mode = 0; mode <= 10; ++mode) {
        // Mode 0 needs no formula: the result is the layer itself, and only the opacity mix below
        // applies.
        Rgb res = layer;
        // These modes work on encoded values and are decoded again afterwards; doing the
        // arithmetic on linear values would give different colours.
        if (mode >= 1 && mode <= 8)
            for (int c = 0; c < 3; ++c) res[c] = dec(channel(mode, enc(b[c]), enc(layer[c])));
        if (mode == 9 || mode == 10) {
            // Mode 9 keeps the picture's lightness and takes the layer's colour axes; mode 10
            // takes the layer's lightness and keeps the picture's colour.
            const Rgb lb = to_lab(b), ll = to_lab(layer);
            res = from_lab(mode == 9 ? Rgb{lb[0], ll[1], ll[2]} : Rgb{ll[0], lb[1], lb[2]});
        }
        Recipe recipe = linear_recipe();
        Layer l;
        l.kind = LayerKind::Image;
        l.asset = "flat";
        l.blend = static_cast<BlendMode>(mode);
        l.opacity = 70;
        l.scale = 2;  // beyond the frame: no soft edge inside it
        recipe.layers.push_back(l);
        const Rendered r = draw(engine, source, recipe, assets, options(w, h));
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Opacity mixes in linear light after the blend. In mode 0 the layer's red is
                    // about 0.390 over 0.3, so 0.3 + 0.0905 x 0.7 gives about 0.363.
                    const double want = b[c] + (res[c] - b[c]) * opacity;
                    EXPECT_NEAR(r.at(x, y)[c], want, 2e-3) << "mode " << mode << " channel " << c;
                }
    }
}

// Each case adds one layer that should have no visible effect and compares the whole picture,
// alpha included, with a render that has no layers.
TEST(Render, LayersThatShowNothingLeaveThePicture) {
    Engine engine = make_engine();
    const RenderTarget source = ramp_source(engine, 8, 6);
    GpuAssetCache assets;
    const Rendered plain = draw(engine, source, linear_recipe(), assets, options(8, 6));
    struct Case {
        const char* name;
        Layer layer;
    };
    Layer photo;  // a photo layer, normal blend, opacity 100
    Layer zero;
    // An image layer whose name is in no cache entry: it has to be skipped and not drawn as black
    // or as some other picture.
    zero.kind = LayerKind::Image;
    zero.asset = "missing";
    Layer hidden = photo;
    hidden.opacity = 0;
    // Difference of the picture with itself would turn it black, so the opacity of 0 can't be
    // ignored without the test noticing.
    hidden.blend = BlendMode::Difference;
    Layer off = hidden;
    // Full opacity is restored so that the `enabled` flag alone keeps this layer from blackening
    // the picture.
    off.opacity = 100;
    off.enabled = false;
    const Case cases[] = {{"photo", photo}, {"missing picture", zero}, {"opacity 0", hidden}, {"disabled", off}};
    for (const auto& c : cases) {
        Recipe recipe = linear_recipe();
        recipe.layers.push_back(c.layer);
        const Rendered r = draw(engine, source, recipe, assets, options(8, 6));
        ASSERT_EQ(r.pixels.size(), plain.pixels.size());
        for (std::size_t i = 0; i < r.pixels.size(); ++i) EXPECT_NEAR(r.pixels[i], plain.pixels[i], 1e-3f) << c.name;
    }
}

// Stacks three edits that have nothing to draw in this setup, one of them masked, and expects the
// unedited picture. The asset cache is empty throughout.
TEST(Render, UnknownAndPasslessToolsPassThrough) {
    Engine engine = make_engine();
    const RenderTarget source = ramp_source(engine, 8, 6);
    GpuAssetCache assets;
    const Rendered plain = draw(engine, source, linear_recipe(), assets, options(8, 6));
    Recipe recipe = linear_recipe();
    recipe.edits.push_back(edit_of("nonesuch", json::Object::from_members({{"amount", 80}})));
    // Face retouch has no single pass, and no faces are found here.
    Edit masked = edit_of("face", json::Object::from_members({{"light", 40}}));
    masked.mask = Mask{};
    masked.mask->nodes.push_back(node_of(MaskShape::Linear{{0, 0}, {1, 1}}));
    recipe.edits.push_back(masked);
    recipe.edits.push_back(edit_of("bokeh", json::Object::from_members({{"amount", 60}})));
    const Rendered r = draw(engine, source, recipe, assets, options(8, 6));
    ASSERT_EQ(r.pixels.size(), plain.pixels.size());
    for (std::size_t i = 0; i < r.pixels.size(); ++i) EXPECT_NEAR(r.pixels[i], plain.pixels[i], 1e-3f);
    // Tools without a pass of their own, known or unknown, report the pass labelled "copy"; tools
    // with one report a label of "t_" and the tool name.
    EXPECT_EQ(tool_pass("face").label, "copy");
    EXPECT_EQ(tool_pass("sharpen").label, "t_sharpen");
    EXPECT_EQ(tool_pass("light").label, "t_light");
    EXPECT_EQ(tool_pass("nonesuch").label, "copy");
}

// Checks that skipped edits cost nothing: the very same texture comes back and the pool is
// unchanged. An edit that does run is the counterpart at the end.
TEST(Render, DisabledAndNeutralEditsReturnTheSameTextureWithoutAPass) {
    Engine engine = make_engine();
    GpuAssetCache assets;
    Edit disabled = edit_of("light", json::Object::from_members({{"exposure", 1.5}}));
    disabled.enabled = false;
    const Edit neutral = edit_of("light", {});
    const Edit unknown = edit_of("nonesuch", json::Object::from_members({{"amount", 80}}));
    for (const Edit* e : std::array<const Edit*, 3>{&disabled, &neutral, &unknown}) {
        RenderTarget input = engine.target(4, 4, gpu::TextureFormat::Rgba16Float);
        // A second handle to the texture, kept because `input` is moved into the call and can't be
        // compared afterwards.
        const gpu::Texture texture = input.texture;
        // Counted after the input has been taken from the pool, so any change can only come from
        // `apply_edit`.
        const std::size_t pooled = engine.pooled(4, 4, gpu::TextureFormat::Rgba16Float);
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        RenderTarget out = engine.apply_edit(encoder, std::move(input), *e, assets);
        EXPECT_TRUE(out.texture == texture) << e->tool;
        EXPECT_EQ(engine.pooled(4, 4, gpu::TextureFormat::Rgba16Float), pooled);
        engine.queue().submit(encoder.finish());
    }
    // An edit that runs takes a new target and gives its input back to the pool.
    RenderTarget input = engine.target(4, 4, gpu::TextureFormat::Rgba16Float);
    const gpu::Texture texture = input.texture;
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    const RenderTarget out =
        engine.apply_edit(encoder, std::move(input), edit_of("light", json::Object::from_members({{"exposure", 1.5}})), assets);
    engine.queue().submit(encoder.finish());
    // A pass can't read and write one texture at once, so the result must be in another one; the
    // input, no longer needed, is then found in the pool.
    EXPECT_FALSE(out.texture == texture);
    EXPECT_GE(engine.pooled(4, 4, gpu::TextureFormat::Rgba16Float), 1u);
}

// Masks are stored in the source's orientation, so they have to go through the same crop, quarter
// turn and flip as the picture. The test draws the mask itself and checks each output pixel
// against the rectangle at its mapped source position, for an AI plane and for a stored object
// mask.
TEST(Render, SubjectPlaneLandsOnTheSubjectAfterCropTurnAndFlip) {
    Engine engine = make_engine();
    constexpr std::uint32_t sw = 40, sh = 30, ow = 21, oh = 28;
    const RenderTarget source = ramp_source(engine, sw, sh);
    // The subject: a rectangle of the source, in a plane of half the source's resolution.
    constexpr std::uint32_t pw = 20, ph = 15;
    // Half-open on both axes. In the 20 x 15 plane it selects columns 10 to 15 and rows 3 to 8; in
    // the 40 x 30 object mask columns 20 to 31 and rows 6 to 17, the same area of the source.
    const auto subject = [](float u, float v) { return u >= 0.5f && u < 0.8f && v >= 0.2f && v < 0.6f; };
    std::vector<std::uint8_t> plane;
    for (std::uint32_t y = 0; y < ph; ++y)
        for (std::uint32_t x = 0; x < pw; ++x) plane.push_back(subject((x + 0.5f) / pw, (y + 0.5f) / ph) ? 255 : 0);
    GpuAssetCache assets;
    // Planes are keyed by the number of their AI target, which is how the mask shape further down
    // finds this one.
    assets.planes.emplace(static_cast<std::uint8_t>(AiTarget::Subject), engine.upload_gray8(pw, ph, plane));

    Recipe recipe = linear_recipe();
    recipe.geometry.crop = {0.3f, 0.1f, 0.65f, 0.8f};
    recipe.geometry.quarter = 1;
    recipe.geometry.flipX = true;
    // The same rectangle as a stored object-mask picture at the source's size.
    std::vector<std::uint8_t> object;
    for (std::uint32_t y = 0; y < sh; ++y)
        for (std::uint32_t x = 0; x < sw; ++x) {
            const std::uint8_t v = subject((x + 0.5f) / sw, (y + 0.5f) / sh) ? 255 : 0;
            object.insert(object.end(), {v, v, v, 255});
        }
    assets.overlays.emplace("/tmp/vantorel-ai-results/object.png", engine.upload_rgba8(sw, sh, object));
    MaskShape::Object object_shape;
    // Must equal the key under which the overlay was stored; the name is the only link between the
    // shape and its texture.
    object_shape.asset = "/tmp/vantorel-ai-results/object.png";

    RenderOptions o = options(ow, oh);
    o.mask_overlay = true;
    o.overlay_style = 3;  // the mask itself in grey
    int on = 0, off = 0;
    for (const MaskShape::Variant& shape : {MaskShape::Variant(MaskShape::Ai{AiTarget::Subject}),
                                            MaskShape::Variant(object_shape)}) {
        // A fresh mask each round, so that the second shape is tested alone and not together with
        // the first.
        o.overlay_mask = Mask{};
        o.overlay_mask->nodes.push_back(node_of(shape));
        const Rendered r = draw(engine, source, recipe, assets, o);
        for (std::uint32_t y = 0; y < oh; ++y)
            for (std::uint32_t x = 0; x < ow; ++x) {
                const geometry::Point s = geometry::out_to_source(recipe.geometry, sw, sh, {(x + 0.5f) / ow, (y + 0.5f) / oh});
                // Well inside or well outside the rectangle (one plane texel of margin).
                const float mx = 1.0f / pw, my = 1.0f / ph;
                // Two opposite corners of the margin box inside the rectangle mean the whole box
                // is inside, since the sides of both are parallel to the axes.
                const bool in = subject(s[0] - mx, s[1] - my) && subject(s[0] + mx, s[1] + my);
                // All four corners are needed here. The box measures 0.1 by 0.133 and the
                // rectangle 0.3 by 0.4, so the box can't span it, and four corners outside mean no
                // overlap at all.
                const bool out = !subject(s[0] - mx, s[1] - my) && !subject(s[0] + mx, s[1] + my) &&
                                 !subject(s[0] - mx, s[1] + my) && !subject(s[0] + mx, s[1] - my);
                if (in) {
                    ++on;
                    EXPECT_GT(r.at(x, y)[0], 0.97f) << x << "," << y << " shape " << shape.index();
                } else if (out) {
                    ++off;
                    EXPECT_LT(r.at(x, y)[0], 0.03f) << x << "," << y << " shape " << shape.index();
                }
            }
    }
    // Totals over both shapes, there to prove that the comparisons really ran on each side of the
    // edge.
    EXPECT_GT(on, 40);
    EXPECT_GT(off, 200);
    // The pooled warp goes back: a second render builds no texture beyond the display.
    const auto before = engine.device().stats();
    draw(engine, source, recipe, assets, o);
    const auto after = engine.device().stats();
    EXPECT_EQ(after.pipelines_created, before.pipelines_created);
}

// Sun rays read the person plane when there is no subject plane; the render warps it with the
// crop, so the rays are held back on the person's output place and nowhere on the sun's side.
TEST(Render, SunRaysPersonPlaneFollowsTheCrop) {
    Engine engine = make_engine();
    constexpr std::uint32_t sw = 80, sh = 60, ow = 52, oh = 48;
    // Flat grey gives the rays an even ground, so whatever a pixel has above 0.6 was added by
    // them.
    const std::vector<float> grey(sw * sh * 4, 0.6f);
    const RenderTarget source = Engine::upload_rgba16f(engine.device(), engine.queue(), sw, sh, grey);
    const auto person = [](float u, float v) { return u >= 0.45f && u < 0.75f && v >= 0.55f && v < 0.85f; };
    constexpr std::uint32_t pw = 40, ph = 30;
    std::vector<std::uint8_t> plane;
    for (std::uint32_t y = 0; y < ph; ++y)
        for (std::uint32_t x = 0; x < pw; ++x) plane.push_back(person((x + 0.5f) / pw, (y + 0.5f) / ph) ? 255 : 0);
    GpuAssetCache with;
    with.planes.emplace(static_cast<std::uint8_t>(AiTarget::Person), engine.upload_gray8(pw, ph, plane));
    Recipe recipe = linear_recipe();
    recipe.geometry.crop = {0.3f, 0.1f, 0.65f, 0.8f};
    recipe.edits.push_back(edit_of("sunrays", json::Object::from_members({{"amount", 100}, {"center", json::Array{0.5, 0.05}}})));
    const Rendered held = draw(engine, source, recipe, with, options(ow, oh));
    // The same recipe with an empty cache: the two renders differ in nothing but the person plane.
    const Rendered open = draw(engine, source, recipe, {}, options(ow, oh));
    int inside = 0;
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < ow; ++x) {
            const geometry::Point s = geometry::out_to_source(recipe.geometry, sw, sh, {(x + 0.5f) / ow, (y + 0.5f) / oh});
            const float mx = 1.5f / pw, my = 1.5f / ph;
            const float gain_held = held.at(x, y)[0] - 0.6f, gain_open = open.at(x, y)[0] - 0.6f;
            if (person(s[0] - mx, s[1] - my) && person(s[0] + mx, s[1] + my)) {
                ++inside;
                // Compared with the unhindered rays at the same pixel, because their strength
                // varies over the picture. Where the open render adds 0.2, the held one must add
                // less than 0.12.
                EXPECT_LT(gain_held, 0.6f * gain_open) << x << "," << y;
            } else if (y < oh * 0.45f) {
                // The rows down to 0.45 of the height, 0 to 21, lie above the person, whose top at
                // v = 0.55 lands on (0.55 - 0.1) / 0.8 x 48 = row 27 after the crop. The plane
                // must change nothing there.
                EXPECT_NEAR(gain_held, gain_open, 1e-3f) << "on the sun's side, " << x << "," << y;
            }
        }
    EXPECT_GT(inside, 100);
}

// Checks the display's size and the pixel scale that size-dependent edits rely on, including a
// request with a width of zero.
TEST(Render, SizeAndPixelScale) {
    Engine engine = make_engine();
    const RenderTarget source = ramp_source(engine, 64, 48);
    GpuAssetCache assets;
    struct Case {
        std::uint32_t w, h, full;
        std::array<float, 4> crop;
        std::uint32_t out_w, out_h;
        float scale;
    };
    // The scale is the output's long side over that of the cropped source, or over `full` when it
    // is set. The second row gives 32 / 256 = 0.125; half a source 64 wide is 32 pixels, so a 16
    // wide output gives 0.5. A width of 0 is raised to 1, and the height of 5 becomes the long
    // side: 5 / 64.
    const Case cases[] = {
        {64, 48, 0, {0, 0, 1, 1}, 64, 48, 1.0f},
        {32, 24, 256, {0, 0, 1, 1}, 32, 24, 32.0f / 64 * 64 / 256},
        {32, 24, 0, {0, 0, 0.5f, 0.5f}, 32, 24, 1.0f},
        {16, 12, 0, {0, 0, 0.5f, 0.5f}, 16, 12, 0.5f},
        {0, 5, 0, {0, 0, 1, 1}, 1, 5, 5.0f / 64},
    };
    for (const auto& c : cases) {
        Recipe recipe = linear_recipe();
        recipe.geometry.crop = c.crop;
        RenderOptions o = options(c.w, c.h);
        o.full_long_side = c.full;
        RenderTarget d = engine.render(source, false, recipe, assets, o, k8, false);
        EXPECT_EQ(d.width, c.out_w);
        EXPECT_EQ(d.height, c.out_h);
        EXPECT_EQ(d.texture.label(), "vantorel-display");
        // Built from the size the display really has, so the frame agrees with the corrected width
        // and not with the request.
        const RenderFrame frame = render_frame(recipe.geometry, 64, 48, d.width, d.height, c.full);
        EXPECT_NEAR(frame.pixel_scale, c.scale, 1e-6f);
        EXPECT_EQ(frame.geometry, uniforms::pack_geometry(recipe.geometry, 64, 48, c.out_w, c.out_h));
    }
}

// Plays three frames through one source and one display texture, as a video would, and then offers
// textures that must be refused for reuse.
TEST(Render, FramesReuseTheirSourceAndDisplayTextures) {
    Engine engine = make_engine();
    GpuAssetCache assets;
    Recipe recipe = linear_recipe();
    recipe.edits.push_back(edit_of("light", json::Object::from_members({{"exposure", 1.0}})));
    const auto frame = [](float v) {
        codecs::Picture p;
        p.width = p.source_width = 8;
        p.height = p.source_height = 4;
        p.pixels.assign(8 * 4 * 4, v);
        return p;
    };
    // Empty at first, so frame one allocates; afterwards each call gets the previous texture moved
    // in and hands it back.
    RenderTarget source, display;
    std::uint64_t textures_after_first = 0;
    for (const float v : {0.1f, 0.2f, 0.05f}) {
        source = engine.upload_picture(frame(v), std::move(source));
        display = engine.render(source, false, recipe, assets, options(8, 4), kFloat, true, std::move(display));
        auto read = engine.read_picture(display);
        ASSERT_TRUE(read);
        // Each frame shows its own picture: exposure +1 doubles the linear value.
        EXPECT_NEAR((*read)[0], 2 * v, 2 * v * 2e-3f) << v;
        // Zero serves as "not yet recorded", so the count is taken once, after the first frame has
        // made everything it needs. Later frames must leave it unchanged.
        if (textures_after_first == 0) textures_after_first = engine.device().stats().textures_created;
        else EXPECT_EQ(engine.device().stats().textures_created, textures_after_first) << v;
    }
    EXPECT_EQ(display.texture.label(), "vantorel-display");
    // A texture of another size or format is not drawn into.
    RenderTarget other = engine.render(source, false, recipe, assets, options(4, 2), kFloat, true, std::move(display));
    EXPECT_EQ(other.width, 4u);
    // Same size as before but another format, so that the format alone decides here.
    RenderTarget as_8bit = engine.render(source, false, recipe, assets, options(4, 2), k8, false, std::move(other));
    EXPECT_EQ(as_8bit.format, k8);
    // A display texture is never uploaded into.
    const auto before = engine.device().stats().textures_created;
    RenderTarget uploaded = engine.upload_picture(frame(0.3f), std::move(as_8bit));
    EXPECT_EQ(uploaded.texture.label(), "vantorel-src-16f");
    EXPECT_EQ(engine.device().stats().textures_created, before + 1);
}

// Compares the direct upload of sRGB bytes with the route through a float picture, for a new
// texture, a reused one and one of the wrong size.
TEST(Render, Srgb8UploadIsTheUploadOfItsFloatPicture) {
    Engine engine = make_engine();
    const std::uint32_t w = 37, h = 19;  // rows of odd length, split among threads
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    // A pattern that varies all four channels, alpha included, and wraps at 256: for i = 8 it is
    // 296 + 1 = 297, stored as 41.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    auto picture = codecs::Picture::from_srgb8(w, h, rgba);
    ASSERT_TRUE(picture);
    // Sampled through a pass (a float upload is no copy source), as every render reads it.
    const auto read = [&](const RenderTarget& t) {
        return test::render(engine, "test_fetch", test::kFetch, t, t.width, t.height);
    };
    const std::vector<float> want = read(engine.upload_picture(*picture));
    ASSERT_EQ(want.size(), std::size_t{w} * h * 4);
    // Linearised on the GPU: at most one step of the half's 10-bit mantissa from the float upload.
    const auto expect_near = [&](const std::vector<float>& got, const char* what) {
        // A failed ASSERT inside this lambda leaves only the lambda; the test itself goes on to
        // its next step.
        ASSERT_EQ(got.size(), want.size()) << what;
        // The allowed error is relative, one part in 1024, so 0.5 may be off by about 0.0005. The
        // added 2^-24, the smallest positive half float, covers values near zero.
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(got[i], want[i], std::fabs(want[i]) * 0x1p-10f + 0x1p-24f) << what << " at " << i;
    };
    RenderTarget direct = engine.upload_srgb8(w, h, rgba);
    EXPECT_EQ(direct.width, w);
    EXPECT_EQ(direct.height, h);
    EXPECT_EQ(direct.format, gpu::TextureFormat::Rgba16Float);
    expect_near(read(direct), "first");
    // Into the same texture again, with no texture made: the next frame of a video.
    const auto textures = engine.device().stats().textures_created;
    RenderTarget again = engine.upload_srgb8(w, h, rgba, std::move(direct));
    EXPECT_EQ(engine.device().stats().textures_created, textures);
    expect_near(read(again), "again");
    // Other bytes into it: the frame's own values, not the earlier frame's.
    std::vector<std::uint8_t> other(rgba.rbegin(), rgba.rend());
    auto other_picture = codecs::Picture::from_srgb8(w, h, other);
    ASSERT_TRUE(other_picture);
    const std::vector<float> other_want = read(engine.upload_picture(*other_picture));
    // Counted again after the reference upload and its read, which may create textures of their
    // own.
    const auto before_other = engine.device().stats().textures_created;
    const std::vector<float> other_got = read(engine.upload_srgb8(w, h, other, std::move(again)));
    EXPECT_EQ(engine.device().stats().textures_created, before_other);
    ASSERT_EQ(other_got.size(), other_want.size());
    for (std::size_t i = 0; i < other_want.size(); ++i)
        ASSERT_NEAR(other_got[i], other_want[i], std::fabs(other_want[i]) * 0x1p-10f + 0x1p-24f) << i;
    // A texture of another size is not drawn into.
    const RenderTarget wider = engine.upload_srgb8(w, h, rgba, engine.upload_srgb8(h, w, rgba));
    EXPECT_EQ(wider.width, w);
    expect_near(read(wider), "after another size");
    // Too few bytes: the empty picture's texture, as upload_picture gives it.
    EXPECT_EQ(engine.upload_srgb8(w, h, std::span(rgba).first(10)).width, 1u);
}

// Raw detail is too fine to matter in a small rendition, so it is skipped below a certain scale.
// The test sees whether it ran by counting uniform buffers, as the pixels of a smooth ramp would
// say little.
TEST(Render, RawDetailRunsOnlyNearFullSizeOfItsOwnFrame) {
    Engine engine = make_engine();
    const RenderTarget source = ramp_source(engine, 64, 48);
    GpuAssetCache assets;
    Recipe detailed = linear_recipe();
    detailed.edits.push_back(edit_of("rawdetail", json::Object::from_members({{"amount", 50}})));
    // The passes a render records: one uniform buffer each. Raw detail records 14: the luma, two
    // rounds of two blurs (two passes each), a ratio and a product, and the tool pass.
    const auto passes = [&](const Recipe& recipe, std::uint32_t w, std::uint32_t h, std::uint32_t full) {
        RenderOptions o = options(w, h);
        o.full_long_side = full;
        // The counter only grows, so the difference across one render is that render's share.
        const auto before = engine.device().stats().buffers_created;
        engine.render(source, false, recipe, assets, o, k8, false);
        return engine.device().stats().buffers_created - before;
    };
    struct Case {
        std::uint32_t w, h, full;
        bool runs;  // pixel scale x 0.7 at least 0.3
    };
    // The limit lies between the second and third row: 64 / 149 x 0.7 is about 0.3007 and runs, 64
    // / 150 x 0.7 is about 0.2987 and doesn't.
    const Case cases[] = {{64, 48, 0, true}, {64, 48, 149, true}, {64, 48, 150, false}, {32, 24, 256, false}};
    for (const Case& c : cases)
        EXPECT_EQ(passes(detailed, c.w, c.h, c.full) - passes(linear_recipe(), c.w, c.h, c.full), c.runs ? 14u : 0u)
            << c.w << " x " << c.h << " of " << c.full;

    // Outside a render the edit sees the frame it is given, not the last render's.
    const auto skipped = [&](const RenderFrame& frame) {
        // The handle copied here shows whether the edit was skipped: a skipped edit returns its
        // input texture, one that ran returns another.
        RenderTarget input = engine.target(4, 4, gpu::TextureFormat::Rgba16Float);
        const gpu::Texture texture = input.texture;
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        RenderTarget out = engine.apply_edit(encoder, std::move(input), detailed.edits[0], assets, frame);
        engine.queue().submit(encoder.finish());
        const bool same = out.texture == texture;
        // Hands the target back to the pool after the comparison; `out` must not be used from here
        // on.
        engine.recycle(std::move(out));
        return same;
    };
    RenderFrame far;
    // 0.4 x 0.7 = 0.28 falls under the limit of 0.3, so the edit must be skipped.
    far.pixel_scale = 0.4f;
    EXPECT_TRUE(skipped(far));
    // The renders above ended with a scale of 0.125. If that frame were still in effect the edit
    // would be skipped here too, so running proves that the default frame was used.
    EXPECT_FALSE(skipped(RenderFrame{}));
}

// Covers the display options that change what is shown and not the recipe's result: monochrome,
// clipping warnings, the film look and the before split, all on a row of four pixels.
TEST(Render, LookClippingAndBeforeSplit) {
    Engine engine = make_engine();
    GpuAssetCache assets;
    // White, black and two mid colours: the first two trigger the clipping warnings, the third is
    // used to measure the look.
    std::vector<float> px = {1, 1, 1, 1, 0, 0, 0, 1, 0.6f, 0.2f, 0.1f, 1, 0.2f, 0.3f, 0.4f, 1};
    const RenderTarget source = Engine::upload_rgba16f(engine.device(), engine.queue(), 4, 1, px);
    // Monochrome gives equal channels even without the look.
    Recipe mono;
    mono.profile = Profile::Monochrome;
    const Rendered m = draw(engine, source, mono, assets, options(4, 1), kFloat, false, false);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(m.pixels[i * 4 + 0], m.pixels[i * 4 + 1], 1e-6f);
        EXPECT_NEAR(m.pixels[i * 4 + 1], m.pixels[i * 4 + 2], 1e-6f);
    }
    // Clipping warnings paint white and black.
    RenderOptions clip = options(4, 1, 0);
    clip.clipping = true;
    const Rendered c = draw(engine, source, linear_recipe(), assets, clip, kFloat, false);
    // Indices 0 and 2 are red and blue of the white pixel, 4 and 6 those of the black one. The
    // warning colours are display values and arrive without further encoding.
    EXPECT_NEAR(c.pixels[0], 0.88f, 1e-6f);
    EXPECT_NEAR(c.pixels[2], 0.35f, 1e-6f);
    EXPECT_NEAR(c.pixels[4], 0.29f, 1e-6f);
    EXPECT_NEAR(c.pixels[6], 0.89f, 1e-6f);
    // The film look of a scene-referred photo changes a mid colour; a before split at 0.5 shows
    // the source on the left, both with the look.
    Recipe standard;
    // An unknown tool does nothing, so the look remains the only difference from the linear
    // render.
    standard.edits.push_back(edit_of("nonesuch", {}));
    const Rendered looked = draw(engine, source, standard, assets, options(4, 1), kFloat, true, true);
    const Rendered flat = draw(engine, source, linear_recipe(), assets, options(4, 1), kFloat, true, true);
    EXPECT_GT(std::fabs(looked.pixels[8] - flat.pixels[8]), 0.01f);
    // A before split at 0.5 shows the unedited photo with its look on the left; on the right a
    // photo layer in "difference" has made the edited picture black.
    Recipe edited;
    Layer difference;
    // A photo layer holds the picture below it, so its difference from that picture is zero in
    // every colour channel.
    difference.blend = BlendMode::Difference;
    edited.layers.push_back(difference);
    RenderOptions split = options(4, 1);
    split.before_split = 0.5f;
    const Rendered s = draw(engine, source, edited, assets, split, kFloat, true, true);
    // The first eight floats are the two pixels left of the split. They match the looked render
    // and not the raw source, so the before side keeps the look and drops only the layers.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(s.pixels[i], looked.pixels[i], 1e-4f) << i;
    for (std::size_t i = 8; i < 16; ++i) {
        // Alpha isn't blackened by the blend, so it is left out.
        if (i % 4 == 3) continue;
        EXPECT_NEAR(s.pixels[i], 0.0f, 1e-4f) << i;
    }
}

// Asks for a mask overlay first without any mask, where the picture must stay as it is, and then
// with one in each of the four styles.
TEST(Render, MaskOverlayNeedsAMask) {
    Engine engine = make_engine();
    GpuAssetCache assets;
    const RenderTarget source = flat_source(engine, 4, 4, {0.2f, 0.2f, 0.2f, 1});
    RenderOptions o = options(4, 4);
    o.mask_overlay = true;
    const Rendered none = draw(engine, source, linear_recipe(), assets, o);
    EXPECT_NEAR(none.pixels[0], 0.2f, 1e-3f);
    // The first edit's mask (a linear ramp across x), drawn in each style over display values.
    Recipe recipe = linear_recipe();
    Edit e = edit_of("nonesuch", {});
    e.mask = Mask{};
    // The mask falls from 1 at the left edge to 0 at the right. Its tool is unknown, so the edit
    // changes no pixels and serves only as the carrier of the mask.
    e.mask->nodes.push_back(node_of(MaskShape::Linear{{0, 0.5f}, {1, 0.5f}}));
    recipe.edits.push_back(e);
    // Overlays are drawn after encoding, so the expected background is the encoded grey, about
    // 0.4845, and the mixes below are done on encoded values.
    const double shown = enc(0.2);
    const std::array<double, 3> tint{224.0 / 255, 90.0 / 255, 90.0 / 255};
    for (std::uint8_t style = 0; style < 4; ++style) {
        o.overlay_style = style;
        const Rendered r = draw(engine, source, recipe, assets, o, kFloat, false);
        for (std::uint32_t x = 0; x < 4; ++x) {
            const double t = (x + 0.5) / 4;
            // The ramp is a smoothstep and not a straight line. At x = 0, t is 0.125 and m about
            // 0.957; at x = 3, t is 0.875 and m about 0.043.
            const double m = 1 - (3 * t * t - 2 * t * t * t);
            for (int c = 0; c < 3; ++c) {
                // Style 0 tints the masked part at 55 percent, 1 fades the unmasked part to white,
                // 2 fades it to black and 3 shows the mask itself. At x = 0 style 2 gives about
                // 0.4845 x 0.957 = 0.464.
                const double want = style == 0   ? shown + (tint[c] - shown) * m * 0.55
                                    : style == 1 ? shown + (1 - shown) * (1 - m)
                                    : style == 2 ? shown * m
                                                 : m;
                EXPECT_NEAR(r.at(x, 1)[c], want, 2e-3) << "style " << int(style) << " x " << x;
            }
        }
    }
}

}  // namespace
}  // namespace vantorel::engine

namespace vantorel::engine {
namespace {

// Lookup goes by kind and exact name, and a miss yields null instead of another asset. The helpers
// above are visible here because reopening the unnamed namespace in one source file continues the
// same one.
TEST(RenderAssets, ANameNotResidentMeansNoAsset) {
    Engine engine = make_engine();
    GpuAssetCache cache;
    const std::uint8_t px[4] = {1, 2, 3, 255};
    cache.overlays.emplace("a", engine.upload_rgba8(1, 1, px));
    cache.profiles.emplace("p", LutTexture{engine.upload_rgba8(1, 1, px), 1});
    // Compares addresses: the lookup returns a pointer to the cache's own entry, not to a copy.
    EXPECT_EQ(cache.picture(asset_kind::overlay, "a"), &cache.overlays.at("a"));
    EXPECT_EQ(cache.picture(asset_kind::overlay, "b"), nullptr);
    EXPECT_EQ(cache.picture(asset_kind::overlay, ""), nullptr);  // no empty name resolved yet
    // The same name under another kind finds nothing, so kinds don't share their names.
    EXPECT_EQ(cache.picture(asset_kind::sky, "a"), nullptr);
    EXPECT_EQ(cache.table(asset_kind::camera_profile, "q"), nullptr);
    EXPECT_EQ(cache.table(asset_kind::camera_profile, "p"), &cache.profiles.at("p"));
    // An empty name is resolved through this table per kind; before the entry exists it counts as
    // not resident.
    cache.empty_names[asset_kind::overlay] = "a";
    EXPECT_EQ(cache.picture(asset_kind::overlay, ""), &cache.overlays.at("a"));
    // A shared record holds the same textures.
    const GpuAssetCache shared = cache.share();
    EXPECT_TRUE(shared.overlays.at("a").texture == cache.overlays.at("a").texture);
    EXPECT_EQ(shared.empty_names[asset_kind::overlay], "a");
}

// An opaque flat picture of w x h as 8-bit sRGB bytes.
RenderTarget flat_picture(Engine& engine, std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> c) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < w * h; ++i) bytes.insert(bytes.end(), {c[0], c[1], c[2], 255});
    return engine.upload_rgba8(w, h, bytes);
}

// Checks where an image layer lands and which picture it uses. White on a black source makes any
// drawn pixel stand out.
TEST(RenderLayers, ImageLayersArePlacedFittedAndNeverSwapped) {
    Engine engine = make_engine();
    constexpr std::uint32_t w = 8, h = 8;
    const RenderTarget source = flat_source(engine, w, h, {0, 0, 0, 1});
    GpuAssetCache assets;
    assets.overlays.emplace("wide", flat_picture(engine, 4, 2, {255, 255, 255}));
    const auto with_layer = [](std::string asset) {
        Recipe recipe = linear_recipe();
        Layer l;
        l.kind = LayerKind::Image;
        l.asset = std::move(asset);
        recipe.layers.push_back(l);
        return recipe;
    };
    // A 2:1 picture fitted into a square output: rows 3 and 4 inside, rows 0 and 7 outside.
    const Rendered placed = draw(engine, source, with_layer("wide"), assets, options(w, h));
    // The first and last columns are left out because the soft edge also runs along the picture's
    // sides.
    for (std::uint32_t x = 1; x < w - 1; ++x) {
        EXPECT_NEAR(placed.at(x, 3)[0], 1.0f, 2e-3f) << x;
        EXPECT_NEAR(placed.at(x, 4)[1], 1.0f, 2e-3f) << x;
        EXPECT_NEAR(placed.at(x, 0)[0], 0.0f, 1e-6f) << x;
        EXPECT_NEAR(placed.at(x, 7)[0], 0.0f, 1e-6f) << x;
    }
    // About one pixel of soft edge.
    EXPECT_GT(placed.at(4, 2)[0], 0.05f);
    EXPECT_LT(placed.at(4, 1)[0], 0.5f);
    // Another name is not swapped for the resident picture; an empty name is, once resolved.
    const Rendered other = draw(engine, source, with_layer("narrow"), assets, options(w, h));
    const Rendered unresolved = draw(engine, source, with_layer(""), assets, options(w, h));
    // Steps over whole pixels and looks at red alone, which is enough since the layer is white and
    // the source black.
    for (std::size_t i = 0; i < other.pixels.size(); i += 4) {
        EXPECT_EQ(other.pixels[i], 0.0f);
        EXPECT_EQ(unresolved.pixels[i], 0.0f);
    }
    assets.empty_names[asset_kind::overlay] = "wide";
    const Rendered resolved = draw(engine, source, with_layer(""), assets, options(w, h));
    for (std::size_t i = 0; i < resolved.pixels.size(); ++i) EXPECT_NEAR(resolved.pixels[i], placed.pixels[i], 1e-6f);
}

// The look belongs to the photo, so it must be applied before image layers are blended on top.
// Applied afterwards it would change the layer's grey as well, and the plain average below would
// not hold.
TEST(RenderLayers, ScenePhotosGetTheirLookBeforeTheFirstImageLayer) {
    Engine engine = make_engine();
    constexpr std::uint32_t w = 4, h = 4;
    const RenderTarget source = flat_source(engine, w, h, {0.3f, 0.2f, 0.1f, 1});
    GpuAssetCache assets;
    assets.overlays.emplace("grey", flat_picture(engine, w, h, {128, 128, 128}));
    Recipe recipe;  // standard profile
    Layer l;
    l.kind = LayerKind::Image;
    l.asset = "grey";
    // Twice the fitted size puts the soft edge beyond the frame, so every pixel gets the layer at
    // its full 50 percent.
    l.scale = 2;
    l.opacity = 50;
    recipe.layers.push_back(l);
    Recipe looked_only;  // the look alone
    const Rendered base_looked = draw(engine, source, looked_only, assets, options(w, h), kFloat, true, true);
    const Rendered flat_base = draw(engine, source, linear_recipe(), assets, options(w, h), kFloat, true, true);
    const Rendered layered = draw(engine, source, recipe, assets, options(w, h), kFloat, true, true);
    const double grey = dec(128 / 255.0);  // neutral: the same in both primaries
    for (int c = 0; c < 3; ++c) {
        // The layer blends over the looked photo and is not looked itself.
        EXPECT_NEAR(layered.pixels[c], 0.5 * base_looked.pixels[c] + 0.5 * grey, 2e-3) << c;
        // Makes sure the look changes this colour at all; otherwise the order of look and layer
        // could not be told apart.
        EXPECT_GT(std::fabs(base_looked.pixels[c] - flat_base.pixels[c]), 1e-2f);
    }
    // Plain renders show neither edits nor layers.
    RenderOptions plain = options(w, h);
    plain.plain = true;
    const Rendered p = draw(engine, source, recipe, assets, plain, kFloat, true, true);
    // The plain render equals the looked photo without its layer, so `plain` drops the layers but
    // keeps the look.
    for (std::size_t i = 0; i < p.pixels.size(); ++i) EXPECT_NEAR(p.pixels[i], base_looked.pixels[i], 1e-5f);
}

// Runs a known colour through a table of inverted values. Inversion is linear in each input, so
// trilinear interpolation reproduces it exactly between entries, while picking the nearest of five
// entries would miss by a visible amount.
TEST(RenderOutput, CameraProfileTableIsLookedUpTrilinearly) {
    Engine engine = make_engine();
    constexpr std::uint32_t n = 5;
    // Entry (r, g, b) at column r + n b, row g: an inverting table of encoded sRGB values.
    std::vector<float> grid(std::size_t{n} * n * n * 4);
    for (std::uint32_t b = 0; b < n; ++b)
        for (std::uint32_t g = 0; g < n; ++g)
            for (std::uint32_t r = 0; r < n; ++r) {
                // A row holds all blue slices side by side, 25 entries wide. For r = 1, g = 2, b =
                // 3 the column is 16 and the entry number 2 x 25 + 16 = 66, with the colour 0.75,
                // 0.5, 0.25.
                float* e = &grid[(std::size_t{g} * n * n + b * n + r) * 4];
                e[0] = 1 - r / float(n - 1);
                e[1] = 1 - g / float(n - 1);
                e[2] = 1 - b / float(n - 1);
                e[3] = 1;
            }
    GpuAssetCache assets;
    assets.profiles.emplace("camera", LutTexture{test::float_texture(engine, n * n, n, grid), n});
    const Rgb srgb{0.6, 0.25, 0.05};  // linear Rec.709
    const Rgb c = mul(kRec709To2020, srgb);
    const RenderTarget source =
        flat_source(engine, 2, 2, {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 1});
    Recipe recipe;
    recipe.profileAsset = "camera";
    const Rendered r = draw(engine, source, recipe, assets, options(2, 2), kFloat, true, true);
    // Follows the lookup's path: to Rec.709, encode, invert by the table, decode, back to
    // Rec.2020. For red, enc(0.6) is about 0.798, between the entries at 0.75 and 1, and comes out
    // as 0.202 before decoding.
    const Rgb want = mul(kRec709To2020, Rgb{dec(1 - enc(srgb[0])), dec(1 - enc(srgb[1])), dec(1 - enc(srgb[2]))});
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(r.pixels[ch], want[ch], 3e-3) << ch;
    // Not scene-referred: no look, so no table.
    const Rendered display = draw(engine, source, recipe, assets, options(2, 2), kFloat, true, false);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(display.pixels[ch], c[ch], 2e-3) << ch;
    // A profile name that is not resident applies the profile's own look instead.
    recipe.profileAsset = "other";
    const Rendered other = draw(engine, source, recipe, assets, options(2, 2), kFloat, true, true);
    Recipe standard;
    const Rendered looked = draw(engine, source, standard, assets, options(2, 2), kFloat, true, true);
    // The recipe still has the standard profile, so a missing table must give the same picture as
    // having named none.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(other.pixels[ch], looked.pixels[ch], 1e-6f) << ch;
}

// Asks for more pixels than the device's texture limit and expects a smaller picture of the same
// shape, not an error.
TEST(RenderOutput, RequestsBeyondTheDeviceAreFittedToIt) {
    const gpu::Limits cap = test::capped_limits(8192);
    // Built here and not with `make_engine`, because the limit has to be passed in when the engine
    // is created.
    auto engine = Engine::new_headless({cap});
    ASSERT_TRUE(engine) << engine.error().message();
    const RenderTarget source = flat_source(*engine, 4, 2, {0.5f, 0.5f, 0.5f, 1});
    GpuAssetCache assets;
    RenderOptions o = options(10000, 5000);
    o.plain = true;
    RenderTarget d = engine->render(source, false, linear_recipe(), assets, o, k8, false);
    // Both sides shrink by the same factor, 8192 / 10000, so 5000 becomes 4096 and the 2:1 shape
    // is kept.
    EXPECT_EQ(d.width, 8192u);
    EXPECT_EQ(d.height, 4096u);
    EXPECT_TRUE(d.texture.valid());
    // Shows that the oversized texture was never requested from the device, since a refused
    // request would count as an error.
    EXPECT_EQ(engine->device().stats().errors, 0u) << engine->device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
