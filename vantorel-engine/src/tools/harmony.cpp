#include <array>
#include <string_view>

#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::engine::develop {

namespace {

// The colour-balance offsets in slot order: p2 shadows, p3 midtones, p4 highlights.
constexpr std::array<std::array<std::string_view, 3>, 3> kOffsets{{
    {"shadowRed", "shadowGreen", "shadowBlue"},
    {"midRed", "midGreen", "midBlue"},
    {"highRed", "highGreen", "highBlue"},
}};

void harmony_uniforms(const json::Object& params, PassUniforms& u) {
    const auto pct = [&](std::string_view key) { return param_f32(params, key, 0.0f) / 100.0f; };
    u.p0 = {pct("brilliance"), pct("warmth"), pct("contrast"), param_f32(params, "contrastHue", 0.0f)};
    u.p1 = {pct("splitWarm"), pct("splitCool"), 0.0f, 0.0f};
    std::array<Vec4*, 3> rows{&u.p2, &u.p3, &u.p4};
    for (std::size_t r = 0; r < kOffsets.size(); ++r)
        *rows[r] = {pct(kOffsets[r][0]), pct(kOffsets[r][1]), pct(kOffsets[r][2]), 0.0f};
}

}  // namespace

const Tool kHarmony{"harmony", "t_harmony", "tools/harmony.glsl", harmony_uniforms, nullptr};

}  // namespace vantorel::engine::develop
