/*
 * Turns tool parameters into the numbers a shader pass reads, and parses colours and points with
 * fallbacks instead of errors. PassUniforms::for_tool sets the size first, then lets the tool's
 * own function fill the rest, or passes on just the amount if there is none.
 */
#include "vantorel/engine/uniforms.hpp"

#include <algorithm>
#include <cmath>

#include "tools/tool.hpp"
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

// Each coordinate falls back by itself: [null, 0.8] gives 0.5, 0.8. Extra elements are ignored and
// values are not clamped.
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

}  // namespace

namespace uniforms {

// Gives linear values: "#ff8000" becomes 1, about 0.216, 0. Short forms such as "#f80" are not
// expanded and give white.
Colour hex_color(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return {1, 1, 1};
    Colour c{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[2 * i]);
        const int lo = hex_digit(text[2 * i + 1]);
        // A bad digit affects its own channel alone, which becomes 1: "zz0000" gives 1, 0, 0.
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
    // The floor of 1 keeps the reciprocals finite for a zero side, while the size itself stays 0.
    u.size = {w, h, 1.0f / static_cast<float>(std::max(width, 1u)), 1.0f / static_cast<float>(std::max(height, 1u))};
    const develop::Tool* own = develop::find(tool);
    const develop::Params p(own ? own->spec : tools::find(tool), params);
    // The early return keeps the fallback below from overwriting p0. There, an amount of 50
    // becomes 0.5.
    if (own && own->uniforms) {
        own->uniforms(p, u);
        return u;
    }
    // Every other id: the amount as a fraction.
    u.p0 = {p.number("amount") / 100.0f, 0, 0, 0};
    return u;
}

}  // namespace vantorel::engine
