/*
 * Erases the marked parts of a photo and returns the result as a patch of colour and opacity,
 * leaving the photo itself unchanged. erase groups the mask into regions, gives each a crop and
 * fills the crops one after another: thin holes by the line fill, others by the model, with a
 * second, tiled pass for large crops. Fills are made in display values and blended into a linear
 * Rec.2020 buffer that spans all crops. Later crops read that buffer, so they build on earlier
 * fills and their order matters. The model session is opened on first use and shared by crops and
 * tiles.
 */
#include "vantorel/ai/inpaint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "model_output.hpp"
#include "vantorel/ai/inpaint_texture.hpp"
#include "vantorel/ai/refine.hpp"
#include "sparse_blur.hpp"
#include "srgb_tables.hpp"
#include "vantorel/codecs/color/color.hpp"

namespace vantorel::ai::inpaint {

namespace {

// Side of the model's square input and output; crops and tiles of other sizes are resized to it
// and back.
constexpr std::size_t kSide = 512;
constexpr std::size_t kPlane = kSide * kSide;

namespace color = codecs::color;

// Round half away from zero to an unsigned value, saturating (negative or NaN gives 0).
std::uint32_t to_u32(double v) {
    if (!(v > 0)) return 0;
    const double r = std::round(v);
    // The limit is tested before the cast, since converting a double that doesn't fit the integer
    // type is undefined.
    return r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
}

std::int64_t round_i64(double v) { return static_cast<std::int64_t>(std::round(v)); }

template <class F>
void for_rows(std::size_t rows, F&& body) {
    // Rows run at the same time and in no fixed order, so a body may write its own row and must
    // not depend on another row of the same loop.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 16), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t y = r.begin(); y < r.end(); ++y) body(y);
    });
}

// The photo's linear Rec.2020 colour as display values, through the filmic curve for hdr.
color::Rgb to_display(float r, float g, float b, bool hdr) {
    color::Rgb v = color::apply(color::kRec2020ToBt709, r, g, b);
    for (float& c : v) {
        // Colours outside the Bt.709 gamut come out of the matrix with negative parts; they are
        // clipped before the curves.
        c = std::max(c, 0.0f);
        if (hdr) c = color::filmic(c);
        c = srgb_tables::encode(c);
    }
    return v;
}

// Display values back to the photo's linear Rec.2020 colour, undoing the filmic curve for hdr.
color::Rgb to_linear(const color::Rgb& v, bool hdr) {
    if (hdr) return color::display_to_linear(v, true);
    return color::apply(color::kBt709ToRec2020, srgb_tables::decode(v[0]), srgb_tables::decode(v[1]),
                        srgb_tables::decode(v[2]));
}

// The first and last marked (non-zero) column of each mask row, first > last for an empty row.
struct MarkedColumns {
    std::vector<std::size_t> first, last;
};

MarkedColumns marked_columns(const GrayMask& mask) {
    const std::size_t mw = mask.width, mh = mask.height;
    // Starting at first 1 and last 0 marks a row as empty until a mark is found.
    MarkedColumns m{std::vector<std::size_t>(mh, 1), std::vector<std::size_t>(mh, 0)};
    for_rows(mh, [&](std::size_t v) {
        const std::uint8_t* row = mask.pixels.data() + v * mw;
        // Tests eight bytes at once, as masks are mostly empty; memcpy reads them at whatever
        // alignment the row has.
        const auto zero8 = [&](std::size_t at) {
            std::uint64_t word;
            std::memcpy(&word, row + at, 8);
            return word == 0;
        };
        // Closes in from both ends, by eights and then by single bytes. In a row of 20 with only
        // byte 10 set, a goes 0, 8, 10 and b goes 20, 12, 11, so first and last are both 10.
        std::size_t a = 0, b = mw;
        while (a + 8 <= mw && zero8(a)) a += 8;
        while (a < mw && row[a] == 0) ++a;
        while (b >= a + 8 && zero8(b - 8)) b -= 8;
        while (b > a && row[b - 1] == 0) --b;
        if (a < b) m.first[v] = a, m.last[v] = b - 1;
    });
    return m;
}

