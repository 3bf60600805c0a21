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

std::string title_line(const ModelPack& pack, const PackListing& listing) {
    return fmt::format("{} \u00B7 {} \u00B7 {}", pack.title, model_catalog::size_text(listing.bytes), listing.licence);
}

float plain_button_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// A plain toolkit button placed with its right edge at `right`, its top at `top`.
bool button_at(std::string_view text, float right, float top) {
    ImGui::SetCursorScreenPos(ImVec2(right - plain_button_width(text), top));
    return ImGui::Button(std::string(text).c_str());
}

// A label placed with its right edge at `right`, centred on the line of a button at `top`.
void label_at(std::string_view text, TextStyle style, gui::Rgba colour, float right, float top) {
    const ImVec2 m = theme::measure(style, text);
    ImGui::SetCursorScreenPos(ImVec2(right - m.x, std::round(top + (ImGui::GetFrameHeight() - m.y) / 2)));
    widgets::label(text, style, colour);
}

void shipped_face(const fs::path& folder, std::span<const ModelPack> packs, const theme::Palette& p) {
    std::size_t installed = 0;
    std::uint64_t total = 0;
    for (const ModelPack& pack : packs) {
        installed += pack.is_installed(folder) ? 1 : 0;
        total += model_store::pack_bytes(pack);
    }
    widgets::label(fmt::format("{} of {} built in, {}. They run on this computer, offline.", installed, packs.size(),
                               model_catalog::size_text(total)),
                   TextStyle::Small, p.text_dim, 0.0f);
    for (const ModelPack& pack : packs) {
        const PackListing listing = model_catalog::pack_listing(pack, folder);
        ImGui::Dummy(ImVec2(0, 4));
        widgets::label(listing.description, TextStyle::Label, p.text, 0.0f);
        widgets::label(title_line(pack, listing), TextStyle::Fine, p.text_muted, 0.0f);
    }
}

struct Row {
    const ModelPack* pack;
    PackListing listing;
    PackState state;
    bool downloadable;
};

// The summary: what is here, and the button that fetches the rest this build can download.
void summary_row(const std::vector<Row>& rows, App& app, const theme::Palette& p) {
    std::size_t installed = 0;
    std::uint64_t here = 0, rest = 0;
    std::vector<std::string_view> to_download;
    bool busy = false, undownloadable = false;
    for (const Row& r : rows) {
        switch (r.state.kind) {
            case PackState::Kind::Installed:
                ++installed;
                here += r.listing.bytes;
                break;
            case PackState::Kind::Missing:
            case PackState::Kind::Failed:
                if (r.downloadable) {
                    to_download.push_back(r.pack->id);
                    rest += model_store::pack_bytes(*r.pack);
                } else {
                    undownloadable = true;
                }
                break;
            case PackState::Kind::Queued:
            case PackState::Kind::Downloading: busy = true; break;
        }
    }
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const std::string text =
        fmt::format("{} of {} on this computer, {}", installed, rows.size(), model_catalog::size_text(here));
    const ImVec2 m = theme::measure(TextStyle::Small, text);
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::round(start.y + (ImGui::GetFrameHeight() - m.y) / 2)));
    widgets::label(text, TextStyle::Small, p.text_dim);
    if (to_download.empty() && undownloadable && !busy) {
        label_at("This build cannot download models", TextStyle::Small, p.text_muted, right, start.y);
    } else {
        const std::string button =
            to_download.empty() ? std::string("All downloaded") : "Download the rest, " + model_catalog::size_text(rest);
        ImGui::PushFont(theme::font_at(TextStyle::Label));
        ImGui::BeginDisabled(to_download.empty());
        if (button_at(button, right, start.y) && !to_download.empty())
            model_store::start_downloads(app.model_store, app.ai_context.models_dir, to_download);
        ImGui::EndDisabled();
        ImGui::PopFont();
    }
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + std::max(ImGui::GetFrameHeight(), m.y)));
    ImGui::Dummy(ImVec2(0, 0));
}

