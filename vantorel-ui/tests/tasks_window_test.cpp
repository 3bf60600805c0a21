/*
 * Checks the window that lists photo exports, first through its plain text and progress functions
 * and then as drawn in a test harness. A test builds tasks with task_of, appends them to the App's
 * list and runs frames. It reads the result back in three ways: the text logged into
 * TasksApp::drawn, the pixels of the frame, and the id ImGui reports as hovered while the pointer
 * sweeps the window. All three date from the last frame drawn, so a frame has to run between a
 * change and its check.
 */
#include "vantorel/ui/views/export/tasks_window.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/views/top_bar/top_bar.hpp"

namespace vantorel::ui_test {
namespace {

namespace eq = ui::export_queue;
using eq::ExportTask;
constexpr std::uint32_t kW = 800, kH = 500;

enum class State { Running, Done, Cancelled };

// Sets the flags by hand, with no worker behind the task. Cancelled sets both cancel and finished,
// Done sets finished alone, and Running leaves both false. Cancel set on an unfinished task is a
// further state, which the cancel test reaches by a click.
ExportTask task_of(std::string title, std::uint64_t done, std::uint64_t total, State state,
                   std::vector<std::pair<std::string, std::string>> failures = {}) {
    ExportTask t;
    t.title = std::move(title);
    t.done->store(done);
    t.total = total;
    t.log->entries = std::move(failures);
    t.cancel->store(state == State::Cancelled);
    t.finished->store(state != State::Running);
    return t;
}

// An App whose frames draw the Tasks window alone, with the texts the toolkit drew in it (its
// log, copied out when the window ends); or, with `whole`, the App's whole frame.
struct TasksApp : Framed {
    // Holds the text of the last frame alone. With `whole` no body is installed and it stays
    // empty, so shows() is of use only without it.
    std::string drawn;

