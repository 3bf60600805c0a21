/*
 * Draws the export dialog with ImGui and edits app.export_options in place, so a click takes
 * effect on the rows drawn below it in the same frame. export_dialog lays out a table with
 * export_settings_column on the left and the preview on the right. The rows share choice_row,
 * which only reports the clicked index; the calling row then writes the option. The button row
 * hands back an action value, and run_export_dialog_action carries it out once the table is closed
 * and the dialog's height is stored.
 */
#include "vantorel/ui/views/export/export_dialog.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "vantorel/contract/tools.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/export_enlarge.hpp"
#include "vantorel/ui/views/export/export_presets_ui.hpp"
#include "vantorel/ui/views/export/export_preview.hpp"

namespace vantorel::ui::views {

namespace {

using theme::Metrics;
using theme::Palette;
using theme::TextStyle;

// Hashed into the key under which export_dialog stores its height and export_dialog_height reads
// it back, so both must use this constant.
constexpr const char* kHeightKey = "export-dialog-height";
constexpr float kGridCell = 18;  // a watermark position label, square
constexpr float kEdgeFieldWidth = 90;
constexpr float kSliderWidth = 200;

// The order here is the order of the buttons; space_row maps a clicked index straight back into
// this array.
constexpr std::array<ColorSpace, 5> kSpaces{ColorSpace::Srgb, ColorSpace::DisplayP3, ColorSpace::AdobeRgb,
                                            ColorSpace::ProPhoto, ColorSpace::Rec2020};
using Aspect = std::optional<std::array<std::uint32_t, 2>>;
// The second member is compared with and copied to ExportBorder::aspect, so nullopt stands for no
// fixed shape.
constexpr std::array<std::pair<std::string_view, Aspect>, 7> kShapes{{
    {"Same as photo", std::nullopt},
    {"1:1", std::array<std::uint32_t, 2>{1, 1}},
    {"4:5", std::array<std::uint32_t, 2>{4, 5}},
    {"3:2", std::array<std::uint32_t, 2>{3, 2}},
    {"2:3", std::array<std::uint32_t, 2>{2, 3}},
    {"16:9", std::array<std::uint32_t, 2>{16, 9}},
    {"9:16", std::array<std::uint32_t, 2>{9, 16}},
}};
// Long edges in pixels. size_row puts "Original" in front of them, so button i stands for kEdges[i
// - 1].
constexpr std::array<std::uint32_t, 3> kEdges{1080, 2048, 4096};
// app.video_codec holds an index into this array, so reordering the names changes what a stored
// index means.
constexpr std::array<std::string_view, 2> kCodecs{"H.264", "HEVC"};

// One button of the "Keep:" row. Three choices are spread over two flags, and the fourth
// combination is covered by keep_selected.
struct KeepChoice {
    std::string_view text;
    bool keep_metadata, copyright_only;
};
constexpr std::array<KeepChoice, 3> kKeep{{{"Everything", true, false}, {"Copyright only", true, true}, {"Nothing", false, false}}};

bool keep_selected(const KeepChoice& c, const ExportOptions& o) {
    if (!c.keep_metadata) return !o.keep_metadata;
    return o.keep_metadata && o.copyright_only == c.copyright_only;
}

void space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

// Puts the next item of `width` on the line of the last one when it fits in the column, else
// starts a new line under it.
void next_in_row(float width) {
    // After an item the cursor already stands at the start of the next line, so cursor plus
    // available width is the column's right edge. With the last item ending at 300, a spacing of 8
    // and a width of 90, the item joins the line only if that edge is at 398 or beyond.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (ImGui::GetItemRectMax().x + spacing + width <= right) ImGui::SameLine();
}

// A row's caption, centred on the buttons' height.
void row_label(std::string_view text, const Palette& p) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 m = theme::measure(TextStyle::Small, text);
    const float row = Metrics::button_height;
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + std::round((row - m.y) / 2)), TextStyle::Small,
                     text, p.text_dim);
    // Text drawn through the draw list takes up no layout space. The dummy reserves it and becomes
    // the last item, whose right edge next_in_row measures for the first button.
    ImGui::Dummy(ImVec2(m.x, row));
}

