/*
 * Runs the window's per-frame work: it collects requests posted from elsewhere, turns key presses
 * into actions, and draws the layout. The post functions fill process-wide mailboxes and flags,
 * which frame_logic empties. In ui_frame, finished jobs are drained first, then library shortcuts
 * are consumed ahead of the general ones, and the preview is rendered before the layout is drawn.
 * Reading shortcuts is kept apart from running them: the readers return plain values that the
 * App's run methods act on.
 */
#include "vantorel/ui/app/frame.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <variant>

#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/app/view_table.hpp"
#include "vantorel/ui/app/window.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/views/library/library_grid.hpp"

namespace vantorel::ui {

namespace frame {

namespace {

// A queue that threads may post to while another empties it. Items come out in the order they were
// posted, each handed out once.
template <class T>
struct Mailbox {
    std::mutex mutex;
    std::vector<T> items;

    void post(T item) {
        std::lock_guard lock(mutex);
        items.push_back(std::move(item));
    }
    std::vector<T> take_all() {
        std::lock_guard lock(mutex);
        // Swaps in an empty vector, so the lock is held briefly and the caller works through the
        // items without it.
        return std::exchange(items, {});
    }
};

// A local static is built on first use, and the language makes that safe across threads, so a post
// may come before the first frame.
Mailbox<WindowRequest>& window_requests() {
    static Mailbox<WindowRequest> box;
    return box;
}
Mailbox<std::filesystem::path>& open_paths() {
    static Mailbox<std::filesystem::path> box;
    return box;
}
// A flag and not a queue: several requests before the next frame raise the window once.
std::atomic<bool>& raise_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}
std::atomic<gui::Gui*>& context_cell() {
    static std::atomic<gui::Gui*> cell{nullptr};
    return cell;
}

}  // namespace

void post_window_request(WindowRequest request) { window_requests().post(request); }
std::vector<WindowRequest> take_window_requests() { return window_requests().take_all(); }
void post_open_path(std::filesystem::path path) { open_paths().post(std::move(path)); }
std::vector<std::filesystem::path> take_open_paths() { return open_paths().take_all(); }
void post_raise_window() { raise_flag().store(true); }
// Reads and clears in one atomic step. With a separate load and store, a request posted between
// the two would be lost.
bool take_raise_window() { return raise_flag().exchange(false); }

gui::Gui* ui_context_cell() { return context_cell().load(); }
// Stores the pointer only while the cell is still null and returns false afterwards, so the first
// Gui stays in place however often this is called.
bool set_ui_context_cell(gui::Gui* gui) {
    gui::Gui* empty = nullptr;
    return context_cell().compare_exchange_strong(empty, gui);
}

// ---- Shortcuts ----

using gui::Key;
namespace mods = gui::modifiers;

// Consuming a press takes it out of the input. That matters for keys the general table also knows:
// its G row ignores modifiers and would read Ctrl+G as a switch to the library.
LibraryShortcuts read_library_shortcuts(gui::Input& input, const ShortcutState& state) {
    LibraryShortcuts s;
    // Outside the library, or while a widget has the keyboard, nothing is consumed and the keys
    // stay available to others.
    if (state.view != ViewMode::Library || state.keyboard_focus) return s;
    s.trash = input.consume(Key::Backspace, mods::none);
    // Delete is looked for only if Backspace was not pressed; either one means trash.
    if (!s.trash) s.trash = input.consume(Key::Delete, mods::none);
    s.virtual_copy = input.consume(Key::Quote, mods::command);
    // Unstack first, so Cmd+Shift+G is gone before Cmd+G (which ignores Shift) is looked for.
    s.unstack = input.consume(Key::G, mods::command_shift);
    s.stack = input.consume(Key::G, mods::command);
    s.rename = input.consume(Key::F2, mods::none);
    // With no library action to undo, Ctrl+Z is left in the input and reaches the general Undo
    // row.
    if (!state.library_undo_empty) s.library_undo = input.consume(Key::Z, mods::command);
    return s;
}

namespace {

// Where a row applies.
enum class Where : std::uint8_t { Anywhere, Cropping, Edit, LibraryOrEdit, NotCompare };
// How a row treats a held modifier: either way, only with it, only without it.
enum class Held : std::uint8_t { Either, With, Without };

// The defaults accept any view and any modifiers, so a stricter row must stand above a looser one
// for the same key. Ctrl+Shift+Z gives Redo because that row precedes Undo, which takes Shift
// either way; likewise Shift+0 must come before the plain 0 rating.
struct ShortcutRow {
    Key key;
    Shortcut kind;
    std::uint8_t value = 0;
    std::string_view label;
    Where where = Where::Anywhere;
    Held command = Held::Either;
    Held shift = Held::Either;
    Held alt = Held::Either;
    std::string_view hint;  // as menus show it beside an entry
};

// The general shortcuts; the first row that matches decides.
constexpr ShortcutRow kShortcuts[] = {
    {Key::G, Shortcut::ShowLibrary, 0, {}, Where::Anywhere, Held::Either, Held::Either, Held::Either, "G"},
    {Key::D, Shortcut::ShowEdit, 0, {}, Where::Anywhere, Held::Either, Held::Either, Held::Either, "D"},
    {Key::Escape, Shortcut::CropCancel, 0, {}, Where::Cropping, Held::Either, Held::Either, Held::Either, "Esc"},
    {Key::Enter, Shortcut::CropFinish, 0, {}, Where::Cropping, Held::Either, Held::Either, Held::Either, "Enter"},
    {Key::X, Shortcut::CropSwap, 0, {}, Where::Cropping, Held::Without, Held::Either, Held::Either, "X"},
    {Key::C, Shortcut::CropToggle, 0, {}, Where::Edit, Held::Without, Held::Either, Held::Either, "C"},
    {Key::B, Shortcut::BrushMask, 0, {}, Where::Edit, Held::Either, Held::Either, Held::Either, "B"},
    {Key::O, Shortcut::MaskOverlay, 0, {}, Where::Edit, Held::Either, Held::Either, Held::Either, "O"},
    {Key::J, Shortcut::Clipping, 0, {}, Where::Edit, Held::Either, Held::Either, Held::Either, "J"},
    {Key::Z, Shortcut::Redo, 0, {}, Where::Anywhere, Held::With, Held::With, Held::Either, "Ctrl+Shift+Z"},
    {Key::Z, Shortcut::Undo, 0, {}, Where::Anywhere, Held::With, Held::Either, Held::Either, "Ctrl+Z"},
    {Key::S, Shortcut::SyncEdits, 0, {}, Where::Anywhere, Held::With, Held::Either, Held::With, "Ctrl+Alt+S"},
    {Key::C, Shortcut::CopyEdits, 0, {}, Where::LibraryOrEdit, Held::With, Held::Either, Held::Either, "Ctrl+C"},
    {Key::V, Shortcut::PasteEdits, 0, {}, Where::LibraryOrEdit, Held::With, Held::Either, Held::Either, "Ctrl+V"},
    {Key::P, Shortcut::Print, 0, {}, Where::Anywhere, Held::With, Held::Either, Held::Either, "Ctrl+P"},
    {Key::P, Shortcut::Flag, 1, {}, Where::NotCompare, Held::Either, Held::Either, Held::Either, "P"},
    {Key::X, Shortcut::Flag, 2, {}, Where::NotCompare, Held::Either, Held::Either, Held::Either, "X"},
    {Key::U, Shortcut::Flag, 0, {}, Where::Anywhere, Held::Either, Held::Either, Held::Either, "U"},
    {Key::Num0, Shortcut::ColorLabel, 0, views::LABEL_COLORS[4].key, Where::Anywhere, Held::Either, Held::With, Held::Either, "Shift+0"},
    {Key::Num0, Shortcut::Rating, 0, {}, Where::Anywhere, Held::Either, Held::Either, Held::Either, "0"},
    {Key::Num1, Shortcut::Rating, 1, {}, Where::Anywhere, Held::Either, Held::Either, Held::Either, "1"},
    {Key::Num2, Shortcut::Rating, 2, {}, Where::Anywhere, Held::Either, Held::Either, Held::Either, "2"},
    {Key::Num3, Shortcut::Rating, 3, {}, Where::Anywhere, Held::Either, Held::Either, Held::Either, "3"},
    {Key::Num4, Shortcut::Rating, 4, {}, Where::Anywhere, Held::Either, Held::Either, Held::Either, "4"},
    {Key::Num5, Shortcut::Rating, 5, {}, Where::Anywhere, Held::Either, Held::Either, Held::Either, "5"},
    {Key::L, Shortcut::Favorite, 0, {}, Where::Anywhere, Held::Without, Held::Either, Held::Either, "L"},
    {Key::Num6, Shortcut::ColorLabel, 0, views::LABEL_COLORS[0].key, Where::Anywhere, Held::Either, Held::Either, Held::Either, "6"},
    {Key::Num7, Shortcut::ColorLabel, 0, views::LABEL_COLORS[1].key, Where::Anywhere, Held::Either, Held::Either, Held::Either, "7"},
    {Key::Num8, Shortcut::ColorLabel, 0, views::LABEL_COLORS[2].key, Where::Anywhere, Held::Either, Held::Either, Held::Either, "8"},
    {Key::Num9, Shortcut::ColorLabel, 0, views::LABEL_COLORS[3].key, Where::Anywhere, Held::Either, Held::Either, Held::Either, "9"},
};

// For With the modifier must be held, for Without it must not: Without and held compares false ==
// true and fails.
bool holds(Held rule, bool held) { return rule == Held::Either || (rule == Held::With) == held; }

// Cropping depends on the crop flag, not on the view. NotCompare keeps the P and X flag rows from
// answering in the compare view.
bool applies(Where where, const ShortcutState& state) {
    switch (where) {
        case Where::Anywhere: return true;
        case Where::Cropping: return state.cropping;
        case Where::Edit: return state.view == ViewMode::Edit;
        case Where::LibraryOrEdit: return state.view == ViewMode::Library || state.view == ViewMode::Edit;
        case Where::NotCompare: return state.view != ViewMode::Compare;
    }
    return false;
}

}  // namespace

// Returns at most one shortcut per call and leaves the input as it was. A default result, which
// run_general_shortcut ignores, means that no row matched or a widget has the keyboard.
GeneralShortcut read_general_shortcut(const gui::Input& input, const ShortcutState& state) {
    if (state.keyboard_focus) return {};
    // Each press by the modifiers it came with: a whole Ctrl+Alt+S can arrive within one frame,
    // whose end holds none of them any more.
    const auto pressed_with = [&](const ShortcutRow& row) {
        // Key releases are skipped, so letting go of a key does not trigger its row a second time.
        return std::ranges::any_of(input.events, [&](const gui::KeyEvent& e) {
            const gui::Modifiers& m = e.modifiers;
            return e.down && e.key == row.key && holds(row.command, m.command()) && holds(row.shift, m.shift) &&
                   holds(row.alt, m.alt);
        });
    };
    // Table order decides, not the order of presses: with G and D in one frame, G wins and D is
    // not acted on. While cropping, X swaps the sides because that row stands above the reject
    // flag.
    for (const ShortcutRow& row : kShortcuts)
        if (applies(row.where, state) && pressed_with(row)) return {row.kind, row.value, row.label};
    return {};
}

// All three parts must match, since several rows share a kind: Rating with value 3 gives "3",
// while Rating with 6 has no row and gives an empty hint.
std::string_view shortcut_hint(Shortcut kind, std::uint8_t value, std::string_view label) {
    for (const ShortcutRow& row : kShortcuts)
        if (row.kind == kind && row.value == value && row.label == label) return row.hint;
    return {};
}

// A view that is ready still waits for the ready frame; one that never becomes ready is captured
// at the last frame anyway, so the wait is bounded.
bool screenshot_due(std::uint32_t frames, bool ready) {
    return frames >= kScreenshotLastFrame || (ready && frames >= kScreenshotReadyFrame);
}

}  // namespace frame

