#include <algorithm>
#include <bitset>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "current_context.hpp"
#include "vantorel/codecs/export/mark.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::embedded::ui_fonts {
std::string_view find(std::string_view relative_path);
}
namespace vantorel::embedded::cjk_font {
std::string_view find(std::string_view relative_path);
}

namespace vantorel::ui::theme {

namespace {

constexpr float kRegularSizes[] = {9.5f, 10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 14.0f};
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

// The FreeType builder rasterises at whole pixel sizes: a size is baked at the nearest whole
// pixel and drawn at scale 1, so every glyph keeps its hinted outline on the pixel grid.
float pixel_size(float size) { return std::max(std::round(size), 1.0f); }

constexpr float kCoverage = 1.1f;

std::string_view cjk_face() { return embedded::cjk_font::find("DroidSansFallbackFull.ttf"); }

ImFont* add_face(ImFontAtlas& atlas, std::string_view data, float pixels, const ImWchar* ranges, bool merge,
                 std::string_view name, ImFont* into = nullptr) {
    if (data.empty()) return nullptr;
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // embedded bytes: the atlas takes a copy of its own
    config.MergeMode = merge;
    config.DstFont = into;
    config.RasterizerMultiply = kCoverage;
    std::snprintf(config.Name, sizeof config.Name, "%.*s", static_cast<int>(name.size()), name.data());
    return atlas.AddFontFromMemoryTTF(const_cast<char*>(data.data()), static_cast<int>(data.size()), pixels, &config,
                                      ranges);
}

// One font of a family at a pixel size: its own face, then the regular weight, then the fallback
// face for symbols. The CJK face joins each font once characters are asked for.
void add_family_font(ImFontAtlas& atlas, Family family, float pixels) {
    using codecs::mark::FontFace;
    using codecs::mark::font_data;
    char name[40];
    std::snprintf(name, sizeof name, "%s %g", family_key(family).data(), static_cast<double>(pixels));
    const FontFace face = family == Family::SemiBold ? FontFace::SemiBold
                          : family == Family::Medium ? FontFace::Medium
                                                     : FontFace::Regular;
    add_face(atlas, font_data(face), pixels, plex_ranges(), false, name);
    if (face != FontFace::Regular) add_face(atlas, font_data(FontFace::Regular), pixels, plex_ranges(), true, name);
    add_face(atlas, embedded::ui_fonts::find("DejaVuSans.ttf"), pixels, kFallbackRanges, true, name);
}

// The characters of the CJK face asked for in one context, and whether the atlas lacks some of
// them. Kept with the context and deleted when it shuts down.
struct GlyphState {
    std::bitset<0x10000> asked;
    std::vector<ImWchar> ranges{0};  // the asked characters as the toolkit's ranges
    bool pending = false;
};

constexpr const char* kGlyphOwner = "vantorel-cjk-glyphs";
constexpr std::string_view kCjkName = "cjk";  // the name of the CJK face's configs

GlyphState* glyph_state(ImGuiContext& context, bool create) {
    const ImGuiID owner = ImHashStr(kGlyphOwner);
    for (const ImGuiContextHook& hook : context.Hooks)
        if (hook.Owner == owner && hook.Type == ImGuiContextHookType_Shutdown) return static_cast<GlyphState*>(hook.UserData);
    if (!create) return nullptr;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Owner = owner;
    hook.UserData = new GlyphState;
    hook.Callback = [](ImGuiContext*, ImGuiContextHook* self) {
        delete static_cast<GlyphState*>(self->UserData);
        self->UserData = nullptr;
    };
    ImGui::AddContextHook(&context, &hook);
    return static_cast<GlyphState*>(hook.UserData);
}

void rebuild_ranges(GlyphState& state) {
    state.ranges.clear();
    for (std::size_t c = 0; c < state.asked.size(); ++c) {
        if (!state.asked.test(c)) continue;
        std::size_t last = c;
        while (last + 1 < state.asked.size() && state.asked.test(last + 1)) ++last;
        state.ranges.push_back(static_cast<ImWchar>(c));
        state.ranges.push_back(static_cast<ImWchar>(last));
        c = last;
    }
    state.ranges.push_back(0);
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
    // FreeType reads the WOFF faces; the toolkit's own builder reads TrueType only. Light hinting
    // snaps outlines to the pixel grid vertically only, keeping the faces' spacing.
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    ImFontConfig monospace;
    std::snprintf(monospace.Name, sizeof monospace.Name, "monospace 13");
    atlas.AddFontDefault(&monospace);
    for (Family family : {Family::Proportional, Family::SemiBold, Family::Medium}) {
        std::vector<float> added;
        for (float size : baked_sizes(family)) {
            const float pixels = pixel_size(size);
            if (std::ranges::find(added, pixels) != added.end()) continue;
            added.push_back(pixels);
            add_family_font(atlas, family, pixels);
        }
    }
    if (GlyphState* state = glyph_state(*context, false)) state->pending = state->asked.any();
    ImGui::GetIO().FontDefault = font(context, TextStyle::Body);
}

ImFont* font(ImGuiContext* context, Family family, float size) {
    gui::CurrentContext current(context);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const std::string_view key = family_key(family);
    const float pixels = pixel_size(size);
    ImFont* best = nullptr;
    float best_distance = 0;
    // The atlas's font definitions exist before it is built; the fonts learn theirs only then.
    for (const ImFontConfig& config : atlas.ConfigData) {
        const std::string_view name = config.Name;
        if (config.MergeMode || !config.DstFont || name.size() <= key.size() || name.substr(0, key.size()) != key ||
            name[key.size()] != ' ')
            continue;
        const float distance = std::fabs(config.SizePixels * config.DstFont->Scale - pixels);
        if (!best || distance < best_distance) {
            best = config.DstFont;
            best_distance = distance;
        }
    }
    if (best) return best;
    if (ImGui::GetIO().FontDefault) return ImGui::GetIO().FontDefault;
    return atlas.Fonts.empty() ? nullptr : atlas.Fonts[0];
}

void want_glyphs(std::string_view text) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context) return;
    ImFont* body = ImGui::GetIO().FontDefault;
    if (!body || !body->IsLoaded()) return;
    GlyphState* state = nullptr;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        unsigned int c = 0;
        const int bytes = ImTextCharFromUtf8(&c, at, end);
        at += bytes > 0 ? bytes : 1;
        // Characters beyond 16 bits keep the replacement glyph: the toolkit's characters are 16 bits.
        if (c < 0x80 || c > 0xFFFF || c == IM_UNICODE_CODEPOINT_INVALID) continue;
        if (!state) state = glyph_state(*context, true);
        if (state->asked.test(c) || body->FindGlyphNoFallback(static_cast<ImWchar>(c))) continue;
        state->asked.set(c);
        state->pending = true;
    }
}

