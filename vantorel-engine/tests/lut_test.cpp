/*
 * Compares the engine's "lut" tool on the GPU with a CPU model of the same arithmetic, and checks
 * how .cube files become textures in a GpuAssetCache. A test writes small tables from a Look
 * function into a temporary directory, lists them in a RenderAssets, loads them with load_asset
 * and applies an edit that finds its table in the cache by name. The same Look stands behind the
 * file and the expected pixels, so the expectation does not pass through the file parser. Loading
 * has to come before applying, since an edit whose table is not in the cache leaves the picture as
 * it was.
 */
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "vantorel/codecs/assets.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/render.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::engine {
namespace {

namespace fs = std::filesystem;
using test::V3;

using Look = std::function<V3(V3)>;

// A ".cube" file of n points per axis from a function of the encoded (r, g, b).
fs::path write_cube(const fs::path& path, std::uint32_t n, const Look& look) {
    // The stream closes when the function returns, so a caller can load the file at once.
    std::ofstream out(path);
    out << "TITLE \"test\"\nLUT_3D_SIZE " << n << "\n";
    // A .cube file lists its entries with red running fastest and blue slowest, so these loops
    // must stay nested in this order.
    for (std::uint32_t b = 0; b < n; ++b)
        for (std::uint32_t g = 0; g < n; ++g)
            for (std::uint32_t r = 0; r < n; ++r) {
                // The grid includes both ends of 0..1: 5 points are 0.25 apart. n must be at least
                // 2, or this divides by zero.
                const float k = 1.0f / static_cast<float>(n - 1);
                const V3 c = look({r * k, g * k, b * k});
                out << c[0] << ' ' << c[1] << ' ' << c[2] << '\n';
            }
    return path;
}

// Rows times column vector. Nothing is clamped, so colours outside the target primaries keep their
// negative components.
V3 mul(const std::array<V3, 3>& m, V3 c) {
    return {m[0][0] * c[0] + m[0][1] * c[1] + m[0][2] * c[2], m[1][0] * c[0] + m[1][1] * c[1] + m[1][2] * c[2],
            m[2][0] * c[0] + m[2][1] * c[1] + m[2][2] * c[2]};
}
// ITU-R BT.2087 conversions between Rec.2020 and Rec.709 primaries.
constexpr std::array<V3, 3> kTo709{{{1.660491f, -0.5876411f, -0.0728499f},
                                    {-0.1245505f, 1.1328999f, -0.0083494f},
                                    {-0.0181508f, -0.1005789f, 1.1187297f}}};
// Each row adds up to 1, as in the matrix above, so greys pass through both conversions unchanged.
constexpr std::array<V3, 3> kTo2020{{{0.6274039f, 0.329283f, 0.0433131f},
                                     {0.0690973f, 0.9195404f, 0.0113623f},
                                     {0.0163914f, 0.0880133f, 0.8955953f}}};

// Percentages. The initializer {100} sets only the amount and leaves contrast and saturation at 0.
struct LutParams {
    float amount = 75, contrast = 0, saturation = 0;
};

// The table's trilinear interpolation at encoded e in 0..1.
V3 trilinear(const Look& look, std::uint32_t n, V3 e) {
    const float k = 1.0f / static_cast<float>(n - 1);
    std::array<float, 3> f{};
    std::array<std::uint32_t, 3> i0{}, i1{};
    for (int a = 0; a < 3; ++a) {
        const float t = e[a] * static_cast<float>(n - 1);
        // At e = 1, t is n - 1, so both indices land on the last entry and f is 0. With n = 5 and
        // e = 0.3, t is 1.2: entries 1 and 2, f = 0.2. e must not be negative, because the cast to
        // unsigned would be undefined.
        i0[a] = std::min(static_cast<std::uint32_t>(std::floor(t)), n - 1);
        i1[a] = std::min(i0[a] + 1, n - 1);
        f[a] = t - static_cast<float>(i0[a]);
    }
    V3 out{};
    // Bits 0, 1 and 2 of corner pick the upper neighbour in red, green and blue. Corner 5 is upper
    // red, lower green, upper blue, with weight f[0] * (1 - f[1]) * f[2]; the eight weights add up
    // to 1.
    for (int corner = 0; corner < 8; ++corner) {
        float w = 1;
        std::array<float, 3> at{};
        for (int a = 0; a < 3; ++a) {
            const bool hi = (corner >> a) & 1;
            w *= hi ? f[a] : 1 - f[a];
            at[a] = static_cast<float>(hi ? i1[a] : i0[a]) * k;
        }
        const V3 c = look({at[0], at[1], at[2]});
        for (int a = 0; a < 3; ++a) out[a] += w * c[a];
    }
    return out;
}

// The expected colour for one linear Rec.2020 pixel: the table is looked up in encoded Rec.709,
// then contrast and saturation act on its result, and the amount mixes that with the source last.
V3 lut_pixel(V3 s, const Look& look, std::uint32_t n, const LutParams& p) {
    const V3 lin = mul(kTo709, s);
    V3 ex, e;
    for (int a = 0; a < 3; ++a) {
        ex[a] = test::enc1(lin[a]);
        e[a] = test::sat(ex[a]);
    }
    const V3 t = trilinear(look, n, e);
    V3 d;
    // What clamping took off before the lookup is added back after it, so highlights and negative
    // components survive: an encoded 1.3 looks up 1, and a table value of 0.8 then becomes 1.1.
    for (int a = 0; a < 3; ++a) d[a] = test::dec1(test::sat(t[a]) + ex[a] - e[a]);
    V3 c = mul(kTo2020, d);
    const float ct = p.contrast / 100;
    if (ct != 0) {
        // The exponent is 1.54 at contrast 100, 1 at 0 and 0.64 at -100.
        const float k = ct > 0 ? 1 + 0.54f * ct : 1 + 0.36f * ct;
        float y = test::enc1(test::luma(test::max0(c)));
        // Above 1 the base 1 - y would be negative and pow would return NaN, so such pixels keep
        // their luma.
        if (y > 0 && y < 1) {
            // The curve holds 0, 0.46 and 1 in place, and its halves meet at 0.46 with the same
            // slope k. With k = 1.54, y = 0.23 drops to about 0.158.
            y = y < 0.46f ? 0.46f * std::pow(y / 0.46f, k) : 1 - 0.54f * std::pow((1 - y) / 0.54f, k);
            c = test::scale_luma(c, test::dec1(y));
        }
    }
    if (p.saturation != 0) {
        V3 lab = test::to_lab(c);
        // Both colour axes get the same factor, which keeps the hue and leaves lightness alone;
        // saturation -40 multiplies them by 0.6.
        lab[1] *= 1 + p.saturation / 100;
        lab[2] *= 1 + p.saturation / 100;
        c = test::from_lab(lab);
    }
    const float amt = test::sat(p.amount / 100);
    V3 out;
    // The mix is made on encoded values. At amount 0 the source comes back whatever the contrast,
    // and 180 was already limited to full strength.
    for (int a = 0; a < 3; ++a) out[a] = test::dec1(test::enc1(s[a]) + (test::enc1(c[a]) - test::enc1(s[a])) * amt);
    return out;
}

json::Object lut_params(std::string_view asset, const LutParams& p) {
    return json::Object::from_members({{"asset", asset}, {"amount", p.amount}, {"contrast", p.contrast},
                                       {"saturation", p.saturation}});
}

// A warped, non-separable look.
V3 warp(V3 c) { return {c[0] * c[0], 0.9f * std::sqrt(c[1]), 0.5f * (c[2] + c[0] * c[1])}; }
V3 identity(V3 c) { return c; }

TEST(LutTool, AppliesTheFilesTableTrilinearly) {
    Engine engine = test::make_tool_engine();
    testing::TempDir dir;
    fs::create_directories(dir / "luts");
    codecs::assets::RenderAssets library;
    library.luts = {{"warp", write_cube(dir / "luts" / "warp.cube", 5, warp)},
                    {"zz-identity", write_cube(dir / "luts" / "zz-identity.cube", 2, identity)}};
    GpuAssetCache cache;
    ASSERT_TRUE(engine.load_asset(library, asset_kind::lut, "warp", cache));
    ASSERT_TRUE(engine.load_asset(library, asset_kind::lut, "zz-identity", cache));
    EXPECT_EQ(cache.luts.at("warp").n, 5u);
    // The five blue slices lie side by side, each 5 x 5.
    EXPECT_EQ(cache.luts.at("warp").texture.width, 25u);
    EXPECT_EQ(cache.luts.at("warp").texture.height, 5u);

    const test::Picture p = test::scene();
    struct Case {
        std::string name;
        LutParams params;
    };
    const std::vector<Case> cases = {
        {"full", {100}},
        {"half, mixed in encoded space", {50}},
        {"contrast up, less colour", {100, 60, -40}},
        {"contrast down, more colour", {80, -100, 50}},
        {"amount above 100", {180}},
    };
    for (const Case& c : cases) {
        const test::Picture out = test::apply(engine, p, test::tool_edit("lut", lut_params("warp", c.params)), cache);
        test::expect_pixels(p, out, [&](V3 s) { return lut_pixel(s, warp, 5, c.params); }, c.name);
    }
    // Without "amount" the strength is 75.
    const test::Picture plain = test::apply(engine, p, test::tool_edit("lut", json::Object::from_members({{"asset", "warp"}})), cache);
    test::expect_pixels(p, plain, [&](V3 s) { return lut_pixel(s, warp, 5, {}); }, "default amount");

    // A 2-point identity table at full strength returns the picture, light beyond the table's
    // range riding along.
    const test::Picture same = test::apply(engine, p, test::tool_edit("lut", lut_params("zz-identity", {100})), cache);
    test::expect_pixels(p, same, [](V3 s) { return s; }, "identity", 2e-3f, 3e-3f);
    // Without a pixel this bright, the identity check would not show that light above 1 gets past
    // the table.
    EXPECT_GT(same.at(60, 44)[0], 2.0f);
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

TEST(LutTool, WithoutItsResidentTableThePictureStays) {
    Engine engine = test::make_tool_engine();
    testing::TempDir dir;
    codecs::assets::RenderAssets library;
    library.luts = {{"warp", write_cube(dir / "warp.cube", 3, warp)}};
    const test::Picture p = test::scene();
    const auto unchanged = [&](const test::Picture& out, const std::string& name) {
        test::expect_pixels(p, out, [](V3 s) { return s; }, name, 1e-3f, 1e-3f);
    };
    GpuAssetCache none;
    unchanged(test::apply(engine, p, test::tool_edit("lut", lut_params("warp", {100})), none), "nothing loaded");

    GpuAssetCache cache;
    ASSERT_TRUE(engine.load_asset(library, asset_kind::lut, "warp", cache));
    // A name that is not resident is no table, never another loaded one.
    unchanged(test::apply(engine, p, test::tool_edit("lut", lut_params("missing", {100})), cache), "other name");
    // An empty name is the table loading resolved it to; unresolved, none.
    unchanged(test::apply(engine, p, test::tool_edit("lut", lut_params("", {90})), cache), "empty name, unresolved");
    // This has to follow the unresolved check: once loaded, the empty name stands for the
    // library's one table in this cache.
    ASSERT_TRUE(engine.load_asset(library, asset_kind::lut, "", cache));
    const test::Picture first = test::apply(engine, p, test::tool_edit("lut", lut_params("", {90})), cache);
    test::expect_pixels(p, first, [&](V3 s) { return lut_pixel(s, warp, 3, {90}); }, "empty name");
    // Amount 0 keeps the picture.
    unchanged(test::apply(engine, p, test::tool_edit("lut", lut_params("warp", {0, 30})), cache), "amount 0");
    EXPECT_EQ(tool_pass("lut").label, "t_lut");
    // "film" is no tool of the table: its edits are neutral and give back their input untouched,
    // table or not.
    EXPECT_TRUE(tools::is_neutral("film", lut_params("warp", {100})));
    RenderTarget input = engine.target(4, 4, gpu::TextureFormat::Rgba16Float);
    // The handle is kept because apply_edit takes the target over; finding the same texture in its
    // result shows that nothing was drawn into another one.
    const gpu::Texture texture = input.texture;
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    RenderTarget out = engine.apply_edit(encoder, std::move(input), test::tool_edit("film", lut_params("warp", {100})), cache);
    engine.queue().submit(encoder.finish());
    EXPECT_TRUE(out.texture == texture);
    EXPECT_EQ(tool_pass("film").label, "copy");
}

TEST(LutTool, LoadingReadsTheFileOnceAndRefusesWhatCannotBeATexture) {
    testing::TempDir dir;
    // The limit makes the size check independent of the hardware: 90 points need a width of 8100
    // and would fit, 91 need 8281.
    auto capped = Engine::new_headless({test::capped_limits(8192)});
    ASSERT_TRUE(capped) << capped.error().message();
    codecs::assets::RenderAssets library;
    library.luts = {{"film", write_cube(dir / "film.cube", 33, warp)},
                    {"broken", dir / "broken.cube"},
                    {"huge", write_cube(dir / "huge.cube", 91, identity)}};
    // Size 4 calls for 64 entries and the file has one. The temporary stream closes at the end of
    // the statement, before the load.
    std::ofstream(dir / "broken.cube") << "LUT_3D_SIZE 4\n0 0 0\n";
    GpuAssetCache cache;
    ASSERT_TRUE(capped->load_asset(library, asset_kind::lut, "film", cache));
    const LutTexture& film = cache.luts.at("film");
    EXPECT_EQ(film.n, 33u);
    EXPECT_EQ(film.texture.width, 1089u);
    EXPECT_EQ(film.texture.height, 33u);
    EXPECT_EQ(film.texture.format, gpu::TextureFormat::Rgba16Float);
    // Entry (r, g, b) at x = b n + r, y = g.
    const auto texels = test::render(*capped, "fetch", test::kFetch, film.texture, 1089, 33);
    ASSERT_EQ(texels.size(), 1089u * 33 * 4);
    for (const auto& [r, g, b] : std::vector<std::array<std::uint32_t, 3>>{{0, 0, 0}, {32, 0, 5}, {7, 19, 32}, {32, 32, 32}}) {
        const V3 want = warp({r / 32.0f, g / 32.0f, b / 32.0f});
        // Rows of 1089 texels with four floats each: entry (7, 19, 32) is at x = 32 * 33 + 7 =
        // 1063 in row 19.
        const float* t = &texels[(std::size_t{g} * 1089 + b * 33 + r) * 4];
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(t[ch], want[ch], 1e-3f) << r << "," << g << "," << b;
        EXPECT_EQ(t[3], 1.0f);
    }
    // Loaded once: the file is not read again.
    std::ofstream(dir / "film.cube", std::ios::trunc) << "garbage";
    EXPECT_TRUE(capped->load_asset(library, asset_kind::lut, "film", cache));
    // A malformed table, and one wider than the device's largest texture (91^2 > 8192), are not
    // loaded and change nothing.
    EXPECT_FALSE(capped->load_asset(library, asset_kind::lut, "broken", cache));
    EXPECT_FALSE(capped->load_asset(library, asset_kind::lut, "huge", cache));
    EXPECT_EQ(cache.luts.size(), 1u);
    // Refusing a table is an ordinary return value, so even the one that is too wide must not
    // leave a device error behind.
    EXPECT_EQ(capped->device().stats().errors, 0u) << capped->device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
