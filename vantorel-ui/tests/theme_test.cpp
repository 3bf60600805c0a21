/*
 * Checks the colour palettes, the toolkit style made from them and the fonts. Colour tests draw a
 * frame in an offscreen harness and compare single pixels with palette fields. Font tests share a
 * fixture that installs the fonts and draws one frame so the atlas exists; they then compare baked
 * glyph advances with what FreeType reads straight from the embedded font files. Characters
 * outside the first atlas follow a two-step path: a frame asks for them, and the next one bakes
 * them. Direct ImGui calls act on the current context, so tests set it before they query style, IO
 * or fonts.
 */
#include "vantorel/ui/gui/theme.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <imgui_stdlib.h>

#include "vantorel/codecs/export/mark.hpp"
#include "ui_shots.hpp"
#include "vantorel/testing/ui_harness.hpp"

namespace vantorel::embedded::ui_fonts {
// Declared by hand to reach the raw font bytes, which face_advance measures without going through
// the atlas. Namespace, name and parameter must match the definition, or the test does not link.
std::string_view find(std::string_view relative_path);
}
namespace vantorel::embedded::cjk_font {
std::string_view find(std::string_view relative_path);
}

namespace vantorel::ui::theme {
namespace {

using testing::over;
using testing::Pixel;
using testing::pixel_of;


// Pins the number of fields and the position of three of them. The position of accent_soft matters
// beyond this test: the drawing test below samples field 20 by its place in the grid.
TEST(Palette, ThirtyEightFieldsAndEveryOneChangesBetweenDarkAndLight) {
    const auto fields = palette_fields();
    ASSERT_EQ(fields.size(), 38u);
    EXPECT_EQ(fields.front().name, "canvas");
    EXPECT_EQ(fields[20].name, "accent_soft");
    EXPECT_EQ(fields.back().name, "knob_ring");
    std::vector<std::string> translucent;
    for (const auto& f : fields) {
        // The field table holds pointers to members, so one entry reads the same role from both
        // palettes. A role with one value in both fails here, which catches a colour copied across
        // and never adapted.
        EXPECT_NE(dark_palette().*f.member, light_palette().*f.member) << f.name;
        if ((dark_palette().*f.member).a != 255 || (light_palette().*f.member).a != 255)
            translucent.emplace_back(f.name);
    }
    // The names were gathered in table order and the vectors compare element by element, so moving
    // one of these fields past another fails as surely as changing an alpha.
    EXPECT_EQ(translucent, (std::vector<std::string>{"accent_soft", "accent_line", "hist_red", "hist_green",
                                                      "hist_blue", "hist_luma"}));
    // Equal values stay separate fields.
    EXPECT_EQ(dark_palette().red, dark_palette().clip_red);
    // Border and pressed coincide in the dark palette but not in the light one, so folding them
    // into one field would lose a light colour.
    EXPECT_EQ(dark_palette().border, dark_palette().pressed);
    EXPECT_NE(light_palette().border, light_palette().pressed);
}

// Draws the fields as a grid of 10-pixel cells, ten to a row, so 38 fields fill four rows of the
// 100 by 40 surface. Each swatch is 8 pixels wide and is sampled 4 pixels in, away from its edges:
// field 37 sits in column 7, row 3, and is read at (74, 34).
TEST(Palette, EveryRoleDrawsAsItsBytesAndTranslucentOnesAsPremultipliedOver) {
    VANTOREL_UI_HARNESS(h, 100, 40);
    for (bool dark : {true, false}) {
        Palette palette;
        h.set_body([&](gui::Gui& gui) {
            palette = apply_theme(gui.context(), dark);
            auto* list = ImGui::GetForegroundDrawList();
            // The panel colour goes down first, over the whole surface, because a translucent
            // swatch only has a predictable result over a known backdrop. The expected value below
            // blends over the same colour.
            list->AddRectFilled(ImVec2(0, 0), ImVec2(100, 40), gui::to_toolkit(palette.panel));
            const auto fields = palette_fields();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const ImVec2 at(static_cast<float>(i % 10) * 10, static_cast<float>(i / 10) * 10);
                list->AddRectFilled(at, ImVec2(at.x + 8, at.y + 8), gui::to_toolkit(palette.*fields[i].member));
            }
        });
        h.frame();
        const auto fields = palette_fields();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Rgba c = palette.*fields[i].member;
            const Pixel got = h.pixel(static_cast<std::uint32_t>(i % 10) * 10 + 4, static_cast<std::uint32_t>(i / 10) * 10 + 4);
            // An opaque role must come back byte for byte. A blended one may be off by 1, since
            // the renderer and the helper can round differently.
            if (c.a == 255) EXPECT_EQ(got, pixel_of(c)) << fields[i].name << (dark ? " dark" : " light");
            else EXPECT_TRUE(got.near(over(c, palette.panel), 1)) << fields[i].name << (dark ? " dark " : " light ") << got;
        }
        // A literal result for one blended role, so that a mistake in the over helper cannot hide
        // by matching the same mistake in the drawing. Field 20 starts row 2, hence the sample at
        // (4, 24).
        if (dark) {
            const Pixel soft = h.pixel(4, 24);  // field 20
            EXPECT_TRUE(soft.near({32, 49, 48, 255}, 1)) << soft;
        }
    }
}

