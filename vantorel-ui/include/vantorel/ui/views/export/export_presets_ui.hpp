#pragma once

// The export dialog's presets block: the built-in and saved export presets as buttons (the one
// matching the current options marked), applying, saving and deleting them. Saved presets live in
// "export-presets.json" beside the catalog, read again whenever its size or time has changed.

#include <filesystem>
#include <string_view>
#include <vector>

#include "vantorel/contract/settings.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

// "Web", "Full size JPEG", "Social 4:5, white border" and "Print, 16-bit TIFF", made anew on each
// call: the default options with sharpening for screens, then each one's own choices.
std::vector<ExportPreset> builtin_export_presets();

// "export-presets.json" in the catalog file's folder.
std::filesystem::path export_presets_path(const std::filesystem::path& catalog);

namespace edit_panel {

// The toolkit memory key of the preset name being typed.
inline constexpr const char* kPresetNameKey = "export_preset_name";
inline constexpr float kPresetNameWidth = 150;
inline constexpr std::string_view kPresetsNote = "Presets keep every choice below, including watermark and border.";

// The block: "Presets:" and the presets' buttons in a wrapping row (a saved preset's "×" after
// each button it matches), the name field with "Save as preset", and the note. A click applies a
// preset's options; the save reports on the status line and empties the field.
void export_presets(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace edit_panel

}  // namespace vantorel::ui::views
