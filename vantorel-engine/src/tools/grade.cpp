#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::engine::develop {

namespace {

// One wheel row: hue in degrees, strength and lightness shift as fractions.
Vec4 wheel(const json::Object& params, std::string_view hue, std::string_view sat, std::string_view lum) {
    return {param_f32(params, hue, 0.0f), param_f32(params, sat, 0.0f) / 100.0f, param_f32(params, lum, 0.0f) / 100.0f,
            0.0f};
}

void grade_uniforms(const json::Object& params, PassUniforms& u) {
    u.p0 = wheel(params, "shadowHue", "shadowSat", "shadowLum");
    u.p1 = wheel(params, "midHue", "midSat", "midLum");
    u.p2 = wheel(params, "highHue", "highSat", "highLum");
    u.p3 = wheel(params, "globalHue", "globalSat", "globalLum");
    u.p4 = {param_f32(params, "blend", 50.0f) / 100.0f, param_f32(params, "balance", 0.0f) / 100.0f, 0.0f, 0.0f};
}

void toning_uniforms(const json::Object& params, PassUniforms& u) {
    u.p0 = {param_f32(params, "amount", 0.0f) / 100.0f, param_f32(params, "highHue", 45.0f),
            param_f32(params, "highSat", 30.0f) / 100.0f, param_f32(params, "lowHue", 220.0f)};
    u.p1 = {param_f32(params, "lowSat", 30.0f) / 100.0f, param_f32(params, "balance", 0.0f) / 100.0f, 0.0f, 0.0f};
}

}  // namespace

const Tool kGrade{"grade", "t_grade", "tools/grade.glsl", grade_uniforms, nullptr};
const Tool kToning{"toning", "t_toning", "tools/toning.glsl", toning_uniforms, nullptr};

}  // namespace vantorel::engine::develop
