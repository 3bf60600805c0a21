#pragma once

// One tool card of the Tools tab: its header (switch, label, edited dot, chevron, and while open
// the menu, mask and reset buttons) and, while open, its body. The body works on a copy of the
// tool's parameters made each frame; every row and special editor changes the copy, and the copy
// is written back once at the end of the frame when anything changed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/tool_cards.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::edit_panel {

// What the tool list derives for a card every frame.
struct ToolCard {
    const ToolSpec* spec = nullptr;
    std::optional<std::size_t> edit;  // the tool's first edit in the open recipe
    bool open = false;
    bool enabled = false;  // the edit's flag; false without an edit
    bool edited = false;   // the edit exists and is not neutral
    std::optional<double> as_shot_kelvin;
};

// Sizes of the card header, in points.
inline constexpr float kChevronIcon = 10;
inline constexpr float kHeaderIcon = 11;
inline constexpr float kEditedDot = 6;
inline constexpr float kEditedDotRadius = 2.4f;
inline constexpr float kHeaderGap = 6;
inline constexpr float kBodyGap = 6;  // between the header and the body

// The header row's height: the taller of its buttons and its label.
float header_height();

// The header row; what the user asked for in it this frame.
ToolCardRequests tool_card_header(const App& app, const ToolCard& card, const theme::Palette& palette);

// A tool's own editor in its card, drawn at its place by the tool editor.
struct ToolEditorSlot {
    enum class Place : std::uint8_t {
        Above,       // after the header, before the working copy is made: it acts on the App itself
        BeforeRows,  // over the working copy, before the generic rows
        Instead,     // over the working copy, in place of the generic rows
    };
    std::string_view tool;
    Place place = Place::BeforeRows;
    // True when it changed the working copy (null for Above).
    bool (*draw)(App& app, const ToolCard& card, json::Object* params, const theme::Palette& palette) = nullptr;
};

// The row of a parameter whose value is computed (strokes, an asset, a point, spots), by its kind.
struct CustomRowSlot {
    CustomKind kind = CustomKind::Data;
    bool (*draw)(App& app, const ToolCard& card, const ToolParam& param, json::Object& params,
                 const theme::Palette& palette) = nullptr;
};

struct ToolEditors {
    std::span<const ToolEditorSlot> tools;
    std::span<const CustomRowSlot> custom_rows;
};
// The editors the cards draw.
ToolEditors tool_editors();

// Whether a computed parameter of this kind gets its row in the tool's card: strokes only for
// "erase", "dodgeburn" and "background"; assets, points and spots for every tool; curves and kept
// data never (their tool's editor or the canvas edits them).
bool custom_row_applies(std::string_view tool, CustomKind kind);

// The whole card inside its frame: the header and its requests, then, when the card was open at
// the start of the frame, the body and the write-back.
void tool_editor(App& app, const ToolCard& card, const theme::Palette& palette);
void tool_editor(App& app, const ToolCard& card, const theme::Palette& palette, const ToolEditors& editors);

}  // namespace vantorel::ui::views::edit_panel
