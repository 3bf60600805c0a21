#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/window_input.hpp"
#include "vantorel/testing/ui_harness.hpp"

namespace vantorel::ui_test {
namespace {

using ui::gui::Key;
using ui::window::InputFeed;

TEST(WindowInput, KeysMapToTheProgramsKeys) {
    struct Case {
        int glfw;
        Key key;
    };
    const Case cases[] = {{GLFW_KEY_A, Key::A},          {GLFW_KEY_Z, Key::Z},         {GLFW_KEY_0, Key::Num0},
                          {GLFW_KEY_9, Key::Num9},       {GLFW_KEY_KP_7, Key::Num7},   {GLFW_KEY_F2, Key::F2},
                          {GLFW_KEY_APOSTROPHE, Key::Quote}, {GLFW_KEY_BACKSLASH, Key::Backslash},
                          {GLFW_KEY_BACKSPACE, Key::Backspace}, {GLFW_KEY_DELETE, Key::Delete},
                          {GLFW_KEY_ENTER, Key::Enter},  {GLFW_KEY_KP_ENTER, Key::KeypadEnter},
                          {GLFW_KEY_ESCAPE, Key::Escape}, {GLFW_KEY_LEFT_SHIFT, Key::None},
                          {GLFW_KEY_CAPS_LOCK, Key::None}};
    for (const Case& c : cases) EXPECT_EQ(ui::window::key_of(c.glfw), c.key) << c.glfw;
}

TEST(WindowInput, EventsCarryTheModifiersAndHeldKeysStay) {
    InputFeed f;
    f.key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS, 0);
    f.key(GLFW_KEY_LEFT_SHIFT, GLFW_PRESS, GLFW_MOD_CONTROL);
    f.key(GLFW_KEY_Z, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    f.key(GLFW_KEY_Z, GLFW_REPEAT, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    EXPECT_TRUE(f.any);
    ui::gui::Input a = f.take(1.5);
    EXPECT_FALSE(f.any);
    EXPECT_EQ(a.time, 1.5);
    ASSERT_EQ(a.events.size(), 2u) << "modifier keys make no events of their own";
    EXPECT_EQ(a.events[0].key, Key::Z);
    EXPECT_TRUE(a.events[0].down);
    EXPECT_FALSE(a.events[0].repeat);
    EXPECT_EQ(a.events[0].modifiers, ui::gui::modifiers::command_shift);
    EXPECT_TRUE(a.events[1].repeat);
    EXPECT_TRUE(a.down(Key::Z));
    EXPECT_EQ(a.modifiers, ui::gui::modifiers::command_shift);

    // Letting go of Ctrl: its own event still reports Ctrl; the keys held decide.
    f.key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    ui::gui::Input b = f.take(2.0);
    EXPECT_TRUE(b.events.empty()) << "the events of a frame start afresh";
    EXPECT_TRUE(b.down(Key::Z)) << "held keys carry over";
    EXPECT_EQ(b.modifiers, ui::gui::modifiers::shift);
    f.key(GLFW_KEY_Z, GLFW_RELEASE, GLFW_MOD_SHIFT);
    ui::gui::Input c = f.take(2.1);
    ASSERT_EQ(c.events.size(), 1u);
    EXPECT_FALSE(c.events[0].down);
    EXPECT_FALSE(c.down(Key::Z));

    // Losing the focus lets go of everything held.
    f.key(GLFW_KEY_BACKSLASH, GLFW_PRESS, GLFW_MOD_SHIFT);
    f.focus(false);
    ui::gui::Input d = f.take(2.2);
    EXPECT_FALSE(d.down(Key::Backslash));
    EXPECT_EQ(d.modifiers, ui::gui::modifiers::none);
}

TEST(WindowInput, AClickWithinOneFrameShowsAsHeldForThatFrame) {
    InputFeed f;
    f.cursor(10.5, 20);
    f.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    f.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    f.button(4, GLFW_PRESS, 0);
    f.button(7, GLFW_PRESS, 0);  // beyond the five buttons: ignored
    ui::gui::Input a = f.take(0);
    EXPECT_TRUE(a.buttons[0]);
    EXPECT_TRUE(a.buttons[4]);
    ASSERT_TRUE(a.pointer);
    EXPECT_EQ(a.pointer->x, 10.5f);
    EXPECT_TRUE(f.any) << "the release is the next frame's input";
    ui::gui::Input b = f.take(0.1);
    EXPECT_FALSE(b.buttons[0]) << "released in the next frame";
    EXPECT_TRUE(b.buttons[4]) << "still held";
    EXPECT_FALSE(f.any) << "a button held has no release waiting";
    f.cursor_entered(false);
    EXPECT_FALSE(f.take(0.2).pointer);
}

// A Shift-click made faster than a frame (Shift, press, release, Shift let go, all between two
// frames) keeps Shift in the frame that shows the press and in the one that shows the release; the
// frame after goes by the keys held.
TEST(WindowInput, AShiftClickWithinOneFrameKeepsShiftForItsPressAndRelease) {
    InputFeed f;
    f.cursor(5, 5);
    f.key(GLFW_KEY_LEFT_SHIFT, GLFW_PRESS, 0);
    f.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, GLFW_MOD_SHIFT);
    f.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, GLFW_MOD_SHIFT);
    f.key(GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE, GLFW_MOD_SHIFT);
    ui::gui::Input a = f.take(0);
    EXPECT_TRUE(a.buttons[0]);
    EXPECT_EQ(a.modifiers, ui::gui::modifiers::shift) << "the press came with Shift";
    ui::gui::Input b = f.take(0.1);
    EXPECT_FALSE(b.buttons[0]);
    EXPECT_EQ(b.modifiers, ui::gui::modifiers::shift) << "the click's release keeps them";
    ui::gui::Input c = f.take(0.2);
    EXPECT_EQ(c.modifiers, ui::gui::modifiers::none) << "then the keys held decide";

