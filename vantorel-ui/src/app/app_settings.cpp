/*
 * Reads and writes the small JSON settings file that lies beside the catalog, or at a path given
 * at launch. Loading never fails: a missing or unreadable file counts as empty settings, and each
 * reader then falls back to its own default.
 */
#include "vantorel/ui/app/app_settings.hpp"

#include "vantorel/contract/files.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/online/site_pages.hpp"
#include "vantorel/ui/online/updates.hpp"

namespace vantorel::ui {

std::optional<json::Object> read_json_object(std::string_view text) {
    // Valid JSON that is not an object, such as [1], is refused like broken text. The object is
    // returned as a copy because the pointer leads into the local value.
    auto value = json::parse(text);
    if (!value) return std::nullopt;
    const json::Object* object = value->as_object();
    if (object == nullptr) return std::nullopt;
    return *object;
}

std::filesystem::path AppSettings::path_for(const std::filesystem::path& catalog) {
    const std::filesystem::path folder = catalog.parent_path();
    // A bare file name has no parent, so "a.db" gives "./app-settings.json", while "x/a.db" gives
    // "x/app-settings.json".
    return (folder.empty() ? std::filesystem::path(".") : folder) / "app-settings.json";
}

json::Object AppSettings::load(const std::filesystem::path& path) {
    const std::optional<std::string> text = files::read_file(path);
    if (!text) return {};
    return read_json_object(*text).value_or(json::Object{});
}

std::optional<std::string> AppSettings::set_updates(const std::filesystem::path& path, bool on) {
    // Starting from the stored settings keeps the other keys, such as the site, when the file is
    // rewritten.
    json::Object settings = load(path);
    settings.insert_or_assign("updates", on);
    auto saved = files::save_settings_file(path, settings_map_to_pretty_json(settings),
                                           [](std::string_view text) { return read_json_object(text).has_value(); });
    if (!saved) return saved.error();
    return std::nullopt;
}

bool AppSettings::updates_on(const json::Object& settings) {
    const json::Value* value = settings.find("updates");
    const bool* flag = value == nullptr ? nullptr : value->as_bool();
    // Updates are on unless the file holds the boolean false; a missing key or a value of another
    // type counts as on.
    return flag == nullptr || *flag;
}

std::optional<std::string> AppSettings::site(const json::Object& settings) {
    const json::Value* value = settings.find("site");
    const std::string* text = value == nullptr ? nullptr : value->as_string();
    if (text == nullptr || !is_site_address(*text)) return std::nullopt;
    return *text;
}

void App::open_download_page() {
    if (auto error = open_url(site + "/download")) status_text = "The download page could not be opened: " + *error;
}

std::filesystem::path App::settings_path() const {
    return settings_file ? *settings_file : AppSettings::path_for(catalog.path());
}

}  // namespace vantorel::ui
