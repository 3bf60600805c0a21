#include "vantorel/ai/enhance.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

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

// The tiled run over a source read through `rows(y_begin, y_end)` (called with the rows a row of
// tiles reads before its tiles are filled) and `fill(planes, ty, sy, x0, tw)` (source row sy from
// column x0 into row ty of a tile's planes, its last value repeated past tw). A row of tiles is
// run first and blended after, one output row at a time: the outputs checked, clamped and blended
// with weights divided by their sums beforehand, so that the blend is normalised as it is made.
// `finish(sums, y)` is given each row's sums (R, G and B of the row apart, width values each)
// once no later tile reaches it, in parallel, each row's blend after `ready()` has returned on the
// calling thread; rows that the next row of tiles also covers are
// carried to it. Every pixel's sum adds its tiles in the same order as over a whole buffer: rows
// of tiles top to bottom, each left to right.
template <typename Rows, typename Fill, typename Finish, typename Ready>
std::expected<void, AiError> tiled(const TileModel& model, std::uint32_t width, std::uint32_t height, Rows&& rows,
                                   Fill&& fill, Finish&& finish, Ready&& ready) {
    const std::vector<std::uint32_t> xs = tile_origins(width, kTile, kTileStep);
    const std::vector<std::uint32_t> ys = tile_origins(height, kTile, kTileStep);
    const std::vector<float> column_sums = axis_sums(xs, width), row_sums = axis_sums(ys, height);
    const std::size_t row_values = std::size_t{width} * 3;
    // Each column of tiles' weights along x, divided by their sums.
    std::vector<std::array<float, kTile>> column_weights(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const std::uint32_t tw = std::min(width - xs[i], kTile);
        for (std::uint32_t tx = 0; tx < tw; ++tx)
            column_weights[i][tx] = axis_weight(tx, tw, xs[i], width) / column_sums[xs[i] + tx];
    }
    // The rows one row of tiles shares with the next: its sums so far, in and out.
    std::uint32_t carried = 0;
    for (std::size_t row = 0; row + 1 < ys.size(); ++row)
        carried = std::max(carried, ys[row] + std::min(height - ys[row], kTile) - ys[row + 1]);
    std::vector<float> carry_in(std::size_t{carried} * row_values), carry_out(carry_in.size());
    std::uint32_t carry_end = 0;  // carry_in holds rows [y0, carry_end) of the current row of tiles
    // The outputs of a row of tiles; each is an input buffer of the next row's tiles (every value
    // of it is written).
    std::vector<std::vector<float>> outputs(xs.size());
    for (std::size_t row = 0; row < ys.size(); ++row) {
        const std::uint32_t y0 = ys[row];
        const std::uint32_t th = std::min(height - y0, kTile);
        rows(y0, y0 + th);
        // The row's tiles are filled at once, then run one by one.
        std::vector<std::vector<float>> inputs(xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            inputs[i] = std::move(outputs[i]);
            inputs[i].resize(3 * kPlane);
        }
        tbb::parallel_for(std::size_t{0}, xs.size() * kTile, [&](std::size_t at) {
            const std::size_t i = at / kTile;
            const auto ty = static_cast<std::uint32_t>(at % kTile);
            fill(inputs[i].data(), ty, y0 + std::min(ty, th - 1), xs[i], std::min(width - xs[i], kTile));
        });
        for (std::size_t i = 0; i < xs.size(); ++i) {
            auto output = model(std::move(inputs[i]));
            if (!output) return std::unexpected(output.error());
            if (output->size() < 3 * kPlane)
                return std::unexpected(AiError::runtime(
                    fmt::format("model gave {} values, expected {}", output->size(), 3 * kPlane)));
            outputs[i] = std::move(*output);
        }
        const std::uint32_t next = row + 1 < ys.size() ? ys[row + 1] : height;
        ready();
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, th), [&](const tbb::blocked_range<std::uint32_t>& r) {
            std::vector<float> final_row;
            for (std::uint32_t ty = r.begin(); ty < r.end(); ++ty) {
                const std::uint32_t y = y0 + ty;
                const float wy = axis_weight(ty, th, y0, height) / row_sums[y];
                float* sums;
                if (y >= next) {
                    sums = carry_out.data() + std::size_t{y - next} * row_values;
                } else {
                    final_row.resize(row_values);
                    sums = final_row.data();
                }
                if (y < carry_end) {
                    const float* in = carry_in.data() + std::size_t{ty} * row_values;
                    std::copy(in, in + row_values, sums);
                } else {
                    std::fill(sums, sums + row_values, 0.0f);
                }
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    const std::uint32_t x0 = xs[i], tw = std::min(width - x0, kTile);
                    const std::vector<float>& values = outputs[i];
                    const float* planes[3] = {values.data() + std::size_t{ty} * kTile,
                                              values.data() + kPlane + std::size_t{ty} * kTile,
                                              values.data() + 2 * kPlane + std::size_t{ty} * kTile};
                    const float* column_weight = column_weights[i].data();
                    for (std::size_t c = 0; c < 3; ++c) {
                        float* s = sums + c * width + x0;
                        const float* v = planes[c];
                        for (std::uint32_t tx = 0; tx < tw; ++tx)
                            s[tx] += std::clamp(v[tx], 0.0f, 1.0f) * (column_weight[tx] * wy);
                    }
                }
                if (y < next) finish(static_cast<const float*>(sums), y);
            }
        });
        std::swap(carry_in, carry_out);
        carry_end = y0 + th;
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

