#pragma once

// ONNX Runtime is not linked: its shared library is loaded at run time, once per process, from
// places beside the executable or by bare name through the system loader.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/ai/error.hpp"

namespace vantorel::ai {

// The loaded ONNX Runtime library and its runtime environment.
class OnnxRuntime {
public:
    ~OnnxRuntime();  // releases the environment; the library stays loaded
    OnnxRuntime(const OnnxRuntime&) = delete;
    OnnxRuntime& operator=(const OnnxRuntime&) = delete;

    // The library's own version text ("1.29.0").
    const std::string& version() const { return version_; }
    // The file the system loader opened.
    const std::filesystem::path& library_path() const { return library_path_; }

private:
    friend struct OnnxRuntimeAccess;
    OnnxRuntime(const void* api, void* env, std::string version, std::filesystem::path library_path)
        : api_(api), env_(env), version_(std::move(version)), library_path_(std::move(library_path)) {}

    const void* api_;  // the library's function table
    void* env_;        // the environment
    std::string version_;
    std::filesystem::path library_path_;
};

// This process's executable as the operating system reports it; none when it cannot tell.
std::optional<std::filesystem::path> executable_path();

// The library files to try, in order: with D the folder of an absolute executable path,
// D/../Frameworks, D and D/lib, each joined with "libonnxruntime.dylib",
// "libonnxruntime.1.31.1.dylib", "libonnxruntime.so", "libonnxruntime.so.1.31.1" and
// "onnxruntime.dll"; then the bare names "libonnxruntime.dylib", "libonnxruntime.so" and
// "onnxruntime.dll". Nothing relative to the current folder.
std::vector<std::filesystem::path> runtime_library_candidates(const std::optional<std::filesystem::path>& executable);

// Tries the candidates in order and creates the environment with the first library that loads.
// An absolute candidate is tried when it exists; a bare file name goes to the system loader (which
// does not look in the current folder); any other relative path is never loaded. A library whose
// minor version is 16 or less, or that lacks the API version this program is built for, is passed
// over. The error (AiError::Runtime) says why nothing could be used.
std::expected<std::unique_ptr<OnnxRuntime>, AiError> load_onnx_runtime(
    std::span<const std::filesystem::path> candidates);

// The process-wide runtime: the first call runs the search over the candidates of this
// executable, concurrent callers wait for it, and every later call gives the same answer. The
// runtime lives until the process ends; a failed search is not repeated.
std::expected<const OnnxRuntime*, AiError> init_onnx_runtime();

}  // namespace vantorel::ai
