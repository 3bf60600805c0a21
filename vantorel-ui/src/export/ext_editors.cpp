#include "vantorel/ui/export/ext_editors.hpp"

#include <atomic>

#include "vantorel/ai/context.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/export/export_queue.hpp"

namespace vantorel::ui::ext_editors {

void prepare_worker(PrepareJob job, const Sender<PreparedFile>& sender) {
    engine::Engine engine = engine::Engine::new_(job.device, job.queue);
    const ai::AiContext ai = ai::AiContext::on_demand(job.models_dir);  // started by a model run only
    const std::atomic<bool> cancel{false};
    // The prepared path is the editor's own copy: an earlier one of the same name is replaced.
    auto written = export_queue::render_photo_to_file(engine, job.source, job.recipe, job.prepared_path, job.options,
                                                      ai, job.assets, false, cancel, export_queue::Collision::Replace);
    PreparedFile file{std::move(written), job.photo, job.editor};
    sender.send(std::move(file));
}

}  // namespace vantorel::ui::ext_editors
