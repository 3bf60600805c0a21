#pragma once

// The "Rename photos" window: a name pattern for the selected photos' files, the new names
// before anything happens, and the batch rename.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/catalog/photo.hpp"
#include "vantorel/ui/app/library_undo.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {

class App;

namespace views {

inline constexpr const char* kRenameWindow = "Rename photos";
inline constexpr float kRenameWidth = 560;
inline constexpr const char* kRenameHelp =
    "Pattern \u2014 tokens: {name} {date} {time} {seq:3} {camera} {lens} {year} {month} {day} {iso} {rating} {copy}";
// The tokens offered as buttons; a click appends one to the pattern.
inline constexpr std::array<const char*, 4> kRenameTokens = {"{name}", "{date}", "{seq:3}", "{camera}"};
// Targets shown in the preview grid at most.
inline constexpr std::size_t kRenamePreviewRows = 12;
// A preview row's message about an unusable pattern.
inline constexpr gui::Rgba kRenameErrorColour{255, 128, 128, 255};

// The previews brought up to date with the pattern and the targets (the photos of the list that
// are among `ids`, in list order); worked out again only when one of them changed. True when they were.
bool refresh_rename_previews(RenamePreviews& previews, std::string_view pattern,
                             std::span<const catalog::PhotoRecord> photos, std::span<const std::int64_t> ids);

// "Rename <count> photos"; "… and <count> more".
std::string rename_button_text(std::size_t targets);
std::string rename_more_text(std::size_t more);
// Whether the rename can start: at least one target and every preview a name.
bool rename_allowed(const RenamePreviews& previews);

// The window's body: edits the pattern in place; true when the rename was confirmed.
bool rename_window_body(std::string& pattern, const RenamePreviews& previews, const theme::Palette& palette);

// Per frame: the window while the App holds a pattern, and the rename the user confirmed.
void rename_photos_window(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace views

}  // namespace vantorel::ui
