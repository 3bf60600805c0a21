// The AI MODELS section of the Settings window: what a shipped models folder holds, or the eleven
// packs of the user's folder with their state and buttons, read from the download store each frame.

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "vantorel/ai/models_folder.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/settings/settings.hpp"

namespace vantorel::ui::settings {

namespace {

using model_catalog::ModelPack;
using model_catalog::PackListing;
using model_store::PackState;
using theme::TextStyle;
namespace fs = std::filesystem;

constexpr float kColumnWidth = 250;
constexpr float kRowBar = 80;
constexpr float kBarHeight = 6;

std::string title_line(const ModelPack& pack, const PackListing& listing) {
    return fmt::format("{} \u00B7 {} \u00B7 {}", pack.title, model_catalog::size_text(listing.bytes), listing.licence);
}

// Turns a pack's state into the optional texts that pack_row draws; what stays unset is not shown.
// The button's label is also its command, because models_section decides by that text what a click
// does.
ModelRowFace row_face(const model_store::ModelStore& store, const fs::path& folder, const ModelPack& pack,
                      const PackListing& listing, const PackState& state, bool downloadable) {
    // Filled by position, so a field added to or moved in ModelRowFace has to be matched here and
    // in shipped_face.
    ModelRowFace row{std::string(pack.id), listing.description, title_line(pack, listing), {}, {}, {}, {}, {}, {}};
    switch (state.kind) {
        // A failed pack shows its error and then gets the same offer as a missing one, worded as
        // another try.
        case PackState::Kind::Failed: row.failure = state.error; [[fallthrough]];
        case PackState::Kind::Missing:
            if (downloadable) {
                row.button = state.kind == PackState::Kind::Missing ? "Download" : "Try again";
            } else {
                // Without a download the row has no button and names the files the user has to put
                // in place.
                const std::vector<std::string_view> names = model_store::missing_files(pack, folder);
                row.place = "Put " + model_store::names_text(names) + " into the models folder.";
            }
            break;
        case PackState::Kind::Queued:
            row.button = "Cancel";
            row.status = "Waiting\u2026";
            break;
        case PackState::Kind::Downloading:
            row.button = "Cancel";
            row.status = percent_text(state.fraction);
            row.bar = state.fraction;
            break;
        case PackState::Kind::Installed: {
            row.button = "Remove";
            const std::string_view host = store.source().host;
            // One file that cannot be fetched from the host is enough for the warning, since
            // removing the pack would then be hard to undo.
            if (!std::ranges::all_of(pack.files, [&](const auto& f) { return model_fetch::can_download(f, host); }))
                row.hover = "This build cannot download it again";
            break;
        }
    }
    return row;
}

// The face for a shipped folder: rows with texts only, and no button, state or folder path, as
// there is nothing to download or remove.
ModelsSectionFace shipped_face(std::span<const ModelPack> packs, const fs::path& folder) {
    ModelsSectionFace face;
    face.shipped = true;
    std::size_t installed = 0;
    std::uint64_t total = 0;
    for (const ModelPack& pack : packs) {
        const PackListing listing = model_catalog::pack_listing(pack, folder);
        installed += listing.installed ? 1 : 0;
        total += model_store::pack_bytes(pack);
        face.rows.push_back({std::string(pack.id), listing.description, title_line(pack, listing), {}, {}, {}, {}, {}, {}});
    }
    face.summary = fmt::format("{} of {} built in, {}. They run on this computer, offline.", installed, packs.size(),
                               model_catalog::size_text(total));
    return face;
}

// The width ImGui gives a button: its text plus the frame padding on both sides. It measures in
// the current font, so it must run under the font the button is drawn with, or the right edges no
// longer line up.
float plain_button_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// A plain toolkit button with its right edge at `right` and its top at `top`.
bool button_at(const std::string& text, float right, float top) {
    ImGui::SetCursorScreenPos(ImVec2(right - plain_button_width(text), top));
    return ImGui::Button(text.c_str());
}

// A label with its right edge at `right`, centred on the line of a button at `top`.
void label_at(std::string_view text, TextStyle style, gui::Rgba colour, float right, float top) {
    const ImVec2 m = theme::measure(style, text);
    // With a frame height of 22, a text 14 high and a top of 100, the label starts at 104.
    ImGui::SetCursorScreenPos(ImVec2(right - m.x, std::round(top + (ImGui::GetFrameHeight() - m.y) / 2)));
    widgets::label(text, style, colour);
}

// Left the summary; at the right end its button (its text at 11.5) or the note.
bool summary_row(const ModelsSectionFace& face, const theme::Palette& p) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const ImVec2 m = theme::measure(TextStyle::Small, face.summary);
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::round(start.y + (ImGui::GetFrameHeight() - m.y) / 2)));
    widgets::label(face.summary, TextStyle::Small, p.text_dim);
    bool clicked = false;
    // The note wins over the button, and only the button can make this return true.
    if (face.note) {
        label_at(*face.note, TextStyle::Small, p.text_muted, right, start.y);
    } else if (face.button) {
        // Pushed before button_at, which measures the text as well as drawing it.
        ImGui::PushFont(theme::font_at(TextStyle::Label));
        ImGui::BeginDisabled(!face.button_active);
        clicked = button_at(*face.button, right, start.y) && face.button_active;
        ImGui::EndDisabled();
        ImGui::PopFont();
    }
    // The parts were placed by hand, so the cursor is set below the taller of them. The empty item
    // after it makes ImGui count the moved cursor in the window's content.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + std::max(ImGui::GetFrameHeight(), m.y)));
    ImGui::Dummy(ImVec2(0, 0));
    return clicked;
}

