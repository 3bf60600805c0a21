#pragma once

// The program's look: the two colour tables, the toolkit style that goes with each, and the
// embedded IBM Plex Sans fonts with their families and text styles.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include <imgui.h>

#include "vantorel/ui/gui/gui.hpp"

namespace vantorel::ui::theme {

using gui::Rgba;

// The theme colours of one frame, premultiplied alpha, in their fixed order. A copy of one of the
// two tables; nothing edits it.
struct Palette {
    Rgba canvas, bar, panel, surface, raised, track, field, hover, pressed, surface_alt;
    Rgba line, border, border_strong, text, text_dim, text_muted, text_faint, icon;
    Rgba accent, accent_hover, accent_soft, accent_line, on_accent;
    Rgba green, red, amber, blue, clip_red, hist_red, hist_green, hist_blue, hist_luma, hist_grid;
    Rgba slider_track, slider_rest, slider_tick, knob, knob_ring;

    bool operator==(const Palette&) const = default;
};

struct PaletteField {
    std::string_view name;
    Rgba Palette::*member;
};
// The 38 fields in table order.
std::span<const PaletteField> palette_fields();

// Every colour of the palette at `alpha` of its opacity: the look of widgets in a disabled block.
Palette faded(const Palette& palette, float alpha);

const Palette& dark_palette();
const Palette& light_palette();

// Copies the dark or the light table and installs the matching toolkit style into the context:
// widget fills and strokes, window and panel fills, selection, spacing 6 x 4, button padding 8 x 4,
// window margin 12, widget radius 4, window radius 6, and the Body font as the default text.
Palette apply_theme(ImGuiContext* context, bool dark);

enum class Family : std::uint8_t { Proportional, SemiBold, Medium, Monospace };

// Registers the embedded faces with the context's font atlas: every (family, size) the program
// uses is baked at its size, each with its fallbacks (the regular weight, then DejaVu Sans for the
// symbols Plex lacks); the monospace family keeps the toolkit's own font.
void install_fonts(ImGuiContext* context);

// The sizes baked for a family, ascending.
std::span<const float> baked_sizes(Family family);
// The context's font of that family baked at that size; of a size not baked, the nearest baked
// one; the toolkit's default font before install_fonts.
ImFont* font(ImGuiContext* context, Family family, float size);

// The text styles: Small 11, Body 12, Button 12 (proportional), Heading 15 semibold; Monospace is
// the toolkit's own.
enum class TextStyle : std::uint8_t { Small, Body, Button, Heading, Monospace };
struct TextStyleFont {
    Family family;
    float size;
};
TextStyleFont text_style(TextStyle style);
ImFont* font(ImGuiContext* context, TextStyle style);

}  // namespace vantorel::ui::theme
