/*
 * Builds the menu entries for acting on a photo: copying and syncing edits, rating, flag, color
 * label, export and external editors. Nothing is carried out here; a clicked entry puts a
 * PhotoAction into the caller's `slot`, which stays untouched when nothing is clicked. The entry
 * groups are separate functions that share this slot, so the organizing submenus can be used
 * outside the full context menu.
 */
#include "vantorel/ui/views/menus/photo_menus.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/views/library/library_grid.hpp"

namespace vantorel::ui::views {

namespace {

using frame::Shortcut;
using frame::shortcut_hint;

// An entry's text with its key from the shortcut table.
std::string with_hint(std::string_view text, std::string_view hint) { return fmt::format("{}   {}", text, hint); }

// A menu button; a click closes the whole menu, submenus and their parents alike.
bool menu_button(std::string_view text, bool enabled = true) {
    // ImGui needs a null-terminated string, which a string_view does not promise.
    const std::string label(text);
    return ImGui::MenuItem(label.c_str(), nullptr, false, enabled);
}

}  // namespace

// `command` is built for every entry on every frame but stored only on a click. Whatever the slot
// held before is then replaced.
void menu_command_item(std::optional<PhotoAction>& slot, std::string_view text, PhotoAction command, bool enabled) {
    if (menu_button(text, enabled)) slot = std::move(command);
}

void flag_menu_items(std::optional<PhotoAction>& slot, std::int64_t photo) {
    using catalog::PickFlag;
    menu_command_item(slot, with_hint("Pick", shortcut_hint(Shortcut::Flag, 1)), photo_action::SetFlag{photo, PickFlag::Pick});
    menu_command_item(slot, with_hint("Reject", shortcut_hint(Shortcut::Flag, 2)),
                      photo_action::SetFlag{photo, PickFlag::Reject});
    menu_command_item(slot, with_hint("None", shortcut_hint(Shortcut::Flag, 0)), photo_action::SetFlag{photo, PickFlag::None});
}

void rating_menu_items(std::optional<PhotoAction>& slot, std::int64_t photo) {
    // Runs from 5 down to 1 and stops when `n` reaches 0, before the unsigned counter could wrap.
    // The entries read "5 stars" down to "1 star"; rating 0 is added below as "None".
    for (std::uint8_t n = 5; n >= 1; --n)
        menu_command_item(slot, with_hint(fmt::format("{} star{}", n, n == 1 ? "" : "s"), shortcut_hint(Shortcut::Rating, n)),
                          photo_action::SetRating{photo, n});
    menu_command_item(slot, with_hint("None", shortcut_hint(Shortcut::Rating, 0)), photo_action::SetRating{photo, 0});
}

void color_label_menu_items(std::optional<PhotoAction>& slot, std::int64_t photo) {
    // LABEL_COLORS and LABEL_NAMES are read in parallel, so an entry added to one needs its name
    // at the same index in the other. The stored action carries the color's key, not its display
    // name.
    for (std::size_t i = 0; i < std::size(LABEL_COLORS); ++i) {
        const std::string_view key = LABEL_COLORS[i].key;
        menu_command_item(slot, with_hint(LABEL_NAMES[i], shortcut_hint(Shortcut::ColorLabel, 0, key)),
                          photo_action::SetColorLabel{std::string(key), photo});
    }
    menu_command_item(slot, "None", photo_action::SetColorLabel{"", photo});
}

void photo_organize_submenus(std::int64_t photo, std::optional<PhotoAction>& slot) {
    gui::submenu("Rating", [&] { rating_menu_items(slot, photo); });
    gui::submenu("Flag", [&] { flag_menu_items(slot, photo); });
    gui::submenu("Color label", [&] { color_label_menu_items(slot, photo); });
    menu_command_item(slot, with_hint("Toggle favorite", shortcut_hint(Shortcut::Favorite)), photo_action::ToggleFavorite{photo});
}

void external_editor_menu(std::int64_t photo, std::span<const Editor> editors, ExternalEditorChoice& choice) {
    // Returns before the separator, so a menu without editors does not end in a stray line.
    if (editors.empty()) return;
    ImGui::Separator();
    for (std::size_t i = 0; i < editors.size(); ++i) {
        // ImGui tells entries apart by label; the index keeps two editors with the same name
        // distinct.
        ImGui::PushID(static_cast<int>(i));
        // The editor is passed on as its index in `editors`, so whoever handles the choice must
        // look it up in the same list.
        if (menu_button("Edit in " + editors[i].name + "\u2026")) choice = {true, photo, i};
        ImGui::PopID();
    }
}

void photo_context_menu(std::int64_t photo, bool paste_enabled, std::uint64_t selected,
                        std::span<const Editor> editors, std::optional<PhotoAction>& slot) {
    namespace act = photo_action;
    // The count leaves out one photo, the source of the edits: 3 selected reads "Sync edits to 2
    // photos". The test keeps the unsigned value from wrapping when nothing is selected, and the
    // entry is enabled from 2 on.
    const std::uint64_t others = selected > 0 ? selected - 1 : 0;
    menu_command_item(slot, "Copy edits", act::CopyEdits{photo});
    menu_command_item(slot, "Paste edits", act::PasteEdits{photo}, paste_enabled);
    menu_command_item(slot, fmt::format("Sync edits to {} photos\u2026", others), act::SyncEdits{photo}, selected >= 2);
    ImGui::Separator();
    photo_organize_submenus(photo, slot);
    ImGui::Separator();
    menu_command_item(slot, "Export\u2026", act::ExportToFolder{photo});
    ExternalEditorChoice choice;
    external_editor_menu(photo, editors, choice);
    // The editor entries report through `choice`, which is turned into an action here so that the
    // caller has only the slot to look at.
    if (choice.chosen) slot = act::OpenInEditor{choice.photo, choice.editor};
}

void context_menu(const gui::Response& cell, std::int64_t photo, bool has_copied_edits, std::uint64_t selected,
                  std::span<const Editor> editors, std::optional<PhotoAction>& slot) {
    // Keyed by the cell's own id, so the menu stays open while its cell scrolls.
    ImGui::PushID(static_cast<int>(cell.id));
    gui::context_menu("photo-context-menu", [&] { photo_context_menu(photo, has_copied_edits, selected, editors, slot); });
    ImGui::PopID();
}

}  // namespace vantorel::ui::views
