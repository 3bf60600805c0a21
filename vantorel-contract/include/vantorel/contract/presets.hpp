#pragma once

// The built-in looks and applying a preset to a recipe at a strength.

#include <span>
#include <string_view>

#include "vantorel/contract/recipe.hpp"

namespace vantorel {

struct BuiltinPreset {
    std::string_view id;     // "everyday-clean"
    std::string_view name;   // "Clean start"
    std::string_view group;  // one of the twelve groups
    Recipe recipe;           // canonical parameters, fresh edit ids
};

// Preset strengths in percent: the limits and the full strength.
inline constexpr int kPresetStrengthMin = 0, kPresetStrengthMax = 150, kPresetStrengthFull = 100;

// The preset merged into the base at `strength` percent (limited to 0..150): unmasked edits merge
// into the first unmasked edit of their tool, masked ones are appended; a non-standard profile or
// a profile asset of the preset replaces the base's. Layers and geometry stay the base's. Edits the
// result gains get ids it does not hold yet.
Recipe apply_preset(const Recipe& base, const Recipe& preset, double strength);

// A copy whose edits get new ids and whose masks are replaced by Mask::with_fresh_ids of them.
Recipe recipe_with_fresh_ids(const Recipe& recipe);

}  // namespace vantorel

namespace vantorel::presets {

// The 78 looks in table order, built on first use from the embedded "builtin_presets.json".
std::span<const BuiltinPreset> builtin();

// The embedded text itself.
std::string_view builtin_text();

// The first look whose id or name equals `text` ignoring ASCII letter case.
const BuiltinPreset* find_builtin(std::string_view text);

}  // namespace vantorel::presets
