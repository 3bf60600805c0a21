// Preset strength blending over the tool table.

#include "vantorel/contract/blend.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "vantorel/contract/tools.hpp"

namespace vantorel {

namespace {

// Tools whose "amount" blends like any other parameter.
constexpr std::array<std::string_view, 4> kPlainAmountTools{"water", "foliage", "enhance", "structure"};

bool is_hue(const ParamValue::Number& n) { return n.unit == "\u00b0" && n.min == 0 && n.max == 360; }

// fmod raised into [0, 360).
double wrap_degrees(double v) {
    double r = std::fmod(v, 360.0);
    return r < 0 ? r + 360.0 : r;
}

// Turns from b toward p along the shorter way round the circle.
double blend_hue(double b, double p, double strength) {
    double d = wrap_degrees(p - b + 540.0) - 180.0;  // signed difference in [-180, 180)
    return wrap_degrees(b + d * std::min(strength, 1.0));
}

// Onto the step grid, into the range, then to four decimals; std::round halves away from zero.
double round_and_limit(double v, const ParamValue::Number& n) {
    if (n.step > 0) v = n.step * std::round(v / n.step);
    v = std::clamp(v, n.min, n.max);
    return std::round(v * 10000.0) / 10000.0;
}

struct AmountRule {
    bool restricts = false;  // only "amount" blends; other numbers are taken whole
    bool from_zero = false;  // "amount" blends from 0
};

AmountRule amount_rule(const ToolSpec& row, const json::Object& base, const json::Object& preset) {
    const ToolParam* amount = row.param("amount");
    bool applies = amount != nullptr && amount->value.as_number() != nullptr &&
                   std::find(kPlainAmountTools.begin(), kPlainAmountTools.end(), row.id) == kPlainAmountTools.end();
    if (!applies) return {};
    const json::Value* preset_asset = preset.find("asset");
    const json::Value* base_asset = base.find("asset");
    bool asset_changes = preset_asset != nullptr && (base_asset == nullptr || !(*base_asset == *preset_asset));
    if (asset_changes) return {true, true};
    const json::Value* base_amount = base.find("amount");
    const json::Number* n = base_amount != nullptr ? base_amount->as_number() : nullptr;
    if (n != nullptr && n->to_f64() == 0.0) return {true, false};
    return {};
}

}  // namespace

json::Object blend_tool_params(std::string_view tool, const json::Object& base, const json::Object& preset,
                               double strength) {
    json::Object out = base;
    const ToolSpec* row = tools::find(tool);
    if (row == nullptr) return out;
    const AmountRule rule = amount_rule(*row, base, preset);

    for (const ToolParam& p : row->params) {
        const json::Value* given = preset.find(p.key);
        if (given == nullptr) continue;
        const json::Number* pn = given->as_number();
        const json::Value* held = base.find(p.key);
        const json::Number* bn = held != nullptr ? held->as_number() : nullptr;
        const ParamValue::Number* range = p.value.as_number();
        if (pn == nullptr || range == nullptr || bn == nullptr) {
            out.insert_or_assign(std::string(p.key), *given);
            continue;
        }
        const bool is_amount = p.key == "amount";
        const double target = pn->to_f64();
        const double from = rule.from_zero && is_amount ? 0.0 : bn->to_f64();
        double v;
        if (rule.restricts && !is_amount) {
            v = target;
        } else if (is_hue(*range)) {
            v = from == range->default_ ? target : blend_hue(from, target, strength);
        } else {
            v = from + strength * (target - from);
        }
        // A NaN (from a NaN strength, or an overflow times 0) keeps the base value, else the default.
        if (std::isnan(v)) v = std::isnan(from) ? range->default_ : from;
        out.insert_or_assign(std::string(p.key), json::Value(round_and_limit(v, *range)));
    }
    return out;
}

}  // namespace vantorel
