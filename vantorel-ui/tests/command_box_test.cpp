/*
 * Tests the command box: the text row with its button, the example commands and the preview of the
 * parsed plan. The fixture redraws all of them on each frame from one string, so a test changes
 * that string, by mouse, by keys or directly, lets frames run and looks at what the last frame
 * left behind. Applying and cancelling are just counted here, which shows when the widgets raise
 * those flags without changing any edit.
 */
#include "vantorel/ui/views/edit/command_box.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "library_undo_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/ai/command.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui_test {
namespace {

namespace views = ui::views;
using ui::gui::Key;

TEST(CommandTexts, NotUnderstoodJoinsTheWordsWithAFinalPeriod) {
    // An entry with a space inside, such as \"b c\", stays one entry; the comma alone separates
    // them.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"whiten"}, "Not understood: whiten."},
        {{"blorp", "zork"}, "Not understood: blorp, zork."},
        {{"a", "b c", "d"}, "Not understood: a, b c, d."},
    };
    for (const auto& [words, text] : cases) EXPECT_EQ(views::not_understood_text(words), text);
}

std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\n");
    // Text of blanks alone has to leave here, since substr would throw on a start of npos.
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\n") - a + 1);
}

// A section of the test's own drawing the four widgets as the edit panel will: the row, then the
// preview of the text's plan (or the parser's message), or the examples while the text is blank.
class CommandSection : public ::testing::Test {
protected:
    static constexpr std::uint32_t kW = 420, kH = 300;
    void SetUp() override {
        auto made = testing::UiHarness::create(kW, kH);
        // Skips the test when no harness can be made. The pointer h is then still null, and
        // GoogleTest does not run the test body after a skip in SetUp.
        if (!made) GTEST_SKIP() << made.error();
        h = std::move(*made);
        ui::theme::install_fonts(h->gui().context());
        h->set_body([this](ui::gui::Gui& gui) {
            palette = ui::theme::apply_theme(gui.context(), true);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(float(kW), float(kH)));
            ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::gui::to_toolkit(palette.panel));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
            ImGui::Begin("section", nullptr, ImGuiWindowFlags_NoDecoration);
            // The window takes its background and border when it begins, so both overrides end
            // here and do not reach the widgets inside.
            ImGui::PopStyleVar();
            ImGui::PopStyleColor();
            draw();
            ImGui::End();
        });
        h->frames(2);
    }
    void draw() {
        // Both flags start false on each frame, and the row and the preview share the apply flag.
        // The counters below therefore count frames in which a flag was raised, whichever button
        // raised it.
        bool apply = false, cancel = false;
        row_y = ImGui::GetCursorScreenPos().y;
        views::command_row(text, apply, palette);
        ImGui::Dummy(ImVec2(0, 4));
        // Cleared before each drawing, so that a test sees the plan, the message and the rectangle
        // of the last frame and never those of an earlier text.
        preview_rect.reset();
        shown_plan.reset();
        message.reset();
        if (!trimmed(text).empty()) {
            auto plan = ai::command::parse_command(text, Recipe());
            if (plan) {
                views::plan_preview(plan->lines, plan->not_understood, apply, cancel, palette);
                // Reads the rectangle of the last item submitted, so nothing may be drawn between
                // the preview and this line.
                preview_rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
                shown_plan = *plan;
            } else {
                message = plan.error();
                ui::widgets::label(*message, ui::theme::TextStyle::Small, palette.text_muted);
            }
        } else {
            examples_y = ImGui::GetCursorScreenPos().y;
            // Picking an example changes the text after the choice between preview and examples
            // was made, so its plan appears on the next frame.
            views::command_examples(text, palette);
        }
        applies += apply;
        cancels += cancel;
    }

    ImGuiWindow* window() const {
        // The lookup works on ImGui's current context, so the harness's own has to be selected
        // first.
        ImGui::SetCurrentContext(h->gui().context());
        return ImGui::FindWindowByName("section");
    }
    ImGuiID id_in(const char* scope, std::string_view label) const {
        const ImGuiID s = ImHashStr(scope, 0, window()->ID);
        // The length is passed because a string view need not end in a null; the 0 given for the
        // scope above means a null-terminated string.
        return ImHashStr(label.data(), label.size(), s);
    }
    // The middle of the item with the id along the line at `y`, found in steps of 2.
    std::optional<ImVec2> find(ImGuiID id, float y) {
        std::optional<float> first, last;
        for (float x = 1; x < kW; x += 2) {
            h->move_to(ImVec2(x, y));
            if (GImGui->HoveredId != id) {
                if (first) break;
                continue;
            }
            if (!first) first = x;
            last = x;
        }
        if (!first) return std::nullopt;
        return ImVec2((*first + *last) / 2, y);
    }
    void click(ImGuiID id, float y) {
        const auto at = find(id, y);
        ASSERT_TRUE(at) << "item not found";
        h->click(*at);
        // One frame lets the widgets react to the click, the next draws the section with the
        // changed text.
        h->frames(2);
    }
    // The lines through the command row, the examples and the preview's buttons.
    float row_line() const { return row_y + 11; }
    float examples_line() const { return examples_y + 11; }
    // Measured up from the preview's bottom edge, because its height depends on the number of plan
    // lines. Valid only after a frame that drew a preview; otherwise 0.
    float buttons_line() const { return preview_rect ? preview_rect->second.y - views::kPlanMargin - 14 : 0; }
    // The collected text has no spaces, so expected strings go through without_spaces before they
    // are searched for.
    std::string drawn() const {
        ImGui::SetCurrentContext(h->gui().context());
        return testing_text::frame_text().text;
    }

    std::unique_ptr<testing::UiHarness> h;
    ui::theme::Palette palette;
    std::string text;
    int applies = 0, cancels = 0;
    std::optional<std::pair<ImVec2, ImVec2>> preview_rect;
    std::optional<ai::command::EditPlan> shown_plan;
    std::optional<std::string> message;
    float row_y = 0, examples_y = 0;
};