// ---- The App's per-frame hooks ----

void App::frame_logic(gui::Gui& gui) {
    // Called on each pass, but only the first call finds the cell empty and stores the pointer.
    frame::set_ui_context_cell(&gui);
    for (WindowRequest request : frame::take_window_requests())
        if (request == WindowRequest::OpenSettings) settings_window_open = true;
    if (auto paths = frame::take_open_paths(); !paths.empty()) open_paths(paths);
    // Restore goes out before Focus, so a minimised window is brought back before it is given the
    // focus.
    if (frame::take_raise_window()) {
        gui.send_viewport(gui::Gui::ViewportCommand::Restore);
        gui.send_viewport(gui::Gui::ViewportCommand::Focus);
    }
}

void App::ui_pass(gui::Gui& gui, const frame::Frame& frame) { ui_frame(gui, frame); }

void App::ui_frame(gui::Gui& gui, const frame::Frame& frame) {
    actions::drain_jobs(*this, gui);
    step_edits_job();
    // A function and not a stored value, because the library shortcuts run between its two uses
    // and can change the undo list that it reads.
    const auto shortcut_state = [&] {
        return frame::ShortcutState{view, crop_active, !gui.no_keyboard_focus(), library_undo.empty()};
    };
    run_library_shortcuts(frame::read_library_shortcuts(gui.input(), shortcut_state()));
    // One undo step for a whole drag or field edit: the label waits while a pointer button is held
    // or the item being edited is active.
    pending_label_step(gui.input().any_button_down() || gui.editing_item());
    // Backslash shows the earlier picture while held, in the edit view and without keyboard focus.
    // Leaving that view counts as letting go.
    const bool before = view == ViewMode::Edit && gui.no_keyboard_focus() && gui.input().down(gui::Key::Backslash);
    // The preview is marked only when the state flips, so holding the key does not ask for a new
    // render on every frame.
    if (before != backslash_held) {
        backslash_held = before;
        preview_dirty = true;
    }
    run_general_shortcut(frame::read_general_shortcut(gui.input(), shortcut_state()));
    // Placed after the shortcuts and before the layout, so that a change made by a key can already
    // show in this frame. Without a render state the preview is skipped.
    if (frame.render_state) render_preview(gui.textures());
    app_layout(*this, gui);
    screenshot_step(gui);
}

