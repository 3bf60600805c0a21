#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include <imgui_freetype.h>

#include "current_context.hpp"
#include "vantorel/codecs/export/mark.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::embedded::ui_fonts {
std::string_view find(std::string_view relative_path);
}

namespace vantorel::ui::theme {

namespace {

constexpr float kRegularSizes[] = {9.5f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f};
constexpr float kSemiBoldSizes[] = {10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 15.0f, 20.0f};
constexpr float kMediumSizes[] = {11.0f, 12.0f};
constexpr float kMonospaceSizes[] = {13.0f};  // the toolkit's own font

// Symbols drawn from the fallback face: information and warning signs, arrows, comparison,
// the shortcut keys ⌘ ⌥ ⌫ (⇧ is among the arrows), stars and check marks.
constexpr ImWchar kFallbackRanges[] = {
    0x2139, 0x2139, 0x2190, 0x21FF, 0x2264, 0x2265, 0x2318, 0x2318, 0x2325, 0x2325, 0x232B, 0x232B,
    0x2605, 0x2606, 0x26A0, 0x26A0, 0x2713, 0x2714, 0x27A1, 0x27A1, 0x2B05, 0x2B07, 0,
};

// The Plex faces' code points as the toolkit's ranges (16-bit characters: the coverage is all
// below U+10000).
const ImWchar* plex_ranges() {
    static const std::vector<ImWchar> ranges = [] {
        std::vector<ImWchar> r;
        for (const auto& [first, last] : codecs::mark::font_coverage()) {
            r.push_back(static_cast<ImWchar>(first));
            r.push_back(static_cast<ImWchar>(last));
        }
        r.push_back(0);
        return r;
    }();
    return ranges.data();
}

std::string_view family_key(Family family) {
    switch (family) {
        case Family::Proportional: return "proportional";
        case Family::SemiBold: return "semibold";
        case Family::Medium: return "medium";
        case Family::Monospace: return "monospace";
    }
    return "proportional";
}

// The FreeType builder rasterises at whole pixel sizes and rounds advances to whole pixels, so
// sizes with a fraction would be drawn at the whole size below and text at 11 could come out
// wider than at 11.5. Every face is baked at a whole multiple (at least twice) of its size and
// drawn scaled down: glyphs and metrics are those of the size, advances in half pixels.
float raster_multiple(float size) {
    for (int k = 2; k <= 8; ++k)
        if (std::fabs(size * static_cast<float>(k) - std::round(size * static_cast<float>(k))) < 1e-3f)
            return static_cast<float>(k);
    return 2.0f;
}

void add_face(ImFontAtlas& atlas, std::string_view data, float size, const ImWchar* ranges, bool merge,
              std::string_view name) {
    if (data.empty()) return;
    const float multiple = raster_multiple(size);
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes are embedded in the program
    config.MergeMode = merge;
    std::snprintf(config.Name, sizeof config.Name, "%.*s", static_cast<int>(name.size()), name.data());
    ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<char*>(data.data()), static_cast<int>(data.size()),
                                              size * multiple, &config, ranges);
    if (font && !merge) font->Scale = 1.0f / multiple;
}

// One font of a family at a size: its own face, then the regular weight, then the fallback face.
void add_family_font(ImFontAtlas& atlas, Family family, float size) {
    using codecs::mark::FontFace;
    using codecs::mark::font_data;
    char name[40];
    std::snprintf(name, sizeof name, "%s %g", family_key(family).data(), static_cast<double>(size));
    const FontFace face = family == Family::SemiBold ? FontFace::SemiBold
                          : family == Family::Medium ? FontFace::Medium
                                                     : FontFace::Regular;
    add_face(atlas, font_data(face), size, plex_ranges(), false, name);
    if (face != FontFace::Regular) add_face(atlas, font_data(FontFace::Regular), size, plex_ranges(), true, name);
    add_face(atlas, embedded::ui_fonts::find("DejaVuSans.ttf"), size, kFallbackRanges, true, name);
}

}  // namespace

