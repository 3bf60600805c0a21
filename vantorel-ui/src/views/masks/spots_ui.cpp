/*
 * Draws the two buttons that search the open photo for dust spots or power lines, and turns what
 * is found into strokes of the "erase" edit. A click either reuses the finding kept for that photo
 * or starts a worker, whose job::Spots message carries the photo, the kind and the result that
 * App::apply_spot_detection takes. One finding holds both spots and lines, so after either search
 * the other button can be served from the kept one. That finding sits in a single slot shared
 * between threads behind a mutex.
 */
#include "vantorel/ui/views/masks/spots_ui.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/spots_marks.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/masks/stroke_paint.hpp"

namespace vantorel::ui::views::spots_ui {

namespace {

std::string_view mark_noun(bool lines) { return lines ? "power line" : "dust spot"; }

// Room for one photo's finding, keyed by photo id; `entry` is read and written only with `lock`
// held.
struct LastFinding {
    std::mutex lock;
    std::optional<std::pair<std::int64_t, std::shared_ptr<const ai::SpotFinding>>> entry;
};

LastFinding& last_finding() {
    static LastFinding slot;
    return slot;
}

void start_detection(App& app, bool lines) {
    // The picture on show can still belong to another photo than the open one, so both ids must
    // agree before its pixels are searched.
    if (!app.open_photo_id || !app.shown_picture || app.shown_picture->first != *app.open_photo_id ||
        !app.shown_picture->second)
        return;
    const std::int64_t photo = app.shown_picture->first;
    if (auto cached = cached_finding(photo)) {
        app.apply_spot_detection(photo, lines, std::move(cached));
        return;
    }
    // Set before the worker starts, under the same kind and photo that apply_spot_detection
    // settles, so a failed start also ends the busy state.
    app.set_busy(std::string(lines ? kLookingForLines : kLookingForDust), {BusyWork::Kind::Spots, photo, {}});
    const JobSender tx = app.job_sender();
    try {
        // The worker gets copies and a shared pointer to the picture, never the App, so the pixels
        // stay alive if the user opens another photo during the search.
        app.spawn_worker([body = app.spot_worker, tx, models = app.ai_context.models_dir,
                          picture = app.shown_picture->second, photo,
                          lines] { body(tx, models, picture, photo, lines); },
                         [tx, photo, lines](const std::string& text) {
                             tx.send(job::Spots{photo, lines, std::unexpected(text)});
                         });
    } catch (const std::system_error& e) {
        // The thread could not be started, so no message will come; the failure is applied
        // directly.
        app.apply_spot_detection(photo, lines, std::unexpected(std::string(e.what())));
    }
}

}  // namespace

// Zero marks give no hint to press Erase; 1 gives "1 dust spot marked." and 3 lines give "3 power
// lines marked."
std::string result_message(bool lines, std::size_t marks) {
    if (marks == 0) return fmt::format("No {}s were found.", mark_noun(lines));
    return fmt::format("{} {}{} marked. Check the marks, then press Erase.", marks, mark_noun(lines),
                       marks == 1 ? "" : "s");
}

std::string history_label(bool lines, std::size_t marks) {
    return fmt::format("Erase: {} {}s marked", marks, mark_noun(lines));
}

// Hands out a shared pointer, so the finding outlives a later replacement of the slot. Null means
// that this photo has none kept.
std::shared_ptr<const ai::SpotFinding> cached_finding(std::int64_t photo) {
    LastFinding& slot = last_finding();
    const std::lock_guard guard(slot.lock);
    if (!slot.entry || slot.entry->first != photo) return nullptr;
    return slot.entry->second;
}

void remember_finding(std::int64_t photo, std::shared_ptr<const ai::SpotFinding> finding) {
    LastFinding& slot = last_finding();
    const std::lock_guard guard(slot.lock);
    slot.entry.emplace(photo, std::move(finding));
}

void forget_last_finding() {
    LastFinding& slot = last_finding();
    const std::lock_guard guard(slot.lock);
    slot.entry.reset();
}

// The search itself does not depend on `lines`; the flag only travels with the message to say
// which half of the finding was asked for.
void detect_worker(JobSender tx, std::filesystem::path models, std::shared_ptr<const codecs::Picture> picture,
                   std::int64_t photo, bool lines) {
    const ai::AiContext context = ai::AiContext::on_demand(std::move(models));
    auto finding = std::make_shared<const ai::SpotFinding>(ai::spots::find_spots(context, *picture));
    tx.send(job::Spots{photo, lines, std::move(finding)});
}

bool detect_ready(const App& app) {
    return app.open_photo_id && app.shown_picture && app.shown_picture->first == *app.open_photo_id &&
           app.shown_picture->second && app.busy_text.empty();
}

void detect_section(bool enabled, const theme::Palette& palette, App& app) {
    ImGui::PushID("spots_ui");
    gui::WrappingRow row(ImVec2(6, 4));
    for (const bool lines : {false, true}) {
        const std::string_view label = lines ? kLinesButton : kDustButton;
        row.place(widgets::theme_button_size(label));
        ImGui::BeginDisabled(!enabled);
        const bool clicked = widgets::theme_button(label, false, palette).clicked;
        ImGui::EndDisabled();
        if (clicked) start_detection(app, lines);
    }
    row.end();
    ImGui::PopID();
}

}  // namespace vantorel::ui::views::spots_ui