// Mark value (0..1) at a photo pixel, read from the mask: the footprint's area-weighted mean when
// the mask is finer than the photo, else bilinear.
// Pixels whose mask footprint holds no mark get 0 without being sampled: the sums below give
// exactly 0 there.
float mark_value(const GrayMask& mask, const MarkedColumns& marked, float sx, float sy, std::size_t x, std::size_t y) {
    const std::size_t mw = mask.width, mh = mask.height;
    const auto at = [&](std::size_t u, std::size_t v) { return mask.pixels[v * mw + u] / 255.0f; };
    const auto unmarked = [&](std::size_t u0, std::size_t u1, std::size_t v0, std::size_t v1) {
        // Both ranges are inclusive. The last test is needed for empty rows, whose first 1 and
        // last 0 could otherwise pass as an overlap.
        for (std::size_t v = v0; v <= v1 && v < mh; ++v)
            if (marked.first[v] <= u1 && marked.last[v] >= u0 && marked.first[v] <= marked.last[v]) return false;
        return true;
    };
    if (sx < 1 || sy < 1) {
        // The photo pixel's footprint in mask pixels. With sx = 0.4, photo column 1 covers mask
        // columns 2.5 to 5, so column 2 counts half and columns 3 and 4 count fully.
        const double x0 = x / sx, x1 = (x + 1) / sx, y0 = y / sy, y1 = (y + 1) / sy;
        double sum = 0, weight = 0;
        const std::size_t u_end = std::min<std::size_t>(static_cast<std::size_t>(std::ceil(x1)), mw);
        const std::size_t v_end = std::min<std::size_t>(static_cast<std::size_t>(std::ceil(y1)), mh);
        const auto u_first = static_cast<std::size_t>(std::floor(x0)), v_first = static_cast<std::size_t>(std::floor(y0));
        // The empty-range tests come first because the unsigned u_end - 1 and v_end - 1 would wrap
        // at zero.
        if (u_first >= u_end || v_first >= v_end || unmarked(u_first, u_end - 1, v_first, v_end - 1)) return 0.0f;
        for (std::size_t v = v_first; v < v_end; ++v) {
            const double oy = std::min<double>(y1, v + 1.0) - std::max<double>(y0, static_cast<double>(v));
            if (oy <= 0) continue;
            for (std::size_t u = static_cast<std::size_t>(std::floor(x0)); u < u_end; ++u) {
                const double ox = std::min<double>(x1, u + 1.0) - std::max<double>(x0, static_cast<double>(u));
                if (ox <= 0) continue;
                sum += ox * oy * at(u, v);
                weight += ox * oy;
            }
        }
        return weight > 0 ? static_cast<float>(sum / weight) : 0.0f;
    }
    // Maps pixel centre to pixel centre; positions beyond the mask's edge repeat its border.
    const float u = std::clamp((static_cast<float>(x) + 0.5f) / sx - 0.5f, 0.0f, static_cast<float>(mw - 1));
    const float v = std::clamp((static_cast<float>(y) + 0.5f) / sy - 0.5f, 0.0f, static_cast<float>(mh - 1));
    const auto u0 = static_cast<std::size_t>(u), v0 = static_cast<std::size_t>(v);
    const std::size_t u1 = std::min(u0 + 1, mw - 1), v1 = std::min(v0 + 1, mh - 1);
    if (unmarked(u0, u1, v0, v1)) return 0.0f;
    const float fu = u - static_cast<float>(u0), fv = v - static_cast<float>(v0);
    return (1 - fv) * ((1 - fu) * at(u0, v0) + fu * at(u1, v0)) + fv * ((1 - fu) * at(u0, v1) + fu * at(u1, v1));
}

// Mark values of photo row Y from column X0 on; columns whose footprint misses every mark of
// the rows the row reads are 0 without sampling.
void mark_row(const GrayMask& mask, const MarkedColumns& marked, float sx, float sy, std::size_t X0, std::size_t Y,
              std::span<float> out) {
    const std::size_t mw = mask.width, mh = mask.height;
    const bool area = sx < 1 || sy < 1;
    std::size_t v_lo = 0, v_hi = 0;
    if (area) {
        v_lo = static_cast<std::size_t>(std::floor(Y / static_cast<double>(sy)));
        v_hi = std::min<std::size_t>(static_cast<std::size_t>(std::ceil((Y + 1) / static_cast<double>(sy))), mh);
        // Turns the exclusive end into the last row read, as the loop below includes v_hi. The
        // rows chosen must match those mark_value reads, or marks would be missed.
        v_hi = v_hi > 0 ? v_hi - 1 : 0;
    } else {
        const float v = std::clamp((static_cast<float>(Y) + 0.5f) / sy - 0.5f, 0.0f, static_cast<float>(mh - 1));
        v_lo = static_cast<std::size_t>(v), v_hi = std::min(v_lo + 1, mh - 1);
    }
    std::size_t first = mw, last = 0;
    for (std::size_t v = v_lo; v <= v_hi && v < mh; ++v)
        if (marked.first[v] <= marked.last[v]) first = std::min(first, marked.first[v]), last = std::max(last, marked.last[v]);
    // The loop at the end visits only columns near marks, so the rest of the row has to be zeroed
    // here.
    std::fill(out.begin(), out.end(), 0.0f);
    if (first > last) return;
    // Photo columns whose footprint (one mask pixel wide, or two for bilinear reads) may reach
    // the marked columns, with two columns to spare.
    const double lo = std::floor((static_cast<double>(first) - 2) * sx) - 2;
    const double hi = std::ceil((static_cast<double>(last) + 3) * sx) + 2;
    // Bounds left of the crop are caught before the cast, because lo may be negative and the
    // unsigned difference would wrap. Marks wholly to the right of the crop leave x_begin at or
    // past x_end, and nothing is sampled.
    const std::size_t x_begin = lo <= static_cast<double>(X0) ? 0 : static_cast<std::size_t>(lo) - X0;
    const std::size_t x_end =
        hi <= static_cast<double>(X0) ? 0 : std::min(out.size(), static_cast<std::size_t>(hi) - X0);
    for (std::size_t x = x_begin; x < x_end; ++x) out[x] = mark_value(mask, marked, sx, sy, X0 + x, Y);
}

