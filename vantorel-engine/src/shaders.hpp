#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

// The GLSL files under shaders/, embedded at build time by name relative to that folder.
namespace vantorel::embedded::engine_shaders {
std::string_view find(std::string_view relative_path);
std::size_t count();
std::string_view name_at(std::size_t i);
std::string_view data_at(std::size_t i);
}  // namespace vantorel::embedded::engine_shaders

namespace vantorel::engine::shaders {

// Files of this folder are the prelude, functions joined in front of passes and the vertex stage, not passes.
inline constexpr std::string_view prelude_folder = "prelude/";

inline std::string_view prelude() { return embedded::engine_shaders::find("prelude/prelude.glsl"); }
// A vertex stage from vs_main's triangle and a main of its own.
inline std::string vertex_stage(std::string_view main) {
    std::string text = "#version 450 core\n";
    text.append(embedded::engine_shaders::find("prelude/vs_main.glsl")).append("\n").append(main);
    return text;
}
inline std::string_view vertex() {
    static const std::string text = vertex_stage("void main() { triangle(); }\n");
    return text;
}
inline std::string_view vertex_rects() { return embedded::engine_shaders::find("prelude/vs_rects.glsl"); }
// The vertex stage a pass file is drawn with: vs_main but for the clone spot pass's own.
inline std::string_view vertex_of(std::string_view file) {
    static const std::string clone = vertex_stage(embedded::engine_shaders::find("prelude/vs_clone.glsl"));
    return file == "retouch/clone.glsl" ? std::string_view(clone) : vertex();
}
inline std::string_view copy() { return embedded::engine_shaders::find("core/copy.glsl"); }
inline std::string_view max_red() { return embedded::engine_shaders::find("core/max_red.glsl"); }
inline std::string_view copy_at() { return embedded::engine_shaders::find("core/copy_at.glsl"); }
inline std::string_view linearise8() { return embedded::engine_shaders::find("core/linearise8.glsl"); }
// The pass "gauss" for sigma: whole-texel taps up to 24 a side, each count compiled on its own
// with its taps written out ("gauss#<taps>", counted as "gauss" too), or with `looped` one pass
// for every count that loops over the count in its uniforms ("gauss"); past 24 taps ("gauss_spread")
// taps spread over the linear sampler.
struct Kernel {
    std::string_view label;
    std::string_view source;
};
inline Kernel gauss(float sigma, bool looped = false) {
    static const std::string spread = std::string("#define GAUSS_SPREAD\n").append(embedded::engine_shaders::find("blur/gauss.glsl"));
    const float taps = std::ceil(2.4f * std::max(sigma, 0.5f));
    if (taps > 24.0f) return {"gauss_spread", spread};
    if (looped) return {"gauss", embedded::engine_shaders::find("blur/gauss.glsl")};
    struct Counted {
        std::string label, source;
    };
    static const std::array<Counted, 25> counted = [] {
        std::array<Counted, 25> out;
        for (std::size_t r = 1; r < out.size(); ++r)
            out[r] = {"gauss#" + std::to_string(r), "#define GAUSS_TAPS " + std::to_string(r) + "\n" +
                                                        std::string(embedded::engine_shaders::find("blur/gauss.glsl"))};
        return out;
    }();
    const Counted& c = counted[static_cast<std::size_t>(taps)];
    return {c.label, c.source};
}
inline std::string_view fill_const() { return embedded::engine_shaders::find("core/fill_const.glsl"); }
inline std::string_view mask_shape() { return embedded::engine_shaders::find("mask/mask_shape.glsl"); }
inline std::string_view mask_comb() { return embedded::engine_shaders::find("mask/mask_comb.glsl"); }
inline std::string_view mask_fin() { return embedded::engine_shaders::find("mask/mask_fin.glsl"); }
inline std::string_view fetch_geo() { return embedded::engine_shaders::find("render/fetch_geo.glsl"); }
inline std::string_view place_layer() { return embedded::engine_shaders::find("render/place_layer.glsl"); }
inline std::string_view blend_layer() { return embedded::engine_shaders::find("render/blend_layer.glsl"); }
inline std::string_view output() { return embedded::engine_shaders::find("render/output.glsl"); }
inline std::string_view mask_overlay() { return embedded::engine_shaders::find("render/mask_overlay.glsl"); }
inline std::string_view mix_mask() { return embedded::engine_shaders::find("mask/mix_mask.glsl"); }

}  // namespace vantorel::engine::shaders
