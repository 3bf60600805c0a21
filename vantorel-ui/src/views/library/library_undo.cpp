/*
 * Shows the library trash's bar and the dialog that confirms moving its files to the system Trash.
 * The drawing functions take a count and a palette and return a TrashIntent; run_trash_intent is
 * the one place that turns it into a call on the app or a change of the dialog's flag. The bar
 * opens the dialog through that flag, and the dialog is drawn in the frames where it is set.
 */
#include "vantorel/ui/views/library/library_undo.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/bar_row.hpp"
#include "vantorel/ui/views/library/library_window.hpp"

namespace vantorel::ui::views {

namespace {

using theme::Metrics;
using theme::TextStyle;

}  // namespace

std::string trash_bar_text(std::int64_t trash_count) {
    return fmt::format("{} photos in the Library Trash. Files stay on disk.", trash_count);
}

std::string delete_files_question(std::int64_t trash_count) {
    return fmt::format(
        "Move the files of {} photos in the Library Trash to the system Trash and remove them from the catalog?",
        trash_count);
}

// Returns the button clicked in this frame, or None. Nothing is carried out while the row is still
// being drawn.
TrashIntent trash_bar_row(std::int64_t trash_count, const theme::Palette& p) {
    TrashIntent intent = TrashIntent::None;
    BarRow row(Metrics::primary_height);
    const std::string text = trash_bar_text(trash_count);
    // next() is given the height of the item that follows. The label and the buttons differ in
    // height, so this argument has to change together with the widget.
    row.next(theme::measure(TextStyle::Body, text).y);
    widgets::label(text, TextStyle::Body, p.text_dim);
    row.next(Metrics::primary_height);
    if (widgets::icon_text_button(icons::Icon::None, "Put all back", p).clicked) intent = TrashIntent::PutAllBack;
    row.next(Metrics::button_height);
    if (widgets::theme_button("Put back selected", false, p).clicked) intent = TrashIntent::PutBackSelected;
    row.next(Metrics::button_height);
    if (widgets::theme_button("Remove from catalog", false, p).clicked) intent = TrashIntent::RemoveFromCatalog;
    row.next(Metrics::button_height);
    if (widgets::theme_button("Delete files\u2026", false, p).clicked) intent = TrashIntent::OpenDeleteDialog;
    return intent;
}

// Draws the dialog's content without opening a window; delete_files_dialog supplies that and
// handles its close box.
TrashIntent delete_files_body(std::int64_t trash_count, const theme::Palette& p) {
    TrashIntent intent = TrashIntent::None;
    widgets::label(delete_files_question(trash_count), TextStyle::Body, p.text, 0.0f);
    widgets::label(kDeleteFilesNote, TextStyle::Body, p.text_muted, 0.0f);
    if (ImGui::Button("Move files to Trash")) intent = TrashIntent::MoveFilesToTrash;
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) intent = TrashIntent::CloseDeleteDialog;
    return intent;
}

void run_trash_intent(App& app, TrashIntent intent) {
    switch (intent) {
        case TrashIntent::PutAllBack: app.put_all_back(); break;
        // The argument false takes the selected photos out of the trash.
        case TrashIntent::PutBackSelected: app.trash_selected(false); break;
        case TrashIntent::RemoveFromCatalog: app.remove_trashed_from_catalog(); break;
        // Deletes nothing yet: the files are moved after the dialog's own button returns
        // MoveFilesToTrash.
        case TrashIntent::OpenDeleteDialog: app.delete_dialog_open = true; break;
        case TrashIntent::MoveFilesToTrash: app.move_trashed_files_to_trash(); break;
        case TrashIntent::CloseDeleteDialog: app.delete_dialog_open = false; break;
        case TrashIntent::None: break;
    }
}

void trash_bar(App& app, const theme::Palette& p) {
    // The count is the one the sidebar shows beside Trash, so both give the same number.
    run_trash_intent(app, trash_bar_row(app.sidebar_counts.trash, p));
}

void delete_files_dialog(gui::Gui&, App& app, const theme::Palette& p) {
    if (!app.delete_dialog_open) return;
    // Starts as true in each frame and is cleared when the window's close box is used; the lasting
    // state is delete_dialog_open.
    bool open = true;
    TrashIntent intent = TrashIntent::None;
    if (begin_library_window(kDeleteFilesWindow, kDeleteFilesWidth, &open))
        intent = delete_files_body(app.sidebar_counts.trash, p);
    // Called whether or not the body was drawn, since the toolkit wants an End for each Begin.
    ImGui::End();
    // Closing the window wins over a button result from the same frame.
    if (!open) intent = TrashIntent::CloseDeleteDialog;
    run_trash_intent(app, intent);
}

}  // namespace vantorel::ui::views
