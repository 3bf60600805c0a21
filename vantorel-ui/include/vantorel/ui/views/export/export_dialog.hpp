#pragma once

// The "Export Photo" window's body: the settings column (presets, format, depth, colour space,
// quality, the options block, the video codec and the buttons) beside the preview column. Every
// control writes straight into the App's export options; the buttons start the exports.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/catalog/photo.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr float kSettingsColumnWidth = 460;
inline constexpr float kSeparatorGap = 6;  // between the separator line and each column
inline constexpr float kWatermarkFieldWidth = 170;
inline constexpr float kNameFieldWidth = 150;
inline constexpr float kNoteSize = 10.5f;

inline constexpr std::string_view kGainMapNote =
    "Add brighter highlights for HDR screens. Other screens show the normal photo.";
inline constexpr std::string_view kFolderHover = "Runs in the background; see Tasks";
inline constexpr std::string_view kMaxEdgeHover = "0 = original size";
inline constexpr std::string_view kWatermarkHint = "\u00A9 Your name";

// The tokens the file name row's buttons append.
inline constexpr std::string_view kNameTokens[] = {"{name}", "{date}", "{seq:3}", "{camera}"};
// The watermark position grid's labels, row by row from the top left.
inline constexpr std::string_view kPositionLabels[] = {"\u2196", "\u2191", "\u2197", "\u2B05", "\u00B7",
                                                       "\u27A1", "\u2199", "\u2193", "\u2198"};

// The bit-depth button's text: "8-bit", "16-bit"; AVIF's 16 reads "10-bit", 32 "32-bit float".
std::string bit_depth_label(ExportFormat format, std::uint8_t bits);
// JPEG, WebP, AVIF and JPEG XL have a quality.
bool has_quality(ExportFormat format);
// A click on a format button: the format set, the depth kept when the format offers it (else its
// first), the gain map off but for JPEG.
void choose_format(ExportOptions& options, ExportFormat format);
// The watermark text a switched-on watermark gets when its own is blank: the photo's copyright as
// it is, else "© " and the creator, else (also with no photo) "©".
std::string default_watermark_text(const catalog::PhotoRecord* photo);
// The sentence under the "Keep:" row.
std::string_view keep_note(const ExportOptions& options);

// What a button of the buttons row asked for.
enum class ExportDialogAction : std::uint8_t { None, ExportFile, ExportFolder, Print, Cancel };
// Closes the window and starts what was asked for: the open photo to a file (closing after the
// save dialog), the selection to a folder and the Print window (closing before).
void run_export_dialog_action(App& app, ExportDialogAction action);

// The body's height as its last frame laid it out; none before the first.
std::optional<float> export_dialog_height(gui::Gui& gui);
// The body: the settings column, a 1-point separator and the preview column, aligned at the top.
void export_dialog(gui::Gui& gui, App& app, const theme::Palette& palette);
// The left column, exactly kSettingsColumnWidth wide; the button clicked, if any.
ExportDialogAction export_settings_column(gui::Gui& gui, App& app, const theme::Palette& palette);

namespace edit_panel {

// The options block: border, watermark, metadata, size, AI enlarge, sharpening and the file name
// with its preview.
void export_options(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace edit_panel

}  // namespace vantorel::ui::views
