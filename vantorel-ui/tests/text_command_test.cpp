/*
 * Checks the command field of the edit view, where a phrase in plain words becomes a preview of
 * edits to apply or cancel. The tests run the parser themselves on the same text and recipe, then
 * compare its plan with what the panel draws and with the recipe after Apply or Enter.
 * CommandPanel opens the panel, finds items by sweeping the pointer over them, and reads back the
 * drawn text. A change to the command text or the recipe shows only once another frame has run.
 */
#include "vantorel/ui/views/masks/text_command.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "library_undo_fixture.hpp"
#include "mixer_fixture.hpp"
#include "tool_card_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/ai/command.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/views/edit/command_box.hpp"

namespace vantorel::ui_test {
namespace {

namespace panel = ui::views::edit_panel;
namespace views = ui::views;
using tools_fixture::hash;
using ui::gui::Key;

// "Command: " takes 9 of the 48 characters and leaves 39 for the text, so 40 b's lose one. The cut
// counts characters, not bytes: 39 of the 45 ideographs stay, which is 117 bytes, and the UTF-8
// check catches a character split in the middle.
TEST(CommandLabel, TheTrimmedTextCutToFortyEightCharactersInAll) {
    const std::string sixty(60, 'a');
    // 45 ideographs: each three bytes, one character.
    std::string chinese;
    for (int i = 0; i < 15; ++i) chinese += "\u6696\u4e00\u70b9";
    std::string chinese_cut;
    for (int i = 0; i < 13; ++i) chinese_cut += "\u6696\u4e00\u70b9";
    const std::pair<std::string, std::string> cases[] = {
        {"Less noise", "Command: Less noise"},
        {"", "Command: "},
        {std::string(39, 'b'), "Command: " + std::string(39, 'b')},
        {std::string(40, 'b'), "Command: " + std::string(39, 'b')},
        {sixty, "Command: " + std::string(39, 'a')},
        {chinese, "Command: " + chinese_cut},
        {"x\u00e9" + std::string(40, 'e'), "Command: x\u00e9" + std::string(37, 'e')},
    };
    for (const auto& [text, label] : cases) {
        const std::string made = panel::command_label(text);
        EXPECT_EQ(made, label) << text;
        EXPECT_TRUE(is_valid_utf8(made));
        EXPECT_LE(count_chars(made), 48u);
    }
}

// The photo open in the edit view with the Coach tab in the right panel; the command box's items
// found under the pointer.
struct CommandPanel {
    // Has to be declared before `app`, which is bound to *a.app: members are initialised in the
    // order of their declaration.
    MixerApp a;
    ui::App& app;
    testing::UiHarness& h;