// A caption and one theme button per choice, in the caption's id scope; the choice clicked.
template <class TextOf, class SelectedOf>
std::optional<std::size_t> choice_row(std::string_view caption, std::size_t count, TextOf text_of,
                                      SelectedOf selected_of, const Palette& p) {
    // The caption is a string_view, so both ends are passed instead of relying on a terminating
    // zero. The scope keeps equal button texts in different rows from sharing an ID.
    ImGui::PushID(caption.data(), caption.data() + caption.size());
    row_label(caption, p);
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text(text_of(i));
        next_in_row(widgets::theme_button_size(text).x);
        // The click is only remembered here. The caller changes the option after the loop, so the
        // buttons of one frame are all drawn against the same selection.
        if (widgets::theme_button(text, selected_of(i), p).clicked) clicked = i;
    }
    ImGui::PopID();
    return clicked;
}

void note(std::string_view text, gui::Rgba colour) {
    theme::want_glyphs(text);
    widgets::label(text, TextStyle::Fine, colour, 0.0f);
}

// Goes through choose_format instead of setting the field, because bit depth and gain map have to
// follow the format.
void format_row(ExportOptions& o, const Palette& p) {
    const std::span<const ExportFormat> formats = offered_formats();
    const auto clicked = choice_row(
        "Format:", formats.size(), [&](std::size_t i) { return label(formats[i]); },
        [&](std::size_t i) { return o.format == formats[i]; }, p);
    if (clicked) choose_format(o, formats[*clicked]);
}

void gain_map_row(ExportOptions& o, const Palette& p) {
    row_label("HDR gain map:", p);
    ImGui::SameLine();
    // The switch and the note differ in height and are centred separately. Both offsets start from
    // this saved top, since moving the cursor for the switch would otherwise shift the note as
    // well.
    const float row_top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(row_top + (Metrics::button_height - Metrics::switch_height) / 2);
    widgets::toggle_switch("gain-map", o.hdr_gain_map, p);
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top + std::round((Metrics::button_height - theme::measure(TextStyle::Fine, "A").y) / 2));
    widgets::label(kGainMapNote, TextStyle::Fine, p.text_muted, 0.0f);
}

void bits_row(ExportOptions& o, const Palette& p) {
    const std::span<const std::uint8_t> bits = allowed_bits(o.format);
    // The text depends on the format as well as the number, while the value compared and stored
    // stays the plain entry of allowed_bits.
    const auto clicked = choice_row(
        "Bit depth:", bits.size(), [&](std::size_t i) { return bit_depth_label(o.format, bits[i]); },
        [&](std::size_t i) { return o.bits == bits[i]; }, p);
    if (clicked) o.bits = bits[*clicked];
}

void space_row(ExportOptions& o, const Palette& p) {
    const auto clicked = choice_row(
        "Color space:", kSpaces.size(), [&](std::size_t i) { return label(kSpaces[i]); },
        [&](std::size_t i) { return o.space == kSpaces[i]; }, p);
    if (clicked) o.space = kSpaces[*clicked];
}

void quality_row(ExportOptions& o, const Palette& p) {
    static const ToolParam param{"quality", "Quality", ParamValue{ParamValue::Number{1, 100, 90, 1, "%"}}};
    double value = o.quality;
    // Without a change the stored quality is left alone. After one, the clamp keeps the value
    // inside what a byte can hold before the cast, which drops the fraction: 89.6 is stored as 89.
    if (!widgets::param_slider(param, value, widgets::SliderTrack::plain(), 5000, p).changed) return;
    o.quality = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

// Rounds to the nearest step, so a colour byte divided by 255 for the editor comes back unchanged,
// where cutting off could lose one. 0.5 gives 127.5 and is stored as 128.
std::uint8_t to_byte(float channel) { return static_cast<std::uint8_t>(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255)); }

// An empty optional means no border, so the checkbox creates or drops the whole record. Its width,
// colour and shape rows are drawn only while it exists, and unchecking hides them in the same
// frame.
void border_rows(ExportOptions& o, const Palette& p) {
    ImGui::PushID("border");
    bool on = o.border.has_value();
    // Checking starts from the same border every time.
    if (ImGui::Checkbox("Border", &on)) o.border = on ? std::optional(ExportBorder{5.0f, {255, 255, 255}, std::nullopt}) : std::nullopt;
    if (o.border) {
        // Taken after the checkbox has been handled, because the checkbox may have just created
        // the record this refers to.
        ExportBorder& b = *o.border;
        float width = b.width;
        ImGui::SetNextItemWidth(kSliderWidth);
        if (ImGui::SliderFloat("width", &width, 0, 30, "%.1f %%", ImGuiSliderFlags_AlwaysClamp)) b.width = width;
        ImGui::SameLine();
        float colour[3] = {b.color[0] / 255.0f, b.color[1] / 255.0f, b.color[2] / 255.0f};
        if (ImGui::ColorEdit3("##colour", colour, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel))
            b.color = {to_byte(colour[0]), to_byte(colour[1]), to_byte(colour[2])};
        const auto clicked = choice_row(
            "Shape:", kShapes.size(), [](std::size_t i) { return kShapes[i].first; },
            [&](std::size_t i) { return b.aspect == kShapes[i].second; }, p);
        if (clicked) b.aspect = kShapes[*clicked].second;
    }
    ImGui::PopID();
}

