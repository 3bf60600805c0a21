#include "vantorel/ai/enhance.hpp"

#include <algorithm>
#include <array>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "model_output.hpp"
#include "srgb_tables.hpp"
#include "vantorel/ai/results.hpp"
#include "vantorel/ai/sessions.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/codecs/zeroed_buffer.hpp"

namespace vantorel::ai::enhance {

namespace {

constexpr std::uint32_t kRamp = 48;
constexpr std::size_t kPlane = std::size_t{kTile} * kTile;

// The blend weight along one axis at tile position t of a tile of `size` at `origin` on an axis of
// `length`: ramps only towards neighbouring tiles.
float axis_weight(std::uint32_t t, std::uint32_t size, std::uint32_t origin, std::uint32_t length) {
    float w = 1.0f;
    if (origin > 0 && t < kRamp) w = std::min(1.0f, (static_cast<float>(t) + 0.5f) / kRamp);
    if (t + kRamp >= size && origin + size < length)
        w = std::min(w, std::max(static_cast<float>(size) - static_cast<float>(t) - 0.5f, 0.0f) / kRamp);
    return std::max(w, 0.001f);
}

// Each blend weight is the product of two axis weights over a grid of tiles, so the sum of the
// weights at a pixel is the product of the sums along its row and column.
std::vector<float> axis_sums(const std::vector<std::uint32_t>& origins, std::uint32_t length) {
    std::vector<float> sums(length, 0.0f);
    for (const std::uint32_t origin : origins) {
        const std::uint32_t size = std::min(length - origin, kTile);
        for (std::uint32_t t = 0; t < size; ++t) sums[origin + t] += axis_weight(t, size, origin, length);
    }
    for (float& s : sums) s = std::max(s, 0.001f);  // every position lies in a tile
    return sums;
}

}  // namespace

std::vector<std::uint32_t> tile_origins(std::uint32_t length, std::uint32_t tile, std::uint32_t step) {
    std::vector<std::uint32_t> origins;
    for (std::uint64_t p = 0;; p += step) {
        const std::uint32_t origin =
            length < tile ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(p, length - tile));
        origins.push_back(origin);
        if (origin + std::min(length - origin, tile) >= length) break;
    }
    return origins;
}

