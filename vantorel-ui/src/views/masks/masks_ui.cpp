/*
 * Draws the mask part of an editing panel with Dear ImGui and turns clicks in it into changes of
 * the recipe. Each frame masks_section walks the recipe's masks, draws a block for each through
 * mask_parts and then shows the settings of the selected mask. Both of those work on a copy of the
 * stored mask and hand it to App::set_mask at their end, with a label naming the change, and only
 * when something changed. The selection, held in app.mask_target and app.mask_part, ties the
 * blocks to the settings, and the masks_ui helpers supply the lists, texts and colours they draw.
 * Overlay and picking states live in App, outside the recipe, so changing them makes no labelled
 * edit.
 */
#include "vantorel/ui/views/masks/masks_ui.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/codecs/color/color.hpp"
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

// Falls back to the tool's raw name when tools::find knows no such tool, so a title is still shown
// for it.
std::string tool_label(std::string_view tool) {
    const auto* spec = tools::find(tool);
    return std::string(spec ? spec->label : tool);
}

// Halves round away from zero, so 12.5 is shown as 13.
long rounded(float v) { return std::lround(v); }

// A text at `at` that takes clicks; its response.
gui::Response text_button(const char* id, ImVec2 at, TextStyle style, std::string_view text, gui::Rgba colour) {
    // The click area is exactly the measured text, so a longer text gives a wider target. The
    // cursor is moved to `at` and not put back, so callers reserve their row themselves
    // afterwards.
    ImGui::SetCursorScreenPos(at);
    const ImVec2 m = theme::measure(style, text);
    const gui::Response r = gui::allocate_exact(id, m);
    theme::draw_text(ImGui::GetWindowDrawList(), r.min, style, text, colour);
    return r;
}

// A "+" style menu button at `at`: opens the popup `menu` on a click.
void menu_button(const char* menu, ImVec2 at, TextStyle style, std::string_view text, gui::Rgba colour) {
    // ImGui derives a popup's id from the current ID stack, so the popup has to be drawn at the
    // same PushID level as this call.
    if (text_button(menu, at, style, text, colour).clicked) ImGui::OpenPopup(menu);
}

// Steps through Add, Subtract, Intersect and back to Add, which lets one button reach each mode in
// at most two clicks.
MaskOp next_op(MaskOp op) {
    switch (op) {
        case MaskOp::Add: return MaskOp::Subtract;
        case MaskOp::Subtract: return MaskOp::Intersect;
        case MaskOp::Intersect: return MaskOp::Add;
    }
    // Reached only by a value outside the enumerators; it then counts as Add.
    return MaskOp::Add;
}

