/*
 * Finds model files in one directory and makes sure ONNX Runtime is started before a path is
 * handed out, either when the context is made or at the first request for a model.
 */
#include "vantorel/ai/context.hpp"

#include <system_error>

#include "vantorel/ai/runtime.hpp"

namespace fs = std::filesystem;

namespace vantorel::ai {

AiContext AiContext::with_runtime(fs::path models_dir) {
    auto runtime = init_onnx_runtime();
    AiContext context{std::move(models_dir), runtime.has_value(), {}};
    if (!runtime) context.runtime_problem = runtime.error().text();
    return context;
}

AiContext AiContext::on_demand(fs::path models_dir) {
    AiContext context{std::move(models_dir), false, {}};
    context.start_on_demand = true;
    return context;
}

bool AiContext::has_model(std::string_view file_name) const {
    // With the error code overload, a directory that cannot be read counts as a missing model
    // instead of throwing.
    std::error_code ec;
    return fs::exists(models_dir / file_name, ec);
}

AiError AiContext::runtime_error() const {
    return AiError::runtime(runtime_problem.empty() ? "ONNX Runtime library not initialized" : runtime_problem);
}

// The runtime is checked before the file, so its error wins when both are missing. Being const,
// this never sets runtime_ready, and an on-demand context calls init_onnx_runtime each time.
std::expected<fs::path, AiError> AiContext::model_path(std::string_view file_name) const {
    if (!runtime_ready) {
        if (!start_on_demand) return std::unexpected(runtime_error());
        if (auto runtime = init_onnx_runtime(); !runtime) return std::unexpected(runtime.error());
    }
    if (!has_model(file_name)) return std::unexpected(AiError::missing_model(std::string(file_name)));
    return models_dir / file_name;
}

}  // namespace vantorel::ai