TEST_F(CommandSection, ABlankBoxOffersTheFourExamplesInOrder) {
    for (const char* blank : {"", "   "}) {
        SCOPED_TRACE(std::string("\"") + blank + "\"");
        text = blank;
        h->frames(2);
        EXPECT_FALSE(preview_rect);
        const std::string shown = drawn();
        std::size_t at = 0;
        for (const std::string_view example : views::kCommandExamples) {
            // Each search starts where the previous example was found, so an example drawn out of
            // order is not found.
            const std::size_t found = shown.find(testing_text::without_spaces(example), at);
            ASSERT_NE(found, std::string::npos) << example << " in " << shown;
            at = found;
        }
    }
    testing::keep_shot(*h, "command_examples");
}

TEST_F(CommandSection, AnExampleFillsTheBoxAndShowsItsPlanWithoutApplying) {
    click(id_in("command_examples", "Make the sky bluer"), examples_line());
    EXPECT_EQ(text, "Make the sky bluer");
    EXPECT_EQ(applies, 0);
    ASSERT_TRUE(shown_plan) << (message ? *message : "no plan");
    ASSERT_FALSE(shown_plan->lines.empty());
    const std::string shown = drawn();
    for (const std::string& line : shown_plan->lines)
        EXPECT_NE(shown.find(testing_text::without_spaces(line)), std::string::npos) << line << " in " << shown;
    testing::keep_shot(*h, "command_preview");

    // The frame: the pale accent over the panel inside, the accent outline on its edge.
    ASSERT_TRUE(preview_rect);
    const auto [min, max] = *preview_rect;
    // The expected colours are blended the way they are painted: the pale accent over the panel,
    // then the outline over that result, not over the bare panel.
    const auto inside = testing::over(palette.accent_soft, palette.panel);
    EXPECT_TRUE(h->pixel(std::uint32_t(min.x + 3), std::uint32_t((min.y + max.y) / 2)).near(inside, 2))
        << h->pixel(std::uint32_t(min.x + 3), std::uint32_t((min.y + max.y) / 2)) << " want " << inside;
    const auto edge = testing::over(palette.accent_line, inside);
    EXPECT_TRUE(h->pixel(std::uint32_t(min.x), std::uint32_t((min.y + max.y) / 2)).near(edge, 3))
        << h->pixel(std::uint32_t(min.x), std::uint32_t((min.y + max.y) / 2)) << " want " << edge;
    EXPECT_TRUE(h->pixel(std::uint32_t((min.x + max.x) / 2), std::uint32_t(min.y)).near(edge, 3));

    // "Cancel" only raises its flag.
    click(id_in("plan_buttons", "Cancel"), buttons_line());
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(applies, 0);
    // "Apply" of the preview and of the row raise the apply flag.
    click(id_in("plan_buttons", "Apply"), buttons_line());
    EXPECT_EQ(applies, 1);
    click(id_in("command_row", "Apply"), row_line());
    EXPECT_EQ(applies, 2);
    EXPECT_EQ(cancels, 1);
}