    explicit TasksApp(testing::UiHarness& harness, bool whole = false) : Framed(harness, ui::ViewMode::Library) {
        if (!whole)
            harness.set_body([this](ui::gui::Gui& gui) {
                // LogFinish leaves the clipboard as it was when nothing was logged, so emptying it
                // first keeps an earlier frame's text out of `drawn`.
                gui.set_clipboard("");
                const ui::theme::Palette palette = ui::theme::apply_theme(gui.context(), app->dark);
                ImGui::LogToClipboard();
                eq::tasks_window(gui, *app, palette);
                ImGui::LogFinish();
                drawn = gui.clipboard();
            });
        app->tasks_window_open = true;
    }
    bool shows(std::string_view text) const { return drawn.find(text) != std::string::npos; }
};

// ImGui keeps a window's record after it stops being drawn, so finding it by name is not enough:
// Active tells whether it is still submitted. Null stands for a closed window.
ImGuiWindow* tasks_window(testing::UiHarness& harness) {
    ImGui::SetCurrentContext(harness.gui().context());
    ImGuiWindow* w = ImGui::FindWindowByName(eq::kTasksWindow);
    return w && w->Active ? w : nullptr;
}

// Where along the column at `x` (from the window's left edge) the pointer hovers the item: the
// middle of its rows, or none.
std::optional<ImVec2> find_item(testing::UiHarness& harness, float x, ImGuiID (*id_of)(ImGuiWindow*)) {
    ImGuiWindow* w = tasks_window(harness);
    if (!w) return std::nullopt;
    const float left = w->Pos.x, top = w->Pos.y, bottom = w->Pos.y + w->Size.y;
    const ImGuiID id = id_of(w);
    std::optional<float> first, last;
    // A step of 3 meets an item at least 3 points tall. The sweep ends at the first row past the
    // item: hovered at 101, 104 and 107 gives 104.
    for (float y = top + 1; y < bottom; y += 3) {
        harness.move_to(ImVec2(left + x, y));
        if (GImGui->HoveredId == id) {
            if (!first) first = y;
            last = y;
        } else if (first) {
            break;
        }
    }
    harness.move_to(ImVec2(1, kH - 1));
    if (!first) return std::nullopt;
    return ImVec2(left + x, (*first + *last) / 2);
}

// "Cancel" of the task at that position sits right of its 200-point bar.
constexpr float kCancelX = 12 + eq::kTaskBarWidth + 6 + 12;
// The position is a template argument because find_item takes a plain function pointer, which
// cannot carry a captured value. It is the index in App::tasks, not the place on screen, where
// newer tasks come first.
template <int Position>
ImGuiID cancel_id(ImGuiWindow* w) {
    return id_in_scope(w, Position, "Cancel");
}
ImGuiID clear_id(ImGuiWindow* w) { return w->GetID("Clear finished"); }

TEST(TasksWindowText, FailuresGroupByExactMessageInOrderOfFirstOccurrence) {
    using Entries = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Entries entries;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{"a.jpg", "disk full"}}, {"a.jpg: disk full"}},
        {"three of one message",
         {{"a.jpg", "disk full"}, {"b.jpg", "disk full"}, {"c.jpg", "disk full"}},
         {"a.jpg and 2 more: disk full"}},
        {"interleaved",
         {{"a.jpg", "m1"}, {"b.jpg", "m2"}, {"c.jpg", "m1"}, {"d.jpg", "M2"}},
         {"a.jpg and 1 more: m1", "b.jpg: m2", "d.jpg: M2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(eq::failure_lines(c.entries), c.lines) << c.name;
}

// The text shows the raw counts, while the fraction is held to at most 1: 7 of 5 reads "7 / 5" but
// fills the bar at 1.0. With a total of 0 the divisor is 1, so 0 done gives 0.0 and 3 done gives
// 3, cut to 1.0.
TEST(TasksWindowText, BarTextAndFraction) {
    struct Case {
        ExportTask task;
        const char* text;
        float fraction;
    };
    const Case cases[] = {
        {task_of("t", 2, 5, State::Running), "2 / 5", 0.4f},
        {task_of("t", 5, 5, State::Done), "Done \u00B7 5 / 5", 1.0f},
        {task_of("t", 2, 5, State::Cancelled), "Cancelled \u00B7 2 / 5", 0.4f},
        {task_of("t", 0, 0, State::Done), "Done \u00B7 0 / 0", 0.0f},
        {task_of("t", 3, 0, State::Running), "3 / 0", 1.0f},  // a total of 0 counts as 1
        {task_of("t", 7, 5, State::Running), "7 / 5", 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eq::progress_text(c.task), c.text);
        EXPECT_FLOAT_EQ(eq::progress_fraction(c.task), c.fraction) << c.text;
    }
}

TEST(TasksWindow, EmptyAtTheTopRightWithItsNoteAndNoClear) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    TasksApp t(harness);
    harness.frames(3);
    ImGuiWindow* w = tasks_window(harness);
    ASSERT_TRUE(w);
    EXPECT_FLOAT_EQ(w->Pos.x + w->Size.x, kW - eq::kTasksRight);
    EXPECT_FLOAT_EQ(w->Pos.y, eq::kTasksTop);
    // kTasksWidth measures the content, so the padding on both sides comes off first.
    EXPECT_FLOAT_EQ(w->Size.x - 2 * GImGui->Style.WindowPadding.x, eq::kTasksWidth);
    EXPECT_TRUE(t.shows(eq::kNoTasks)) << t.drawn;
    EXPECT_FALSE(find_item(harness, 20, clear_id));
    // The note in the dimmed text colour: the darkest text pixel on its row is text_muted.
    const ui::theme::Palette& p = ui::theme::dark_palette();
    bool muted = false;
    // Starts at the content's first row, below the title bar, so the title's text cannot supply
    // the match.
    for (std::uint32_t y = static_cast<std::uint32_t>(w->DC.CursorStartPos.y); y < w->Pos.y + w->Size.y && !muted; ++y)
        for (std::uint32_t x = static_cast<std::uint32_t>(w->Pos.x); x < w->Pos.x + w->Size.x && !muted; ++x)
            muted = harness.pixel(x, y).near(testing::pixel_of(p.text_muted), 6);
    EXPECT_TRUE(muted);
    // Nothing runs: no repaint asked for.
    EXPECT_FALSE(harness.repaints().back());
}

TEST(TasksWindow, GroupedFailuresInRedAtElevenPoints) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    TasksApp t(harness);
    t.app->tasks.push_back(task_of("Export 3 photos as JPG", 3, 3, State::Done,
                                   {{"a.jpg", "io error: No space left on device"},
                                    {"b.jpg", "io error: No space left on device"},
                                    {"c.jpg", "io error: No space left on device"}}));
    harness.frames(3);
    EXPECT_TRUE(t.shows("a.jpg and 2 more: io error: No space left on device"));
    EXPECT_TRUE(t.shows("Done \u00B7 3 / 3"));
    EXPECT_FALSE(t.shows("b.jpg"));
    // The red text's rows: one line of the 11-point face (shorter than the 12-point title's).
    ImGuiWindow* w = tasks_window(harness);
    ASSERT_TRUE(w);
    const testing::Pixel red = testing::pixel_of(ui::theme::dark_palette().red);
    // Both stay empty until a red pixel turns up; after that bottom follows each further match.
    // Rows 100 to 108 give a height of 9, which fits one line, while a second line would take the
    // span past 12.
    std::optional<std::uint32_t> top, bottom;
    for (std::uint32_t y = static_cast<std::uint32_t>(w->Pos.y); y < w->Pos.y + w->Size.y; ++y)
        for (std::uint32_t x = static_cast<std::uint32_t>(w->Pos.x); x < w->Pos.x + w->Size.x; ++x)
            if (harness.pixel(x, y).near(red, 24)) {
                if (!top) top = y;
                bottom = y;
            }
    ASSERT_TRUE(top) << "no red text";
    EXPECT_LE(*bottom - *top + 1, 12u);
    EXPECT_GE(*bottom - *top + 1, 7u);
    EXPECT_EQ(ui::theme::text_style(ui::theme::TextStyle::Small).size, 11.0f);
}