TEST(Theme, SwitchingInOneFrameGivesTheToolkitsWidgetsTheNewTable) {
    VANTOREL_UI_HARNESS(h, 160, 60);
    bool dark_last = false;
    ImVec2 button_min, button_max;
    h.set_body([&](gui::Gui& gui) {
        // The opposite theme is applied first and the wanted one second, within one frame. A
        // colour left behind by the first call would show up in the button or window pixels.
        apply_theme(gui.context(), !dark_last);
        apply_theme(gui.context(), dark_last);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(160, 60));
        ImGui::Begin("theme", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Button("Export", ImVec2(80, 24));
        button_min = ImGui::GetItemRectMin();
        button_max = ImGui::GetItemRectMax();
        ImGui::End();
    });
    struct Case {
        bool dark;
        ImVec2 pointer;
        bool held;
        Rgba Palette::*fill;
    };
    // With the window padding of 12, the 80 by 24 button covers (12, 12) to (92, 36). The pointer
    // at (150, 55) therefore misses it and (40, 24) hits it, which gives the idle, hovered and
    // held fills in both themes.
    const Case cases[] = {
        {false, {150, 55}, false, &Palette::surface}, {true, {150, 55}, false, &Palette::surface},
        {false, {40, 24}, false, &Palette::hover},    {true, {40, 24}, false, &Palette::hover},
        {false, {40, 24}, true, &Palette::pressed},   {true, {40, 24}, true, &Palette::pressed},
    };
    for (const auto& c : cases) {
        // The body captured this flag by reference, so setting it is enough to switch the next
        // frame's theme without installing a new body.
        dark_last = c.dark;
        h.hold_button(0, c.held);
        h.move_to(c.pointer);
        h.frame();
        const Palette& palette = c.dark ? dark_palette() : light_palette();
        // The sample lies at half the button's height and 4 pixels in from its left edge, past the
        // 1-pixel border and before the centred label, so only the fill is read.
        const auto mid_y = static_cast<std::uint32_t>((button_min.y + button_max.y) / 2);
        EXPECT_EQ(h.pixel(static_cast<std::uint32_t>(button_min.x) + 4, mid_y), pixel_of(palette.*c.fill))
            << c.dark << " " << c.held;
        EXPECT_EQ(h.pixel(150, 5), pixel_of(palette.surface));  // the window's fill
        // Release the button and let a frame see it, or the next case would start with the toolkit
        // still treating the button as held.
        h.hold_button(0, false);
        h.frame();
    }
}

