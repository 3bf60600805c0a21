#pragma once

// The user's folders of the program on Linux, after the XDG base directory conventions: data (the
// catalog and the models) under $XDG_DATA_HOME, settings under $XDG_CONFIG_HOME.

#include <filesystem>
#include <optional>
#include <string_view>

namespace vantorel::user_folders {

// The program's folder name inside each base folder.
inline constexpr std::string_view kProgramFolder = "Vantorel Studio Native";

// $XDG_DATA_HOME when it is an absolute, valid UTF-8 path (relative values are ignored, as the
// conventions say), else HOME/.local/share; none without a valid HOME.
std::optional<std::filesystem::path> data_home();
// $XDG_CONFIG_HOME, else HOME/.config, by the same rule.
std::optional<std::filesystem::path> config_home();

// data_home()/"Vantorel Studio Native": the catalog's and the models' folder.
std::optional<std::filesystem::path> data_folder();
// config_home()/"Vantorel Studio Native": the settings' folder.
std::optional<std::filesystem::path> config_folder();

}  // namespace vantorel::user_folders