// Covers a finished cancelled task, a running one, and the state between, where cancel is set but
// the task has not stopped. The button goes as soon as a frame sees the flag, though running()
// still holds.
TEST(TasksWindow, CancelledTaskHasNoCancelAndCancelSetsTheFlag) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    TasksApp t(harness);
    t.app->tasks.push_back(task_of("Export 5 photos as JPG", 2, 5, State::Cancelled));
    harness.frames(3);
    EXPECT_TRUE(t.shows("Cancelled \u00B7 2 / 5"));
    EXPECT_FALSE(find_item(harness, kCancelX, cancel_id<0>));

    t.app->tasks.push_back(task_of("Export 4 photos as PNG", 1, 4, State::Running));
    harness.frames(2);
    EXPECT_TRUE(t.shows("1 / 4"));
    const auto cancel = find_item(harness, kCancelX, cancel_id<1>);
    ASSERT_TRUE(cancel);
    harness.click(*cancel);
    EXPECT_TRUE(t.app->tasks[1].cancel->load());
    EXPECT_TRUE(t.app->tasks[1].running());  // until its worker stops
    harness.frames(1);
    EXPECT_FALSE(find_item(harness, kCancelX, cancel_id<1>));
    EXPECT_TRUE(t.shows("1 / 4"));
}

TEST(TasksWindow, NewestFirstAndClearFinishedKeepsTheRunning) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    TasksApp t(harness);
    t.app->tasks.push_back(task_of("First export", 2, 2, State::Done));
    t.app->tasks.push_back(task_of("Second export", 1, 3, State::Running));
    t.app->tasks.push_back(task_of("Third export", 1, 5, State::Cancelled));
    harness.frames(3);
    const std::size_t first = t.drawn.find("First export"), second = t.drawn.find("Second export"),
                      third = t.drawn.find("Third export");
    // One check against npos covers all three finds: npos is the largest size_t, so third < second
    // < first < npos leaves none of them missing.
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(third, second);
    EXPECT_LT(second, first);
    const auto clear = find_item(harness, 20, clear_id);
    ASSERT_TRUE(clear);
    harness.click(*clear);
    ASSERT_EQ(t.app->tasks.size(), 1u);
    EXPECT_EQ(t.app->tasks[0].title, "Second export");
    harness.frames(1);
    EXPECT_FALSE(find_item(harness, 20, clear_id));
    EXPECT_TRUE(t.app->tasks_window_open);
}

