#pragma once

// The hand-off of a photo to an external editor: the process-wide state the hand-off shares
// between threads, and the worker that renders the file the editor opens.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vantorel/codecs/assets.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/gpu/gpu.hpp"

namespace vantorel::ui::ext_editors {

// The outcome of one hand-off render.
struct PreparedFile {
    std::expected<std::filesystem::path, std::string> result;  // the prepared file, or why it was not made
    std::int64_t photo = 0;
    std::size_t editor = 0;  // the editor's position in the list when the hand-off was asked for
};

// Shared by the UI thread and the hand-off threads, behind one process-wide lock.
struct EditorState {
    std::vector<Editor> editors;
    std::vector<PreparedFile> prepared;  // appended by hand-off threads, emptied by the pump
};

// The state with its lock held for as long as this lives; the state is made empty on first use.
class LockedEditorState {
public:
    LockedEditorState();
    EditorState& operator*() { return *state_; }
    EditorState* operator->() { return state_; }

private:
    std::unique_lock<std::mutex> lock_;
    EditorState* state_;
};
inline LockedEditorState lock_state() { return {}; }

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

// Renders the photo into the prepared path on an engine of its own and pushes the PreparedFile.
void prepare_worker(PrepareJob job);

}  // namespace vantorel::ui::ext_editors
