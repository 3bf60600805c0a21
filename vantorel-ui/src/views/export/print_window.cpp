/*
 * Draws the print window, with its layout controls and a scaled page preview, and starts the print
 * or PDF job it is asked for. Each frame print_window passes the App's layout, page and items to
 * print_window_view, which changes the layout and page in place and returns a PrintFrame with the
 * button choice and the thumbnails it used or lacked. print_window then acts on that frame, so the
 * drawing code itself starts no job and loads no image. Cells are computed before the controls
 * run, so a changed setting reaches the preview on the next frame.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/export/print_ui.hpp"

namespace vantorel::ui::print_ui {

namespace {

namespace fs = std::filesystem;
using theme::TextStyle;

ImU32 rgb(const std::array<std::uint8_t, 3>& c, std::uint8_t alpha = 255) { return IM_COL32(c[0], c[1], c[2], alpha); }

// Both values set by a click on a grid preset.
struct GridPreset {
    const char* label;
    std::uint64_t columns, rows;
};
// Columns come before rows, so "Contact" puts 4 × 5 = 20 cells on a page. Presets should stay
// within the limits of the drag fields in controls, 8 columns and 10 rows.
constexpr GridPreset kGridPresets[] = {{"Single", 1, 1}, {"2 \u00D7 2", 2, 2}, {"3 \u00D7 3", 3, 3}, {"Contact", 4, 5}};

// The controls column, exactly kControlsWidth wide.
void controls(PrintLayout& layout, const PrintFace& face, const theme::Palette& p) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(kControlsWidth, 0));
    widgets::label(face.summary, TextStyle::Strong, p.text);
    ImGui::Dummy(ImVec2(0, 6));

    // ImGui puts a widget's label to the right of the width set for it, so the label and its gap
    // are taken off to keep the whole row within kControlsWidth.
    const auto labelled_width = [&](const char* label) {
        return kControlsWidth - ImGui::CalcTextSize(label).x - style.ItemInnerSpacing.x;
    };
    ImGui::SetNextItemWidth(labelled_width("Paper"));
    // The name reaches ImGui as a bare pointer, so the texts in kPapers must end in a null
    // character.
    if (ImGui::BeginCombo("Paper", paper_size(layout.paper).name.data())) {
        for (std::size_t i = 0; i < kPapers.size(); ++i) {
            const auto paper = static_cast<Paper>(i);
            if (ImGui::Selectable(kPapers[i].name.data(), paper == layout.paper)) layout.paper = paper;
        }
        ImGui::EndCombo();
    }

    // Tall and Wide are two faces of the one landscape flag, so exactly one of them is lit.
    if (widgets::theme_button("Tall", !layout.landscape, p).clicked) layout.landscape = false;
    ImGui::SameLine();
    if (widgets::theme_button("Wide", layout.landscape, p).clicked) layout.landscape = true;

    for (const GridPreset& g : kGridPresets) {
        if (&g != kGridPresets) ImGui::SameLine();
        // A preset is lit by comparing values, not by remembering a click: dragging the fields
        // below to 2 and 2 lights "2 × 2" as well.
        if (widgets::theme_button(g.label, layout.columns == g.columns && layout.rows == g.rows, p).clicked) {
            layout.columns = g.columns;
            layout.rows = g.rows;
        }
    }

    // Two fields and the one gap between them fill the column exactly.
    const float half = (kControlsWidth - style.ItemSpacing.x) / 2;
    // DragScalar reads its limits through pointers of the field's own type, hence the 64-bit
    // constants. AlwaysClamp holds typed numbers to the same limits as dragged ones.
    const std::uint64_t one = 1, most_columns = 8, most_rows = 10;
    ImGui::SetNextItemWidth(half);
    ImGui::DragScalar("##columns", ImGuiDataType_U64, &layout.columns, 0.05f, &one, &most_columns, "Columns %llu",
                      ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(half);
    ImGui::DragScalar("##rows", ImGuiDataType_U64, &layout.rows, 0.05f, &one, &most_rows, "Rows %llu",
                      ImGuiSliderFlags_AlwaysClamp);

    // Both sliders take the width left beside "Spacing mm", so their bars are equally long.
    ImGui::SetNextItemWidth(labelled_width("Spacing mm"));
    ImGui::SliderFloat("Margin mm", &layout.margin, 0, 40, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    ImGui::SetNextItemWidth(labelled_width("Spacing mm"));
    ImGui::SliderFloat("Spacing mm", &layout.gap, 0, 30, "%.1f", ImGuiSliderFlags_AlwaysClamp);

    ImGui::Checkbox("File name captions", &layout.captions);
    ImGui::Checkbox("Thin border", &layout.thin_border);
    ImGui::Checkbox("Crop marks", &layout.crop_marks);
    widgets::label(face.note, TextStyle::Fine, p.text_muted, kControlsWidth);
    ImGui::EndGroup();
}

// One cell of the shown page at the preview's placement.
void draw_cell(ImDrawList* painter, const PagePlacement& at, const codecs::pdf::PrintCell& cell,
               const PrintListEntry& entry, const PrintLayout& layout, const ThumbCache& thumbs, PrintFrame& frame) {
    // Maps page units, counted from the page's top left corner, to screen pixels.
    const auto point = [&](float x, float y) { return ImVec2(at.min.x + x * at.scale, at.min.y + y * at.scale); };
    const ImVec2 min = point(cell.image_x, cell.image_top);
    const ImVec2 max = point(cell.image_x + cell.image_width, cell.image_top + cell.image_height);
    // The cache is only read here. A photo found is noted as touched and a missing one as wanted,
    // with a plain rectangle in its place; print_window passes both lists on to the App after
    // drawing.
    if (const auto it = thumbs.textures.find(entry.photo); it != thumbs.textures.end()) {
        painter->AddImage(it->second, min, max);
        frame.touched.push_back(entry.photo);
    } else {
        painter->AddRectFilled(min, max, rgb(kNoThumbnail));
        frame.wanted.push_back(entry.photo);
    }
    if (layout.thin_border) painter->AddRect(min, max, rgb(kLineColour), 0, 0, 1.0f);
    if (layout.crop_marks)
        for (const auto& l : crop_mark_lines(cell.image_x, cell.image_top, cell.image_x + cell.image_width,
                                             cell.image_top + cell.image_height))
            painter->AddLine(point(l[0], l[1]), point(l[2], l[3]), rgb(kLineColour), 0.7f);
    if (layout.captions) {
        // Asks for the glyphs of the file name before its font is fetched, since names may hold
        // characters beyond those of the interface texts.
        theme::want_glyphs(entry.name);
        // The caption is 8 page units high, scaled with the preview but held between 5 and 10
        // pixels. At a scale of 0.5 it would be 4, so 5 is used.
        const float size = std::clamp(8 * at.scale, 5.0f, 10.0f);
        ImFont* font = theme::font(ImGui::GetCurrentContext(), theme::Family::Proportional, size);
        const char* begin = entry.name.data();
        const char* end = begin + entry.name.size();
        const float width = font->CalcTextSizeA(size, FLT_MAX, 0, begin, end).x;
        const ImVec2 strip = point(cell.caption_x, cell.caption_top);
        const float strip_width = cell.caption_width * at.scale;
        painter->AddText(font, size, ImVec2(strip.x + (strip_width - width) / 2, strip.y), rgb(kLineColour), begin, end);
    }
}

// The preview area with the shown page, and the page row under it from two pages on.
void preview(std::uint32_t& page, const PrintFace& face, const std::vector<PrintListEntry>& items, const PrintLayout& layout,
             const codecs::pdf::PdfPageLayout& page_layout, const std::vector<std::vector<codecs::pdf::PrintCell>>& pages,
             const ThumbCache& thumbs, const theme::Palette& p, PrintFrame& frame) {
    ImGui::BeginGroup();
    const ImVec2 area = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kPreviewWidth, kPreviewHeight));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // This one placement serves the shadow, the sheet and the cells, which keeps them aligned.
    const PagePlacement at = place_page(area, page_layout.page_width, page_layout.page_height);
    const ImVec2 page_max(at.min.x + page_layout.page_width * at.scale, at.min.y + page_layout.page_height * at.scale);
    painter->AddRectFilled(ImVec2(at.min.x + kShadowRight, at.min.y + kShadowDown),
                           ImVec2(page_max.x + kShadowRight, page_max.y + kShadowDown), IM_COL32(0, 0, 0, kShadowAlpha), 1);
    painter->AddRectFilled(at.min, page_max, IM_COL32(255, 255, 255, 255), 1);
    if (!pages.empty()) {
        // Keeps images, marks and captions on the sheet. The last argument intersects this with
        // the current clip area, so nothing leaves the window either.
        painter->PushClipRect(at.min, page_max, true);
        // The index is valid because print_window_view has already brought page into range for
        // these pages.
        for (const codecs::pdf::PrintCell& cell : pages[page])
            draw_cell(painter, at, cell, items[cell.index], layout, thumbs, frame);
        painter->PopClipRect();
    }
    // The label is empty below two pages, which leaves out the whole row.
    if (!face.page_label.empty()) {
        // Both buttons check the bounds themselves, as they stay clickable on the first and last
        // page. The page is changed after its cells were drawn, so the new one appears on the next
        // frame.
        if (widgets::theme_button("\u2039", false, p).clicked && page > 0) --page;
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        widgets::label(face.page_label, TextStyle::Small, p.text_dim);
        ImGui::SameLine();
        if (widgets::theme_button("\u203A", false, p).clicked && page + 1 < pages.size()) ++page;
    }
    ImGui::EndGroup();
}

// Keeps the order of the items, because a cell's index is later used to find its entry in the same
// list.
std::vector<float> aspects_of(const std::vector<PrintListEntry>& items) {
    std::vector<float> aspects;
    aspects.reserve(items.size());
    for (const PrintListEntry& e : items) aspects.push_back(e.aspect);
    return aspects;
}

// The PDF "Print…" writes, in the App's private folder (made at the first print).
std::expected<fs::path, std::string> print_file(App& app) {
    // The folder is made on first use and again if the stored path no longer passes the private
    // folder check; otherwise it is reused for further prints.
    if (app.print_folder.path().empty() || !files::is_private_folder(app.print_folder.path())) {
        auto made = files::PrivateFolder::make("vantorel-print-");
        if (!made) return std::unexpected(made.error());
        app.print_folder = std::move(*made);
    }
    // With an error code fs::absolute reports failure instead of throwing, and the folder's path
    // is then used as it stands.
    std::error_code ec;
    const fs::path folder = fs::absolute(app.print_folder.path(), ec);
    return print_target(ec ? app.print_folder.path() : folder);
}

}  // namespace

const PaperSize& paper_size(Paper paper) {
    // A value beyond the table, such as one cast from a bad number, gives the last paper instead
    // of reading past the end. This needs kPapers to have at least one entry.
    return kPapers[std::min<std::size_t>(static_cast<std::size_t>(paper), kPapers.size() - 1)];
}

codecs::pdf::PdfPageLayout PrintLayout::page_layout() const {
    const PaperSize& size = paper_size(paper);
    // Sizes are kept in millimetres and converted here. Landscape swaps the sides below: a 210 ×
    // 297 mm sheet laid wide takes its page width from the 297.
    const float width = size.width_mm * kPointsPerMm, height = size.height_mm * kPointsPerMm;
    codecs::pdf::PdfPageLayout l;
    // A count of 0 is taken as 1, so the grid handed on has at least one cell per page. The upper
    // limits are kept by the controls, not here.
    l.columns = std::max<std::uint64_t>(columns, 1);
    l.rows = std::max<std::uint64_t>(rows, 1);
    l.page_width = landscape ? height : width;
    l.page_height = landscape ? width : height;
    // NaN counts as 0 too.
    l.margin = margin > 0 ? margin * kPointsPerMm : 0;
    l.gap = gap > 0 ? gap * kPointsPerMm : 0;
    l.dpi = kPrintDpi;
    l.captions = captions;
    l.border = thin_border;
    l.crop_marks = crop_marks;
    return l;
}

std::string summary_text(std::size_t photos, std::size_t pages) {
    return fmt::format("{} {} \u00B7 {} {}", photos, photos == 1 ? "photo" : "photos", pages, pages == 1 ? "page" : "pages");
}

std::string note_text(std::uint32_t long_side) {
    return fmt::format("Edited photos at 300 dpi (up to {} px).", long_side);
}

// Page counts from 0 and is shown from 1, so page 0 of 3 reads "Page 1 of 3". With no photos
// print_buttons is false and the window offers just Cancel.
PrintFace print_face(const PrintLayout& layout, std::uint32_t page, std::size_t photos, std::size_t pages) {
    PrintFace face;
    face.summary = summary_text(photos, pages);
    face.note = note_text(codecs::pdf::print_long_side(layout.page_layout()));
    if (pages >= 2) face.page_label = fmt::format("Page {} of {}", page + 1, pages);
    face.print_buttons = photos > 0;
    return face;
}

PagePlacement place_page(ImVec2 area_min, float page_width, float page_height) {
    // A side below 1 counts as 1, so the divisions below never see zero.
    const float w = std::max(page_width, 1.0f), h = std::max(page_height, 1.0f);
    // The smaller ratio lets the whole page fit: with 0.5 across and 0.4 down, 0.4 is used. The
    // room left over is split evenly on both sides by the halves in the return value.
    const float s = std::min(kPreviewWidth / w, kPreviewHeight / h);
    return {ImVec2(area_min.x + (kPreviewWidth - w * s) / 2, area_min.y + (kPreviewHeight - h * s) / 2), s};
}

// Each line is x1, y1, x2, y2, two for each corner, and all lie outside the image. With l at 100,
// a gap of 3 and a length of 10, the left marks run from 87 to 97.
std::array<std::array<float, 4>, 8> crop_mark_lines(float l, float t, float r, float b) {
    const float g = kCropMarkGap, s = kCropMarkLength;
    return {{{l - g - s, t, l - g, t},
             {l - g - s, b, l - g, b},
             {r + g, t, r + g + s, t},
             {r + g, b, r + g + s, b},
             {l, t - g - s, l, t - g},
             {r, t - g - s, r, t - g},
             {l, b + g, l, b + g + s},
             {r, b + g, r, b + g + s}}};
}

// The process id keeps running instances apart. Within one process and folder the path is the same
// for each print.
fs::path print_target(const fs::path& folder) {
    return folder / fmt::format("vantorel-print-{}.pdf", static_cast<long>(::getpid()));
}

PrintFrame print_window_view(PrintLayout& layout, std::uint32_t& page, const std::vector<PrintListEntry>& items,
                             const ThumbCache& thumbs, const theme::Palette& p) {
    PrintFrame frame;
    // Taken before the controls can change the layout, so the cells, the face and the preview of
    // one frame agree with each other.
    const codecs::pdf::PdfPageLayout page_layout = layout.page_layout();
    const auto pages = codecs::pdf::cell_rects(page_layout, aspects_of(items), items.size());
    // A denser grid or a shorter list can leave fewer pages than before: index 4 with two pages
    // becomes 1. With no pages it is 0, and preview then draws an empty sheet.
    page = pages.empty() ? 0 : std::min<std::uint32_t>(page, static_cast<std::uint32_t>(pages.size() - 1));

    bool open = true;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Centred when the window appears and not on later frames, so the user can move it.
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin(kPrintWindow, &open,
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        frame.face = print_face(layout, page, items.size(), pages.size());
        controls(layout, frame.face, p);
        ImGui::SameLine(0, kPreviewGap);
        preview(page, frame.face, items, layout, page_layout, pages, thumbs, p, frame);
        ImGui::Dummy(ImVec2(0, 10));
        if (frame.face.print_buttons) {
            if (widgets::icon_text_button(icons::Icon::None, "Print\u2026", p).clicked) frame.choice = PrintChoice::Print;
            ImGui::SameLine();
            if (widgets::theme_button("Save as PDF\u2026", false, p).clicked) frame.choice = PrintChoice::SaveAsPdf;
            ImGui::SameLine();
        }
        if (widgets::theme_button("Cancel", false, p).clicked) frame.choice = PrintChoice::Close;
    }
    // ImGui needs End after Begin even when Begin returned false.
    ImGui::End();
    // Comes last, so the title bar's close button wins over any other choice of the frame.
    if (!open) frame.choice = PrintChoice::Close;
    return frame;
}

void print_window(gui::Gui&, App& app, const theme::Palette& palette) {
    if (!app.print_window_open) return;
    // The App is changed after the view has returned, as the view still reads thumb_cache while it
    // draws.
    PrintFrame frame = print_window_view(app.print_layout, app.print_page, app.print_items, app.thumb_cache, palette);
    for (const std::int64_t id : frame.touched) app.thumb_cache.touch(id);
    // A photo no longer listed has no file to make a thumbnail of.
    for (const std::int64_t id : frame.wanted)
        if (const catalog::PhotoRecord* row = app.photo_row(id)) app.request_thumbnail(id, row->path);
    switch (frame.choice) {
        case PrintChoice::SaveAsPdf: {
            // There are three outcomes: an error goes to the status text, an empty result leaves
            // the window open as it was, and a path starts the job and closes the window.
            auto chosen = dialogs::save_file("print.pdf", std::nullopt, dialogs::Filter{"PDF", {"pdf"}});
            if (!chosen) {
                app.status_text = chosen.error();
            } else if (*chosen) {
                spawn_print_job(app, std::move(**chosen), false);
                app.print_window_open = false;
            }
            break;
        }
        case PrintChoice::Print: {
            // On failure the window stays open, so the print can be tried again with the same
            // layout.
            auto target = print_file(app);
            if (!target) {
                app.status_text = fmt::format("The print could not be prepared: {}", target.error());
                break;
            }
            // The last argument sets the two jobs apart: true for Print, false for Save as PDF.
            spawn_print_job(app, std::move(*target), true);
            app.print_window_open = false;
            break;
        }
        case PrintChoice::Close: app.print_window_open = false; break;
        case PrintChoice::None: break;
    }
}

}  // namespace vantorel::ui::print_ui
