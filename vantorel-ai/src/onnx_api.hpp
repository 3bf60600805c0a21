#pragma once

// The ONNX Runtime C API behind OnnxRuntime, for the code of this library only.

#include <onnxruntime_c_api.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/ai/runtime.hpp"

namespace vantorel::ai {

struct OnnxRuntimeAccess {
    static std::unique_ptr<OnnxRuntime> make(const OrtApi* api, OrtEnv* env, std::string version,
                                             std::filesystem::path library_path) {
        return std::unique_ptr<OnnxRuntime>(new OnnxRuntime(api, env, std::move(version), std::move(library_path)));
    }
    static const OrtApi& api(const OnnxRuntime& runtime) { return *static_cast<const OrtApi*>(runtime.api_); }
    static OrtEnv* env(const OnnxRuntime& runtime) { return static_cast<OrtEnv*>(runtime.env_); }
};

// The number after the first point of a version text ("1.29.0" gives 29); none when there is no
// such number.
std::optional<unsigned> onnx_minor_version(std::string_view version);

}  // namespace vantorel::ai
