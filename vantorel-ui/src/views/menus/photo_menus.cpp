#include "vantorel/ui/views/menus/photo_menus.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "vantorel/ui/export/ext_editors.hpp"
#include "vantorel/ui/gui/layout.hpp"

namespace vantorel::ui::views {

namespace {

// The colour-label entries: display name, shortcut hint and the stored key.
struct LabelRow {
    std::string_view name, hint, key;
};
constexpr LabelRow kLabelRows[] = {
    {"Red", "6", "red"}, {"Yellow", "7", "yellow"}, {"Green", "8", "green"}, {"Blue", "9", "blue"},
    {"Violet", "Shift+0", "purple"},
};

// A menu button; a click closes the whole menu, submenus and their parents alike.
bool menu_button(std::string_view text) {
    const std::string label(text);
    return ImGui::MenuItem(label.c_str());
}

}  // namespace

void menu_command_item(std::optional<PhotoAction>& slot, std::string_view text, PhotoAction command) {
    if (menu_button(text)) slot = std::move(command);
}

void flag_menu_items(std::optional<PhotoAction>& slot, std::int64_t photo) {
    using catalog::PickFlag;
    menu_command_item(slot, "Pick   P", photo_action::SetFlag{photo, PickFlag::Pick});
    menu_command_item(slot, "Reject   X", photo_action::SetFlag{photo, PickFlag::Reject});
    menu_command_item(slot, "None   U", photo_action::SetFlag{photo, PickFlag::None});
}

void rating_menu_items(std::optional<PhotoAction>& slot, std::int64_t photo) {
    for (std::uint8_t n = 5; n >= 1; --n)
        menu_command_item(slot, fmt::format("{} star{}   {}", n, n == 1 ? "" : "s", n), photo_action::SetRating{photo, n});
    menu_command_item(slot, "None   0", photo_action::SetRating{photo, 0});
}

void color_label_menu_items(std::optional<PhotoAction>& slot, std::int64_t photo) {
    for (const LabelRow& row : kLabelRows)
        menu_command_item(slot, fmt::format("{}   {}", row.name, row.hint),
                          photo_action::SetColorLabel{std::string(row.key), photo});
    menu_command_item(slot, "None", photo_action::SetColorLabel{"", photo});
}

void photo_organize_submenus(std::int64_t photo, std::optional<PhotoAction>& slot) {
    gui::submenu("Rating", [&] { rating_menu_items(slot, photo); });
    gui::submenu("Flag", [&] { flag_menu_items(slot, photo); });
    gui::submenu("Color label", [&] { color_label_menu_items(slot, photo); });
    menu_command_item(slot, "Toggle favorite   L", photo_action::ToggleFavorite{photo});
}

std::vector<std::string> external_editor_names() {
    std::vector<std::string> names;
    auto state = ext_editors::lock_state();
    names.reserve(state->editors.size());
    for (const Editor& editor : state->editors) names.push_back(editor.name);
    return names;
}

void external_editor_menu(std::int64_t photo, ExternalEditorChoice& choice) {
    const std::vector<std::string> names = external_editor_names();
    if (names.empty()) return;
    ImGui::Separator();
    for (std::size_t i = 0; i < names.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (menu_button("Edit in " + names[i] + "\u2026")) choice = {true, photo, i};
        ImGui::PopID();
    }
}

}  // namespace vantorel::ui::views
