/*
 * Draws the picker for an asset parameter: a caption row with buttons, and a grid of tiles.
 * caption_row places picker_bar, and asset_grid lays out its rows through grid_row and draw_tile.
 * A choice travels outward through PickerSlots or the picked argument, where an empty string
 * clears the value and an unset optional means that nothing was chosen. The chosen group is kept
 * in the interface's memory under the section's id, from where stored_group reads it. Tile
 * pictures come from the AssetCache, and load_job makes a thumbnail and sends it as a message.
 */
#include "vantorel/ui/views/edit/asset_picker.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "vantorel/codecs/color/lut.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views::asset_picker {

namespace {

using gui::Rgba;
using theme::Metrics;
using theme::TextStyle;

constexpr std::array<std::string_view, 8> kPictureExtensions{"png", "jpg", "jpeg", "tif", "tiff", "webp", "heic", "psd"};

// A regular file (links followed) whose extension is one of the pictures'.
bool picture_file(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // The extension includes its dot, so size 0 means none and size 1 a bare trailing dot.
    if (ext.size() < 2) return false;
    ext.erase(0, 1);
    // The unsigned char parameter matters, since tolower is undefined for negative char values.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::ranges::find(kPictureExtensions, ext) == kPictureExtensions.end()) return false;
    // The overload with an error code turns a failed lookup into false instead of an exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

dialogs::Filter add_filter(bool lut) {
    if (lut) return {std::string(kLutFilter), {"cube"}};
    return {std::string(kImageFilter), {"jpg", "jpeg", "png"}};
}

// "Add…": one file from disk. A LUT is read first and picked only when it parses.
void add_from_disk(bool lut, PickerSlots& slots) {
    auto chosen = dialogs::pick_file(std::nullopt, add_filter(lut));
    if (!chosen) {
        slots.status = std::move(chosen.error());
        return;
    }
    // Two cases are told apart: an error goes to status above, while a dialog closed without a
    // choice leaves slots as they were.
    if (!*chosen) return;
    std::string path = utf8_lossy((*chosen)->native());
    if (lut) {
        auto table = codecs::lut::read_cube_file(**chosen);
        if (!table) {
            slots.status = could_not_read_text(path, table.error().message());
            return;
        }
    }
    slots.picked = std::move(path);
}

// The widths the picker bar takes, its gaps included.
float picker_bar_width(const PickerSlots& slots) {
    // Must repeat the conditions of picker_bar, or caption_row would reserve the wrong width.
    float width = widgets::theme_button_size(kAdd).x;
    if (!slots.current_value.empty()) width += kBarGap + widgets::theme_button_size(kClear).x;
    if (slots.groups.size() >= 2) width += kBarGap + kGroupComboWidth;
    return width;
}

// The group drop-down, as high as the buttons beside it; a changed group is stored.
void group_drop_down(gui::Gui& gui, PickerSlots& slots) {
    const std::string shown = slots.current_group.empty() ? std::string(kAll) : slots.current_group;
    theme::want_glyphs(shown);
    ImGui::PushFont(theme::font_at(TextStyle::Small));
    const float pad_y = std::max(0.0f, (Metrics::button_height - ImGui::GetFontSize()) / 2);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
    ImGui::SetNextItemWidth(kGroupComboWidth);
    std::string group = slots.current_group;
    const std::string id = "##" + std::string(kGroupCombo);
    const bool open = ImGui::BeginCombo(id.c_str(), shown.c_str());
    // Popped before the menu's rows are drawn, so the taller padding applies to the closed box
    // alone.
    ImGui::PopStyleVar();
    if (open) {
        group_menu(slots.groups, group);
        ImGui::EndCombo();
    }
    ImGui::PopFont();
    // group_menu worked on a copy, so a change can be seen here, and memory is written just when
    // there is one.
    if (group == slots.current_group) return;
    slots.current_group = group;
    gui.memory().insert<std::string>(slots.section_id, std::move(group));
}

ImVec2 offset(ImVec2 p, float d) { return ImVec2(p.x + d, p.y + d); }

// The label inside a tile without a picture shown: a LUT row's at the left, a picture tile's centred.
void tile_label(ImDrawList* list, const gui::Response& r, std::string_view label, bool lut, Rgba colour) {
    const TextStyle style = lut ? TextStyle::Small : TextStyle::Badge;
    const float inset = lut ? kLutLabelInset : 2.0f;
    theme::want_glyphs(label);
    // The inset is taken off both sides, and a tile narrower than that gives width 0, not a
    // negative one.
    const std::string shown = gui::elide(style, label, std::max(0.0f, r.size().x - 2 * inset));
    const ImVec2 m = theme::measure(style, shown);
    const float y = (r.min.y + r.max.y - m.y) / 2;
    const float x = lut ? r.min.x + kLutLabelInset : (r.min.x + r.max.x - m.x) / 2;
    theme::draw_text(list, ImVec2(x, y), style, shown, colour);
}

void draw_tile(gui::Gui& gui, const gui::Response& r, const AssetEntry& entry, bool lut, bool selected,
               const theme::Palette& palette, AssetCache& cache) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const Rgba fill = selected && lut ? palette.accent_soft : palette.field;
    list->AddRectFilled(r.min, r.max, gui::to_toolkit(fill), kTileRadius);
    std::optional<AssetTexture> texture;
    if (entry.picture) texture = cache.get_or_load(gui, *entry.picture);
    // The label stands in when there is no picture or its texture has no id.
    if (texture && texture->id) {
        // One pixel is left free on each side for the border, and the radius shrinks by the same
        // amount.
        const ImVec2 min = offset(r.min, 1), max = offset(r.max, -1);
        const UvRect uv = cover_uv(float(texture->width), float(texture->height), max.x - min.x, max.y - min.y);
        list->AddImageRounded(texture->id, min, max, uv.min, uv.max, IM_COL32_WHITE, kTileRadius - 1);
    } else {
        tile_label(list, r, entry.label, lut, selected ? palette.accent : palette.text);
    }
    // A stroke is centred on its path: the path sits half the width inside the tile's edge.
    if (selected)
        list->AddRect(offset(r.min, 0.5f), offset(r.max, -0.5f), gui::to_toolkit(palette.accent), kTileRadius,
                      ImDrawFlags_None, 2.0f);
    else
        list->AddRect(r.min, r.max, gui::to_toolkit(r.hovered ? palette.border_strong : palette.border), kTileRadius,
                      ImDrawFlags_None, 1.0f);
}

}  // namespace