// Active only when a screenshot path was given. Frames are counted from the first call, and the
// view's own ready check decides whether the early frame is enough.
void App::screenshot_step(gui::Gui& gui) {
    if (!screenshot) return;
    ++screenshot_frames;
    if (!screenshot_taken && frame::screenshot_due(screenshot_frames, view_row(view).ready(*this))) {
        // Set before the request, because the image arrives later through the callback and the
        // frames in between must not ask again.
        screenshot_taken = true;
        // The path is copied into the callback, but the App is captured by pointer and must still
        // exist when the image arrives. A failed write shows as exit status 101.
        gui.request_screenshot([this, path = *screenshot](gui::Gui& g, codecs::Rgba8Image image) {
            if (!window::window_screenshot_writer(path, g, image)) exit_status = 101;
        });
    }
    // Frames keep coming until the writer closes the window.
    gui.repaint().now();
}

std::expected<std::unique_ptr<App>, catalog::CatalogError> App::create(window::CreationContext& context,
                                                                       LaunchOptions options) {
    // Without a device the App is built with no engine, a state other methods have to check for,
    // as spawn_export_job does.
    std::optional<engine::Engine> engine;
    if (context.device) engine = engine::Engine::new_(context.device, context.device->queue());
    return new_(context.gui, std::move(engine), std::move(options), context.wake);
}

