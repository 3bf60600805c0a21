#include "vantorel/ui/views/masks/masks_ui.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views {

namespace {

using theme::Palette;
using theme::TextStyle;
using Kind = MaskShape::Kind;

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

std::string tool_label(std::string_view tool) {
    const auto* spec = tools::find(tool);
    return std::string(spec ? spec->label : tool);
}

long rounded(float v) { return std::lround(v); }

// A text at `at` that takes clicks; its response.
gui::Response text_button(const char* id, ImVec2 at, TextStyle style, std::string_view text, gui::Rgba colour) {
    ImGui::SetCursorScreenPos(at);
    const ImVec2 m = theme::measure(style, text);
    const gui::Response r = gui::allocate_exact(id, m);
    theme::draw_text(ImGui::GetWindowDrawList(), r.min, style, text, colour);
    return r;
}

// A "+" style menu button at `at`: opens the popup `menu` on a click.
void menu_button(const char* menu, ImVec2 at, TextStyle style, std::string_view text, gui::Rgba colour) {
    if (text_button(menu, at, style, text, colour).clicked) ImGui::OpenPopup(menu);
}

MaskOp next_op(MaskOp op) {
    switch (op) {
        case MaskOp::Add: return MaskOp::Subtract;
        case MaskOp::Subtract: return MaskOp::Intersect;
        case MaskOp::Intersect: return MaskOp::Add;
    }
    return MaskOp::Add;
}

// The add list's buttons for one combine mode; with the caption between the two groups.
void template_items(App& app, MaskOp op, bool caption, const std::optional<MaskTarget>& target) {
    const auto item = [&](const MaskPartTemplate& t) {
        if (ImGui::MenuItem(std::string(t.name).c_str())) {
            if (target) app.mask_target = *target;
            app.add_mask_part(t, op);
        }
    };
    for (const MaskPartTemplate& t : masks_ui::kind_templates()) item(t);
    if (caption) {
        ImGui::Separator();
        ImGui::PushFont(theme::font_at(TextStyle::Fine));
        ImGui::TextDisabled("Found by the computer");
        ImGui::PopFont();
    }
    for (const MaskPartTemplate& t : masks_ui::object_templates()) item(t);
}

}  // namespace

// ---- Lists and texts ----

namespace masks_ui {

std::vector<MaskEntry> mask_targets(const Recipe& recipe) {
    using K = MaskTarget::Kind;
    std::vector<MaskEntry> out;
    for (const Edit& e : recipe.edits)
        if (e.mask) out.push_back({{K::Edit, e.id}, tool_label(e.tool)});
    for (const Layer& l : recipe.layers)
        for (const Edit& e : l.edits)
            if (e.mask) out.push_back({{K::Edit, e.id}, fmt::format("{} \u203a {}", l.name, tool_label(e.tool))});
    for (const Layer& l : recipe.layers)
        if (l.mask) out.push_back({{K::Layer, l.id}, l.name});
    return out;
}

std::array<MaskPartTemplate, 7> kind_templates() {
    using S = MaskShape;
    return {{
        {S{S::Brush{}}, "Brush"},
        {S{S::Linear{{0.5f, 0.15f}, {0.5f, 0.55f}}}, "Linear gradient"},
        {S{S::Radial{{0.5f, 0.5f}, {0.22f, 0.28f}, 0, 50}}, "Radial gradient"},
        {S{S::Color{{0.18f, 0.18f, 0.18f}, 30, 40}}, "Color range"},
        {S{S::Luma{60, 100, 30}}, "Brightness range"},
        {S{S::Depth{0, 40, 30}}, "Distance range"},
        {S{S::Object{}}, "Click an object"},
    }};
}

std::array<MaskPartTemplate, 14> object_templates() {
    using T = AiTarget;
    const auto ai = [](T target, std::string_view name, bool invert = false) {
        return MaskPartTemplate{MaskShape{MaskShape::Ai{target}}, name, invert};
    };
    return {{
        ai(T::Subject, "Subject"), ai(T::Sky, "Sky"), ai(T::Person, "People"), ai(T::Skin, "Skin"),
        ai(T::Hair, "Hair"), ai(T::Eyes, "Eyes"), ai(T::Lips, "Lips"), ai(T::Water, "Water"),
        ai(T::Plants, "Plants"), ai(T::Building, "Buildings"), ai(T::Vehicle, "Vehicles"),
        ai(T::Mountain, "Mountains"), ai(T::Ground, "Ground"), ai(T::Subject, "Background", true),
    }};
}

std::string badge_text(const Mask& mask) {
    std::vector<std::string> badges;
    if (mask.invert) badges.emplace_back("Inv");
    if (mask.feather > 0) badges.push_back(fmt::format("F {}", rounded(mask.feather)));
    if (mask.density < 100) badges.push_back(fmt::format("D {}", rounded(mask.density)));
    return fmt::format("{}", fmt::join(badges, " \u00b7 "));
}

std::string_view combine_text(MaskOp op) {
    switch (op) {
        case MaskOp::Add: return "+ Add";
        case MaskOp::Subtract: return "\u2212 Sub";
        case MaskOp::Intersect: return "\u00d7 Int";
    }
    return "+ Add";
}

void add_part_menu(App& app) { template_items(app, MaskOp::Add, true, std::nullopt); }

}  // namespace masks_ui