TEST_F(CommandSection, EnterInTheTypedBoxApplies) {
    click(id_in("command_row", views::kCommandField), row_line());
    ASSERT_EQ(GImGui->ActiveId, id_in("command_row", views::kCommandField)) << "the field has the focus";
    h->type("warmer");
    h->frames(2);
    EXPECT_EQ(text, "warmer");
    // Typing already shows a plan but must not apply it; the count goes up with Enter alone, which
    // also ends the editing of the field.
    EXPECT_EQ(applies, 0);
    h->key(Key::Enter);
    h->frames(1);
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(GImGui->ActiveId, 0u);
    // Leaving the field by a click elsewhere is no Enter.
    click(id_in("command_row", views::kCommandField), row_line());
    h->click(ImVec2(kW - 5, kH - 5));
    h->frames(2);
    EXPECT_EQ(applies, 1);
}

TEST_F(CommandSection, UnrecognisedWordsAreListedAfterTheLines) {
    text = "whiten teeth";
    h->frames(2);
    ASSERT_TRUE(shown_plan);
    // The other word, \"teeth\", is understood, so the plan has both lines and a leftover word,
    // and their order and colours can be compared.
    ASSERT_EQ(shown_plan->not_understood, std::vector<std::string>{"whiten"});
    const testing_text::DrawnText shown = testing_text::frame_text();
    const auto colour = shown.colour_of("Not understood: whiten.");
    ASSERT_TRUE(colour) << shown.text;
    EXPECT_EQ(*colour, ui::gui::to_toolkit(palette.text_muted));
    EXPECT_EQ(shown.colour_of(shown_plan->lines.front()), ui::gui::to_toolkit(palette.text));
    EXPECT_LT(shown.text.find(testing_text::without_spaces(shown_plan->lines.back())),
              shown.text.find("Notunderstood:whiten."));
}

// Whether the pixels of the field differ between two frames' readbacks.
int differing(const codecs::Rgba8Image& a, const codecs::Rgba8Image& b, ImVec2 min, ImVec2 max) {
    int n = 0;
    for (auto y = std::uint32_t(min.y); y < std::uint32_t(max.y); ++y)
        for (auto x = std::uint32_t(min.x); x < std::uint32_t(max.x); ++x) {
            const std::size_t i = (std::size_t{y} * a.width + x) * 4;
            n += a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] || a.pixels[i + 2] != b.pixels[i + 2];
        }
    return n;
}

TEST_F(CommandSection, AChineseCommandShowsAsTyped) {
    const std::string chinese = "暖一点，天空更蓝";
    click(id_in("command_row", views::kCommandField), row_line());
    h->type(chinese);
    h->frames(1);
    // Off the field, so that both frames show the text the same way; the CJK face is baked by now.
    h->click(ImVec2(kW - 5, kH - 5));
    h->frames(3);
    ASSERT_EQ(text, chinese);
    ImGuiWindow* w = window();
    const ImGuiID id = id_in("command_row", views::kCommandField);
    ASSERT_TRUE(find(id, row_line()));
    h->move_to(ImVec2(kW - 5, kH - 5));
    h->frames(1);
    // The command row is the first thing drawn in the section, so the start of the content is also
    // the top left corner of the field.
    const ImVec2 min = w->DC.CursorStartPos;
    const ImVec2 max(min.x + 240, min.y + 22);
    const codecs::Rgba8Image typed = h->pixels();
    if (const char* folder = std::getenv("VANTOREL_UI_SHOTS"); folder && *folder) {
        ASSERT_TRUE(h->write_png(std::filesystem::path(folder) / "command_chinese.png"));
    }
    // Eight marks for the eight characters typed, the full-width comma included. If the font
    // lacked the characters, both frames would show the same marks and hardly a pixel would
    // differ.
    std::string replacement;
    for (int i = 0; i < 8; ++i) replacement += "\uFFFD";
    // Takes effect because the field has lost the focus; while being edited, an ImGui text field
    // shows its own copy of the text.
    text = replacement;
    h->frames(3);
    EXPECT_GT(differing(typed, h->pixels(), min, max), 200) << "the characters are drawn, not replacement marks";
}

}  // namespace
}  // namespace vantorel::ui_test
