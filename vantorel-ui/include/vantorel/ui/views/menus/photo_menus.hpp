#pragma once

// The organise and external-editor groups of a photo's context menu. Entries only record a command
// for the clicked photo; the menu runs it after it has been drawn.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/settings.hpp"
#include "vantorel/ui/app/photo_action.hpp"
#include "vantorel/ui/gui/layout.hpp"

namespace vantorel::ui::views {

// The colour labels' names, row by row of the label table (LABEL_COLORS).
inline constexpr std::string_view LABEL_NAMES[] = {"Red", "Yellow", "Green", "Blue", "Violet"};

// A menu entry that, when clicked, replaces the slot's command with `command` and closes the menu;
// a disabled one is drawn dimmed and records nothing.
void menu_command_item(std::optional<PhotoAction>& slot, std::string_view text, PhotoAction command,
                       bool enabled = true);

// The entries of the "Flag", "Rating" and "Color label" submenus for one photo.
void flag_menu_items(std::optional<PhotoAction>& slot, std::int64_t photo);
void rating_menu_items(std::optional<PhotoAction>& slot, std::int64_t photo);
void color_label_menu_items(std::optional<PhotoAction>& slot, std::int64_t photo);

// "Rating", "Flag", "Color label" and "Toggle favorite   L".
void photo_organize_submenus(std::int64_t photo, std::optional<PhotoAction>& slot);

// Filled when an editor entry was clicked.
struct ExternalEditorChoice {
    bool chosen = false;
    std::int64_t photo = 0;
    std::uint64_t editor = 0;

    bool operator==(const ExternalEditorChoice&) const = default;
};

// A separator and "Edit in <name>…" per configured editor; nothing without editors.
void external_editor_menu(std::int64_t photo, std::span<const Editor> editors, ExternalEditorChoice& choice);

// The whole context menu of a photo cell: copy, paste and sync of edits, the organise group,
// "Export…" and the editor group. `selected` is the size of the selection; the chosen entry is
// recorded for `photo` in the slot.
void photo_context_menu(std::int64_t photo, bool paste_enabled, std::uint64_t selected,
                        std::span<const Editor> editors, std::optional<PhotoAction>& slot);

// Attaches the photo context menu to a cell (the last item, `cell`): it opens at the pointer on a
// secondary click and closes when an entry is chosen or by the popup rules.
void context_menu(const gui::Response& cell, std::int64_t photo, bool has_copied_edits, std::uint64_t selected,
                  std::span<const Editor> editors, std::optional<PhotoAction>& slot);

}  // namespace vantorel::ui::views
