#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::engine::develop {

namespace {

void matte_uniforms(const json::Object& params, PassUniforms& u) {
    u.p0 = {param_f32(params, "amount", 0.0f) / 100.0f, param_f32(params, "fade", 40.0f) / 100.0f,
            param_f32(params, "contrast", 0.0f) / 100.0f, param_f32(params, "toneAmount", 0.0f) / 100.0f};
    u.p1 = {param_f32(params, "toneHue", 220.0f), 0.0f, 0.0f, 0.0f};
}

void grain_uniforms(const json::Object& params, PassUniforms& u) {
    u.p0 = {param_f32(params, "amount", 0.0f) / 100.0f, param_f32(params, "size", 25.0f) / 100.0f,
            param_f32(params, "roughness", 50.0f) / 100.0f, 0.0f};
}

}  // namespace

const Tool kMatte{"matte", "t_matte", "tools/matte.glsl", matte_uniforms, nullptr};
const Tool kGrain{"grain", "t_grain", "tools/grain.glsl", grain_uniforms, nullptr};

}  // namespace vantorel::engine::develop