// put_linear of the display values of a row given as its R, G and B values apart.
void put_linear_row(const float* r, const float* g, const float* b, std::uint32_t width, float* q) {
    std::uint32_t x = 0;
#if defined(__SSE2__)
    const auto& m = codecs::color::kBt709ToRec2020;
    const auto row = [&](std::size_t i, __m128 lr, __m128 lg, __m128 lb) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m[i][0]), lr), _mm_mul_ps(_mm_set1_ps(m[i][1]), lg)),
                          _mm_mul_ps(_mm_set1_ps(m[i][2]), lb));
    };
    for (; x + 4 <= width; x += 4) {
        const __m128 lr = srgb_tables::decode4(_mm_loadu_ps(r + x));
        const __m128 lg = srgb_tables::decode4(_mm_loadu_ps(g + x));
        const __m128 lb = srgb_tables::decode4(_mm_loadu_ps(b + x));
        __m128 c0 = row(0, lr, lg, lb), c1 = row(1, lr, lg, lb), c2 = row(2, lr, lg, lb), c3 = _mm_set1_ps(1.0f);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        _mm_storeu_ps(q + std::size_t{x} * 4, c0);
        _mm_storeu_ps(q + std::size_t{x} * 4 + 4, c1);
        _mm_storeu_ps(q + std::size_t{x} * 4 + 8, c2);
        _mm_storeu_ps(q + std::size_t{x} * 4 + 12, c3);
    }
#endif
    for (; x < width; ++x) {
        const float v[3] = {r[x], g[x], b[x]};
        put_linear(v, q + std::size_t{x} * 4);
    }
}

}  // namespace

std::expected<std::vector<float>, AiError> run_tiles(const TileModel& model, std::span<const float> rgb,
                                                     std::uint32_t width, std::uint32_t height) {
    const std::size_t count = std::size_t{width} * height;
    if (count == 0 || rgb.size() < count * 3) return std::vector<float>(count * 3);
    std::vector<float> color = codecs::zeroed_buffer<float>(count * 3);
    const auto rows = [](std::uint32_t, std::uint32_t) {};
    const auto fill = [&](float* planes, std::uint32_t ty, std::size_t sy, std::uint32_t x0, std::uint32_t tw) {
        const float* src = rgb.data() + (sy * width + x0) * 3;
        float* row = planes + std::size_t{ty} * kTile;
        for (std::uint32_t tx = 0; tx < kTile; ++tx) {
            const float* v = src + std::size_t{std::min(tx, tw - 1)} * 3;
            for (std::size_t c = 0; c < 3; ++c) row[c * kPlane + tx] = v[c];
        }
    };
    const auto finish = [&](const float* sums, std::uint32_t y) {
        float* q = color.data() + std::size_t{y} * width * 3;
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < 3; ++c) q[std::size_t{x} * 3 + c] = sums[c * width + x];
    };
    if (auto done = tiled(model, width, height, rows, fill, finish, [] {}); !done) return std::unexpected(done.error());
    return color;
}

namespace {

// Row ty of a tile's planes from `tw` RGBA bytes, the last repeated up to kTile: each byte / 255.
void fill_planes(float* planes, std::uint32_t ty, const std::uint8_t* src, std::uint32_t tw,
                 const std::array<float, 256>& unit) {
    float* row = planes + std::size_t{ty} * kTile;
    std::uint32_t tx = 0;
#if defined(__SSE2__)
    // Four pixels at a time: the bytes widened to floats and divided by 255 as the table was made.
    const __m128i zero = _mm_setzero_si128();
    const __m128 scale = _mm_set1_ps(255.0f);
    for (; tx + 4 <= tw; tx += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::size_t{tx} * 4));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        __m128 p0 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)), scale);
        __m128 p1 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)), scale);
        __m128 p2 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)), scale);
        __m128 p3 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)), scale);
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        _mm_storeu_ps(row + tx, p0);
        _mm_storeu_ps(row + kPlane + tx, p1);
        _mm_storeu_ps(row + 2 * kPlane + tx, p2);
    }