// One pack: the 250-wide column of texts, and right to left its button, state text and bar.
bool pack_row(const ModelRowFace& row, const theme::Palette& p) {
    // Several rows can carry the same button label; the pack's id keeps their ImGui ids apart.
    ImGui::PushID(row.id.c_str());
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    widgets::label(row.description, TextStyle::Label, p.text, kColumnWidth);
    widgets::label(row.title_line, TextStyle::Fine, p.text_muted, kColumnWidth);
    if (row.failure) widgets::label(*row.failure, TextStyle::Fine, p.red, kColumnWidth);
    if (row.place) widgets::label(*row.place, TextStyle::Fine, p.text_muted, kColumnWidth);
    ImGui::EndGroup();
    // Has to follow EndGroup directly: the group is then the last item, and its rectangle spans
    // all the texts, however many lines they wrap to.
    const float bottom = ImGui::GetItemRectMax().y;
    bool clicked = false;
    if (row.button) {
        clicked = button_at(*row.button, right, start.y);
        if (row.hover) gui::hover_text(*row.hover);
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        // The right edge for the next part, moving leftwards. With right at 600, a button of 60
        // and a gap of 8 the status ends at 532. A status 30 wide moves the edge to 494, and the
        // bar starts at 414.
        float left = right - plain_button_width(*row.button) - gap;
        if (row.status) {
            label_at(*row.status, TextStyle::Fine, p.text_muted, left, start.y);
            left -= theme::measure(TextStyle::Fine, *row.status).x + gap;
        }
        if (row.bar) {
            ImGui::SetCursorScreenPos(
                ImVec2(left - kRowBar, std::round(start.y + (ImGui::GetFrameHeight() - kBarHeight) / 2)));
            ImGui::PushStyleColor(ImGuiCol_PlotHistogram, gui::to_toolkit_vec(p.accent));
            // The empty text keeps ImGui from writing its own percentage over the bar; the status
            // beside it already gives one.
            ImGui::ProgressBar(*row.bar, ImVec2(kRowBar, kBarHeight), "");
            ImGui::PopStyleColor();
        }
    }
    // The next row starts under the texts or the button, whichever reaches lower.
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(bottom, start.y + ImGui::GetFrameHeight())));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
    return clicked;
}

}  // namespace

// Rounds to the nearest whole number: 0.426 gives 43%, and 0.996 already gives 100% before the
// download is complete.
std::string percent_text(float fraction) { return fmt::format("{}%", std::lround(fraction * 100.0)); }