// Each of the 30 tasks has four different messages and so four failure lines, 120 in all, far more
// than 500 points can hold. The window's height is capped instead, and the button comes into view
// on scrolling.
TEST(TasksWindow, ALongListScrollsWithinTheScreenAndClearStaysInReach) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    TasksApp t(harness);
    for (int i = 0; i < 30; ++i) {
        std::vector<std::pair<std::string, std::string>> failures;
        for (int m = 0; m < 4; ++m) failures.emplace_back(fmt::format("IMG_{}.jpg", m), fmt::format("message {}", m));
        t.app->tasks.push_back(task_of(fmt::format("Export {}", i), 4, 4, State::Done, failures));
    }
    harness.frames(3);
    ImGuiWindow* w = tasks_window(harness);
    ASSERT_TRUE(w);
    EXPECT_LE(w->Pos.y + w->Size.y, kH - eq::kTasksRight);
    EXPECT_FALSE(find_item(harness, 20, clear_id));  // below the fold
    // Wheel input goes to the window under the pointer, and find_item has just parked the pointer
    // in the screen's corner.
    harness.move_to(ImVec2(w->Pos.x + 100, w->Pos.y + 100));
    // The limit of 200 turns keeps a window that never reaches its end from hanging the test. With
    // nothing to scroll the loop would end at once, which the check on ScrollMax rules out.
    for (int i = 0; i < 200 && w->Scroll.y < w->ScrollMax.y; ++i) harness.scroll(0, -5);
    ASSERT_GT(w->ScrollMax.y, 0.0f);
    const auto clear = find_item(harness, 20, clear_id);
    ASSERT_TRUE(clear);
    harness.click(*clear);
    EXPECT_EQ(t.app->tasks.size(), 0u);
}

// Closing the window clears its open flag but leaves the task list and the cancel flag alone. The
// timed repaint depends on unfinished tasks, not on the window being open.
TEST(TasksWindow, ClosingKeepsTasksRunningAndTheRepaintGoesOnUntilTheyFinish) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    TasksApp t(harness);
    t.app->tasks.push_back(task_of("Export 5 photos as JPG", 1, 5, State::Running));
    harness.frames(3);
    // An empty entry means that no repaint was asked for, so this is checked before the delay is
    // read.
    ASSERT_TRUE(harness.repaints().back());
    EXPECT_DOUBLE_EQ(*harness.repaints().back(), 0.15);
    ImGuiWindow* w = tasks_window(harness);
    ASSERT_TRUE(w);
    // The close box at the title bar's right end.
    const ImGuiID close = w->GetID("#CLOSE");
    const float y = w->Pos.y + w->TitleBarHeight() / 2;
    std::optional<ImVec2> at;
    for (float x = w->Pos.x + w->Size.x - 2; x > w->Pos.x + w->Size.x - 40 && !at; x -= 2) {
        harness.move_to(ImVec2(x, y));
        if (GImGui->HoveredId == close) at = ImVec2(x, y);
    }
    ASSERT_TRUE(at);
    harness.click(*at);
    EXPECT_FALSE(t.app->tasks_window_open);
    harness.frames(2);
    EXPECT_FALSE(tasks_window(harness));
    ASSERT_EQ(t.app->tasks.size(), 1u);
    EXPECT_FALSE(t.app->tasks[0].cancel->load());
    ASSERT_TRUE(harness.repaints().back());
    EXPECT_DOUBLE_EQ(*harness.repaints().back(), 0.15);
    // Plays the worker's part: with the last task finished, the repaint requests stop.
    t.app->tasks[0].finished->store(true);
    harness.frames(2);
    EXPECT_FALSE(harness.repaints().back());
}