bool glyphs_wanted(ImGuiContext* context) {
    const GlyphState* state = context ? glyph_state(*context, false) : nullptr;
    return state && state->pending;
}

bool bake_wanted_glyphs(ImGuiContext* context) {
    GlyphState* state = context ? glyph_state(*context, false) : nullptr;
    if (!state || !state->pending) return false;
    gui::CurrentContext current(context);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (atlas.Locked) return false;  // inside a frame: the next one bakes them
    state->pending = false;
    rebuild_ranges(*state);
    const std::string_view face = cjk_face();
    if (face.empty()) return false;
    // The CJK face joins every font once, merged last so that Plex and the symbol face keep
    // their characters; later rebuilds only point it at the grown ranges. The atlas keeps its own
    // copy of every face's bytes, so the face's configs are known by their name.
    bool present = false;
    for (ImFontConfig& config : atlas.ConfigData)
        if (std::string_view(config.Name) == kCjkName) {
            config.GlyphRanges = state->ranges.data();
            present = true;
        }
    if (!present) {
        std::vector<std::pair<ImFont*, float>> fonts;
        for (const ImFontConfig& config : atlas.ConfigData)
            if (!config.MergeMode && config.DstFont) fonts.emplace_back(config.DstFont, config.SizePixels);
        for (const auto& [font, pixels] : fonts) {
            add_face(atlas, face, pixels, state->ranges.data(), true, kCjkName, font);
            // Unhinted: the auto-hinter first surveys every glyph of a face, and this one holds
            // tens of thousands; ideographs keep their shapes well enough at these sizes.
            atlas.ConfigData.back().FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
        }
    }
    // Fonts keep their objects; their glyphs and the texture are made anew at the next build.
    atlas.ClearTexData();
    atlas.TexReady = false;
    return true;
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
    {Family::Proportional, 13.0f},  // Waiting
    {Family::Proportional, 10.0f},  // Caption
    {Family::Proportional, 14.0f},  // PanelTitle
};
static_assert(std::size(kTextStyles) == static_cast<std::size_t>(TextStyle::PanelTitle) + 1);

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
