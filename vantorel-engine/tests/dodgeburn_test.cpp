#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"

namespace vantorel::engine {
namespace {

// A stroke four times the picture's long side across: the whole picture fully painted.
json::Value covering() {
    auto value = json::parse(R"([[[[0.5, 0.5]], 4.0, 0.0, 1.0]])");
    EXPECT_TRUE(value);
    return value ? std::move(*value) : json::Value{};
}

test::Picture painted(Engine& engine, float grey, bool light, bool dark) {
    json::Object params = json::Object::from_members({{"amount", 100}});
    if (light) params.insert_or_assign("light", covering());
    if (dark) params.insert_or_assign("dark", covering());
    return test::apply(engine, test::flat(24, 16, {grey, grey, grey}), test::tool_edit("dodgeburn", std::move(params)));
}

// A fully light-painted grey at amount 100: 1.1 EV, rolled off above encoded 0.6 and held below
// 65 % of the way to white.
float lit(float y) {
    const float l = test::enc1(y);
    float n = test::enc1(y * std::exp2(1.1f));
    n = l + (n - l) * (1 - test::smoothstep(0.6f, 1, l));
    return test::dec1(std::min(n, 1 - 0.35f * (1 - l)));
}

TEST(DodgeBurnTool, PaintedAreasMoveByUpTo1Point1Ev) {
    Engine engine = test::make_tool_engine();
    struct Case {
        const char* name;
        float grey;
        bool light, dark;
        float want;
    };
    const Case cases[] = {
        {"dark on 0.18", 0.18f, false, true, 0.0840f},
        {"light on 0.05", 0.05f, true, false, 0.1072f},
        {"light and dark on 0.3", 0.3f, true, true, 0.3f},
        {"light on black", 0.0f, true, false, 0.0f},
        {"dark on black", 0.0f, false, true, 0.0f},
        // Encoded 0.8 brightens by less than 1.1 EV, and never past 65 % of the way to white.
        {"light on 0.6", 0.6f, true, false, lit(0.6f)},
        {"light on white", 1.0f, true, false, 1.0f},
    };
    for (const Case& c : cases) {
        const test::Picture out = painted(engine, c.grey, c.light, c.dark);
        for (std::size_t i = 0; i < out.rgba.size(); i += 4)
            for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(out.rgba[i + ch], c.want, 2e-4f + 2e-3f * c.want) << c.name << " " << i;
    }
}

}  // namespace
}  // namespace vantorel::engine
