/*
 * Draws the body of the settings window and builds the text snippets that tell users how to
 * connect other programs. window_body runs the sections from top to bottom. The metadata,
 * automation and updates sections share one SwitchFlags record in the gui memory. Each loads its
 * stored value into that record before drawing, lets switch_row flip it, and writes it back when
 * the switch reports a change. Messages go to the status text, and a failed save leaves the stored
 * value to be read again on the next frame.
 */
#include "vantorel/ui/views/settings/settings.hpp"

#include <cfloat>
#include <cmath>
#include <vector>

#include <imgui_internal.h>

#include "vantorel/ai/runtime.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/online/updates.hpp"
#include "vantorel/ui/views/library/catalog_ui.hpp"

namespace vantorel::ui {

namespace {

using theme::TextStyle;

// One label in the font, size and colour; wrapped at `wrap` points from its left edge when given.
void label(std::string_view text, TextStyle style, gui::Rgba colour, std::optional<float> wrap = {}) {
    widgets::label(text, style, colour, wrap);
}

void line(std::string_view text, const theme::Palette& p) { label(text, TextStyle::Small, p.text_dim, 0.0f); }

// Success leaves the status alone, so a message already there is not wiped; only a failure
// replaces it.
void report(std::string& status, const std::expected<void, std::string>& result) {
    if (!result) status = result.error();
}

}  // namespace

// ---- Snippets ----

std::string mcp_client_config(std::string_view executable, std::string_view catalog) {
    // The path is an array element of its own, so spaces in it need no quoting here, unlike in
    // cli_snippet. For a catalog at /a/my cat the list is --catalog, /a/my cat, cli, mcp, with the
    // option ahead of the subcommand in both snippets.
    json::Array args{json::Value("--catalog"), json::Value(catalog), json::Value("cli"), json::Value("mcp")};
    json::Object server;
    server.insert_or_assign("args", std::move(args));
    server.insert_or_assign("command", executable);
    json::Object servers;
    servers.insert_or_assign("vantorel-studio", std::move(server));
    json::Object root;
    root.insert_or_assign("mcpServers", std::move(servers));
    return settings_map_to_pretty_json(root);
}

// Both paths are quoted so that a shell keeps one with spaces as a single argument: /opt/v and
// /a/my cat give "/opt/v" --catalog "/a/my cat" cli.
std::string cli_snippet(std::string_view executable, std::string_view catalog) {
    return "\"" + std::string(executable) + "\" --catalog \"" + std::string(catalog) + "\" cli";
}

// Without a known executable path the snippets fall back to a bare command name, so they still
// show a complete command.
std::string executable_text() {
    const std::optional<std::filesystem::path> exe = ai::executable_path();
    return exe ? utf8_lossy(exe->native()) : std::string("vantorel-native");
}

// ---- Rows ----

void settings_heading(std::string_view text, gui::Rgba colour) { label(text, TextStyle::Section, colour); }

// Returns true only in the frame the button is clicked, and false for a row without a button.
bool settings_info_row(std::string_view title, std::string_view description, std::optional<std::string_view> button,
                       const theme::Palette& p) {
    // Position and width are read before anything is drawn, because each label moves the cursor
    // that both depend on.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    label(title, TextStyle::Body, p.text);
    label(description, TextStyle::Small, p.text_dim, 300.0f);
    ImGui::EndGroup();
    // EndGroup turns the two labels into one item, so this is the bottom of title and wrapped
    // description together.
    const float bottom = ImGui::GetItemRectMax().y;
    bool clicked = false;
    if (button) {
        const float w = widgets::theme_button_size(*button).x;
        // The button ends at the row's right edge: with start.x 20, width 400 and a button 80 wide
        // it begins at 340 and ends at 420. Its top lies 11 above the middle of the text, so text
        // from 100 to 140 puts it at 109.
        ImGui::SetCursorScreenPos(ImVec2(start.x + width - w, std::round((start.y + bottom) / 2 - 11)));
        clicked = widgets::theme_button(*button, false, p).clicked;
    }
    // The next row must clear whichever reaches lower, text or button; without a button the last
    // item is still the text group. The empty Dummy is needed because moving the cursor alone does
    // not extend the window's content.
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(bottom, ImGui::GetItemRectMax().y)));
    ImGui::Dummy(ImVec2(0, 0));
    return clicked;
}