TEST(Theme, SpacingPaddingRadiiAndTextColourAreTheThemes) {
    VANTOREL_UI_HARNESS(h, 32, 32);
    ImGuiContext* context = h.gui().context();
    // GetStyle and GetColorU32 take no context argument and read the current one, while
    // apply_theme is handed its context explicitly.
    ImGui::SetCurrentContext(context);
    for (bool dark : {true, false}) {
        const Palette palette = apply_theme(context, dark);
        EXPECT_EQ(palette, dark ? dark_palette() : light_palette());
        const ImGuiStyle& style = ImGui::GetStyle();
        EXPECT_EQ(style.ItemSpacing.x, 6);
        EXPECT_EQ(style.ItemSpacing.y, 4);
        EXPECT_EQ(style.FramePadding.x, 8);
        EXPECT_EQ(style.FramePadding.y, 4);
        EXPECT_EQ(style.WindowPadding.x, 12);
        EXPECT_EQ(style.WindowPadding.y, 12);
        EXPECT_EQ(style.FrameRounding, 4);
        EXPECT_EQ(style.GrabRounding, 4);
        EXPECT_EQ(style.WindowRounding, 6);
        EXPECT_EQ(style.FrameBorderSize, 1);
        EXPECT_EQ(style.WindowBorderSize, 1);
        // The style keeps colours as floats and GetColorU32 packs them back to bytes, scaled by
        // the style's global alpha. Equality therefore also needs that alpha to be 1 and the
        // conversion to survive the round trip.
        EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_Text), gui::to_toolkit(palette.text));
        EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_TextSelectedBg), gui::to_toolkit(palette.accent_soft));
        EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_Separator), gui::to_toolkit(palette.line));
        EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_FrameBg), gui::to_toolkit(palette.field));
        EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_ChildBg), gui::to_toolkit(palette.panel));
    }
}

// The advance FreeType gives a character of a face when, as the toolkit sizes fonts, its ascender
// to descender spans `size` pixels; unhinted.
float face_advance(std::string_view data, char32_t c, float size) {
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    // Stays negative when the face cannot be opened or lacks the character. Callers rely on this
    // to tell a missing character from a narrow one.
    float advance = -1;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()),
                           0, &face) == 0) {
        // Index 0 is the missing-glyph box; without this check its advance would pass for the
        // character's. NO_SCALE yields font units, and the descender is negative, so ascender
        // minus descender is the full height: an advance of 650 with 1000 and -300 at size 20
        // gives 650 * 20 / 1300 = 10 pixels.
        if (FT_Get_Char_Index(face, c) != 0 && FT_Load_Char(face, c, FT_LOAD_NO_SCALE) == 0)
            advance = static_cast<float>(face->glyph->advance.x) * size /
                      static_cast<float>(face->ascender - face->descender);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return advance;
}

// Gives each test a fresh harness with the fonts installed, the dark theme applied and the atlas
// built, so glyphs asked for in one test are not already baked in the next.
class Fonts : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = testing::UiHarness::create(200, 80);
        // The skip returns from SetUp and keeps the test body from running, so the tests may use
        // harness_ without checking it for null.
        if (!made) GTEST_SKIP() << made.error();
        harness_ = std::move(*made);
        context_ = harness_->gui().context();
        // Fonts must be in place before the first frame, because that frame builds the atlas from
        // them.
        install_fonts(context_);
        apply_theme(context_, true);
        harness_->frame();  // builds the atlas
        ImGui::SetCurrentContext(context_);
    }
    std::unique_ptr<testing::UiHarness> harness_;
    // Borrowed from the harness's Gui and valid only while harness_ lives.
    ImGuiContext* context_ = nullptr;
};

