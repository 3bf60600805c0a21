/*
 * Draws a row of five clickable stars and reports the rating the user picked. It stores nothing
 * itself: the caller passes the current rating in and acts on the returned RatingPick.
 */
#include "vantorel/ui/views/library/rating_picker.hpp"

#include <fmt/format.h>

#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"

namespace vantorel::ui::views {

namespace {
constexpr float kStar = 13, kSpacing = 2;
}

RatingPick rating_picker(std::uint8_t rating, const theme::Palette& palette, bool right_to_left) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x, height = ImGui::GetFrameHeight();
    const float y = start.y + (height - kStar) / 2;
    RatingPick pick;
    for (std::uint8_t k = 1; k <= 5; ++k) {
        const float step = static_cast<float>(k - 1) * (kStar + kSpacing);
        // Star 3 has a step of 2 * (13 + 2) = 30. From the right in a row 100 wide it starts at
        // 100 - 13 - 30 = 57, so star 1 is the rightmost.
        const float x = right_to_left ? start.x + width - kStar - step : start.x + step;
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        const std::string id = fmt::format("star-{}", k);
        const gui::Response r = gui::allocate_exact(id.c_str(), ImVec2(kStar, kStar));
        const bool filled = k <= rating;
        const gui::Rgba colour = filled ? palette.text : r.hovered ? palette.text_dim : palette.text_faint;
        icons::paint_icon(ImGui::GetWindowDrawList(), ImVec2(r.min.x + 1, r.min.y + 1), ImVec2(r.max.x - 1, r.max.y - 1),
                          filled ? icons::Icon::StarFilled : icons::Icon::StarEmpty, colour);
        // Clicking the star that equals the rating gives 0, which clears it. The leading true
        // tells that 0 from no click.
        if (r.clicked) pick = {true, static_cast<std::uint8_t>(k == rating ? 0 : k)};
    }
    // The row takes the full width at the interactive height; what follows goes below it.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, height));
    return pick;
}

}  // namespace vantorel::ui::views
