/*
 * Keeps presets and favorites in files beside the catalog, applies a preset to the open recipe,
 * imports preset files and suggests looks for the open photo. Both lists are read on first use
 * into preset_lists, changed in place there, and written back whole by the save methods. Applying
 * a preset records the recipe before and after it in last_preset, which the next application
 * consults to choose its starting point. Suggestions are measured on the pixels in preview_copies
 * and worked out again when the background face check changes the face state.
 */
#include "vantorel/ui/app/presets.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "app/workers.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/catalog/lightroom/presets.hpp"
#include "vantorel/contract/presets.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/app/preset_fit.hpp"

namespace vantorel::ui {

namespace {

std::filesystem::path beside_catalog(const std::filesystem::path& catalog, std::string_view name) {
    // A bare file name has an empty parent path, so "." takes its place: "a.db" gives
    // "./presets.json", "/x/a.db" gives "/x/presets.json".
    const std::filesystem::path folder = catalog.parent_path();
    return (folder.empty() ? std::filesystem::path(".") : folder) / name;
}

}  // namespace

std::filesystem::path user_presets_path(const std::filesystem::path& catalog) {
    return beside_catalog(catalog, "presets.json");
}

std::filesystem::path preset_favorites_path(const std::filesystem::path& catalog) {
    return beside_catalog(catalog, "preset_favorites.json");
}

namespace {


// Reads whichever list was never read.
void load_preset_lists(PresetLists& lists, const std::filesystem::path& catalog) {
    // A list already held is left alone, so presets added in memory are not replaced by a later
    // read.
    if (!lists.user) lists.user = load_user_presets(user_presets_path(catalog));
    if (!lists.favorites) lists.favorites = load_preset_favorites(preset_favorites_path(catalog));
}

}  // namespace

std::vector<UserPreset>& App::user_presets() {
    load_preset_lists(preset_lists, catalog.path());
    return *preset_lists.user;
}

std::vector<std::string>& App::preset_favorites() {
    load_preset_lists(preset_lists, catalog.path());
    return *preset_lists.favorites;
}

// Goes through user_presets(), so a file never read is loaded before it is written over. On
// failure the reason is left in status_text, where import_preset_files picks it up.
bool App::save_user_presets() {
    auto saved = vantorel::save_user_presets(user_presets_path(catalog.path()), user_presets());
    if (!saved) status_text = "Presets could not be saved: " + saved.error();
    return saved.has_value();
}

void App::save_preset_favorites() {
    auto saved = vantorel::save_preset_favorites(preset_favorites_path(catalog.path()), preset_favorites());
    if (!saved) status_text = "Favorites could not be saved: " + saved.error();
}

// True only while the same photo is open and its recipe still equals what the last preset left; an
// edit made since then makes it false.
bool App::last_preset_is_current() const {
    return last_preset && open_photo_id && last_preset->photo == *open_photo_id && recipe == last_preset->after;
}

void App::apply_preset(std::string_view name, const Recipe& preset) {
    // Trying preset A and then B starts B from the recipe before A, so the two do not pile up.
    // Once the user has edited A's result, B goes on top of that instead.
    Recipe base = last_preset_is_current() ? last_preset->before : recipe;
    apply_preset_to_base(name, recipe_with_fresh_ids(preset), std::move(base));
}

void App::apply_preset_to_base(std::string_view name, Recipe preset, Recipe base) {
    const double strength = std::clamp(preset_strength.value_or(kPresetStrengthFull),
                                       static_cast<double>(kPresetStrengthMin), static_cast<double>(kPresetStrengthMax));
    recipe = vantorel::apply_preset(base, preset, strength);
    // While a hover preview is set, render_preview draws its recipe in place of the real one, so
    // it must go before the result can show.
    preset_preview.reset();
    // std::round rounds halves away from zero.
    edit_changed(fmt::format("Preset: {} {} %", name, static_cast<long long>(std::round(strength))));
    // The recipe is copied after edit_changed has returned, since last_preset_is_current compares
    // against exactly this state. `base` may be moved from only here, after the blend above has
    // used it.
    if (open_photo_id) last_preset = LastPreset{std::string(name), std::move(preset), std::move(base), recipe, *open_photo_id};
    else last_preset.reset();
}

// ---- Importing preset files ----

bool is_preset_exchange_file(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A leading dot is part of the name, not the start of an extension: ".vpreset" is refused,
    // while "a.b.VPRESET" is accepted through its last dot.
    if (dot == std::string::npos || dot == 0) return false;
    return equals_ignoring_ascii_case(std::string_view(name).substr(dot + 1), "vpreset");
}

UserPreset imported_user_preset(const PresetFileEntry& entry, std::span<const UserPreset> taken) {
    UserPreset preset = UserPreset::from_recipe(entry.name, entry.group, entry.recipe, taken);
    for (Edit& edit : preset.recipe.edits) {
        // The entry's own keys, each within its tool's range; keys it leaves out stay out, so that
        // applying it keeps the photo's values there.
        const json::Object limited = tools::clamp_params(edit.tool, edit.params);
        json::Object kept;
        for (const auto& [key, value] : limited)
            if (edit.params.contains(key)) kept.insert_or_assign(key, value);
        // Replaced only after the loop, which still looks up the entry's own keys in edit.params.
        edit.params = std::move(kept);
    }
    return preset;
}

// Names "Warm" and "Cold" with "Curves" left out give: Added “Warm”, “Cold” to Presets (not
// brought over: Curves). With no names the sentence would have a gap, so the import calls this
// only when something was added.
std::string import_status_text(std::span<const std::string> added, std::span<const std::string> not_brought_over) {
    std::string names;
    for (const std::string& name : added) {
        if (!names.empty()) names += ", ";
        names += fmt::format("\u201c{}\u201d", name);
    }
    if (not_brought_over.empty()) return fmt::format("Added {} to Presets", names);
    return fmt::format("Added {} to Presets (not brought over: {})", names, fmt::join(not_brought_over, ", "));
}

namespace {

// The whole file as UTF-8 text, or the system's reason.
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
    // Cleared so that a value left by an earlier call is not reported as the reason here.
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::unexpected(std::string(std::strerror(errno)));
    std::string text;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
    // fread returns 0 at the end of the file and on a failure alike; without this check a
    // half-read file would pass for a whole one.
    if (std::ferror(file.get())) return std::unexpected(std::string(std::strerror(errno)));
    if (!is_valid_utf8(text)) return std::unexpected(std::string("the file is not UTF-8 text"));
    return text;
}

// What one import run gathers.
struct ImportRun {
    std::vector<std::string> added;
    std::vector<std::string> not_brought_over;
    std::vector<std::string> errors;
    // The text of the latest failed save; a run in which several saves fail still reports one
    // message.
    std::optional<std::string> save_failure;
};

}  // namespace

