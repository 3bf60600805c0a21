// The asset section of a tool card: the caption row and the grouped tiles of one asset parameter,
// and what a choice does to the tool.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/asset_picker.hpp"

namespace vantorel::ui::views::asset_picker {

namespace {

using theme::TextStyle;

// Below the section, before the next row.
constexpr float kAfterSection = 4;
// Between the caption row and the tiles.
constexpr float kCaptionGap = 4;

ImGuiID id_of(std::string_view prefix, std::string_view tool) {
    return ImHashStr(tool.data(), tool.size(), ImHashStr(prefix.data(), prefix.size()));
}

std::string current_value(const json::Object& params, std::string_view key) {
    const json::Value* v = params.find(key);
    const std::string* text = v ? v->as_string() : nullptr;
    return text ? *text : std::string();
}

// The height the tiles take in `width`, gaps between rows included.
float grid_height(std::string_view kind, std::size_t count, float width) {
    const GridShape shape = grid_shape(kind, width);
    const auto rows = (count + static_cast<std::size_t>(shape.columns) - 1) / static_cast<std::size_t>(shape.columns);
    if (rows == 0) return 0;
    return float(rows) * shape.tile_height + float(rows - 1) * kTileGap;
}

// The tiles inside their scroll area; the clicked tile's value.
void tiles(gui::Gui& gui, App& app, std::string_view tool, std::string_view kind, std::span<const AssetEntry> shown,
           std::string_view current, const theme::Palette& palette, std::optional<std::string>& picked) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = std::min(kGridMaxHeight, std::ceil(grid_height(kind, shown.size(), width)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    const bool open = ImGui::BeginChild(grid_id(tool), ImVec2(width, height), false, ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (open) asset_grid(gui, shown, kind, current, palette, app.picture_cache, picked);
    ImGui::EndChild();
}

// What a chosen value does before it is stored: the asset resident at once, the tool made visible,
// a built-in overlay placed.
void apply_choice(App& app, std::string_view kind, const std::string& chosen, json::Object& params) {
    if (chosen.empty()) return;
    if (app.engine)
        if (const auto gpu = gpu_asset_kind(kind)) (void)app.engine->load_asset(app.render_assets, *gpu, chosen, app.asset_cache);
    if (const json::Value* amount = params.find("amount"))
        if (const json::Number* n = amount->as_number(); n && n->to_f64() == 0)
            params.insert_or_assign("amount", json::Value(100.0));
    if (kind == "overlay" && !std::filesystem::path(chosen).is_absolute()) overlay_defaults(chosen, params);
}

// The stored value as a choice: a path only while the engine would open it (a regular file of the
// kind's extension), so a recipe naming anything else shows no tile of it.
std::string_view offered_value(const App& app, std::string_view kind, std::string_view value) {
    if (!std::filesystem::path(value).is_absolute()) return value;
    const std::optional<std::uint8_t> gpu = gpu_asset_kind(kind);
    if (!gpu || !engine::assets_gpu::find_asset(app.render_assets, *gpu, value)) return {};
    return value;
}

}  // namespace

ImGuiID group_id(std::string_view tool) { return id_of("asset_group", tool); }
ImGuiID grid_id(std::string_view tool) { return id_of("asset_grid", tool); }

std::string nothing_here_text(std::string_view kind) {
    return fmt::format("Nothing here yet. Add a {}.", lut_list(kind) ? ".cube file" : "picture");
}

bool asset_section(gui::Gui& gui, App& app, std::string_view tool, std::string_view key, std::string_view label,
                   json::Object& params, const theme::Palette& palette) {
    const std::optional<std::string_view> kind = asset_kind(tool, key);
    if (!kind) return false;

    PickerSlots slots;
    slots.current_value = current_value(params, key);
    std::vector<AssetEntry> choices = asset_choices(*kind, library_lists(*kind, app.render_assets),
                                                    offered_value(app, *kind, slots.current_value));
    slots.groups = asset_groups(choices);
    slots.section_id = group_id(tool);
    slots.current_group = stored_group(gui, slots.section_id);
    // A stored group gone from the library stays (its note shows) while the drop-down offers
    // another; without the drop-down nothing could lead back, so all are shown again.
    if (slots.groups.size() < 2 && !slots.current_group.empty() &&
        std::ranges::find(slots.groups, slots.current_group) == slots.groups.end()) {
        gui.memory().remove(slots.section_id);
        slots.current_group.clear();
    }

    caption_row(gui, label, palette, *kind, slots);
    if (slots.status) app.status_text = std::move(*slots.status);
    ImGui::Dummy(ImVec2(0, kCaptionGap));

    // A group chosen in the caption row shows from this frame on.
    const std::vector<AssetEntry> shown = group_choices(std::move(choices), slots.current_group);
    if (!shown.empty()) tiles(gui, app, tool, *kind, shown, slots.current_value, palette, slots.picked);
    else widgets::label(nothing_here_text(*kind), TextStyle::Fine, palette.text_muted);
    ImGui::Dummy(ImVec2(0, kAfterSection));

    if (!slots.picked) return false;
    apply_choice(app, *kind, *slots.picked, params);
    params.insert_or_assign(std::string(key), json::Value(std::move(*slots.picked)));
    return true;
}

}  // namespace vantorel::ui::views::asset_picker