// The add list's buttons for one combine mode; with the caption between the two groups.
void template_items(App& app, MaskOp op, bool caption, const std::optional<MaskTarget>& target) {
    // ImGui wants a null-terminated label, hence the temporary string. A given target is selected
    // before add_mask_part runs, so the call finds that block selected; without one the current
    // selection stands.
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

// Edits directly in the recipe come first, then the edits inside layers, then the masks of the
// layers themselves. Items without a mask are skipped. An edit in a layer named "Sky" gets the
// layer's name in front of its tool label, so that equal tools in different layers can be told
// apart.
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

// Starting shapes for newly added parts, in menu order. masks_section picks its quick buttons by
// index, with 0 to 2 as brush, linear and radial, so a reordering here must be carried over there.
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

// The first three entries are also used by index in masks_section. "Background" has no target of
// its own: it is the subject with the invert flag set.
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

// Only settings away from their neutral value get a badge: an inverted mask with feather 20 and
// density 80 gives "Inv · F 20 · D 80". With invert off, feather 0 and density 100 the text is
// empty, and mask_parts then draws nothing.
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

// Passes no target, so the new part goes by whatever selection the app holds.
void add_part_menu(App& app) { template_items(app, MaskOp::Add, true, std::nullopt); }

// Each entry points straight into `shape`, so a slider writes to the shape itself. The pointers
// hold only while the shape lives and keeps its kind; assigning another kind to it leaves them
// dangling. std::get throws if kind() and the stored alternative disagree. Kinds without sliders
// give an empty list.
std::vector<RangeParam> range_params(MaskShape& shape) {
    switch (shape.kind()) {
        case Kind::Radial: {
            auto& r = std::get<MaskShape::Radial>(shape.shape);
            return {{"Edge", &r.feather, 0, 100, 50}};
        }
        case Kind::Color: {
            auto& c = std::get<MaskShape::Color>(shape.shape);
            return {{"Range", &c.range, 0, 100, 30}, {"Softness", &c.softness, 0, 100, 40}};
        }
        case Kind::Luma: {
            auto& l = std::get<MaskShape::Luma>(shape.shape);
            return {{"From", &l.low, 0, 100, 0}, {"To", &l.high, 0, 100, 100}, {"Softness", &l.softness, 0, 100, 30}};
        }
        case Kind::Depth: {
            auto& d = std::get<MaskShape::Depth>(shape.shape);
            return {{"Near", &d.near, 0, 100, 0}, {"Far", &d.far, 0, 100, 40}, {"Softness", &d.softness, 0, 100, 30}};
        }
        default: return {};
    }
}

// Averages a block of up to 5 by 5 pixels around the point, which evens out noise in a single
// pixel. `u` and `v` are fractions of the width and height. An empty picture, or one with fewer
// than four values per pixel, gives nothing.
std::optional<std::array<float, 3>> sample_color(const codecs::Picture& picture, float u, float v) {
    // Widened to 64 bits so that w * h * 4 and the pixel offsets below are not computed in a
    // narrower type.
    const std::uint64_t w = picture.width, h = picture.height;
    if (w == 0 || h == 0 || picture.pixels.size() < w * h * 4) return std::nullopt;
    // Truncated towards zero, not-a-number as 0, then held inside the picture.
    const auto index = [](float fraction, std::uint64_t n) -> std::uint64_t {
        const float at = fraction * static_cast<float>(n);
        if (!(at > 0)) return 0;
        if (at >= static_cast<float>(n - 1)) return n - 1;
        return static_cast<std::uint64_t>(at);
    };
    // With a width of 100, u = 0.5 gives column 50 and u = 1 gives 99 instead of 100, one past the
    // end.
    const std::uint64_t cx = index(u, w), cy = index(v, h);
    // The block is cut at the borders, not shifted: column 50 of 100 covers 48 to 52, column 0
    // covers 0 to 2 and column 99 covers 97 to 99. The test before the subtraction keeps the
    // unsigned value from wrapping below zero.
    const std::uint64_t x0 = cx >= 2 ? cx - 2 : 0, x1 = std::min(cx + 2, w - 1);
    const std::uint64_t y0 = cy >= 2 ? cy - 2 : 0, y1 = std::min(cy + 2, h - 1);
    double sum[3] = {0, 0, 0};
    for (std::uint64_t y = y0; y <= y1; ++y)
        for (std::uint64_t x = x0; x <= x1; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                const float value = picture.pixels[(y * w + x) * 4 + c];
                // Negative and not-a-number values add nothing, yet their pixels still count in
                // the divisor, so they act as zero.
                if (value > 0) sum[c] += value;
            }
    // Counts the pixels really covered: 25 inside the picture, 9 in a corner of a large one.
    const double n = static_cast<double>((x1 - x0 + 1) * (y1 - y0 + 1));
    return std::array<float, 3>{static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
                                static_cast<float>(sum[2] / n)};
}

// Takes linear Rec. 2020 values. The change to the smaller BT.709 gamut can leave the range 0 to
// 1, so each channel is clamped before it is encoded and scaled to a byte. The neutral grey 0.18,
// 0.18, 0.18 keeps its balance and becomes 118 in each channel.
gui::Rgba swatch_color(const std::array<float, 3>& linear) {
    const codecs::color::Rgb rgb = codecs::color::apply(codecs::color::kRec2020ToBt709, linear[0], linear[1], linear[2]);
    const auto byte = [](float x) {
        return static_cast<std::uint8_t>(std::lround(codecs::color::srgb_encode(std::clamp(x, 0.0f, 1.0f)) * 255));
    };
    return {byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255};
}

// The remainder keeps the index inside the table for a value out of range: 5 would show as entry
// 1, "On white". The table's order has to match the numeric values of MaskView.
std::string_view mask_view_label(MaskView view) {
    static constexpr std::array<std::string_view, 4> kLabels{"Color", "On white", "On black", "Mask only"};
    return kLabels[static_cast<std::size_t>(view) % kLabels.size()];
}

// Returns true in the frame in which the flag was flipped; the flag itself already holds the new
// state then.
bool switch_row(std::string_view label, bool& flag, const Palette& p) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x, height = theme::Metrics::row_height;
    const ImVec2 m = theme::measure(TextStyle::Small, label);
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(top.x, top.y + std::round((height - m.y) / 2)), TextStyle::Small,
                     label, p.text_dim);
    ImGui::SetCursorScreenPos(ImVec2(top.x + width - theme::Metrics::switch_width,
                                     top.y + std::round((height - theme::Metrics::switch_height) / 2)));
    const bool flipped = widgets::toggle_switch(label, flag, p).changed;
    // The switch was placed by absolute position, so the cursor goes back to the row's start and
    // one item of the full row size moves the layout on by exactly one row.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, height));
    return flipped;
}

}  // namespace masks_ui

