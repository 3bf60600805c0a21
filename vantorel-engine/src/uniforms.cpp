#include "vantorel/engine/uniforms.hpp"

#include <algorithm>
#include <cmath>

#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The sRGB transfer curve, decoded.
float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

uniforms::Point point_param(const json::Value* value, float default_y) {
    uniforms::Point p{0.5f, default_y};
    const json::Array* array = value ? value->as_array() : nullptr;
    if (!array) return p;
    const auto number = [](const json::Value& v) -> const json::Number* { return v.as_number(); };
    if (!array->empty())
        if (const auto* x = number((*array)[0])) p[0] = json::nearest_f32(x->to_f64());
    if (array->size() >= 2)
        if (const auto* y = number((*array)[1])) p[1] = json::nearest_f32(y->to_f64());
    return p;
}

// The case every tool without its own takes.
void default_case(const json::Object& params, float amount_default, PassUniforms& u) {
    u.p0 = {param_f32(params, "amount", amount_default) / 100.0f, 0, 0, 0};
}

}  // namespace

namespace uniforms {

Colour hex_color(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return {1, 1, 1};
    Colour c{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[2 * i]);
        const int lo = hex_digit(text[2 * i + 1]);
        const float value = hi < 0 || lo < 0 ? 1.0f : static_cast<float>(hi * 16 + lo) / 255.0f;
        c[i] = srgb_to_linear(value);
    }
    return c;
}

Point center_point(const json::Value* value) { return point_param(value, 0.5f); }
Point sun_point(const json::Value* value) { return point_param(value, 0.2f); }

}  // namespace uniforms

PassUniforms PassUniforms::for_tool(std::string_view tool, const json::Object& params, std::uint32_t width,
                                    std::uint32_t height) {
    PassUniforms u;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    u.size = {w, h, 1.0f / static_cast<float>(std::max(width, 1u)), 1.0f / static_cast<float>(std::max(height, 1u))};
    // The tools with a file of their own give their case; the others' cases join here as their
    // passes arrive, and every id without one, "dodgeburn" with its amount of 50 aside, takes the
    // default case.
    if (const develop::Tool* own = develop::find(tool); own && own->uniforms) {
        own->uniforms(params, u);
        return u;
    }
    if (tool.size() == 9 && tool == "dodgeburn") {
        default_case(params, 50.0f, u);
        return u;
    }
    default_case(params, 0.0f, u);
    return u;
}

namespace {

// The blend code of the overlay's "blend" text: its place among the tool table's options
// (screen, multiply, overlay, soft light, normal); any other value is screen (0).
float overlay_blend(const json::Object& params) {
    const json::Value* v = params.find("blend");
    if (!v || !v->as_string()) return 0.0f;
    const ToolSpec* tool = tools::find("overlay");
    const ToolParam* blend = tool ? tool->param("blend") : nullptr;
    const ParamValue::Choice* choice = blend ? blend->value.as_choice() : nullptr;
    if (!choice) return 0.0f;
    for (std::size_t i = 0; i < choice->options.size(); ++i)
        if (choice->options[i] == *v->as_string()) return static_cast<float>(i);
    return 0.0f;
}

}  // namespace

void PassUniforms::overlay_placement(const json::Object& params, std::uint32_t pw, std::uint32_t ph, std::uint32_t w,
                                     std::uint32_t h) {
    const float fw = static_cast<float>(std::max(w, 1u));
    const float fh = static_cast<float>(std::max(h, 1u));
    const float fpw = static_cast<float>(std::max(pw, 1u));
    const float fph = static_cast<float>(std::max(ph, 1u));
    p0 = {param_f32(params, "amount", 80.0f) / 100.0f, overlay_blend(params), param_true(params, "behind") ? 1.0f : 0.0f,
          param_true(params, "sky") ? 1.0f : 0.0f};
    p1 = {param_f32(params, "x", 0.0f) / 200.0f + 0.5f, param_f32(params, "y", 0.0f) / 200.0f + 0.5f,
          param_f32(params, "rotate", 0.0f) * 0.017453292f, 0.0f};
    // Cover fit: the picture just covers the frame at scale 100.
    const float f = std::max(fw / fpw, fh / fph) * param_f32(params, "scale", 100.0f) / 100.0f;
    p2 = {fpw * f, fph * f, fw, fh};
}

}  // namespace vantorel::engine