// ---- The section ----

namespace edit_panel {

void layers_tab(App& app, const Palette& palette) {
    space(14);
    masks_section(app, palette);
}

void masks_section(App& app, const Palette& p) {
    if (app.mask_target && !app.recipe.mask_slot(*app.mask_target)) app.mask_target.reset();

    // The heading with the add menu at the row's right end.
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float right = row.x + ImGui::GetContentRegionAvail().x;
    const ImVec2 heading = theme::measure(TextStyle::Overline, "MASKS");
    const ImVec2 plus = theme::measure(TextStyle::Body, "+");
    const float height = std::max(heading.y, plus.y);
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(row.x, row.y + (height - heading.y) / 2), TextStyle::Overline,
                     "MASKS", p.text_muted);
    menu_button("masks-add", ImVec2(right - plus.x, row.y + (height - plus.y) / 2), TextStyle::Body, "+", p.text_muted);
    gui::popup_menu("masks-add", [&] {
        masks_ui::add_part_menu(app);
        ImGui::Separator();
        if (ImGui::MenuItem("Paste mask", nullptr, false, app.mask_clipboard.has_value())) app.paste_mask();
    });
    ImGui::SetCursorScreenPos(row);
    ImGui::Dummy(ImVec2(0, height));
    space(6);

    // The quick-add row.
    {
        const auto kinds = masks_ui::kind_templates();
        const auto objects = masks_ui::object_templates();
        const std::pair<std::string_view, const MaskPartTemplate*> quick[] = {
            {"+ Subject", &objects[0]}, {"+ Sky", &objects[1]},   {"+ People", &objects[2]},
            {"+ Brush", &kinds[0]},     {"+ Linear", &kinds[1]}, {"+ Radial", &kinds[2]},
        };
        gui::WrappingRow wrap(ImVec2(4, 4));
        for (const auto& [text, part] : quick) {
            wrap.place(widgets::theme_button_size(text));
            if (widgets::theme_button(text, false, p).clicked) app.add_mask_part(*part, MaskOp::Add);
        }
        const ImVec2 more = theme::measure(TextStyle::Small, "+ More");
        const ImVec2 at = wrap.place(ImVec2(more.x, theme::Metrics::button_height));
        menu_button("masks-more", ImVec2(at.x, at.y + (theme::Metrics::button_height - more.y) / 2), TextStyle::Small,
                    "+ More", p.text_dim);
        wrap.end();
        gui::popup_menu("masks-more", [&] { masks_ui::add_part_menu(app); });
    }

    for (const masks_ui::MaskEntry& entry : masks_ui::mask_targets(app.recipe)) {
        theme::want_glyphs(entry.title);
        mask_parts(app, entry.target, entry.title, p);
    }
    // The settings of the selected part and of the whole mask follow the blocks once they land.
}

