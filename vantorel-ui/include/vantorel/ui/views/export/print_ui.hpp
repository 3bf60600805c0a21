#pragma once

// Contact sheets: the Print window with its layout and live page preview, and the print job that
// develops the listed photos at their cells' resolution into one PDF, saved or opened for printing.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "vantorel/codecs/assets.hpp"
#include "vantorel/codecs/export/pdf.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/app/batch.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
struct ThumbCache;
}  // namespace vantorel::ui

namespace vantorel::ui::print_ui {

// ---- Layout ----

// The paper sizes in table order.
enum class Paper : std::uint32_t { A4, A3, A5, UsLetter, UsTabloid, In4x6, In5x7, In8x10, In13x19 };

struct PaperSize {
    std::string_view name;
    float width_mm, height_mm;  // portrait
};
inline constexpr std::array<PaperSize, 9> kPapers = {{
    {"A4", 210, 297},
    {"A3", 297, 420},
    {"A5", 148, 210},
    {"US Letter", 215.9f, 279.4f},
    {"US Tabloid", 279.4f, 431.8f},
    {"4 \u00D7 6 in", 101.6f, 152.4f},
    {"5 \u00D7 7 in", 127, 177.8f},
    {"8 \u00D7 10 in", 203.2f, 254},
    {"13 \u00D7 19 in", 330.2f, 482.6f},
}};
// The paper's row; an index past the table counts as the last.
const PaperSize& paper_size(Paper paper);

inline constexpr float kPointsPerMm = 2.8346457f;  // 72 / 25.4
inline constexpr float kPrintDpi = 300;

// The Print window's settings, kept in the App while the program runs (never saved).
struct PrintLayout {
    Paper paper = Paper::A4;
    std::uint64_t columns = 1;  // the controls hold 1..8
    std::uint64_t rows = 1;     // the controls hold 1..10
    float margin = 10;          // mm, 0..40
    float gap = 5;              // mm between cells, 0..30
    bool landscape = false;
    bool captions = false;
    bool thin_border = false;
    bool crop_marks = false;

    // The PDF writer's layout in points at 300 dpi: the paper (swapped when landscape), margin and
    // gap of at least 0, columns and rows of at least 1.
    codecs::pdf::PdfPageLayout page_layout() const;

    bool operator==(const PrintLayout&) const = default;
};

// "10 photos · 3 pages", "1 photo · 1 page".
std::string summary_text(std::size_t photos, std::size_t pages);
// "Edited photos at 300 dpi (up to {long side} px)."
std::string note_text(std::uint32_t long_side);

// ---- Window ----

inline constexpr const char* kPrintWindow = "Print";
inline constexpr float kControlsWidth = 250;
inline constexpr float kPreviewWidth = 300, kPreviewHeight = 330;
inline constexpr float kPreviewGap = 16;  // between the controls and the preview
inline constexpr int kShadowAlpha = 90;  // of 255, black
inline constexpr float kShadowRight = 2, kShadowDown = 3;
inline constexpr std::array<std::uint8_t, 3> kNoThumbnail{200, 200, 200};
inline constexpr std::array<std::uint8_t, 3> kLineColour{30, 30, 30};
inline constexpr float kCropMarkGap = 2.8346457f;   // 1 mm, in page points
inline constexpr float kCropMarkLength = 8.503937f; // 3 mm

// The page of page_width x page_height points fitted into the preview area at `area_min`, centred.
struct PagePlacement {
    ImVec2 min;
    float scale = 1;
};
PagePlacement place_page(ImVec2 area_min, float page_width, float page_height);

// The eight crop-mark lines of a picture rectangle (in page points), two at each corner on the
// extensions of its edges, as (x0, y0, x1, y1).
std::array<std::array<float, 4>, 8> crop_mark_lines(float left, float top, float right, float bottom);

// The file "Print…" writes into the folder: "vantorel-print-{process id}.pdf".
std::filesystem::path print_target(const std::filesystem::path& folder);

// What the window's buttons asked for this frame.
enum class PrintChoice : std::uint8_t { None, Print, SaveAsPdf, Close };

// The texts and offers of one frame of the window, made of its state.
struct PrintFace {
    std::string summary;     // summary_text
    std::string note;        // note_text of the layout's render size
    std::string page_label;  // "Page 2 of 3" from two pages on; empty: no page row
    bool print_buttons = false;  // "Print…" and "Save as PDF…", while the list is not empty
};
// The face of a list of `photos` laid out on `pages` pages, showing `page`.
PrintFace print_face(const PrintLayout& layout, std::uint32_t page, std::size_t photos, std::size_t pages);

// The window's view of one frame: the controls edit the layout and the preview page; the preview
// draws cached thumbnails and lists the photos it still needs.
struct PrintFrame {
    PrintFace face;  // as drawn
    PrintChoice choice = PrintChoice::None;
    std::vector<std::int64_t> wanted;   // shown photos without a thumbnail
    std::vector<std::int64_t> touched;  // shown photos with one
};
PrintFrame print_window_view(PrintLayout& layout, std::uint32_t& page, const std::vector<PrintListEntry>& items,
                             const ThumbCache& thumbs, const theme::Palette& palette);

// Once per frame after the Tasks window: the window while the App's flag is set; its buttons save
// a PDF where the save dialog says or print through the system's viewer.
void print_window(gui::Gui& gui, App& app, const theme::Palette& palette);

// ---- Job ----

// What a print worker owns, moved into its thread.
struct PrintJob {
    std::filesystem::path models_dir;
    std::vector<PrintJobEntry> items;  // in print-list order, recipes as the job started
    codecs::assets::RenderAssets assets;
    std::filesystem::path target;
    codecs::pdf::PdfPageLayout layout;
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Queue> queue;
    std::shared_ptr<std::atomic<std::uint64_t>> done;
    std::shared_ptr<export_queue::ExportLog> log;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> finished;
    bool print = false;  // open the written PDF in the system's viewer
};

// "Print 3 photos", "Print 1 photo".
std::string print_title(std::size_t count);

// Starts a job over the App's print list into `target` as a task of the Tasks window; nothing
// without a GPU engine or a listed photo. A photo whose edits cannot be read is a failure of the
// task from the start.
void spawn_print_job(App& app, std::filesystem::path target, bool print);

// The worker's body: each photo decoded, developed at its cell's resolution and kept as the JPEG
// the PDF embeds; a failed photo is one log line and is left out. The PDF is written after the last
// (never when cancelled or with nothing rendered), then opened in the viewer for a print.
// Sets `finished` however it ends.
void run_print_job(PrintJob job);

// Opens the PDF in the system's viewer without a command interpreter ("xdg-open" with the path as
// its one argument), not waited for; the cause when it cannot be started.
std::expected<void, std::string> open_in_viewer(const std::filesystem::path& pdf);

}  // namespace vantorel::ui::print_ui
