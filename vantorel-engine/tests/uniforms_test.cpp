#include <cmath>

#include <gtest/gtest.h>

#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/uniforms.hpp"

namespace vantorel::engine {
namespace {

json::Object params(std::vector<json::Object::Member> members) { return json::Object::from_members(std::move(members)); }

TEST(ToolUniforms, FrameAndDefaultCase) {
    struct Case {
        std::string_view tool;
        json::Object params;
        std::uint32_t w, h;
        Vec4 size;
        Vec4 p0;
    };
    const Case cases[] = {
        {"restore", {}, 0, 0, {0, 0, 1, 1}, {0, 0, 0, 0}},
        {"restore", params({{"amount", 30}}), 4, 2, {4, 2, 0.25f, 0.5f}, {0.3f, 0, 0, 0}},
        {"restore", params({{"amount", 30.0}}), 4, 2, {4, 2, 0.25f, 0.5f}, {0.3f, 0, 0, 0}},
        {"restore", params({{"amount", "50"}}), 1, 1, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {"dodgeburn", {}, 1, 1, {1, 1, 1, 1}, {0.5f, 0, 0, 0}},
        {"sixsix", params({{"amount", -40}}), 1, 1, {1, 1, 1, 1}, {-0.4f, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const PassUniforms u = PassUniforms::for_tool(c.tool, c.params, c.w, c.h);
        EXPECT_EQ(u.size, c.size) << c.tool;
        EXPECT_EQ(u.p0, c.p0) << c.tool;
        EXPECT_EQ(u.p1, (Vec4{}));
        EXPECT_EQ(u.flags, (Vec4{}));
    }
}

TEST(ToolUniforms, HexColoursDecodeToLinear) {
    const auto lin = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    struct Case {
        std::string_view text;
        uniforms::Colour colour;
    };
    const Case cases[] = {
        {"#ff3d81", {1.0f, lin(0x3d / 255.0f), lin(0x81 / 255.0f)}},
        {"#FF3D81", {1.0f, lin(0x3d / 255.0f), lin(0x81 / 255.0f)}},
        {"##ff3d81", {1.0f, lin(0x3d / 255.0f), lin(0x81 / 255.0f)}},
        {"#fff", {1, 1, 1}},
        {"#zz0000", {1, 0, 0}},
        {"#050505", {lin(5 / 255.0f), lin(5 / 255.0f), lin(5 / 255.0f)}},
    };
    for (const auto& c : cases) {
        const auto got = uniforms::hex_color(c.text);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.colour[i], 1e-6f) << c.text;
    }
}

TEST(ToolUniforms, PointsTakeTheirDefaultsPerElement) {
    const json::Value only_x = json::Array{0.3};
    const json::Value both = json::Array{0.1, 0.9};
    const json::Value empty = json::Array{};
    const json::Value text = "0.3";
    EXPECT_EQ(uniforms::center_point(&only_x), (uniforms::Point{0.3f, 0.5f}));
    EXPECT_EQ(uniforms::sun_point(&only_x), (uniforms::Point{0.3f, 0.2f}));
    EXPECT_EQ(uniforms::center_point(&both), (uniforms::Point{0.1f, 0.9f}));
    EXPECT_EQ(uniforms::sun_point(&empty), (uniforms::Point{0.5f, 0.2f}));
    EXPECT_EQ(uniforms::center_point(&text), (uniforms::Point{0.5f, 0.5f}));
    EXPECT_EQ(uniforms::sun_point(nullptr), (uniforms::Point{0.5f, 0.2f}));
}

}  // namespace
}  // namespace vantorel::engine