    // A press with no modifier, then Ctrl pressed before the frame: the click is a plain one.
    f.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    f.key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS, 0);
    ui::gui::Input d = f.take(0.3);
    EXPECT_TRUE(d.buttons[0]);
    EXPECT_EQ(d.modifiers, ui::gui::modifiers::none);
    ui::gui::Input e = f.take(0.4);
    EXPECT_TRUE(e.buttons[0]) << "still held";
    EXPECT_EQ(e.modifiers.ctrl, true) << "a held button's later frames go by the keys held";

    // Losing the focus forgets a press's modifiers with everything else.
    f.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, GLFW_MOD_CONTROL);
    f.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, GLFW_MOD_CONTROL);
    f.focus(false);
    EXPECT_EQ(f.take(0.5).modifiers, ui::gui::modifiers::none);
}

// A click whose press and release arrive between two frames counts as a click in the toolkit, and
// the window runner's rule (another frame at once after a frame that had input) draws what it
// changed.
TEST(WindowInput, AClickInOneBatchCountsAndWhatItChangedIsDrawn) {
    VANTOREL_UI_HARNESS(harness, 120, 60);
    ui::gui::Gui& gui = harness.gui();
    InputFeed f;
    int clicks = 0;
    std::vector<int> drawn;  // the click count each frame drew
    double time = 0;
    // One frame as the runner makes it; true when the runner makes another at once.
    const auto frame = [&] {
        const bool had_input = f.any;
        gui.begin_frame(f.take(time), ImVec2(120, 60));
        time += 1.0 / 60;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(120, 60));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        drawn.push_back(clicks);
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        if (ImGui::Button("tab", ImVec2(60, 30))) ++clicks;
        ImGui::End();
        gui.end_frame();
        return had_input;
    };
    // The frames the runner draws until it waits for events again.
    const auto settle = [&] {
        for (int guard = 0; guard < 10 && frame(); ++guard) {
        }
    };
    f.cursor(30, 20);
    settle();
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        f.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        f.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        settle();
        EXPECT_EQ(clicks, i);
        EXPECT_EQ(drawn.back(), i) << "the last frame drawn shows what the click changed";
    }
}

TEST(WindowInput, TextScrollAndDropsArriveOnce) {
    InputFeed f;
    for (unsigned int c : {0x48u, 0xE9u, 0x20ACu, 0x1F600u}) f.character(c);
    f.scrolled(0, 1);
    f.scrolled(0.5, 2);
    const char* paths[] = {"/photos/a.jpg", "/photos/b folder"};
    f.drop(2, paths);
    ui::gui::Input a = f.take(0);
    EXPECT_EQ(a.text, "H\u00e9\u20ac\U0001F600");
    EXPECT_EQ(a.scroll.x, 0.5f);
    EXPECT_EQ(a.scroll.y, 3.0f);
    EXPECT_EQ(a.dropped, (std::vector<std::filesystem::path>{"/photos/a.jpg", "/photos/b folder"}));
    ui::gui::Input b = f.take(0.1);
    EXPECT_EQ(b.text, "");
    EXPECT_EQ(b.scroll.y, 0.0f);
    EXPECT_TRUE(b.dropped.empty());
}

TEST(WindowInput, TheToolkitsClipboardGoesThroughTheSystemsOnce) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    std::vector<std::string> copied;
    std::string system = "from another program";
    harness.gui().set_system_clipboard([&](const std::string& t) { copied.push_back(t); }, [&] { return system; });
    std::string pasted;
    harness.set_body([&](ui::gui::Gui&) {
        ImGui::SetClipboardText("Copied text");
        pasted = ImGui::GetClipboardText();
    });
    harness.frame();
    EXPECT_EQ(copied, std::vector<std::string>{"Copied text"});
    EXPECT_EQ(pasted, "from another program");
    EXPECT_EQ(harness.clipboard(), "from another program") << "the toolkit's own copy follows what it pasted";
}

}  // namespace
}  // namespace vantorel::ui_test
