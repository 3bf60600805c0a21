/*
 * Offers to enlarge the open photo by a fixed factor and starts the job for it. The card shows the
 * cropped pixel size and a button for each listed factor; a click goes to App::ai_enlarge. That
 * method checks for an open photo, the result's size, the model file and a free output name, in
 * that order, before it spawns an export job. Card and job share the size helpers, so the size
 * shown and the size checked come from the same arithmetic. The enlarge_outputs list carries
 * started jobs and their paths from one call to the next.
 */
#include "vantorel/ui/views/masks/ai_enlarge.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/export_enlarge.hpp"
#include "vantorel/ui/views/export/export_readout.hpp"

namespace vantorel::ui {

namespace {

namespace fs = std::filesystem;
using theme::Metrics;
using theme::Palette;
using theme::TextStyle;

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// A side of the render: the fraction of the whole side, rounded, within 1 and the 32-bit range.
std::uint32_t rendered_side(std::uint32_t whole, float fraction) {
    const double v = std::round(static_cast<double>(fraction) * whole);
    // Written as a negated test so that NaN, which fails every comparison, also gives 1 and does
    // not reach the cast.
    if (!(v >= 1.0)) return 1;
    if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

bool is_enlarge_factor(std::uint8_t factor) {
    return std::ranges::find(views::kEnlargeFactors, factor) != views::kEnlargeFactors.end();
}

}  // namespace

namespace views {

// The crop fractions apply to the photo as turned, so an odd number of quarter turns swaps the
// sides first. A 6000 x 4000 photo with quarter 1 and crop sides 0.5 and 1 gives 2000 x 6000.
PixelSize enlarge_output_size(std::uint32_t width, std::uint32_t height, const Geometry& geometry) {
    if (geometry.quarter % 2 == 1) std::swap(width, height);
    return {rendered_side(width, geometry.crop[2]), rendered_side(height, geometry.crop[3])};
}

// Empty when no photo is open or its id has no row. It reads the recipe's current geometry, so the
// size follows a crop or turn at once.
std::optional<PixelSize> open_output_size(const App& app) {
    const catalog::PhotoRecord* row = app.open_photo_id ? app.photo_row(*app.open_photo_id) : nullptr;
    if (!row) return std::nullopt;
    return enlarge_output_size(row->width, row->height, app.recipe.geometry);
}

std::string pixel_size_text(std::uint64_t width, std::uint64_t height) {
    return export_readout::size_text(width, height) + " px";
}

std::optional<std::string> enlarge_refusal(PixelSize size, std::uint8_t factor) {
    if (!is_enlarge_factor(factor)) return std::string(kEnlargeFactorsOnly);
    // w · h · f² ≤ limit, with w · h exact in 64 bits.
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    // The limit is divided because multiplying could overflow: two 32-bit sides can nearly fill 64
    // bits before the factor comes in. Rounding down loses nothing, since for whole numbers p x 4
    // <= L holds exactly when p <= L / 4 rounded down.
    if (pixels <= kEnlargeMaxPixels / (std::uint64_t{factor} * factor)) return std::nullopt;
    return fmt::format("The enlarged photo would be larger than 100 megapixels. Choose {}a smaller size first.",
                       factor == 2 ? "" : "2x or ");
}

std::string enlarge_stem(const fs::path& photo) {
    const std::string name = photo.filename().string();
    // An empty name or one that is not valid UTF-8 is replaced by a fixed stem, so the output name
    // is built from readable text.
    if (name.empty() || !is_valid_utf8(name)) return "photo";
    return export_queue::output_stem(name);
}

std::expected<fs::path, std::string> ai_enlarge_output_path(const fs::path& photo, std::uint8_t factor,
                                                            std::set<std::string>& used) {
    // Handed over with ".tif", so that only that goes and a stem with a dot stays whole.
    const std::string base = fmt::format("{}-{}x.tif", enlarge_stem(photo), unsigned{factor});
    return export_queue::unique_output_path(photo.parent_path(), base, "tif", used);
}

ExportOptions enlarge_export_options(std::uint8_t factor) {
    ExportOptions options;
    options.format = ExportFormat::Tiff;
    options.space = ColorSpace::DisplayP3;
    options.bits = 16;
    options.quality = 100;
    options.ai_enlarge = factor;
    return options;
}

std::string enlarge_task_title(std::string_view file_name, std::uint8_t factor) {
    return fmt::format("Enlarging {} {}x", file_name, unsigned{factor});
}

// The error_code overload does not throw on a file system error, so a folder that is absent or
// can't be read counts as having no model.
bool has_upscale_model(const fs::path& models_dir) {
    std::error_code ec;
    return fs::is_regular_file(models_dir / kUpscaleModel, ec);
}

// Without a size the buttons still work and just lose their hover text; App::ai_enlarge then puts
// the reason in the status line.
void ai_enlarge_buttons(App& app, std::optional<PixelSize> size, const Palette& p) {
    for (std::size_t i = 0; i < kEnlargeFactors.size(); ++i) {
        const std::uint8_t factor = kEnlargeFactors[i];
        if (i > 0) ImGui::SameLine();
        const gui::Response r = widgets::theme_button(fmt::format("{}x", unsigned{factor}), false, p);
        if (size) gui::hover_text(pixel_size_text(std::uint64_t{size->width} * factor, std::uint64_t{size->height} * factor));
        if (r.clicked) app.ai_enlarge(factor);
    }
}

void ai_enlarge_card_body(App& app, float width, const Palette& p) {
    widgets::label("Enlarge", TextStyle::Strong, p.text);
    space(kEnlargeLineGap);
    // Kept at 1 or more because taking off both margins can make the width negative in a very
    // narrow panel.
    widgets::label(kEnlargeText, TextStyle::Fine, p.text_muted, std::max(width, 1.0f));
    const std::optional<PixelSize> size = open_output_size(app);
    if (size) {
        space(kEnlargeLineGap);
        widgets::label(pixel_size_text(size->width, size->height), TextStyle::Small, p.text_muted);
    }
    space(kEnlargeLineGap);
    ai_enlarge_buttons(app, size, p);
}

void ai_enlarge_card(App& app, const Palette& p) {
    ImGui::PushID("ai-enlarge");
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The frame goes behind the body once the body's height is known.
    ImDrawListSplitter splitter;
    // Channel 1 takes the body and channel 0 the frame. Merging puts channel 0 underneath,
    // although it is painted last.
    splitter.Split(painter, 2);
    splitter.SetCurrentChannel(painter, 1);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos(ImVec2(top.x + kEnlargeMarginX, top.y + kEnlargeMarginY));
    ImGui::BeginGroup();
    ai_enlarge_card_body(app, width - 2 * kEnlargeMarginX, p);
    ImGui::EndGroup();
    const ImVec2 bottom(top.x + width, ImGui::GetItemRectMax().y + kEnlargeMarginY);
    splitter.SetCurrentChannel(painter, 0);
    widgets::frame(painter, top, bottom, p.panel, p.line, Metrics::radius);
    splitter.Merge(painter);
    // The cursor goes back to the top so that one item claims the whole frame; otherwise the next
    // widget would start inside the bottom margin.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, bottom.y - top.y));
    space(kEnlargeAfter);
    ImGui::PopID();
}

}  // namespace views

void App::ai_enlarge(std::uint8_t factor) {
    const catalog::PhotoRecord* row = open_photo_id ? photo_row(*open_photo_id) : nullptr;
    if (!row) {
        status_text = views::kOpenAPhotoFirst;
        return;
    }
    const views::PixelSize size = views::enlarge_output_size(row->width, row->height, recipe.geometry);
    if (auto refusal = views::enlarge_refusal(size, factor)) {
        status_text = std::move(*refusal);
        return;
    }
    if (!views::has_upscale_model(ai_context.models_dir)) {
        const std::string_view files[] = {views::kUpscaleModel};
        if (missing_model_packs(files, views::kEnlargeFeature)) return;
    }
    const std::int64_t ids[] = {row->id};
    const fs::path photo(row->path);
    std::string title = views::enlarge_task_title(row->name, factor);

    // The names of enlarges still running in the photo's folder are taken, whether or not their
    // files exist yet; a finished task's name is free again (its file, if written, is on disk).
    std::erase_if(enlarge_outputs, [](const auto& output) { return output.second->load(); });
    std::set<std::string> used;
    // The set holds bare file names, so names from other folders are left out; they can't collide
    // with this output.
    for (const auto& [path, finished] : enlarge_outputs)
        if (path.parent_path() == photo.parent_path()) used.insert(path.filename().string());
    auto output = views::ai_enlarge_output_path(photo, factor, used);
    if (!output) {
        status_text = std::move(output.error());
        return;
    }
    const std::size_t before = tasks.size();
    spawn_export_job(ids, 1, output->parent_path(), *output, views::enlarge_export_options(factor), std::move(title),
                     true, export_queue::Collision::Unique);
    // A longer task list is the sign that a job really started. Its path is then kept with the
    // task's finished flag, which the clean-up above reads at the next enlarge; a job that did not
    // start holds no name.
    if (tasks.size() > before) enlarge_outputs.emplace_back(std::move(*output), tasks.back().finished);
}

}  // namespace vantorel::ui
