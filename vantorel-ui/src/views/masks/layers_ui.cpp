/*
 * Draws the layers tab and applies what is asked there to the recipe's layers and to the choice of
 * what the tools edit. Every card returns at most one action: slider, blend, switch and flip
 * changes are already in the layer by then, while moves, deletes and masks wait until the cards
 * are drawn, so the list keeps its shape during the loop. The new selection is worked out before
 * the action is applied, because both use the index from before the change. An empty
 * selected_layer means the tools edit the photo itself.
 */
#include "vantorel/ui/views/masks/layers_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/inset.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/masks/masks_ui.hpp"

namespace vantorel::ui {

namespace {

// A layer id that no layer, edit or mask part of the recipe carries yet.
void give_unique_id(Layer& layer, const Recipe& recipe) {
    // Call this before the layer joins recipe.layers: once inside, its own entry would count as
    // taken and the loop would not end.
    const auto taken = [&](const std::string& id) {
        return recipe.uses_id(id) || std::ranges::find(recipe.layers, id, &Layer::id) != recipe.layers.end();
    };
    while (taken(layer.id)) layer.id = fresh_id();
}

// The layer being placed on the canvas. The flag alone is not enough: a switched-off layer or one
// that is not a picture gives null even while edit.placing is on.
const Layer* placed(const App& app) {
    if (!app.edit.selected_layer || !app.edit.placing) return nullptr;
    const auto it = std::ranges::find_if(app.recipe.layers, [&](const Layer& l) {
        return l.id == *app.edit.selected_layer && l.kind == LayerKind::Image && l.enabled;
    });
    return it == app.recipe.layers.end() ? nullptr : &*it;
}

}  // namespace

void App::add_picture_layer() {
    const dialogs::Filter filter{"Picture", {"png", "jpg", "jpeg", "tif", "tiff", "webp", "heic", "psd"}};
    auto chosen = dialogs::pick_file("Add a picture as a layer", filter);
    if (!chosen) {
        status_text = chosen.error();
        return;
    }
    // No error and no path means nothing was chosen, so the recipe and the status text stay as
    // they are.
    if (!*chosen) return;
    Layer layer = Layer::from_picture_file(**chosen);
    give_unique_id(layer, recipe);
    edit.selected_layer = layer.id;
    edit.placing = true;
    // The label and the selected id are taken before the move below, which leaves the local layer
    // without its texts.
    const std::string label = "Layer: " + layer.name;
    recipe.layers.push_back(std::move(layer));
    edit_changed(label);
}

void App::add_adjustment_layer() {
    // Numbered from the count of Photo-kind layers, so with two of them the next is "Adjustment
    // 3".
    const auto n = std::ranges::count(recipe.layers, LayerKind::Photo, &Layer::kind);
    Layer layer = Layer::new_(LayerKind::Photo, fmt::format("Adjustment {}", n + 1), std::nullopt);
    give_unique_id(layer, recipe);
    edit.selected_layer = layer.id;
    // A layer of this kind has no place on the canvas, so placing ends.
    edit.placing = false;
    recipe.layers.push_back(std::move(layer));
    edit_changed("Layer: adjustment");
}

bool App::placing_layer() const { return placed(*this) != nullptr; }

namespace views {

namespace {

using Kind = layers_ui::LayerAction::Kind;
using layers_ui::LayerAction;
using theme::Metrics;
using theme::Palette;
using theme::TextStyle;

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// A slider row over a float shown multiplied by `factor`, in whole steps of the shown value.
bool scaled_slider(std::string_view label, float& field, float factor, double min, double max, double default_value,
                   std::string_view unit, const Palette& p) {
    const ToolParam param{label, label, ParamValue{ParamValue::Number{min, max, default_value, 1, unit}}};
    // The limits and default are in shown units: a scale of 0.5 with factor 100 shows as 50, and
    // moving it to 60 stores 0.6. The field is written only on a change, so drawing does not round
    // an untouched value.
    double value = static_cast<double>(field) * factor;
    if (!widgets::param_slider(param, value, widgets::SliderTrack::plain(), 5000.0, p).changed) return false;
    field = static_cast<float>(value / factor);
    return true;
}

// A text that takes clicks, its top-left at `at`.
gui::Response text_button(const char* id, ImVec2 at, TextStyle style, std::string_view text, gui::Rgba colour) {
    ImGui::SetCursorScreenPos(at);
    const gui::Response r = gui::allocate_exact(id, theme::measure(style, text));
    theme::draw_text(ImGui::GetWindowDrawList(), r.min, style, text, colour);
    return r;
}

void blend_row(Layer& layer, std::optional<LayerAction>& action, std::size_t index, const Palette& p) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    const ImVec2 m = theme::measure(TextStyle::Small, "Blend");
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(row.x, row.y + std::round((height - m.y) / 2)),
                     TextStyle::Small, "Blend", p.text_dim);
    ImGui::SetCursorScreenPos(ImVec2(row.x + m.x + 8, row.y));
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 60.0f));
    // The part from ## on is not displayed but still counts for the ID, so the combo has no label
    // of its own and keeps its state per layer.
    const std::string id = "##blend-" + layer.id;
    const std::string current(layers_ui::blend_text(layer.blend));
    if (ImGui::BeginCombo(id.c_str(), current.c_str())) {
        for (std::size_t code = 0; code < EnumNames<BlendMode>::names.size(); ++code) {
            const auto mode = static_cast<BlendMode>(code);
            const std::string text(layers_ui::blend_text(mode));
            // Picking the blend already in use closes the list without reporting a change, so no
            // edit is recorded for it.
            if (ImGui::Selectable(text.c_str(), mode == layer.blend) && mode != layer.blend) {
                layer.blend = mode;
                action = LayerAction{Kind::Changed, index, "Layer blend"};
            }
        }
        ImGui::EndCombo();
    }
}

}  // namespace

