/*
 * Checks the LUTs and edits of the built-in presets against a real engine. One test follows each
 * LUT name from the presets through the asset library to a file on disk, reads it and loads it
 * into the engine. The other applies the preset edits one at a time and then each whole recipe,
 * looking for a measurable change. Both take their names from lut_names() and their files from
 * library(), and fill a GpuAssetCache before the edits that draw on it are run.
 */
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "vantorel/codecs/assets.hpp"
#include "vantorel/codecs/color/lut.hpp"
#include "vantorel/contract/presets.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {
namespace {

namespace fs = std::filesystem;

// The folder the build makes the film looks' LUTs in, beside the executable.
const fs::path kLutFolder = VANTOREL_LUT_DIR;

// Gives the names in order of first use, without repeats. A lut edit that has no asset parameter
// adds an empty name instead of being dropped, so the first test fails on it.
std::vector<std::string> lut_names() {
    std::vector<std::string> names;
    for (const BuiltinPreset& preset : presets::builtin())
        for (const Edit& edit : preset.recipe.edits)
            if (edit.tool == "lut") {
                const std::string name(param_str(edit.params, "asset", ""));
                if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            }
    return names;
}

// The asset library of the root the LUT folder lies in, as the program finds it.
codecs::assets::RenderAssets library() { return codecs::assets::scan_library(kLutFolder.parent_path()); }

TEST(BuiltinLooks, EveryLutTheyNameIsMadeAndReads) {
    const std::vector<std::string> names = lut_names();
    ASSERT_FALSE(names.empty());
    const codecs::assets::RenderAssets assets = library();
    ASSERT_EQ(assets.root, kLutFolder.parent_path());
    Engine engine = test::make_tool_engine();
    GpuAssetCache cache;
    for (const std::string& name : names) {
        ASSERT_FALSE(name.empty());
        const auto found = assets_gpu::find_asset(assets, asset_kind::lut, name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->path, kLutFolder / (name + ".cube"));
        const auto lut = codecs::lut::read_cube_file(found->path);
        ASSERT_TRUE(lut) << name << ": " << lut.error().message();
        EXPECT_EQ(lut->title, name);
        EXPECT_EQ(lut->size, 33u);
        // A look: some entry lies away from its own grid point; every entry within 0..1.
        float moved = 0;
        for (std::size_t i = 0; i < lut->entries.size(); ++i) {
            // Turns the flat index into a grid point, the first channel running fastest. Entry
            // 1160 is 1 x 1089 + 2 x 33 + 5, so an unchanged LUT would hold (5/32, 2/32, 1/32)
            // there.
            const std::array<float, 3> at{(i % 33) / 32.0f, (i / 33 % 33) / 32.0f, (i / 1089) / 32.0f};
            for (int ch = 0; ch < 3; ++ch) {
                const float v = lut->entries[i][ch];
                // Written as one positive condition so that a NaN entry fails as well.
                ASSERT_TRUE(v >= 0 && v <= 1) << name << " entry " << i;
                moved = std::max(moved, std::fabs(v - at[ch]));
            }
        }
        EXPECT_GT(moved, 0.02f) << name;
        EXPECT_TRUE(engine.load_asset(assets, asset_kind::lut, name, cache)) << name;
    }
    // The names are distinct, so the cache must hold one entry for each.
    EXPECT_EQ(cache.luts.size(), names.size());
}

TEST(BuiltinLooks, RenderEveryEditWhoseToolExists) {
    Engine engine = test::make_tool_engine();
    const codecs::assets::RenderAssets assets = library();
    GpuAssetCache cache;
    for (const std::string& name : lut_names()) ASSERT_TRUE(engine.load_asset(assets, asset_kind::lut, name, cache)) << name;
    // Water everywhere, for the looks with a water edit, which needs the plane.
    const std::vector<std::uint8_t> water(16, 255);
    // The plane has to be in the cache before the loop below applies the first edit.
    cache.planes.emplace(static_cast<std::uint8_t>(AiTarget::Water), engine.upload_gray8(4, 4, water));
    const test::Picture p = test::scene();
    std::set<std::string> rendered;
    codecs::Picture source;
    source.width = source.source_width = p.width;
    source.height = source.source_height = p.height;
    source.pixels = p.rgba;
    const RenderTarget uploaded = engine.upload_picture(source);
    RenderOptions options;
    options.width = p.width;
    options.height = p.height;
    for (const BuiltinPreset& preset : presets::builtin()) {
        for (const Edit& edit : preset.recipe.edits) {
            if (tool_pass(edit.tool).label == "copy") continue;  // a tool whose pass is not built
            // A neutral edit hands back its input, so the change measured below would be 0 for a
            // reason unrelated to the pass.
            ASSERT_FALSE(tools::is_neutral(edit.tool, edit.params)) << preset.id << " " << edit.tool;
            const test::Picture out = test::apply(engine, p, edit, cache);
            float change = 0;
            for (std::size_t i = 0; i < p.rgba.size(); ++i) change = std::max(change, std::fabs(out.rgba[i] - p.rgba[i]));
            EXPECT_GT(change, 0.005f) << preset.id << " " << edit.tool;
            rendered.insert(edit.tool);
        }
        // The whole look through the render chain.
        const RenderTarget display = engine.render(uploaded, true, preset.recipe, cache, options, gpu::TextureFormat::Rgba8Unorm, false);
        EXPECT_EQ(display.width, p.width) << preset.id;
    }
    // The loop above passes over tools that have no pass, so it could succeed while rendering very
    // little. This list demands that these nine were really rendered.
    for (const std::string_view tool : {"lut", "grain", "bw", "grade", "vignette", "matte", "toning", "light", "hsl"})
        EXPECT_TRUE(rendered.contains(std::string(tool))) << tool;
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
