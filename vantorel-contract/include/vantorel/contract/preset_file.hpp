#pragma once

// Preset exchange files (".vpreset"): presets carried between installations.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/recipe.hpp"

namespace vantorel {

// One preset read from a file: a fresh recipe of version 2 with the profile and edits read.
struct PresetFileEntry {
    std::string name;
    std::string group;
    Recipe recipe;

    bool operator==(const PresetFileEntry&) const = default;
};

}  // namespace vantorel

namespace vantorel::preset_file {

inline constexpr std::string_view kNotAPreset =
    "This is not a preset file. Choose a file exported from Vantorel Studio.";
inline constexpr std::string_view kNewerVersion =
    "This preset file comes from a newer version. Update Vantorel Studio and import it again.";

// What the writer takes of each preset: its edits and profile.
struct Preset {
    std::string name;
    std::string group;
    Recipe recipe;
};

// The file's text: sorted keys, two-space indent, one line feed at the end.
std::string to_json(std::span<const Preset> presets);

// The presets of a file, or one of the two messages above. Edits get fresh ids; edits of unknown
// tools, and presets left with nothing, are dropped without a message.
std::expected<std::vector<PresetFileEntry>, std::string> from_json(std::string_view text);

}  // namespace vantorel::preset_file
