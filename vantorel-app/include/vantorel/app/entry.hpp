#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/ui/app/launch.hpp"

namespace vantorel::app {

// HOME/"Library/Application Support/Vantorel Studio Native", or ".vantorel-native" without HOME.
std::filesystem::path data_folder();

// The window's start options from the arguments (the program path first), with the catalog and
// models folder already worked out.
ui::LaunchOptions launch_options(std::span<const std::string> args, std::filesystem::path catalog,
                                 std::filesystem::path models);

// The program: the command line road when an argument is "cli"; returns the exit status.
int run_main(const std::vector<std::string>& args);

}  // namespace vantorel::app
