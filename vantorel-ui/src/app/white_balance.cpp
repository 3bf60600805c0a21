// The white-balance eyedropper.

#include <algorithm>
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

}  // namespace vantorel::ui