void load_job(const std::string& path, const AssetSender& tx) {
    AssetMsg msg{path, std::nullopt};
    // The message goes out even without a picture, so the receiver learns that this path has been
    // tried.
    if (picture_file(path))
        if (auto thumb = codecs::load_thumbnail(path, kThumbnailSide)) msg.picture = std::move(*thumb);
    tx.send(std::move(msg));
}

bool lut_list(std::string_view kind) { return kind == "lut"; }

std::string add_hover_text(std::string_view kind) {
    return fmt::format("Add a {} from disk", lut_list(kind) ? ".cube file" : "picture");
}

std::string clear_hover_text(std::string_view caption) { return "No " + ascii_lower(caption); }

std::string could_not_read_text(std::string_view path, std::string_view error) {
    return fmt::format("Could not read {}: {}", path, error);
}

// LUTs get two columns of fixed height, pictures four at 3:2, so a tile 90 wide is 60 high. In a
// narrow panel kMinTile wins, and the row can be wider than the space.
GridShape grid_shape(std::string_view kind, float available_width) {
    const bool lut = lut_list(kind);
    const int columns = lut ? 2 : 4;
    const float width = std::max(kMinTile, (available_width - kTileGap * float(columns - 1)) / float(columns));
    return {columns, width, lut ? kLutTileHeight : width * 2 / 3, lut};
}

// Gives the centred part of the picture that fills the area without distortion. A 200 by 100
// picture in a square has picture 2 and area 1, so keep is 0.5 and u runs from 0.25 to 0.75, with
// the full height.
UvRect cover_uv(float tex_w, float tex_h, float w, float h) {
    // Written as a negation so that NaN is caught along with zero and negative sizes, before the
    // divisions.
    if (!(tex_w > 0 && tex_h > 0 && w > 0 && h > 0)) return {};
    const float picture = tex_w / tex_h, area = w / h;
    if (picture > area) {
        const float keep = area / picture;  // of the picture's width
        return {ImVec2(0.5f - keep / 2, 0), ImVec2(0.5f + keep / 2, 1)};
    }
    const float keep = picture / area;  // of its height
    return {ImVec2(0, 0.5f - keep / 2), ImVec2(1, 0.5f + keep / 2)};
}

