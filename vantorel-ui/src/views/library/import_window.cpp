/*
 * Runs the import window for one frame, from dropped files and finished imports to the start of a
 * new import. The draft lives in shared state behind import_ui::lock_state; import_window copies
 * it out, lets import_window_body draw and edit the copy, and writes it back. The lock is held
 * only in short scopes, so drawing and dialogs run without it. The body starts nothing itself: it
 * returns an intent, which import_window carries out. The window exists only while the shared
 * sources are set.
 */
#include "vantorel/ui/views/library/import_window.hpp"

#include <cmath>
#include <string>

#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/library_window.hpp"

namespace vantorel::ui::views {

namespace {

namespace fs = std::filesystem;
using import_ui::ImportMode;
using theme::TextStyle;

constexpr float kWindowWidth = 480;
constexpr double kRunningRepaint = 0.2;

// A text centred on the height of the button that follows it on its row.
void label_before_button(std::string_view text, TextStyle style, gui::Rgba colour, float button_height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = theme::measure(style, text);
    theme::draw_text(ImVec2(at.x, at.y + std::round((button_height - size.y) / 2)), style, text, colour);
    // Claims the text's width at the button's full height, so that after SameLine the button sits
    // beside the text.
    ImGui::Dummy(ImVec2(size.x, button_height));
}

// The chosen paths appended as they are; a dialog that cannot be shown says so.
void append_chosen(const dialogs::Answer& chosen, std::vector<fs::path>& sources, App& app) {
    if (!chosen) {
        app.status_text = chosen.error();
        return;
    }
    sources.insert(sources.end(), chosen->begin(), chosen->end());
}

// Runs in every frame, with or without an open window, because an import outlives the window that
// started it.
void take_results(gui::Gui& gui, App& app) {
    std::vector<import_ui::ImportOutcome> results;
    bool running = false;
    {
        import_ui::LockedState state = import_ui::lock_state();
        // The swap empties the shared list, so each outcome is handled once. The running count is
        // read under the same lock to match these results, and the slower work below happens after
        // the lock is released.
        results.swap(state->results);
        running = state->running > 0;
    }
    for (const import_ui::ImportOutcome& outcome : results) {
        app.status_text = import_ui::outcome_status(outcome);
        theme::want_glyphs(app.status_text);
        app.reload_photos();
        app.view = ViewMode::Library;
    }
    // The busy text stays until the last import in flight has answered.
    if (!results.empty() && !running) app.settle_busy({BusyWork::Kind::Import, 0, {}});
    // Asks for another frame while imports run, so their results are picked up without waiting for
    // user input.
    if (running) gui.repaint().after(kRunningRepaint);
}

}  // namespace

// Drops only neighbours that are the same path: A, A, B, A becomes A, B, A. The first spelling of
// a run is the one kept.
void merge_adjacent(std::vector<fs::path>& sources) {
    std::vector<fs::path> merged;
    merged.reserve(sources.size());
    for (fs::path& s : sources)
        if (merged.empty() || !import_ui::same_path(merged.back(), s)) merged.push_back(std::move(s));
    sources = std::move(merged);
}

// Changes only the draft's mode and its source list. Everything that needs a dialog or the app is
// reported in the intent for import_window to do.
ImportWindowIntent import_window_body(ImportDraft& draft, const theme::Palette& p) {
    ImportWindowIntent intent;
    bool open = true;
    if (begin_library_window(kImportWindow, kWindowWidth, &open)) {
        // Removal waits until the loop is over, so the list does not shift while its rows are
        // drawn. It holds a copy of the path, since erasing moves the elements a reference would
        // point at.
        std::optional<fs::path> removed;
        for (std::size_t i = 0; i < draft.sources.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            const std::string text = catalog::path_text(draft.sources[i]);
            theme::want_glyphs(text);
            label_before_button(text, TextStyle::Label, p.text, ImGui::GetFrameHeight());
            ImGui::SameLine();
            if (ImGui::Button("×")) removed = draft.sources[i];
            ImGui::PopID();
        }
        // Takes out every entry with this path, including repeats further down that merge_adjacent
        // leaves in.
        if (removed) std::erase_if(draft.sources, [&](const fs::path& s) { return import_ui::same_path(s, *removed); });
        intent.add_folders = widgets::theme_button("Add folders…", false, p).clicked;
        ImGui::SameLine();
        intent.add_photos = widgets::theme_button("Add photos…", false, p).clicked;
        ImGui::Dummy(ImVec2(0, 6));
        struct Choice {
            const char* text;
            ImportMode mode;
        };
        bool first = true;
        for (const Choice c : {Choice{"Leave in place", ImportMode::LeaveInPlace}, Choice{"Copy", ImportMode::Copy},
                               Choice{"Move", ImportMode::Move}}) {
            if (!first) ImGui::SameLine();
            first = false;
            if (widgets::theme_button(c.text, draft.mode == c.mode, p).clicked) draft.mode = c.mode;
        }
        if (draft.mode != ImportMode::LeaveInPlace) {
            const std::string where =
                draft.destination ? "To " + catalog::path_text(*draft.destination) : "Choose where the copies go.";
            theme::want_glyphs(where);
            label_before_button(where, TextStyle::Small, p.text_dim, widgets::theme_button_size("Choose…").y);
            ImGui::SameLine();
            intent.choose_destination = widgets::theme_button("Choose…", false, p).clicked;
        }
        ImGui::Dummy(ImVec2(0, 8));
        // Copy and Move need a destination as well as a source; Leave in place needs only a
        // source.
        const bool can_start =
            !draft.sources.empty() && (draft.mode == ImportMode::LeaveInPlace || draft.destination.has_value());
        ImGui::BeginDisabled(!can_start);
        intent.start = widgets::icon_text_button(icons::Icon::None, "Import", p).clicked && can_start;
        ImGui::EndDisabled();
    }
    ImGui::End();
    intent.closed = !open;
    return intent;
}

// The order matters: drops and results are handled before the early return, so they work with the
// window closed, and the shared draft is read only after the drops were handed over.
void import_window(gui::Gui& gui, App& app, const theme::Palette& p) {
    std::vector<fs::path> dropped;
    for (const fs::path& path : gui.input().dropped)
        if (!path.empty()) dropped.push_back(path);
    if (!dropped.empty()) import_ui::import_add_sources(dropped);
    if (gui.input().drag_hover) app.status_text = kDropHoverStatus;
    take_results(gui, app);

    ImportDraft draft;
    {
        import_ui::LockedState state = import_ui::lock_state();
        // Unset sources mean no window. An empty but set list still shows it, with Import
        // disabled.
        if (!state->sources) return;
        draft = {*state->sources, state->destination, import_ui::mode_of(state->mode)};
    }
    const ImportWindowIntent intent = import_window_body(draft, p);
    // The dialogs run once the window is drawn, outside the lock.
    if (intent.add_folders) append_chosen(dialogs::pick_folders(), draft.sources, app);
    if (intent.add_photos) append_chosen(dialogs::pick_files(), draft.sources, app);
    if (intent.choose_destination) {
        // There are three answers: an error goes to the status text, an empty choice leaves the
        // destination alone, and a path replaces it.
        auto chosen = dialogs::pick_folder("Copy photos to");
        if (!chosen) app.status_text = chosen.error();
        else if (*chosen) draft.destination = **chosen;
    }
    merge_adjacent(draft.sources);
    {
        import_ui::LockedState state = import_ui::lock_state();
        if (intent.closed || intent.start) {
            // Unsetting the sources closes the window from the next frame on. The destination is
            // written back in either case, so it is kept for the next import.
            state->sources.reset();
            state->mode = import_ui::kNoMode;
        } else {
            state->sources = draft.sources;
            state->mode = static_cast<std::uint8_t>(draft.mode);
        }
        state->destination = draft.destination;
    }
    // Runs after the lock is released. The sources can be moved out because a start has already
    // unset the shared ones.
    if (intent.start) app.start_import(std::move(draft.sources), draft.mode, draft.destination);
}

}  // namespace vantorel::ui::views
