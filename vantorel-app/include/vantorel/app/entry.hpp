#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/app/launch.hpp"

namespace vantorel::app {

// The catalog's folder: $XDG_DATA_HOME (else HOME/.local/share) joined with "Vantorel Studio
// Native", or ".vantorel-native" without either.
std::filesystem::path data_folder();
// The default catalog's settings file: $XDG_CONFIG_HOME (else HOME/.config), "Vantorel Studio
// Native/app-settings.json"; none without either.
std::optional<std::filesystem::path> default_settings_file();

// The window's start options from the arguments (the program path first), with the catalog and
// models folder already worked out.
ui::LaunchOptions launch_options(std::span<const std::string> args, std::filesystem::path catalog,
                                 std::filesystem::path models);

// The window's device request for an adapter (its description and limits): the toolkit's default
// request on OpenGL; on another back end WebGPU's default limits, with the largest 1D and 2D
// textures raised to the adapter's own when above 8192 and the largest buffer to the adapter's
// own when above 268435456 bytes.
gpu::DeviceDescriptor device_descriptor(const gpu::AdapterInfo& info, const gpu::Limits& adapter_limits,
                                        gpu::DeviceDescriptor default_request);
gpu::DeviceDescriptor device_descriptor(const gpu::Adapter& adapter);

// The program: the command line road when an argument is "cli"; returns the exit status.
int run_main(const std::vector<std::string>& args);

}  // namespace vantorel::app
