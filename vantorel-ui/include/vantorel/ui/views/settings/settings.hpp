#pragma once

// The Settings window's column: performance and theme, metadata, catalog backups, external editors,
// automation (agents), updates, privacy and about; the snippets an assistant is connected with; and opening web pages.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/ui/online/model_store.hpp"
#include "vantorel/ui/online/site_pages.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {

class App;

inline constexpr std::string_view kProductName = "Vantorel Studio";

// The MCP client configuration: {"mcpServers": {"vantorel-studio": {"args": [...], "command": ...}}},
// two-space indent, keys sorted.
std::string mcp_client_config(std::string_view executable, std::string_view catalog);
// "\"<executable>\" --catalog \"<catalog>\" cli"
std::string cli_snippet(std::string_view executable, std::string_view catalog);
// This program's path as text (invalid UTF-8 replaced), or "vantorel-native".
std::string executable_text();

// The section heading: semibold 11.
void settings_heading(std::string_view text, gui::Rgba colour);
// Title and description in a 300-wide column, an optional "Website" or "Open" button at the right;
// true when it was clicked.
bool settings_info_row(std::string_view title, std::string_view description, std::optional<std::string_view> button,
                       const theme::Palette& palette);
// The text in a monospace box the width of the column (a fresh copy each frame) and "Copy", which
// puts the text on the clipboard. `id` keeps two boxes apart.
void code_snippet_box(const char* id, std::string_view text, const theme::Palette& palette);
// "Check for updates", or "Checking…" while a manual check runs; drawn disabled when not enabled.
gui::Response check_for_updates_button(bool enabled, bool checking, const theme::Palette& palette);
// The top bar's notice of a newer version (nothing while none is known); true when clicked.
bool update_notice(const App& app, const theme::Palette& palette);
// The notice's width in the top bar; 0 while none is known.
float update_notice_width(const App& app);

namespace settings {

// The flags the switches are bound to, read from their stores each frame.
struct SwitchFlags {
    bool agents = false;
    bool xmp = true;
    bool updates = true;
};
inline constexpr const char* kSwitchMemoryKey = "vantorel-settings-switches";
ImGuiID switch_memory_id();

void window_body(gui::Gui& gui, const theme::Palette& palette, App& app);
void theme_row(bool& dark, const theme::Palette& palette);
// The label and a switch at the row's right end; true when the switch changed the flag.
bool switch_row(std::string_view label, bool& flag, const theme::Palette& palette);
void agents_switch_row(bool& allowed, const theme::Palette& palette, catalog::Catalog& catalog, std::string& status);
void updates_switch_row(bool& enabled, const theme::Palette& palette, const std::filesystem::path& settings_file,
                        std::string& status);
void check_now_row(App& app, const theme::Palette& palette);

void metadata_section(gui::Gui& gui, App& app, const theme::Palette& palette);
void automation_section(gui::Gui& gui, App& app, const theme::Palette& palette);
void updates_section(gui::Gui& gui, App& app, const theme::Palette& palette);
// What the AI MODELS section shows of one pack: its texts, the button at its right end with what
// stands left of it (a state text, a progress bar).
struct ModelRowFace {
    std::string id;
    std::string description;
    std::string title_line;  // "Subject · 115 MB · MIT"
    std::optional<std::string> failure;
    std::optional<std::string> place;  // the files to put into the folder, where this build cannot download
    std::optional<std::string> button;  // "Download", "Try again", "Cancel", "Remove"
    std::optional<std::string> hover;
    std::optional<std::string> status;  // "Waiting…", "42%"
    std::optional<float> bar;
};
struct ModelsSectionFace {
    bool shipped = false;
    std::string summary;
    // The summary's button ("Download the rest, …", "All downloaded") and whether it acts, or the
    // note that stands in its place.
    std::optional<std::string> button;
    bool button_active = false;
    std::optional<std::string> note;
    std::vector<std::string_view> to_download;
    std::vector<ModelRowFace> rows;
    std::string folder;  // the user's folder's path; empty for a shipped one
};
// The section's face for the models folder from the store's state now.
ModelsSectionFace models_section_face(const model_store::ModelStore& store, const std::filesystem::path& models_dir);
// "42%": the fraction in whole percent, rounded.
std::string percent_text(float fraction);
// AI MODELS: the packs of the models folder with their download state and buttons.
void models_section(App& app, const theme::Palette& palette);
void privacy_section(App& app, const theme::Palette& palette);
// EXTERNAL EDITORS: the App's editor list, edited in place and written at the end of each frame
// that changed it.
void external_editors_section(gui::Gui& gui, App& app, const theme::Palette& palette);
// "sRGB", "Display P3", "Adobe RGB", "ProPhoto RGB", "Rec.2020".
std::string_view color_space_display_name(ColorSpace space);
void about_section(App& app, const theme::Palette& palette);

}  // namespace settings
}  // namespace vantorel::ui