namespace vantorel::ui {

void App::apply_spot_detection(std::int64_t photo, bool lines,
                               std::expected<std::shared_ptr<const ai::SpotFinding>, std::string> result) {
    namespace spots_ui = views::spots_ui;
    // Comes before every return, so the busy state is settled on failure and for a photo no longer
    // open.
    settle_busy({BusyWork::Kind::Spots, photo, {}});
    if (!result) {
        status_text = std::string(spots_ui::kFailed) + result.error();
        return;
    }
    if (!*result) return;
    // Kept even if the user has moved on, so a click after coming back needs no new search.
    spots_ui::remember_finding(photo, *result);
    if (open_photo_id != photo) return;
    const ai::SpotFinding& finding = **result;
    const std::vector<Stroke> strokes =
        ai::spots_marks::marks_to_strokes(lines ? finding.lines : finding.spots, lines);
    status_text = spots_ui::result_message(lines, strokes.size());
    // Without marks the recipe, the brush and the history stay as they were.
    if (strokes.empty()) return;

    auto edit = std::ranges::find(recipe.edits, "erase", &Edit::tool);
    if (edit == recipe.edits.end()) {
        recipe.edits.push_back(Edit::new_("erase", tools::default_params("erase"), recipe));
        // push_back may move the vector's storage, so the iterator is taken anew.
        edit = recipe.edits.end() - 1;
    }
    edit->enabled = true;
    json::Value* slot = edit->params.find("strokes");
    if (!slot) slot = &edit->params.insert_or_assign("strokes", json::Array{});
    // A value of another type is replaced, since the marks are appended to an array; strokes
    // already there are kept.
    if (!slot->as_array()) *slot = json::Array{};
    json::Array& marks = *slot->as_array();
    marks.reserve(marks.size() + strokes.size());
    for (const Stroke& stroke : strokes) marks.push_back(stroke.to_value());
    views::stroke_paint::clear_erase_results("erase", edit->params);

    // The brush on the marks, as the card's paint row turns it on, so they can be checked.
    this->edit.erasing_object = false;
    // The local `edit` iterator hides the member of that name, hence `this->`.
    this->edit.brush_target = BrushTarget{"erase", "strokes"};
    brush_active = true;
    end_crop(true);
    edit_changed(spots_ui::history_label(lines, strokes.size()));
}

}  // namespace vantorel::ui
