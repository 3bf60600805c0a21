/*
 * Checks how a frame turns input into actions, from single key events up to whole frames of a
 * running app. The shortcut tables pass hand-made input first to the library's reader, which takes
 * the events it uses out of the input, and then to the general reader, which leaves them in. The
 * mailbox test posts from outside and runs one frame to see it all arrive. The UiFrame tests use
 * Framed to run an App frame by frame, holding keys and buttons across frames and looking at the
 * app after each step, to pin down when history is recorded, the preview rendered and the
 * screenshot asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/gui/widgets.hpp"

#include <imgui_stdlib.h>

namespace vantorel::ui_test {
namespace {

using ui::ViewMode;
using ui::frame::GeneralShortcut;
using ui::frame::LibraryShortcuts;
using ui::frame::Shortcut;
using ui::frame::ShortcutState;
using ui::gui::Key;
namespace mods = ui::gui::modifiers;

// One key event with the modifiers it came with, which may differ from those held at the end of
// the frame. The defaults make it a first press, neither a release nor a repeat.
struct Press {
    Key key;
    ui::gui::Modifiers modifiers{};
    bool down = true;
    bool repeat = false;
};

// One frame's input and what both readers must make of it. `held` becomes the input's modifiers
// and `presses` its events, in that order; an empty `library` or `general` means that nothing was
// read.
struct Case {
    const char* name;
    ShortcutState state;
    ui::gui::Modifiers held;
    std::vector<Press> presses;
    LibraryShortcuts library;
    GeneralShortcut general;
    std::vector<Key> left;  // key events still in the input for later readers
};

// After the view come three flags: crop mode is on, a text field has the focus, and the library
// has nothing to undo. The last is true except in library_with_undo.
constexpr ShortcutState library{ViewMode::Library, false, false, true};
constexpr ShortcutState library_with_undo{ViewMode::Library, false, false, false};
constexpr ShortcutState library_focused{ViewMode::Library, false, true, true};
constexpr ShortcutState edit{ViewMode::Edit, false, false, true};
constexpr ShortcutState cropping{ViewMode::Edit, true, false, true};
constexpr ShortcutState compare{ViewMode::Compare, false, false, true};

LibraryShortcuts lib(bool trash, bool copy, bool unstack, bool stack, bool rename, bool undo) {
    return {trash, copy, unstack, stack, rename, undo};
}
// The value is the number of stars for Rating. For Flag, 0 clears, 1 picks and 2 rejects. The
// other shortcuts leave it at 0.
GeneralShortcut is(Shortcut kind, std::uint8_t value = 0) { return {kind, value, {}}; }
// The label is a view and not a copy, so it must be given text that outlives the table; the cases
// pass literals.
GeneralShortcut label(std::string_view name) { return {Shortcut::ColorLabel, 0, name}; }

TEST(Shortcuts, ReadAsTheFrameRulesSay) {
    // The general reader returns one shortcut per frame, so the cases with several keys also fix
    // which one wins, whatever the order of the presses: D then G shows the library, J then O
    // toggles the mask overlay, 5 then 2 rates two, and 9 then 7 is yellow.
    const Case cases[] = {
        {"no key events: nothing", library, {}, {}, {}, {}, {}},
        {"Backspace and Delete in one frame trash once; Delete stays", library, {},
         {{Key::Backspace}, {Key::Delete}}, lib(true, false, false, false, false, false), {}, {Key::Delete}},
        {"Delete alone trashes", library, {}, {{Key::Delete}}, lib(true, false, false, false, false, false), {}, {}},
        {"Cmd+Backspace is no trash", library, mods::command, {{Key::Backspace, mods::command}}, {}, {}, {Key::Backspace}},
        {"Shift is ignored by the trash", library, mods::shift, {{Key::Backspace, mods::shift}},
         lib(true, false, false, false, false, false), {}, {}},
        {"Cmd+' makes a virtual copy", library, mods::command, {{Key::Quote, mods::command}},
         lib(false, true, false, false, false, false), {}, {}},
        {"Cmd+Shift+G unstacks only", library, mods::command_shift, {{Key::G, mods::command_shift}},
         lib(false, false, true, false, false, false), {}, {}},
        {"Cmd+G stacks only", library, mods::command, {{Key::G, mods::command}},
         lib(false, false, false, true, false, false), {}, {}},
        {"F2 renames", library, {}, {{Key::F2}}, lib(false, false, false, false, true, false), {}, {}},
        {"Cmd+Z with an empty library undo stack undoes the edit", library, mods::command, {{Key::Z, mods::command}}, {},
         is(Shortcut::Undo), {Key::Z}},
        {"Cmd+Z with library undo undoes the library action only", library_with_undo, mods::command,
         {{Key::Z, mods::command}}, lib(false, false, false, false, false, true), {}, {}},
        {"Cmd+Shift+Z with library undo undoes the library action too", library_with_undo, mods::command_shift,
         {{Key::Z, mods::command_shift}}, lib(false, false, false, false, false, true), {}, {}},
        {"Cmd+Shift+Z redoes the edit", edit, mods::command_shift, {{Key::Z, mods::command_shift}}, {},
         is(Shortcut::Redo), {Key::Z}},
        {"a focused text field reads nothing", library_focused, {}, {{Key::Backspace}, {Key::G}, {Key::Num3}}, {}, {},
         {Key::Backspace, Key::G, Key::Num3}},
        {"the library's keys do nothing in the edit view", edit, {}, {{Key::Backspace}, {Key::F2}}, {}, {},
         {Key::Backspace, Key::F2}},
        {"G and D together show the library", edit, {}, {{Key::D}, {Key::G}}, {}, is(Shortcut::ShowLibrary),
         {Key::D, Key::G}},
        {"D shows the edit view", library, {}, {{Key::D}}, {}, is(Shortcut::ShowEdit), {Key::D}},
        {"an auto-repeated press counts", library, {}, {{Key::G, {}, true, true}}, {}, is(Shortcut::ShowLibrary),
         {Key::G}},
        {"a release is no press", library, {}, {{Key::G, {}, false}}, {}, {}, {Key::G}},
        {"Escape in crop mode cancels whatever else is pressed", cropping, {},
         {{Key::C}, {Key::B}, {Key::O}, {Key::J}, {Key::Num3}, {Key::Escape}}, {}, is(Shortcut::CropCancel),
         {Key::C, Key::B, Key::O, Key::J, Key::Num3, Key::Escape}},
        {"Enter in crop mode finishes", cropping, {}, {{Key::Enter}}, {}, is(Shortcut::CropFinish), {Key::Enter}},
        {"X in crop mode swaps the sides", cropping, {}, {{Key::X}}, {}, is(Shortcut::CropSwap), {Key::X}},
        {"Cmd+X in crop mode rejects", cropping, mods::command, {{Key::X, mods::command}}, {}, is(Shortcut::Flag, 2),
         {Key::X}},
        {"C in crop mode toggles it (finishing, not cancelling)", cropping, {}, {{Key::C}}, {}, is(Shortcut::CropToggle),
         {Key::C}},
        {"C opens crop mode in the edit view only", library, {}, {{Key::C}}, {}, {}, {Key::C}},
        {"B in the edit view flips the brush", edit, {}, {{Key::B}}, {}, is(Shortcut::BrushMask), {Key::B}},
        {"O and J in the edit view", edit, {}, {{Key::J}, {Key::O}}, {}, is(Shortcut::MaskOverlay), {Key::J, Key::O}},
        {"J in the edit view", edit, {}, {{Key::J}}, {}, is(Shortcut::Clipping), {Key::J}},
        {"B, O and J do nothing in the library", library, {}, {{Key::B}, {Key::O}, {Key::J}}, {}, {},
         {Key::B, Key::O, Key::J}},
        {"Cmd+Alt+S syncs", edit, mods::command_alt, {{Key::S, mods::command_alt}}, {}, is(Shortcut::SyncEdits),
         {Key::S}},
        // A press counts with the modifiers it came with, not those the frame's end holds.
        {"Ctrl+Alt+S pressed and let go within one frame syncs", edit, {}, {{Key::S, mods::command_alt}}, {},
         is(Shortcut::SyncEdits), {Key::S}},
        {"S pressed before Ctrl and Alt in one frame does not", edit, mods::command_alt, {{Key::S}}, {}, {}, {Key::S}},
        {"Cmd+Z let go within the frame undoes", edit, {}, {{Key::Z, mods::command}}, {}, is(Shortcut::Undo), {Key::Z}},
        {"Z alone with Cmd pressed after it is no undo", edit, mods::command, {{Key::Z}}, {}, {}, {Key::Z}},
        {"Cmd+Shift+Z let go within the frame redoes", edit, mods::shift, {{Key::Z, mods::command_shift}}, {},
         is(Shortcut::Redo), {Key::Z}},
        {"Cmd+C copies in the library", library, mods::command, {{Key::C, mods::command}}, {},
         is(Shortcut::CopyEdits), {Key::C}},
        {"Cmd+V pastes in the edit view", edit, mods::command, {{Key::V, mods::command}}, {},
         is(Shortcut::PasteEdits), {Key::V}},
        {"Cmd+C and Cmd+V do nothing in Compare", compare, mods::command, {{Key::C, mods::command}, {Key::V, mods::command}},
         {}, {}, {Key::C, Key::V}},
        {"Cmd+P prints", compare, mods::command, {{Key::P, mods::command}}, {}, is(Shortcut::Print), {Key::P}},
        {"P picks", library, {}, {{Key::P}}, {}, is(Shortcut::Flag, 1), {Key::P}},
        {"X rejects", edit, {}, {{Key::X}}, {}, is(Shortcut::Flag, 2), {Key::X}},
        {"P and X do nothing in Compare", compare, {}, {{Key::P}, {Key::X}}, {}, {}, {Key::P, Key::X}},
        {"U clears the flag in Compare", compare, {}, {{Key::U}}, {}, is(Shortcut::Flag, 0), {Key::U}},
        {"digits rate in Compare", compare, {}, {{Key::Num4}}, {}, is(Shortcut::Rating, 4), {Key::Num4}},
        {"the lowest digit wins", library, {}, {{Key::Num5}, {Key::Num2}}, {}, is(Shortcut::Rating, 2),
         {Key::Num5, Key::Num2}},
        {"Shift+0 is purple, not rating 0", library, mods::shift, {{Key::Num0, mods::shift}}, {}, label("purple"),
         {Key::Num0}},
        {"0 is rating 0", library, {}, {{Key::Num0}}, {}, is(Shortcut::Rating, 0), {Key::Num0}},
        {"Cmd+1 sets one star", library, mods::command, {{Key::Num1, mods::command}}, {}, is(Shortcut::Rating, 1),
         {Key::Num1}},
        {"L toggles the favourite", edit, {}, {{Key::L}}, {}, is(Shortcut::Favorite), {Key::L}},
        {"Cmd+L does not", edit, mods::command, {{Key::L, mods::command}}, {}, {}, {Key::L}},
        {"6 to 9 are the labels", library, {}, {{Key::Num9}, {Key::Num7}}, {}, label("yellow"),
         {Key::Num9, Key::Num7}},
        {"8 is green", library, {}, {{Key::Num8}}, {}, label("green"), {Key::Num8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::gui::Input input;
        input.modifiers = c.held;
        for (const Press& p : c.presses) input.events.push_back({p.key, p.down, p.repeat, p.modifiers});
        // This has to run before the general reader, because it removes the events it acts on.
        // With library undo available Cmd+Z is gone afterwards and the edit is not undone as well;
        // with nothing to undo in the library the event stays and the general reader undoes the
        // edit.
        EXPECT_EQ(ui::frame::read_library_shortcuts(input, c.state), c.library);
        const GeneralShortcut general = ui::frame::read_general_shortcut(input, c.state);
        EXPECT_EQ(general.kind, c.general.kind);
        EXPECT_EQ(general.value, c.general.value);
        EXPECT_EQ(general.label, c.general.label);
        // Compared in order and after both readers, so it shows two things: what the library's
        // reader removed, and that the general reader removed nothing more.
        std::vector<Key> left;
        for (const auto& e : input.events) left.push_back(e.key);
        EXPECT_EQ(left, c.left);
    }
}

TEST(Shortcuts, TheWindowScreenshotWaitsForTheViewUntilFrame120) {
    struct Rule {
        std::uint32_t frame;
        bool ready;
        bool due;
    };
    // The rows sit on both sides of the two thresholds: a ready view is due from frame 8, one that
    // is not ready from frame 120. The rule stays true afterwards, at 9 and 121, so asking just
    // once has to be ensured by its caller.
    const Rule rules[] = {{1, true, false}, {7, true, false}, {8, true, true},    {9, true, true},
                          {8, false, false}, {119, false, false}, {120, false, true}, {121, false, true}};
    for (const Rule& r : rules)
        EXPECT_EQ(ui::frame::screenshot_due(r.frame, r.ready), r.due) << r.frame << (r.ready ? " ready" : " not ready");
}

TEST(FrameLogic, DrainsTheMailboxesIntoTheApp) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    auto made = ui::App::new_(harness.gui(), std::nullopt, lib.options());
    ASSERT_TRUE(made);
    ui::App& app = **made;
    // Files the catalog does not hold yet: they are imported in the order they are handed on.
    const std::vector<std::string> names = {"c.jpg", "a.jpg", "b.jpg"};
    // The names are posted out of alphabetical order, so an import that sorted them would be
    // noticed.
    for (const auto& n : names) {
        write_jpeg(lib.photos / n);
        ui::frame::post_open_path(lib.photos / n);
    }
    ui::frame::post_window_request(ui::WindowRequest::OpenSettings);
    ui::frame::post_raise_window();
    // Raised twice on purpose: the two requests must come out as a single Restore and Focus pair.
    ui::frame::post_raise_window();
    // The mailboxes are emptied from within the frame, so everything posted above waits until
    // harness.frame() runs.
    harness.set_body([&](ui::gui::Gui& gui) { app.frame_logic(gui); });
    harness.frame();
    EXPECT_TRUE(app.settings_window_open);
    ASSERT_EQ(app.photos.size(), 3u) << "all three in the one call";
    // The app may list its photos in another order than they were imported. Sorting by id brings
    // back the order in which the catalog received them.
    std::vector<std::pair<std::int64_t, std::string>> by_id;
    for (const auto& p : app.photos) by_id.emplace_back(p.id, p.name);
    std::ranges::sort(by_id);
    EXPECT_EQ(by_id[0].second, "c.jpg");
    EXPECT_EQ(by_id[1].second, "a.jpg");
    EXPECT_EQ(by_id[2].second, "b.jpg");
    EXPECT_EQ(app.view, ViewMode::Edit);
    EXPECT_EQ(harness.gui().take_viewport_commands(),
              (std::vector<ui::gui::Gui::ViewportCommand>{ui::gui::Gui::ViewportCommand::Restore,
                                                          ui::gui::Gui::ViewportCommand::Focus}));
    // Taking the paths empties their mailbox, so a second take finds none and the files are not
    // opened again in the next frame.
    EXPECT_TRUE(ui::frame::take_open_paths().empty());

    // Nothing posted: nothing sent. The cell keeps the first context.
    app.settings_window_open = false;
    // The flag was cleared just before, so if the settings request were still waiting this frame
    // would open the window again.
    harness.frame();
    EXPECT_FALSE(app.settings_window_open);
    EXPECT_TRUE(harness.gui().take_viewport_commands().empty());
    EXPECT_EQ(ui::frame::ui_context_cell(), &harness.gui());
    // The address of an int serves as a second pointer that is certain to differ. It is compared
    // but never read through, and the refused call must leave the first context in place.
    int other = 0;
    EXPECT_FALSE(ui::frame::set_ui_context_cell(reinterpret_cast<ui::gui::Gui*>(&other)));
    EXPECT_EQ(ui::frame::ui_context_cell(), &harness.gui());
}

TEST(UiFrame, DOpensAndLoadsTheFirstPhoto) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Framed f(harness, ViewMode::Library);
    ui::App& app = *f.app;
    // Without an open photo or a selection, D has to choose for itself, and must take the first
    // photo of the list, open it and select it.
    app.open_photo_id.reset();
    app.selection.clear();
    harness.key(Key::D);
    EXPECT_EQ(app.view, ViewMode::Edit);
    ASSERT_TRUE(app.open_photo_id);
    EXPECT_EQ(*app.open_photo_id, app.photos.front().id);
    EXPECT_EQ(app.selection, std::set<std::int64_t>{app.photos.front().id});
    // The picture arrives some frames after the view has switched, so the jobs are drained until
    // the loaded photo is the open one.
    EXPECT_TRUE(drain_until(app, harness.gui(), [&] { return app.source_photo == app.open_photo_id; }));
}

TEST(UiFrame, ADragHeldOver60FramesCommitsOneHistoryRowInTheReleaseFrame) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Framed f(harness, ViewMode::Edit);
    ui::App& app = *f.app;
    const std::size_t rows = app.history_rows.size();
    double exposure = 0;
    bool dragging = false;
    std::vector<std::size_t> rows_after_frame;
    // Runs in each frame after the app's own work, so the row count noted here already includes
    // what that frame recorded. A change made here is seen by the app in the frame that follows.
    f.after = [&] {
        if (dragging) {
            exposure += 0.01;
            // The light edit is added once; later frames overwrite its exposure, as a slider being
            // dragged would.
            if (app.recipe.edits.empty())
                app.recipe.edits.push_back(Edit::new_("light", tools::default_params("light"), app.recipe));
            app.recipe.edits.front().params.insert_or_assign("exposure", exposure);
            app.edit_changed("Light");
        }
        rows_after_frame.push_back(app.history_rows.size());
    };
    harness.move_to({10, 10});
    harness.hold_button(0, true);
    // Set after the button goes down, so that each of the 60 changes is made while it is held.
    dragging = true;
    harness.frames(60);
    EXPECT_EQ(app.history_rows.size(), rows) << "nothing is recorded while the button is held";
    // The step is remembered under its label but not yet written; the release turns it into a row
    // and clears the label.
    EXPECT_EQ(app.pending_history_label, std::optional<std::string>("Light"));
    dragging = false;
    harness.hold_button(0, false);
    // Forgets the frames of the drag, so the three samples that follow start with the release
    // frame. The row must be there in the first of them, and the other two must not add another.
    rows_after_frame.clear();
    harness.frames(3);
    EXPECT_EQ(rows_after_frame, (std::vector<std::size_t>{rows + 1, rows + 1, rows + 1}));
    EXPECT_EQ(app.history_rows.front().label, "Light");
    EXPECT_FALSE(app.pending_history_label);
}

TEST(UiFrame, TheItemBeingEditedKeepsItsStepOpenUntilItIsLetGo) {
    VANTOREL_UI_HARNESS(harness, 400, 120);
    Framed f(harness, ViewMode::Edit);
    ui::App& app = *f.app;
    const ToolParam* param = tools::find("light")->param("exposure");
    ASSERT_NE(param, nullptr);
    double exposure = 0;
    std::string caption;
    ui::gui::Response slider;
    ImVec2 field;
    f.after = [&] {
        const ui::theme::Palette p = ui::theme::apply_theme(ImGui::GetCurrentContext(), true);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 120));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        // The slider sits in a child window and the text field in its parent, so the step has to
        // stay open whichever window holds the item being edited.
        ImGui::BeginChild("rows", ImVec2(300, 30));
        slider = ui::widgets::param_slider(*param, exposure, ui::widgets::SliderTrack::plain(), 5500, p);
        ImGui::EndChild();
        const bool typed = ImGui::InputText("##caption", &caption);
        // ImGui answers for the item drawn last, so this has to follow the text field directly.
        field = ImGui::GetItemRectMin();
        ImGui::End();
        if (app.recipe.edits.empty())
            app.recipe.edits.push_back(Edit::new_("light", tools::default_params("light"), app.recipe));
        if (slider.changed || typed) {
            // The length of the caption counts towards the exposure, so typing changes the recipe
            // too: "abc" adds 0.03 to the slider's value.
            app.recipe.edits.front().params.insert_or_assign("exposure", exposure + 0.01 * static_cast<double>(caption.size()));
            app.edit_changed(typed ? "Caption" : "Light");
        }
    };
    // The positions used below come from drawn frames; before the first one, `slider` and `field`
    // hold no real place.
    harness.frames(2);
    const std::size_t rows = app.history_rows.size();
    // A drag of the slider: one step once it is let go, and a frame asked for to record it.
    const float mid = (slider.min.y + slider.max.y) / 2;
    const float rail = slider.min.x + 96;
    harness.move_to({rail + 20, mid});
    harness.press({rail + 20, mid});
    // Nine moves with the button down, each a change of its own, which must end up in one row.
    for (float x = rail + 30; x < rail + 120; x += 10) harness.move_to({x, mid});
    EXPECT_EQ(app.history_rows.size(), rows) << "nothing is recorded while the slider is dragged";
    harness.release({rail + 120, mid});
    // No further input would come to wake the window after the release. So that frame must ask for
    // the next one with a delay of 0, and the row is looked for after it.
    ASSERT_TRUE(harness.repaints().back());
    EXPECT_EQ(*harness.repaints().back(), 0.0);
    harness.frame();
    EXPECT_EQ(app.history_rows.size(), rows + 1);
    EXPECT_EQ(app.history_rows.front().label, "Light");
    // Typing into a field, no button held: one step for the whole edit, once the field is left.
    harness.click({field.x + 10, field.y + 5});
    // One call per letter, so the field reports three separate edits while it keeps the focus.
    for (const char* text : {"a", "b", "c"}) harness.type(text);
    EXPECT_EQ(caption, "abc");
    EXPECT_EQ(app.history_rows.size(), rows + 1) << "nothing is recorded while the field is typed into";
    // Enter ends the editing of the field, which is what closes the step; no mouse button is
    // involved this time.
    harness.key(Key::Enter);
    harness.frame();
    EXPECT_EQ(app.history_rows.size(), rows + 2);
    EXPECT_EQ(app.history_rows.front().label, "Caption");
    EXPECT_FALSE(app.pending_history_label);
}

TEST(UiFrame, ShortcutsThatActNow) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Framed f(harness, ViewMode::Edit, false);
    ui::App& app = *f.app;
    app.brush_active = true;
    // An angle other than zero, so the saved copy can be recognised. It is changed to 9 later to
    // tell keeping the edited geometry from going back to the saved one.
    app.recipe.geometry.angle = 7;
    harness.key(Key::C);
    EXPECT_TRUE(app.crop_active);
    EXPECT_FALSE(app.brush_active) << "opening crop mode turns the brush off";
    // The geometry is copied on entering crop mode, and finishing drops the copy again, as the
    // check after B shows.
    ASSERT_TRUE(app.crop_state.saved);
    EXPECT_EQ(app.crop_state.saved->angle, 7);
    app.recipe.geometry.angle = 9;
    harness.key(Key::B);
    EXPECT_TRUE(app.brush_active);
    EXPECT_FALSE(app.crop_active) << "B finishes crop mode";
    EXPECT_FALSE(app.crop_state.saved);
    EXPECT_EQ(app.recipe.geometry.angle, 9) << "the geometry as edited stays";
    // O and J each flip one flag of the app and mark the preview for rendering. The mark is
    // cleared before each key, so neither can pass on the strength of an earlier one.
    for (const auto& [key, flag] : {std::pair{Key::O, &ui::App::mask_overlay}, std::pair{Key::J, &ui::App::clipping}}) {
        const bool before = app.*flag;
        app.preview_dirty = false;
        harness.key(key);
        EXPECT_NE(app.*flag, before);
        EXPECT_TRUE(app.preview_dirty);
    }
    // The before view follows backslash held in the edit view.
    app.preview_dirty = false;
    // hold_key leaves the key down over the following frames, where key() stands for a press that
    // is over. The before view needs the held state, and it changes back at the release.
    harness.hold_key(Key::Backslash, true);
    harness.frame();
    EXPECT_TRUE(app.backslash_held);
    EXPECT_TRUE(app.preview_dirty);
    harness.hold_key(Key::Backslash, false);
    harness.frame();
    EXPECT_FALSE(app.backslash_held);
    // F2 in the library opens Rename photos with the selection.
    harness.key(Key::G);
    EXPECT_EQ(app.view, ViewMode::Library);
    harness.key(Key::F2);
    EXPECT_EQ(app.rename_template, std::optional<std::string>("{name}"));
    app.rename_template.reset();
    app.selection.clear();
    // The open photo is cleared along with the selection, so that nothing remains for F2 to work
    // on.
    app.open_photo_id.reset();
    harness.key(Key::F2);
    EXPECT_FALSE(app.rename_template) << "nothing selected, nothing renamed";
    // Cmd+P opens the print list of the selection in grid order.
    app.selection = {f.ids[1], f.ids[0]};
    // The selection is a set and knows nothing of the grid, so the print list has to take its
    // order from app.photos.
    harness.key(Key::P, mods::command);
    EXPECT_TRUE(app.print_window_open);
    ASSERT_EQ(app.print_items.size(), 2u);
    EXPECT_EQ(app.print_items[0].photo, app.photos[0].id);
    EXPECT_EQ(app.print_items[1].photo, app.photos[1].id);
}

TEST(UiFrame, BackslashHeldRendersTheBeforeLookInThatFrame) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Framed f(harness, ViewMode::Edit);
    ui::App& app = *f.app;
    // The original has to be loaded first, as without it there would be no picture to compare.
    ASSERT_TRUE(drain_until(app, harness.gui(), [&] { return app.source_photo == app.open_photo_id; }));
    json::Object light;
    light.insert_or_assign("exposure", 2.0);
    app.recipe.edits.push_back(Edit::new_("light", std::move(light), app.recipe));
    app.preview_dirty = true;
    harness.frame();
    ASSERT_TRUE(app.display_texture);
    const auto edited = app.engine->read_texture(app.display_texture->texture, 4);
    harness.hold_key(Key::Backslash, true);
    harness.frame();
    // The mark being gone shows that this frame noticed the key and rendered as well. If the key
    // were read after the preview, the change would come one frame late.
    EXPECT_FALSE(app.preview_dirty) << "rendered in the frame that saw the key";
    const auto before = app.engine->read_texture(app.display_texture->texture, 4);
    ASSERT_TRUE(edited && before);
    // Two stops up on mid grey is far brighter than the unedited photo.
    const auto mean = [](const std::vector<std::uint8_t>& rgba) {
        double sum = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4) sum += rgba[i];
        return sum / static_cast<double>(rgba.size() / 4);
    };
    // The averages take the red value of each pixel, which is enough for a grey photo. The margin
    // of 40 keeps small rounding differences from passing as a visible change.
    EXPECT_LT(mean(*before) + 40, mean(*edited));
    EXPECT_NEAR(mean(*before), 128, 20) << "the unedited mid grey";
    harness.hold_key(Key::Backslash, false);
    harness.frame();
    const auto again = app.engine->read_texture(app.display_texture->texture, 4);
    ASSERT_TRUE(again);
    // Compared byte for byte, so the before view must not have altered the recipe on its way.
    EXPECT_EQ(*again, *edited) << "letting go shows the edit again";
}

TEST(UiFrame, TheWindowScreenshotIsAskedForAtFrame8WhenReadyElseAt120) {
    enum class Last { Cached, Failed, NeverArrives };
    // Each round gets its own app, since the frame counter and the mark that the screenshot was
    // taken belong to it.
    for (const Last last : {Last::Cached, Last::Failed, Last::NeverArrives}) {
        const bool arrives = last != Last::NeverArrives;
        SCOPED_TRACE(last == Last::Cached ? "all thumbnails cached"
                     : arrives            ? "one thumbnail failed, which counts as arrived"
                                          : "one thumbnail never arrives");
        VANTOREL_UI_HARNESS(harness, 64, 64);
        Framed f(harness, ViewMode::Library);
        ui::App& app = *f.app;
        f.lib.add_jpegs({"c.jpg"});
        app.reload_photos();
        ASSERT_EQ(app.photos.size(), 3u);
        app.view = ViewMode::Library;
        app.screenshot = f.lib.dir / "shot.png";
        // Made-up texture handles, built from the photo ids, mark the thumbnails as cached without
        // decoding one.
        for (const auto& p : app.photos) app.thumb_cache.textures.emplace(p.id, reinterpret_cast<ImTextureID>(p.id));
        // In two of the rounds the last photo loses its texture. It is then noted either as
        // failed, which lets the view count as ready, or as in flight, where it stays because
        // nothing here finishes it.
        if (last != Last::Cached) app.thumb_cache.textures.erase(app.photos.back().id);
        if (last == Last::Failed) app.thumb_cache.failed.insert(app.photos.back().id);
        if (last == Last::NeverArrives) app.thumb_cache.in_flight.insert(app.photos.back().id);
        std::vector<std::uint32_t> asked;
        f.after = [&] {
            // Taking the request clears it, so each one is noted a single time together with the
            // frame count it was made at.
            if (harness.gui().take_screenshot_request()) asked.push_back(app.screenshot_frames);
        };
        // Enough frames to pass both 8 and 120, so a second request would also end up in the list.
        harness.frames(130);
        EXPECT_EQ(asked, std::vector<std::uint32_t>{arrives ? 8u : 120u}) << "asked for once";
        EXPECT_TRUE(app.screenshot_taken);
        EXPECT_EQ(app.screenshot_frames, 130u);
        const auto& repaints = harness.repaints();
        // Looks at the last 130 entries, as the harness may have run frames before them. A frame
        // that asked for no repaint holds nullopt, which is not equal to 0.0 and fails the check.
        EXPECT_TRUE(std::ranges::all_of(repaints.end() - 130, repaints.end(),
                                        [](const std::optional<double>& r) { return r == 0.0; }))
            << "every frame of a pending screenshot asks for the next one at once";
    }
}

TEST(Shortcuts, MenuHintsComeFromTheShortcutTable) {
    using ui::frame::Shortcut;
    struct Case {
        Shortcut kind;
        std::uint8_t value;
        std::string_view label;
        std::string_view hint;
    };
    // The hint depends on the value or the label as well as on the kind. Ratings end at 5, because
    // the key 6 is the red label, so a rating of 6 has no key and gets an empty hint.
    const Case cases[] = {
        {Shortcut::Flag, 1, {}, "P"},           {Shortcut::Flag, 2, {}, "X"},        {Shortcut::Flag, 0, {}, "U"},
        {Shortcut::Rating, 0, {}, "0"},         {Shortcut::Rating, 5, {}, "5"},      {Shortcut::Favorite, 0, {}, "L"},
        {Shortcut::ColorLabel, 0, "red", "6"},  {Shortcut::ColorLabel, 0, "blue", "9"},
        {Shortcut::ColorLabel, 0, "purple", "Shift+0"}, {Shortcut::Undo, 0, {}, "Ctrl+Z"},
        {Shortcut::Rating, 6, {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::frame::shortcut_hint(c.kind, c.value, c.label), c.hint) << c.hint;
}

}  // namespace
}  // namespace vantorel::ui_test