// ---- The section ----

namespace edit_panel {

void masks_section(App& app, const Palette& p) {
    // Drops a selection whose edit or layer no longer offers a mask slot, so that nothing below
    // works with a stale target.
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
    // The heading and its "+" were placed freely; this reserves their line so that the next row
    // starts below them.
    ImGui::SetCursorScreenPos(row);
    ImGui::Dummy(ImVec2(0, height));
    space(6);

    // The quick-add row.
    {
        const auto kinds = masks_ui::kind_templates();
        const auto objects = masks_ui::object_templates();
        // Points into the two local arrays above, which therefore have to outlive the loop over
        // these entries.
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
        // Reserves the full button height for the plain text, which is then centred in it, so "+
        // More" lines up with the buttons beside it.
        const ImVec2 at = wrap.place(ImVec2(more.x, theme::Metrics::button_height));
        menu_button("masks-more", ImVec2(at.x, at.y + (theme::Metrics::button_height - more.y) / 2), TextStyle::Small,
                    "+ More", p.text_dim);
        wrap.end();
        gui::popup_menu("masks-more", [&] { masks_ui::add_part_menu(app); });
    }

    // The list is built before the loop, so a block that writes its mask back does not disturb a
    // walk over the recipe's own vectors. mask_parts looks its mask up again by target and returns
    // when there is none.
    for (const masks_ui::MaskEntry& entry : masks_ui::mask_targets(app.recipe)) {
        theme::want_glyphs(entry.title);
        mask_parts(app, entry.target, entry.title, p);
    }
    // Looked up after the blocks, so a change made in one of them this frame is already seen. The
    // mask is passed by value, which lets the settings edit it freely before writing it back.
    if (app.mask_target)
        if (const Mask* mask = app.recipe.mask_of(*app.mask_target))
            mask_part_settings(app, *app.mask_target, *mask, p);
}

// Clicks during the drawing only change `copy` or set one of the flags below; the stored mask is
// replaced once, at the end. A new control that alters `copy` must also set `label`, or its change
// is lost with the frame.
void mask_parts(App& app, const MaskTarget& target, std::string_view title, const Palette& p) {
    const Mask* stored = app.recipe.mask_of(target);
    if (!stored) return;
    Mask copy = *stored;
    // Taken before the title and rows are drawn, so a click on them recolours the frame only from
    // the next frame on.
    const bool selected = app.mask_target == target;
    std::optional<std::string_view> label;
    bool delete_mask = false;
    std::optional<std::size_t> delete_part;

    // Kind and id together keep the widgets and the popup of each block apart, even if an edit and
    // a layer share the same id.
    ImGui::PushID(fmt::format("{}:{}", static_cast<int>(target.kind), target.id).c_str());
    space(4);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float left = top.x + kBlockMargin, right = top.x + width - kBlockMargin;
    // The frame's height is known only after the rows are laid out, yet it has to lie behind them.
    // The content therefore goes to channel 1 and the frame later to channel 0, which the merge
    // puts underneath.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);

    // The header row: title, badges, and from the right edge delete, paste, copy and the menu.
    const ImVec2 icon = widgets::icon_button_size(kMaskIcon);
    const float header_top = top.y + kBlockMargin;
    const ImVec2 title_size = theme::measure(TextStyle::CardTitle, title);
    const float header_h = std::max(icon.y, title_size.y);
    const auto mid = [&](float h) { return header_top + std::round((header_h - h) / 2); };
    if (text_button("title", ImVec2(left, mid(title_size.y)), TextStyle::CardTitle, title, p.text).clicked) {
        // Selecting the whole block also selects its last part; an empty mask clears the part
        // selection, so no part of another mask stays chosen.
        app.mask_target = target;
        if (copy.nodes.empty()) app.mask_part.reset();
        else app.mask_part = copy.nodes.back().id;
    }
    if (const std::string badges = masks_ui::badge_text(copy); !badges.empty()) {
        const ImVec2 m = theme::measure(TextStyle::Fine, badges);
        theme::draw_text(list, ImVec2(left + title_size.x + 6, mid(m.y)), TextStyle::Fine, badges, p.text_muted);
    }
    float x = right;
    // Lays the icons out from right to left, so the order of the calls is the order from the edge
    // inwards. With the right edge at 300 and icons 20 wide, they start at 280, 258 and 236.
    const auto header_icon = [&](icons::Icon which, std::string_view hint) {
        x -= icon.x;
        ImGui::SetCursorScreenPos(ImVec2(x, mid(icon.y)));
        x -= 2;
        const bool clicked = widgets::icon_button(which, kMaskIcon, p.text_muted, false, p.accent, p.hover).clicked;
        gui::hover_text(hint);
        return clicked;
    };
    if (header_icon(icons::Icon::Trash, "Delete mask")) delete_mask = true;
    // The icon call stands first because it also draws: with the clipboard test in front, an empty
    // clipboard would hide the icon and shift those to its left.
    if (header_icon(icons::Icon::Paste, "Paste mask here") && app.mask_clipboard) {
        // Parts are selected and their switches keyed by id, so each paste takes new ids instead
        // of sharing those of the copied mask.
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
    // Sets no label, because add_mask_part acts on the app directly; a label here would write the
    // older working copy back at the end of the frame.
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
        // A first part that adds has nothing before it to combine with, so its button is left out.
        // A first part with another mode keeps the button, so the mode stays visible and can be
        // changed.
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
        // Being switched off wins over being selected, so a disabled part stays muted even while
        // its settings are open.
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
    // The contents were placed by absolute position, so the whole block is reserved here as one
    // item for the next block to start below it.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, bottom.y - top.y));
    ImGui::PopID();

    // Deleting the mask wins over any other change of the same frame. Otherwise the last label set
    // names the single write.
    if (delete_mask) app.set_mask(target, std::nullopt, "Mask: removed");
    else if (label) app.set_mask(target, std::move(copy), *label);
}

namespace {

// A slider row over a float of the recipe: the slider edits a 64-bit copy and the float takes the
// value it produced, a whole step inside the range.
bool float_slider(std::string_view label, float& field, float min, float max, float default_value, const Palette& p) {
    const ToolParam param{label, label, ParamValue{ParamValue::Number{min, max, default_value, 1, std::nullopt}}};
    double value = field;
    // Without a change the float is left alone, so a stored 33.4 is not rounded merely by being
    // shown.
    if (!widgets::param_slider(param, value, widgets::SliderTrack::plain(), 5000.0, p).changed) return false;
    field = static_cast<float>(value);
    return true;
}

// A row's label at the left, vertically centred in `height`; the row's top-left.
ImVec2 row_label(std::string_view label, float height, const Palette& p) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImVec2 m = theme::measure(TextStyle::Small, label);
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(top.x, top.y + std::round((height - m.y) / 2)), TextStyle::Small,
                     label, p.text_dim);
    return top;
}

void end_row(ImVec2 top, float height) {
    // The cursor returns to the row's start first, because the available width is measured from
    // the cursor.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, height));
}

// Changes only ASCII letters. The bytes of other UTF-8 characters lie outside a to z and pass
// through whole, so an accented letter stays lower case.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void heading(std::string_view text, const Palette& p) {
    theme::want_glyphs(text);
    widgets::label(text, TextStyle::Overline, p.text_muted);
}

