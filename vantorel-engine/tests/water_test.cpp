/*
 * Runs the water edit with and without a water plane in the asset cache. With no plane no pass
 * runs and the input texture comes back; with a full plane the hue slider recolours grey but not
 * saturated red.
 */
#include <gtest/gtest.h>

#include "landscape_helpers.hpp"

namespace vantorel::engine {
namespace {

using namespace test;

TEST(Water, WithoutItsPlaneTheInputStaysEvenUnderAMask) {
    Engine engine = make_tool_engine();
    const Picture p = landscape_scene();
    for (const bool masked : {false, true}) {
        const EditRun run =
            run_edit(engine, p, landscape_edit("water", json::Object::from_members({{"amount", 80}}), masked), {});
        EXPECT_TRUE(run.same_texture);
        EXPECT_EQ(run.passes, 0u);
    }
}

// On a plane of water everywhere: a grey patch takes the hue the slider aims at, a saturated red
// buoy keeps its colour.
TEST(Water, GreyTurnsToTheAimedHueAndABuoyKeepsItsColour) {
    Engine engine = make_tool_engine();
    Picture p = flat_picture(24, 24, {0.3f, 0.3f, 0.3f});
    const V3 buoy{0.9f, 0.02f, 0.03f};
    // The buoy fills pixels 8 to 15 both ways; only the three colour channels are copied, so alpha
    // keeps its value.
    for (std::uint32_t y = 8; y < 16; ++y)
        for (std::uint32_t x = 8; x < 16; ++x) std::copy(buoy.begin(), buoy.end(), p.rgba.begin() + (y * 24 + x) * 4);
    GpuAssetCache assets;
    add_plane(engine, assets, AiTarget::Water, plane_of(engine, 6, 6, [](auto, auto) { return 1.0f; }));
    // Slider position and expected hue in degrees: the ends lie 30 degrees either side of 210.
    const std::vector<std::pair<double, float>> aims = {{0, 210}, {-100, 180}, {100, 240}};
    for (const auto& [hue, degrees] : aims) {
        const EditRun run =
            run_edit(engine, p, landscape_edit("water", json::Object::from_members({{"amount", 100}, {"hue", hue}})), assets);
        // Pixel (2, 2) lies well inside the grey and (12, 12) inside the buoy, so neither sample
        // touches their shared edge.
        const float* g = run.out.at(2, 2);
        EXPECT_NEAR(wheel_hue({g[0], g[1], g[2]}), degrees, 1.0f) << "hue " << hue;
        const float* b = run.out.at(12, 12);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(b[ch], buoy[ch], 1e-3f) << "hue " << hue;
    }
}

}  // namespace
}  // namespace vantorel::engine