// The grain tile's value for photo pixel (X, Y): each 24 x 24 cell of the photo takes its own
// hashed, possibly mirrored window of the 48 x 48 tile.
const float* grain_at(const GrainSample& grain, std::uint32_t X, std::uint32_t Y) {
    // Hashes the cell's position and the seed, so the pixels of one cell agree on a window and
    // neighbouring cells differ, which hides the tile's repetition. The result depends on photo
    // position, not on the crop.
    std::uint32_t h = (Y / 24) * 668265263u + static_cast<std::uint32_t>(grain.seed) * 1442695041u +
                      (X / 24) * 374761393u;
    h ^= h >> 13;
    h *= 1274126177u;
    const std::uint32_t h2 = h ^ (h >> 16);
    // Bit 16 mirrors the cell across and bit 17 down. X = 30 is column 6 of its cell, or 17 when
    // mirrored. The position in the cell is at most 23 and the offset at most 24, so the sum stays
    // within 0..47.
    const std::uint32_t gx = ((h & (1u << 16)) ? 23 - X % 24 : X % 24) + h2 % 25;
    const std::uint32_t gy = ((h & (1u << 17)) ? 23 - Y % 24 : Y % 24) + (h2 >> 8) % 25;
    return &grain.grain[(std::size_t{gy} * inpaint_fill::kGrainSide + gx) * 3];
}

// Working state of one crop: w and h repeat the box's size, mark holds the soft mask values and
// hard the hole as 0 or 1. colour is filled on the model route alone.
struct Crop {
    RegionCrop box;
    std::size_t w, h;
    std::vector<float> colour;
    ScratchPlane mark, hard;
};

// The second, tiled pass over a large crop: overlapping tiles of about a third of the crop, each
// run through the model and blended with raised-sine weights, their low frequencies pulled
// towards the first pass.
std::expected<void, AiError> refine_tiles(LamaSession& lama, const Crop& c, std::vector<float>& fill, float L) {
    const std::size_t w = c.w, h = c.h;
    // L is the crop's longer side over 512, so T is a third of that side but at least 512. A 2048
    // pixel square crop has L = 4 and tiles of 683.
    const float T = std::max(L / 3, 1.0f) * 512;
    const std::size_t t = std::max<std::size_t>(to_u32(T), 1);
    const std::size_t tw = std::min(w, t), th = std::min(h, t);
    // Tiles step by at most half their size across the marked span, not the whole crop. A span of
    // 1280 with T = 682.7 gives 1280 / 341.3 = 3.75, so 4 columns that lie 320 apart.
    const std::size_t nx = std::max<std::size_t>(static_cast<std::size_t>(std::ceil(c.box.span_width / (T / 2))), 1);
    const std::size_t ny = std::max<std::size_t>(static_cast<std::size_t>(std::ceil(c.box.span_height / (T / 2))), 1);
    // Where the span begins inside the crop, or 0 when it reaches past the crop's edge.
    const float bx = std::max(c.box.centre_x - static_cast<float>(c.box.x) - c.box.span_width / 2, 0.0f);
    const float by = std::max(c.box.centre_y - static_cast<float>(c.box.y) - c.box.span_height / 2, 0.0f);
    const float step_x = c.box.span_width / static_cast<float>(nx), step_y = c.box.span_height / static_cast<float>(ny);
    // Blurred before the loop because fill is overwritten as tiles finish; the reference has to
    // stay that of the first pass.
    const std::vector<float> base = refine::gaussian_blur(fill, w, h, 3, 5 * L);
    std::vector<float> sums(w * h * 3, 0), weights(w * h, 0);
    std::vector<float> tile(tw * th * 3), tile_mask(tw * th);
    for (std::size_t ty = 0; ty < ny; ++ty)
        for (std::size_t tx = 0; tx < nx; ++tx) {
            // Centres the tile on its grid step, then moves it back inside the crop. th is at most
            // h, so the upper limit is not negative.
            const auto top = static_cast<std::size_t>(std::clamp<std::int64_t>(
                round_i64((static_cast<double>(ty) + 0.5) * step_y + by - static_cast<double>(th) / 2), 0,
                static_cast<std::int64_t>(h - th)));
            const auto left = static_cast<std::size_t>(std::clamp<std::int64_t>(
                round_i64((static_cast<double>(tx) + 0.5) * step_x + bx - static_cast<double>(tw) / 2), 0,
                static_cast<std::int64_t>(w - tw)));
            std::size_t holes = 0;
            for (std::size_t i = 0; i < th; ++i)
                for (std::size_t j = 0; j < tw; ++j) {
                    const std::size_t p = (top + i) * w + left + j;
                    // Copies from fill, which already holds the results of earlier tiles, so each
                    // tile continues what its neighbours drew. The tiles therefore have to run one
                    // after another.
                    std::copy_n(&fill[p * 3], 3, &tile[(i * tw + j) * 3]);
                    tile_mask[i * tw + j] = c.hard[p] > 0.5f ? 1.0f : 0.0f;
                    holes += c.hard[p] > 0.5f;
                }
            // A tile with almost no hole isn't worth a model run; its hole pixels keep what they
            // have from the first pass or from other tiles.
            if (holes < 20) continue;
            auto out = lama_inpaint(lama, tile, tile_mask, tw, th);
            if (!out) return std::unexpected(out.error());
            const std::vector<float> out_blur = refine::gaussian_blur(*out, tw, th, 3, 5 * L);
            for (std::size_t i = 0; i < th; ++i) {
                const double si = std::sin((static_cast<double>(i) + 0.5) * std::numbers::pi / static_cast<double>(th));
                for (std::size_t j = 0; j < tw; ++j) {
                    if (tile_mask[i * tw + j] < 1) continue;
                    const double sj =
                        std::sin((static_cast<double>(j) + 0.5) * std::numbers::pi / static_cast<double>(tw));
                    // Squared sines fade a tile out towards its borders, which hides the joins.
                    // The floors keep the weight above zero for the division below.
                    const float g = static_cast<float>(std::max(sj * sj, 0.001) * std::max(si * si, 0.001));
                    const std::size_t p = (top + i) * w + left + j, q = i * tw + j;
                    weights[p] += g;
                    for (std::size_t k = 0; k < 3; ++k) {
                        // Shifts the tile's broad colour 30 % of the way to the first pass: with
                        // base 0.5 and the tile's blur at 0.6, the value drops by 0.03. This keeps
                        // tiles from drifting apart in tone while their fine detail stays.
                        const float v =
                            std::clamp((*out)[q * 3 + k] + 0.3f * (base[p * 3 + k] - out_blur[q * 3 + k]), 0.0f, 1.0f);
                        sums[p * 3 + k] += v * g;
                        // Stores the weighted mean so far, not the sum, so fill is a usable image
                        // for the next tile at any moment.
                        fill[p * 3 + k] = sums[p * 3 + k] / weights[p];
                    }
                }
            }
        }
    return {};
}

}  // namespace

