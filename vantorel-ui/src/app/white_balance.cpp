// The white-balance eyedropper and the colour the mixer's on-photo drag samples.

#include <algorithm>
#include <array>
#include <cmath>

#include "vantorel/engine/wb.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

namespace {

// The pixel of a fraction along a side of n pixels; NaN gives 0.
std::uint32_t pixel_index(double fraction, std::uint32_t n) {
    const double v = std::trunc(fraction * n);
    if (!(v > 0)) return 0;
    return v >= n - 1 ? n - 1 : static_cast<std::uint32_t>(v);
}

// The sRGB transfer curve decoded.
float srgb_to_linear(std::uint8_t byte) {
    const float c = static_cast<float>(byte) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Linear BT.709 to linear Rec. 2020.
std::array<float, 3> rec2020_of(const std::uint8_t* rgb) {
    const float r = srgb_to_linear(rgb[0]), g = srgb_to_linear(rgb[1]), b = srgb_to_linear(rgb[2]);
    return {0.6274039f * r + 0.329283f * g + 0.0433131f * b, 0.0690973f * r + 0.9195404f * g + 0.0113623f * b,
            0.0163914f * r + 0.0880133f * g + 0.8955953f * b};
}

}  // namespace

void App::white_balance_from_sample(double x, double y) {
    // Only the open photo's own picture: another photo's pixels must not reach this recipe.
    if (!shown_picture || shown_picture->first != open_photo_id || !shown_picture->second) return;
    const codecs::Picture& picture = *shown_picture->second;
    if (picture.width == 0 || picture.height == 0) return;

    // The mean of a 5 x 5 window, smaller at the picture's edges.
    const std::uint32_t cx = pixel_index(x, picture.width), cy = pixel_index(y, picture.height);
    const std::uint32_t x0 = cx >= 2 ? cx - 2 : 0, x1 = std::min(cx + 2, picture.width - 1);
    const std::uint32_t y0 = cy >= 2 ? cy - 2 : 0, y1 = std::min(cy + 2, picture.height - 1);
    double sum[3] = {0, 0, 0};
    std::size_t count = 0;
    for (std::uint32_t row = y0; row <= y1; ++row)
        for (std::uint32_t col = x0; col <= x1; ++col) {
            const float* px = &picture.pixels[(std::size_t{row} * picture.width + col) * 4];
            for (int c = 0; c < 3; ++c) sum[c] += px[c];
            ++count;
        }
    const double n = static_cast<double>(std::max<std::size_t>(count, 1));
    const double reference = picture.as_shot_kelvin ? double(*picture.as_shot_kelvin) : 5500.0;
    const auto values = engine::wb::temp_tint_from_rgb(sum[0] / n, sum[1] / n, sum[2] / n, reference);
    if (!values) {
        status_text = "Pick a gray that is neither black nor clipped";
        return;
    }

    auto balance = std::ranges::find(recipe.edits, "balance", &Edit::tool);
    if (balance != recipe.edits.end()) {
        // A value that is not finite is stored as null (json::Value makes it so).
        balance->params.insert_or_assign("temp", json::Value(values->first));
        balance->params.insert_or_assign("tint", json::Value(values->second));
        balance->enabled = true;
    } else {
        json::Object params;
        params.insert_or_assign("temp", json::Value(values->first));
        params.insert_or_assign("tint", json::Value(values->second));
        recipe.edits.push_back(Edit::new_("balance", std::move(params), recipe));
    }
    edit_changed("White Balance Eyedropper");
    status_text = "Sampled neutral white balance";
}

std::optional<std::array<float, 3>> App::sample_preview_color(double u, double v) {
    // Only the open photo's preview: another photo's colours must not reach this recipe.
    if (!display_texture || !open_photo_id || display_texture->photo != *open_photo_id) return std::nullopt;
    u = std::max(u, 0.0);
    v = std::max(v, 0.0);
    const PreviewCopies& copy = preview_copies;
    if ((clipping || mask_overlay || compare_mode == CompareMode::Split) && !copy.preview_pixels.empty()) {
        const std::uint32_t w = copy.preview_width, h = copy.preview_height;
        const std::size_t index = (std::size_t{pixel_index(u, w)} + std::size_t{w} * pixel_index(v, h)) * 4;
        if (w == 0 || h == 0 || index + 3 > copy.preview_pixels.size()) return std::nullopt;
        return rec2020_of(&copy.preview_pixels[index]);
    }
    // One pixel of the display texture: a read of the whole would be up to 256 MiB at 100 %.
    if (!engine) return std::nullopt;
    const engine::RenderTarget& texture = display_texture->texture;
    const engine::TextureRegion pixel{pixel_index(u, texture.width), pixel_index(v, texture.height), 1, 1};
    const auto bytes = engine->read_texture(texture, 4, pixel);
    if (!bytes || bytes->size() < 4) return std::nullopt;
    return rec2020_of(bytes->data());
}

}  // namespace vantorel::ui