// The caller's id scopes the fixed "##snippet" id, so two boxes in one window need different ids
// to keep their state apart.
void code_snippet_box(const char* id, std::string_view text, const theme::Palette& p) {
    ImGui::PushID(id);
    // Read-only: what shows is always the generated text, and "Copy" copies exactly that.
    std::vector<char> buffer(text.begin(), text.end());
    // ImGui wants a writable buffer ending in a zero byte, and a string_view promises neither.
    buffer.push_back('\0');
    ImGui::PushFont(theme::font_at(TextStyle::Monospace));
    // Counting starts at one because text without a line break still fills a line; "a\nb" gives 2.
    int lines = 1;
    for (const char c : text) lines += c == '\n';
    // Measured while the monospace font is pushed, since the line height depends on the current
    // font. The padding counts twice, for top and bottom.
    const float height = static_cast<float>(lines) * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y;
    ImGui::InputTextMultiline("##snippet", buffer.data(), buffer.size(), ImVec2(-FLT_MIN, height),
                              ImGuiInputTextFlags_ReadOnly);
    ImGui::PopFont();
    // The clipboard call takes a zero-terminated string, hence the copy into a std::string.
    if (widgets::theme_button("Copy", false, p).clicked) ImGui::SetClipboardText(std::string(text).c_str());
    ImGui::PopID();
}

gui::Response check_for_updates_button(bool enabled, bool checking, const theme::Palette& p) {
    ImGui::BeginDisabled(!enabled);
    gui::Response r = widgets::theme_button(checking ? "Checking\u2026" : "Check for updates", false, p);
    ImGui::EndDisabled();
    // Clears the click by hand as well, so callers can act on clicked without testing enabled
    // again, however the button works out its response.
    if (!enabled) r.clicked = false;
    return r;
}

// Zero means there is no notice to draw, and the top bar then reserves no room. The text and icon
// must stay the same as in update_notice, or the reserved width no longer fits the pill.
float update_notice_width(const App& app) {
    if (!app.update_check.available) return 0;
    const std::string text = "Version " + *app.update_check.available;
    return widgets::pill_button_size(icons::Icon::Import, text, false).x;
}

bool update_notice(const App& app, const theme::Palette& p) {
    if (!app.update_check.available) return false;
    // The click is kept in a variable because the hover text has to follow the button it belongs
    // to.
    const bool clicked =
        widgets::pill_button(icons::Icon::Import, "Version " + *app.update_check.available, false, false, p).clicked;
    gui::hover_text("Open the download page");
    return clicked;
}

namespace settings {

// The sections with stored switches all use this one id and so reach the same record; each of them
// touches just its own field.
ImGuiID switch_memory_id() { return ImHashStr(kSwitchMemoryKey); }

// Draws the label at the left and the switch at the right edge, both centred on the frame height.
// When it returns true, flag already holds the new value, so callers store it as it is.
bool switch_row(std::string_view text, bool& flag, const theme::Palette& p) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = ImGui::GetFrameHeight();
    const float text_h = theme::measure(TextStyle::Body, "").y;
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::round(start.y + (height - text_h) / 2)));
    label(text, TextStyle::Body, p.text);
    ImGui::SetCursorScreenPos(ImVec2(start.x + width - theme::Metrics::switch_width,
                                     std::round(start.y + (height - theme::Metrics::switch_height) / 2)));
    const bool changed = widgets::toggle_switch(flag, p).changed;
    // Goes back to the start and claims the whole row as one item, so the next row begins below it
    // no matter where label and switch left the cursor.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, height));
    return changed;
}

