/*
 * Offers built-in and saved export presets as a wrapping row of buttons and lets the user save the
 * current options under a name. Each frame, export_presets joins the built-in list with the saved
 * one and copies a clicked preset into app.export_options. The saved list comes from a JSON file
 * beside the catalog and is cached in the GUI memory with the file's size and time. Saving and
 * deleting write the file and reset that stamp, so the next frame loads the list again.
 */
#include "vantorel/ui/views/export/export_presets_ui.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views {

namespace {

using theme::Palette;
using theme::TextStyle;

// Sets the options the built-in presets differ in; fields not listed here, such as the watermark,
// keep the defaults of ExportOptions.
ExportPreset preset(std::string name, ExportFormat format, ColorSpace space, std::uint8_t bits, std::uint8_t quality,
                    std::optional<std::uint32_t> max_edge, bool sharpen) {
    ExportPreset p;
    p.name = std::move(name);
    p.opts.format = format;
    p.opts.space = space;
    p.opts.bits = bits;
    p.opts.quality = quality;
    p.opts.max_edge = max_edge;
    p.opts.sharpen_for_screen = sharpen;
    return p;
}

// The saved presets of the file as last read; read again when the file's size or time changed,
// when it has neither (missing), or after the block wrote it.
struct SavedPresets {
    std::filesystem::path path;
    // Size and modification time as one value. Empty means the list must be loaded again, which is
    // how a save or delete forces a fresh read.
    std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> stamp;
    std::vector<ExportPreset> presets;
};

SavedPresets& saved_presets(gui::Gui& gui, const std::filesystem::path& path) {
    SavedPresets& cache = gui.memory().get_or_insert<SavedPresets>(ImHashStr("export-presets-file"));
    std::error_code size_error, time_error;
    const std::uintmax_t size = std::filesystem::file_size(path, size_error);
    const auto time = std::filesystem::last_write_time(path, time_error);
    std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> stamp;
    // The stamp is set only if both queries succeed. The error_code overloads keep a missing file
    // from throwing while the dialog is being drawn.
    if (!size_error && !time_error) stamp.emplace(size, time);
    // An empty stamp must be tested by itself: two empty optionals compare equal, so a missing
    // file would otherwise pass as unchanged.
    if (cache.path != path || !stamp || cache.stamp != stamp) {
        cache.path = path;
        cache.stamp = stamp;
        cache.presets = load_export_presets(path);
    }
    return cache;
}

// A saved preset of that name holds exactly these options.
bool saved_as(const std::vector<ExportPreset>& saved, const ExportPreset& shown) {
    return std::ranges::any_of(saved, [&](const ExportPreset& s) { return s.name == shown.name && s.opts == shown.opts; });
}

}  // namespace

std::vector<ExportPreset> builtin_export_presets() {
    using F = ExportFormat;
    using S = ColorSpace;
    std::vector<ExportPreset> out;
    out.push_back(preset("Web", F::Jpeg, S::Srgb, 8, 85, 2048, true));
    out.push_back(preset("Full size JPEG", F::Jpeg, S::Srgb, 8, 95, std::nullopt, false));
    out.push_back(preset("Social 4:5, white border", F::Jpeg, S::Srgb, 8, 90, 1350, true));
    // preset() has no border parameter, so the border is added to the entry just pushed. This line
    // has to stay directly after that push.
    out.back().opts.border = ExportBorder{6.0f, {255, 255, 255}, std::array<std::uint32_t, 2>{4, 5}};
    out.push_back(preset("Print, 16-bit TIFF", F::Tiff, S::AdobeRgb, 16, 90, std::nullopt, false));
    return out;
}

// "/photos/my.db" and "/photos/" both lead to "/photos/export-presets.json". A path without a
// trailing slash counts as a file, so its parent is used.
std::filesystem::path export_presets_path(const std::filesystem::path& catalog) {
    return catalog.has_filename() ? catalog.parent_path() / "export-presets.json" : catalog / "export-presets.json";
}

namespace edit_panel {

void export_presets(gui::Gui& gui, App& app, const Palette& p) {
    const std::filesystem::path path = export_presets_path(app.catalog.path());
    SavedPresets& cache = saved_presets(gui, path);
    // Refers into the cache. Deleting and saving below reset only the stamp, never this list, so
    // it stays valid for the rest of the frame.
    const std::vector<ExportPreset>& saved = cache.presets;
    std::vector<ExportPreset> shown = builtin_export_presets();
    shown.insert(shown.end(), saved.begin(), saved.end());

    ImGui::PushID("export-presets");
    {
        gui::WrappingRow row;
        const std::string_view label = "Presets:";
        const ImVec2 m = theme::measure(TextStyle::Small, label);
        const ImVec2 at = row.place(ImVec2(m.x, theme::Metrics::button_height));
        theme::draw_text(ImVec2(at.x, at.y + std::round((theme::Metrics::button_height - m.y) / 2)), TextStyle::Small,
                         label, p.text_dim);
        ImGui::Dummy(ImVec2(m.x, theme::Metrics::button_height));
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const ExportPreset& preset = shown[i];
            // The index serves as the ID because a saved preset may carry the same name as a
            // built-in one.
            ImGui::PushID(static_cast<int>(i));
            theme::want_glyphs(preset.name);
            row.place(widgets::theme_button_size(preset.name));
            // The button is lit when all current options equal the preset's, so changing one of
            // them by hand turns it off.
            if (widgets::theme_button(preset.name, app.export_options == preset.opts, p).clicked)
                app.export_options = preset.opts;
            // Only presets found in the saved list get a delete button; a built-in one has no
            // entry in the file to remove.
            if (saved_as(saved, preset)) {
                const char* cross = "\u00D7";
                const ImVec2 size(ImGui::CalcTextSize(cross).x + 2 * ImGui::GetStyle().FramePadding.x,
                                  ImGui::GetFrameHeight());
                row.place(size);
                // A failed delete leaves the preset shown: nothing to say.
                if (ImGui::Button(cross, size)) {
                    (void)delete_export_preset(path, preset.name);
                    cache.stamp.reset();
                }
                gui::hover_text(fmt::format("Delete {}", preset.name));
            }
            ImGui::PopID();
        }
        row.end();
    }

    // The half-typed name lives in the GUI memory because this function runs anew each frame and
    // keeps nothing itself.
    std::string& typed = gui.memory().get_or_insert<std::string>(ImHashStr(kPresetNameKey));
    theme::want_glyphs(typed);
    ImGui::SetNextItemWidth(kPresetNameWidth);
    ImGui::InputTextWithHint("##preset-name", "Preset name", &typed);
    ImGui::SameLine();
    if (widgets::theme_button("Save as preset", false, p).clicked) {
        const std::string name(trim_unicode(typed));
        // A name of nothing but blanks is ignored: no file is written, and the status line and the
        // field stay as they are.
        if (!name.empty()) {
            auto stored = save_export_preset(path, ExportPreset{name, app.export_options});
            cache.stamp.reset();
            app.status_text = stored ? fmt::format("Saved export preset {}", name)
                                     : fmt::format("Could not save the preset: {}", stored.error());
            typed.clear();
        }
    }
    widgets::label(kPresetsNote, TextStyle::Fine, p.text_muted);
    ImGui::PopID();
}

}  // namespace edit_panel

}  // namespace vantorel::ui::views
