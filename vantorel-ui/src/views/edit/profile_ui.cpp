/*
 * Shows which camera profile a recipe uses and lets the user choose another, import one or run the
 * automatic adjustment. A custom profile asset in the recipe takes precedence over the built-in
 * profile, and the texts, the menu and the choice all follow that rule. The row draws the picker
 * inside a disabled block and relies on two things from it: the hover it returns, and a last item
 * that spans the whole picker.
 */
#include "vantorel/ui/views/edit/profile_ui.hpp"

#include <cmath>

#include <imgui.h>

#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views::edit_panel {

namespace {

using theme::Palette;

// Indexed by the numeric value of Profile, so the order here has to follow the enum's.
constexpr std::array<std::string_view, 8> kProfileNames{
    "Camera Standard", "Camera Neutral", "Camera Vivid",  "Camera Portrait",
    "Camera Landscape", "Classic Film",  "Monochrome",    "Linear (No Tone)",
};
constexpr float kRowGap = 6;  // between the picker's parts and before the pill

// Places the next item of `height` on the row from `top`, centred.
void at_row(float x, float top, float row_height, float height) {
    // Rounding keeps the item on whole units: 19 high in a row of 28 leaves 4.5 above, which
    // becomes 5.
    ImGui::SetCursorScreenPos(ImVec2(x, top + std::round((row_height - height) / 2)));
}

}  // namespace

std::string_view profile_display_name(Profile profile) {
    const auto i = static_cast<std::size_t>(profile);
    // A value beyond the table shows the first name instead of reading past the end.
    return i < kProfileNames.size() ? kProfileNames[i] : kProfileNames[0];
}

std::string custom_profile_text(const Recipe& recipe) {
    return (recipe.profileName ? *recipe.profileName : std::string(kCustomDcp)) + " (.dcp)";
}

std::string current_profile_name(const Recipe& recipe) {
    // The built-in profile stays in the recipe while an asset is set, but it is not the one to
    // name.
    if (recipe.profileAsset) return custom_profile_text(recipe);
    return std::string(profile_display_name(recipe.profile));
}

std::string profile_combo_text(const Recipe& recipe) { return "Profile: " + current_profile_name(recipe); }

bool profile_row_enabled(const App& app) { return !app.source_texture || app.source_flag == 1; }

void choose_profile(App& app, Profile profile) {
    app.recipe.profile = profile;
    // Asset and name have to go together with the new profile; an asset left behind would still
    // win over it. The edit is reported once the recipe is complete.
    app.recipe.profileAsset.reset();
    app.recipe.profileName.reset();
    app.edit_changed("Profile: " + std::string(profile_display_name(profile)));
}

void profile_menu(App& app, const Palette&) {
    // Read once before the loop, so the menu keeps the same entries through a frame in which a
    // choice clears the asset.
    const bool custom = app.recipe.profileAsset.has_value();
    for (const Profile profile : kProfiles) {
        const std::string name(profile_display_name(profile));
        // No built-in profile is marked while a custom one is in use, even though the recipe still
        // holds one.
        if (ImGui::Selectable(name.c_str(), !custom && app.recipe.profile == profile)) choose_profile(app, profile);
    }
    if (custom) {
        const std::string text = custom_profile_text(app.recipe);
        theme::want_glyphs(text);
        // The custom profile is already the current one, so a click on its entry needs no
        // handling.
        ImGui::Selectable(text.c_str(), true);
    }
}

bool profile_picker(App& app, const Palette& p) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = theme::Metrics::button_height;
    const std::string shown = profile_combo_text(app.recipe);
    theme::want_glyphs(shown);
    at_row(start.x, start.y, height, ImGui::GetFrameHeight());
    ImGui::SetNextItemWidth(kProfileComboWidth);
    const bool open = ImGui::BeginCombo(kProfileCombo, shown.c_str());
    // This must come straight after the combo, before the menu's entries become the last item.
    // Disabled items are let in because profile_row() needs the hover just then, to give the
    // reason.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    if (open) {
        profile_menu(app, p);
        ImGui::EndCombo();
    }
    const float icon = widgets::icon_button_size(kImportIcon).y;
    at_row(start.x + kProfileComboWidth + kRowGap, start.y, height, icon);
    if (widgets::icon_button(icons::Icon::Import, kImportIcon, p.text_muted, false, p.accent, p.hover).clicked)
        app.import_camera_profile();
    gui::hover_text(kImportProfileHint);
    ImGui::SetCursorScreenPos(start);
    // Both parts are claimed as one item, whose right edge profile_row() reads to place the pill.
    ImGui::Dummy(ImVec2(kProfileComboWidth + kRowGap + icon, height));
    return hovered;
}

void profile_row(App& app, const Palette& p) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const bool enabled = profile_row_enabled(app);
    ImGui::BeginDisabled(!enabled);
    const bool hovered = profile_picker(app, p);
    ImGui::EndDisabled();
    const float picker_right = ImGui::GetItemRectMax().x;
    // Outside the disabled block, so that the reason is not dimmed with the drop-down.
    if (!enabled && hovered) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(kNotRawTooltip.data(), kNotRawTooltip.data() + kNotRawTooltip.size());
        ImGui::EndTooltip();
    }
    ImGui::SetCursorScreenPos(ImVec2(picker_right + kRowGap, start.y));
    if (widgets::pill_button(icons::Icon::Sparkle, "Auto", false, false, p).clicked) app.auto_adjust();
}

}  // namespace vantorel::ui::views::edit_panel
