/*
 * Draws the position label and a sideways scrolling strip of photo cells. filmstrip opens the
 * child window, filmstrip_cells works out which cells are in view, and cell draws each one. The
 * app is read-only during that walk: clicks, menu actions, used thumbnails and missing ones are
 * collected in a FilmstripPass. filmstrip applies them to the app once the child is closed, so the
 * photo list does not change under the loop.
 */
#include "vantorel/ui/views/edit/filmstrip.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/menus/photo_menus.hpp"

namespace vantorel::ui::views {

namespace {

using theme::Palette;
using theme::TextStyle;

constexpr float kPitch = kFilmCellWidth + kFilmSpacing;
const ImVec2 kFilmCell(kFilmCellWidth, kFilmCellHeight);

// The cell's fill inside an outline on its outer `width` pixels, both with corner radius 2:
// filled shapes keep the outline's pixels exact where a wide stroke would blur them.
void cell_frame(ImDrawList* list, ImVec2 min, ImVec2 max, gui::Rgba fill, gui::Rgba outline, float width) {
    list->AddRectFilled(min, max, gui::to_toolkit(outline), 2);
    // The inner corner shrinks with the outline: radius 1 for width 1, square for width 2.
    list->AddRectFilled(ImVec2(min.x + width, min.y + width), ImVec2(max.x - width, max.y - width),
                        gui::to_toolkit(fill), std::max(2 - width, 0.0f));
}

// The edited marker: a disc in the bar's fill ringed in the accent, 8 points into the cell.
void edited_marker(ImDrawList* list, ImVec2 cell, const Palette& p) {
    const ImVec2 centre(cell.x + 8, cell.y + 8);
    list->AddCircleFilled(centre, 4, gui::to_toolkit(p.bar), 16);
    // The ring covers radii 2.25 to 3.75, so it stays within the disc of radius 4 and a thin rim
    // separates it from the thumbnail.
    list->AddCircle(centre, 3, gui::to_toolkit(p.accent), 16, 1.5f);
}

// Draws one cell at the cursor and records its click, thumbnail use or request.
void cell(const gui::TextureRegistry& textures, const App& app, const catalog::PhotoRecord& photo, const Palette& p,
          FilmstripPass& pass) {
    // The ID is hashed from the bytes of the photo's id, not from its index, so a cell keeps its
    // identity when the list is reordered or filtered.
    ImGui::PushID(reinterpret_cast<const char*>(&photo.id), reinterpret_cast<const char*>(&photo.id + 1));
    const gui::Response r = gui::allocate_exact("cell", kFilmCell);
    if (r.clicked) pass.clicked = photo.id;
    context_menu(r, photo.id, app.clipboard.recipe.has_value(), app.selection.size(), app.editor_state.editors,
                 pass.action);
    ImGui::PopID();

    const bool open = app.open_photo_id == photo.id;
    const bool selected = app.selection.contains(photo.id);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The open photo's outline wins over the selected one.
    cell_frame(list, r.min, r.max, p.canvas, open ? p.accent : selected ? p.text_dim : p.border, open || selected ? 2 : 1);
    const bool visible = ImGui::IsRectVisible(r.min, r.max);
    if (auto texture = app.thumb_cache.textures.find(photo.id); texture != app.thumb_cache.textures.end()) {
        // An unknown size counts as 1 by 1 and a zero side as 1, so the scale below never divides
        // by zero.
        const auto size = textures.texture_size(texture->second).value_or(gui::TextureRegistry::Size{1, 1});
        const float w = static_cast<float>(std::max(size.width, 1u)), h = static_cast<float>(std::max(size.height, 1u));
        // The smaller ratio fits the whole picture: 300 by 200 in a space of 90 by 60 is scaled by
        // 0.3. The 4 points leave 2 on each side for the widest outline.
        const float scale = std::min((kFilmCell.x - 4) / w, (kFilmCell.y - 4) / h);
        const ImVec2 centre((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
        const ImVec2 half(w * scale / 2, h * scale / 2);
        list->AddImage(texture->second, ImVec2(centre.x - half.x, centre.y - half.y),
                       ImVec2(centre.x + half.x, centre.y + half.y));
        // Only a cell really on screen counts as using its thumbnail or asks for a missing one;
        // the extra cell at the end of the range does neither.
        if (visible) pass.touched.push_back(photo.id);
    } else if (visible) {
        pass.requests.emplace_back(photo.id, photo.path);
    }
    // For the open photo the live recipe is asked as well, so the marker does not depend on the
    // catalog record alone.
    if (photo.edited || (open && app.recipe.is_edited())) edited_marker(list, r.min, p);
}

}  // namespace

// The position counts from 1; 0 means that no photo is open or that the open one is not in the
// list, as in "0 / 120".
std::string filmstrip_position(const App& app) {
    std::size_t position = 0;
    if (app.open_photo_id) {
        auto it = std::ranges::find(app.photos, *app.open_photo_id, &catalog::PhotoRecord::id);
        if (it != app.photos.end()) position = static_cast<std::size_t>(it - app.photos.begin()) + 1;
    }
    return fmt::format("{} / {}", position, app.photos.size());
}

void filmstrip_cells(const gui::TextureRegistry& textures, const App& app, const Palette& palette,
                     FilmstripPass& pass) {
    const std::size_t count = app.photos.size();
    if (count == 0) return;
    // Only the cells in view are laid out, from the first visible one: a long list's far end lies
    // beyond exact float positions.
    const double scroll = ImGui::GetScrollX();
    const double view = ImGui::GetWindowWidth();
    // With a pitch of 100, scroll 250 and view 400, first is 2 and last is 8, so cells 2 to 7 are
    // laid out. The limits keep both within the list if the scroll position is still that of a
    // longer one.
    const std::size_t first = std::min(count - 1, static_cast<std::size_t>(std::floor(scroll / kPitch)));
    const std::size_t last = std::min(count, static_cast<std::size_t>(std::ceil((scroll + view) / kPitch)) + 1);
    const ImVec2 window = ImGui::GetWindowPos();
    // The scroll is subtracted in double, so only a small offset near the window is narrowed to
    // float.
    const double left = static_cast<double>(first) * kPitch - scroll;
    for (std::size_t i = first; i < last; ++i) {
        const double x = left + static_cast<double>(i - first) * kPitch;
        ImGui::SetCursorScreenPos(ImVec2(window.x + static_cast<float>(x), window.y));
        cell(textures, app, app.photos[i], palette, pass);
    }
}

void filmstrip(gui::Gui& gui, App& app, const Palette& palette) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetContentRegionAvail().y;
    // The label sits level with the middle of the cells.
    const std::string position = filmstrip_position(app);
    const ImVec2 m = theme::measure(TextStyle::Small, position);
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(start.x, start.y + std::round((kFilmCell.y - m.y) / 2)),
                     TextStyle::Small, position, palette.text_muted);
    ImGui::SetCursorScreenPos(ImVec2(start.x + m.x + kFilmLabelGap, start.y));

