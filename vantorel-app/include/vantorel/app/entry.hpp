#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::app {

// HOME/"Library/Application Support/Vantorel Studio Native", or ".vantorel-native" without HOME.
std::filesystem::path data_folder();

// The program: the command line road when an argument is "cli"; returns the exit status.
int run_main(const std::vector<std::string>& args);

}  // namespace vantorel::app