    explicit CommandPanel(testing::UiHarness& harness) : a(harness), app(*a.app), h(harness) {
        app.edit.coach_panel = true;
        h.frames(3);
    }
    // The ids an item of the section gets in each window: the widget's scope inside the section's.
    std::vector<ImGuiID> ids(std::string_view scope, std::string_view label) const {
        // An ImGui id is a hash seeded with the id of the enclosing scope: here the window,
        // "text_command", the widget's scope and the label in turn. The section's window is not
        // known by name, so each active one yields a candidate.
        std::vector<ImGuiID> out;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active) out.push_back(hash(label, hash(scope, hash("text_command", w->ID))));
        return out;
    }
    // The item's middle, down a column near the right panel's left edge and then along the rows.
    std::optional<ImVec2> find(std::string_view scope, std::string_view label) {
        // ids() reads the window list of the current context, so this comes first.
        ImGui::SetCurrentContext(h.gui().context());
        const std::vector<ImGuiID> wanted = ids(scope, label);
        const auto hit = [&](const tools_fixture::Spans& s) -> std::optional<ImVec2> {
            for (ImGuiID id : wanted)
                if (s.has(id)) return s.centre(id);
            return std::nullopt;
        };
        const float left = kMixerCanvas.max.x + 20;
        // 200 steps of 3 points cover 600 points downwards from y = 60. An item that crosses this
        // column is found without the longer search along the rows.
        const auto column = tools_fixture::scan(h, ImVec2(left, 60), ImVec2(0, 3), 200);
        if (auto at = hit(column)) return at;
        // Items further along a row: each row the column met.
        std::vector<float> rows;
        // Takes the middle height of each item met in the column, so an item further right is
        // found only if something in its row crosses the column.
        for (ImGuiID id : column.order) rows.push_back(column.centre(id).y);
        for (const float y : rows) {
            // Runs to the right edge of the view in steps of 4: a width of 280 points makes 70
            // steps.
            const auto row = tools_fixture::scan(h, ImVec2(left, y), ImVec2(4, 0), int((kMixerW - left) / 4));
            if (auto at = hit(row)) return at;
        }
        return std::nullopt;
    }
    std::optional<ImVec2> field() { return find("command_row", views::kCommandField); }
    // The extra frame draws the state that the click left behind, so a test can look at the text
    // at once.
    void click(ImVec2 at) {
        h.click(at);
        h.frames(1);
    }
    // Puts the text into the field as the user types it.
    void type(std::string_view text) {
        const auto at = field();
        // A failed ASSERT_TRUE leaves this method only, and the test that called it goes on.
        ASSERT_TRUE(at);
        h.click(*at);
        h.type(text);
        h.frames(2);
    }
    // The text comes back without its spaces. shows() therefore strips them from the wanted text
    // too, and a direct search has to spell NATURALLANGUAGEEDIT.
    std::string drawn() const { return testing_text::frame_text().text; }
    bool shows(std::string_view text) const {
        return drawn().find(testing_text::without_spaces(text)) != std::string::npos;
    }
};

TEST(CommandPanel, ABlankFieldOffersTheExamplesAndNoPreview) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    CommandPanel c(harness);
    ASSERT_TRUE(c.a.ready());
    // Spaces alone count as blank. Cancel belongs to the preview, so its absence stands for no
    // preview.
    for (const std::string text : {"", "   "}) {
        c.app.command_text = text;
        harness.frames(2);
        EXPECT_TRUE(c.shows("NATURAL LANGUAGE EDIT"));
        for (const std::string_view example : views::kCommandExamples) EXPECT_TRUE(c.shows(example)) << example;
        EXPECT_FALSE(c.shows("Cancel")) << "no preview for '" << text << "'";
        // The heading above the coach's.
        const std::string d = c.drawn();
        EXPECT_LT(d.find("NATURALLANGUAGEEDIT"), d.find("OFFLINEPHOTOCOACH"));
    }
    testing::keep_shot(harness, "command_panel_examples");
}

