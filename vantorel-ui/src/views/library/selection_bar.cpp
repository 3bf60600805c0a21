/*
 * Draws the bar of commands for the selected photos, and a smaller bar with just the album
 * buttons. Most buttons call the App at once in the frame of the click; adding to an album goes
 * through a popup, and renaming goes through App::rename_template, which opens the rename window.
 * BarRow lays out the items and is told the height of each before it is drawn.
 */
#include "vantorel/ui/views/library/selection_bar.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/album_ui.hpp"
#include "vantorel/ui/views/library/bar_row.hpp"

namespace vantorel::ui::views {

namespace {

using theme::Metrics;
using theme::TextStyle;

// The plain album that is the grid source and that App::albums still lists.
std::optional<std::int64_t> plain_album_source(const App& app) {
    const auto* album = std::get_if<catalog::source::Album>(&app.query.source);
    if (!album) return std::nullopt;
    const auto listed = std::ranges::find(app.albums, album->id, &catalog::AlbumEntry::id);
    // An album with a filter is not plain, and one no longer in the list can't be a target for
    // removal.
    if (listed == app.albums.end() || listed->filter) return std::nullopt;
    return album->id;
}

}  // namespace

std::string selection_count_text(std::size_t count) { return fmt::format("{} selected", count); }

void add_to_album_menu(App& app) {
    // The album list changes with the click's reload: the choice runs after the loop.
    std::optional<std::int64_t> chosen;
    for (const catalog::AlbumEntry& album : app.albums) {
        if (album.filter) continue;
        theme::want_glyphs(album.name);
        const char* id = reinterpret_cast<const char*>(&album.id);
        // The raw bytes of the album id form the ImGui id, so two albums with the same name remain
        // separate menu items.
        ImGui::PushID(id, id + sizeof album.id);
        if (ImGui::MenuItem(album.name.c_str())) chosen = album.id;
        ImGui::PopID();
        if (chosen) break;
    }
    ImGui::Separator();
    // The arguments mean not smart, and add the selection, in the order run_sidebar_intent passes
    // them.
    if (ImGui::MenuItem("New album with selection\u2026")) app.open_new_album_dialog(false, true);
    if (chosen) app.add_selection_to_album(*chosen);
}

void selection_bar(App& app, std::size_t count, const theme::Palette& p) {
    BarRow row(Metrics::row_height);
    const std::string text = selection_count_text(count);
    row.next(theme::measure(TextStyle::Body, text).y);
    widgets::label(text, TextStyle::Body, p.text_dim);
    const auto button = [&](std::string_view label, bool selected = false) {
        // Has to run before the button, since it prepares the place the button takes.
        row.next(Metrics::button_height);
        return widgets::theme_button(label, selected, p).clicked;
    };
    const auto command = [&](std::string_view label) { return button(widgets::shortcut_text_for_windows(label)); };
    if (button("Add to album")) ImGui::OpenPopup(kAddToAlbumMenu);
    gui::popup_menu(kAddToAlbumMenu, [&] { add_to_album_menu(app); });
    album_ui::album_buttons(row, app, p);
    // The button sits behind the &&, so it is drawn only while a plain album is the source.
    if (const auto album = plain_album_source(app); album && button("Remove from album"))
        app.remove_selection_from_album(*album);
    if (command("Stack \u2318G")) app.stack_selected(true);
    if (command("Unstack \u21E7\u2318G")) app.stack_selected(false);
    if (command("Virtual copy \u2318'")) app.create_virtual_copy();
    // Filling the template is what opens the rename window, and the text is its starting pattern.
    if (button("Rename\u2026 F2")) app.rename_template = "{name}";
    if (command("Trash \u232B")) app.trash_selected(true);
    // Copied before the button, so that label, highlight and the toggled value agree within the
    // frame.
    const bool open = app.query.stacks_open;
    if (button(open ? "Close stacks" : "Open stacks", open)) {
        app.query.stacks_open = !open;
        // The photo list depends on the query, so it is loaded again after the change.
        app.reload_photos();
    }
}

void album_bar(App& app, const theme::Palette& p) {
    BarRow row(Metrics::row_height);
    album_ui::album_buttons(row, app, p);
}

}  // namespace vantorel::ui::views