// The flags are independent, so several actions can run in one frame, in this order.
void App::run_library_shortcuts(const frame::LibraryShortcuts& s) {
    // The Trash view's own bar puts photos back; the keys never move them.
    if (s.trash && !std::holds_alternative<catalog::source::Trash>(query.source)) trash_selected(true);
    if (s.virtual_copy) create_virtual_copy();
    if (s.unstack) stack_selected(false);
    if (s.stack) stack_selected(true);
    // Needs a selection; "{name}" is the starting template.
    if (s.rename && !selected_ids().empty()) rename_template = "{name}";
    if (s.library_undo) undo_library_action();
}

void App::run_general_shortcut(const frame::GeneralShortcut& s) {
    using frame::Shortcut;
    switch (s.kind) {
        case Shortcut::ShowLibrary: show_view(ViewMode::Library); break;
        case Shortcut::ShowEdit: show_view(ViewMode::Edit); break;
        case Shortcut::CropToggle:
            // The toggle ends a crop by keeping it; Escape alone discards it, by passing false
            // below.
            if (crop_active) end_crop(true);
            else start_crop();
            break;
        case Shortcut::CropFinish: end_crop(true); break;
        case Shortcut::BrushMask:
            // Toggling the brush either way ends a running crop and keeps its result, the
            // counterpart to start_crop switching the brush off.
            brush_active = !brush_active;
            end_crop(true);
            break;
        case Shortcut::MaskOverlay:
            mask_overlay = !mask_overlay;
            preview_dirty = true;
            break;
        case Shortcut::Clipping:
            clipping = !clipping;
            preview_dirty = true;
            break;
        case Shortcut::Undo: undo(); break;
        case Shortcut::Redo: redo(); break;
        case Shortcut::Print: open_print(); break;
        // Shift+0 comes here with the key of the fifth label entry, 6 to 9 with the first four.
        case Shortcut::ColorLabel: set_color_label(s.label); break;
        case Shortcut::Favorite: toggle_favorite(); break;
        case Shortcut::Rating: set_rating_selected(s.value); break;
        // The cast relies on the table, whose flag rows hold 1 for P, 2 for X and 0 for U.
        case Shortcut::Flag: set_flag_selected(static_cast<catalog::PickFlag>(s.value)); break;
        case Shortcut::CopyEdits:
            if (open_photo_id) run_photo_action(photo_action::CopyEdits{*open_photo_id});
            break;
        case Shortcut::PasteEdits: paste_edits(selected_ids()); break;
        case Shortcut::SyncEdits: start_sync_edits(); break;
        case Shortcut::CropCancel: end_crop(false); break;
        case Shortcut::CropSwap: swap_crop_sides(); break;
        case Shortcut::None: break;
    }
}

}  // namespace vantorel::ui