namespace {

// The tiled run over a source that `fill(planes, x0, y0, tw, th)` puts into a tile's planes (edges
// repeated): the outputs checked, clamped and blended with weights divided by their sums
// beforehand, so the blend is normalised as it is made. Sums are kept only for the rows of one row
// of tiles; `finish(sums, y_begin, y_end)` is given rows once no later tile reaches them, the
// sums of row y_begin first. Every pixel's sum adds its tiles in the same order as over a whole
// buffer.
template <typename Fill, typename Finish>
std::expected<void, AiError> tiled(const TileModel& model, std::uint32_t width, std::uint32_t height, Fill&& fill,
                                   Finish&& finish) {
    const std::vector<std::uint32_t> xs = tile_origins(width, kTile, kTileStep);
    const std::vector<std::uint32_t> ys = tile_origins(height, kTile, kTileStep);
    const std::vector<float> column_sums = axis_sums(xs, width), row_sums = axis_sums(ys, height);
    const std::size_t row_values = std::size_t{width} * 3;
    std::vector<float> band = codecs::zeroed_buffer<float>(std::min(height, kTile) * row_values);
    std::uint32_t band_top = 0;
    // Each tile's output buffer is the next tile's input buffer (every value of it is written).
    std::vector<float> spare;
    for (std::size_t row = 0; row < ys.size(); ++row) {
        const std::uint32_t y0 = ys[row];
        const std::uint32_t th = std::min(height - y0, kTile);
        for (const std::uint32_t x0 : xs) {
            const std::uint32_t tw = std::min(width - x0, kTile);
            std::vector<float> tile = std::move(spare);
            tile.resize(3 * kPlane);
            fill(tile.data(), x0, y0, tw, th);
            auto output = model(std::move(tile));
            if (!output) return std::unexpected(output.error());
            if (output->size() < 3 * kPlane)
                return std::unexpected(AiError::runtime(
                    fmt::format("model gave {} values, expected {}", output->size(), 3 * kPlane)));
            const std::vector<float>& values = *output;
            float column_weight[kTile];
            for (std::uint32_t tx = 0; tx < tw; ++tx)
                column_weight[tx] = axis_weight(tx, tw, x0, width) / column_sums[x0 + tx];
            tbb::parallel_for(std::uint32_t{0}, th, [&](std::uint32_t ty) {
                const float wy = axis_weight(ty, th, y0, height) / row_sums[y0 + ty];
                const float* planes[3] = {values.data() + std::size_t{ty} * kTile,
                                          values.data() + kPlane + std::size_t{ty} * kTile,
                                          values.data() + 2 * kPlane + std::size_t{ty} * kTile};
                float* sums = band.data() + std::size_t{y0 + ty - band_top} * row_values + std::size_t{x0} * 3;
                for (std::uint32_t tx = 0; tx < tw; ++tx) {
                    const float w = column_weight[tx] * wy;
                    for (std::size_t c = 0; c < 3; ++c) sums[tx * 3 + c] += std::clamp(planes[c][tx], 0.0f, 1.0f) * w;
                }
            });
            spare = std::move(*output);
        }
        // Rows above the next row of tiles are final; the rest moves to the band's top.
        const std::uint32_t next = row + 1 < ys.size() ? ys[row + 1] : height;
        finish(band.data(), band_top, next);
        const std::size_t kept = std::size_t{y0 + th - next} * row_values;
        const std::size_t from = std::size_t{next - band_top} * row_values;
        std::copy(band.begin() + static_cast<std::ptrdiff_t>(from), band.begin() + static_cast<std::ptrdiff_t>(from + kept),
                  band.begin());
        std::fill(band.begin() + static_cast<std::ptrdiff_t>(kept), band.end(), 0.0f);
        band_top = next;
    }
    return {};
}

// Display values (clamped to [0, 1]) to linear Rec.2020 at q, alpha 1.
[[gnu::always_inline]] inline void put_linear(const float* v, float* q) {
    const auto lin = codecs::color::apply(codecs::color::kBt709ToRec2020, srgb_tables::decode(v[0]),
                                          srgb_tables::decode(v[1]), srgb_tables::decode(v[2]));
    std::copy(lin.begin(), lin.end(), q);
    q[3] = 1.0f;
}

}  // namespace

std::expected<std::vector<float>, AiError> run_tiles(const TileModel& model, std::span<const float> rgb,
                                                     std::uint32_t width, std::uint32_t height) {
    const std::size_t count = std::size_t{width} * height;
    if (count == 0 || rgb.size() < count * 3) return std::vector<float>(count * 3);
    std::vector<float> color = codecs::zeroed_buffer<float>(count * 3);
    const auto fill = [&](float* planes_in, std::uint32_t x0, std::uint32_t y0, std::uint32_t tw, std::uint32_t th) {
        tbb::parallel_for(std::uint32_t{0}, kTile, [&](std::uint32_t ty) {
            const std::size_t sy = std::min(y0 + std::min(ty, th - 1), height - 1);
            for (std::uint32_t tx = 0; tx < kTile; ++tx) {
                const std::size_t sx = std::min(x0 + std::min(tx, tw - 1), width - 1);
                const float* src = rgb.data() + (sy * width + sx) * 3;
                for (std::size_t c = 0; c < 3; ++c) planes_in[c * kPlane + std::size_t{ty} * kTile + tx] = src[c];
            }
        });
    };
    const auto finish = [&](const float* sums, std::uint32_t y_begin, std::uint32_t y_end) {
        std::copy(sums, sums + std::size_t{y_end - y_begin} * width * 3, color.data() + std::size_t{y_begin} * width * 3);
    };
    if (auto done = tiled(model, width, height, fill, finish); !done) return std::unexpected(done.error());
    return color;
}

