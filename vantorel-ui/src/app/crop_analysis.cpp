// The crop tool's analyses of the open photo: the small render they read and automatic levelling.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/views/edit/crop_math.hpp"

namespace vantorel::ui {

namespace {

constexpr std::uint64_t kAnalysisSide = 512;
constexpr std::uint32_t kAnalysisMinSide = 8;
// An angle this close to the current one counts as level.
constexpr float kLevelTolerance = 0.05f;

constexpr const char* kNoLine = "No clear straight line was found. Use the ruler and draw one.";
constexpr const char* kAlreadyLevel = "The photo is already level.";

}  // namespace

std::optional<AnalysisPicture> App::render_analysis_picture(bool straight) {
    // Only the open photo's own pixels: a source still holding another photo gives nothing.
    if (!source_texture || !engine || !open_photo_id || source_photo != open_photo_id) return std::nullopt;
    Recipe plain = recipe;
    plain.edits.clear();
    Geometry g = recipe.geometry;
    g.crop = {0, 0, 1, 1};
    if (straight) {
        g.aspect = "original";
        g.angle = g.vertical = g.horizontal = g.scaleX = 0;
    }
    const auto [ow, oh] = views::crop_math::oriented(g, source_texture->width, source_texture->height);
    const std::uint64_t w = std::max(ow, 1u), h = std::max(oh, 1u), longest = std::max(w, h);
    // floor(side x min(512 / longest, 1)) in whole numbers, so the long side is exactly 512.
    const auto side = [&](std::uint64_t s) {
        const std::uint64_t scaled = longest > kAnalysisSide ? s * kAnalysisSide / longest : s;
        return std::max(static_cast<std::uint32_t>(scaled), kAnalysisMinSide);
    };
    engine::RenderOptions o;
    o.geometry = g;
    o.width = side(w);
    o.height = side(h);
    const engine::RenderTarget out = engine->render(*source_texture, source_flag == 1, plain, asset_cache, o,
                                                    gpu::TextureFormat::Rgba8Unorm, false);
    auto pixels = engine->read_texture(out, 4);
    if (!pixels || pixels->size() != std::size_t{out.width} * out.height * 4) return std::nullopt;
    return AnalysisPicture{std::move(*pixels), out.width, out.height};
}

void App::auto_level() {
    const std::optional<AnalysisPicture> picture = render_analysis_picture(true);
    if (!picture) return;
    const std::optional<float> angle =
        views::crop_math::detect_tilt(picture->pixels, picture->width, picture->height, views::crop_math::kTiltBound);
    if (!angle) {
        crop_state.message = kNoLine;
        return;
    }
    if (std::fabs(*angle - recipe.geometry.angle) < kLevelTolerance) {
        crop_state.message = kAlreadyLevel;
        return;
    }
    crop_state.message.clear();
    if (const auto shown = crop_picture())
        change_geometry(views::crop_math::set_crop_angle(recipe.geometry, shown->width, shown->height, *angle),
                        "Straighten");
}

}  // namespace vantorel::ui
