/*
 * Drives the status toast on the harness's own clock and checks how long it stays, what it draws
 * and where it sits. A test writes a text into the app's status_text, draws frames, then reads
 * back the toolkit window, the delay of the latest repaint request and the text, which the toast
 * empties when it goes. The order matters: the toast notices a text when a frame is drawn, so each
 * check follows a frame. The last test draws the row alone, without an app, for three combinations
 * of kind and undo offer.
 */
#include "vantorel/ui/views/toast/toast.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/layout.hpp"

namespace vantorel::ui_test {
namespace {

namespace views = ui::views;
constexpr std::uint32_t kW = 900, kH = 600;

// FindWindowByName searches the current context, so the harness's one is made current first. ImGui
// keeps a window's record after it stops being drawn; Active is what tells a shown toast from one
// that has gone, and null covers both gone and never drawn.
ImGuiWindow* toast_window(ui::gui::Gui& gui) {
    ImGui::SetCurrentContext(gui.context());
    ImGuiWindow* w = ImGui::FindWindowByName(views::kToastWindow);
    return w && w->Active ? w : nullptr;
}

// Whether any point along the row's middle hovers the toolkit item of that label in the window.
bool item_under_row(testing::UiHarness& harness, ImGuiWindow* window, const char* label) {
    // The id is hashed from the window's own id scope, so a match needs an item submitted there
    // without a further PushID.
    const ImGuiID id = window->GetID(label);
    const float y = window->Pos.y + window->Size.y / 2;
    // Steps of 3 points can't jump over an item wider than that. Every move draws a frame, so the
    // sweep also uses clock time, and it leaves the pointer resting on the row, which holds a
    // toast open until the pointer is moved off.
    for (float x = window->Pos.x + 2; x < window->Pos.x + window->Size.x - 2; x += 3) {
        harness.move_to(ImVec2(x, y));
        if (GImGui->HoveredId == id) return true;
    }
    return false;
}

struct ToastApp {
};

TEST(StatusToast, ErrorStatusIsASubstringInAnyLetterCase) {
    struct Case {
        const char* text;
        bool error;
    };
    // The match is on longer phrases, not on a stem: "Rename failed: disk full" is an error while
    // the bare "fail" is a plain message. The rows in mixed capitals hold the letter case rule.
    const Case cases[] = {
        {"Rename failed: disk full", true},
        {"The photo COULD NOT be read", true},
        {"The setting was not saved: read-only", true},
        {"3 files Were Not moved", true},
        {"Catalog check found problems", true},
        {"The model is unavailable", true},
        {"Invalid template", true},
        {"The server did not answer", true},
        {"Search Needs An Internet Connection", true},
        {"Backup made: /tmp/b.sqlite", false},
        {"Renamed 3 files \u2014 \u2318Z to undo", false},
        {"Copied 2 edit(s)", false},
        {"", false},
        {"fail", false},
    };
    for (const Case& c : cases) EXPECT_EQ(views::is_error_status(c.text), c.error) << c.text;
}

class Toast : public LayoutTest {
protected:
    void SetUp() override {
        start(kW, kH, ui::ViewMode::Library, 0);
        // The library footer's catalog badge asks for a repaint every 200 ms while a check runs:
        // the catalog counts as checked, so that the toast's own requests are the ones read.
        app->check_started = true;
        app->catalog_health = ui::CatalogHealth::ok();
    }
    // Frames 50 ms apart until the input clock reaches `t`, the pointer held where it is.
    void run_until(double t) {
        // Coarse steps keep long waits short: 60 s takes 1200 frames here against 3600 at 1/60 s.
        // The 1e-9 in the loop absorbs the rounding of summed 0.05 steps, which could otherwise
        // cost one frame more.
        harness->frame_step = 0.05;
        while (harness->time() < t - 1e-9) harness->frame();
        harness->frame_step = 1.0 / 60.0;
    }
    // The toast's entry in the gui's memory must go together with the text, whether it expired or
    // was dismissed.
    bool memory_kept() { return harness->gui().memory().get<views::ToastMemory>(views::toast_memory_id()) != nullptr; }
};

TEST_F(Toast, PlainMessageGoesAfterFourSecondsAndAsksForItsRepaint) {
    app->status_text = "Backup made: /tmp/b.sqlite";
    harness->frame();  // t = 0
    ASSERT_NE(toast_window(harness->gui()), nullptr);
    ASSERT_TRUE(harness->repaints().back());
    EXPECT_DOUBLE_EQ(*harness->repaints().back(), 4.0);
    // The clock is set so that the next frame falls exactly on 2.5 s; the request must then be the
    // time left, 4.0 - 2.5 = 1.5, and not a fresh 4 s.
    harness->advance(2.5 - harness->time());
    harness->frame();
    EXPECT_NEAR(*harness->repaints().back(), 1.5, 1e-9);
    // Here 0.01 s is left, which is below the shortest delay the toast asks for.
    harness->advance(3.99 - harness->time());
    harness->frame();
    EXPECT_DOUBLE_EQ(*harness->repaints().back(), 0.05);  // never sooner than 0.05 s
    EXPECT_EQ(app->status_text, "Backup made: /tmp/b.sqlite");
    harness->advance(4.0 - harness->time());
    harness->frame();
    EXPECT_EQ(app->status_text, "");
    EXPECT_FALSE(memory_kept());
    // The text is emptied within the frame at 4.0 s, while the window is seen to be gone one frame
    // later.
    harness->frame();
    EXPECT_EQ(toast_window(harness->gui()), nullptr);
}

TEST_F(Toast, HoveringKeepsItAndItGoesFourSecondsAfterThePointerLeft) {
    app->status_text = "Exported 4 photos";
    harness->frames(2);
    ImGuiWindow* w = toast_window(harness->gui());
    ASSERT_NE(w, nullptr);
    harness->move_to(ImVec2(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2));
    run_until(10.0);
    EXPECT_EQ(app->status_text, "Exported 4 photos");
    // A pointer resting on it with no input: the next frame comes long after the toast's time.
    for (int i = 0; i < 3; ++i) {
        // 4.5 s is longer than a whole lifetime, so a timer restarted at the last hovered frame
        // has already run out when this frame comes. The toast stays only if the hover is taken
        // into account before the expiry.
        harness->advance(4.5);
        harness->frame();
        EXPECT_EQ(app->status_text, "Exported 4 photos") << "frame " << i;
    }
    harness->move_to(ImVec2(20, 300));
    const double left = harness->time();
    // 3.9 and 4.05 s bracket the lifetime counted from the pointer's leaving; a timer counted from
    // the message's start would have ended it long before.
    run_until(left + 3.9);
    EXPECT_EQ(app->status_text, "Exported 4 photos");
    run_until(left + 4.05);
    EXPECT_EQ(app->status_text, "");
}

TEST_F(Toast, SameTextAgainKeepsTheTimerAnotherTextRestartsIt) {
    app->status_text = "Copied 2 edit(s)";
    harness->frame();
    run_until(2.0);
    // Writing the equal text at 2 s must not count as a new message: the toast still ends at 4 s
    // and not at 6 s.
    app->status_text = "Copied 2 edit(s)";
    run_until(4.02);
    EXPECT_EQ(app->status_text, "");

    app->status_text = "Copied 2 edit(s)";
    const double start = harness->time();
    run_until(start + 2.0);
    // A different text at 2 s moves the end to 2 + 4 = 6 s, so the toast is still there at 5 s and
    // gone by 6.1 s.
    app->status_text = "Copied 3 edit(s)";
    run_until(start + 5.0);
    EXPECT_EQ(app->status_text, "Copied 3 edit(s)");
    run_until(start + 6.1);
    EXPECT_EQ(app->status_text, "");
}

TEST_F(Toast, ErrorStaysWithARedBorderUntilDismissed) {
    const auto& p = ui::theme::dark_palette();
    app->status_text = "Rename failed: disk full";
    run_until(60.0);
    EXPECT_EQ(app->status_text, "Rename failed: disk full");
    // No timer: no repaint asked for.
    EXPECT_FALSE(harness->repaints().back());
    ImGuiWindow* w = toast_window(harness->gui());
    ASSERT_NE(w, nullptr);
    // The window's top row at its middle is the border line, away from the corners.
    const auto top = harness->pixel(static_cast<std::uint32_t>(w->Pos.x + w->Size.x / 2), static_cast<std::uint32_t>(w->Pos.y));
    EXPECT_TRUE(top.near(testing::pixel_of(p.red), 2)) << top;
    EXPECT_TRUE(item_under_row(*harness, w, "\u00D7"));
    EXPECT_FALSE(item_under_row(*harness, w, "Undo"));

    // A plain message draws a border-coloured frame.
    app->status_text = "Backup made";
    harness->frames(2);
    w = toast_window(harness->gui());
    ASSERT_NE(w, nullptr);
    const auto plain = harness->pixel(static_cast<std::uint32_t>(w->Pos.x + w->Size.x / 2), static_cast<std::uint32_t>(w->Pos.y));
    EXPECT_TRUE(plain.near(testing::pixel_of(p.border), 2)) << plain;

    app->status_text = "Rename failed: disk full";
    harness->frames(2);
    w = toast_window(harness->gui());
    ASSERT_NE(w, nullptr);
    // "×" is the row's last item, at the frame's right inner margin.
    const ImVec2 close(w->Pos.x + w->Size.x - 14 - 6, w->Pos.y + w->Size.y / 2);
    // Dismissing ends the toast as expiry does, with the text emptied and the memory dropped.
    harness->click(close);
    EXPECT_EQ(app->status_text, "");
    EXPECT_FALSE(memory_kept());
}

TEST_F(Toast, ShortcutSymbolsReadAsWordsAndNoUndoWithAnEmptyUndoStack) {
    // Width stands for the drawn words: two messages of equal width are taken to read the same.
    // Two frames let the window settle to its new text, and -1 for a missing toast fails the check
    // above zero.
    const auto width_of = [&](const char* text) {
        app->status_text = text;
        harness->frames(2);
        ImGuiWindow* w = toast_window(harness->gui());
        return w ? w->Size.x : -1.0f;
    };
    const float symbols = width_of("Renamed 3 files \u2014 \u2318Z to undo");
    const float words = width_of("Renamed 3 files \u2014 Ctrl+Z to undo");
    // A control for the equality: two more symbols must change the width, which shows that the
    // toast isn't simply of a fixed size.
    const float glyph = width_of("Renamed 3 files \u2014 \u2318" "\u2318" "\u2318Z to undo");
    EXPECT_GT(symbols, 0);
    EXPECT_EQ(symbols, words);
    EXPECT_NE(glyph, words);

    app->status_text = "Renamed 3 files \u2014 \u2318Z to undo";
    harness->advance(10);  // a new text: the width probes' toast has gone
    const double start = harness->time();
    harness->frames(2);
    ImGuiWindow* w = toast_window(harness->gui());
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(item_under_row(*harness, w, "Undo"));
    harness->move_to(ImVec2(20, 300));
    const double left = harness->time();
    EXPECT_LT(left - start, 4.0);
    run_until(left + 3.9);
    EXPECT_NE(app->status_text, "");
    run_until(left + 4.05);
    EXPECT_EQ(app->status_text, "");  // 4 s, not the 8 s of an undo offer
}

TEST_F(Toast, SitsAboveTheBottomEdgeCentredAndAtMost560Wide) {
    // The run of 300 letters has no space to break at, so the row has to fill its greatest width
    // and wrap inside the word.
    app->status_text = std::string(300, 'w') + " exported";
    harness->frames(3);
    ImGuiWindow* w = toast_window(harness->gui());
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Pos.y + w->Size.y, kH - views::kToastOffset);
    EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x / 2, kW / 2.0f);
    // The row inside the 14-point margins.
    EXPECT_LE(w->Size.x - 28, views::kToastMaxWidth);
    // Wrapping may leave a little of the line unused, so the row has to come within 12 points of
    // the limit. The upper bound alone would also pass for a tiny toast.
    EXPECT_GT(w->Size.x - 28, views::kToastMaxWidth - 12);
    EXPECT_GT(w->Size.y, 40);  // the long message wraps
}

