#include <array>
#include <string_view>

#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::engine::develop {

namespace {

// Slot order: hue of the eight zones in p0 and p1, saturation in p2 and p3, lightness in p4 and p5.
constexpr std::array<std::string_view, 24> kKeys{
    "redH",  "orangeH", "yellowH", "greenH", "aquaH",  "blueH",  "purpleH", "magentaH",
    "redS",  "orangeS", "yellowS", "greenS", "aquaS",  "blueS",  "purpleS", "magentaS",
    "redL",  "orangeL", "yellowL", "greenL", "aquaL",  "blueL",  "purpleL", "magentaL",
};

void hsl_uniforms(const json::Object& params, PassUniforms& u) {
    std::array<Vec4*, 6> slots{&u.p0, &u.p1, &u.p2, &u.p3, &u.p4, &u.p5};
    for (std::size_t i = 0; i < kKeys.size(); ++i) (*slots[i / 4])[i % 4] = param_f32(params, kKeys[i], 0.0f) / 100.0f;
}

}  // namespace

const Tool kHsl{"hsl", "t_hsl", "tools/hsl.glsl", hsl_uniforms, nullptr};

}  // namespace vantorel::engine::develop
