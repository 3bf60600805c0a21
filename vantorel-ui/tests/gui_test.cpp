/*
 * Checks the ImGui-based interface layer by drawing small scenes and reading back pixels, input
 * state and registry contents. The drawing tests build a harness of a given size, hand it a body
 * with set_body, then step it with frame or with input helpers such as click and key. Bodies
 * capture locals by reference, and those locals carry what a frame saw out to the expectations. A
 * body has to be set before the frame that should run it. Rules for key events, colours and typed
 * memory are tested on plain objects, without a harness.
 */
#include "vantorel/ui/gui/gui.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/ui/gui/input.hpp"

namespace vantorel::ui::gui {
namespace {

using testing::Pixel;

// What a pixel reads as where nothing was drawn. Alpha is 255, so comparing with it also checks
// that the background is opaque.
constexpr Pixel kBlack{0, 0, 0, 255};

// EXPECT_PRED3 needs a callable taking three arguments, so the member function is wrapped in a
// free one.
bool near(const Pixel& a, const Pixel& b, int tolerance) { return a.near(b, tolerance); }

TEST(GuiFrame, RectangleDrawnAtTheTopLeftReadsBackAtTheTopLeft) {
    VANTOREL_UI_HARNESS(h, 64, 48);
    h.set_body([](Gui&) {
        // The far corner is exclusive: the fill covers x 0 to 9 and y 0 to 5, which is why (9, 5)
        // is red while (10, 5) and (9, 6) are not.
        ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(10, 6), IM_COL32(255, 0, 0, 255));
    });
    h.frame();
    const auto& image = h.pixels();
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 48u);
    // Four bytes per pixel and no gaps between rows: 64 * 48 * 4 = 12288.
    ASSERT_EQ(image.pixels.size(), 64u * 48 * 4);
    EXPECT_EQ(h.pixel(0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(h.pixel(9, 5), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(h.pixel(10, 5), kBlack);
    EXPECT_EQ(h.pixel(9, 6), kBlack);
    // The bottom-left corner would be red if the rows were read back upside down.
    EXPECT_EQ(h.pixel(0, 47), kBlack);
}

// A 2 x 2 picture: red, green / blue, white.
constexpr std::uint8_t kQuadrants[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

TEST(GuiTextures, UploadedPictureDrawsUprightInItsQuadrants) {
    VANTOREL_UI_HARNESS(h, 256, 256);
    const ImTextureID id = h.gui().textures().upload("merge-preview", 2, 2, kQuadrants);
    ASSERT_NE(id, nullptr);
    h.set_body([&](Gui&) { ImGui::GetForegroundDrawList()->AddImage(id, ImVec2(0, 0), ImVec2(200, 200)); });
    h.frame();
    // Linear filtering: the quadrants' centres lie half a screen pixel off the texel centres.
    EXPECT_PRED3(near, h.pixel(50, 50), (Pixel{255, 0, 0, 255}), 2);
    // The tolerance covers a slight blend. Each texel spans 100 pixels, so the centre of pixel 50
    // lies at 50.5 / 100 = 0.505 texels, 0.005 past the texel centre. About 0.5% of the neighbour
    // mixes in, roughly 1.3 out of 255.
    EXPECT_PRED3(near, h.pixel(150, 50), (Pixel{0, 255, 0, 255}), 2);
    EXPECT_PRED3(near, h.pixel(50, 150), (Pixel{0, 0, 255, 255}), 2);
    EXPECT_PRED3(near, h.pixel(150, 150), (Pixel{255, 255, 255, 255}), 2);
    EXPECT_EQ(h.pixel(5, 5), (Pixel{255, 0, 0, 255}));  // clamped to the edge, not wrapped
    EXPECT_EQ(h.pixel(220, 220), kBlack);
}

TEST(GuiTextures, LayerTextureDrawsUpright) {
    VANTOREL_UI_HARNESS(h, 64, 64);
    gpu::Device& device = h.gui().device();
    // Both usages are needed: copy_dst for write_texture to fill the texture, texture_binding for
    // the draw to sample it.
    gpu::Texture texture = device.create_texture({"render", {2, 2, 1}, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                                  gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst});
    // The source layout is offset 0, 8 bytes per row (2 texels of 4 bytes) and 2 rows, which uses
    // up the 16 bytes of kQuadrants.
    device.queue()->write_texture({texture, 0, {}}, std::as_bytes(std::span(kQuadrants)), {0, 8, 2}, {2, 2, 1});
    const ImTextureID id = h.gui().textures().add("preview", texture);
    h.set_body([&](Gui&) { ImGui::GetForegroundDrawList()->AddImage(id, ImVec2(0, 0), ImVec2(64, 64)); });
    h.frame();
    // These comparisons can be exact. A texel spans 32 pixels, so pixel 4 is at 4.5 / 32 = 0.14
    // texels, before the first texel centre at 0.5, and pixel 59 at 1.86 is past the last one at
    // 1.5. Clamping leaves no neighbour to blend with.
    EXPECT_EQ(h.pixel(4, 4), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(h.pixel(59, 4), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(h.pixel(4, 59), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(h.pixel(59, 59), (Pixel{255, 255, 255, 255}));
    // A texture added by the caller is kept as the same handle, not replaced by another one.
    EXPECT_EQ(h.gui().textures().texture(id), texture);
}

// The draw list only records the id, and the texture is sampled once the body has returned. A free
// that took effect at once would pull the texture away from a draw already recorded.
TEST(GuiTextures, FreeAskedForDuringAFrameHappensAfterThatFrameIsDrawn) {
    VANTOREL_UI_HARNESS(h, 32, 32);
    auto& textures = h.gui().textures();
    const ImTextureID id = textures.upload("thumb-7", 2, 2, kQuadrants);
    // Limits the free to the first frame. The second frame still draws with the same id, by then
    // freed.
    bool free_now = true;
    h.set_body([&](Gui& gui) {
        ImGui::GetForegroundDrawList()->AddImage(id, ImVec2(0, 0), ImVec2(32, 32));
        if (free_now) {
            gui.textures().free(id);
            EXPECT_TRUE(gui.textures().find("thumb-7")) << "gone before the frame was drawn";
            free_now = false;
        }
    });
    h.frame();
    EXPECT_EQ(h.pixel(4, 4), (Pixel{255, 0, 0, 255}));
    EXPECT_FALSE(textures.find("thumb-7"));
    EXPECT_FALSE(textures.texture(id).valid());
    // Drawing with a freed id paints nothing, so the background shows again.
    h.frame();
    EXPECT_EQ(h.pixel(4, 4), kBlack);

    // Outside a frame the free is immediate.
    textures.upload("thumb-8", 2, 2, kQuadrants);
    textures.free("thumb-8");
    EXPECT_FALSE(textures.find("thumb-8"));
    // Zero also proves that the deferred free of thumb-7 left no entry behind.
    EXPECT_EQ(textures.size(), 0u);
}

TEST(GuiTextures, ARegistrationUpdatedInPlaceKeepsItsId) {
    VANTOREL_UI_HARNESS(h, 32, 32);
    auto& textures = h.gui().textures();
    const ImTextureID id = textures.upload("thumb-1", 2, 2, kQuadrants);
    const std::vector<std::uint8_t> blue(2 * 2 * 4, 0);
    std::vector<std::uint8_t> green(3 * 1 * 4, 0);
    // Sets the green and alpha bytes of each texel. Alpha has to be set too, or the picture would
    // be transparent and the pixel checks would see the background.
    for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
    std::vector<std::uint8_t> blue_px = blue;
    for (std::size_t i = 0; i < blue_px.size(); i += 4) blue_px[i + 2] = blue_px[i + 3] = 255;
    // The body holds on to the first id for the whole test, so a changed colour shows that the new
    // picture is reached through the old id.
    h.set_body([&](Gui&) { ImGui::GetForegroundDrawList()->AddImage(id, ImVec2(0, 0), ImVec2(32, 32)); });

    EXPECT_EQ(textures.upload("thumb-1", 2, 2, blue_px), id);
    h.frame();
    EXPECT_EQ(h.pixel(4, 4), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(textures.upload("thumb-1", 3, 1, green), id);  // another size: a new texture, the same id
    h.frame();
    EXPECT_EQ(h.pixel(4, 4), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(textures.texture(id).width(), 3u);
    EXPECT_EQ(textures.size(), 1u);
    // A picture shorter than its size is refused and leaves the registration.
    EXPECT_EQ(textures.upload("thumb-1", 4, 4, blue_px), nullptr);
    EXPECT_EQ(textures.texture(id).width(), 3u);
}

// Mixes a resize, a free and a new registration, checking after each step that ids and names still
// lead to the right entries and that the untouched entry is unaffected.
TEST(GuiTextures, SizesByIdAndNamesFoundAfterUpdatesAndFrees) {
    VANTOREL_UI_HARNESS(h, 32, 32);
    auto& textures = h.gui().textures();
    // 60 bytes, the exact size of a 5 x 3 picture. It serves both for a first upload and for
    // resizing thumb-1.
    std::vector<std::uint8_t> wide(5 * 3 * 4, 255);
    const ImTextureID a = textures.upload("thumb-1", 2, 2, kQuadrants);
    const ImTextureID b = textures.upload("thumb-2", 5, 3, wide);
    using Size = TextureRegistry::Size;
    EXPECT_EQ(textures.texture_size(a), (Size{2, 2}));
    EXPECT_EQ(textures.texture_size(b), (Size{5, 3}));
    EXPECT_EQ(textures.upload("thumb-1", 5, 3, wide), a);  // resized in place
    EXPECT_EQ(textures.texture_size(a), (Size{5, 3}));
    EXPECT_EQ(textures.find("thumb-2"), b);
    textures.free(b);
    EXPECT_FALSE(textures.texture_size(b));
    EXPECT_FALSE(textures.find("thumb-2"));
    EXPECT_EQ(textures.find("thumb-1"), a);
    // The toolkit's own ids (the font atlas) have no size here.
    EXPECT_FALSE(textures.texture_size(reinterpret_cast<ImTextureID>(std::uintptr_t{7})));
    // A name freed and registered again is found under its new id.
    const ImTextureID again = textures.upload("thumb-2", 2, 2, kQuadrants);
    // The freed id is not handed straight out again, so a holder of the old id does not end up
    // with the new picture.
    EXPECT_NE(again, b);
    EXPECT_EQ(textures.find("thumb-2"), again);
    EXPECT_EQ(textures.size(), 2u);
}

// ImGui blends with straight alpha, so each colour channel is divided by the alpha and rounded to
// the nearest whole number: 0x1A at alpha 0x73 gives 26 * 255 / 115 = 57.7, hence 58. Zero alpha
// has to yield zeros, as there is nothing to divide by.
TEST(GuiColors, PremultipliedColoursAreUnpremultipliedOnceWhereTheyEnterTheToolkit) {
    struct Case {
        Rgba premultiplied;
        Rgba straight;
    };
    const Case cases[] = {
        {hex(0x3AB5A8FF), hex(0x3AB5A8FF)},          // opaque: unchanged
        {hex(0x08191824), {57, 177, 170, 36}},       // 8 * 255 / 36 = 56.7
        {hex(0x1A514C73), {58, 180, 169, 115}},
        {hex(0x00000000), {0, 0, 0, 0}},
        {hex(0xFF000001), {255, 0, 0, 1}},           // beyond the alpha: capped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unpremultiply(c.premultiplied), c.straight) << int(c.premultiplied.a);
        EXPECT_EQ(to_toolkit(c.premultiplied), IM_COL32(c.straight.r, c.straight.g, c.straight.b, c.straight.a));
    }
}

TEST(GuiInput, ConsumeMatchesTheCommandModifierExactlyAndShiftAndAltWhenNamed) {
    using namespace modifiers;
    // The initialisers are positional: ctrl, shift, alt, super. Against command_alt the extra
    // Shift is ignored, because that pattern does not name it.
    constexpr Modifiers ctrl_shift_alt{true, true, true, false};
    // Super held down still matches a pattern of none, so it does not count as the command
    // modifier in these cases.
    constexpr Modifiers super{false, false, false, true};
    struct Case {
        Key key;
        Modifiers pattern;
        // Written below in the order key, pressed, auto-repeat, modifiers.
        KeyEvent event;
        bool consumed;
    };
    const Case cases[] = {
        {Key::Z, command, {Key::Z, true, false, command}, true},
        {Key::Z, command, {Key::Z, true, false, command_shift}, true},  // Shift not named: ignored
        {Key::Z, command, {Key::Z, true, true, command}, true},         // auto-repeat counts
        {Key::Z, command, {Key::Z, true, false, none}, false},          // command named: required
        {Key::Z, none, {Key::Z, true, false, command}, false},          // command not named: must be up
        {Key::Z, none, {Key::Z, true, false, super}, true},
        {Key::G, command_shift, {Key::G, true, false, command}, false},
        {Key::G, command_shift, {Key::G, true, false, command_shift}, true},
        {Key::S, command_alt, {Key::S, true, false, ctrl_shift_alt}, true},
        {Key::S, command_alt, {Key::S, true, false, command_shift}, false},
        {Key::Backspace, none, {Key::Backspace, true, false, shift}, true},
        {Key::Backspace, none, {Key::Backspace, true, false, alt}, true},
        {Key::Z, command, {Key::Z, false, false, command}, false},      // a release is no press
        {Key::Z, command, {Key::Y, true, false, command}, false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh Input, so an event left over from a case that did not match
        // cannot satisfy the next one.
        Input input;
        input.events.push_back(c.event);
        EXPECT_EQ(input.consume(c.key, c.pattern), c.consumed)
            << "key " << int(c.key) << " event key " << int(c.event.key) << " ctrl " << c.event.modifiers.ctrl
            << " shift " << c.event.modifiers.shift << " alt " << c.event.modifiers.alt;
        // A match takes the event out of the list, while a miss must leave it for other readers.
        EXPECT_EQ(input.events.size(), c.consumed ? 0u : 1u);
    }
}

TEST(GuiInput, AConsumedEventIsGoneForLaterReadersAndOthersStay) {
    Input input;
    input.events = {{Key::Backspace, true, false, {}}, {Key::Delete, true, false, {}},
                    {Key::Backspace, true, true, {}}, {Key::G, true, false, modifiers::command}};
    EXPECT_TRUE(input.pressed(Key::Backspace));
    EXPECT_TRUE(input.consume(Key::Backspace, modifiers::none));
    EXPECT_FALSE(input.pressed(Key::Backspace));
    EXPECT_FALSE(input.consume(Key::Backspace, modifiers::none));  // every matching event went at once
    EXPECT_TRUE(input.pressed(Key::Delete));
    EXPECT_TRUE(input.pressed(Key::G));  // pressed ignores modifiers
    // The pattern names Shift and the event lacks it, so the event is refused and stays in the
    // list.
    EXPECT_FALSE(input.consume(Key::G, modifiers::command_shift));
    EXPECT_TRUE(input.pressed(Key::G));
    // Delete and G remain of the four events, as one consume took both Backspace events.
    ASSERT_EQ(input.events.size(), 2u);
}

TEST(GuiInput, KeysTextButtonsAndDropsReachTheBodyAndTheToolkit) {
    VANTOREL_UI_HARNESS(h, 200, 100);
    std::string field;
    bool ctrl_z = false, held_backslash = false, focus_free = true;
    std::array<bool, kPointerButtons> down{};
    std::vector<std::filesystem::path> dropped;
    h.set_body([&](Gui& gui) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::Begin("input", nullptr, ImGuiWindowFlags_NoDecoration);
        char buffer[64] = {};
        // Copies at most 63 bytes into the zeroed buffer, so a terminator is always left for
        // InputText.
        field.copy(buffer, sizeof buffer - 1);
        if (ImGui::InputText("##field", buffer, sizeof buffer)) field = buffer;
        ImGui::End();
        // Once ctrl_z is true, the short-circuit skips consume, so only the first match is taken
        // out of the input.
        ctrl_z = ctrl_z || gui.input().consume(Key::Z, modifiers::command);
        held_backslash = gui.input().down(Key::Backspace);
        focus_free = gui.no_keyboard_focus();
        for (std::size_t i = 0; i < kPointerButtons; ++i) down[i] = ImGui::IsMouseDown(static_cast<int>(i));
        // The guard keeps the last drop, as a later frame with an empty list would otherwise wipe
        // it before the expectation reads it.
        if (!gui.input().dropped.empty()) dropped = gui.input().dropped;
    });
    // ImGui finds the window under the pointer among those it already knows, so the window has to
    // be laid out once before the click.
    h.frame();
    EXPECT_TRUE(focus_free);
    h.click(ImVec2(60, 20));
    h.type("Plex é");
    EXPECT_EQ(field, "Plex é");
    EXPECT_FALSE(focus_free);
    h.key(Key::Backspace);
    // One Backspace removes a whole character: the é takes two bytes in UTF-8 and both go.
    EXPECT_EQ(field, "Plex ");
    h.key(Key::Z, modifiers::command);
    EXPECT_TRUE(ctrl_z);
    EXPECT_FALSE(h.last_input().pressed(Key::Z));

    h.hold_key(Key::Backspace, true);
    h.frame();
    EXPECT_TRUE(held_backslash);
    h.hold_key(Key::Backspace, false);
    // Escape ends ImGui's text edit before the mouse buttons are tried.
    h.key(Key::Escape);
    for (int b = 0; b < static_cast<int>(kPointerButtons); ++b) {
        h.press(ImVec2(150, 80), b);
        // Exactly the pressed button reads as down, which would expose swapped button numbers.
        for (int i = 0; i < static_cast<int>(kPointerButtons); ++i) EXPECT_EQ(down[i], i == b) << b << " " << i;
        h.release(ImVec2(150, 80), b);
    }
    h.drop({"/photos/a.jpg", "/photos/b"});
    EXPECT_EQ(dropped, (std::vector<std::filesystem::path>{"/photos/a.jpg", "/photos/b"}));
}

TEST(GuiInput, ClicksDoubleClicksAndDragsOnTheInputClock) {
    VANTOREL_UI_HARNESS(h, 100, 100);
    int clicks = 0, doubles = 0;
    float dragged = 0;
    double time = -1;
    h.set_body([&](Gui& gui) {
        if (ImGui::IsMouseClicked(0)) ++clicks;
        if (ImGui::IsMouseDoubleClicked(0)) ++doubles;
        if (ImGui::IsMouseDragging(0)) dragged = ImGui::GetMouseDragDelta(0).x;
        time = gui.input().time;
    });
    h.click(ImVec2(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(doubles, 0);
    // ImGui pairs clicks by time and distance. The next click lands on the same spot, so only this
    // gap stops it counting as a double click.
    h.advance(1.0);  // far apart: two clicks
    h.click(ImVec2(10, 10));
    EXPECT_EQ(doubles, 0);
    h.double_click(ImVec2(40, 40));
    EXPECT_EQ(doubles, 1);
    h.drag(ImVec2(20, 50), ImVec2(80, 50));
    // The drag delta is measured from where the button went down: 80 - 20 = 60.
    EXPECT_FLOAT_EQ(dragged, 60.0f);
    // The body saw the time of the last frame, and the harness clock has since moved on by one
    // frame step.
    EXPECT_NEAR(time, h.time() - h.frame_step, 1e-9);
}

TEST(GuiFrame, RepaintRequestsKeepTheEarliestAndClipboardTextIsRecorded) {
    VANTOREL_UI_HARNESS(h, 32, 32);
    int frame = 0;
    h.set_body([&](Gui& gui) {
        ++frame;
        if (frame == 2) {
            gui.repaint().after(0.25);
            gui.repaint().after(4.0);
        }
        if (frame == 3) {
            gui.repaint().after(0.2);
            gui.repaint().now();
            ImGui::SetClipboardText("{\"mcpServers\":{}}");
        }
    });
    h.frames(3);
    ASSERT_EQ(h.repaints().size(), 3u);
    // The first frame asks for no repaint, which is recorded as an empty value rather than as
    // zero.
    EXPECT_FALSE(h.repaints()[0]);
    EXPECT_EQ(h.repaints()[1], 0.25);
    // now counts as a delay of 0, so it wins over the 0.2 asked for just before it.
    EXPECT_EQ(h.repaints()[2], 0.0);
    EXPECT_EQ(h.clipboard(), "{\"mcpServers\":{}}");
}

TEST(GuiFrame, TheLastFrameIsWrittenAsAPngOfItsPixels) {
    VANTOREL_UI_HARNESS(h, 40, 30);
    h.set_body([](Gui&) {
        auto* list = ImGui::GetForegroundDrawList();
        // The colours have unequal channels and the rectangles sit off centre, so swapped channels
        // or a flipped picture would fail the comparison.
        list->AddRectFilled(ImVec2(0, 0), ImVec2(20, 10), IM_COL32(255, 128, 0, 255));
        list->AddRectFilled(ImVec2(5, 20), ImVec2(40, 30), IM_COL32(10, 200, 90, 255));
    });
    h.frame();
    testing::TempDir folder("vantorel-gui");
    ASSERT_TRUE(h.write_png(folder / "frame.png"));
    int w = 0, hgt = 0, channels = 0;
    // Asking for 4 channels makes stb_image return RGBA whatever the file stores, the same layout
    // as the harness pixels.
    stbi_uc* data = stbi_load((folder / "frame.png").c_str(), &w, &hgt, &channels, 4);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(hgt, 30);
    const std::vector<std::uint8_t> bytes(data, data + std::size_t(w) * hgt * 4);
    stbi_image_free(data);
    EXPECT_EQ(bytes, h.pixels().pixels);
    // A folder that does not exist makes the write report failure.
    EXPECT_FALSE(h.write_png(folder / "missing" / "frame.png"));
}

TEST(GuiFrame, AContextMadeWhileAnotherIsCurrentIsSetUpAsItself) {
    VANTOREL_UI_HARNESS(first, 32, 32);
    ImGui::SetCurrentContext(first.gui().context());
    first.set_body([](Gui&) { ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(32, 32), IM_COL32(255, 0, 0, 255)); });
    first.frame();
    VANTOREL_UI_HARNESS(second, 32, 32);  // made with the first one current
    second.set_body([](Gui&) { ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(32, 32), IM_COL32(0, 0, 255, 255)); });
    second.frame();
    // Going back to the first harness after the second has drawn shows that each frame works on
    // its own context.
    first.frame();
    EXPECT_EQ(first.pixel(4, 4), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(second.pixel(4, 4), (Pixel{0, 0, 255, 255}));
    for (Gui* gui : {&first.gui(), &second.gui()}) {
        // GetIO reads whichever context is current, so each one has to be selected before its
        // settings are checked.
        ImGui::SetCurrentContext(gui->context());
        EXPECT_EQ(ImGui::GetIO().ClipboardUserData, gui);
        EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    }
}

TEST(GuiFrame, NothingIsWrittenIntoTheCurrentFolder) {
    testing::TempDir folder("vantorel-gui");
    {
        // Declared before the harness and so destroyed after it: the folder stays current while
        // the harness shuts down, when ImGui may still save its settings.
        testing::InFolder in(folder.path());
        VANTOREL_UI_HARNESS(h, 64, 64);
        h.set_body([](Gui&) {
            ImGui::Begin("Window that moves");
            ImGui::Text("text");
            ImGui::End();
            // With no name given, ImGui takes the log file name from its IO settings, which by
            // default point into the current folder.
            ImGui::LogToFile();
            ImGui::LogText("logged");
            ImGui::LogFinish();
        });
        // Moving a window marks ImGui's settings as due for saving, which could otherwise create a
        // file here.
        h.drag(ImVec2(40, 12), ImVec2(50, 20));
        h.frames(2);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(GuiMemory, TypedValuesPerIdAndNothingOfAnotherType) {
    struct Draft {
        std::string text;
        int edits = 0;
    };
    TempMemory memory;
    EXPECT_EQ(memory.get<Draft>(7), nullptr);
    // get_or_insert returns a reference into the store, so adding 2 edits the stored value and not
    // a copy.
    memory.get_or_insert<Draft>(7, {"caption", 0}).edits += 2;
    ASSERT_NE(memory.get<Draft>(7), nullptr);
    EXPECT_EQ(memory.get<Draft>(7)->text, "caption");
    EXPECT_EQ(memory.get<Draft>(7)->edits, 2);
    // Asking for another type gives null instead of reinterpreting the stored Draft.
    EXPECT_EQ(memory.get<double>(7), nullptr);
    memory.insert<double>(7, 1.5);  // replaces the value of another type
    EXPECT_EQ(memory.get<Draft>(7), nullptr);
    EXPECT_EQ(*memory.get<double>(7), 1.5);
    memory.remove(7);
    // An id holds one value whatever its type, so a single remove empties the store.
    EXPECT_EQ(memory.size(), 0u);
}

// Widgets drawn without the Gui in hand find it while its frame is laid out, and only then.
TEST(GuiFrame, TheCurrentGuiIsTheOneLayingOutAFrame) {
    VANTOREL_UI_HARNESS(h, 64, 48);
    EXPECT_EQ(Gui::current(), nullptr);
    std::vector<Gui*> seen;
    h.set_body([&](Gui&) { seen.push_back(Gui::current()); });
    h.frames(2);
    // Both frames report the harness's own Gui, and the count shows that the body ran once per
    // frame.
    EXPECT_EQ(seen, (std::vector<Gui*>{&h.gui(), &h.gui()}));
    EXPECT_EQ(Gui::current(), nullptr) << "none between frames";
}

}  // namespace
}  // namespace vantorel::ui::gui
