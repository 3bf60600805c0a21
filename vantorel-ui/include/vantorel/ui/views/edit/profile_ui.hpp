#pragma once

// The profile row of the Tools tab: the camera profile drop-down with the ".dcp" import button,
// enabled for scene-referred sources only, then the "Auto" pill.

#include <array>
#include <string>
#include <string_view>

#include "vantorel/contract/recipe.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::edit_panel {

inline constexpr const char* kProfileCombo = "##camera_profile";
inline constexpr float kProfileComboWidth = 184;
inline constexpr float kImportIcon = 12;
inline constexpr std::string_view kImportProfileHint = "Import .dcp profile";
inline constexpr std::string_view kNotRawTooltip =
    "Profiles change how a RAW file is read. This photo is not a RAW file.";
inline constexpr std::string_view kCustomDcp = "Custom .dcp";

// The built-in profiles in their order, with the names the drop-down shows.
inline constexpr std::array<Profile, 8> kProfiles{Profile::Standard, Profile::Neutral,   Profile::Vivid,
                                                  Profile::Portrait, Profile::Landscape, Profile::Classic,
                                                  Profile::Monochrome, Profile::Linear};
std::string_view profile_display_name(Profile profile);
// The custom entry: the profile's name (or "Custom .dcp") and " (.dcp)", custom profile or not.
std::string custom_profile_text(const Recipe& recipe);
// What the drop-down shows after "Profile: ": the custom entry while a ".dcp" file is set, else
// the built-in profile's name.
std::string current_profile_name(const Recipe& recipe);
std::string profile_combo_text(const Recipe& recipe);

// Until a picture reaches the engine, and then while the last one uploaded is scene-referred
// (raw and float sources).
bool profile_row_enabled(const App& app);

// A built-in profile chosen (also the one set): the ".dcp" file goes, one step "Profile: " and
// its name.
void choose_profile(App& app, Profile profile);

// The list inside the drop-down.
void profile_menu(App& app, const theme::Palette& palette);
// The drop-down and the import button; true while the pointer is over the drop-down.
bool profile_picker(App& app, const theme::Palette& palette);
// The picker, disabled as a block of its own, then the "Auto" pill (App::auto_adjust).
void profile_row(App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views::edit_panel