// Gathers what the section shows without drawing anything. A bundled folder takes the shorter way
// through shipped_face; otherwise every pack gets a row and adds to the summary.
ModelsSectionFace models_section_face(const model_store::ModelStore& store, const fs::path& folder) {
    const std::span<const ModelPack> packs = store.source().packs;
    if (ai::is_bundled_models_dir(folder)) return shipped_face(packs, folder);
    ModelsSectionFace face;
    std::size_t installed = 0;
    std::uint64_t here = 0, rest = 0;
    bool busy = false, undownloadable = false;
    for (const ModelPack& pack : packs) {
        const PackListing listing = model_catalog::pack_listing(pack, folder);
        const PackState state = store.pack_state(folder, pack);
        const bool downloadable = store.can_download(pack, folder);
        switch (state.kind) {
            case PackState::Kind::Installed:
                ++installed;
                here += listing.bytes;
                break;
            case PackState::Kind::Missing:
            case PackState::Kind::Failed:
                // Failed packs count with the missing ones, so the summary's button tries them
                // again too. Packs that are queued or downloading add neither to the installed
                // count nor to the rest.
                if (downloadable) {
                    face.to_download.push_back(pack.id);
                    rest += model_store::pack_bytes(pack);
                } else {
                    undownloadable = true;
                }
                break;
            case PackState::Kind::Queued:
            case PackState::Kind::Downloading: busy = true; break;
        }
        face.rows.push_back(row_face(store, folder, pack, listing, state, downloadable));
    }
    face.summary = fmt::format("{} of {} on this computer, {}", installed, packs.size(), model_catalog::size_text(here));
    // The note appears only when nothing can be downloaded, something is absent and no download is
    // under way. With nine packs installed and two that cannot be fetched it shows; if one of the
    // two can be, the button offers that one.
    if (face.to_download.empty() && undownloadable && !busy) {
        face.note = "This build cannot download models";
    } else {
        face.button_active = !face.to_download.empty();
        // Reads button_active, so the line before has to set it first. The size adds up just the
        // packs that the button would start.
        face.button = face.button_active ? "Download the rest, " + model_catalog::size_text(rest) : "All downloaded";
    }
    face.folder = utf8_lossy(folder.native());
    return face;
}

// Draws the section from a face built afresh on each call. A click acts on the store after that,
// so its effect on the rows shows in the next frame.
void models_section(App& app, const theme::Palette& p) {
    app.model_store.attach_context(app.wake());
    ImGui::Dummy(ImVec2(0, 12));
    settings_heading("AI MODELS", p.text_muted);
    const fs::path& folder = app.ai_context.models_dir;
    const ModelsSectionFace face = models_section_face(app.model_store, folder);
    if (face.shipped) {
        widgets::label(face.summary, TextStyle::Small, p.text_dim, 0.0f);
        for (const ModelRowFace& row : face.rows) {
            ImGui::Dummy(ImVec2(0, 4));
            widgets::label(row.description, TextStyle::Label, p.text, 0.0f);
            widgets::label(row.title_line, TextStyle::Fine, p.text_muted, 0.0f);
        }
        return;
    }
    // Starts exactly the packs counted in the button's size, as both come from the same pass over
    // the packs.
    if (summary_row(face, p)) model_store::start_downloads(app.model_store, folder, face.to_download);
    for (const ModelRowFace& row : face.rows) {
        ImGui::Dummy(ImVec2(0, 4));
        if (!pack_row(row, p)) continue;
        const std::string_view id = row.id;
        // The label picks the action, and any other label, Cancel as well as Remove, ends in
        // remove_pack. A download label reworded in row_face must be changed here too, or its
        // click would remove the pack.
        if (row.button == "Download" || row.button == "Try again")
            model_store::start_downloads(app.model_store, folder, std::span(&id, 1));
        else
            app.model_store.remove_pack(folder, id);
    }
    ImGui::Dummy(ImVec2(0, 6));
    theme::want_glyphs(face.folder);
    widgets::label(face.folder, TextStyle::Fine, p.text_muted, 0.0f);
    if (widgets::theme_button("Show models folder", false, p).clicked) model_store::show_folder(folder);
}

}  // namespace vantorel::ui::settings