namespace layers_ui {

// The texts stand in the order of the BlendMode codes, so a new mode needs its text at the same
// position. A code past the end reads as "Normal".
std::string_view blend_text(BlendMode mode) {
    static constexpr std::array<std::string_view, 11> kTexts{
        "Normal", "Multiply", "Screen", "Overlay", "Soft light", "Hard light",
        "Darken", "Lighten", "Difference", "Color", "Luminosity"};
    const auto code = static_cast<std::size_t>(mode);
    return code < kTexts.size() ? kTexts[code] : kTexts[0];
}

// Draws a card and returns what was asked of it in this frame, or nothing. Field changes are made
// to the layer here and then reported as Changed; the other kinds are requests that layer_list
// carries out, as this function sees neither the app nor the list.
std::optional<LayerAction> layer_card(Layer& layer, std::size_t index, std::size_t count, bool selected, bool placing,
                                      std::optional<AssetTexture> picture, const Palette& p) {
    std::optional<LayerAction> action;
    const auto ask = [&](Kind kind) { action = LayerAction{kind, index, {}}; };
    const auto changed = [&](std::string_view label) { action = LayerAction{Kind::Changed, index, std::string(label)}; };

    // The ID comes from the layer and not from its index, so a control keeps its state when layers
    // change places.
    ImGui::PushID(layer.id.c_str());
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float left = top.x + kCardMargin, right = top.x + width - kCardMargin;
    // The contents go into channel 1 and the frame later into channel 0 beneath, because the
    // height is known only at the end. Splits of this kind can't be nested on one draw list, so a
    // control inside the card must not start another.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);

    // The top row: switch, thumbnail and name; from the right edge delete, down, up and mask.
    const ImVec2 icon = widgets::icon_button_size(kLayerIcon);
    const ImVec2 name_size = theme::measure(TextStyle::Label, layer.name);
    const float row_h = std::max({icon.y, Metrics::switch_height, name_size.y, picture ? kThumbBox : 0.0f});
    const float row_top = top.y + kCardMargin;
    // Centres an item on the top row: 18 high in a row of 30 starts 6 below its top.
    const auto mid = [&](float h) { return row_top + std::round((row_h - h) / 2); };
    float x = left;
    ImGui::SetCursorScreenPos(ImVec2(x, mid(Metrics::switch_height)));
    if (widgets::toggle_switch("switch-" + layer.id, layer.enabled, p).changed) changed("Layer toggle");
    x += Metrics::switch_width + 6;
    if (picture) {
        const ImVec2 box(x, mid(kThumbBox));
        widgets::frame(list, box, ImVec2(box.x + kThumbBox, box.y + kThumbBox), p.canvas, std::nullopt, 2);
        const float w = static_cast<float>(picture->width), h = static_cast<float>(picture->height);
        // The longer side fills the box and the other keeps its proportion; the 1 prevents a
        // division by zero for a picture without size.
        const float k = kThumbBox / std::max({w, h, 1.0f});
        const ImVec2 half(w * k / 2, h * k / 2), c(box.x + kThumbBox / 2, box.y + kThumbBox / 2);
        list->AddImage(picture->id, ImVec2(c.x - half.x, c.y - half.y), ImVec2(c.x + half.x, c.y + half.y));
        x += kThumbBox + 6;
    }
    float rx = right;
    // Places icons from the right edge leftwards: every call moves rx by one icon and a gap of 2,
    // so the order of calls is the order from the right. What is left between x and rx goes to the
    // name.
    const auto row_icon = [&](icons::Icon which, bool on, std::string_view hint) {
        rx -= icon.x;
        ImGui::SetCursorScreenPos(ImVec2(rx, mid(icon.y)));
        rx -= 2;
        const bool clicked = widgets::icon_button(which, kLayerIcon, p.text_muted, on, p.accent, p.hover).clicked;
        gui::hover_text(hint);
        return clicked;
    };
    if (row_icon(icons::Icon::Trash, false, "Delete layer")) ask(Kind::Delete);
    // The index test comes first, so the icon is not drawn where there is nowhere to go. Index 0
    // is the bottom layer; with three layers, index 2 has no "Move up".
    if (index > 0 && row_icon(icons::Icon::ChevronDown, false, "Move down")) ask(Kind::MoveDown);
    if (index + 1 < count && row_icon(icons::Icon::ChevronUp, false, "Move up")) ask(Kind::MoveUp);
    // Also asked when the layer has a mask already: layer_list then makes that mask the one being
    // edited, and apply_layer_action adds none.
    if (row_icon(icons::Icon::Mask, layer.mask.has_value(), "Layer mask")) ask(Kind::AddMask);
    // Cuts a long name off before the icons. The max keeps the clip rectangle from turning inside
    // out when the card is too narrow.
    list->PushClipRect(ImVec2(x, row_top), ImVec2(std::max(x, rx - 2), row_top + row_h), true);
    theme::draw_text(list, ImVec2(x, mid(name_size.y)), TextStyle::Label, layer.name, p.text);
    list->PopClipRect();

    // The rows below, inside the card's margins.
    ImGui::SetCursorScreenPos(ImVec2(top.x, row_top + row_h + 4));
    {
        gui::Inset inset(kCardMargin, kCardMargin);
        ImGui::SetCursorScreenPos(ImVec2(left, row_top + row_h + 4));
        if (scaled_slider("Opacity", layer.opacity, 1, 0, 100, 100, "%", p)) changed("Layer opacity");
        blend_row(layer, action, index, p);
        if (layer.kind == LayerKind::Image) {
            // These limits match the clamps in layer_place's apply_drag: 2 to 400 % is 0.02 to 4,
            // and -50 to 150 % is -0.5 to 1.5. Change them together, or a drag could set a value
            // the slider can't show.
            if (scaled_slider("Scale", layer.scale, 100, 2, 400, 50, "%", p)) changed("Layer scale");
            if (scaled_slider("Rotation", layer.rotate, 1, -180, 180, 0, "\u00b0", p)) changed("Layer rotation");
            if (scaled_slider("X", layer.x, 100, -50, 150, 50, "%", p)) changed("Layer position");
            if (scaled_slider("Y", layer.y, 100, -50, 150, 50, "%", p)) changed("Layer position");
            // Only asked for here, since starting to place also selects the layer, and that is the
            // caller's to do.
            if (widgets::theme_button("Place on the photo", placing, p).clicked) ask(Kind::TogglePlace);
            gui::hover_text("Drag the picture on the photo to move, resize and turn it");
            ImGui::SameLine(0, 4);
            if (widgets::theme_button("Flip", layer.flipX, p).clicked) {
                layer.flipX = !layer.flipX;
                changed("Layer flip");
            }
            gui::hover_text("Mirror the picture");
            ImGui::SameLine(0, 4);
            if (widgets::theme_button("Center", false, p).clicked) {
                // Position is that of the picture's centre as a fraction of the photo, so 0.5 is
                // the middle whatever the scale or rotation.
                layer.x = layer.y = 0.5f;
                changed("Layer centered");
            }
            gui::hover_text("Center it on the photo");
        }
        if (selected) widgets::label("Tools on the right now change this layer only.", TextStyle::Caption, p.accent, 0.0f);
    }
    // Taken from the last item made, so a row added above must not reach lower than the last one,
    // or the frame would end too high.
    const float bottom = ImGui::GetItemRectMax().y + kCardMargin;

    list->ChannelsSetCurrent(0);
    widgets::frame(list, top, ImVec2(top.x + width, bottom), selected ? p.accent_soft : p.surface,
                   selected ? p.accent_line : p.border, Metrics::radius);
    list->ChannelsMerge();
    // The card's free area, under every control made before it.
    ImGui::SetCursorScreenPos(top);
    // Besides catching clicks, this item covers the card from its top, so the next card starts
    // below the frame.
    const gui::Response card = gui::allocate_exact("card", ImVec2(width, bottom - top.y));
    // Without the action test, a frame in which a control was used could also ask for a selection
    // and overwrite the control's own action.
    if (!action && !selected) {
        gui::hover_text("Edit this layer with the tools");
        if (card.clicked) ask(Kind::Select);
    }
    ImGui::PopID();
    return action;
}

void layer_list(App& app, const Palette& p) {
    gui::Gui* gui = gui::Gui::current();
    std::optional<LayerAction> kept;
    bool kept_placing = false;
    const std::size_t count = app.recipe.layers.size();
    // Goes from the last layer to the first, so the top of the stack is drawn first and "Move up"
    // also moves the card up. The test runs before the decrement, which keeps the unsigned index
    // from wrapping and skips an empty list.
    for (std::size_t i = count; i-- > 0;) {
        space(4);
        Layer& layer = app.recipe.layers[i];
        const bool selected = app.edit.selected_layer == layer.id;
        const bool placing = selected && app.edit.placing;
        std::optional<AssetTexture> picture;
        // Empty until the picture is loaded and uploaded, so the card is drawn without a thumbnail
        // at first and gets it in a later frame.
        if (gui && layer.kind == LayerKind::Image && layer.asset)
            picture = app.picture_cache.get_or_load(*gui, *layer.asset);
        theme::want_glyphs(layer.name);
        if (auto asked = layer_card(layer, i, count, selected, placing, picture, p)) {
            // One action is kept per frame; if two cards asked, the later one drawn wins. The
            // placing state is kept with it because the toggle must reverse what that card's
            // button showed.
            kept = std::move(asked);
            kept_placing = placing;
        }
    }
    if (!kept) return;
    const LayerAction& a = *kept;
    const bool inside = a.index < app.recipe.layers.size();
    const bool picture_layer = inside && app.recipe.layers[a.index].kind == LayerKind::Image;
    // Selecting a picture layer starts placing at once, while selecting an adjustment ends it.
    if (a.kind == Kind::Select) app.edit.placing = picture_layer;
    // A layer that was not selected showed its button as off, so pressing it there turns placing
    // on and, through next_selection, selects that layer.
    if (a.kind == Kind::TogglePlace) app.edit.placing = picture_layer && !kept_placing;
    std::vector<std::string> ids;
    ids.reserve(app.recipe.layers.size());
    for (const Layer& l : app.recipe.layers) ids.push_back(l.id);
    // Must come before apply_layer_action. With layers a, b, c and b selected, deleting index 1
    // clears the selection; after the delete, index 1 would be c and the selection would stay on
    // the removed b.
    app.edit.selected_layer = next_selection(ids, app.edit.selected_layer, a);
    if (a.kind == Kind::AddMask && inside) {
        app.mask_target = MaskTarget{MaskTarget::Kind::Layer, app.recipe.layers[a.index].id};
        // The part chosen before belonged to the earlier target, so it is dropped.
        app.mask_part.reset();
    }
    // An empty label means the recipe was not touched, as for Select and TogglePlace, so no edit
    // is recorded.
    if (const auto label = apply_layer_action(app.recipe.layers, a)) app.edit_changed(*label);
}

// Changes the list as asked and returns the label for the edit, or nothing when there was nothing
// to do. Changed passes its label through, as the card has already written the value.
std::optional<std::string> apply_layer_action(std::vector<Layer>& layers, const LayerAction& action) {
    const std::size_t i = action.index, n = layers.size();
    switch (action.kind) {
        case Kind::Changed: return action.label;
        case Kind::MoveUp:
            // Also covers an empty list and an index past the end. "Up" is towards the end of the
            // list: index 1 of 3 swaps with index 2.
            if (i + 1 >= n) return std::nullopt;
            std::swap(layers[i], layers[i + 1]);
            return "Move layer up";
        case Kind::MoveDown:
            if (i == 0 || i >= n) return std::nullopt;
            std::swap(layers[i], layers[i - 1]);
            return "Move layer down";
        case Kind::Delete:
            if (i >= n) return std::nullopt;
            layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i));
            return "Delete layer";
        case Kind::AddMask:
            // An existing mask is kept, since replacing it with a new one would lose its contents.
            if (i >= n || layers[i].mask) return std::nullopt;
            layers[i].mask = Mask{};
            return "Add layer mask";
        case Kind::Select:
        case Kind::TogglePlace: return std::nullopt;
    }
    return std::nullopt;
}