TEST_F(Fonts, EveryFamilyAndSizeInUseResolvesToAFontBakedAtThatSize) {
    struct Case {
        Family family;
        std::vector<float> sizes;
    };
    // Sizes rise within each row because the width check compares every size with the one before.
    // Halves round away from zero, so 9.5 and 10 both expect a 10-pixel bake, and 12.5 expects 13.
    const Case cases[] = {
        {Family::Proportional, {9.5f, 10, 10.5f, 11, 11.5f, 12, 12.5f, 13, 14}},
        {Family::SemiBold, {10.5f, 11, 11.5f, 12, 12.5f, 13, 15, 20}},
        {Family::Medium, {11, 12}},
    };
    for (const auto& c : cases) {
        float last_width = 0;
        for (float size : c.sizes) {
            ImFont* f = font(context_, c.family, size);
            ASSERT_NE(f, nullptr);
            // Baked at the size's nearest whole pixel and drawn at scale 1: crisp, hinted glyphs.
            EXPECT_FLOAT_EQ(f->FontSize * f->Scale, std::round(size)) << int(c.family);
            EXPECT_FLOAT_EQ(f->Scale, 1.0f);
            // The config records the size the source was rasterised at. Checking it as well as
            // FontSize rules out a font baked at another size and merely labelled with this one.
            ASSERT_NE(f->ConfigData, nullptr);
            EXPECT_FLOAT_EQ(f->ConfigData->SizePixels * f->Scale, std::round(size));  // rasterised for the size
            // Hinting may give neighbouring sizes one width, but text never narrows as it grows.
            const float width = f->CalcTextSizeA(f->FontSize * f->Scale, FLT_MAX, 0, "Vantorel Studio").x;
            EXPECT_GE(width, last_width) << int(c.family) << " " << size;
            last_width = width;
        }
    }
    // A family that quietly fell back to another would still pass the size checks above, so the
    // fonts themselves must differ.
    EXPECT_NE(font(context_, Family::SemiBold, 12), font(context_, Family::Proportional, 12));
    EXPECT_NE(font(context_, Family::Medium, 12), font(context_, Family::SemiBold, 12));
    EXPECT_EQ(font(context_, Family::SemiBold, 14.6f), font(context_, Family::SemiBold, 15));  // nearest
}

TEST_F(Fonts, TextStylesAndTheDefaultFont) {
    struct Case {
        TextStyle style;
        Family family;
        float size;
    };
    for (const Case& c : {Case{TextStyle::Small, Family::Proportional, 11}, Case{TextStyle::Body, Family::Proportional, 12},
                          Case{TextStyle::Button, Family::Proportional, 12}, Case{TextStyle::Heading, Family::SemiBold, 15}}) {
        EXPECT_EQ(font(context_, c.style), font(context_, c.family, c.size)) << int(c.style);
    }
    // Widgets that push no font of their own draw with FontDefault, so it has to be the Body font.
    EXPECT_EQ(ImGui::GetIO().FontDefault, font(context_, TextStyle::Body));
    // The monospace style keeps the toolkit's own font.
    ImFont* mono = font(context_, TextStyle::Monospace);
    ASSERT_NE(mono, nullptr);
    // Index 0 is the first font added to the atlas, so installation has to add the toolkit's font
    // ahead of the others.
    EXPECT_EQ(mono, ImGui::GetIO().Fonts->Fonts[0]);
    EXPECT_EQ(mono->FontSize, 13);
    EXPECT_NE(mono, font(context_, TextStyle::Body));
}

TEST_F(Fonts, LatinFromPlexSymbolsFromTheFallbackAndOthersShowTheMissingGlyph) {
    using codecs::mark::FontFace;
    const std::string_view plex = codecs::mark::font_data(FontFace::SemiBold);
    const std::string_view dejavu = embedded::ui_fonts::find("DejaVuSans.ttf");
    // An empty file would make face_advance return -1, and the "closer to Plex than to DejaVu"
    // check below would then pass without comparing anything.
    ASSERT_FALSE(dejavu.empty());
    ImFont* f = font(context_, Family::SemiBold, 20);
    struct Case {
        char32_t code;
        bool from_plex;
    };
    for (const Case& c : {Case{U'A', true}, Case{U'\u2026', true}, Case{U'\u00e9', true}, Case{U'\u26a0', false},
                          Case{U'\u2318', false}, Case{U'\u21e7', false}, Case{U'\u2139', false}}) {
        // The NoFallback lookup returns null for a character the font lacks. FindGlyph would hand
        // back the replacement glyph and hide the gap.
        const ImFontGlyph* glyph = f->FindGlyphNoFallback(static_cast<ImWchar>(c.code));
        ASSERT_NE(glyph, nullptr) << std::hex << int(c.code);
        const float advance = glyph->AdvanceX * f->Scale;
        const float from_plex = face_advance(plex, c.code, 20);
        const float from_dejavu = face_advance(dejavu, c.code, 20);
        if (c.from_plex) {
            EXPECT_NEAR(advance, from_plex, 1.0f) << std::hex << int(c.code);
            // Being within a pixel of Plex is not proof on its own, since the two faces can have
            // similar advances. The baked one must also be nearer to Plex's than to DejaVu's.
            EXPECT_GT(std::fabs(advance - from_dejavu), std::fabs(advance - from_plex)) << std::hex << int(c.code);
        } else {
            EXPECT_LT(from_plex, 0) << "Plex lacks " << std::hex << int(c.code);
            EXPECT_NEAR(advance, from_dejavu, 1.0f) << std::hex << int(c.code);
        }
    }
    // Characters beyond 16 bits draw the fallback glyph, the replacement character; CJK ones too
    // until a frame asks for them.
    ASSERT_NE(f->FallbackGlyph, nullptr);
    EXPECT_EQ(f->FallbackGlyph->Codepoint, 0xFFFDu);
    // This ideograph was never asked for in this fixture's context, so the lookup has to land on
    // the fallback glyph.
    EXPECT_EQ(f->FindGlyph(static_cast<ImWchar>(0x4E2D)), f->FallbackGlyph);
    const float replacement = f->CalcTextSizeA(20, FLT_MAX, 0, "\xEF\xBF\xBD").x;
    // The four-byte sequence must measure as exactly one replacement character. Decoding it as
    // several broken bytes would make it several times as wide.
    EXPECT_FLOAT_EQ(f->CalcTextSizeA(20, FLT_MAX, 0, "\xF0\x9F\x98\x80").x, replacement);
}

