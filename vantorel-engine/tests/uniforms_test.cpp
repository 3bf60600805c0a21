/*
 * Checks how the params of an edit become the block of numbers that a shader pass reads, without
 * making an Engine. Values come from the edit's JSON object or, where it holds no usable one, from
 * the tool table, and slots give lanes of p0 to p6 the names that shader sources use. The tests go
 * from whole blocks to the single readers, then to the lane layout with its generated defines, and
 * end with the colour and point decoders. They share no state, so each can run alone.
 */
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/render.hpp"
#include "vantorel/engine/uniforms.hpp"

namespace vantorel::engine {
namespace {

json::Object params(std::vector<json::Object::Member> members) { return json::Object::from_members(std::move(members)); }

// Rows with and without params go through for_tool, and the whole size and p0 rows are compared,
// so a value landing in a wrong lane fails as well as a wrong value.
TEST(ToolUniforms, FrameAndDefaultCase) {
    struct Case {
        std::string_view tool;
        json::Object params;
        std::uint32_t w, h;
        // Width, height and their reciprocals: 4 x 2 gives 0.25 and 0.5. A zero side keeps its 0
        // but has 1 as its reciprocal, so no infinity reaches a shader.
        Vec4 size;
        // An amount in percent arrives as a fraction with its sign kept: 30 becomes 0.3 and -40
        // becomes -0.4.
        Vec4 p0;
    };
    // 30 and 30.0 must give the same block, so integer and floating JSON numbers both count. The
    // text "50" is not parsed: restore then gets 1, as with no params, and not 0.5.
    const Case cases[] = {
        {"restore", {}, 0, 0, {0, 0, 1, 1}, {1, 0, 0, 0}},
        {"sky", {}, 1, 1, {1, 1, 1, 1}, {1, 0, 0, 0.4f}},  // its own case: amount, warmth, brightness, relight
        {"match", {}, 1, 1, {1, 1, 1, 1}, {0.8f, 0, 0, 0}},
        {"lens", params({{"amount", 30}}), 1, 1, {1, 1, 1, 1}, {0, 1, 0, 0}},  // reads no amount: zoom 1
        {"restore", params({{"amount", 30}}), 4, 2, {4, 2, 0.25f, 0.5f}, {0.3f, 0, 0, 0}},
        {"restore", params({{"amount", 30.0}}), 4, 2, {4, 2, 0.25f, 0.5f}, {0.3f, 0, 0, 0}},
        {"restore", params({{"amount", "50"}}), 1, 1, {1, 1, 1, 1}, {1, 0, 0, 0}},
        {"dodgeburn", {}, 1, 1, {1, 1, 1, 1}, {0.5f, 0, 0, 0}},
        {"sixsix", params({{"amount", -40}}), 1, 1, {1, 1, 1, 1}, {-0.4f, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const PassUniforms u = PassUniforms::for_tool(c.tool, c.params, c.w, c.h);
        EXPECT_EQ(u.size, c.size) << c.tool;
        EXPECT_EQ(u.p0, c.p0) << c.tool;
        // No row of the table has a column for p1 or the flags, so a tool that fills either needs
        // an expected value of its own before it can join the cases.
        EXPECT_EQ(u.p1, (Vec4{}));
        EXPECT_EQ(u.flags, (Vec4{}));
    }
}

// A param the edit lacks reads as the tool table's default, so the block of the default params
// is the block of an empty object, for every tool of the table.
TEST(ToolUniforms, MissingParamsTakeTheTableDefaults) {
    // Going through the table itself means that a tool added there is covered at once. The block
    // must not differ between a default written out in the edit and one left out.
    for (const ToolSpec& tool : tools::table()) {
        const json::Object defaults = tools::default_params(tool.id);
        EXPECT_EQ(PassUniforms::for_tool(tool.id, defaults, 5, 3), PassUniforms::for_tool(tool.id, {}, 5, 3)) << tool.id;
    }
    // The placement of an overlay is filled by a call of its own, so its defaults need a second
    // comparison. Both blocks get the same four numbers, which leaves the params as the one
    // difference.
    PassUniforms placed_defaults, placed_empty;
    placed_defaults.overlay_placement(tools::default_params("overlay"), 40, 30, 20, 10);
    placed_empty.overlay_placement({}, 40, 30, 20, 10);
    EXPECT_EQ(placed_defaults, placed_empty);
}

// Each reader accepts its own JSON kind and treats another kind like a missing key, so a badly
// typed edit gives defaults and no error.
TEST(ToolUniforms, ParamsFallBackOnTheRowPerKind) {
    const json::Object values = params({{"amount", "40"}, {"scale", 250}, {"blend", "multiply"}, {"behind", true},
                                        {"sky", 1}, {"asset", 7}});
    const develop::Params overlay("overlay", values);
    EXPECT_EQ(overlay.number("amount"), 80.0f);  // a text is no number
    EXPECT_EQ(overlay.number("scale"), 250.0f);  // not clamped to the row's range
    EXPECT_EQ(overlay.number("nonesuch"), 0.0f);
    // A choice reads as the index of its option. "multiply" is 1, which differs from the fallback
    // 0 and so shows that the param was really read.
    EXPECT_EQ(overlay.choice("blend"), 1u);
    EXPECT_TRUE(overlay.toggle("behind"));
    // The number 1 does not count as true: a toggle wants a JSON boolean.
    EXPECT_FALSE(overlay.toggle("sky"));
    // A number is not turned into its digits, so 7 does not come back as "7".
    EXPECT_EQ(overlay.text("asset"), "");
    EXPECT_EQ(overlay.text("blend"), "multiply");
    const json::Object empty;
    const develop::Params blank("overlay", empty);
    EXPECT_EQ(blank.choice("blend"), 0u);
    EXPECT_EQ(blank.text("blend"), "screen");
    // Options match by exact case: "Multiply" is no option and falls back to index 0, where
    // "multiply" gives 1.
    const json::Object other_case = params({{"blend", "Multiply"}});
    EXPECT_EQ(develop::Params("overlay", other_case).choice("blend"), 0u);
    EXPECT_EQ(develop::Params("studio", empty).text("colorA"), "#fff1df");
    EXPECT_EQ(develop::Params("studio", empty).number("angle"), -45.0f);
    // The text "no" is not read as false. The toggle keeps its default, which is on.
    const json::Object enabled_text = params({{"enabled", "no"}});
    EXPECT_TRUE(develop::Params("bw", enabled_text).toggle("enabled"));
    // An id outside the table has no row: every key but those it holds reads as nothing.
    const json::Object amount = params({{"amount", 12}});
    const develop::Params none("nonesuch", amount);
    EXPECT_EQ(none.number("amount"), 12.0f);
    EXPECT_EQ(none.number("size"), 0.0f);
    EXPECT_FALSE(none.toggle("enabled"));
    EXPECT_EQ(none.choice("type"), 0u);
}

// Each tool with a pass of its own has its row, and its slots are names of distinct lanes of
// p0 to p6.
TEST(ToolUniforms, SlotsNameDistinctLanesOfTheirRow) {
    for (const develop::Tool* tool : develop::all()) {
        // Fatal for the test, since the next line reads through the pointer.
        ASSERT_NE(tool->spec, nullptr) << tool->id;
        EXPECT_EQ(tool->spec->id, tool->id);
        // The (row, component) pairs already taken. The list starts empty for each tool, so two
        // tools may use the same lane but two slots of one tool may not.
        std::vector<std::pair<int, int>> lanes;
        std::vector<std::string_view> names;
        for (const develop::Slot& s : tool->slots) {
            EXPECT_LE(s.row, 6) << tool->id << " " << s.name;
            EXPECT_GE(s.lanes, 1) << tool->id << " " << s.name;
            // A row has four components, so first 3 with one lane just fits, and first 3 with two
            // lanes would run past the end.
            EXPECT_LE(s.first + s.lanes, 4) << tool->id << " " << s.name;
            EXPECT_EQ(std::count(names.begin(), names.end(), s.name), 0) << tool->id << " " << s.name;
            names.push_back(s.name);
            // A slot claims each component it spans: row 2, first 0 and three lanes take (2, 0),
            // (2, 1) and (2, 2), so partly overlapping slots are found too.
            for (int i = s.first; i < s.first + s.lanes; ++i) {
                EXPECT_EQ(std::count(lanes.begin(), lanes.end(), std::pair{int{s.row}, i}), 0) << tool->id << " " << s.name;
                lanes.emplace_back(s.row, i);
            }
        }
        // A tool whose passes are a chain of their own has only its case of the uniforms here.
        if (tool->shader.empty())
            EXPECT_EQ(tool_pass(tool->id).label, "copy") << tool->id;
        else
            EXPECT_TRUE(tool_pass(tool->id).source.starts_with(develop::slot_defines(tool->slots))) << tool->id;
    }
    // The HAS_AUX lines come first, then one define for each slot in the order given. First and
    // lanes pick the swizzle: 0 and 3 give .xyz, 3 with the lane count left out gives .w, and a
    // full row gets no swizzle.
    EXPECT_EQ(develop::slot_defines(std::array{develop::Slot{"ROW", 2, 0, 3}, develop::Slot{"ONE", 5, 3}, develop::Slot{"ALL", 6, 0, 4}}),
              "#define HAS_AUX1 (u.flags.z > 0.5)\n"
              "#define HAS_AUX2 (u.flags.w > 0.5)\n"
              "#define HAS_AUX3 (u.flags.y > 0.5)\n"
              "#define ROW u.p2.xyz\n"
              "#define ONE u.p5.w\n"
              "#define ALL u.p6\n");
}

TEST(ToolUniforms, HexColoursDecodeToLinear) {
    // The sRGB decoding curve, written out again here as the reference. 5 / 255 is about 0.02 and
    // lies on its linear foot, 0x3d / 255 is about 0.24 and lies on the power part.
    const auto lin = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    struct Case {
        std::string_view text;
        uniforms::Colour colour;
    };
    // Case and repeated leading # signs make no difference. A pair that is no hex number reads as
    // 1, so "#zz0000" comes out as pure red instead of failing.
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

// A point falls back element by element, and the two readers differ in the default of y: 0.5 for
// the centre, 0.2 for the sun. With x alone given as 0.3, the results are (0.3, 0.5) and (0.3,
// 0.2).
TEST(ToolUniforms, PointsTakeTheirDefaultsPerElement) {
    const json::Value only_x = json::Array{0.3};
    const json::Value both = json::Array{0.1, 0.9};
    const json::Value empty = json::Array{};
    // A text is no array, so both elements take their defaults, although it could be parsed as a
    // number.
    const json::Value text = "0.3";
    EXPECT_EQ(uniforms::center_point(&only_x), (uniforms::Point{0.3f, 0.5f}));
    EXPECT_EQ(uniforms::sun_point(&only_x), (uniforms::Point{0.3f, 0.2f}));
    EXPECT_EQ(uniforms::center_point(&both), (uniforms::Point{0.1f, 0.9f}));
    EXPECT_EQ(uniforms::sun_point(&empty), (uniforms::Point{0.5f, 0.2f}));
    EXPECT_EQ(uniforms::center_point(&text), (uniforms::Point{0.5f, 0.5f}));
    // A null pointer stands for an absent param and gives the whole default point.
    EXPECT_EQ(uniforms::sun_point(nullptr), (uniforms::Point{0.5f, 0.2f}));
}

}  // namespace
}  // namespace vantorel::engine
