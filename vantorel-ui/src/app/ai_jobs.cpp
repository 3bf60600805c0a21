// The App's object clicks and AI tool runs: each starts one worker that answers on the job channel.
#include <array>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "app/workers.hpp"
#include "vantorel/engine/geometry.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/views/masks/erase_object.hpp"

namespace vantorel::ui {

namespace {

constexpr std::string_view kFinding = "Finding the object…";

// The loaded picture while it is the open photo's.
std::shared_ptr<const codecs::Picture> open_picture_of(const App& app) {
    if (!app.shown_picture || !app.open_photo_id || app.shown_picture->first != *app.open_photo_id) return nullptr;
    return app.shown_picture->second;
}

// A point of the shown (cropped, turned) photo as fractions of the source picture.
std::array<float, 2> to_source(const App& app, float x, float y) {
    if (!app.shown_picture || !app.shown_picture->second) return {x, y};
    const codecs::Picture& picture = *app.shown_picture->second;
    return engine::geometry::out_to_source(app.recipe.geometry, picture.width, picture.height, {x, y});
}

std::shared_ptr<const ai::SamEmbedding> cached_embedding(const App& app, std::int64_t photo) {
    return app.sam_cache && app.sam_cache->first == photo ? app.sam_cache->second : nullptr;
}

// Shows the busy text and starts the worker; when no thread can be started the text goes again,
// the toast says why after `failure`, and false comes back.
bool start_job(App& app, std::string text, const BusyWork& busy, std::function<void()> work, WorkerFailure failed,
               std::string_view failure) {
    app.set_busy(std::move(text), busy);
    try {
        app.spawn_worker(std::move(work), std::move(failed));
    } catch (const std::system_error& e) {
        app.settle_busy(busy);
        app.status_text = std::string(failure) + e.what();
        return false;
    }
    return true;
}

}  // namespace

void App::start_object_mask(float x, float y, bool include) {
    const auto [sx, sy] = to_source(*this, x, y);
    if (!mask_part) return;
    MaskNode* node = recipe.find_mask_node(*mask_part);
    auto* object = node ? std::get_if<MaskShape::Object>(&node->shape.shape) : nullptr;
    if (!object) {
        edit.clicking_object = false;
        return;
    }
    views::erase_object::add_object_click(object->points, sx, sy, include);
    std::shared_ptr<const codecs::Picture> picture = open_picture_of(*this);
    if (!picture) return;
    const std::int64_t photo = *open_photo_id;
    workers::ObjectMaskJob job{ai_context,       object->points, std::move(picture), cached_embedding(*this, photo),
                               photo,            *mask_part,     {}};
    job.output = workers::ai_results_dir(catalog.path()) / workers::object_mask_name(photo, job.part, workers::result_ms());
    auto failed = [tx = job_tx, photo, part = job.part, clicks = job.clicks](const std::string& text) {
        tx.send(job::ObjectMask{photo, part, clicks, std::unexpected(text)});
    };
    if (start_job(*this, std::string(kFinding), {BusyWork::Kind::ObjectMask, photo, {}},
                  [tx = job_tx, job = std::move(job)]() mutable { workers::object_mask_worker(tx, std::move(job)); },
                  std::move(failed), "Object mask unavailable: "))
        ++object_masks_running;
}

void App::start_erase_object(float x, float y, bool exclude) {
    const auto [sx, sy] = to_source(*this, x, y);
    std::shared_ptr<const codecs::Picture> picture = open_picture_of(*this);
    if (!picture) return;
    const std::int64_t photo = *open_photo_id;
    workers::EraseObjectJob job{ai_context, std::move(picture), cached_embedding(*this, photo), photo, {sx, sy}, exclude};
    auto failed = [tx = job_tx, photo, exclude](const std::string& text) {
        tx.send(job::ObjectErase{photo, exclude, std::unexpected(text)});
    };
    // The erase tool's selection has a busy text of its own: an object mask's result leaves it.
    start_job(*this, std::string(kFinding), {BusyWork::Kind::ObjectMask, photo, "erase"},
              [tx = job_tx, job = std::move(job)]() mutable { workers::erase_object_worker(tx, std::move(job)); },
              std::move(failed), "Object selection unavailable: ");
}

void App::run_ai_model(std::string_view tool, json::Object params) {
    if (!shown_picture || !shown_picture->second) {
        status_text = "Open a photo first.";
        return;
    }
    const std::int64_t photo = shown_picture->first;
    workers::AiToolJob job{ai_context, std::string(tool), {}, std::nullopt, std::move(params), shown_picture->second, photo};
    job.output = workers::ai_results_dir(catalog.path()) / workers::ai_result_name(photo, tool, workers::result_ms());
    // "restore" works on the picture it is shown; the others read the photo's file at full size.
    if (tool == "erase" || tool == "aidenoise" || tool == "aisharpen") {
        const catalog::PhotoRecord* row = open_photo_id ? photo_row(*open_photo_id) : nullptr;
        if (row && row->id == photo) job.source = std::filesystem::path(row->path);
    }
    const std::string id = job.tool;
    ai_tools_running.insert(id);
    auto failed = [tx = job_tx, id](const std::string& text) { tx.send(job::AiResult{id, std::unexpected(text)}); };
    if (!start_job(*this, "Running the AI model on this photo…", {BusyWork::Kind::AiTool, 0, id},
                   [tx = job_tx, job = std::move(job)]() mutable { workers::ai_tool_worker(tx, std::move(job)); },
                   std::move(failed), "AI run failed: "))
        ai_tools_running.erase(id);
}

}  // namespace vantorel::ui