std::expected<codecs::Picture, AiError> run_tiles_on_picture(const TileModel& model, const codecs::Picture& picture) {
    codecs::Picture out = results::blank_like(picture);
    const std::uint32_t width = picture.width, height = picture.height;
    if (std::size_t{width} * height == 0) return out;
    // The display bytes a pixel, four to a pixel: a quarter of the float buffer's traffic.
    const std::vector<std::uint8_t> bytes = picture.to_rgba8();
    static const std::array<float, 256> unit = [] {
        std::array<float, 256> values{};
        for (std::size_t b = 0; b < 256; ++b) values[b] = static_cast<float>(b) / 255.0f;
        return values;
    }();
    const auto fill = [&](float* planes_in, std::uint32_t x0, std::uint32_t y0, std::uint32_t tw, std::uint32_t th) {
        tbb::parallel_for(std::uint32_t{0}, kTile, [&](std::uint32_t ty) {
            const std::size_t sy = y0 + std::min(ty, th - 1);
            for (std::uint32_t tx = 0; tx < kTile; ++tx) {
                const std::uint8_t* src = bytes.data() + (sy * width + x0 + std::min(tx, tw - 1)) * 4;
                for (std::size_t c = 0; c < 3; ++c) planes_in[c * kPlane + std::size_t{ty} * kTile + tx] = unit[src[c]];
            }
        });
    };
    const auto finish = [&](const float* sums, std::uint32_t y_begin, std::uint32_t y_end) {
        tbb::parallel_for(y_begin, y_end, [&](std::uint32_t y) {
            const float* v = sums + std::size_t{y - y_begin} * width * 3;
            float* q = out.pixels.data() + std::size_t{y} * width * 4;
            for (std::uint32_t x = 0; x < width; ++x) put_linear(v + std::size_t{x} * 3, q + std::size_t{x} * 4);
        });
    };
    if (auto done = tiled(model, width, height, fill, finish); !done) return std::unexpected(done.error());
    return out;
}

namespace {

// The opened model run on one tile at a time.
TileModel tiles_of(sessions::ModelSession& session, std::string_view input_name) {
    return [&session, input_name](std::vector<float> tile) -> std::expected<std::vector<float>, AiError> {
        auto output = session.run_first_output(input_name, {1, 3, kTile, kTile}, std::move(tile));
        if (!output) return std::unexpected(output.error());
        return std::move(output->values);
    };
}

sessions::SessionPlan fresh_plan() { return {sessions::Route::Fresh, 4}; }

}  // namespace

std::expected<std::vector<float>, AiError> run_tiled(const AiContext& context, std::string_view model_file,
                                                     std::string_view input_name, std::span<const float> rgb,
                                                     std::uint32_t width, std::uint32_t height) {
    auto session = sessions::open_model(context, model_file, fresh_plan());
    if (!session) return std::unexpected(session.error());
    return run_tiles(tiles_of(*session, input_name), rgb, width, height);
}

std::expected<codecs::Picture, AiError> run_on_picture(const AiContext& context, std::string_view model_file,
                                                       std::string_view input_name, const codecs::Picture& picture) {
    auto session = sessions::open_model(context, model_file, fresh_plan());
    if (!session) return std::unexpected(session.error());
    return run_tiles_on_picture(tiles_of(*session, input_name), picture);
}

std::vector<float> rgb_from_picture(const codecs::Picture& picture) { return picture.to_display_rgb(); }

codecs::Picture picture_from_rgb(std::span<const float> rgb, const codecs::Picture& pattern) {
    codecs::Picture out = results::blank_like(pattern);
    const std::size_t count = std::min(std::size_t{out.width} * out.height, rgb.size() / 3);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, out.pixels.size() / 4, 8192),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i < r.end(); ++i) {
                              float* q = out.pixels.data() + i * 4;
                              if (i < count) put_linear(rgb.data() + i * 3, q);
                              else q[3] = 1.0f;
                          }
                      });
    return out;
}

}  // namespace vantorel::ai::enhance
