#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "landscape_helpers.hpp"
#include "vantorel/codecs/assets.hpp"

namespace vantorel::engine {
namespace {

namespace fs = std::filesystem;

// The folder the build makes the sky pictures in, beside the executable.
const fs::path kSkyFolder = VANTOREL_SKY_DIR;

// Every sky picture the build makes is found by the asset library, loads into the cache at most
// 1600 pixels a side, and replaces the scene's sky.
TEST(BuiltinSkies, EverySkyIsMadeLoadsAndReplacesTheSky) {
    const codecs::assets::RenderAssets library = codecs::assets::scan_library(kSkyFolder.parent_path());
    ASSERT_EQ(library.root, kSkyFolder.parent_path());
    Engine engine = test::make_tool_engine();
    GpuAssetCache cache;
    test::add_plane(engine, cache, AiTarget::Sky, test::sky_plane(engine));
    const test::Picture scene = test::landscape_scene();
    for (const std::string name : {"clear", "sunset", "clouds"}) {
        const auto found = assets_gpu::find_asset(library, asset_kind::sky, name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->path, kSkyFolder / (name + ".png"));
        ASSERT_TRUE(engine.load_asset(library, asset_kind::sky, name, cache)) << name;
        const RenderTarget* picture = cache.picture(asset_kind::sky, name);
        ASSERT_TRUE(picture) << name;
        EXPECT_LE(std::max(picture->width, picture->height), 1600u) << name;
        EXPECT_GT(picture->width, picture->height) << name;
        const test::EditRun run = test::run_edit(
            engine, scene, test::landscape_edit("sky", json::Object::from_members({{"asset", name}})), cache);
        ASSERT_FALSE(run.same_texture) << name;
        EXPECT_GT(test::max_diff(run.out, scene), 0.05f) << name;
        for (const float v : run.out.rgba) ASSERT_TRUE(std::isfinite(v)) << name;
    }
    EXPECT_EQ(cache.skies.size(), 3u);
}

}  // namespace
}  // namespace vantorel::engine