std::span<const float> baked_sizes(Family family) {
    switch (family) {
        case Family::Proportional: return kRegularSizes;
        case Family::SemiBold: return kSemiBoldSizes;
        case Family::Medium: return kMediumSizes;
        case Family::Monospace: return kMonospaceSizes;
    }
    return {};
}

void install_fonts(ImGuiContext* context) {
    gui::CurrentContext current(context);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    // FreeType reads the WOFF faces; the toolkit's own builder reads TrueType only.
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    ImFontConfig monospace;
    std::snprintf(monospace.Name, sizeof monospace.Name, "monospace 13");
    atlas.AddFontDefault(&monospace);
    for (Family family : {Family::Proportional, Family::SemiBold, Family::Medium})
        for (float size : baked_sizes(family)) add_family_font(atlas, family, size);
    ImGui::GetIO().FontDefault = font(context, TextStyle::Body);
}

ImFont* font(ImGuiContext* context, Family family, float size) {
    gui::CurrentContext current(context);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const std::string_view key = family_key(family);
    ImFont* best = nullptr;
    float best_distance = 0;
    // The atlas's font definitions exist before it is built; the fonts learn theirs only then.
    for (const ImFontConfig& config : atlas.ConfigData) {
        const std::string_view name = config.Name;
        if (config.MergeMode || !config.DstFont || name.size() <= key.size() || name.substr(0, key.size()) != key ||
            name[key.size()] != ' ')
            continue;
        const float distance = std::fabs(config.SizePixels * config.DstFont->Scale - size);
        if (!best || distance < best_distance) {
            best = config.DstFont;
            best_distance = distance;
        }
    }
    if (best) return best;
    if (ImGui::GetIO().FontDefault) return ImGui::GetIO().FontDefault;
    return atlas.Fonts.empty() ? nullptr : atlas.Fonts[0];
}

namespace {

constexpr TextStyleFont kTextStyles[] = {
    {Family::Proportional, 11.0f},  // Small
    {Family::Proportional, 12.0f},  // Body
    {Family::Proportional, 12.0f},  // Button
    {Family::SemiBold, 15.0f},      // Heading
    {Family::Monospace, 13.0f},     // Monospace
    {Family::Proportional, 9.5f},   // Badge
    {Family::Proportional, 10.5f},  // Fine
    {Family::Proportional, 11.5f},  // Label
    {Family::Proportional, 12.5f},  // Message
    {Family::SemiBold, 10.5f},      // Overline
    {Family::SemiBold, 11.0f},      // Section
    {Family::SemiBold, 11.5f},      // CardTitle
    {Family::SemiBold, 12.0f},      // Strong
    {Family::SemiBold, 12.5f},      // Title
    {Family::SemiBold, 13.0f},      // Brand
    {Family::SemiBold, 20.0f},      // Display
};
static_assert(std::size(kTextStyles) == static_cast<std::size_t>(TextStyle::Display) + 1);

}  // namespace

TextStyleFont text_style(TextStyle style) {
    const auto i = static_cast<std::size_t>(style);
    return i < std::size(kTextStyles) ? kTextStyles[i] : kTextStyles[static_cast<std::size_t>(TextStyle::Body)];
}

ImFont* font(ImGuiContext* context, TextStyle style) {
    const auto [family, size] = text_style(style);
    return font(context, family, size);
}

ImFont* font_at(TextStyle style) { return font(ImGui::GetCurrentContext(), style); }

ImVec2 measure(TextStyle style, std::string_view text, float wrap) {
    ImFont* f = font_at(style);
    if (!f) return {0, 0};
    return f->CalcTextSizeA(f->FontSize * f->Scale, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

void draw_text(ImDrawList* painter, ImVec2 at, TextStyle style, std::string_view text, Rgba colour, float wrap) {
    ImFont* f = font_at(style);
    if (!f || !painter) return;
    painter->AddText(f, f->FontSize * f->Scale, at, gui::to_toolkit(colour), text.data(), text.data() + text.size(),
                     wrap);
}

void draw_text(ImVec2 at, TextStyle style, std::string_view text, Rgba colour) {
    draw_text(ImGui::GetWindowDrawList(), at, style, text, colour);
}

float to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

}  // namespace vantorel::ui::theme
