#pragma once

// The stand-in ONNX models that testing/make_models.py writes into the build tree.

#include <filesystem>
#include <string_view>

namespace vantorel::testing {

// The stand-in model of that name ("two_outputs.onnx").
std::filesystem::path stand_in_model(std::string_view name);

// Copies the stand-in into the folder under the given file name and returns the copy's path.
std::filesystem::path copy_stand_in(std::string_view name, const std::filesystem::path& folder,
                                    std::string_view file_name);

}  // namespace vantorel::testing
