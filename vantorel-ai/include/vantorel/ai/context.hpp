#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "vantorel/ai/error.hpp"

namespace vantorel::ai {

// What every AI operation receives; built by the caller for each job.
struct AiContext {
    std::filesystem::path models_dir;
    // The ONNX Runtime environment existed when the context was built.
    bool runtime_ready = false;
    // Why the runtime is not ready, as the runtime search said; empty when ready or unknown.
    std::string runtime_problem;

    // The runtime is started by the first model run (`model_path`), not before: work without
    // a model never loads it.
    bool start_on_demand = false;

    // A context for the models folder after init_onnx_runtime.
    static AiContext with_runtime(std::filesystem::path models_dir);
    // A context for the models folder whose runtime starts when a model first runs.
    static AiContext on_demand(std::filesystem::path models_dir);

    // True when the models folder joined with the name exists, whatever its kind.
    bool has_model(std::string_view file_name) const;

    // AiError::Runtime with the runtime problem, or "ONNX Runtime library not initialized".
    AiError runtime_error() const;

    // The model file's path for a model run: the runtime error when the runtime is not ready
    // (on demand: after starting it), else "missing model file: <name>" when the file is absent.
    std::expected<std::filesystem::path, AiError> model_path(std::string_view file_name) const;

    bool operator==(const AiContext&) const = default;
};

}  // namespace vantorel::ai