// A file that cannot be read adds to the errors and the loop goes on, so one bad file does not
// stop the others. An empty choice changes neither the status nor the result text.
void App::import_preset_files() {
    const dialogs::Filter filter{std::string(kPresetFileType), {"vpreset", "xmp", "lrtemplate", "dng"}};
    auto chosen = dialogs::pick_files("Import presets", filter);
    if (!chosen) {
        status_text = chosen.error();
        return;
    }
    ImportRun run;
    // Each preset is in the list on disk before the next file is read.
    const auto add = [&](UserPreset preset) {
        run.added.push_back(preset.name);
        user_presets().push_back(std::move(preset));
        // status_text is copied now because the summary at the end of the import overwrites it.
        if (!save_user_presets()) run.save_failure = status_text;
    };
    for (const std::filesystem::path& path : *chosen) {
        const std::string shown = utf8_lossy(path.native());
        if (is_preset_exchange_file(path)) {
            auto text = read_utf8_file(path);
            if (!text) {
                run.errors.push_back(fmt::format("{}: {}", shown, text.error()));
                continue;
            }
            auto entries = preset_file::from_json(*text);
            if (!entries) {
                run.errors.push_back(fmt::format("{}: {}", shown, entries.error()));
                continue;
            }
            // The list is asked for anew with each entry, so an entry is built against those just
            // added from the same file.
            for (const PresetFileEntry& entry : *entries) add(imported_user_preset(entry, user_presets()));
            continue;
        }
        auto preset = catalog::lightroom::read_preset_file(path);
        if (!preset) {
            run.errors.push_back(std::move(preset.error()));
            continue;
        }
        run.not_brought_over.insert(run.not_brought_over.end(), preset->not_brought_over.begin(),
                                    preset->not_brought_over.end());
        add(UserPreset::from_recipe(preset->name, std::string(kImportedCategory), preset->recipe, user_presets()));
    }
    // unique drops only neighbouring repeats, hence the sort: b, a, b becomes a, b, b and then a,
    // b.
    std::ranges::stable_sort(run.not_brought_over);
    run.not_brought_over.erase(std::ranges::unique(run.not_brought_over).begin(), run.not_brought_over.end());
    if (!run.added.empty()) status_text = import_status_text(run.added, run.not_brought_over);
    // The status names what was added; a list that did not reach the disk is said as well, or the
    // presets would vanish with the window without a word.
    if (run.save_failure) run.errors.push_back(*run.save_failure);
    if (!run.errors.empty()) lightroom_result = fmt::format("{}", fmt::join(run.errors, "\n\n"));
}

