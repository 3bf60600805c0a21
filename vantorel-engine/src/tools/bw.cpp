#include <array>
#include <string_view>

#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::engine::develop {

namespace {

// The eight filter sliders in slot order: p0 then p1.
constexpr std::array<std::string_view, 8> kFilters{"red", "orange", "yellow", "green",
                                                   "aqua", "blue",   "purple", "magenta"};

void bw_uniforms(const json::Object& params, PassUniforms& u) {
    for (std::size_t i = 0; i < kFilters.size(); ++i)
        (i < 4 ? u.p0 : u.p1)[i % 4] = param_f32(params, kFilters[i], 0.0f) / 100.0f;
    // On unless "enabled" is the boolean false.
    const json::Value* enabled = params.find("enabled");
    const bool off = enabled && enabled->as_bool() && !*enabled->as_bool();
    u.p2 = {param_f32(params, "toneHue", 40.0f), param_f32(params, "toneAmount", 0.0f) / 100.0f, off ? 0.0f : 1.0f,
            0.0f};
}

}  // namespace

const Tool kBw{"bw", "t_bw", "tools/bw.glsl", bw_uniforms, nullptr};

}  // namespace vantorel::engine::develop
