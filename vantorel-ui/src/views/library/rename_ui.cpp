/*
 * Lets the user type a rename pattern, previews the resulting names and hands the confirmed ones
 * to App::rename_photos. App::rename_template holds the pattern and doubles as the window's open
 * flag. Each frame rename_photos_window takes the pattern out, refreshes the cached previews,
 * draws the body and puts the pattern back if the window stays open. Confirmation is possible only
 * when there are targets and every one of them got a name.
 */
#include "vantorel/ui/views/library/rename_ui.hpp"

#include <fmt/format.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantorel/catalog/rename.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/library_window.hpp"

namespace vantorel::ui::views {

namespace {

using theme::TextStyle;

void cell(std::string_view text, gui::Rgba colour) { widgets::label(text, TextStyle::Body, colour); }

}  // namespace

// Returns true when the names were computed anew and false when the cache still fits. The cache is
// keyed on the pattern and on the full target records, so a changed record refreshes it as much as
// a changed selection.
bool refresh_rename_previews(RenamePreviews& previews, std::string_view pattern,
                             std::span<const catalog::PhotoRecord> photos, std::span<const std::int64_t> ids) {
    const std::unordered_set<std::int64_t> wanted(ids.begin(), ids.end());
    const auto is_target = [&](const catalog::PhotoRecord& p) { return wanted.contains(p.id); };
    // Compared where they lie, so that an unchanged frame copies nothing.
    if (previews.computed && previews.pattern == pattern) {
        std::size_t n = 0;
        bool same = true;
        for (const catalog::PhotoRecord& p : photos) {
            if (!is_target(p)) continue;
            // The size test comes first, so a target beyond the cached ones never indexes past the
            // end.
            if (n == previews.targets.size() || previews.targets[n] != p) {
                same = false;
                break;
            }
            ++n;
        }
        // Catches targets that fell away at the end: with A, B and C cached and only A and B left,
        // the loop finds no difference but n is 2, not 3.
        if (same && n == previews.targets.size()) return false;
    }
    previews.pattern = std::string(pattern);
    // Targets follow the order of photos, not of ids. That order gives each one the index passed
    // to the preview, counted from 0.
    previews.targets.clear();
    for (const catalog::PhotoRecord& p : photos)
        if (is_target(p)) previews.targets.push_back(p);
    theme::want_glyphs(pattern);
    previews.names.clear();
    previews.names.reserve(previews.targets.size());
    for (std::size_t i = 0; i < previews.targets.size(); ++i) {
        previews.names.push_back(catalog::rename::preview(pattern, previews.targets[i], i));
        // Every name is computed, since rename_allowed needs them all, but glyphs are requested
        // just for the rows the table can show.
        if (i < kRenamePreviewRows) {
            theme::want_glyphs(previews.targets[i].name);
            theme::want_glyphs(previews.names.back() ? *previews.names.back() : previews.names.back().error());
        }
    }
    // Set last, and needed apart from the contents, because an empty target list is a valid cached
    // result too.
    previews.computed = true;
    return true;
}

std::string rename_button_text(std::size_t targets) { return fmt::format("Rename {} photos", targets); }
std::string rename_more_text(std::size_t more) { return fmt::format("\u2026 and {} more", more); }

// all_of is true for an empty list, so the test for no targets has to stand on its own.
bool rename_allowed(const RenamePreviews& previews) {
    return !previews.targets.empty() &&
           std::ranges::all_of(previews.names, [](const auto& name) { return name.has_value(); });
}

// Edits the pattern in place and returns true in the frame the rename is confirmed. The previews
// are read only, so they still show the pattern from before this frame's edit.
bool rename_window_body(std::string& pattern, const RenamePreviews& previews, const theme::Palette& p) {
    widgets::label(kRenameHelp, TextStyle::Body, p.text_dim, 0.0f);
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##pattern", &pattern);
    for (std::size_t i = 0; i < kRenameTokens.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        // A token goes to the end of the pattern, wherever the text cursor was.
        if (ImGui::SmallButton(kRenameTokens[i])) pattern += kRenameTokens[i];
    }
    ImGui::Separator();

    const std::size_t shown = std::min(previews.targets.size(), kRenamePreviewRows);
    // The names share the width evenly, so that a longer new name never waits a frame for room.
    if (shown > 0 && ImGui::BeginTable("##previews", 3)) {
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("arrow", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("new name", ImGuiTableColumnFlags_WidthStretch);
        for (std::size_t i = 0; i < shown; ++i) {
            const catalog::PhotoRecord& target = previews.targets[i];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            cell(target.name, p.text);
            ImGui::TableNextColumn();
            cell("\u27A1", p.text_dim);
            ImGui::TableNextColumn();
            const auto& name = previews.names[i];
            // The preview name has no extension; the photo's own is added for display. On failure
            // the same cell shows the error text instead.
            if (name) cell(*name + "." + target.ext, p.text);
            else cell(name.error(), kRenameErrorColour);
        }
        ImGui::EndTable();
    }
    // The test also guards the unsigned subtraction, which would wrap to a huge number with fewer
    // targets than rows.
    if (previews.targets.size() > kRenamePreviewRows)
        widgets::label(rename_more_text(previews.targets.size() - kRenamePreviewRows), TextStyle::Body, p.text_dim);

    // Read once, so that BeginDisabled and EndDisabled stay paired.
    const bool allowed = rename_allowed(previews);
    if (!allowed) ImGui::BeginDisabled();
    const bool confirmed = ImGui::Button(rename_button_text(previews.targets.size()).c_str());
    if (!allowed) ImGui::EndDisabled();
    return confirmed && allowed;
}

void rename_photos_window(gui::Gui&, App& app, const theme::Palette& p) {
    if (!app.rename_template) return;
    // Taken out of the App for the length of the frame. Unless it is put back at the end, the
    // window is gone in the next frame.
    std::string pattern = std::move(*app.rename_template);
    app.rename_template.reset();
    // The previews stand for the pattern as the frame found it; an edit shows in the next frame.
    refresh_rename_previews(app.rename_previews, pattern, app.photos, app.selected_ids());

    bool open = true, confirmed = false;
    if (begin_library_window(kRenameWindow, kRenameWidth, &open))
        confirmed = rename_window_body(pattern, app.rename_previews, p);
    ImGui::End();

    if (confirmed) {
        std::vector<catalog::rename::RenameItem> items;
        const RenamePreviews& previews = app.rename_previews;
        // Names and targets are parallel, so index i joins a photo's id to its new name. The check
        // keeps the dereference valid on its own, without leaning on rename_allowed.
        for (std::size_t i = 0; i < previews.targets.size(); ++i)
            if (previews.names[i]) items.push_back({previews.targets[i].id, *previews.names[i]});
        app.rename_photos(std::move(items));
        // Leaves before the pattern is put back, which closes the window after a confirmed rename.
        return;
    }
    if (open) app.rename_template = std::move(pattern);
}

}  // namespace vantorel::ui::views
