/*
 * Edits the text metadata and the colour label of library photos. metadata_editor keeps unsaved
 * text in the Gui's TempMemory between frames, next to the stored values it was typed over. When
 * an input loses focus and the text differs, apply_draft writes the change to the photos
 * App::action_targets names, leaving unedited fields as each photo has them, and then reloads
 * App::photos. label_row works without a draft: a click goes straight to App::set_color_label.
 */
#include "vantorel/ui/views/library/photo_meta.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "vantorel/catalog/metadata.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/library_grid.hpp"
#include "vantorel/ui/views/menus/photo_menus.hpp"

namespace vantorel::ui::photo_meta {

namespace {

using theme::TextStyle;
using views::LABEL_COLORS;

// The member pointer lets one loop draw the inputs, each bound to its own string of the draft.
struct Field {
    const char* name;
    std::string MetaDraft::*buffer;
    std::string_view hint;
};
constexpr std::array<Field, 5> kFields{{
    {"Title", &MetaDraft::title, ""},
    {"Caption", &MetaDraft::caption, ""},
    {"Creator", &MetaDraft::creator, ""},
    {"Copyright", &MetaDraft::copyright, ""},
    {"Keywords", &MetaDraft::keywords, kKeywordsHint},
}};

// The changed text where the user changed it, else the target's own.
const std::string& kept_or_changed(const std::string& edit, const std::string& shown, const std::string& own) {
    // With "A" shown and left alone, a target titled "B" keeps "B"; typing "C" gives both "C".
    // Emptying the input is a change too, and clears the field on the targets.
    return edit != shown ? edit : own;
}

bool contains(std::span<const std::string> names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

}  // namespace

// Keywords become one comma-separated string here; apply_draft parses the shown and the edited
// string with the same function before comparing them.
MetaDraft shown_values(const catalog::PhotoRecord& photo) {
    return {photo.title, photo.caption, photo.creator, photo.copyright, fmt::format("{}", fmt::join(photo.keywords, ", "))};
}

// The row indexes LABEL_NAMES and LABEL_COLORS alike, so it must be below the length of both.
std::string label_tooltip(std::size_t row) {
    return fmt::format("{} label ({})", views::LABEL_NAMES[row],
                       frame::shortcut_hint(frame::Shortcut::ColorLabel, 0, LABEL_COLORS[row].key));
}

// Applies the difference between the old and new names to one photo's own keywords. With own {a,
// b, c}, old {a, b} and new {b, d}, a is dropped, b and c stay in their order, and d is appended:
// {b, c, d}. A keyword that was never shown, like c, therefore survives.
std::vector<std::string> merged_keywords(std::span<const std::string> own, std::span<const std::string> old_names,
                                         std::span<const std::string> new_names) {
    std::vector<std::string> out;
    for (const std::string& name : own)
        if (!contains(old_names, name) || contains(new_names, name)) out.push_back(name);
    // Testing against the result so far, not against own, also keeps a name repeated in new_names
    // from being added twice.
    for (const std::string& name : new_names)
        if (!contains(out, name)) out.push_back(name);
    return out;
}

// Writes the edits to the targets found in app.photos; a target id that is not in that list is
// passed over.
void apply_draft(App& app, std::int64_t shown, const MetaDraft& shown_draft, const MetaDraft& edits) {
    const std::vector<std::int64_t> ids = app.action_targets(shown);
    const std::unordered_set<std::int64_t> targets(ids.begin(), ids.end());
    const bool text_changed = edits.title != shown_draft.title || edits.caption != shown_draft.caption ||
                              edits.creator != shown_draft.creator || edits.copyright != shown_draft.copyright;
    const std::vector<std::string> old_names = catalog::parse_keywords(shown_draft.keywords);
    const std::vector<std::string> new_names = catalog::parse_keywords(edits.keywords);
    // Parsed lists are compared, so an edit that parses to the same names in the same order writes
    // no keywords.
    const bool keywords_changed = old_names != new_names;
    // The catalog calls leave the list as it is until the reload below.
    for (const catalog::PhotoRecord& photo : app.photos) {
        if (!targets.contains(photo.id)) continue;
        // The catalog takes a span of ids, but the merged values can differ from photo to photo,
        // so each call names a single one.
        const std::array<std::int64_t, 1> one{photo.id};
        if (keywords_changed) (void)app.catalog.set_keywords(one, merged_keywords(photo.keywords, old_names, new_names));
        if (text_changed) {
            const catalog::PhotoMetadata metadata{
                kept_or_changed(edits.title, shown_draft.title, photo.title),
                kept_or_changed(edits.caption, shown_draft.caption, photo.caption),
                kept_or_changed(edits.creator, shown_draft.creator, photo.creator),
                kept_or_changed(edits.copyright, shown_draft.copyright, photo.copyright),
            };
            (void)app.catalog.set_metadata(one, metadata);
        }
    }
    app.reload_photos();
}

// The photo only decides which dot is marked as current; a click hands the colour key to the App,
// without this photo's id.
void label_row(App& app, const catalog::PhotoRecord& photo, const theme::Palette& p) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight(), mid = start.y + height / 2;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 text = theme::measure(TextStyle::Label, "Label");
    theme::draw_text(ImVec2(start.x, std::round(mid - text.y / 2)), TextStyle::Label, "Label", p.text_dim);
    float x = start.x + text.x + gap;
    for (std::size_t i = 0; i < std::size(LABEL_COLORS); ++i) {
        const views::LabelColor& row = LABEL_COLORS[i];
        // Cells are placed by absolute position, centred on the same middle line as the text, so
        // dots of either radius line up.
        ImGui::SetCursorScreenPos(ImVec2(x, std::round(mid - kLabelCell / 2)));
        const std::string id = fmt::format("label-{}", row.key);
        const gui::Response r = gui::allocate_exact(id.c_str(), ImVec2(kLabelCell, kLabelCell));
        const bool current = photo.label == row.key;
        ImDrawList* list = ImGui::GetWindowDrawList();
        const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
        list->AddCircleFilled(c, current ? kLabelDotCurrent : kLabelDot, gui::to_toolkit(row.colour), 24);
        if (current) list->AddCircle(c, kLabelRing, gui::to_toolkit(p.text), 24, 1.2f);
        gui::hover_text(label_tooltip(i));
        if (r.clicked) app.set_color_label(row.key);
        x += kLabelCell + gap;
    }
    // The row as wide as the column and one interactive height high.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, height));
}

// Draws the inputs over a draft that is rebuilt or fetched every frame. Saving happens on leaving
// an input, not on each keystroke.
void metadata_editor(gui::Gui& gui, App& app, const catalog::PhotoRecord& photo, const theme::Palette& p) {
    const MetaDraft shown = shown_values(photo);
    // Hashing the photo id into the key gives each photo its own pending edit and, through
    // PushOverrideID below, its own input ids. ImGui then doesn't carry the active text of one
    // photo over to the next.
    const ImGuiID key = ImHashData(&photo.id, sizeof photo.id, ImGui::GetID(kEditorId));
    gui::TempMemory& memory = gui.memory();
    MetaDraft buffers = shown;
    // A pending edit counts only while the photo still has the values it was based on. If they
    // changed in the meantime, the draft is ignored and the inputs start from the new values.
    if (const PendingEdit* pending = memory.get<PendingEdit>(key); pending && pending->base == shown)
        buffers = pending->edits;

    widgets::label("METADATA", TextStyle::Overline, p.text_muted);
    bool save = false;
    ImGui::PushOverrideID(key);
    if (ImGui::BeginTable("fields", 2)) {
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthStretch);
        for (const Field& field : kFields) {
            std::string& buffer = buffers.*field.buffer;
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // Lowers the name by the frame padding so that it sits level with the text inside the
            // input beside it.
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ImGui::GetStyle().FramePadding.y);
            widgets::label(field.name, TextStyle::Small, p.text_dim);
            ImGui::TableNextColumn();
            // In ImGui a tiny negative width stretches the item to the right edge of the column.
            ImGui::SetNextItemWidth(-FLT_MIN);
            theme::want_glyphs(buffer);
            const std::string id = fmt::format("##{}", field.name);
            const std::string hint(field.hint);
            ImGui::InputTextWithHint(id.c_str(), hint.c_str(), &buffer);
            // Asks about the item just submitted, so it must directly follow the input. The |=
            // keeps a true result from an earlier field while the loop goes on.
            save |= ImGui::IsItemDeactivated();
        }
        ImGui::EndTable();
    }
    ImGui::PopID();

    if (save && buffers != shown) {
        // Removed before the save, because the reload gives the photo new values and this draft's
        // base would no longer match them.
        memory.remove(key);
        apply_draft(app, photo.id, shown, buffers);
    } else {
        // Runs in frames without a save, so that text typed so far is there again in the next one.
        memory.insert(key, PendingEdit{shown, buffers});
    }
}

}  // namespace vantorel::ui::photo_meta
