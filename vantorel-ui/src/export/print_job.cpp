// The print job: the listed photos developed at their cells' resolution into one PDF contact sheet.

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "export/render_steps.hpp"
#include "vantorel/ai/context.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/lib.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/views/export/print_ui.hpp"

namespace vantorel::ui::print_ui {

namespace {

namespace fs = std::filesystem;

void append_failure(export_queue::ExportLog& log, std::string name, std::string message) {
    std::lock_guard lock(log.mutex);
    log.entries.emplace_back(std::move(name), std::move(message));
}

// The photo at full size: a video's still frame, else as the export decodes it (camera raw, or a
// still whose 8-bit samples stay bytes until the GPU linearises them).
std::expected<codecs::Picture, std::string> decode_for_print(const fs::path& path) {
    if (!codecs::is_video_path(path)) return export_queue::decode_source(path);
    auto picture = codecs::open_picture(path);
    if (!picture) return std::unexpected(picture.error().message());
    return std::move(*picture);
}

// The size a picture of the natural output size gets: reduced so that its long side is at most
// `long_side`, never enlarged; each side at least 1.
std::pair<std::uint32_t, std::uint32_t> print_size(std::pair<std::uint32_t, std::uint32_t> natural,
                                                   std::uint32_t long_side) {
    const double longest = std::max(std::max(natural.first, natural.second), 1u);
    const double s = std::min(long_side / longest, 1.0);
    const auto side = [&](std::uint32_t v) { return static_cast<std::uint32_t>(std::max(std::round(v * s), 1.0)); };
    return {side(natural.first), side(natural.second)};
}

// One photo developed at its cell's resolution and encoded as the PDF embeds it; the failure's text.
std::expected<codecs::pdf::EncodedPrintImage, std::string> render_item(engine::Engine& engine, const ai::AiContext& ai,
                                                                     const PrintJob& job, const PrintJobEntry& item,
                                                                     std::uint32_t long_side) {
    auto picture = decode_for_print(item.path);
    if (!picture) return std::unexpected(std::move(picture.error()));
    const engine::AssetRefs refs = engine::Engine::asset_refs(item.recipe);
    // The models read floats; 8-bit bytes otherwise go to the GPU as they are.
    if (!refs.planes.empty() || refs.landmarks) picture->decode_encoded8();
    engine::GpuAssetCache cache;
    export_queue::make_ai_inputs(engine, refs, *picture, ai, cache, export_queue::AiFailures::Silent);
    for (const auto& [kind, name] : refs.assets) (void)engine.load_asset(job.assets, kind, name, cache);

    engine::RenderTarget texture = engine.upload_picture(*picture);
    std::vector<float>().swap(picture->pixels);
    picture->encoded8.reset();
    engine::RenderOptions options;
    std::tie(options.width, options.height) =
        print_size(export_queue::render_size(texture.width, texture.height, item.recipe.geometry), long_side);
    options.full_long_side = std::max(picture->source_width, picture->source_height);
    const engine::RenderTarget display = engine.render(std::move(texture), picture->hdr, item.recipe, cache, options,
                                                       gpu::TextureFormat::Rgba8Unorm, false);
    engine.release_pool();
    auto bytes = engine.read_texture(display, 4);
    if (!bytes) return std::unexpected(bytes.error().message());
    auto encoded = codecs::pdf::encode_print_image({item.name, std::move(*bytes), display.width, display.height});
    if (!encoded) return std::unexpected(encoded.error().message());
    return std::move(*encoded);
}

}  // namespace

std::string print_title(std::size_t count) { return fmt::format("Print {} {}", count, count == 1 ? "photo" : "photos"); }

std::expected<void, std::string> open_in_viewer(const fs::path& pdf) {
    // The path is the viewer's one argument: no shell ever reads it.
    auto started = codecs::process::start_detached("xdg-open", {pdf.string()});
    if (!started) return std::unexpected(started.error().cause());
    return {};
}

void spawn_print_job(App& app, fs::path target, bool print) {
    if (!app.engine) return;
    export_queue::ExportTask task;
    PrintJob job;
    const BatchSource source{app.photos, app.catalog, app.open_photo_id, app.recipe};
    std::span<const PrintListEntry> rest = app.print_items;
    for (;;) {
        const std::span<const PrintListEntry> before = rest;
        auto next = recipe_for_print_next(rest, source);
        if (!next) break;
        ++task.total;
        if (*next) {
            job.items.push_back(std::move(**next));
            continue;
        }
        // The entry taken last is the one whose edits could not be read: it is not printed.
        task.log->entries.emplace_back(before[before.size() - rest.size() - 1].name, std::move(next->error()));
        task.done->fetch_add(1);
    }
    if (task.total == 0) return;
    task.title = print_title(task.total);

    job.models_dir = app.ai_context.models_dir;
    job.assets = app.render_assets;
    job.target = std::move(target);
    job.layout = app.print_layout.page_layout();
    job.device = app.engine->device_handle();
    job.queue = app.engine->queue_handle();
    job.done = task.done;
    job.log = task.log;
    job.cancel = task.cancel;
    job.finished = task.finished;
    job.print = print;
    app.tasks.push_back(std::move(task));
    app.tasks_window_open = true;
    if (job.items.empty()) {
        job.finished->store(true);
        return;
    }
    app.spawn_worker([job = std::move(job)]() mutable { run_print_job(std::move(job)); });
}

void run_print_job(PrintJob job) {
    // Whatever ends the job, the task stops counting as running.
    struct Finish {
        std::atomic<bool>& finished;
        ~Finish() { finished.store(true); }
    } finish{*job.finished};

    engine::Engine engine = engine::Engine::new_(job.device, job.queue);
    const ai::AiContext ai = ai::AiContext::on_demand(job.models_dir);
    const std::uint32_t long_side = codecs::pdf::print_long_side(job.layout);
    // Only the encoded pictures stay until the PDF is written.
    std::vector<codecs::pdf::EncodedPrintImage> pictures;
    for (const PrintJobEntry& item : job.items) {
        if (job.cancel->load()) return;
        auto picture = render_item(engine, ai, job, item, long_side);
        if (picture) pictures.push_back(std::move(*picture));
        else append_failure(*job.log, item.name, std::move(picture.error()));
        job.done->fetch_add(1);
    }
    if (job.cancel->load() || pictures.empty()) return;
    const std::string target = catalog::path_text(job.target);
    if (auto written = codecs::pdf::write_encoded_print_pdf(job.target, pictures, job.layout); !written) {
        append_failure(*job.log, target, written.error().message());
        return;
    }
    if (!job.print) return;
    if (auto opened = open_in_viewer(job.target); !opened) append_failure(*job.log, target, std::move(opened.error()));
}

}  // namespace vantorel::ui::print_ui