// No stored value reads as an empty string, which stands for all groups.
std::string stored_group(gui::Gui& gui, ImGuiID section_id) {
    const std::string* group = gui.memory().get<std::string>(section_id);
    return group ? *group : std::string();
}

void caption_row(gui::Gui& gui, std::string_view caption, const theme::Palette& palette, std::string_view kind,
                 PickerSlots& slots) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const float bar = picker_bar_width(slots);
    theme::want_glyphs(caption);
    // A caption too long for the room beside the buttons is cut, so that they stay in the row.
    const std::string shown = gui::elide(TextStyle::Small, caption, std::max(0.0f, right - bar - kBarGap - start.x));
    const ImVec2 m = theme::measure(TextStyle::Small, shown);
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(start.x, start.y + (Metrics::button_height - m.y) / 2),
                     TextStyle::Small, shown, palette.text);
    // The bar sits at the right edge, but no closer to the caption than kBarGap. With 300 of room,
    // a bar of 120 and a gap of 8, the caption may take 172 and the bar starts at 180.
    const float bar_x = std::max(start.x + m.x + kBarGap, right - bar);
    ImGui::SetCursorScreenPos(ImVec2(bar_x, start.y));
    picker_bar(gui, caption, palette, kind, slots);
}

void picker_bar(gui::Gui& gui, std::string_view caption, const theme::Palette& palette, std::string_view kind,
                PickerSlots& slots) {
    // The section's id replaces the inherited id stack, so equal button labels in two sections
    // stay distinct.
    ImGui::PushOverrideID(slots.section_id);
    if (widgets::theme_button(kAdd, false, palette).clicked) add_from_disk(lut_list(kind), slots);
    gui::hover_text(add_hover_text(kind));
    if (!slots.current_value.empty()) {
        ImGui::SameLine(0, kBarGap);
        if (widgets::theme_button(kClear, false, palette).clicked) slots.picked = std::string();
        gui::hover_text(clear_hover_text(caption));
    }
    if (slots.groups.size() >= 2) {
        ImGui::SameLine(0, kBarGap);
        group_drop_down(gui, slots);
    }
    ImGui::PopID();
}

void group_menu(std::span<const std::string> groups, std::string& current_group) {
    if (ImGui::Selectable(std::string(kAll).c_str(), current_group.empty())) current_group.clear();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        theme::want_glyphs(groups[i]);
        // Numbered ids keep a group whose name equals the first entry's label apart from it.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(groups[i].c_str(), current_group == groups[i])) current_group = groups[i];
        ImGui::PopID();
    }
}

void asset_grid(gui::Gui& gui, std::span<const AssetEntry> entries, std::string_view kind,
                std::string_view current_value, const theme::Palette& palette, AssetCache& cache,
                std::optional<std::string>& picked) {
    const GridShape shape = grid_shape(kind, ImGui::GetContentRegionAvail().x);
    const auto columns = static_cast<std::size_t>(shape.columns);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kTileGap, kTileGap));
    // The last row may be short: ten pictures in four columns give rows of 4, 4 and 2. The row's
    // first index is pushed as an id, which keeps the equal tile ids of different rows apart.
    for (std::size_t first = 0; first < entries.size(); first += columns) {
        const auto row = entries.subspan(first, std::min(columns, entries.size() - first));
        ImGui::PushID(static_cast<int>(first));
        if (const auto hit = grid_row(gui, row, shape, current_value, palette, cache)) picked = row[*hit].value;
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
}

std::optional<std::size_t> grid_row(gui::Gui& gui, std::span<const AssetEntry> row, const GridShape& shape,
                                    std::string_view current_value, const theme::Palette& palette,
                                    AssetCache& cache) {
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) ImGui::SameLine(0, kTileGap);
        ImGui::PushID(static_cast<int>(i));
        const gui::Response r = gui::allocate_exact("##tile", ImVec2(shape.tile_width, shape.tile_height));
        ImGui::PopID();
        // A tile scrolled out of view has already taken its space, so the layout stays the same,
        // but its picture is not requested from the cache.
        if (!ImGui::IsItemVisible()) continue;
        draw_tile(gui, r, row[i], shape.lut, row[i].value == current_value, palette, cache);
        // A picture tile shows no label once its texture is drawn, so the name goes into the hover
        // text.
        if (!shape.lut) gui::hover_text(row[i].label);
        if (r.clicked) clicked = i;
    }
    return clicked;
}

}  // namespace vantorel::ui::views::asset_picker
