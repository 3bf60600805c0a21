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
// uses is baked at its nearest whole pixel with FreeType's light hinting, each with its fallbacks
// (the regular weight, then DejaVu Sans for the symbols Plex lacks, then Droid Sans Fallback for
// CJK text on demand); the monospace family keeps the toolkit's own font.
void install_fonts(ImGuiContext* context);

// Characters the current frame is about to draw that the atlas lacks (the CJK face's, all below
// U+10000) are recorded; the atlas is rebuilt with them when the next frame starts, every font
// kept. Characters beyond U+FFFF keep the replacement glyph.
void want_glyphs(std::string_view text);
// For the toolkit layer: whether characters wait to be baked, and the rebuild before a frame (true
// when the atlas was cleared for one).
bool glyphs_wanted(ImGuiContext* context);
bool bake_wanted_glyphs(ImGuiContext* context);

// The sizes asked for of a family, ascending; each is baked at its nearest whole pixel.
std::span<const float> baked_sizes(Family family);
// The context's font of that family baked at that size's nearest whole pixel; of a size not baked,
// the nearest baked one; the toolkit's default font before install_fonts.
ImFont* font(ImGuiContext* context, Family family, float size);

// The text styles. Every text the program draws takes one; each names a family and a size in
// points (drawn at the nearest whole pixel).
enum class TextStyle : std::uint8_t {
    Small,      // 11: the views' buttons, captions, counts, value texts
    Body,       // 12: the toolkit's body text, row names, Settings rows
    Button,     // 12: the toolkit's buttons
    Heading,    // 15 semibold
    Monospace,  // the toolkit's own 13: code snippets
    Badge,      // 9.5: the RAW chip
    Fine,       // 10.5: the welcome screen's list of file kinds
    Label,      // 11.5: slider labels, the top bar's captions, the welcome footer
    Message,    // 12.5: toasts, view tabs, the welcome screen's lead text
    Overline,   // 10.5 semibold: the coach's heading
    Section,    // 11 semibold: Settings section headings
    CardTitle,  // 11.5 semibold: coach step titles
    Strong,     // 12 semibold: the primary button
    Title,      // 12.5 semibold: the current tab, the open photo's name, welcome card titles
    Brand,      // 13 semibold: the product name in the top bar
    Display,    // 20 semibold: the welcome heading
    Waiting,    // 13: the canvas's waiting and failure sentences
    Caption,    // 10: the presets' groups under their names, the white balance's camera line
    PanelTitle, // 14: the crop panel's title
};
struct TextStyleFont {
    Family family;
    float size;
};
TextStyleFont text_style(TextStyle style);
ImFont* font(ImGuiContext* context, TextStyle style);

// The current context's font of the style, the one every view and widget draws with.
ImFont* font_at(TextStyle style);
// The size of the text in the style; wrapped at `wrap` points when above 0.
ImVec2 measure(TextStyle style, std::string_view text, float wrap = 0);
// The text in the style with its top-left at `at`, onto the painter.
void draw_text(ImDrawList* painter, ImVec2 at, TextStyle style, std::string_view text, Rgba colour, float wrap = 0);
// Onto the current window's painter.
void draw_text(ImVec2 at, TextStyle style, std::string_view text, Rgba colour);
// A length to 1/32 point, as layouts round their leading spaces.
float to_32nd(float v);

// The sizes the shared widgets are built from and the views repeat, in points, each named once.
// A view's own sizes stay named in its header.
struct Metrics {
    // Heights
    static constexpr float button_height = 22;      // theme and pill buttons
    static constexpr float primary_height = 26;     // the accent button
    static constexpr float row_height = 24;         // slider and sidebar rows
    static constexpr float card_height = 64;        // welcome cards
    static constexpr float histogram_height = 92;
    static constexpr float underline = 2;           // the current tab's accent line
    // Corner radii
    static constexpr float radius_chip = 3;         // the RAW chip, the histogram
    static constexpr float radius = 4;              // buttons, rows, fields, coach cards
    static constexpr float radius_card = 6;         // welcome cards and their tiles
    static constexpr float radius_switch = 7;
    static constexpr float radius_panel = 8;        // the welcome card
    static constexpr float radius_toast = 18;
    // Widget parts
    static constexpr float icon_button_margin = 6;  // an icon button is its icon plus this, square
    static constexpr float toolbar_icon = 14;       // the top bar's icon buttons
    static constexpr float switch_width = 26, switch_height = 14;
    static constexpr float slider_label_min = 96;   // the slider's label column, at least
    static constexpr float slider_value_width = 54; // the value text and its gap
    static constexpr float brand_small = 16, brand_large = 36;
};

}  // namespace vantorel::ui::theme