// The result is dropped because the flag passed in is the live theme setting itself and nothing is
// stored here.
void theme_row(bool& dark, const theme::Palette& p) { switch_row("Darkroom Theme", dark, p); }

// The flag has flipped before the save is tried. If the save fails, the status says so, and
// automation_section sets the flag from the catalog again on the next frame.
void agents_switch_row(bool& allowed, const theme::Palette& p, catalog::Catalog& catalog, std::string& status) {
    if (!switch_row("Allow agents (MCP)", allowed, p)) return;
    if (auto stored = catalog.set_meta("mcp", allowed ? "1" : "0"); !stored)
        status = "The setting was not saved: " + stored.error().text();
    else
        status = allowed ? "Agents on this computer may now use the library" : "Agents are turned off";
}

void updates_switch_row(bool& enabled, const theme::Palette& p, const std::filesystem::path& settings_file,
                        std::string& status) {
    if (!switch_row("Look for updates", enabled, p)) return;
    // Here a returned value is the error, the reverse of set_meta, whose result is false on
    // failure. A successful save adds no message.
    if (auto error = AppSettings::set_updates(settings_file, enabled)) status = "The setting was not saved: " + *error;
}

void check_now_row(App& app, const theme::Palette& p) {
    UpdateCheck& check = app.update_check;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = theme::Metrics::button_height;
    const float text_h = theme::measure(TextStyle::Body, "").y;
    // The label is centred on the button's height, which puts the cursor below the top of the row.
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::round(start.y + (height - text_h) / 2)));
    label("Check now", TextStyle::Body, p.text);
    ImGui::SameLine();
    // SameLine returns to the label's lowered height, so y is set back to the row's top while x
    // stays after the label.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
    // The button is disabled while a check runs, so this row cannot start a second one on top of
    // it.
    if (check_for_updates_button(!check.checking, check.checking, p).clicked) check.start(true);
    if (check.available) {
        ImGui::SameLine();
        if (widgets::theme_button("Get version " + *check.available, true, p).clicked) app.open_download_page();
        gui::hover_text("Open the download page");
    }
}

void metadata_section(gui::Gui& gui, App& app, const theme::Palette& p) {
    ImGui::Dummy(ImVec2(0, 12));
    settings_heading("METADATA", p.text_muted);
    SwitchFlags& flags = gui.memory().get_or_insert<SwitchFlags>(switch_memory_id());
    // The catalog is the source of truth: the kept flag is overwritten before the switch is drawn,
    // so a change made elsewhere shows up here.
    flags.xmp = app.catalog.xmp_sync_enabled();
    if (switch_row("Save metadata to XMP sidecars", flags.xmp, p)) {
        if (auto stored = app.catalog.set_meta("xmp", flags.xmp ? "1" : "0"); !stored)
            app.status_text = "The setting was not saved: " + stored.error().text();
    }
    // Works on a copy of the selection, which gives the button its count and the loop below a
    // fixed list.
    const std::vector<std::int64_t> ids(app.selection.begin(), app.selection.end());
    // The button exists only while photos are selected; anything added below this line would be
    // hidden with it.
    if (ids.empty()) return;
    if (!widgets::theme_button("Save metadata to XMP now (" + std::to_string(ids.size()) + ")", false, p).clicked) return;
    std::size_t failed = 0;
    // A failed photo does not stop the rest. With 5 selected and 2 failing, the status reports the
    // 2 that could not be written, and the saved count appears only when none failed.
    for (const std::int64_t id : ids) failed += app.catalog.sync_xmp(id, true) ? 0 : 1;
    app.status_text = failed > 0 ? std::to_string(failed) + " XMP sidecars could not be written"
                                 : "Saved " + std::to_string(ids.size()) + " XMP sidecars";
}