std::expected<std::vector<float>, AiError> lama_inpaint(LamaSession& lama, std::span<const float> colour,
                                                        std::span<const float> hard, std::size_t w, std::size_t h) {
    // Opens the model on the first call and keeps it in lama, so a photo whose holes all take the
    // line route doesn't load it.
    if (!lama.session) {
        auto opened = sessions::open_model(lama.context, kLamaModel, sessions::SessionPlan{sessions::Route::Fresh, 4});
        if (!opened) return std::unexpected(opened.error());
        lama.session.emplace(std::move(*opened));
    }
    const std::vector<float> img = refine::resize_plane(colour.first(w * h * 3), w, h, 3, kSide, kSide);
    const std::vector<float> m = refine::resize_plane(hard.first(w * h), w, h, 1, kSide, kSide);
    std::vector<float> image(3 * kPlane), mask(kPlane);
    for (std::size_t k = 0; k < kPlane; ++k) {
        // Resizing softens the hole's edge, and pixels there mix in colour of the thing being
        // erased. The low threshold counts them as hole, and the next line blanks them so the
        // model doesn't see that colour.
        mask[k] = m[k] > 0.02f ? 1.0f : 0.0f;
        for (std::size_t c = 0; c < 3; ++c) image[c * kPlane + k] = mask[k] < 0.5f ? img[k * 3 + c] : 0.0f;
    }
    const auto side = static_cast<std::int64_t>(kSide);
    std::vector<sessions::Input> inputs;
    inputs.push_back({std::string("image"), sessions::Tensor{{1, 3, side, side}, std::move(image)}});
    inputs.push_back({std::string("mask"), sessions::Tensor{{1, 1, side, side}, std::move(mask)}});
    const sessions::Slot first[] = {std::size_t{0}};
    auto outputs = lama.session->run(std::move(inputs), first);
    // Counted before the result is checked, so failed runs are included.
    ++lama.runs;
    if (!outputs) return std::unexpected(outputs.error());
    if (outputs->empty()) return std::unexpected(AiError::runtime("model gave no output"));
    if (auto enough = expect_values(outputs->front(), 3 * kPlane); !enough) return std::unexpected(enough.error());
    const std::vector<float>& planar = outputs->front().values;
    std::vector<float> interleaved(3 * kPlane);
    // The output comes as planes of 0..255 values, while the rest of the code uses interleaved
    // 0..1.
    for (std::size_t k = 0; k < kPlane; ++k)
        for (std::size_t c = 0; c < 3; ++c)
            interleaved[k * 3 + c] = std::clamp(planar[c * kPlane + k] / 255.0f, 0.0f, 1.0f);
    std::vector<float> fill = refine::resize_plane(interleaved, kSide, kSide, 3, w, h);
    // Outside the hole the given colour is put back exactly, because the trip through the model's
    // size would have blurred it.
    for (std::size_t p = 0; p < w * h; ++p)
        if (hard[p] <= 0.5f) std::copy_n(&colour[p * 3], 3, &fill[p * 3]);
    return fill;
}

