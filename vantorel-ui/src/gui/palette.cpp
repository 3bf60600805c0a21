/*
 * Keeps the dark and light colours side by side in one table and builds both palettes from it at
 * compile time. Each row ties a name to a Palette member and its two colours, so a single loop can
 * fill a whole palette through member pointers. The same rows yield the list of fields that
 * palette_fields() hands out and faded() walks, which keeps names, members and colours in step. A
 * new colour therefore needs a Palette member, a row here and a new count in the assertion.
 */
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::theme {

namespace {

struct Row {
    std::string_view name;
    Rgba Palette::*member;
    // Premultiplied means that red, green and blue are already scaled by alpha, so none may exceed
    // it. The dark accent_soft shows this: accent's red 0x3A (58) times 0x24/0xFF (36/255) is
    // about 8, stored as 0x08.
    Rgba dark, light;  // #RRGGBBAA, premultiplied
};

constexpr Row kRows[] = {
    {"canvas",        &Palette::canvas,        gui::hex(0x141414FF), gui::hex(0xDCDCDCFF)},
    {"bar",           &Palette::bar,           gui::hex(0x161616FF), gui::hex(0xE5E5E5FF)},
    {"panel",         &Palette::panel,         gui::hex(0x1C1C1CFF), gui::hex(0xEFEFEFFF)},
    {"surface",       &Palette::surface,       gui::hex(0x242424FF), gui::hex(0xE4E4E4FF)},
    {"raised",        &Palette::raised,        gui::hex(0x2C2C2CFF), gui::hex(0xD9D9D9FF)},
    {"track",         &Palette::track,         gui::hex(0x363636FF), gui::hex(0xCCCCCCFF)},
    {"field",         &Palette::field,         gui::hex(0x171717FF), gui::hex(0xF7F7F7FF)},
    {"hover",         &Palette::hover,         gui::hex(0x2A2A2AFF), gui::hex(0xDDDDDDFF)},
    {"pressed",       &Palette::pressed,       gui::hex(0x333333FF), gui::hex(0xD1D1D1FF)},
    {"surface_alt",   &Palette::surface_alt,   gui::hex(0x292929FF), gui::hex(0xDCDCDCFF)},
    {"line",          &Palette::line,          gui::hex(0x262626FF), gui::hex(0xDCDCDCFF)},
    {"border",        &Palette::border,        gui::hex(0x333333FF), gui::hex(0xCCCCCCFF)},
    {"border_strong", &Palette::border_strong, gui::hex(0x474747FF), gui::hex(0xB0B0B0FF)},
    {"text",          &Palette::text,          gui::hex(0xE6E6E6FF), gui::hex(0x1A1A1AFF)},
    {"text_dim",      &Palette::text_dim,      gui::hex(0xA3A3A3FF), gui::hex(0x525252FF)},
    {"text_muted",    &Palette::text_muted,    gui::hex(0x8A8A8AFF), gui::hex(0x616161FF)},
    {"text_faint",    &Palette::text_faint,    gui::hex(0x595959FF), gui::hex(0x999999FF)},
    {"icon",          &Palette::icon,          gui::hex(0xC2C2C2FF), gui::hex(0x383838FF)},
    {"accent",        &Palette::accent,        gui::hex(0x3AB5A8FF), gui::hex(0x0F7067FF)},
    {"accent_hover",  &Palette::accent_hover,  gui::hex(0x4DC4B8FF), gui::hex(0x0B5C54FF)},
    {"accent_soft",   &Palette::accent_soft,   gui::hex(0x08191824), gui::hex(0x020D0C1E)},
    {"accent_line",   &Palette::accent_line,   gui::hex(0x1A514C73), gui::hex(0x062F2C6C)},
    {"on_accent",     &Palette::on_accent,     gui::hex(0x0E0E0EFF), gui::hex(0xFFFFFFFF)},
    {"green",         &Palette::green,         gui::hex(0x4CAF72FF), gui::hex(0x1D7A42FF)},
    {"red",           &Palette::red,           gui::hex(0xE05A5AFF), gui::hex(0xBD2E2EFF)},
    {"amber",         &Palette::amber,         gui::hex(0xD99B38FF), gui::hex(0x946200FF)},
    {"blue",          &Palette::blue,          gui::hex(0x4A90E2FF), gui::hex(0x1F64B5FF)},
    {"clip_red",      &Palette::clip_red,      gui::hex(0xE05A5AFF), gui::hex(0xBD2E2EFF)},
    {"hist_red",      &Palette::hist_red,      gui::hex(0x7C2D2D94), gui::hex(0x6D1D1D8E)},
    {"hist_green",    &Palette::hist_green,    gui::hex(0x2D653F8C), gui::hex(0x13472384)},
    {"hist_blue",     &Palette::hist_blue,     gui::hex(0x30568B9E), gui::hex(0x163A7294)},
    {"hist_luma",     &Palette::hist_luma,     gui::hex(0x5151515C), gui::hex(0x0E0E0E52)},
    {"hist_grid",     &Palette::hist_grid,     gui::hex(0x2E2E2EFF), gui::hex(0xCCCCCCFF)},
    {"slider_track",  &Palette::slider_track,  gui::hex(0x363636FF), gui::hex(0xC7C7C7FF)},
    {"slider_rest",   &Palette::slider_rest,   gui::hex(0x8C8C8CFF), gui::hex(0x666666FF)},
    {"slider_tick",   &Palette::slider_tick,   gui::hex(0x666666FF), gui::hex(0x8C8C8CFF)},
    {"knob",          &Palette::knob,          gui::hex(0xE6E6E6FF), gui::hex(0x1F1F1FFF)},
    {"knob_ring",     &Palette::knob_ring,     gui::hex(0x141414FF), gui::hex(0xEFEFEFFF)},
};
// Stops the build when a member is added without a row, or a row without a member. It compares
// counts and size only, so list each member exactly once: a repeated one would leave another at
// its initial value.
static_assert(std::size(kRows) == 38 && sizeof(Palette) == 38 * sizeof(Rgba));

// Takes one column of the rows: for canvas, table(true) stores 0x141414FF and table(false) stores
// 0xDCDCDCFF.
constexpr Palette table(bool dark) {
    Palette p{};
    for (const Row& row : kRows) p.*row.member = dark ? row.dark : row.light;
    return p;
}

constexpr Palette kDark = table(true);
constexpr Palette kLight = table(false);

// The lambda is called on the spot during compilation, so the list is a constant in row order.
constexpr auto kFields = [] {
    std::array<PaletteField, std::size(kRows)> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = {kRows[i].name, kRows[i].member};
    return fields;
}();

}  // namespace

// The span views static storage, so callers may keep it.
std::span<const PaletteField> palette_fields() { return kFields; }

Palette faded(const Palette& palette, float alpha) {
    Palette out = palette;
    // Reads from the argument and writes to the copy, leaving the source palette untouched, so
    // fading the same original again does not accumulate.
    for (const PaletteField& f : kFields) out.*f.member = gui::faded(palette.*f.member, alpha);
    return out;
}
// Both references point at constants that live as long as the program.
const Palette& dark_palette() { return kDark; }
const Palette& light_palette() { return kLight; }

}  // namespace vantorel::ui::theme