#endif
    for (; tx < kTile; ++tx) {
        const std::uint8_t* v = src + std::size_t{std::min(tx, tw - 1)} * 4;
        for (std::size_t c = 0; c < 3; ++c) row[c * kPlane + tx] = unit[v[c]];
    }
}

// The tiled run over the picture's display bytes into `out()` (four floats a pixel, asked for on
// the calling thread before the first row is written), which may be the picture's own pixels:
// each row's bytes are made before its output is written. The bytes are made for the rows of one
// row of tiles at a time, rows shared with the previous row kept.
template <typename Out>
std::expected<void, AiError> run_on_bytes(const TileModel& model, const codecs::Picture& picture, Out&& out) {
    const std::uint32_t width = picture.width, height = picture.height;
    const std::size_t row_bytes = std::size_t{width} * 4;
    std::vector<std::uint8_t> bytes(std::size_t{std::min(height, kTile)} * row_bytes);
    std::uint32_t bytes_top = 0, bytes_end = 0;
    const auto rows = [&](std::uint32_t y_begin, std::uint32_t y_end) {
        const std::uint32_t kept_from = std::max(y_begin, bytes_top);
        const std::uint32_t made_from = std::max(y_begin, bytes_end);
        if (kept_from < bytes_end && kept_from > bytes_top)
            std::memmove(bytes.data(), bytes.data() + std::size_t{kept_from - bytes_top} * row_bytes,
                         std::size_t{bytes_end - kept_from} * row_bytes);
        picture.rgba8_rows(made_from, y_end,
                           std::span(bytes).subspan(std::size_t{made_from - y_begin} * row_bytes));
        bytes_top = y_begin;
        bytes_end = y_end;
    };
    static const std::array<float, 256> unit = [] {
        std::array<float, 256> values{};
        for (std::size_t b = 0; b < 256; ++b) values[b] = static_cast<float>(b) / 255.0f;
        return values;
    }();
    const auto fill = [&](float* planes, std::uint32_t ty, std::size_t sy, std::uint32_t x0, std::uint32_t tw) {
        fill_planes(planes, ty, bytes.data() + (sy - bytes_top) * row_bytes + std::size_t{x0} * 4, tw, unit);
    };
    float* pixels = nullptr;
    const auto finish = [&](const float* sums, std::uint32_t y) {
        put_linear_row(sums, sums + width, sums + 2 * std::size_t{width}, width, pixels + std::size_t{y} * width * 4);
    };
    const auto ready = [&] {
        if (!pixels) pixels = out();
    };
    return tiled(model, width, height, rows, fill, finish, ready);
}

}  // namespace

std::expected<codecs::Picture, AiError> run_tiles_on_picture(const TileModel& model, const codecs::Picture& picture) {
    if (std::size_t{picture.width} * picture.height == 0) return results::blank_like(picture);
    // The fresh picture is made (a picture-sized zero fill on one thread) while the first row of
    // tiles is filled and run.
    codecs::Picture out;
    tbb::task_group making;
    making.run([&] { out = results::blank_like(picture); });
    auto done = run_on_bytes(model, picture, [&] {
        making.wait();
        return out.pixels.data();
    });
    making.wait();
    if (!done) return std::unexpected(done.error());
    return out;
}

std::expected<codecs::Picture, AiError> run_tiles_on_picture(const TileModel& model, codecs::Picture&& picture) {
    codecs::Picture out = std::move(picture);
    out.encoded8.reset();
    if (std::size_t{out.width} * out.height == 0) {
        out.hdr = false;
        out.pixels.clear();
        return out;
    }
    if (auto done = run_on_bytes(model, out, [&] { return out.pixels.data(); }); !done)
        return std::unexpected(done.error());
    out.hdr = false;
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

std::expected<codecs::Picture, AiError> run_on_picture(const AiContext& context, std::string_view model_file,
                                                       std::string_view input_name, codecs::Picture&& picture) {
    auto session = sessions::open_model(context, model_file, fresh_plan());
    if (!session) return std::unexpected(session.error());
    return run_tiles_on_picture(tiles_of(*session, input_name), std::move(picture));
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