void pack_row(const Row& r, App& app, const theme::Palette& p) {
    const fs::path& folder = app.ai_context.models_dir;
    ImGui::PushID(r.pack->id.data(), r.pack->id.data() + r.pack->id.size());
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    widgets::label(r.listing.description, TextStyle::Label, p.text, kColumnWidth);
    widgets::label(title_line(*r.pack, r.listing), TextStyle::Fine, p.text_muted, kColumnWidth);
    if (r.state.kind == PackState::Kind::Failed) widgets::label(r.state.error, TextStyle::Fine, p.red, kColumnWidth);
    const bool place = !r.downloadable &&
                       (r.state.kind == PackState::Kind::Missing || r.state.kind == PackState::Kind::Failed);
    if (place) {
        const std::vector<std::string_view> names = model_store::missing_files(*r.pack, folder);
        widgets::label("Put " + model_store::names_text(names) + " into the models folder.", TextStyle::Fine,
                       p.text_muted, kColumnWidth);
    }
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y;

    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const auto start_this = [&] {
        const std::string_view id = r.pack->id;
        model_store::start_downloads(app.model_store, folder, std::span(&id, 1));
    };
    switch (r.state.kind) {
        case PackState::Kind::Missing:
        case PackState::Kind::Failed: {
            if (place) break;
            if (button_at(r.state.kind == PackState::Kind::Missing ? "Download" : "Try again", right, start.y))
                start_this();
            break;
        }
        case PackState::Kind::Queued: {
            if (button_at("Cancel", right, start.y)) app.model_store.remove_pack(folder, r.pack->id);
            label_at("Waiting\u2026", TextStyle::Fine, p.text_muted, right - plain_button_width("Cancel") - gap, start.y);
            break;
        }
        case PackState::Kind::Downloading: {
            if (button_at("Cancel", right, start.y)) app.model_store.remove_pack(folder, r.pack->id);
            const std::string percent = fmt::format("{}%", static_cast<int>(std::lround(r.state.fraction * 100)));
            const float text_right = right - plain_button_width("Cancel") - gap;
            label_at(percent, TextStyle::Fine, p.text_muted, text_right, start.y);
            const float bar_right = text_right - theme::measure(TextStyle::Fine, percent).x - gap;
            const float bar_top = std::round(start.y + (ImGui::GetFrameHeight() - 6) / 2);
            ImGui::SetCursorScreenPos(ImVec2(bar_right - kRowBar, bar_top));
            ImGui::PushStyleColor(ImGuiCol_PlotHistogram, gui::to_toolkit_vec(p.accent));
            ImGui::ProgressBar(r.state.fraction, ImVec2(kRowBar, 6), "");
            ImGui::PopStyleColor();
            break;
        }
        case PackState::Kind::Installed: {
            if (button_at("Remove", right, start.y)) app.model_store.remove_pack(folder, r.pack->id);
            const std::string_view host = app.model_store.source().host;
            if (!std::ranges::all_of(r.pack->files, [&](const auto& f) { return model_fetch::can_download(f, host); }))
                gui::hover_text("This build cannot download it again");
            break;
        }
    }
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(bottom, start.y + ImGui::GetFrameHeight())));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
}

void user_face(App& app, std::span<const ModelPack> packs, const theme::Palette& p) {
    const fs::path& folder = app.ai_context.models_dir;
    std::vector<Row> rows;
    rows.reserve(packs.size());
    for (const ModelPack& pack : packs)
        rows.push_back({&pack, model_catalog::pack_listing(pack, folder), app.model_store.pack_state(folder, pack),
                        app.model_store.can_download(pack, folder)});
    summary_row(rows, app, p);
    for (const Row& r : rows) {
        ImGui::Dummy(ImVec2(0, 4));
        pack_row(r, app, p);
    }
    ImGui::Dummy(ImVec2(0, 6));
    const std::string shown = utf8_lossy(folder.native());
    theme::want_glyphs(shown);
    widgets::label(shown, TextStyle::Fine, p.text_muted, 0.0f);
    if (widgets::theme_button("Show models folder", false, p).clicked) model_store::show_folder(folder);
}

}  // namespace

void models_section(App& app, const theme::Palette& p) {
    app.model_store.attach_context(app.wake());
    ImGui::Dummy(ImVec2(0, 12));
    settings_heading("AI MODELS", p.text_muted);
    const std::span<const ModelPack> packs = app.model_store.source().packs;
    if (ai::is_bundled_models_dir(app.ai_context.models_dir)) shipped_face(app.ai_context.models_dir, packs, p);
    else user_face(app, packs, p);
}

}  // namespace vantorel::ui::settings
