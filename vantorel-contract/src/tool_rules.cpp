// Parameter rules over the tool table: defaults, clamping, the neutral test and typed getters.

#include <algorithm>
#include <cmath>

#include "vantorel/contract/tools.hpp"

namespace vantorel {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "#" followed by six hexadecimal digits of either case.
bool is_color_text(const std::string& text) {
    // The size test comes first, so the index and the range after it are valid even for empty
    // text.
    return text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), is_hex_digit);
}

// The given value when it passes the parameter's kind, else nothing (the default stays).
std::optional<json::Value> accepted(const ParamValue& kind, const json::Value& given) {
    if (const auto* number = kind.as_number()) {
        const json::Number* n = given.as_number();
        if (n == nullptr) return std::nullopt;
        double v = n->to_f64();
        // NaN must be refused before the clamp, because clamping would let it through.
        if (!std::isfinite(v)) return std::nullopt;
        // Out-of-range numbers are pulled to the nearest limit instead of being dropped: with
        // limits -5 and 5, 7 becomes 5. The parameter's step is not applied.
        return json::Value(std::clamp(v, number->min, number->max));
    }
    if (const auto* choice = kind.as_choice()) {
        const std::string* text = given.as_string();
        if (text == nullptr) return std::nullopt;
        // Options match by exact, case-sensitive text, so renaming an option makes values saved
        // under the old spelling fall back to the default.
        if (std::find(choice->options.begin(), choice->options.end(), *text) == choice->options.end())
            return std::nullopt;
        return given;
    }
    if (kind.as_toggle() != nullptr) {
        if (given.as_bool() == nullptr) return std::nullopt;
        return given;
    }
    if (kind.as_color() != nullptr) {
        const std::string* text = given.as_string();
        if (text == nullptr || !is_color_text(*text)) return std::nullopt;
        return given;
    }
    return given;  // Custom: passes unexamined
}

}  // namespace

namespace tools {

// An unknown tool gives an empty object; a known one gives a key for each of its parameters.
json::Object default_params(std::string_view tool) {
    json::Object out;
    const ToolSpec* row = find(tool);
    if (row == nullptr) return out;
    for (const ToolParam& p : row->params) out.insert_or_assign(std::string(p.key), p.value.to_json());
    return out;
}

// Starts from the defaults and overwrites only keys the table knows, so the result is always a
// full set: missing or refused values keep their default and unknown keys disappear.
json::Object clamp_params(std::string_view tool, const json::Object* params) {
    json::Object out = default_params(tool);
    const ToolSpec* row = find(tool);
    if (row == nullptr || params == nullptr || params->empty()) return out;
    for (const ToolParam& p : row->params) {
        const json::Value* given = params->find(p.key);
        if (given == nullptr) continue;
        if (auto value = accepted(p.value, *given)) out.insert_or_assign(std::string(p.key), std::move(*value));
    }
    return out;
}

bool is_neutral(std::string_view tool, const json::Object& params) {
    const ToolSpec* row = find(tool);
    if (row == nullptr) return true;
    // A switchable tool is judged by its switch alone. It is neutral only with an explicit false;
    // a missing or non-boolean "enabled" counts as on, whatever the other parameters hold.
    if (row->switchable) {
        const json::Value* enabled = params.find("enabled");
        const bool* on = enabled != nullptr ? enabled->as_bool() : nullptr;
        return on != nullptr && !*on;
    }
    // Each parameter's default made alone: the tool cards ask this of every tool in every frame.
    for (const ToolParam& p : row->params) {
        const json::Value* given = params.find(p.key);
        // Neutral means equal to the defaults, not equal to zero, and an absent key counts as its
        // default.
        if (given != nullptr && !(*given == p.value.to_json())) return false;
    }
    return true;
}

}  // namespace tools

// A missing key and a value of another type both give the fallback. No range is applied here; that
// is the work of clamp_params.
float param_f32(const json::Object& params, std::string_view key, float fallback) {
    const json::Value* value = params.find(key);
    const json::Number* n = value != nullptr ? value->as_number() : nullptr;
    if (n == nullptr) return fallback;
    return json::nearest_f32(n->to_f64());
}

// The result is a view into params or into the fallback's text, so it must not outlive whichever
// it came from.
std::string_view param_str(const json::Object& params, std::string_view key, std::string_view fallback) {
    const json::Value* value = params.find(key);
    const std::string* text = value != nullptr ? value->as_string() : nullptr;
    return text != nullptr ? std::string_view(*text) : fallback;
}

}  // namespace vantorel
