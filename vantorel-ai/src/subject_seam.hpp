#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <vector>

#include "vantorel/ai/error.hpp"
#include "vantorel/ai/sessions.hpp"

namespace vantorel::ai::subject_seam {

// The subject model's GPU attempt: a build with the GPU flag and one run of the input.
using GpuRun = std::function<std::expected<sessions::Output, AiError>(const std::filesystem::path& model,
                                                                      std::vector<float> input)>;

// Test seam: replaces the GPU attempt; an empty function restores the real one.
void set_gpu_run(GpuRun run);

}  // namespace vantorel::ai::subject_seam