void automation_section(gui::Gui& gui, App& app, const theme::Palette& p) {
    ImGui::Dummy(ImVec2(0, 12));
    settings_heading("AUTOMATION", p.text_muted);
    SwitchFlags& flags = gui.memory().get_or_insert<SwitchFlags>(switch_memory_id());
    flags.agents = app.catalog.mcp_allowed();
    agents_switch_row(flags.agents, p, app.catalog, app.status_text);
    line("AI assistants on this computer can look through the library, edit and export. They cannot delete files "
         "or change originals.",
         p);
    const std::string exe = executable_text();
    const std::string catalog = utf8_lossy(app.catalog.path().native());
    // Tested after the switch row, so the connection snippet appears or goes in the same frame as
    // the switch flips. The command line snippet below is shown either way.
    if (flags.agents) {
        ImGui::Dummy(ImVec2(0, 4));
        line("To connect an assistant, add this to its settings for MCP servers:", p);
        code_snippet_box("mcp-snippet", mcp_client_config(exe, catalog), p);
    }
    ImGui::Dummy(ImVec2(0, 4));
    line("Command line (import, list, edit, presets, export):", p);
    code_snippet_box("cli-snippet", cli_snippet(exe, catalog), p);
}

void updates_section(gui::Gui& gui, App& app, const theme::Palette& p) {
    ImGui::Dummy(ImVec2(0, 12));
    settings_heading("UPDATES", p.text_muted);
    const std::filesystem::path file = app.settings_path();
    SwitchFlags& flags = gui.memory().get_or_insert<SwitchFlags>(switch_memory_id());
    // The settings file is loaded each time the section is drawn, so the switch shows what is on
    // disk and not what was last clicked.
    flags.updates = AppSettings::updates_on(AppSettings::load(file));
    updates_switch_row(flags.updates, p, file, app.status_text);
    line("Nothing is installed without asking.", p);
    check_now_row(app, p);
    line("This is version " + std::string(kRunningVersion) + ".", p);
}

void privacy_section(App& app, const theme::Palette& p) {
    ImGui::Dummy(ImVec2(0, 12));
    settings_heading("PRIVACY", p.text_muted);
    // These rows pass no button, so their result is always false and can be ignored.
    settings_info_row("Photos stay here",
                      "No photo, preview, name or place is sent anywhere. Search, people and masks are worked out "
                      "on this computer.",
                      std::nullopt, p);
    ImGui::Dummy(ImVec2(0, 4));
    settings_info_row("No tracking", "The app does not count what you do and sends no reports.", std::nullopt, p);
    ImGui::Dummy(ImVec2(0, 4));
    if (widgets::theme_button("Read the privacy page", false, p).clicked)
        report(app.status_text, open_site_page(app.site, SitePage::Privacy));
}

void about_section(App& app, const theme::Palette& p) {
    ImGui::Dummy(ImVec2(0, 12));
    settings_heading("ABOUT", p.text_muted);
    // The row reports the click and the page is opened here; the status changes only if opening
    // fails.
    if (settings_info_row(kProductName, "Version " + std::string(kRunningVersion), "Website", p))
        report(app.status_text, open_site_page(app.site, SitePage::Home));
    ImGui::Dummy(ImVec2(0, 4));
    if (settings_info_row("Help", "Questions, answers and contact.", "Open", p))
        report(app.status_text, open_site_page(app.site, SitePage::Support));
    ImGui::Dummy(ImVec2(0, 4));
}

// The order of the calls is the order on screen. The theme switch works directly on app.dark,
// while sections that save or report take the whole app.
void window_body(gui::Gui& gui, const theme::Palette& p, App& app) {
    settings_heading("PERFORMANCE", p.text_muted);
    label("Graphics", TextStyle::Body, p.text);
    line("Editing uses the graphics card of this computer.", p);
    line("AI Models Folder: " + utf8_lossy(app.ai_context.models_dir.native()), p);
    ImGui::Dummy(ImVec2(0, 8));
    theme_row(app.dark, p);
    metadata_section(gui, app, p);
    views::catalog_backup_section(gui, app, p);
    external_editors_section(gui, app, p);
    automation_section(gui, app, p);
    updates_section(gui, app, p);
    models_section(app, p);
    privacy_section(app, p);
    about_section(app, p);
}

}  // namespace settings
}  // namespace vantorel::ui
