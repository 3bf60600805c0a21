#include "vantorel/ui/app/presets.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vantorel/contract/presets.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

namespace {

std::filesystem::path beside_catalog(const std::filesystem::path& catalog, std::string_view name) {
    const std::filesystem::path folder = catalog.parent_path();
    return (folder.empty() ? std::filesystem::path(".") : folder) / name;
}

}  // namespace

std::filesystem::path user_presets_path(const std::filesystem::path& catalog) {
    return beside_catalog(catalog, "presets.json");
}

std::filesystem::path preset_favorites_path(const std::filesystem::path& catalog) {
    return beside_catalog(catalog, "preset_favorites.json");
}

namespace {


// Reads whichever list was never read.
void load_preset_lists(PresetLists& lists, const std::filesystem::path& catalog) {
    if (!lists.user) lists.user = load_user_presets(user_presets_path(catalog));
    if (!lists.favorites) lists.favorites = load_preset_favorites(preset_favorites_path(catalog));
}

}  // namespace

std::vector<UserPreset>& App::user_presets() {
    load_preset_lists(preset_lists, catalog.path());
    return *preset_lists.user;
}

std::vector<std::string>& App::preset_favorites() {
    load_preset_lists(preset_lists, catalog.path());
    return *preset_lists.favorites;
}

void App::save_user_presets() {
    auto saved = vantorel::save_user_presets(user_presets_path(catalog.path()), user_presets());
    if (!saved) status_text = "Presets could not be saved: " + saved.error();
}

void App::save_preset_favorites() {
    auto saved = vantorel::save_preset_favorites(preset_favorites_path(catalog.path()), preset_favorites());
    if (!saved) status_text = "Favorites could not be saved: " + saved.error();
}

bool App::last_preset_is_current() const {
    return last_preset && open_photo_id && last_preset->photo == *open_photo_id && recipe == last_preset->after;
}

void App::apply_preset(std::string_view name, const Recipe& preset) {
    Recipe base = last_preset_is_current() ? last_preset->before : recipe;
    apply_preset_to_base(name, recipe_with_fresh_ids(preset), std::move(base));
}

void App::apply_preset_to_base(std::string_view name, Recipe preset, Recipe base) {
    const double strength = std::clamp(preset_strength.value_or(kPresetStrengthFull),
                                       static_cast<double>(kPresetStrengthMin), static_cast<double>(kPresetStrengthMax));
    recipe = vantorel::apply_preset(base, preset, strength);
    preset_preview.reset();
    // std::round rounds halves away from zero.
    edit_changed(fmt::format("Preset: {} {} %", name, static_cast<long long>(std::round(strength))));
    if (open_photo_id) last_preset = LastPreset{std::string(name), std::move(preset), std::move(base), recipe, *open_photo_id};
    else last_preset.reset();
}

}  // namespace vantorel::ui
