/*
 * Builds one frame of the UI. app_layout applies the theme, draws the top bar, lets the view table
 * draw the current view, and then lays the windows and the toast over it. The top bar and the
 * welcome panel do not act while they draw: they hand back an intent or action, which runs once
 * their panel is closed. Windows are opened by flags in the App, which the window code reads later
 * in the frame. Apart from the export window's fitted height, which lives in the GUI's memory
 * between frames, the code here keeps no state of its own.
 */
#include "vantorel/ui/app/layout.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vantorel/ui/app/view_table.hpp"
#include "vantorel/ui/export/save_back.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/views/edit/sync_edits_window.hpp"
#include "vantorel/ui/views/export/export_dialog.hpp"
#include "vantorel/ui/views/export/print_ui.hpp"
#include "vantorel/ui/views/export/tasks_window.hpp"
#include "vantorel/ui/views/library/album_ui.hpp"
#include "vantorel/ui/views/library/catalog_ui.hpp"
#include "vantorel/ui/views/library/library_panels.hpp"
#include "vantorel/ui/views/library/library_undo.hpp"
#include "vantorel/ui/views/library/lightroom_window.hpp"
#include "vantorel/ui/views/library/rename_ui.hpp"
#include "vantorel/ui/views/model_prompt/model_prompt.hpp"
#include "vantorel/ui/views/settings/settings.hpp"
#include "vantorel/ui/views/toast/toast.hpp"
#include "vantorel/ui/views/top_bar/top_bar.hpp"
#include "vantorel/ui/views/welcome/welcome.hpp"