TEST_F(Fonts, CjkCharactersAskedForAreBakedAtTheNextFrameIntoEveryFont) {
    const std::string_view droid = embedded::cjk_font::find("DroidSansFallbackFull.ttf");
    ASSERT_GT(droid.size(), 1'000'000u);
    // These pointers are taken before the rebuild on purpose: the checks further down require the
    // same font objects afterwards, so that code holding an ImFont across a bake keeps working.
    ImFont* title = font(context_, Family::SemiBold, 12.5f);
    ImFont* body = font(context_, TextStyle::Body);
    ImFont* mono = font(context_, TextStyle::Monospace);
    const std::string name = "\xE6\x9A\x96\xE4\xB8\x80\xE7\x82\xB9\xE7\x9A\x84\xE7\x85\xA7\xE7\x89\x87.jpg";  // 暖一点的照片.jpg
    const char32_t ideographs[] = {U'\u6696', U'\u4E00', U'\u70B9', U'\u7684', U'\u7167', U'\u7247'};
    std::vector<bool> asked;
    // The body runs on every frame and so asks again each time. It records glyphs_wanted right
    // after asking, which leaves one entry per frame: true while something is still to be baked,
    // false once the atlas has it.
    harness_->set_body([&](gui::Gui&) {
        want_glyphs(name);
        want_glyphs("\xF0\x9F\x98\x80 \xE2\x80\x94 caf\xC3\xA9");  // an emoji, a dash, Latin-1: nothing to bake
        asked.push_back(glyphs_wanted(context_));
    });
    harness_->frame();
    ASSERT_EQ(asked, std::vector<bool>{true});
    EXPECT_EQ(title->FindGlyphNoFallback(static_cast<ImWchar>(0x6696)), nullptr);  // not yet: the frame was drawing
    ASSERT_FALSE(harness_->repaints().empty());
    EXPECT_EQ(harness_->repaints().back(), 0.0);  // drawn again at once
    harness_->frame();
    ImGui::SetCurrentContext(context_);
    // The same fonts, now with the characters, from the CJK face at each font's size.
    EXPECT_EQ(font(context_, Family::SemiBold, 12.5f), title);
    EXPECT_EQ(font(context_, TextStyle::Body), body);
    // Besides the three fonts saved earlier, the list takes in a SemiBold at 20 that the body
    // never used, because a bake has to reach fonts of other sizes too.
    for (ImFont* f : {title, body, mono, font(context_, Family::SemiBold, 20)}) {
        for (char32_t c : ideographs) {
            const ImFontGlyph* glyph = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(glyph, nullptr) << std::hex << int(c) << " at " << f->FontSize;
            EXPECT_NEAR(glyph->AdvanceX, face_advance(droid, c, f->FontSize), 1.0f) << std::hex << int(c);
            // A glyph can exist with the right advance and still have no outline. Requiring a box
            // wider than 0.3 of the size, 3.6 pixels at 12, rejects that.
            EXPECT_GT(glyph->X1 - glyph->X0, 0.3f * f->FontSize);  // drawn, not blank
        }
        // Latin text keeps Plex's glyphs; the emoji the replacement.
        EXPECT_NE(f->FindGlyphNoFallback(U'a'), nullptr);
        EXPECT_EQ(f->FindGlyph(static_cast<ImWchar>(0xFFFF)), f->FallbackGlyph);
    }
    const ImFontGlyph* a = body->FindGlyphNoFallback(U'A');
    ASSERT_NE(a, nullptr);
    // The CJK face joined this font, so the letter is measured again against Plex Regular to show
    // that the merge did not replace its Latin glyphs.
    EXPECT_NEAR(a->AdvanceX, face_advance(codecs::mark::font_data(codecs::mark::FontFace::Regular), U'A', 12), 1.0f);
    // Asked again, nothing is wanted: no rebuild, the same atlas texture.
    asked.clear();
    const ImTextureID texture = ImGui::GetIO().Fonts->TexID;
    harness_->frames(2);
    EXPECT_EQ(asked, (std::vector<bool>{false, false}));
    EXPECT_EQ(ImGui::GetIO().Fonts->TexID, texture);
    EXPECT_FALSE(bake_wanted_glyphs(context_));
    // A text of the asked characters measures as Droid's advances, not six replacement glyphs.
    EXPECT_GT(body->CalcTextSizeA(12, FLT_MAX, 0, name.c_str()).x, 6 * 0.8f * 12);
}