RegionCrop region_crop(const MaskRegion& region, float sx, float sy, float fill_ratio, std::uint32_t s,
                       std::uint32_t W, std::uint32_t H) {
    RegionCrop c;
    // The marked region in photo pixels plus a margin of 2 * s on either side. Take a region of 20
    // x 10 at (100, 50) with scales of 2 and s = 4: the span is 56 x 36 and its centre (220, 110).
    c.span_width = 4.0f * static_cast<float>(s) + sx * static_cast<float>(region.width);
    c.span_height = 4.0f * static_cast<float>(s) + sy * static_cast<float>(region.height);
    c.centre_x = (static_cast<float>(region.x) + static_cast<float>(region.width) / 2) * sx;
    c.centre_y = (static_cast<float>(region.y) + static_cast<float>(region.height) / 2) * sy;
    const float aspect = std::max(c.span_width / std::max(c.span_height, 1.0f), c.span_height / std::max(c.span_width, 1.0f));
    // Compact regions, and long ones that the marks fill sparsely, such as strokes, get a tight
    // crop; the rest need more surroundings for the model.
    c.small = (c.span_width <= 180 && c.span_height <= 180) || (fill_ratio < 0.45f && aspect > 2.5f);
    std::uint32_t wanted_height = 0;
    if (c.small) {
        // The example's span of 56 x 36 gives a crop of 120 x 112, the height coming from the
        // minimum. Its corner is then at (160, 54).
        c.width = std::min(W, std::max(to_u32(std::max(c.span_width + 64, 112.0f)), 1u));
        wanted_height = std::max(to_u32(std::max(c.span_height + 64, 112.0f)), 1u);
    } else {
        // Larger regions get a square of 1.6 times the longer span: 1000 x 600 asks for 1600 x
        // 1600, which is then cut to the photo's size.
        const std::uint32_t side = std::max(to_u32(std::max(std::max(c.span_width, c.span_height) * 1.6f, 512.0f)), 1u);
        c.width = std::min(W, side);
        wanted_height = side;
    }
    c.height = std::min(H, wanted_height);
    // Near a border the crop is moved inward, not cut. Its size was limited to the photo's before
    // this, which keeps the clamp's upper limit from going below zero.
    c.x = static_cast<std::uint32_t>(std::clamp<std::int64_t>(round_i64(c.centre_x - static_cast<float>(c.width) / 2), 0,
                                                              std::int64_t{W} - c.width));
    c.y = static_cast<std::uint32_t>(std::clamp<std::int64_t>(round_i64(c.centre_y - static_cast<float>(c.height) / 2),
                                                              0, std::int64_t{H} - c.height));
    return c;
}

