/*
 * Enlarges an RGBA float picture 2, 4 or 6 times with a model that makes tiles four times larger.
 * The entry point opens the model and wraps it as a runner; the request is then checked, and the
 * tiles are run one by one and blended into the result by weights that add up to 1 at each pixel.
 * Factor 2 averages the model's output down, while factor 6 resizes the blended 4x picture. A last
 * pass gets both the source and the enlarged pixels.
 */
#include "vantorel/ai/enlarge.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "model_output.hpp"
#include "vantorel/ai/enhance.hpp"
#include "vantorel/ai/enlarge_fix.hpp"
#include "vantorel/ai/half.hpp"
#include "vantorel/codecs/zeroed_buffer.hpp"

namespace vantorel::ai::enlarge {

namespace {

constexpr std::uint32_t kModelScale = 4;
constexpr std::uint32_t kOutSide = kTile * kModelScale;
constexpr std::size_t kOutPlane = std::size_t{kOutSide} * kOutSide;
constexpr std::uint64_t kMaxPixels = 100'000'000;

// Weight of position p along one axis of a tile, in working pixels. It ramps only at sides where a
// neighbour overlaps, so the picture's own borders keep full weight. With a ramp of 48, a rising
// side starts at 0.5 / 48, about 0.01, and reaches 47.5 / 48 at p = 47.
float axis_weight(std::uint32_t p, std::uint32_t extent, bool rising, bool falling, float ramp) {
    float w = 1.0f;
    if (rising && static_cast<float>(p) < ramp) w = std::min((static_cast<float>(p) + 0.5f) / ramp, 1.0f);
    if (falling && static_cast<float>(p) >= static_cast<float>(extent) - ramp)
        w = std::min(w, std::max(static_cast<float>(extent) - static_cast<float>(p) - 0.5f, 0.0f) / ramp);
    return std::max(w, 0.001f);
}

// Each blend weight is the product of two axis weights over a grid of tiles, so the sum of the
// weights at a working pixel is the product of the sums along its row and column.
std::vector<float> axis_sums(const std::vector<std::uint32_t>& origins, std::uint32_t length, std::uint32_t scale,
                             float ramp) {
    std::vector<float> sums(std::size_t{length} * scale, 0.0f);
    for (const std::uint32_t origin : origins) {
        const std::uint32_t extent = std::min(length - origin, kTile) * scale;
        // These flags and the extent must match those used when blending; otherwise the weights no
        // longer add up to 1 and the overlaps change brightness.
        const bool rising = origin != 0, falling = origin + extent / scale < length;
        for (std::uint32_t p = 0; p < extent; ++p)
            sums[std::size_t{origin} * scale + p] += axis_weight(p, extent, rising, falling, ramp);
    }
    for (float& s : sums) s = std::max(s, 0.001f);  // every position lies in a tile
    return sums;
}

// Relies on enlarge_tiled for its preconditions: a factor of 2, 4 or 6, sides above zero and four
// floats per source pixel. Allocation failures leave as exceptions, which that caller turns into
// an error.
std::expected<Enlarged, AiError> enlarge_checked(const TileRunner& runner, std::span<const float> pixels,
                                                 std::uint32_t width, std::uint32_t height, std::uint8_t factor) {
    // Factor 6 also works at 4 here and is brought to its final size after the blend.
    const std::uint32_t scale = factor == 2 ? 2 : 4;
    const float ramp = factor == 2 ? 48.0f : 96.0f;
    const std::uint32_t ww = width * scale, wh = height * scale;
    const std::size_t working = std::size_t{ww} * wh;
    Enlarged result;
    result.width = ww;
    result.height = wh;
    // The tiles blend straight into the result, their weights divided by the weights' sums.
    result.pixels = codecs::zeroed_buffer<float>(working * 4);

    const std::vector<std::uint32_t> xs = enhance::tile_origins(width, kTile, kTileStep);
    const std::vector<std::uint32_t> ys = enhance::tile_origins(height, kTile, kTileStep);
    const std::vector<float> column_sums = axis_sums(xs, width, scale, ramp);
    const std::vector<float> row_sums = axis_sums(ys, height, scale, ramp);
    constexpr std::size_t plane = std::size_t{kTile} * kTile;
    std::vector<float> tile(3 * plane);
    float* planes_in = tile.data();
    float* sums = result.pixels.data();
    for (const std::uint32_t oy : ys) {
        const std::uint32_t ey = std::min(height - oy, kTile);
        for (const std::uint32_t ox : xs) {
            const std::uint32_t ex = std::min(width - ox, kTile);
            // The tile buffer is reused, and every value of it is overwritten here. Positions past
            // the picture repeat its last column or row: in a photo 10 pixels wide, columns from
            // 10 on read column 9.
            tbb::parallel_for(std::uint32_t{0}, kTile, [&](std::uint32_t j) {
                const std::size_t y = std::min(oy + std::min(j, ey - 1), height - 1);
                for (std::uint32_t i = 0; i < kTile; ++i) {
                    const std::size_t x = std::min(ox + std::min(i, ex - 1), width - 1);
                    const float* p = pixels.data() + (y * width + x) * 4;
                    for (std::size_t c = 0; c < 3; ++c)
                        planes_in[c * plane + std::size_t{j} * kTile + i] = std::clamp(p[c], 0.0f, 1.0f);
                }
            });
            auto output = runner(tile, kTile);
            if (!output) return std::unexpected(output.error());
            // The blend indexes all three output planes without further checks, so a short output
            // has to end the run here.
            if (output->size() < 3 * kOutPlane)
                return std::unexpected(AiError::runtime(
                    fmt::format("model gave {} values, expected {}", output->size(), 3 * kOutPlane)));
            const std::vector<float>& out = *output;
            // One blended sample of plane c. At scale 2 it is the mean of a 2 x 2 block, so u = 5,
            // v = 3 reads columns 10 and 11 of rows 6 and 7. Values are clamped before averaging,
            // so an overshoot can't pull up its neighbours.
            const auto value = [&](std::size_t c, std::uint32_t u, std::uint32_t v) {
                const float* p = out.data() + c * kOutPlane;
                if (scale == kModelScale) return std::clamp(p[std::size_t{v} * kOutSide + u], 0.0f, 1.0f);
                float s = 0.0f;
                for (std::uint32_t dy = 0; dy < 2; ++dy)
                    for (std::uint32_t dx = 0; dx < 2; ++dx)
                        s += std::clamp(p[std::size_t{2 * v + dy} * kOutSide + 2 * u + dx], 0.0f, 1.0f);
                return s * 0.25f;
            };
            const std::uint32_t extent_x = ex * scale, extent_y = ey * scale;
            const bool left = ox != 0, right = ox + ex < width, top = oy != 0, bottom = oy + ey < height;
            std::vector<float> column_weight(extent_x);
            // Dividing by the sums beforehand saves a second pass over the result. Where two tiles
            // weigh 0.25 and 0.5, the shares become 1/3 and 2/3.
            for (std::uint32_t u = 0; u < extent_x; ++u)
                column_weight[u] = axis_weight(u, extent_x, left, right, ramp) / column_sums[std::size_t{ox} * scale + u];
            // Each task adds to its own output row, and the next tile starts only when this loop
            // has ended, so overlapping tiles never write at once.
            tbb::parallel_for(std::uint32_t{0}, extent_y, [&](std::uint32_t v) {
                const float wy = axis_weight(v, extent_y, top, bottom, ramp) / row_sums[std::size_t{oy} * scale + v];
                const float* wx = column_weight.data();
                float* row = sums + (std::size_t{oy * scale + v} * ww + ox * scale) * 4;
                for (std::uint32_t u = 0; u < extent_x; ++u) {
                    const float w = wx[u] * wy;
                    for (std::size_t c = 0; c < 3; ++c) row[u * 4 + c] += value(c, u, v) * w;
                    // Alpha is set rather than summed; the source's alpha isn't carried over.
                    row[u * 4 + 3] = 1.0f;
                }
            });
        }
    }
    // Frees the tile's memory before the larger allocation that factor 6 needs.
    std::vector<float>().swap(tile);


    if (factor == 6) {
        // The 4x and 6x pixels are both in memory until the move below, which makes this a peak in
        // memory use.
        std::vector<float> six = resize_bilinear(result.pixels, ww, wh, width * 6, height * 6);
        result.pixels = std::move(six);
        result.width = width * 6;
        result.height = height * 6;
    }
    // Runs after the resize, so that it works on the final size for every factor.
    enlarge_fix::fix_enlarged(pixels, width, height, result.pixels, result.width, result.height);
    return result;
}

}  // namespace

std::expected<Enlarged, AiError> ai_enlarge(const AiContext& context, std::span<const float> pixels,
                                            std::uint32_t width, std::uint32_t height, std::uint8_t factor) {
    auto session = sessions::open_model(context, kUpscaleModel, sessions::SessionPlan{sessions::Route::Fresh, 4});
    if (!session) return std::unexpected(session.error());
    // The runner holds the session by reference, which is sound because it is used only within
    // this call.
    const TileRunner runner = [&](std::span<const float> tile, std::uint32_t side) {
        return upscale_tile(*session, tile, side);
    };
    return enlarge_tiled(runner, pixels, width, height, factor);
}

std::expected<Enlarged, AiError> enlarge_tiled(const TileRunner& runner, std::span<const float> pixels,
                                               std::uint32_t width, std::uint32_t height, std::uint8_t factor) {
    if (factor != 2 && factor != 4 && factor != 6)
        return std::unexpected(AiError::user_message("AI enlarge makes photos 2, 4 or 6 times larger."));
    // The limit applies to the enlarged picture and is computed in 64 bits. A 3000 x 2000 photo
    // passes at 4x with 96 million pixels but is refused at 6x with 216 million.
    if (std::uint64_t{width} * height * factor * factor > kMaxPixels)
        return std::unexpected(AiError::user_message(
            fmt::format("The enlarged photo would be larger than 100 megapixels. Choose {}a smaller size first.",
                        factor == 2 ? "" : "2x or ")));
    if (width == 0 || height == 0 || pixels.size() < std::size_t{width} * height * 4)
        return std::unexpected(AiError::user_message("There is no picture to enlarge."));
    // Both exceptions mean that a buffer couldn't be made. The empty handlers fall through to the
    // message below, and other exceptions pass on to the caller.
    try {
        return enlarge_checked(runner, pixels, width, height, factor);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return std::unexpected(AiError::user_message("There is not enough memory to enlarge this photo."));
}

// Expects three planes of side * side values one after another. The tile is copied because the
// session takes over its input, while the caller reuses its buffer.
std::expected<std::vector<float>, AiError> upscale_tile(sessions::ModelSession& session, std::span<const float> tile,
                                                        std::uint32_t side) {
    auto output = session.run_first_output(
        "input", {1, 3, side, side}, std::vector<float>(tile.begin(), tile.end()));
    if (!output) return std::unexpected(output.error());
    return std::move(output->values);
}

std::vector<float> resize_bilinear(std::span<const float> pixels, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t out_width, std::uint32_t out_height) {
    std::vector<float> out = codecs::zeroed_buffer<float>(std::size_t{out_width} * out_height * 4);
    // Too little input returns the buffer as it was made, at the requested size, without an error.
    if (width == 0 || height == 0 || pixels.size() < std::size_t{width} * height * 4) return out;
    half::sample_over<4>(pixels, width, height, out_width, out_height,
                         [&](std::size_t i, const float* v) { std::copy(v, v + 4, out.data() + i * 4); });
    return out;
}

}  // namespace vantorel::ai::enlarge