// Selection goes by id and not by index, so moving layers leaves it on the same layer. An index
// outside the list keeps the old selection.
std::optional<std::string> next_selection(std::span<const std::string> ids, const std::optional<std::string>& old,
                                          const LayerAction& action) {
    const bool inside = action.index < ids.size();
    switch (action.kind) {
        case Kind::Select:
        case Kind::TogglePlace: return inside ? std::optional<std::string>(ids[action.index]) : old;
        // Deleting clears the selection just when the deleted layer was the selected one; the
        // tools then go back to the photo.
        case Kind::Delete: return inside && old == ids[action.index] ? std::nullopt : old;
        default: return old;
    }
}

// The row for the photo under the layers, highlighted while no layer is selected. Clicking it
// clears the selection; when it is the target already, it has neither hover text nor click.
void edit_target_row(App& app, const Palette& p) {
    const bool target = !app.edit.selected_layer;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 photo = theme::measure(TextStyle::CardTitle, "Photo");
    const ImVec2 base = theme::measure(TextStyle::Caption, "Base");
    const float row_h = std::max(kThumbBox, photo.y + base.y);
    const float height = row_h + 2 * kCardMargin;
    widgets::frame(list, top, ImVec2(top.x + width, top.y + height), target ? p.accent_soft : p.surface,
                   target ? p.accent_line : p.border, Metrics::radius);
    const ImVec2 box(top.x + kCardMargin, top.y + kCardMargin + std::round((row_h - kThumbBox) / 2));
    const ImVec2 box_end(box.x + kBaseThumbWidth, box.y + kThumbBox);
    widgets::frame(list, box, box_end, p.canvas, std::nullopt, 2);
    if (app.open_photo_id) {
        const auto thumb = app.thumb_cache.textures.find(*app.open_photo_id);
        // Drawn straight from the thumbnail cache. When it is not there, the row asks for it and
        // shows the empty box until a later frame finds it.
        if (thumb != app.thumb_cache.textures.end()) list->AddImage(thumb->second, box, box_end);
        else if (const catalog::PhotoRecord* row = app.photo_row(*app.open_photo_id))
            app.request_thumbnail(row->id, row->path);
    }
    const float text_x = box_end.x + 8;
    const float text_top = top.y + kCardMargin + std::round((row_h - photo.y - base.y) / 2);
    theme::draw_text(list, ImVec2(text_x, text_top), TextStyle::CardTitle, "Photo", p.text);
    theme::draw_text(list, ImVec2(text_x, text_top + photo.y), TextStyle::Caption, "Base", p.text_muted);
    const gui::Response row = gui::allocate_exact("base-photo-row", ImVec2(width, height));
    if (!target) {
        gui::hover_text("Edit the photo itself with the tools");
        if (row.clicked) app.edit.selected_layer.reset();
    }
}

