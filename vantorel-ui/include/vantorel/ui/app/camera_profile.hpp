#pragma once

// A ".dcp" camera profile chosen by the user for the open recipe: the file checked and read,
// and the texts its import reports with.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantorel::ui {

inline constexpr std::string_view kImportProfileTitle = "Import camera profile (.dcp)";
inline constexpr std::string_view kProfileFilterName = "DNG Camera Profile";

// What the recipe stores of a readable profile file: its absolute path and its name.
struct ChosenProfile {
    std::string asset;
    std::string name;
    bool operator==(const ChosenProfile&) const = default;
};

// The file must be a regular ".dcp" file (any case) of at most the asset size cap that the
// profile reader accepts; otherwise "Could not read {path}: {error}" with the reader's error.
std::expected<ChosenProfile, std::string> read_chosen_profile(const std::filesystem::path& path);

// "Applied camera profile “{name}”."
std::string applied_profile_text(std::string_view name);

}  // namespace vantorel::ui
