#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/uniforms.hpp"

namespace vantorel::engine::develop {

namespace {

void vignette_uniforms(const json::Object& params, PassUniforms& u) {
    u.p0 = {param_f32(params, "amount", 0.0f) / 100.0f, param_f32(params, "size", 50.0f) / 100.0f,
            param_f32(params, "roundness", 0.0f) / 100.0f, param_f32(params, "feather", 50.0f) / 100.0f};
    const uniforms::Point centre = uniforms::center_point(params.find("center"));
    u.p1 = {param_f32(params, "innerLight", 0.0f) / 100.0f, centre[0], centre[1], 0.0f};
}

}  // namespace

const Tool kVignette{"vignette", "t_vignette", "tools/vignette.glsl", vignette_uniforms, nullptr};

}  // namespace vantorel::engine::develop