constexpr std::array<std::pair<std::string_view, MaskOp>, 3> kCombine{
    {{"Add", MaskOp::Add}, {"Subtract", MaskOp::Subtract}, {"Intersect", MaskOp::Intersect}}};

// The part section; the label of a change made in it.
std::optional<std::string_view> part_section(App& app, MaskNode& node, const Palette& p) {
    // Stays empty when nothing in the part changed. The caller owns the node and does the writing;
    // with two changes in a frame the later label wins.
    std::optional<std::string_view> label;
    constexpr float kRow = theme::Metrics::button_height;
    heading(upper(node.name), p);
    // The pointers from get_if lead into the caller's working copy, so changes made through them
    // count only if a label is returned.
    if (auto* colour = std::get_if<MaskShape::Color>(&node.shape.shape)) {
        const ImVec2 top = row_label("Color", kRow, p);
        const float x = top.x + theme::measure(TextStyle::Small, "Color").x + 8;
        const ImVec2 swatch(x, top.y + (kRow - 14) / 2);
        ImGui::GetWindowDrawList()->AddRectFilled(swatch, ImVec2(swatch.x + 18, swatch.y + 14),
                                                  gui::to_toolkit(masks_ui::swatch_color(colour->color)), 2);
        const ImVec2 icon = widgets::icon_button_size(kMaskIcon);
        ImGui::SetCursorScreenPos(ImVec2(x + 18 + 6, top.y + (kRow - icon.y) / 2));
        if (widgets::icon_button(icons::Icon::Eyedropper, kMaskIcon, p.text_muted, app.edit.picking_mask_color, p.accent,
                                 p.hover)
                .clicked)
            app.edit.picking_mask_color = !app.edit.picking_mask_color;
        gui::hover_text("Pick the color on the photo");
        end_row(top, kRow);
    } else if (auto* object = std::get_if<MaskShape::Object>(&node.shape.shape)) {
        widgets::label("Click the object on the photo; right-click or Alt-click takes areas away.", TextStyle::Fine,
                       p.text_muted, 0.0f);
        if (widgets::theme_button("Pick on photo", app.edit.clicking_object, p).clicked)
            app.edit.clicking_object = !app.edit.clicking_object;
        if (!object->points.empty()) {
            ImGui::SameLine(0, 6);
            if (widgets::theme_button("Clear clicks", false, p).clicked) {
                // Points and asset are emptied together under one label, so the two go into the
                // same write.
                object->points.clear();
                object->asset.clear();
                label = "Mask: object cleared";
            }
        }
    } else if (node.shape.kind() == Kind::Brush) {
        if (widgets::theme_button("Paint", app.brush_active, p).clicked) app.brush_active = !app.brush_active;
    }
    // The sliders write through the pointers into node.shape. Kinds without ranges give an empty
    // list and no rows.
    for (const masks_ui::RangeParam& r : masks_ui::range_params(node.shape))
        if (float_slider(r.label, *r.field, r.min, r.max, r.default_, p)) label = "Mask: part setting";

    // "Combine": the three modes at the right edge, the part's own selected.
    const ImVec2 top = row_label("Combine", kRow, p);
    // The total width is taken off first so that the group ends at the right edge. Buttons 30, 56
    // and 60 wide with two gaps of 4 need 154, so with the edge at 300 they start at 146, 180 and
    // 240.
    float x = top.x + ImGui::GetContentRegionAvail().x;
    for (const auto& [text, op] : kCombine) x -= widgets::theme_button_size(text).x;
    x -= 4 * (kCombine.size() - 1);
    for (const auto& [text, op] : kCombine) {
        ImGui::SetCursorScreenPos(ImVec2(x, top.y));
        // A click on the mode already in use is ignored, so it makes no empty change.
        if (widgets::theme_button(text, node.op == op, p).clicked && node.op != op) {
            node.op = op;
            label = "Mask: combine";
        }
        x += widgets::theme_button_size(text).x + 4;
    }
    end_row(top, kRow);

    if (masks_ui::switch_row("Invert part", node.invert, p)) label = "Mask: inverted";
    if (float_slider("Part opacity", node.opacity, 0, 100, 100, p)) label = "Mask: part opacity";
    ImGui::Separator();
    return label;
}