std::string banner_text(std::string_view name) { return fmt::format("Tools edit layer \u201c{}\u201d", name); }

// Shows nothing when no layer is selected or when the selected id is no longer in the recipe.
void layer_edit_banner(App& app, const Palette& p) {
    if (!app.edit.selected_layer) return;
    const auto layer = std::ranges::find(app.recipe.layers, *app.edit.selected_layer, &Layer::id);
    if (layer == app.recipe.layers.end()) return;
    const std::string text = banner_text(layer->name);
    theme::want_glyphs(text);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 m = theme::measure(TextStyle::Small, text), photo = theme::measure(TextStyle::Small, "Photo");
    const float h = std::max(m.y, photo.y);
    widgets::frame(list, top, ImVec2(top.x + width, top.y + h + 8), p.accent_soft, p.accent_line, Metrics::radius);
    const float right = top.x + width - 8;
    // The name is cut off 6 before the "Photo" link, so a long one does not run under it.
    list->PushClipRect(top, ImVec2(std::max(top.x, right - photo.x - 6), top.y + h + 8), true);
    theme::draw_text(list, ImVec2(top.x + 8, top.y + 4 + std::round((h - m.y) / 2)), TextStyle::Small, text, p.text);
    list->PopClipRect();
    const gui::Response back = text_button("banner-photo", ImVec2(right - photo.x, top.y + 4 + std::round((h - photo.y) / 2)),
                                           TextStyle::Small, "Photo", p.accent);
    gui::hover_text("Send the tools back to the base photo");
    if (back.clicked) app.edit.selected_layer.reset();
    // The link left the cursor in the middle of the banner, so it goes back to the top and one
    // item claims the full height.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, h + 8));
    space(6);
}

}  // namespace layers_ui

