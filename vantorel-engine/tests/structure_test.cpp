#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;

// Fine and coarse ripples of small contrast about a mid grey, so no clamp of the tool binds.
Picture rippled() {
    Picture p{64, 48, {}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const float e = 0.5f + 0.02f * std::sin(x * 1.7f) * std::cos(y * 1.3f) + 0.04f * std::sin(x * 0.2f + y * 0.1f);
            const float v = test::dec1(e);
            p.rgba.insert(p.rgba.end(), {v * 1.1f, v, v * 0.8f, 1});
        }
    return p;
}

Edit structure(double v, json::Object extra = {}) {
    json::Object params = json::Object::from_members({{"amount", v}, {"clarity", v}, {"texture", v}});
    for (const auto& [key, value] : extra) params.insert_or_assign(key, value);
    return test::tool_edit("structure", std::move(params));
}

// The change of each pixel's encoded luma.
std::vector<float> changes(const Picture& in, const Picture& out) {
    std::vector<float> d;
    for (std::uint32_t y = 0; y < in.height; ++y)
        for (std::uint32_t x = 0; x < in.width; ++x) d.push_back(test::el(out.rgb(x, y)) - test::el(in.rgb(x, y)));
    return d;
}

TEST(StructureTool, NegativeSettingsActAtEightyPercent) {
    Engine engine = test::make_tool_engine();
    const Picture p = rippled();
    const std::vector<float> up = changes(p, test::apply(engine, p, structure(80)));
    const std::vector<float> down = changes(p, test::apply(engine, p, structure(-100)));
    const std::vector<float> full = changes(p, test::apply(engine, p, structure(100)));
    float largest = 0;
    for (std::size_t i = 0; i < up.size(); ++i) {
        ASSERT_NEAR(down[i], -up[i], 1.5e-3f) << i;
        largest = std::max(largest, std::fabs(full[i]));
    }
    EXPECT_GT(largest, 0.01f) << "the setting acts";
}

TEST(StructureTool, PeopleProtectionCutsTheChangeToAQuarter) {
    Engine engine = test::make_tool_engine();
    const Picture p = rippled();
    GpuAssetCache assets;
    const std::vector<std::uint8_t> person(32 * 24, 255);
    assets.planes.emplace(3, engine.upload_gray8(32, 24, person));
    const std::vector<float> open = changes(p, test::apply(engine, p, structure(100)));
    const std::vector<float> guarded = changes(p, test::apply(engine, p, structure(100), assets));
    const Picture off = test::apply(engine, p, structure(100, json::Object::from_members({{"protectPeople", false}})), assets);
    const Picture plain = test::apply(engine, p, structure(100));
    for (std::size_t i = 0; i < open.size(); ++i) ASSERT_NEAR(guarded[i], 0.25f * open[i], 1.5e-3f) << i;
    for (std::size_t i = 0; i < off.rgba.size(); ++i) ASSERT_EQ(off.rgba[i], plain.rgba[i]) << "as if no plane existed, " << i;
}

}  // namespace
}  // namespace vantorel::engine