    FilmstripPass pass;
    // The last cell has no spacing after it: three cells of 90 with 10 between them take 290. An
    // empty list takes 0.
    const double total = static_cast<double>(app.photos.size()) * kPitch - (app.photos.empty() ? 0 : kFilmSpacing);
    // Only visible cells are laid out, so ImGui cannot work out the scroll range from them and
    // needs the full width before the child begins.
    ImGui::SetNextWindowContentSize(ImVec2(static_cast<float>(total), kFilmCell.y));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoSavedSettings;
    const bool open = ImGui::BeginChild(kFilmCellsId, ImVec2(ImGui::GetContentRegionAvail().x, height), false, flags);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    if (open) {
        // The wheel moves the strip sideways: it has no other direction to go.
        const ImGuiIO& io = ImGui::GetIO();
        if (ImGui::IsWindowHovered() && io.MouseWheel != 0 && !io.KeyCtrl)
            ImGui::SetScrollX(ImGui::GetScrollX() - io.MouseWheel * kPitch);
        filmstrip_cells(gui.textures(), app, palette, pass);
    }
    ImGui::EndChild();

    // From here on the app may change. The paths can be moved out because the pass ends with this
    // function.
    for (std::int64_t id : pass.touched) app.thumb_cache.touch(id);
    for (auto& [id, path] : pass.requests) app.request_thumbnail(id, std::move(path));
    if (pass.clicked) app.click_photo(*pass.clicked, gui.input().modifiers);
    if (pass.action) app.run_photo_action(std::move(*pass.action));
}

}  // namespace vantorel::ui::views
