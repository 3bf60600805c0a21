#pragma once

// The hand-off of a photo to an external editor: the App's state of it, and the worker that renders
// the file the editor opens.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vantorel/codecs/assets.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/app/channel.hpp"

namespace vantorel::ui::ext_editors {

// The outcome of one hand-off render.
struct PreparedFile {
    std::expected<std::filesystem::path, std::string> result;  // the prepared file, or why it was not made
    std::int64_t photo = 0;
    std::size_t editor = 0;  // the editor's position in the list when the hand-off was asked for
};

// The App's hand-off state: the editors it offers and the files prepared for them, which the
// hand-off workers send on the App's channel and the frame's drain appends.
struct EditorState {
    std::vector<Editor> editors;
    std::vector<PreparedFile> prepared;  // emptied by the pump
};

// Everything one hand-off needs, moved into its thread.
struct PrepareJob {
    std::shared_ptr<gpu::Device> device;  // the window's device: the thread renders on a context shared with it
    std::shared_ptr<gpu::Queue> queue;
    std::filesystem::path models_dir;
    std::filesystem::path source;
    Recipe recipe;
    std::filesystem::path prepared_path;
    ExportOptions options;
    codecs::assets::RenderAssets assets;
    std::int64_t photo = 0;
    std::size_t editor = 0;
};

// Renders the photo into the prepared path on an engine of its own and sends the PreparedFile
// (dropped when nobody listens).
void prepare_worker(PrepareJob job, const Sender<PreparedFile>& sender);

}  // namespace vantorel::ui::ext_editors
