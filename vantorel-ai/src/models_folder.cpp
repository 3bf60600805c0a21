/*
 * Chooses the folder that models are loaded from. startup_models_dir prefers an explicit option
 * and otherwise asks models_dir, which tries the places in order and falls back to a path that may
 * not exist yet.
 */
#include "vantorel/ai/models_folder.hpp"

#include <cstdlib>
#include <system_error>

#include "vantorel/contract/user_folders.hpp"

namespace fs = std::filesystem;

namespace vantorel::ai {

namespace {

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// False for a missing or unreadable folder as well as for an empty one.
bool lists_an_entry(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    return !ec && entries != fs::directory_iterator{};
}

std::optional<fs::path> executable_folder(const std::optional<fs::path>& executable) {
    if (!executable || !executable->has_parent_path()) return std::nullopt;
    return executable->parent_path();
}

}  // namespace

std::optional<fs::path> user_models_dir() {
    if (auto data = user_folders::data_folder()) return *data / "models";
    if (const char* appdata = std::getenv("APPDATA")) return fs::path(appdata) / user_folders::kProgramFolder / "models";
    return std::nullopt;
}

// The marker file BUNDLED tells a shipped folder from any other folder named models.
bool is_bundled_models_dir(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "BUNDLED", ec);
}

std::optional<fs::path> shipped_models_dir(const std::optional<fs::path>& executable) {
    auto folder = executable_folder(executable);
    if (!folder) return std::nullopt;
    for (const fs::path& candidate : {*folder / "../Resources/models", *folder / "models"})
        if (is_bundled_models_dir(candidate)) return candidate;
    return std::nullopt;
}

// Shipped models win, then a user folder with something in it, then `models` in the working
// directory, then an unmarked Resources folder. An empty user folder must not hide the later
// places, yet it is the answer when they fail too.
fs::path models_dir(const std::optional<fs::path>& executable) {
    if (auto shipped = shipped_models_dir(executable)) return *shipped;
    auto user = user_models_dir();
    if (user && lists_an_entry(*user)) return *user;
    if (is_folder("models")) return "models";
    if (auto folder = executable_folder(executable)) {
        fs::path resources = *folder / "../Resources/models";
        if (is_folder(resources)) return resources;
    }
    return user ? *user : fs::path("models");
}

fs::path startup_models_dir(const std::optional<fs::path>& models_option, const std::optional<fs::path>& executable) {
    // An empty option counts as none given.
    if (models_option && !models_option->empty()) return *models_option;
    return models_dir(executable);
}

}  // namespace vantorel::ai
