// The export queue's worker: one thread per job, its photos one after the other.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "vantorel/ai/context.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/export/export_queue.hpp"

namespace vantorel::ui::export_queue {

namespace {

void append_failure(ExportLog& log, std::string name, std::string message) {
    std::lock_guard lock(log.mutex);
    log.entries.emplace_back(std::move(name), std::move(message));
}

// Where the photo goes: the fixed path, else a free name in the folder.
std::expected<std::filesystem::path, std::string> output_path(const ExportJob& job, const std::string& file_name,
                                                              std::string_view extension,
                                                              std::set<std::string>& used) {
    if (job.fixed_path) return *job.fixed_path;
    return unique_output_path(job.out_dir, file_name, extension, used);
}

// Names, renders and places the photo at `index` of the job: the path written or the failure.
std::expected<std::filesystem::path, std::string> export_one(const ExportJob& job, engine::Engine& engine,
                                                             const ai::AiContext& ai, const ExportJobItem& item,
                                                             std::size_t index, std::set<std::string>& used) {
    const catalog::PhotoRecord& record = item.record;
    const std::string extension(codecs::is_video_path(record.path) ? "mp4" : file_extension(job.options.format));
    auto name = file_name_for(job.options, record, index, extension);
    if (!name) return std::unexpected(std::move(name.error()));
    auto output = output_path(job, *name, extension, used);
    if (!output) return std::unexpected(std::move(output.error()));
    ExportOptions options = export_options_for_photo(job.options, record);
    // The writer puts the packet into the file before it is moved into place.
    if (auto packet = job.xmp.find(record.id); packet != job.xmp.end()) options.xmp_packet = packet->second;
    return render_photo_to_file(engine, record.path, item.recipe, *output, options, ai, job.assets, job.hevc,
                                *job.cancel, job.collision);
}

}  // namespace

std::string export_title(std::size_t count, ExportFormat format) {
    std::string extension(file_extension(format));
    std::ranges::transform(extension, extension.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
    return fmt::format("Export {} {} as {}", count, count == 1 ? "photo" : "photos", extension);
}

std::size_t running_tasks(const std::vector<ExportTask>& tasks) {
    return static_cast<std::size_t>(std::ranges::count_if(tasks, &ExportTask::running));
}

void share_task(ExportJob& job, const ExportTask& task) {
    job.done = task.done;
    job.log = task.log;
    job.cancel = task.cancel;
    job.finished = task.finished;
}

void run_export_job(ExportJob job) {
    // Whatever ends the loop, the task stops counting as running.
    struct Finish {
        std::atomic<bool>& finished;
        ~Finish() { finished.store(true); }
    } finish{*job.finished};

    engine::Engine engine = engine::Engine::new_(job.device, job.queue);
    // The runtime starts with the first model a recipe runs, as in every other export.
    const ai::AiContext ai = ai::AiContext::on_demand(job.models_dir);
    std::set<std::string> used;
    for (std::size_t i = 0; i < job.photos.size(); ++i) {
        if (job.cancel->load()) break;
        const ExportJobItem& item = job.photos[i];
        auto written = export_one(job, engine, ai, item, i, used);
        if (written) {
            if (job.notify && job.sender) (void)job.sender->send(job::Saved{*written});
        } else {
            append_failure(*job.log, item.record.name, std::move(written.error()));
        }
        job.done->fetch_add(1);
    }
}

}  // namespace vantorel::ui::export_queue
