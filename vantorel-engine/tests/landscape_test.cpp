/*
 * Checks that landscape tools with nothing to do hand back their input untouched. Each case goes
 * through run_edit, which uploads the scene afresh, applies one edit and reports both the texture
 * identity and the number of passes recorded, so the cases can share one engine and one set of
 * planes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "landscape_helpers.hpp"

namespace vantorel::engine {
namespace {

using namespace test;

// Every strength of zero takes the nothing-to-do exit: the very input, no pass, even under a mask,
// with every plane and a sky picture there to use.
TEST(LandscapeTools, ZeroStrengthReturnsTheVeryInputWithoutAPass) {
    struct Case {
        std::string tool;
        json::Object params;
    };
    // Other settings, where given, are non-zero, so that only the strength can bring about the
    // exit; relight and water name no amount and rest on the defaults of the settings left out.
    const std::vector<Case> cases = {
        {"sky", json::Object::from_members({{"amount", 0}, {"warmth", 40}})},
        {"fog", json::Object::from_members({{"amount", 0}, {"depth", 80}, {"type", "mist"}})},
        {"golden", json::Object::from_members({{"amount", 0}, {"warmth", 50}})},
        {"dehaze", json::Object::from_members({{"amount", 0}})},
        {"sunrays", json::Object::from_members({{"amount", 0}, {"sun", 80}})},
        {"twilight", json::Object::from_members({{"amount", 0}, {"glow", 100}})},
        {"relight", json::Object::from_members({{"depth", 20}, {"smooth", 90}})},
        {"water", json::Object::from_members({{"hue", 80}})},
    };
    Engine engine = make_tool_engine();
    GpuAssetCache assets;
    add_plane(engine, assets, AiTarget::Sky, sky_plane(engine));
    add_plane(engine, assets, AiTarget::Water, water_plane(engine));
    add_plane(engine, assets, AiTarget::Depth, plane_of(engine, 8, 8, [](auto, auto y) { return y / 7.0f; }));
    assets.skies.emplace("blue", engine.upload_rgba8(1, 1, std::vector<std::uint8_t>{40, 90, 200, 255}));
    const Picture p = landscape_scene();
    for (const Case& c : cases)
        for (const bool masked : {false, true}) {
            const EditRun run = run_edit(engine, p, landscape_edit(c.tool, c.params, masked), assets);
            // Comparing handles also catches a pass that copies the pixels unchanged.
            EXPECT_TRUE(run.same_texture) << c.tool << (masked ? " masked" : "");
            EXPECT_EQ(run.passes, 0u) << c.tool;
        }
}

}  // namespace
}  // namespace vantorel::engine
