/*
 * Works out where a program's per-user data and configuration live, from the XDG environment
 * variables or else from fixed places under HOME. The result is nullopt when neither source is
 * usable, and that passes unchanged through the functions that append the program's own folder.
 */
#include "vantorel/contract/user_folders.hpp"

#include <cstdlib>

#include "vantorel/contract/utf8.hpp"

namespace vantorel::user_folders {

namespace {

std::optional<std::filesystem::path> base(const char* variable, std::string_view under_home) {
    const char* set = std::getenv(variable);
    // A relative value such as "data" counts as unset, so the HOME fallback is tried.
    if (set && *set == '/' && is_valid_utf8(set)) return std::filesystem::path(set);
    const char* home = std::getenv("HOME");
    if (!home || !*home || !is_valid_utf8(home)) return std::nullopt;
    return std::filesystem::path(home) / under_home;
}

std::optional<std::filesystem::path> program_folder(std::optional<std::filesystem::path> base) {
    if (!base) return std::nullopt;
    return *base / kProgramFolder;
}

}  // namespace

std::optional<std::filesystem::path> data_home() { return base("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> config_home() { return base("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> data_folder() { return program_folder(data_home()); }
std::optional<std::filesystem::path> config_folder() { return program_folder(config_home()); }

}  // namespace vantorel::user_folders
