#pragma once

// The window's start options, built by the program entry from its arguments.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::ui {

// The view the window shows; any other stored value shows the welcome screen.
enum class ViewMode : std::uint8_t { Welcome = 0, Library = 1, Edit = 2, Compare = 3, Merge = 4, People = 5, Duplicates = 6 };

struct LaunchOptions {
    std::filesystem::path catalog;
    // The settings file; none: "app-settings.json" beside the catalog.
    std::optional<std::filesystem::path> settings;
    std::filesystem::path models;
    std::vector<std::filesystem::path> files;  // existing photo files, canonical where resolvable
    std::optional<std::filesystem::path> import;
    std::optional<std::string> photo;      // a photo's file name
    std::optional<std::string> open_tool;  // a tool id
    std::optional<std::filesystem::path> screenshot;
    bool demo_edit = false;
    bool dark = true;
    bool crop = false;
    bool mask_overlay = false;
    bool coach = false;
    bool export_ = false;
    ViewMode view = ViewMode::Library;
};

}  // namespace vantorel::ui
