/*
 * Shows the window in which edits of one photo are picked and copied to the other selected photos.
 * It is open as long as app.sync_source holds a recipe, and the ticked tools live there as keys,
 * so they last from frame to frame. The body changes the keys and returns a choice; the window
 * acts on it only after drawing has ended, and syncing, cancelling and closing all empty the
 * source.
 */
#include "vantorel/ui/views/edit/sync_edits_window.hpp"

#include <algorithm>
#include <cfloat>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views {
namespace {

using theme::TextStyle;

void label(std::string_view text, TextStyle style, gui::Rgba colour, bool wrap = false) {
    ImGui::PushFont(theme::font_at(style));
    ImGui::PushStyleColor(ImGuiCol_Text, gui::to_toolkit_vec(colour));
    // A wrap position of 0 makes ImGui break the lines at the edge of the window's content.
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

bool holds(const std::vector<std::string>& keys, std::string_view key) { return std::ranges::find(keys, key) != keys.end(); }

// The button row: choose all or none, cancel, and sync when there is something to sync.
SyncChoice sync_edits_buttons(std::vector<std::string>& keys, std::span<const sync::EditGroup> groups,
                              std::size_t targets, const theme::Palette& p) {
    SyncChoice choice = SyncChoice::None;
    // Only the counts are compared, which takes the keys to be without duplicates and to come from
    // these groups.
    const bool all = keys.size() == groups.size();
    if (widgets::theme_button(all ? "Choose none" : "Choose all", false, p).clicked) {
        // Clearing serves both cases: choosing all then fills the keys again in the order of the
        // groups, without duplicates.
        keys.clear();
        if (!all)
            for (const sync::EditGroup& g : groups) keys.push_back(g.key);
    }
    ImGui::SameLine();
    if (widgets::theme_button("Cancel", false, p).clicked) choice = SyncChoice::Cancel;
    // With nothing ticked or no photo to change, the button is not drawn at all, so Sync cannot be
    // returned.
    if (!keys.empty() && targets > 0) {
        ImGui::SameLine();
        if (widgets::icon_text_button(icons::Icon::None, "Sync", p).clicked) choice = SyncChoice::Sync;
    }
    return choice;
}

}  // namespace

std::string sync_target_line(std::size_t targets) {
    return fmt::format("to {} {}", targets, targets == 1 ? "photo" : "photos");
}

SyncChoice sync_edits_body(std::vector<std::string>& keys, std::span<const sync::EditGroup> groups,
                           std::size_t targets, const theme::Palette& p) {
    label(sync_target_line(targets), TextStyle::Small, p.text_dim);
    // Sections keep the order in which they first occur, and groups of one section need not be
    // next to each other.
    std::vector<std::string_view> sections;
    for (const sync::EditGroup& g : groups)
        if (std::ranges::find(sections, g.section) == sections.end()) sections.push_back(g.section);
    for (const std::string_view section : sections) {
        ImGui::Dummy(ImVec2(0, 4));
        label(section, TextStyle::Fine, p.text_muted);
        for (const sync::EditGroup& g : groups) {
            if (g.section != section) continue;
            bool ticked = holds(keys, g.key);
            // The key as ID keeps checkboxes with equal labels apart.
            ImGui::PushID(g.key.c_str());
            if (ImGui::Checkbox(g.label.c_str(), &ticked)) {
                // Erasing first leaves a ticked key in the list exactly once, at its end.
                std::erase(keys, g.key);
                if (ticked) keys.push_back(g.key);
            }
            ImGui::PopID();
        }
    }
    ImGui::Dummy(ImVec2(0, 4));
    label("A tool chosen here replaces that tool in the other photos. Their other edits stay.", TextStyle::Fine,
          p.text_muted, true);
    ImGui::Dummy(ImVec2(0, 8));
    return sync_edits_buttons(keys, groups, targets, p);
}

void sync_edits_window(gui::Gui&, App& app, const theme::Palette& palette) {
    if (!app.sync_source.recipe) return;
    std::vector<std::int64_t> targets = app.selected_ids();
    // The source photo is no target of its own edits: with it among 5 selected photos, the line
    // reads "to 4 photos".
    std::erase(targets, app.sync_source.photo);
    const std::vector<sync::EditGroup> groups = sync::edit_groups(*app.sync_source.recipe);
    bool open = true;
    SyncChoice choice = SyncChoice::None;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The window is centred only when it appears, so the user can move it afterwards.
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Equal least and greatest widths fix the width, while the height is free to follow the
    // content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kSyncEditsWidth, 0), ImVec2(kSyncEditsWidth, FLT_MAX));
    if (ImGui::Begin(kSyncEditsWindow, &open,
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse))
        choice = sync_edits_body(app.sync_source.keys, groups, targets.size(), palette);
    // ImGui wants End() after each Begin(), even one that returned false.
    ImGui::End();
    if (choice == SyncChoice::Sync) {
        // Moving the source out closes the window and leaves a local copy, so the recipe and the
        // keys stay valid whatever the call does to the app's state.
        const sync::SyncSource source = std::exchange(app.sync_source, {});
        app.apply_edits_to(*source.recipe, source.keys, targets, "Sync edits");
    } else if (choice == SyncChoice::Cancel || !open) {
        app.sync_source = {};
    }
}

}  // namespace vantorel::ui::views