// ---- The looks suggested for the open photo ----

FaceFinder default_face_finder() {
    return [](const ai::AiContext& context, const codecs::Picture& picture, bool embeddings) {
        return ai::faces::find_faces(context, picture, embeddings);
    };
}

namespace {

// Starts the face check of the photo on its shown picture; a thread that cannot start answers
// "no faces" at once, so the looks come without the face evidence.
void start_face_check(App& app, std::int64_t photo) {
    auto [tx, rx] = app.make_channel<bool>();
    // Storing the new check drops the receiver of one begun for another photo, so a late answer
    // cannot be credited to this one.
    app.looks.check = SuggestedLooks::Check{photo, std::move(rx)};
    try {
        // The worker gets its own captures and reports through the channel, so it does not reach
        // into App from its thread.
        app.spawn_worker([find = app.looks.find_faces, context = app.ai_context, picture = app.shown_picture->second,
                          tx = std::move(tx)] { workers::face_check_worker(find, context, picture, tx); });
    } catch (const std::system_error&) {
        app.looks.check.reset();
        // Storing an answer, not just dropping the check, keeps the next frame from trying to
        // start a thread again.
        app.looks.answer = SuggestedLooks::Answer{photo, FaceState::NoFaces};
    }
}

// The open photo's face state this frame: its answer, else the check's answer when it came
// (a check that ended without one: no faces), else Pending with the check started when it can be.
FaceState face_state(App& app, std::int64_t photo) {
    SuggestedLooks& looks = app.looks;
    if (looks.answer && looks.answer->photo == photo) return looks.answer->faces;
    if (!looks.check || looks.check->photo != photo) {
        if (app.shown_picture && app.shown_picture->first == photo) start_face_check(app, photo);
        // A failed start has stored its answer by now, so it is looked up once more before
        // settling for Pending.
        return looks.answer && looks.answer->photo == photo ? looks.answer->faces : FaceState::Pending;
    }
    FaceState faces = FaceState::Pending;
    // The value is looked for before the disconnect, so a worker that has sent its answer and
    // ended is not mistaken for one that gave none.
    if (std::optional<bool> found = looks.check->answer.try_recv()) faces = *found ? FaceState::Faces : FaceState::NoFaces;
    else if (looks.check->answer.disconnected()) faces = FaceState::NoFaces;
    else return FaceState::Pending;
    looks.answer = SuggestedLooks::Answer{photo, faces};
    looks.check.reset();
    return faces;
}

}  // namespace

std::vector<std::string> App::suggested_looks() {
    if (open_photo_id && !preview_copies.preview_pixels.empty()) {
        const std::int64_t photo = *open_photo_id;
        const FaceState faces = face_state(*this, photo);
        // The first list may be made while faces is Pending, which counts as no faces; when the
        // check answers, the state differs from the cached one and the list is made again. Later
        // edits to the same photo do not refresh it.
        if (!looks.cache || looks.cache->photo != photo || looks.cache->faces != faces) {
            const auto stats = preset_fit::measure(preview_copies.preview_pixels, preview_copies.preview_width,
                                                   preview_copies.preview_height);
            std::vector<std::string> ids;
            // If measuring fails, the empty list is cached as well, so it is not tried again every
            // frame.
            if (stats) ids = preset_fit::suggest(*stats, faces == FaceState::Faces, kSuggestedLooks);
            looks.cache = SuggestedLooks::Cache{photo, faces, std::move(ids)};
            ++looks.worked_out;
        }
    }
    // A cached list still serves its photo while there are no preview pixels; another photo's list
    // is not returned.
    if (looks.cache && open_photo_id && looks.cache->photo == *open_photo_id) return looks.cache->ids;
    return {};
}

}  // namespace vantorel::ui