// The overlay's view drop-down and its colour.
void overlay_row(App& app) {
    const std::string_view shown = masks_ui::mask_view_label(app.mask_view);
    ImGui::SetNextItemWidth(120);
    if (ImGui::BeginCombo("##mask-view", std::string(shown).c_str())) {
        // Runs over the four entries of the label table; a new view needs both this bound and that
        // table extended.
        for (std::uint8_t i = 0; i < 4; ++i) {
            const auto view = static_cast<MaskView>(i);
            const bool current = view == app.mask_view;
            if (ImGui::Selectable(std::string(masks_ui::mask_view_label(view)).c_str(), current) && !current) {
                app.mask_view = view;
                // Picking a view also turns the overlay on, since the choice would otherwise not
                // show. The view already shown is skipped by the test above.
                app.mask_overlay = true;
                app.preview_dirty = true;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine(0, 6);
    // The reddish default is only displayed; nothing is stored until the user picks a colour.
    const std::array<float, 3> was = app.mask_overlay_color.value_or(std::array<float, 3>{224 / 255.0f, 90 / 255.0f, 90 / 255.0f});
    float colour[3] = {was[0], was[1], was[2]};
    constexpr ImGuiColorEditFlags kFlags =
        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoTooltip;
    if (ImGui::ColorEdit3("##mask-color", colour, kFlags)) {
        // Whole bytes, as the colour shows.
        std::array<float, 3> chosen;
        // Snaps to steps of 1/255: 0.5 becomes 127.5, rounds to 128 and is stored as 128/255,
        // about 0.502.
        for (std::size_t c = 0; c < 3; ++c) chosen[c] = std::round(std::clamp(colour[c], 0.0f, 1.0f) * 255) / 255;
        app.mask_overlay_color = chosen;
        app.preview_dirty = true;
    }
    gui::hover_text("Mask color");
}

}  // namespace

// Edits its own copy of the mask and writes it back at most once, under the last label set.
void mask_part_settings(App& app, const MaskTarget& target, Mask copy, const Palette& p) {
    std::optional<std::string_view> label;
    const auto note = [&](std::optional<std::string_view> change) {
        // A part section without a change returns nothing, which must not wipe out a label already
        // held.
        if (change) label = change;
    };
    ImGui::PushID("mask-settings");
    space(8);
    if (app.mask_part)
        if (auto node = std::ranges::find(copy.nodes, *app.mask_part, &MaskNode::id); node != copy.nodes.end())
            note(part_section(app, *node, p));

    heading("WHOLE MASK", p);
    if (float_slider("Feather", copy.feather, 0, 100, 0, p)) label = "Mask: feather";
    if (float_slider("Edge shift", copy.shift, -100, 100, 0, p)) label = "Mask: edge shift";
    if (float_slider("Density", copy.density, 0, 100, 100, p)) label = "Mask: density";
    if (masks_ui::switch_row("Invert", copy.invert, p)) label = "Mask: inverted";
    // Acts on the app's display state and not on the mask, so it asks for a new preview directly
    // instead of setting a label.
    if (masks_ui::switch_row("Show the mask (O)", app.mask_overlay, p)) app.preview_dirty = true;
    overlay_row(app);
    ImGui::PopID();

    if (label) app.set_mask(target, std::move(copy), *label);
}

}  // namespace edit_panel

}  // namespace vantorel::ui::views
