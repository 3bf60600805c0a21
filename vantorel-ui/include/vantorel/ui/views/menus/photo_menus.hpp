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

namespace vantorel::ui::views {

// A menu entry that, when clicked, replaces the slot's command with `command` and closes the menu.
void menu_command_item(std::optional<PhotoAction>& slot, std::string_view text, PhotoAction command);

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

}  // namespace vantorel::ui::views
