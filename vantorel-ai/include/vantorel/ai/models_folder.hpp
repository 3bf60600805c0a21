#pragma once

// The models folder: where the ".onnx" files of the AI features lie.

#include <filesystem>
#include <optional>

namespace vantorel::ai {

// The user's data folder of the program (user_folders::data_folder: under $XDG_DATA_HOME or
// HOME/.local/share), or else APPDATA joined with "Vantorel Studio Native", then "models"; none
// when there is neither.
std::optional<std::filesystem::path> user_models_dir();

// True when "BUNDLED" inside the folder is a regular file: a folder shipped with the program,
// for which nothing is ever downloaded.
bool is_bundled_models_dir(const std::filesystem::path& folder);

// With D the executable's folder: D/../Resources/models when it is bundled, else D/models when it
// is bundled; none otherwise or without the executable's path.
std::optional<std::filesystem::path> shipped_models_dir(const std::optional<std::filesystem::path>& executable);

// The models folder of the running executable, first match: the shipped folder; the user models
// folder when it lists at least one entry; "models" in the current folder when it is a folder;
// D/../Resources/models when it is a folder; else the user models folder even when empty or
// missing, or "models" when there is none. Never fails; the folder need not exist.
std::filesystem::path models_dir(const std::optional<std::filesystem::path>& executable);

// The models folder of a program start: the --models option when given and not empty, else
// models_dir of the executable.
std::filesystem::path startup_models_dir(const std::optional<std::filesystem::path>& models_option,
                                         const std::optional<std::filesystem::path>& executable);

}  // namespace vantorel::ai