TEST_F(Fonts, CharactersAskedLaterJoinTheCjkFaceAlreadyInEachFont) {
    // The atlas copies the face's bytes into every config, so the face is found again by its
    // config's name; asking twice must neither add it twice nor leave a config on old ranges.
    const auto cjk_configs = [] {
        // The pointers refer into the atlas's own config vector and may dangle once a bake changes
        // it. The test therefore keeps only the count from the first call and gathers the configs
        // anew after the second bake.
        std::vector<const ImFontConfig*> configs;
        for (const ImFontConfig& config : ImGui::GetIO().Fonts->ConfigData)
            if (std::string_view(config.Name).starts_with("cjk")) configs.push_back(&config);
        return configs;
    };
    std::string text = "\xE6\x9A\x96";  // 暖
    harness_->set_body([&](gui::Gui&) { want_glyphs(text); });
    // Two frames are needed: the first asks for the character, the second bakes it. The body holds
    // text by reference, so assigning a new string later changes what the next frames ask for.
    harness_->frames(2);
    ImGui::SetCurrentContext(context_);
    const std::size_t once = cjk_configs().size();
    // With no CJK config at all, the later comparison of counts would hold as 0 == 0 and prove
    // nothing.
    ASSERT_GT(once, 0u);
    text = "\xE7\x85\xA7\xE7\x89\x87";  // 照片
    harness_->frames(2);
    ImGui::SetCurrentContext(context_);
    const auto configs = cjk_configs();
    EXPECT_EQ(configs.size(), once);
    // GlyphRanges is a pointer, so this compares addresses: a config still on the ranges of the
    // first bake would stand out.
    for (const ImFontConfig* config : configs) EXPECT_EQ(config->GlyphRanges, configs.front()->GlyphRanges);
    ImFont* body = font(context_, TextStyle::Body);
    // The first character comes from the earlier request and the other two from the later one, so
    // a bake that kept only the newest request would fail.
    for (char32_t c : {U'\u6696', U'\u7167', U'\u7247'})
        EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << std::hex << int(c);
}

