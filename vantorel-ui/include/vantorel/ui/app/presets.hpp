#pragma once

// The App's presets: the user presets and the favourites kept beside the catalog, and the last
// preset applied to the open photo, which the next application replaces.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/settings.hpp"

namespace vantorel::ui {

// "presets.json" and "preset_favorites.json" in the catalog's folder ("." for a bare file name).
std::filesystem::path user_presets_path(const std::filesystem::path& catalog);
std::filesystem::path preset_favorites_path(const std::filesystem::path& catalog);

// The last preset applied to the open photo.
struct LastPreset {
    std::string name;
    Recipe preset;  // as applied, with its fresh ids
    Recipe before;
    Recipe after;
    std::int64_t photo = 0;

    bool operator==(const LastPreset&) const = default;
};

// The presets panel's hover preview: the look under the pointer applied to the open photo. The
// key joins the open photo's id, the look's id and the strength, so that a change of any of them
// asks for a new one.
struct PresetPreview {
    std::string key;
    std::string name;
    Recipe recipe;
};

// The two lists, each absent until first asked for.
struct PresetLists {
    std::optional<std::vector<UserPreset>> user;
    std::optional<std::vector<std::string>> favorites;
};

}  // namespace vantorel::ui