namespace vantorel::ui {

namespace views {

namespace {

gui::PanelStyle side_style(const theme::Palette& p, float margin) { return {p.panel, p.line, {margin, margin}}; }
gui::PanelStyle center_style(const theme::Palette& p) { return {p.canvas, std::nullopt, {0, 0}}; }

}  // namespace

// Gives the largest rectangle of the picture's proportions centred in the area, enlarging small
// pictures too. A 400 by 200 picture in an 800 by 600 area has the scales 2 and 3, takes 2, and
// lies at 800 by 400 with 100 free above and below.
std::pair<ImVec2, ImVec2> fitted_rect(ImVec2 min, ImVec2 max, std::uint32_t width, std::uint32_t height) {
    const float aw = std::max(max.x - min.x, 0.0f), ah = std::max(max.y - min.y, 0.0f);
    // A side of zero counts as one, which keeps the scale below from dividing by zero.
    const float w = static_cast<float>(std::max(width, 1u)), h = static_cast<float>(std::max(height, 1u));
    const float s = std::min(aw / w, ah / h);
    const float x = min.x + (aw - w * s) / 2, y = min.y + (ah - h * s) / 2;
    return {ImVec2(x, y), ImVec2(x + w * s, y + h * s)};
}

// Returns the greatest height of the dialog's body, then of its window. A screen height of 900
// gives 660 and 820; one of 700 gives 580 and 620.
std::pair<float, float> export_window_height_limits(float screen_height) {
    // Differences finer than a 32nd do not reach the limits: 900.01 counts as 900.
    const auto to_32nd = [](float v) { return std::round(v * 32.0f) / 32.0f; };
    const float h = to_32nd(screen_height);
    return {std::min(h - 120.0f, 660.0f), h - 80.0f};
}

void run_top_bar_intent(App& app, const TopBarIntent& intent) {
    using Kind = TopBarIntent::Kind;
    // There is no default case, so a kind added to the enum does nothing until it gets a line
    // here.
    switch (intent.kind) {
        case Kind::ShowView: app.show_view(intent.view); break;
        // The top bar is drawn ahead of the windows, so a window opened here appears in the same
        // frame.
        case Kind::OpenExport: app.export_window_open = true; break;
        case Kind::OpenSettings: app.settings_window_open = true; break;
        // The frame's palette was already chosen in app_layout, so the new theme shows from the
        // next frame on.
        case Kind::ToggleTheme: app.dark = !app.dark; break;
        case Kind::ToggleTasks: app.tasks_window_open = !app.tasks_window_open; break;
        // The grid filters on every keystroke.
        case Kind::SearchChanged: app.reload_photos(); break;
        case Kind::OpenDownloadPage: app.open_download_page(); break;
        case Kind::SaveBack: app.spawn_save_back(); break;
        case Kind::None: break;
    }
}

void top_bar(gui::Gui& gui, App& app, const theme::Palette& p) {
    // The description search's scheduled start and its answers, before the row draws.
    app.start_semantic_search(gui);
    TopBarIntent intent;
    gui::top_panel(gui, kTopBarId, kTopBarHeight, {p.bar, p.line, {12, 0}}, [&] { intent = top_bar_row(p, app); });
    run_top_bar_intent(app, intent);
}

void library_view(gui::Gui& gui, App& app, const theme::Palette& p) {
    gui::side_panel_left(gui, kLibraryLeftId, kLibraryLeftWidth, side_style(p, 0),
                         [&] { library_left_panel(gui, app, p); });
    gui::side_panel_right(gui, kLibraryRightId, kLibraryRightWidth, side_style(p, 12),
                          [&] { library_right_panel(gui, app, p); });
    gui::central_panel(gui, kLibraryCenterId, center_style(p), [&] { library_center_panel(gui, app, p); });
}

void merge_view(gui::Gui& gui, App& app, const theme::Palette& p) {
    gui::side_panel_right(gui, kMergeRightId, kMergeRightWidth, side_style(p, 12),
                          [&] { merge_ui::side_panel(gui, app, p); });
    gui::central_panel(gui, kMergeCenterId, center_style(p), [&] { merge_ui::central_panel(gui, app, p); });
}

// Draws the empty canvas background and nothing else; the app's state is not needed.
void canvas_view(gui::Gui& gui, App&, const theme::Palette& p) {
    gui::central_panel(gui, kCanvasCenterId, center_style(p), {});
}

void welcome_panel(gui::Gui& gui, App& app, const theme::Palette& p) {
    // The background role is the canvas colour of both tables.
    WelcomeAction action = WelcomeAction::None;
    gui::central_panel(gui, kWelcomeId, {p.canvas, std::nullopt, {0, 0}}, [&] { action = welcome_view(p, app); });
    run_welcome_action(app, action);
}

void export_settings_windows(gui::Gui& gui, App& app, const theme::Palette& palette) {
    model_prompt_window(gui, app, palette);
    // The backup restore windows come with their features.
    if (app.export_window_open) {
        const auto [body_max, window_max] = export_window_height_limits(ImGui::GetIO().DisplaySize.y);
        ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_FirstUseEver);
        // Caps the height while leaving the width free, so the user can still widen the window.
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, window_max));
        // The body as tall as the dialog laid itself out the frame before, within the limit; when
        // that changes the window fits its height to it again (its width stays), which takes the
        // toolkit a few frames more.
        const float body = std::min(body_max, export_dialog_height(gui).value_or(body_max));
        // Kept across frames. The start value of zero differs from a real body height, so the
        // first open frame also fits the window.
        float& shown_body = gui.memory().get_or_insert<float>(ImGui::GetID("export-body-height"), 0.0f);
        int& settling = gui.memory().get_or_insert<int>(ImGui::GetID("export-body-settling"), 0);
        // Begin returns false for a collapsed window. The body is then skipped and shown_body
        // keeps its old value, so a changed height is still noticed when the window unfolds. End
        // has to be called in both cases.
        if (ImGui::Begin(kExportWindow, &app.export_window_open, ImGuiWindowFlags_NoSavedSettings)) {
            if (body != shown_body) {
                // A height of zero asks ImGui to fit the window to its content, while the present
                // width is passed back unchanged.
                ImGui::SetWindowSize(ImVec2(ImGui::GetWindowWidth(), 0));
                settling = 3;
            }
            // After a change this asks for three repaints in a row, counting 3, 2, 1, because
            // without input no further frame might come to finish the fit.
            if (settling > 0) {
                --settling;
                gui.repaint().now();
            }
            shown_body = body;
            ImGui::BeginChild("export-body", ImVec2(0, body));
            export_dialog(gui, app, palette);
            ImGui::EndChild();
        }
        ImGui::End();
    }
    if (app.settings_window_open) {
        const ImVec2 size(440, 560);
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
        // Equal lower and upper limits keep the window from being resized.
        ImGui::SetNextWindowSizeConstraints(size, size);
        if (ImGui::Begin(kSettingsWindow, &app.settings_window_open, ImGuiWindowFlags_NoSavedSettings))
            settings::window_body(gui, palette, app);
        ImGui::End();
    }
    lightroom_result_window(gui, app, palette);
    restore_backup_window(gui, app, palette);
}

}  // namespace views

void app_layout(App& app, gui::Gui& gui) {
    const theme::Palette palette = theme::apply_theme(gui.context(), app.dark);
    views::top_bar(gui, app, palette);
    // Looked up after the top bar has run its intent, so a view changed there is already the one
    // drawn here.
    view_row(app.view).draw(gui, app, palette);
    // The windows in their order; those whose features have not landed draw nothing yet:
    // save-back results. The toast lies above all.
    views::export_settings_windows(gui, app, palette);
    views::sync_edits_window(gui, app, palette);
    export_queue::tasks_window(gui, app, palette);
    print_ui::print_window(gui, app, palette);
    save_back::poll_results(app, gui);
    views::rename_photos_window(gui, app, palette);
    views::album_dialog(gui, app, palette);
    views::delete_files_dialog(gui, app, palette);
    views::show_status_toast(gui, app, palette);
}

}  // namespace vantorel::ui
