#pragma once

// The small settings file of the window, "app-settings.json" beside the catalog.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/contract/json.hpp"

namespace vantorel::ui {

// "app-settings.json" in the catalog's folder: one JSON object whose unknown keys are kept.
struct AppSettings {
    // The file beside the catalog ("." when the catalog path has no folder part).
    static std::filesystem::path path_for(const std::filesystem::path& catalog);
    // The object; empty when the file is missing or is not one JSON object.
    static json::Object load(const std::filesystem::path& path);
    // Sets "updates" and writes the whole object back (pretty, keys in byte order) through a
    // temporary file; a file that does not read as one object is kept aside first. The error text.
    static std::optional<std::string> set_updates(const std::filesystem::path& path, bool on);
    // "updates": true unless it is the boolean false.
    static bool updates_on(const json::Object& settings);
    // "site" when it holds an accepted site address.
    static std::optional<std::string> site(const json::Object& settings);
};

// One JSON object with nothing but white space after it.
std::optional<json::Object> read_json_object(std::string_view text);

}  // namespace vantorel::ui