TEST(CommandPanel, AnExampleFillsTheFieldAndEnterAppliesItAsOneStep) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    CommandPanel c(harness);
    ASSERT_TRUE(c.a.ready());
    const auto example = c.find("command_examples", "Less noise");
    ASSERT_TRUE(example) << "no example button";
    const Recipe before = c.app.recipe;
    const std::size_t steps = c.app.history_rows.size();
    harness.click(*example);
    EXPECT_EQ(c.app.command_text, "Less noise");
    EXPECT_EQ(c.app.recipe, before) << "an example is not applied";
    harness.frames(1);
    // The expected lines come from the parser, run on the untouched recipe. The plan is kept, to
    // be replayed on a copy after Enter.
    const auto plan = ai::command::parse_command("Less noise", before);
    ASSERT_TRUE(plan);
    ASSERT_FALSE(plan->lines.empty());
    for (const std::string& line : plan->lines) EXPECT_TRUE(c.shows(line)) << line;
    EXPECT_TRUE(c.shows("Cancel"));
    EXPECT_EQ(c.app.recipe, before);
    testing::keep_shot(harness, "command_panel_preview");

    // The preview box: the pale accent inside its 1 px accent outline.
    const auto cancel = c.find("plan_buttons", "Cancel");
    const auto apply = c.find("plan_buttons", "Apply");
    ASSERT_TRUE(cancel && apply);
    // The window under the pointer after the last search is taken as the right panel, and its
    // content start as the left edge of the preview box.
    ImGuiWindow* right = GImGui->HoveredWindow;
    ASSERT_NE(right, nullptr);
    const ui::theme::Palette& p = c.app.dark ? ui::theme::dark_palette() : ui::theme::light_palette();
    const float box_left = right->DC.CursorStartPos.x;
    const auto y = static_cast<std::uint32_t>(apply->y);
    // Three points left of the box is bare panel, the ground over which the expected colours are
    // blended. The row is that of the Apply button, which lies inside the box.
    const testing::Pixel panel_bg = harness.pixel(static_cast<std::uint32_t>(box_left) - 3, y);
    EXPECT_TRUE(harness.pixel(static_cast<std::uint32_t>(box_left) + 4, y).near(testing::over(p.accent_soft, panel_bg), 2))
        << harness.pixel(static_cast<std::uint32_t>(box_left) + 4, y);
    const testing::Pixel edge = harness.pixel(static_cast<std::uint32_t>(box_left), y);
    // The outline may be blended over the box's fill or straight over the panel; either result
    // counts.
    EXPECT_TRUE(edge.near(testing::over(p.accent_line, testing::over(p.accent_soft, panel_bg)), 3) ||
                edge.near(testing::over(p.accent_line, panel_bg), 3))
        << edge;

    const auto field = c.field();
    ASSERT_TRUE(field);
    // Gives the field the focus, so that Enter goes to it.
    harness.click(*field);
    harness.key(Key::Enter);
    harness.frames(1);
    Recipe expected = before;
    ai::command::apply_plan(expected, *plan);
    EXPECT_EQ(c.app.recipe.edits.size(), expected.edits.size());
    // EXPECT_EQ does not stop the test when the sizes differ, so the loop is bounded by both
    // lists.
    for (std::size_t i = 0; i < expected.edits.size() && i < c.app.recipe.edits.size(); ++i) {
        EXPECT_EQ(c.app.recipe.edits[i].tool, expected.edits[i].tool);
        EXPECT_EQ(c.app.recipe.edits[i].params, expected.edits[i].params);
    }
    EXPECT_EQ(c.app.command_text, "");
    // The whole plan adds a single history row, placed at the front.
    ASSERT_EQ(c.app.history_rows.size(), steps + 1);
    EXPECT_EQ(c.app.history_rows.front().label, "Command: Less noise");
    EXPECT_TRUE(c.shows("Make the sky bluer")) << "the examples again";
}

TEST(CommandPanel, LabelsOfLongAndPaddedCommands) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    CommandPanel c(harness);
    ASSERT_TRUE(c.a.ready());
    struct Case {
        std::string typed;
        std::string label;
    };
    const std::string sixty = "warmer and brighter with more contrast and a bit more vivid.";
    // At 60 characters the text is past the 39 that fit after the prefix. It is plain ASCII, so
    // substr and size() count characters as well as bytes.
    ASSERT_EQ(sixty.size(), 60u);
    const Case cases[] = {
        {"   warmer  ", "Command: warmer"},
        {sixty, "Command: " + sixty.substr(0, 39)},
    };
    // Both commands run on one App, and the second starts from the recipe the first has changed,
    // so the recipe and the row count are read afresh each time.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        const std::size_t steps = c.app.history_rows.size();
        const Recipe before = c.app.recipe;
        c.app.command_text = k.typed;
        harness.frames(1);
        // The preview is the plan of the text as typed.
        const auto plan = ai::command::parse_command(k.typed, before);
        ASSERT_TRUE(plan) << plan.error();
        const auto apply = c.find("plan_buttons", "Apply");
        ASSERT_TRUE(apply);
        c.click(*apply);
        ASSERT_EQ(c.app.history_rows.size(), steps + 1);
        EXPECT_EQ(c.app.history_rows.front().label, k.label);
        EXPECT_EQ(count_chars(c.app.history_rows.front().label), std::min<std::size_t>(k.label.size(), 48));
        EXPECT_EQ(c.app.command_text, "");
        Recipe expected = before;
        ai::command::apply_plan(expected, *plan);
        ASSERT_EQ(c.app.recipe.edits.size(), expected.edits.size());
        for (std::size_t i = 0; i < expected.edits.size(); ++i)
            EXPECT_EQ(c.app.recipe.edits[i].params, expected.edits[i].params);
    }
}

