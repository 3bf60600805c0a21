#pragma once

// The Layers tab of the edit view: the header with its add menu, the stack of layer cards (top
// layer first), the base photo's row and the masks section; and the banner the Tools tab shows
// while the tools edit a layer. Every change goes through App::edit_changed with its label.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/recipe.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/masks/asset_cache.hpp"

namespace vantorel::ui::views {

namespace layers_ui {

// What a card asks for in one frame; every kind but Changed names its layer's index in the
// recipe's list (0: the bottom layer).
struct LayerAction {
    enum class Kind : std::uint8_t { Changed, MoveUp, MoveDown, Delete, AddMask, Select, TogglePlace };
    Kind kind = Kind::Changed;
    std::size_t index = 0;
    std::string label;  // Changed: the history label

    bool operator==(const LayerAction&) const = default;
};

// Sizes of the tab, in points.
inline constexpr float kCardMargin = 6;
inline constexpr float kLayerIcon = 11;
inline constexpr float kThumbBox = 24;
inline constexpr float kBaseThumbWidth = 34;

// The blend menu's text of a mode ("Normal" … "Luminosity").
std::string_view blend_text(BlendMode mode);

// One card over the layer, which its controls change in place; the action it asked for.
std::optional<LayerAction> layer_card(Layer& layer, std::size_t index, std::size_t count, bool selected, bool placing,
                                      std::optional<AssetTexture> picture, const theme::Palette& palette);
// The cards from the top layer down, then the one action kept (the lowest card's) carried out.
void layer_list(App& app, const theme::Palette& palette);
// The list change an action asks for and its label; moves past either end and indexes outside
// the list change nothing and give none.
std::optional<std::string> apply_layer_action(std::vector<Layer>& layers, const LayerAction& action);
// The selection after an action, given the layers' ids before it.
std::optional<std::string> next_selection(std::span<const std::string> ids, const std::optional<std::string>& old,
                                          const LayerAction& action);
// The base photo's row: the target while no layer is selected; a click sends the tools back to it.
void edit_target_row(App& app, const theme::Palette& palette);
// "Tools edit layer “name”".
std::string banner_text(std::string_view name);
// The banner naming the layer the tools edit, with "Photo" to send them back; nothing while no
// layer of the recipe is selected.
void layer_edit_banner(App& app, const theme::Palette& palette);

}  // namespace layers_ui

namespace edit_panel {

// The Layers tab: header and add menu, the cards, the base row and the masks section.
void layers_tab(App& app, const theme::Palette& palette);
// The toolkit's state storage key, in the tab's window, of the masks section's top this frame.
inline constexpr const char* kMasksTopKey = "masks-section-top";

}  // namespace edit_panel

}  // namespace vantorel::ui::views