std::expected<codecs::patch::ErasePatch, AiError> erase(const AiContext& context, const codecs::Picture& picture,
                                                 const GrayMask& mask, EraseTrace* trace) {
    const std::uint32_t W = picture.width, H = picture.height;
    const std::uint32_t mw = mask.width, mh = mask.height;
    // Unusable sizes, short pixel data and an empty mask all end in the same message to the user.
    const auto nothing = [] { return std::unexpected(AiError::user_message("Paint over what to erase first.")); };
    if (W == 0 || H == 0 || mw == 0 || mh == 0 || mask.pixels.size() < std::size_t{mw} * mh ||
        picture.pixels.size() < std::size_t{W} * H * 4)
        return nothing();
    const double longer = std::max(W, H);
    // These sizes follow the photo or mask, with lower limits for small ones. A photo with a
    // longer side of 4500 gets s = 5, thin limits of 100 and 41, and a feather of 2.
    const std::uint32_t n = std::clamp<std::uint32_t>(to_u32(std::max(mw, mh) / 140.0), 4, 14);
    const std::uint32_t s = std::max(to_u32(longer / 900), 3u);
    const float sx = static_cast<float>(W) / static_cast<float>(mw), sy = static_cast<float>(H) / static_cast<float>(mh);
    const auto thin_big = static_cast<std::int32_t>(std::max(to_u32(longer / 45), 48u));
    const auto thin_small = static_cast<std::int32_t>(std::max(to_u32(longer / 110), 14u));
    const float feather_sigma = std::max(static_cast<float>(s) / 2.5f, 0.8f);

    const std::vector<MaskRegion> regions = inpaint_fill::mask_regions(mask, n);
    if (regions.empty()) return nothing();
    // A single region whose box covers over 97 % of the mask leaves too little of the photo to
    // fill from.
    if (regions.size() == 1 &&
        static_cast<double>(regions[0].width) * regions[0].height > 0.97 * static_cast<double>(mw) * static_cast<double>(mh))
        return std::unexpected(
            AiError::user_message("Too much is marked. Leave some of the photo around the part to erase."));

    std::vector<RegionCrop> crops;
    for (const MaskRegion& r : regions) {
        std::size_t inside = 0;
        // Counts the pixels marked above 12 of 255; their share of the region's box tells
        // region_crop a sparse stroke from a solid patch.
        for (std::size_t y = r.y; y < std::size_t{r.y} + r.height; ++y)
            for (std::size_t x = r.x; x < std::size_t{r.x} + r.width; ++x) inside += mask.pixels[y * mw + x] > 12;
        const double area = std::max(static_cast<double>(r.width) * r.height, 1.0);
        crops.push_back(region_crop(r, sx, sy, static_cast<float>(static_cast<double>(inside) / area), s, W, H));
    }
    // Starts as an inverted box, so that the first crop sets all four sides.
    std::uint32_t ux0 = W, uy0 = H, ux1 = 0, uy1 = 0;
    for (const RegionCrop& c : crops) {
        ux0 = std::min(ux0, c.x), uy0 = std::min(uy0, c.y);
        ux1 = std::max(ux1, c.x + c.width), uy1 = std::max(uy1, c.y + c.height);
    }
    if (ux1 - ux0 < 4) {
        ux1 = std::min(W, ux0 + 4);
        ux0 = ux1 >= 4 ? ux1 - 4 : 0;
    }
    const std::size_t uw = ux1 - ux0, uh = uy1 - uy0;
    std::vector<float> buffer(uw * uh * 4);
    for_rows(uh, [&](std::size_t y) {
        for (std::size_t x = 0; x < uw; ++x) {
            const float* p = &picture.pixels[((uy0 + y) * W + ux0 + x) * 4];
            float* b = &buffer[(y * uw + x) * 4];
            // Opacity starts at 0, meaning unchanged; the photo's colour is copied in so that
            // untouched pixels hold sensible values too.
            b[0] = p[0], b[1] = p[1], b[2] = p[2], b[3] = 0;
        }
    });

    const MarkedColumns marked = marked_columns(mask);
    // The columns of each union row that fills have been blended into (first > last: none), where
    // the current colour is read from the buffer instead of the photo.
    std::vector<std::uint32_t> blended_first(uh, W), blended_last(uh, 0);
    // One session for all crops; its run count ends up in the trace.
    LamaSession lama{context, std::nullopt, 0};
    // The crops run in sequence because current, below, reads what earlier ones blended into the
    // buffer.
    for (const RegionCrop& box : crops) {
        Crop c{box, box.width, box.height, {}, {}, {}};
        const std::size_t w = c.w, h = c.h;
        c.mark = ScratchPlane(w * h);
        for_rows(h, [&](std::size_t y) {
            mark_row(mask, marked, sx, sy, box.x, box.y + y, c.mark.span().subspan(y * w, w));
        });
        const ScratchPlane blur_mark = sparse_gaussian_blur(c.mark, w, h, static_cast<float>(s));
        c.hard = ScratchPlane(w * h);
        // The hole's runs [x0, x1) along each row.
        std::vector<std::size_t> row_counts(h, 0);
        std::vector<std::vector<std::pair<std::size_t, std::size_t>>> hole_runs(h);
        for_rows(h, [&](std::size_t y) {
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t i = y * w + x;
                // The hole reaches a little past the marks, by a distance that grows with s
                // through the blur, so that soft edges of the erased thing are filled as well.
                c.hard[i] = c.mark[i] > 0.1f || blur_mark[i] > 0.06f ? 1.0f : 0.0f;
                if (c.hard[i] > 0.5f) {
                    ++row_counts[y];
                    // A run is extended while columns follow on: hole columns 3, 4, 5 and 9 become
                    // [3, 6) and [9, 10). Each row has its own list and counter, so the parallel
                    // rows don't share any.
                    if (hole_runs[y].empty() || hole_runs[y].back().second != x) hole_runs[y].push_back({x, x + 1});
                    else ++hole_runs[y].back().second;
                }
            }
        });
        std::size_t count = 0;
        for (std::size_t n : row_counts) count += n;
        // Skipped crops don't appear in the trace either.
        if (count == 0) continue;
        const float aspect = std::max(box.span_width / std::max(box.span_height, 1.0f),
                                      box.span_height / std::max(box.span_width, 1.0f));
        // The same test as in region_crop, but with the real hole pixels over the padded span
        // instead of the marks over the region's box, so the two can differ for the same region.
        const bool big_limit =
            (box.span_width <= 180 && box.span_height <= 180) ||
            (static_cast<double>(count) / std::max(static_cast<double>(box.span_width) * box.span_height, 1.0) < 0.45 && aspect > 2.5f);
        const std::int32_t limit = big_limit ? thin_big : thin_small;
        // Taken from the crop's position, so repeating the same erase uses the same seed.
        const std::uint32_t seed = box.x + 7u * box.y;
        const bool line = inpaint_fill::is_thin_hole(c.hard, w, h, limit);
        if (trace) {
            trace->crops.push_back(box);
            trace->line_route.push_back(line);
        }

        // Crop colour: the current colour (earlier fills count) as display values.
        const auto current = [&](std::size_t y, std::size_t x) {
            const float* p = picture.pixels.data() + ((box.y + y) * W + box.x + x) * 4;
            const std::size_t U = box.y + y - uy0, X = box.x + x;
            // Outside the blended range the opacity is still 0, so the photo's pixel is the answer
            // and the buffer need not be read.
            if (X < blended_first[U] || X > blended_last[U]) return std::array<float, 3>{p[0], p[1], p[2]};
            const float* b = buffer.data() + (U * uw + X - ux0) * 4;
            // Opacity mixes the buffer over the photo: 0.5 with photo 0.2 and buffer 0.6 gives
            // 0.4.
            const float a = b[3];
            return std::array<float, 3>{p[0] + a * (b[0] - p[0]), p[1] + a * (b[1] - p[1]), p[2] + a * (b[2] - p[2])};
        };
        const auto convert = [&](float* colour, std::size_t y, std::size_t x0, std::size_t x1) {
            for (std::size_t x = x0; x < x1; ++x) {
                const auto [r, g, b] = current(y, x);
                const color::Rgb d = to_display(r, g, b, picture.hdr);
                std::copy(d.begin(), d.end(), colour + (y * w + x) * 3);
            }
        };
        // fill is only a view. Its storage, either line_colour or model_fill_values, is declared
        // out here so that it outlives the branch that fills it and lasts until the composite.
        std::vector<float> model_fill_values;
        ScratchPlane line_colour(line ? w * h * 3 : 0);
        std::span<const float> fill;
        std::optional<GrainSample> grain;
        ScratchPlane feather;
        if (line) {
            // The line fill reads the colour of the hole and its neighbours only, and the grain
            // the green channel everywhere and the colour around its window: only those are made,
            // the grain, the fill and the feather side by side.
            ScratchPlane window_colour;
            // The three tasks write separate results (grain, line_colour and feather) and only
            // read the shared hole, photo and buffer. The grain makes its own window_colour
            // because line_fill_in_place changes line_colour meanwhile.
            tbb::parallel_invoke(
                [&] {
                    ScratchPlane green(w * h);
                    const auto& m = color::kRec2020ToBt709;
                    for_rows(h, [&](std::size_t y) {
                        for (std::size_t x = 0; x < w; ++x) {
                            const auto [r, g, b] = current(y, x);
                            // The green part of to_display alone, with the same steps in the same
                            // order; a change to one must be made to the other.
                            float v = std::max(m[1][0] * r + m[1][1] * g + m[1][2] * b, 0.0f);
                            if (picture.hdr) v = color::filmic(v);
                            green[y * w + x] = srgb_tables::encode(v);
                        }
                    });
                    // Without a suitable window, grain stays empty and the composite adds none.
                    if (const auto window = inpaint_fill::grain_window(green, c.hard, w, h, 1)) {
                        window_colour = ScratchPlane(w * h * 3);  // only the window's part is made
                        for_rows(window->y1 - window->y0, [&](std::size_t i) {
                            convert(window_colour.data(), window->y0 + i, window->x0, window->x1);
                        });
                        grain = inpaint_fill::grain_of_window(window_colour, w, *window, static_cast<std::int32_t>(seed), 1);
                    }
                },
                [&] {
                    for_rows(h, [&](std::size_t y) {
                        // The hole's pixels and their eight neighbours in this row: the runs of the
                        // rows around it, a pixel wider either side, merged.
                        std::vector<std::pair<std::size_t, std::size_t>> spans;
                        for (std::size_t v = y > 0 ? y - 1 : 0; v <= y + 1 && v < h; ++v)
                            for (const auto& [x0, x1] : hole_runs[v])
                                spans.push_back({x0 > 0 ? x0 - 1 : 0, std::min(w, x1 + 1)});
                        // Sorted so that one pass can merge overlaps. After [2, 7), the span [5,
                        // 9) converts just columns 7 and 8, as done already stands at 7.
                        std::ranges::sort(spans);
                        std::size_t done = 0;
                        for (const auto& [x0, x1] : spans) {
                            if (x1 > std::max(x0, done)) convert(line_colour.data(), y, std::max(x0, done), x1);
                            done = std::max(done, x1);
                        }
                    });
                    // Has to wait for all rows, which for_rows ensures by returning when the last
                    // one is finished.
                    inpaint_fill::line_fill_in_place(line_colour.span(), c.hard, w, h, limit);
                },
                [&] { feather = sparse_gaussian_blur(c.hard, w, h, feather_sigma); });
            fill = line_colour;
        } else {
            c.colour.resize(w * h * 3);
            // The model looks at the whole crop, so here every pixel is converted, unlike on the
            // line route.
            for_rows(h, [&](std::size_t y) { convert(c.colour.data(), y, 0, w); });
            auto model_fill = lama_inpaint(lama, c.colour, c.hard, w, h);
            if (!model_fill) return std::unexpected(model_fill.error());
            std::vector<float>& model = model_fill_values = std::move(*model_fill);
            // How much the model's 512 pixel result was enlarged, and so how soft it is. A 2048
            // crop has L = 4, runs in tiles and goes on with 4 / 3 = 1.33, since the tiles were a
            // third of its size. A 512 crop keeps L = 1.
            float L = static_cast<float>(std::max(w, h)) / 512;
            if (L > 1.15f) {
                if (auto tiled = refine_tiles(lama, c, model, L); !tiled) return std::unexpected(tiled.error());
                L = std::max(L / 3, 1.0f);
            }
            inpaint_fill::smooth_hole_chroma(model, c.hard, w, h, std::max(3 * L, 2.0f));
            const float scale = L > 1.15f ? std::max(L, 1.2f) : 0.9f;
            if (auto tex = inpaint_texture::synthesize(c.colour, model, c.hard, w, h, scale, seed)) {
                // A fill that is still enlarged is replaced by the synthesized texture; a sharp
                // one takes in just 15 % of it. Following the example, the 2048 crop is replaced
                // and the 512 crop is mixed.
                if (L > 1.15f) model = std::move(*tex);
                else
                    for (std::size_t i = 0; i < model.size(); ++i) model[i] = 0.85f * model[i] + 0.15f * (*tex)[i];
            } else {
                // Grain is sampled only when there is no texture, so the composite doesn't add it
                // on top of synthesized detail.
                grain = inpaint_fill::grain_sample(c.colour, c.hard, w, h, static_cast<std::int32_t>(seed), L);
            }
            fill = model;
        }

        // Feathered composite into the union buffer.
        if (!line) feather = sparse_gaussian_blur(c.hard, w, h, feather_sigma);
        for_rows(h, [&](std::size_t y) {
            for (const auto& [x0, x1] : hole_runs[y]) {
                for (std::size_t x = x0; x < x1; ++x) {
                    const std::size_t i = y * w + x;
                    // A smooth step over blurred hole values from 0.5 to 0.95: 0.725 gives t = 0.5
                    // and an opacity of 0.5. The mark wins where it is stronger, so a fully marked
                    // pixel is fully replaced even at the hole's rim.
                    const float t = std::clamp((feather[i] - 0.5f) / 0.45f, 0.0f, 1.0f);
                    const float a = std::max(c.mark[i], t * t * (3 - 2 * t));
                    if (a <= 0) continue;
                    const auto X = static_cast<std::uint32_t>(box.x + x), Y = static_cast<std::uint32_t>(box.y + y);
                    color::Rgb v{fill[i * 3], fill[i * 3 + 1], fill[i * 3 + 2]};
                    if (grain) {
                        const float* g = grain_at(*grain, X, Y);
                        // Grain is added in display values, before the clamp and the conversion to
                        // linear, as it was sampled in them.
                        for (int k = 0; k < 3; ++k) v[k] += g[k];
                    }
                    for (float& k : v) k = std::clamp(k, 0.0f, 1.0f);
                    v = to_linear(v, picture.hdr);
                    const float* p = &picture.pixels[(std::size_t{Y} * W + X) * 4];
                    float* b = &buffer[((Y - uy0) * uw + X - ux0) * 4];
                    const float A = b[3];
                    // Combined opacity of the earlier fills and this one: 0.5 over 0.5 gives 0.75.
                    const float A2 = 1 - (1 - a) * (1 - A);
                    if (A2 <= 0) continue;
                    for (int k = 0; k < 3; ++k) {
                        const float cur = p[k] + A * (b[k] - p[k]);
                        const float now = cur + a * (v[k] - cur);
                        // Solves for the colour that, laid over the photo with opacity A2, gives
                        // now. With photo 0.2, buffer 0.6 at 0.5 and a new fill of 1.0 at 0.5, cur
                        // is 0.4, now is 0.7 and the stored colour about 0.867; 0.2 + 0.75 * 0.667
                        // is 0.7 again.
                        b[k] = std::max((now - (1 - A2) * p[k]) / A2, 0.0f);
                    }
                    b[3] = A2;
                    // current trusts this range, so it must grow with each blended pixel, or later
                    // crops would see the photo instead of the fill.
                    blended_first[Y - uy0] = std::min(blended_first[Y - uy0], X);
                    blended_last[Y - uy0] = std::max(blended_last[Y - uy0], X);
                }
            }
        });
    }
    if (trace) trace->model_runs = lama.runs;
    // The patch carries the photo's size and the buffer's corner, which place it on the photo.
    return codecs::patch::ErasePatch{std::move(buffer), W, H, ux0, uy0, static_cast<std::uint32_t>(uw),
                              static_cast<std::uint32_t>(uh)};
}

}  // namespace vantorel::ai::inpaint