// Nine cells numbered row by row: 0 is top left, 4 the centre and 8 bottom right, the same
// numbering draw_watermark uses in the preview. A stored value above 8 lights no cell.
void position_grid(std::uint8_t& position) {
    // The group makes the grid count as one item, so it sits as a block beside the text field and
    // the next slider starts below all three rows.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    for (std::uint8_t i = 0; i < 9; ++i) {
        if (i % 3 != 0) ImGui::SameLine();
        const std::string_view text = kPositionLabels[i];
        theme::want_glyphs(text);
        if (ImGui::Selectable(std::string(text).c_str(), position == i, 0, ImVec2(kGridCell, kGridCell))) position = i;
    }
    ImGui::PopStyleVar(2);
    ImGui::EndGroup();
}

// ImGui needs an int to edit, so the byte is copied out and written back only on a change. min and
// max must lie within 0 to 255 for the cast to keep the value; the callers use 3 to 100 and 5 to
// 100.
void byte_slider(const char* text, std::uint8_t& value, int min, int max) {
    int v = value;
    ImGui::SetNextItemWidth(kSliderWidth);
    if (ImGui::SliderInt(text, &v, min, max, "%d %%", ImGuiSliderFlags_AlwaysClamp))
        value = static_cast<std::uint8_t>(std::clamp(v, min, max));
}

void watermark_rows(App& app, ExportOptions& o) {
    ImGui::PushID("watermark");
    // The default text is filled in only at the moment the box is ticked and only if the text is
    // blank after trimming. Text the user typed therefore survives unticking and ticking again.
    if (ImGui::Checkbox("Watermark", &o.watermark) && o.watermark && trim_unicode(o.watermark_text).empty())
        o.watermark_text = default_watermark_text(app.open_photo_id ? app.photo_row(*app.open_photo_id) : nullptr);
    if (o.watermark) {
        theme::want_glyphs(o.watermark_text);
        ImGui::SetNextItemWidth(kWatermarkFieldWidth);
        ImGui::InputTextWithHint("##text", std::string(kWatermarkHint).c_str(), &o.watermark_text);
        ImGui::SameLine();
        position_grid(o.watermark_pos);
        byte_slider("width", o.watermark_size, 3, 100);
        byte_slider("opacity", o.watermark_opacity, 5, 100);
    }
    ImGui::PopID();
}

// The buttons and the number field edit the same max_edge. A value such as 1350 lights no button
// but still shows in the field, and clicking index 2 stores kEdges[1], which is 2048.
void size_row(ExportOptions& o, const Palette& p) {
    const auto clicked = choice_row(
        "Resize long edge:", kEdges.size() + 1,
        [](std::size_t i) { return i == 0 ? std::string("Original") : std::to_string(kEdges[i - 1]); },
        [&](std::size_t i) { return i == 0 ? !o.max_edge : o.max_edge == kEdges[i - 1]; }, p);
    if (clicked) o.max_edge = *clicked == 0 ? std::nullopt : std::optional<std::uint32_t>(kEdges[*clicked - 1]);
    // No limit is shown as 0. The cap at INT_MAX keeps a very large stored edge from turning
    // negative in the cast.
    int edge = static_cast<int>(std::min<std::uint32_t>(o.max_edge.value_or(0), INT_MAX));
    next_in_row(kEdgeFieldWidth);
    ImGui::SetNextItemWidth(kEdgeFieldWidth);
    if (ImGui::DragInt("##max-edge", &edge, 1.0f, 0, 30000, "%d px", ImGuiSliderFlags_AlwaysClamp)) {
        edge = std::clamp(edge, 0, 30000);
        // Dragging down to 0 stores nullopt, not a limit of zero, so "Original" lights up again.
        o.max_edge = edge == 0 ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(edge));
    }
    gui::hover_text(kMaxEdgeHover);
}