TEST(StatusToastRow, GlyphColourAndUndoButtonByKind) {
    VANTOREL_UI_HARNESS(harness, 700, 120);
    struct Case {
        bool error, undo;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(c.error * 2 + c.undo);
        // The body captures these by reference, so its frames may be drawn only within this round
        // of the loop. The next round installs a new body before drawing.
        bool undo = false, dismissed = false;
        harness.set_body([&](ui::gui::Gui& gui) {
            const auto p = ui::theme::apply_theme(gui.context(), true);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(700, 120));
            ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
            views::status_toast_row(c.error, p, "Done", c.undo, undo, dismissed);
            ImGui::End();
        });
        harness.frames(2);
        ImGuiWindow* w = ImGui::FindWindowByName("row");
        ASSERT_NE(w, nullptr);
        // The glyph's pixels carry its colour: the most saturated pixel of its box is near it.
        const auto& p = ui::theme::dark_palette();
        const auto want = testing::pixel_of(c.error ? p.red : p.accent);
        bool found = false;
        // A small box around the glyph is searched for one pixel near the wanted colour, since
        // antialiased edges blend with the background.
        for (std::uint32_t y = 8; y < 30 && !found; ++y)
            for (std::uint32_t x = 8; x < 24 && !found; ++x) found = harness.pixel(x, y).near(want, 12);
        EXPECT_TRUE(found);
        const ImGuiID undo_id = w->GetID("Undo");
        bool undo_seen = false;
        for (float x = 10; x < 300 && !undo_seen; x += 3) {
            harness.move_to(ImVec2(x, 18));
            undo_seen = GImGui->HoveredId == undo_id;
        }
        EXPECT_EQ(undo_seen, c.undo);
        if (undo_seen) {
            // The pointer still rests where the sweep found Undo. Its click must set the undo flag
            // and leave the dismissed flag alone.
            harness.click(ImVec2(harness.last_input().pointer->x, 18));
            EXPECT_TRUE(undo);
            EXPECT_FALSE(dismissed);
        }
    }
}

}  // namespace
}  // namespace vantorel::ui_test