TEST(CommandPanel, TheParsersMessageShowsAndEnterChangesNothing) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    CommandPanel c(harness);
    ASSERT_TRUE(c.a.ready());
    c.type("xyzzy plugh");
    const Recipe before = c.app.recipe;
    // None of these words is understood, so the parser returns an error instead of a plan, and the
    // panel has to show that error's text.
    const auto message = ai::command::parse_command("xyzzy plugh", before);
    ASSERT_FALSE(message);
    EXPECT_TRUE(c.shows(message.error()));
    const ui::theme::Palette& p = c.app.dark ? ui::theme::dark_palette() : ui::theme::light_palette();
    EXPECT_EQ(testing_text::frame_text().colour_of(message.error()), ui::gui::to_toolkit(p.text_dim));
    EXPECT_FALSE(c.shows("Cancel"));
    const std::size_t steps = c.app.history_rows.size();
    // type() clicked into the field, so Enter reaches it. With no plan there is nothing to apply,
    // and the text stays for the user to correct.
    harness.key(Key::Enter);
    harness.frames(1);
    EXPECT_EQ(c.app.command_text, "xyzzy plugh");
    EXPECT_EQ(c.app.recipe, before);
    EXPECT_EQ(c.app.history_rows.size(), steps);
}

TEST(CommandPanel, UnknownWordsAreListedAndCancelEmptiesTheField) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    CommandPanel c(harness);
    ASSERT_TRUE(c.a.ready());
    c.type("warmer xyzzy");
    // One known word is enough for a plan: xyzzy ends up in not_understood instead of failing the
    // parse.
    const auto plan = ai::command::parse_command("warmer xyzzy", c.app.recipe);
    ASSERT_TRUE(plan);
    ASSERT_FALSE(plan->not_understood.empty());
    EXPECT_TRUE(c.shows(views::not_understood_text(plan->not_understood)));
    const Recipe before = c.app.recipe;
    const std::size_t steps = c.app.history_rows.size();
    const auto cancel = c.find("plan_buttons", "Cancel");
    ASSERT_TRUE(cancel);
    // Cancel drops only the text. The preview had not touched the recipe, so there is nothing to
    // undo and no history row.
    c.click(*cancel);
    EXPECT_EQ(c.app.command_text, "");
    EXPECT_EQ(c.app.recipe, before);
    EXPECT_EQ(c.app.history_rows.size(), steps);
    EXPECT_FALSE(c.shows("Cancel"));
}

TEST(CommandPanel, ThePreviewFollowsTheRecipeOfEachFrame) {
    VANTOREL_UI_HARNESS(harness, kMixerW, kMixerH);
    CommandPanel c(harness);
    ASSERT_TRUE(c.a.ready());
    c.app.command_text = "warmer";
    harness.frames(1);
    const auto first = ai::command::parse_command("warmer", c.app.recipe);
    ASSERT_TRUE(first);
    for (const std::string& line : first->lines) EXPECT_TRUE(c.shows(line)) << line;

    // Another panel warms the photo meanwhile: the next frame's preview starts from there.
    ai::command::apply_plan(c.app.recipe, *first);
    harness.frames(1);
    const auto second = ai::command::parse_command("warmer", c.app.recipe);
    ASSERT_TRUE(second);
    // If both plans read the same, the checks below could not tell a fresh preview from the old
    // one.
    ASSERT_NE(second->lines, first->lines);
    for (const std::string& line : second->lines) EXPECT_TRUE(c.shows(line)) << line;
    for (const std::string& line : first->lines) EXPECT_FALSE(c.shows(line)) << line;
}

}  // namespace
}  // namespace vantorel::ui_test
