// The App's side of missing AI models: the download prompt's state and what its buttons do.

#include <algorithm>

#include <fmt/format.h>

#include "vantorel/ai/models_folder.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

namespace {

using model_store::PackState;

}  // namespace

// Returns true only when it has opened the download prompt, replacing an earlier one. Packs the
// store does not know are skipped, and a bundled models folder never leads to a prompt. An empty
// feature makes the packs' own names the subject of the message.
bool App::missing_model_packs(std::span<const std::string_view> files, std::string_view feature) {
    const std::filesystem::path& folder = ai_context.models_dir;
    if (ai::is_bundled_models_dir(folder)) return false;
    std::vector<std::string> missing;
    for (std::string_view id : model_catalog::packs_for_files(files)) {
        const model_catalog::ModelPack* pack = model_store.pack(id);
        if (pack && !pack->is_installed(folder)) missing.emplace_back(id);
    }
    if (missing.empty()) return false;
    const std::vector<std::string_view> ids(missing.begin(), missing.end());
    // The subject is built while missing still owns the ids, as the next line moves them into the
    // prompt.
    std::string subject = feature.empty() ? model_catalog::packs_phrase(ids) : std::string(feature);
    model_prompt = ModelPrompt{std::move(missing), std::move(subject)};
    return true;
}

std::optional<ModelPromptFace> App::model_prompt_face() {
    // A failure reported as status text can name a missing model file. It is turned into a prompt
    // here, and the text is cleared only if the prompt really opened, so other errors stay
    // readable.
    if (auto file = model_catalog::missing_file_in_error(status_text)) {
        const std::string_view name = *file;
        if (missing_model_packs(std::span(&name, 1), "")) status_text.clear();
    }
    if (!model_prompt) return std::nullopt;
    model_store.attach_context(wake_);
    const std::filesystem::path& folder = ai_context.models_dir;

    struct Offered {
        const model_catalog::ModelPack* pack;
        PackState state;
    };
    std::vector<Offered> offered;
    for (const std::string& id : model_prompt->packs)
        if (const model_catalog::ModelPack* pack = model_store.pack(id))
            offered.push_back({pack, model_store.pack_state(folder, *pack)});

    // Once every offered pack is installed the prompt closes itself. The recorded AI failures are
    // cleared before the recipe's inputs are asked for again, so that an earlier failure for want
    // of the model does not linger.
    if (std::ranges::all_of(offered, [](const Offered& o) { return o.state.kind == PackState::Kind::Installed; })) {
        const std::vector<std::string_view> ids(model_prompt->packs.begin(), model_prompt->packs.end());
        status_text = model_catalog::packs_phrase(ids) + " is ready. It runs on this computer.";
        model_prompt.reset();
        ai_failed.clear();
        ensure_recipe_inputs();
        return std::nullopt;
    }

    ModelPromptFace face;
    // Progress is weighted by bytes over all packs, installed ones included. With one pack of 100
    // MB installed and one of 300 MB half loaded, done is 100 + 150 of 400, a fraction of 0.625,
    // while to_download stays at the full 300.
    std::uint64_t to_download = 0, all = 0;
    double done = 0;
    std::vector<std::string_view> to_place;
    for (const Offered& o : offered) {
        const std::uint64_t bytes = model_store::pack_bytes(*o.pack);
        all += bytes;
        switch (o.state.kind) {
            case PackState::Kind::Installed: done += static_cast<double>(bytes); break;
            case PackState::Kind::Downloading: done += static_cast<double>(bytes) * o.state.fraction; break;
            case PackState::Kind::Failed:
                // The first failure in pack order is the one shown; later ones do not replace it.
                if (!face.failure) face.failure = o.state.error;
                break;
            default: break;
        }
        if (o.state.kind == PackState::Kind::Queued || o.state.kind == PackState::Kind::Downloading) face.busy = true;
        if (o.state.kind == PackState::Kind::Installed) continue;
        to_download += bytes;
        // Only packs that cannot be downloaded add names here. A single such name switches the
        // whole message below from a download offer to placing files by hand.
        if (!model_store.can_download(*o.pack, folder))
            for (std::string_view name : model_store::missing_files(*o.pack, folder)) to_place.push_back(name);
    }
    // Packs with no bytes at all count as complete, which also avoids dividing by zero.
    face.fraction = static_cast<float>(std::clamp(all == 0 ? 1.0 : done / static_cast<double>(all), 0.0, 1.0));
    const std::string size = model_catalog::size_text(to_download);
    if (to_place.empty()) {
        face.message = fmt::format("{} needs a {} download. It then runs on this computer.", model_prompt->feature, size);
    } else {
        face.message = fmt::format("{} needs {} of AI model files that this build cannot download.",
                                   model_prompt->feature, size);
        face.files_to_place =
            fmt::format("Put {} into the models folder; it then runs on this computer.", model_store::names_text(to_place));
    }
    face.folder = utf8_lossy(folder.native());
    return face;
}

void App::run_model_prompt_action(ModelPromptAction action) {
    switch (action) {
        case ModelPromptAction::Download:
            if (model_prompt) {
                // These views borrow the prompt's strings, so the prompt has to stay in place
                // until the call returns. It remains open afterwards, and model_prompt_face shows
                // the progress and closes it when the packs are installed.
                const std::vector<std::string_view> ids(model_prompt->packs.begin(), model_prompt->packs.end());
                model_store::start_downloads(model_store, ai_context.models_dir, ids);
            }
            break;
        case ModelPromptAction::ShowFolder: model_store::show_folder(ai_context.models_dir); break;
        case ModelPromptAction::Settings: settings_window_open = true; break;
        case ModelPromptAction::Dismiss: model_prompt.reset(); break;
        case ModelPromptAction::None: break;
    }
}

}  // namespace vantorel::ui