TEST_F(Fonts, ChineseTypedIntoATextFieldDrawsInTheFrameItArrives) {
    // A command box: the toolkit's text field with its hint, as the edit panels have it.
    std::string command;
    const Palette palette = dark_palette();
    ImVec2 field_min, field_max;
    // The body never calls want_glyphs itself, so the characters have to be picked up from the
    // typed text on its way into the field.
    harness_->set_body([&](gui::Gui& gui) {
        apply_theme(gui.context(), true);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 80));
        ImGui::Begin("command", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetNextItemWidth(176);
        ImGui::InputTextWithHint("##command", "e.g. warmer sunset, brighten shadows", &command);
        field_min = ImGui::GetItemRectMin();
        field_max = ImGui::GetItemRectMax();
        ImGui::End();
    });
    // Gives the field keyboard focus, without which the typed text would go nowhere. With padding
    // 12 the field starts at (12, 12), so (40, 20) falls inside it.
    harness_->click(ImVec2(40, 20));
    // "暖一点" and "提亮阴影" (warmer, brighten the shadows), typed in two goes.
    harness_->type("\xE6\x9A\x96\xE4\xB8\x80\xE7\x82\xB9 ");
    harness_->type("\xE6\x8F\x90\xE4\xBA\xAE\xE9\x98\xB4\xE5\xBD\xB1");
    EXPECT_EQ(command, "\xE6\x9A\x96\xE4\xB8\x80\xE7\x82\xB9 \xE6\x8F\x90\xE4\xBA\xAE\xE9\x98\xB4\xE5\xBD\xB1");
    ImGui::SetCurrentContext(context_);
    ImFont* body = font(context_, TextStyle::Body);
    for (char32_t c : {U'\u6696', U'\u63D0', U'\u5F71'})
        EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << std::hex << int(c);
    keep_shot(*harness_, "command-box-chinese");
    // Seven ideographs of about ten pixels' advance each and a space, in the field's text colour.
    int left = -1, right = -1, ink = 0, bright = 0;
    // Scans the field 2 pixels in from its edges, leaving out the border, and counts as ink
    // whatever differs from the field's fill.
    for (auto y = static_cast<std::uint32_t>(field_min.y) + 2; y + 2 < field_max.y; ++y)
        for (auto x = static_cast<std::uint32_t>(field_min.x) + 2; x + 2 < field_max.x; ++x) {
            const Pixel px = harness_->pixel(x, y);
            if (px == pixel_of(palette.field)) continue;
            ++ink;
            bright += px.r > 160;
            // -1 means no ink has been found yet; after that, left only moves down and right only
            // moves up, so together they span the drawn text.
            left = left < 0 ? static_cast<int>(x) : std::min(left, static_cast<int>(x));
            right = std::max(right, static_cast<int>(x));
        }
    // Three ideographs and then four make seven. At 8 pixels or more each they must span over 56
    // pixels, while the brightness count shows they are drawn in the light text colour and not a
    // dim one.
    EXPECT_GT(right - left, 7 * 8);
    EXPECT_GT(ink, 200);
    EXPECT_GT(bright, 60);
}

TEST_F(Fonts, SemiboldTextIsWiderThanRegularAndHeadingsDraw) {
    const char* text = "Import photos";
    // Both measurements use the same string and the same 12 pixels, so a difference can only come
    // from the face.
    const float regular = font(context_, Family::Proportional, 12)->CalcTextSizeA(12, FLT_MAX, 0, text).x;
    const float semibold = font(context_, Family::SemiBold, 12)->CalcTextSizeA(12, FLT_MAX, 0, text).x;
    EXPECT_GT(semibold, regular);
    const Palette palette = dark_palette();
    harness_->set_body([&](gui::Gui& gui) {
        apply_theme(gui.context(), true);
        auto* list = ImGui::GetForegroundDrawList();
        list->AddRectFilled(ImVec2(0, 0), ImVec2(200, 80), gui::to_toolkit(palette.panel));
        // The size passed is the one the Heading style is baked at, 15, so the text is drawn
        // without scaling.
        list->AddText(font(gui.context(), TextStyle::Heading), 15, ImVec2(4, 4), gui::to_toolkit(palette.text), "LIBRARY");
    });
    harness_->frame();
    int text_pixels = 0;
    for (std::uint32_t y = 0; y < 80; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) {
            const Pixel p = harness_->pixel(x, y);
            if (p != Pixel{palette.panel.r, palette.panel.g, palette.panel.b, 255}) {
                ++text_pixels;
                // Text placed at (4, 4) and 15 pixels high should end near row 19. Ink outside the
                // 100 by 24 corner would mean a wrong size or position.
                EXPECT_TRUE(x < 100 && y < 24) << x << "," << y;
            }
        }
    EXPECT_GT(text_pixels, 40);
}

}  // namespace
}  // namespace vantorel::ui::theme