void name_row(ExportOptions& o, const Palette& p) {
    ImGui::PushID("file-name");
    row_label("File name:", p);
    ImGui::SameLine();
    theme::want_glyphs(o.name_template);
    ImGui::SetNextItemWidth(kNameFieldWidth);
    ImGui::InputTextWithHint("##template", "{name}", &o.name_template);
    for (std::string_view token : kNameTokens) {
        const std::string text(token);
        // The width is worked out the way ImGui sizes a button, text plus padding on both sides,
        // because the wrap has to be decided before the button is drawn. A click adds the token at
        // the end of the template, wherever the text cursor was.
        next_in_row(ImGui::CalcTextSize(text.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
        if (ImGui::Button(text.c_str())) o.name_template += text;
    }
    ImGui::PopID();
}

// Shows the name the open photo would get, using its record and the chosen format's extension, or
// the error text in red if the template gives no name. Nothing is drawn without an open photo or
// its record.
void name_preview(const App& app, const ExportOptions& o, const Palette& p) {
    if (!app.open_photo_id) return;
    const catalog::PhotoRecord* row = app.photo_row(*app.open_photo_id);
    if (!row) return;
    const auto name = export_queue::file_name_for(o, *row, 0, file_extension(o.format));
    note(name ? *name : name.error(), name ? p.text_muted : p.red);
}

// Reports the click instead of acting on it, because the caller's table and ID scopes are still
// open at this point.
ExportDialogAction buttons_row(App& app, const Palette& p) {
    ExportDialogAction action = ExportDialogAction::None;
    ImGui::PushID("buttons");
    if (widgets::icon_text_button(icons::Icon::None, "Export to File\u2026", p).clicked)
        action = ExportDialogAction::ExportFile;
    const std::string folder = fmt::format("Export {} to Folder\u2026", app.selected_ids().size());
    next_in_row(widgets::theme_button_size(folder).x);
    if (widgets::theme_button(folder, false, p).clicked) action = ExportDialogAction::ExportFolder;
    gui::hover_text(kFolderHover);
    next_in_row(widgets::theme_button_size("Print PDF\u2026").x);
    if (widgets::theme_button("Print PDF\u2026", false, p).clicked) action = ExportDialogAction::Print;
    next_in_row(widgets::pill_button_size(icons::Icon::None, "Cancel", false).x);
    if (widgets::pill_button(icons::Icon::None, "Cancel", false, false, p).clicked) action = ExportDialogAction::Cancel;
    ImGui::PopID();
    return action;
}

}  // namespace

// The 32-bit case comes first and holds for every format. AVIF's stored depth of 16 is shown as
// "10-bit", while 16 in another format reads "16-bit".
std::string bit_depth_label(ExportFormat format, std::uint8_t bits) {
    if (bits == 32) return "32-bit float";
    if (format == ExportFormat::Avif && bits == 16) return "10-bit";
    return fmt::format("{}-bit", bits);
}

// Decides whether the settings column shows the quality slider; for other formats the stored
// quality is kept but not offered.
bool has_quality(ExportFormat format) {
    return format == ExportFormat::Jpeg || format == ExportFormat::Webp || format == ExportFormat::Avif ||
           format == ExportFormat::Jxl;
}

// Keeps the record consistent when the format changes. A depth the new format also allows is kept,
// otherwise the first allowed one is taken: with 16 set and only 8 allowed, bits becomes 8. The
// gain map is cleared outside JPEG, since its switch is not drawn there and could not be turned
// off.
void choose_format(ExportOptions& options, ExportFormat format) {
    options.format = format;
    const std::span<const std::uint8_t> bits = allowed_bits(format);
    if (!bits.empty() && std::ranges::find(bits, options.bits) == bits.end()) options.bits = bits.front();
    if (format != ExportFormat::Jpeg) options.hdr_gain_map = false;
}

std::string default_watermark_text(const catalog::PhotoRecord* photo) {
    if (photo && !photo->copyright.empty()) return photo->copyright;
    if (photo && !photo->creator.empty()) return "\u00A9 " + photo->creator;
    return "\u00A9";
}

std::string_view keep_note(const ExportOptions& options) {
    if (!options.keep_metadata) return "No details go out with the file.";
    if (options.copyright_only) return "Only who made it and the copyright go out.";
    return "Camera, exposure, title, rating and keywords go out. The place it was taken is left out.";
}

// Every action but None clears export_window_open. None is what a frame without a click passes,
// and it leaves the app untouched.
void run_export_dialog_action(App& app, ExportDialogAction action) {
    switch (action) {
        case ExportDialogAction::None: return;
        case ExportDialogAction::ExportFile:
            app.export_video();
            app.export_window_open = false;
            return;
        case ExportDialogAction::ExportFolder:
            app.export_window_open = false;
            app.export_selection();
            return;
        case ExportDialogAction::Print:
            app.export_window_open = false;
            app.open_print();
            return;
        case ExportDialogAction::Cancel: app.export_window_open = false; return;
    }
}

ExportDialogAction export_settings_column(gui::Gui& gui, App& app, const Palette& p) {
    ImGui::PushID("settings");
    edit_panel::export_presets(gui, app, p);
    // The presets may have replaced the record: read it afresh.
    ExportOptions& o = app.export_options;
    space(6);
    format_row(o, p);
    if (o.format == ExportFormat::Jpeg) {
        space(6);
        gain_map_row(o, p);
    }
    // The row appears only for a format with two depths; with a single one there is nothing to
    // choose.
    if (allowed_bits(o.format).size() == 2) {
        space(6);
        bits_row(o, p);
    }
    space(6);
    space_row(o, p);
    if (has_quality(o.format)) {
        space(6);
        quality_row(o, p);
    }
    space(6);
    edit_panel::export_options(gui, app, p);
    space(6);
    const auto codec = choice_row(
        "Videos (MP4, up to 4K, audio kept):", kCodecs.size(), [](std::size_t i) { return kCodecs[i]; },
        [&](std::size_t i) { return app.video_codec == i; }, p);
    // The button index itself is stored, matching the comparison in the selection test above.
    if (codec) app.video_codec = static_cast<std::uint8_t>(*codec);
    space(10);
    const ExportDialogAction action = buttons_row(app, p);
    // The column keeps its width whatever its rows take.
    ImGui::Dummy(ImVec2(kSettingsColumnWidth, 0));
    ImGui::PopID();
    return action;
}

namespace edit_panel {

void export_options(gui::Gui&, App& app, const Palette& p) {
    ExportOptions& o = app.export_options;
    ImGui::PushID("options");
    border_rows(o, p);
    watermark_rows(app, o);
    const auto keep = choice_row(
        "Keep:", kKeep.size(), [](std::size_t i) { return kKeep[i].text; },
        [&](std::size_t i) { return keep_selected(kKeep[i], o); }, p);
    if (keep) {
        o.keep_metadata = kKeep[*keep].keep_metadata;
        o.copyright_only = kKeep[*keep].copyright_only;
    }
    note(keep_note(o), p.text_muted);
    space(4);
    size_row(o, p);
    space(4);
    export_enlarge_row(o.ai_enlarge, p);
    space(4);
    ImGui::Checkbox("Sharpen for screen", &o.sharpen_for_screen);
    space(4);
    name_row(o, p);
    name_preview(app, o, p);
    ImGui::PopID();
}

}  // namespace edit_panel

// Empty until export_dialog has run once and stored a height, so a caller needs a fallback for the
// first frame.
std::optional<float> export_dialog_height(gui::Gui& gui) {
    const float* height = gui.memory().get<float>(ImHashStr(kHeightKey));
    return height ? std::optional<float>(*height) : std::nullopt;
}

void export_dialog(gui::Gui& gui, App& app, const Palette& p) {
    // Held until the end, so closing the window or opening another view does not happen halfway
    // through the table.
    ExportDialogAction action = ExportDialogAction::None;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(kSeparatorGap, 0));
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_BordersInnerV |
                                       ImGuiTableFlags_NoPadOuterX;
    if (ImGui::BeginTable("export-dialog", 2, kFlags)) {
        ImGui::TableSetupColumn("settings", ImGuiTableColumnFlags_WidthFixed, kSettingsColumnWidth);
        ImGui::TableSetupColumn("preview", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        action = export_settings_column(gui, app, p);
        ImGui::TableSetColumnIndex(1);
        export_preview(app, p);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // ImGui leaves the cursor one item spacing below the last item. Taking that off gives the
    // bottom edge of the content itself.
    gui.memory().insert<float>(ImHashStr(kHeightKey), ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    run_export_dialog_action(app, action);
}

}  // namespace vantorel::ui::views
