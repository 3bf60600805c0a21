/*
 * Keeps the people view's state in step with the catalog and starts the background job that groups
 * faces. Changes to people are written to the catalog first, then refresh_people rebuilds the
 * list, the names and the selection from it. Covers are fetched on demand and cached until that
 * refresh. The grouping job reports over a channel whose receiving end is held in people_state.
 */
#include <algorithm>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "vantorel/ai/faces.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

namespace people_ui = views::people_ui;

// With people switched off the list is empty, so the last step empties the selection too.
// Otherwise it drops only the ids that no longer exist, such as groups that were joined into
// another.
void App::refresh_people() {
    PeopleState& st = people_state;
    st.people = catalog.people_enabled() ? catalog.people() : std::vector<catalog::PersonEntry>{};
    st.covers.clear();
    st.names.clear();
    for (const catalog::PersonEntry& p : st.people) st.names.emplace(p.id, p.name);
    std::erase_if(st.selected, [&](std::int64_t id) { return !st.names.contains(id); });
}

void App::start_people_grouping() {
    PeopleState& st = people_state;
    // A held receiver marks a job as under way, so a second one cannot start beside it.
    if (st.job || !catalog.people_enabled()) return;
    const std::filesystem::path models = ai_context.models_dir;
    // Both model files must be on disk before the job starts; the first one missing leads to the
    // download prompt instead.
    for (const std::string_view file : {ai::faces::kFaceDetectModel, ai::faces::kFaceEmbedModel}) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(models / file, ec)) {
            missing_model_packs(std::span(&file, 1), people_ui::kGroupingFeature);
            return;
        }
    }
    auto [tx, rx] = make_channel<people_ui::PeopleMsg>();
    st.job.emplace(std::move(rx));
    st.progress_done = 0;
    st.progress_total = 0;
    try {
        spawn_worker([tx, path = catalog.path(), models] { people_ui::grouping_job(tx, path, models); },
                     [tx](const std::string& text) { tx.send(people_ui::Failed{text}); });
    } catch (const std::system_error&) {
        // A thread that fails to start sends no message, so the receiver is dropped here or
        // grouping would stay blocked.
        st.job.reset();
        status_text = "Looking for faces failed: the job could not start.";
    }
}

const std::optional<catalog::CoverFace>& App::person_cover(std::int64_t person) {
    auto found = people_state.covers.find(person);
    // An empty answer is cached as well, so a person without a cover is not looked up again on
    // each call.
    if (found == people_state.covers.end()) found = people_state.covers.emplace(person, catalog.person_cover_face(person)).first;
    return found->second;
}

void App::set_people_enabled(bool on) {
    if (auto stored = catalog.set_meta("people", on ? "1" : "0"); !stored)
        status_text = "The setting was not saved: " + stored.error().text();
    // Runs after a failed save too, so the view shows what the catalog really holds.
    refresh_people();
}

void App::rename_person(std::int64_t person, std::string_view name) {
    (void)catalog.rename_person(person, name);
    refresh_people();
}

void App::join_selected_people() {
    PeopleState& st = people_state;
    std::vector<std::int64_t> ids;
    // Walking the list gives the ids in its order, whatever order they were selected in.
    for (const catalog::PersonEntry& p : st.people)
        if (st.selected.contains(p.id)) ids.push_back(p.id);
    if (auto joined = catalog.merge_person(ids); joined)
        status_text = fmt::format("{} groups became one person", ids.size());
    else
        status_text = "Joining failed: " + joined.error().text();
    st.selected.clear();
    refresh_people();
}

void App::open_person(std::int64_t person) {
    query.source = catalog::source::Person{person};
    view = ViewMode::Library;
    reload_photos();
}

}  // namespace vantorel::ui
