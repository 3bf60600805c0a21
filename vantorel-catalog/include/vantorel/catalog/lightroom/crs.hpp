#pragma once

// Lightroom develop settings: the Lua-table text Lightroom stores them in, the map it is read
// into, and the conversion of that map to a recipe of this system's tools.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::catalog::lightroom {

// One settings value: a finite Number, a Text, a Flag, or a list of Numbers (a tone curve).
// A table that is not a plain list of numbers is kept as the Text "{…}".
struct SettingValue {
    using Numbers = std::vector<double>;

    std::variant<double, std::string, bool, Numbers> value;

    const double* as_number() const { return std::get_if<double>(&value); }
    const std::string* as_text() const { return std::get_if<std::string>(&value); }
    const bool* as_flag() const { return std::get_if<bool>(&value); }
    const Numbers* as_numbers() const { return std::get_if<Numbers>(&value); }

    bool operator==(const SettingValue&) const = default;
};

// The text that stands for a nested table.
inline constexpr std::string_view kTableText = "{\xE2\x80\xA6}";

// Develop settings by key; keys compare exactly, letter case included.
struct DevelopSettings {
    std::map<std::string, SettingValue, std::less<>> values;

    const SettingValue* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    bool empty() const { return values.empty(); }

    // A Number, or a Text that is a finite decimal number once Unicode white space is trimmed.
    std::optional<double> number(std::string_view key) const;
    // A Text; anything else is absent.
    std::optional<std::string_view> text(std::string_view key) const;
    // A Flag's value; a Number equal to 1; a Text "1" or "true" in any ASCII letter case.
    bool flag(std::string_view key) const;

    bool operator==(const DevelopSettings&) const = default;
};

// Reads the first table of the text ("s = { Key = value, ... }"). Lenient: never fails, drops what
// it cannot read and stops where reading makes no progress. Nested tables are scanned with a depth
// count, never by recursion.
DevelopSettings parse_develop_settings(std::string_view text);

struct ParsedValue {
    std::optional<SettingValue> value;  // none for nil, other words, infinite numbers
    std::size_t end = 0;                // byte offset after what was read
};

// Reads one value starting at byte `start`: a table, a long string "[[...]]", a quoted string, or a
// bare token (true, false, a decimal number).
ParsedValue parse_setting_value(std::string_view text, std::size_t start);

// ---- conversion ------------------------------------------------------------------------------

struct DevelopConversion {
    Recipe recipe;                              // sanitised
    std::vector<std::string> not_brought_over;  // in the order found, each text once
};

// The recipe for the settings: edits of "light", "balance", "color", "bw" or "hsl", "curves",
// "grade", "structure", "sharpen", "denoise", "dehaze", "vignette" and "grain" in that order, the
// perspective values and, with `with_crop`, the crop. A pure function; only the edit ids come from
// the process-wide counter.
DevelopConversion develop_to_recipe(const DevelopSettings& settings, bool with_crop);

// A parameter of an edit being made; no value when the settings lack what it is made from.
struct ParamEntry {
    std::string key;
    std::optional<json::Value> value;
};

// Appends an edit of the tool with the entries that have a value (a key given twice: the later
// one), unless none has one or the clamped edit is neutral.
void push_edit(std::vector<Edit>& edits, std::string_view tool, const std::vector<ParamEntry>& entries);

// The curve of "ToneCurvePV2012" + suffix, else of "ToneCurve" + suffix ("" for the master curve,
// "Red", "Green", "Blue").
std::optional<json::Value> tone_curve(const DevelopSettings& settings, std::string_view suffix);

// The curve under `key` as [[x, y], ...] in 0..1: a list of at least two 0..255 points, sorted by
// x, points closer than 0.0001 in x to the previous kept one dropped; none for the identity.
std::optional<json::Value> curve_points(const DevelopSettings& settings, std::string_view key);

}  // namespace vantorel::catalog::lightroom
