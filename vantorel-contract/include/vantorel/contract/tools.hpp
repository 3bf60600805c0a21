#pragma once

// The tool table: every editing tool with its parameters, and the rules that keep an edit's
// parameter object canonical. The table is built once per process on first use and is immutable
// afterwards; any thread may read it.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/mask.hpp"

namespace vantorel {

// The group under which the window files a tool, in code order.
enum class ToolGroup : std::uint8_t { Essentials, Landscape, Portrait, Creative, Quality };

// What a Custom parameter holds and which part of the window edits it.
enum class CustomKind : std::uint8_t {
    Curve,    // a list of [x, y] points
    Strokes,  // a list of brush strokes
    Asset,    // a text naming an asset or a stored result picture; empty when none
    Point,    // [x, y] as fractions of the photo
    Spots,    // a list of heal or clone spots
    Data,     // data kept with the edit, not drawn as a control
};

// The kind of a parameter with its kind-specific fields and its default.
struct ParamValue {
    struct Number {
        double min = 0;
        double max = 0;
        double default_ = 0;
        double step = 0;
        std::optional<std::string_view> unit;
    };
    struct Choice {
        std::span<const std::string_view> options;
        std::string_view default_;  // one of the options
    };
    struct Toggle {
        bool default_ = false;
    };
    struct Color {
        std::string_view default_;  // "#" and six lower-case hexadecimal digits
    };
    struct Custom {
        CustomKind kind = CustomKind::Data;
        json::Value (*make_default)() = nullptr;  // a fresh value at every call
    };

    enum class Kind : std::uint8_t { Number, Choice, Toggle, Color, Custom };
    using Variant = std::variant<Number, Choice, Toggle, Color, Custom>;

    Variant value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    const Number* as_number() const { return std::get_if<Number>(&value); }
    const Choice* as_choice() const { return std::get_if<Choice>(&value); }
    const Toggle* as_toggle() const { return std::get_if<Toggle>(&value); }
    const Color* as_color() const { return std::get_if<Color>(&value); }
    const Custom* as_custom() const { return std::get_if<Custom>(&value); }

    // The default as JSON: a Number's default as a float (null if not finite), a Choice's or
    // Color's as a text, a Toggle's as a boolean, a Custom's as a freshly built value.
    json::Value to_json() const;
};

struct ToolParam {
    std::string_view key;  // unique within its tool
    std::string_view label;
    ParamValue value;
};

struct ToolSpec {
    std::string_view id;    // what an Edit stores in `tool`; unique in the table
    std::string_view code;  // catalogue code ("DEV-07"); several tools share one
    std::string_view label;
    ToolGroup group = ToolGroup::Essentials;
    bool switchable = false;  // acts by being present; its Toggle "enabled" turns it off
    std::vector<AiTarget> needs;  // AI planes the tool may use when it renders
    std::vector<ToolParam> params;  // in panel order; never empty

    const ToolParam* param(std::string_view key) const;
};

}  // namespace vantorel

namespace vantorel::tools {

// The label the window shows: "Essentials", "Landscape", "Portrait", "Creative", "Quality".
std::string_view group_label(ToolGroup group);

// Makes the rows afresh. Everyone reads them through table(), which calls this once.
std::vector<ToolSpec> build_table();

// All tools in table order; built on the first call, the same rows afterwards.
std::span<const ToolSpec> table();

// The row whose id equals `id` exactly (case-sensitive), or null.
const ToolSpec* find(std::string_view id);

// ---- parameter rules ------------------------------------------------------------------------

// Every parameter of the tool mapped to its default; {} for a tool not in the table.
json::Object default_params(std::string_view tool);

// The canonical parameters made from any object: exactly the tool's keys, each value of the
// parameter's kind and within range, the default where the given value does not pass (not a
// number, not finite, not an option, not a boolean, not a "#rrggbb" text). Custom values are
// copied unexamined. {} for a tool not in the table; the defaults when no object is given.
json::Object clamp_params(std::string_view tool, const json::Object* params = nullptr);
inline json::Object clamp_params(std::string_view tool, const json::Object& params) {
    return clamp_params(tool, &params);
}

// Whether an edit with these parameters changes nothing. A switch tool is neutral only when
// "enabled" is the boolean false; any other tool when every key it holds of the tool equals the
// default by JSON equality (number kinds included). True for a tool not in the table.
bool is_neutral(std::string_view tool, const json::Object& params);

}  // namespace vantorel::tools

namespace vantorel {

// The number under `key` rounded to the nearest 32-bit float (beyond its range: an infinity of
// the sign), or the fallback when the key is missing or not a number. Not compared with a range.
float param_f32(const json::Object& params, std::string_view key, float fallback);

// The text under `key`, or the fallback when the key is missing or not a text. The view points
// into `params` or at the fallback's characters.
std::string_view param_str(const json::Object& params, std::string_view key, std::string_view fallback);

}  // namespace vantorel
