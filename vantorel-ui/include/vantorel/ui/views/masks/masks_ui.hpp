#pragma once

// The masks section of the edit view's Layers tab: one framed block per mask of the open recipe
// with its parts, the rows that add parts, and the part templates they offer. Each block edits a
// copy of its mask for the frame and writes it back as one labelled step through App::set_mask.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

namespace masks_ui {

// One block of the section: whose mask and its title.
struct MaskEntry {
    MaskTarget target;
    std::string title;

    bool operator==(const MaskEntry&) const = default;
};

// The masked edits, then the masked edits of each layer ("Layer › Tool"), then the masked layers.
std::vector<MaskEntry> mask_targets(const Recipe& recipe);

// The seven kinds of part and the fourteen parts found by the computer, in menu order.
std::array<MaskPartTemplate, 7> kind_templates();
std::array<MaskPartTemplate, 14> object_templates();

// "Inv", "F n" and "D n" as they apply, joined by " · ".
std::string badge_text(const Mask& mask);
// "+ Add", "− Sub", "× Int".
std::string_view combine_text(MaskOp op);

// The add list inside an open menu: a click adds that part with "add".
void add_part_menu(App& app);

// A slider of a part's shape: its label, the float it edits and its range and reset value.
struct RangeParam {
    std::string_view label;
    float* field = nullptr;
    float min = 0, max = 0, default_ = 0;
};
// The range sliders of a shape, in panel order; none for brush, linear, AI and object shapes.
std::vector<RangeParam> range_params(MaskShape& shape);

// The mean colour of the up to 5 x 5 pixels around (u, v), fractions of the picture; negative and
// not-a-number values count 0. Nothing for a picture without pixels or with too few values.
std::optional<std::array<float, 3>> sample_color(const codecs::Picture& picture, float u, float v);

// The swatch of a colour part's linear BT.2020 colour: BT.709, clamped, sRGB-encoded bytes.
gui::Rgba swatch_color(const std::array<float, 3>& linear);

// "Color", "On white", "On black", "Mask only".
std::string_view mask_view_label(MaskView view);

// A row with the label at the left and a switch at the right edge; true when it was flipped.
bool switch_row(std::string_view label, bool& flag, const theme::Palette& palette);

}  // namespace masks_ui

namespace edit_panel {

// Sizes of the section, in points.
inline constexpr float kBlockMargin = 6;
inline constexpr float kMaskIcon = 11;

// The heading with its add menu, the quick-add row and one block per mask.
void masks_section(App& app, const theme::Palette& palette);
// One mask's block; its changes of the frame are written back as one step.
void mask_parts(App& app, const MaskTarget& target, std::string_view title, const theme::Palette& palette);
// Below the blocks: the selected part's settings, then the whole mask's and the overlay's; the
// copy's change of the frame (the last one made) is written back as one step.
void mask_part_settings(App& app, const MaskTarget& target, Mask copy, const theme::Palette& palette);

}  // namespace edit_panel

}  // namespace vantorel::ui::views
