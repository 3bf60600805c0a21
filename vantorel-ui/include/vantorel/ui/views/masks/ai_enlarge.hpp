#pragma once

// AI enlarge of the open photo from the Tools tab: the "Enlarge" card with its factor buttons, and
// what App::ai_enlarge checks and hands to the export queue (output size, limit, model, output
// file, options, task title).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

// Sizes of the card, in points.
inline constexpr float kEnlargeMarginX = 8;
inline constexpr float kEnlargeMarginY = 6;
inline constexpr float kEnlargeAfter = 4;    // free space after the card
inline constexpr float kEnlargeLineGap = 4;  // between the card's lines

// The most pixels an enlarged photo may have.
inline constexpr std::uint64_t kEnlargeMaxPixels = 100'000'000;
// The model file the enlarge runs.
inline constexpr std::string_view kUpscaleModel = "upscale.onnx";
inline constexpr std::string_view kEnlargeFeature = "Enlarging";

inline constexpr std::string_view kOpenAPhotoFirst = "Open a photo first.";
inline constexpr std::string_view kEnlargeFactorsOnly = "AI enlarge makes photos 2, 4 or 6 times larger.";
inline constexpr std::string_view kEnlargeText =
    "AI makes the edited photo larger and adds it to the library as a new TIFF. The original stays.";

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The size a full-size render of a photo of that upright size has under the geometry: the sides
// swapped by an odd count of quarter turns, then the crop's width and height taken of them, each
// rounded, at least 1 and at most the 32-bit range.
PixelSize enlarge_output_size(std::uint32_t width, std::uint32_t height, const Geometry& geometry);
// The open photo's output size; none without an open photo or when its row is not listed.
std::optional<PixelSize> open_output_size(const App& app);

// "6000 × 4000 px".
std::string pixel_size_text(std::uint64_t width, std::uint64_t height);
// Why the factor cannot enlarge a picture of that size: "AI enlarge makes photos 2, 4 or 6 times
// larger." for another factor, or the sentence about 100 megapixels; none when it can.
std::optional<std::string> enlarge_refusal(PixelSize size, std::uint8_t factor);

// The photo's file stem as outputs are named: its name without the last extension, "photo" when
// the path has no file name or it is not valid text.
std::string enlarge_stem(const std::filesystem::path& photo);
// "{stem}-{factor}x.tif" beside the photo, or "-2", "-3"… before ".tif" for the first name neither
// on disk nor in `used` (names in the photo's folder already handed out); the name is added to it.
std::expected<std::filesystem::path, std::string> ai_enlarge_output_path(const std::filesystem::path& photo,
                                                                         std::uint8_t factor,
                                                                         std::set<std::string>& used);
// The export's defaults but a 16-bit Display P3 TIFF at quality 100, enlarged by the factor.
ExportOptions enlarge_export_options(std::uint8_t factor);
// "Enlarging {file name} {factor}x".
std::string enlarge_task_title(std::string_view file_name, std::uint8_t factor);
// The models folder holds "upscale.onnx" as a regular file (a link counts by what it names).
bool has_upscale_model(const std::filesystem::path& models_dir);

// "2x", "4x" and "6x" in one row, each with the enlarged size as its hover text when the output
// size is known; a click runs App::ai_enlarge with the factor.
void ai_enlarge_buttons(App& app, std::optional<PixelSize> size, const theme::Palette& palette);
// The heading, the text, the output size when known and the buttons, laid out `width` wide.
void ai_enlarge_card_body(App& app, float width, const theme::Palette& palette);
// The body in its frame across the available width (`panel` inside a 1-point `line`), then 4
// points of space.
void ai_enlarge_card(App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views