void mask_parts(App& app, const MaskTarget& target, std::string_view title, const Palette& p) {
    const Mask* stored = app.recipe.mask_of(target);
    if (!stored) return;
    Mask copy = *stored;
    const bool selected = app.mask_target == target;
    std::optional<std::string_view> label;
    bool delete_mask = false;
    std::optional<std::size_t> delete_part;

    ImGui::PushID(fmt::format("{}:{}", static_cast<int>(target.kind), target.id).c_str());
    space(4);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float left = top.x + kBlockMargin, right = top.x + width - kBlockMargin;
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);

    // The header row: title, badges, and from the right edge delete, paste, copy and the menu.
    const ImVec2 icon = widgets::icon_button_size(kMaskIcon);
    const float header_top = top.y + kBlockMargin;
    const ImVec2 title_size = theme::measure(TextStyle::CardTitle, title);
    const float header_h = std::max(icon.y, title_size.y);
    const auto mid = [&](float h) { return header_top + std::round((header_h - h) / 2); };
    if (text_button("title", ImVec2(left, mid(title_size.y)), TextStyle::CardTitle, title, p.text).clicked) {
        app.mask_target = target;
        if (copy.nodes.empty()) app.mask_part.reset();
        else app.mask_part = copy.nodes.back().id;
    }
    if (const std::string badges = masks_ui::badge_text(copy); !badges.empty()) {
        const ImVec2 m = theme::measure(TextStyle::Fine, badges);
        theme::draw_text(list, ImVec2(left + title_size.x + 6, mid(m.y)), TextStyle::Fine, badges, p.text_muted);
    }
    float x = right;
    const auto header_icon = [&](icons::Icon which, std::string_view hint) {
        x -= icon.x;
        ImGui::SetCursorScreenPos(ImVec2(x, mid(icon.y)));
        x -= 2;
        const bool clicked = widgets::icon_button(which, kMaskIcon, p.text_muted, false, p.accent, p.hover).clicked;
        gui::hover_text(hint);
        return clicked;
    };
    if (header_icon(icons::Icon::Trash, "Delete mask")) delete_mask = true;
    if (header_icon(icons::Icon::Paste, "Paste mask here") && app.mask_clipboard) {
        copy = app.mask_clipboard->with_fresh_ids();
        label = "Mask: pasted";
    }
    if (header_icon(icons::Icon::Copy, "Copy mask")) {
        app.mask_clipboard = copy;
        app.status_text = "Mask copied \u2014 paste it on another edit or photo";
    }
    const ImVec2 plus = theme::measure(TextStyle::Body, "+");
    x -= plus.x + 4;
    menu_button("block-add", ImVec2(x, mid(plus.y)), TextStyle::Body, "+", p.text_muted);
    gui::popup_menu("block-add", [&] {
        constexpr std::pair<const char*, MaskOp> modes[] = {
            {"Add", MaskOp::Add}, {"Subtract", MaskOp::Subtract}, {"Intersect", MaskOp::Intersect}};
        for (const auto& [name, op] : modes)
            gui::submenu(name, [&] { template_items(app, op, false, target); });
    });
    float y = header_top + header_h;

    // The part rows.
    for (std::size_t i = 0; i < copy.nodes.size(); ++i) {
        MaskNode& node = copy.nodes[i];
        ImGui::PushID(static_cast<int>(i));
        const float row_top = y + 4;
        const float row_h = theme::Metrics::button_height;
        const auto row_mid = [&](float h) { return row_top + std::round((row_h - h) / 2); };
        float at = left + 10;
        if (i > 0 || node.op != MaskOp::Add) {
            const std::string_view text = masks_ui::combine_text(node.op);
            const ImVec2 size = widgets::theme_button_size(text);
            ImGui::SetCursorScreenPos(ImVec2(at, row_mid(size.y)));
            if (widgets::theme_button(text, false, p).clicked) {
                node.op = next_op(node.op);
                label = "Mask: combine";
            }
            gui::hover_text("Add, subtract or intersect");
            at += size.x + 6;
        }
        const bool current = selected && app.mask_part == node.id;
        const gui::Rgba name_colour = !node.enabled ? p.text_muted : current ? p.accent : p.text;
        const ImVec2 name_size = theme::measure(TextStyle::CardTitle, node.name);
        if (text_button("name", ImVec2(at, row_mid(name_size.y)), TextStyle::CardTitle, node.name, name_colour).clicked) {
            app.mask_target = target;
            app.mask_part = node.id;
        }
        at += name_size.x + 6;
        if (node.invert) {
            const ImVec2 m = theme::measure(TextStyle::Fine, "Inv");
            theme::draw_text(list, ImVec2(at, row_mid(m.y)), TextStyle::Fine, "Inv", p.text_muted);
        }
        float rx = right - icon.x;
        ImGui::SetCursorScreenPos(ImVec2(rx, row_mid(icon.y)));
        if (widgets::icon_button(icons::Icon::Trash, kMaskIcon, p.text_muted, false, p.accent, p.hover).clicked)
            delete_part = i;
        gui::hover_text("Delete part");
        rx -= theme::Metrics::switch_width + 4;
        ImGui::SetCursorScreenPos(ImVec2(rx, row_mid(theme::Metrics::switch_height)));
        // Keyed on the part's id: the working copy's flag lies elsewhere each frame, and the stored
        // one moves whenever the mask is written back.
        if (widgets::toggle_switch("switch-" + node.id, node.enabled, p).changed) label = "Mask: part on or off";
        gui::hover_text("Turn this part on or off");
        y = row_top + row_h;
        ImGui::PopID();
    }
    if (delete_part) {
        copy.nodes.erase(copy.nodes.begin() + static_cast<std::ptrdiff_t>(*delete_part));
        label = "Mask: part removed";
    }

    // The frame behind the rows.
    const ImVec2 bottom(top.x + width, y + kBlockMargin);
    list->ChannelsSetCurrent(0);
    widgets::frame(list, top, bottom, selected ? p.accent_soft : p.surface, selected ? p.accent_line : p.border,
                   theme::Metrics::radius);
    list->ChannelsMerge();
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, bottom.y - top.y));
    ImGui::PopID();

    if (delete_mask) app.set_mask(target, std::nullopt, "Mask: removed");
    else if (label) app.set_mask(target, std::move(copy), *label);
}

}  // namespace edit_panel

}  // namespace vantorel::ui::views