TEST(TasksWindow, TheTopBarLabelCountsTheRunningTasks) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    TasksApp t(harness, true);
    t.app->tasks_window_open = false;
    const auto label_width = [&] {
        harness.frames(1);
        // Both ends of the span belong to the label, so 600 to 640 makes 41. A label that is not
        // found gives 0 and fails the width check.
        const auto span = hover_span(harness, ui::views::kTopBarId, "tasks-label", 19, 500, kW, 1);
        return span ? span->second - span->first + 1 : 0.0f;
    };
    const auto text_width = [&](const char* text) {
        ImGui::SetCurrentContext(harness.gui().context());
        return ui::theme::measure(ui::theme::TextStyle::Label, text).x;
    };
    struct Step {
        std::vector<State> states;
        const char* label;
    };
    const Step steps[] = {{{}, "Tasks"},
                          {{State::Running}, "Tasks \u00B7 1 running"},
                          {{State::Running, State::Done, State::Running}, "Tasks \u00B7 2 running"},
                          {{State::Done, State::Cancelled}, "Tasks"}};
    // The steps share one App, so the list is rebuilt for each. Running, Done, Running counts 2;
    // label_width then draws a frame with that list before it measures.
    for (const Step& s : steps) {
        t.app->tasks.clear();
        for (State state : s.states) t.app->tasks.push_back(task_of("t", 0, 1, state));
        EXPECT_EQ(ui::views::tasks_label(eq::running_tasks(t.app->tasks), t.app->busy_text), s.label);
        const float width = label_width();
        EXPECT_NEAR(width, text_width(s.label), 2.0f) << s.label;
    }
}

TEST(TasksWindow, ShotWithAFinishedFailureAndARunningTask) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    TasksApp t(harness, true);
    t.app->tasks.push_back(task_of("Export 3 photos as JPG", 3, 3, State::Done,
                                   {{"DSC_0412.jpg", "The original file is missing. It may have been moved or deleted."}}));
    t.app->tasks.push_back(task_of("Export 12 photos as TIF", 5, 12, State::Running));
    harness.frames(3);
    testing::keep_shot(harness, "tasks_window");
    // Over the whole frame: the window with the running bar's accent fill and the failure in red.
    ImGuiWindow* w = tasks_window(harness);
    ASSERT_TRUE(w);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // Each bar's fill along a row just inside its top: 5 / 12 and all of 200 points, newest first.
    std::vector<int> fills;
    int red = 0;
    bool in_bar = false;
    // A bar is counted once, on the first row with accent pixels after a row without; in_bar
    // carries that from row to row. So fills gets one entry for each bar, from the top down.
    for (std::uint32_t y = static_cast<std::uint32_t>(w->Pos.y); y < w->Pos.y + w->Size.y; ++y) {
        int accent = 0;
        for (std::uint32_t x = static_cast<std::uint32_t>(w->Pos.x); x < w->Pos.x + w->Size.x; ++x) {
            const testing::Pixel px = harness.pixel(x, y);
            // The accent has to match exactly, which leaves out blended edge pixels. Red need only
            // exceed green and blue by more than 60, which lets softened text pixels in.
            accent += px == testing::pixel_of(p.accent);
            red += px.r > px.g + 60 && px.r > px.b + 60;
        }
        if (accent > 0 && !in_bar) {
            int row = 0;  // two rows further down, clear of the bar's rounded corners
            for (std::uint32_t x = static_cast<std::uint32_t>(w->Pos.x); x < w->Pos.x + w->Size.x; ++x)
                row += harness.pixel(x, y + 2) == testing::pixel_of(p.accent);
            fills.push_back(row);
        }
        in_bar = accent > 0;
    }
    ASSERT_EQ(fills.size(), 2u);
    // The fill lies inside the bar's rounded frame.
    EXPECT_NEAR(fills[1], eq::kTaskBarWidth, 6);
    // The running task is the newest and so comes first. Of 200 points, 5 / 12 is about 83;
    // dividing by the measured full bar allows for what the frame takes off.
    EXPECT_NEAR(static_cast<double>(fills[0]) / fills[1], 5.0 / 12, 0.02);
    EXPECT_GT(red, 50);
}

}  // namespace
}  // namespace vantorel::ui_test
