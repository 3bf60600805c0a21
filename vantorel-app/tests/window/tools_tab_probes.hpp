#pragma once

// The Tools tab of the edit view's right panel read from a 1440 x 900 picture of the window: the
// search box and the frames of the tool cards, found by their palette colours.

#include <cstdint>
#include <optional>
#include <vector>

#include "screenshot_probes.hpp"

namespace vantorel::app_test {

// The right panel's content starts here; the cards' frames take its full width.
inline constexpr std::uint32_t kToolsLeft = 1146;

// The search box's top border: the strong border with the field's fill below, under the tab strip.
inline std::optional<std::uint32_t> search_box_top(const Shot& s, const ui::theme::Palette& p) {
    for (std::uint32_t y = 140; y < 300; ++y)
        if (s.at(1300, y) == bytes_of(p.border) && s.at(1300, y + 2) == bytes_of(p.field)) return y;
    return std::nullopt;
}

// One tool card's frame: its top and bottom border rows and whether it shows open.
struct CardFrame {
    std::uint32_t top = 0, bottom = 0;
    bool open = false;
    std::uint32_t header_middle() const { return top + 6 + 9; }
};

// The cards below `from`, read down a column inside their left margin, where only their borders and
// fills lie: a closed card is outlined in `line` on the panel's fill, an open one in `border` on `surface`.
inline std::vector<CardFrame> card_frames(const Shot& s, const ui::theme::Palette& p, std::uint32_t from) {
    constexpr std::uint32_t x = kToolsLeft + 6;
    std::vector<CardFrame> cards;
    std::optional<CardFrame> card;
    for (std::uint32_t y = from; y + 1 < s.height; ++y) {
        const auto px = s.at(x, y);
        const bool edge = px == bytes_of(p.line) || px == bytes_of(p.border);
        if (!edge) continue;
        if (!card) {
            const auto below = s.at(x, y + 1);
            if (below != bytes_of(p.panel) && below != bytes_of(p.surface)) continue;
            card = CardFrame{y, 0, below == bytes_of(p.surface)};
        } else if (y > card->top + 8) {
            card->bottom = y;
            cards.push_back(*card);
            card.reset();
        }
    }
    return cards;
}

// Pixels of the accent along a card's header row between two x positions (the edited dot).
inline int accent_in_header(const Shot& s, const ui::theme::Palette& p, const CardFrame& card, std::uint32_t x0,
                            std::uint32_t x1) {
    int n = 0;
    for (std::uint32_t y = card.header_middle() - 4; y <= card.header_middle() + 4; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) n += s.at(x, y) == bytes_of(p.accent);
    return n;
}

}  // namespace vantorel::app_test