namespace edit_panel {

void layers_tab(App& app, const Palette& p) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float right = row.x + ImGui::GetContentRegionAvail().x;
    const ImVec2 heading = theme::measure(TextStyle::Overline, "LAYERS");
    const ImVec2 icon = widgets::icon_button_size(layers_ui::kLayerIcon);
    const float height = std::max(heading.y, icon.y);
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(row.x, row.y + std::round((height - heading.y) / 2)),
                     TextStyle::Overline, "LAYERS", p.text_muted);
    ImGui::SetCursorScreenPos(ImVec2(right - icon.x, row.y + std::round((height - icon.y) / 2)));
    // OpenPopup and popup_menu must use the same name at the same ID level, or the click would
    // open nothing.
    if (widgets::icon_button(icons::Icon::Plus, layers_ui::kLayerIcon, p.text_muted, false, p.accent, p.hover).clicked)
        ImGui::OpenPopup("layers-add");
    gui::hover_text("Add a layer");
    gui::popup_menu("layers-add", [&] {
        if (ImGui::MenuItem("Picture from a file\u2026")) app.add_picture_layer();
        if (ImGui::MenuItem("Adjustment of this photo")) app.add_adjustment_layer();
    });
    // The icon moved the cursor to the right edge; this brings it back and reserves the taller of
    // heading and icon for the row.
    ImGui::SetCursorScreenPos(row);
    ImGui::Dummy(ImVec2(0, height));
    space(4);
    layers_ui::layer_list(app, p);
    space(4);
    layers_ui::edit_target_row(app, p);
    space(14);
    // Stores where the masks section starts, on every draw, because the height above it changes
    // with the layers. GetID depends on the window and its ID stack, so the value must be read
    // back under the same scope.
    ImGui::GetStateStorage()->SetFloat(ImGui::GetID(kMasksTopKey), ImGui::GetCursorScreenPos().y);
    masks_section(app, p);
}

}  // namespace edit_panel

}  // namespace views

}  // namespace vantorel::ui
