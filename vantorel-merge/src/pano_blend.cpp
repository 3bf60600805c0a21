/*
 * Blends warped frames one by one into a growing panorama canvas and trims the empty border at the
 * end. For each frame the code finds the side on which it adds new area, turns both images so that
 * this side is the right, searches the overlap for the path where they differ least, and makes
 * blend weights from it. The weights are turned back before the colours are mixed. Canvas and
 * frame must have equal dimensions, since pixels are paired by index, and a coverage of 0 marks a
 * pixel as empty.
 */
#include "vantorel/merge/pano_blend.hpp"

#include <algorithm>
#include <cmath>

#include "box_mean.hpp"
#include "common.hpp"

namespace vantorel::merge::pano_blend {

namespace {

bool covered(const Canvas& c, std::size_t i) { return c.coverage[i] != 0; }

// Where the new frame lies against the canvas, as a view in which it lies to the right.
enum class Side { Right, Left, Below, Above };

// From the mean column and row of the pixels only the new frame covers against those only the
// canvas covers; to the right when either has none.
Side new_frame_side(const Canvas& canvas, const Canvas& frame) {
    double new_x = 0, new_y = 0, old_x = 0, old_y = 0;
    std::size_t new_n = 0, old_n = 0;
    for (std::size_t y = 0, i = 0; y < canvas.height; ++y)
        for (std::size_t x = 0; x < canvas.width; ++x, ++i) {
            const bool a = covered(canvas, i), b = covered(frame, i);
            if (b && !a) new_x += static_cast<double>(x), new_y += static_cast<double>(y), ++new_n;
            if (a && !b) old_x += static_cast<double>(x), old_y += static_cast<double>(y), ++old_n;
        }
    if (new_n == 0 || old_n == 0) return Side::Right;
    const double dx = new_x / static_cast<double>(new_n) - old_x / static_cast<double>(old_n);
    const double dy = new_y / static_cast<double>(new_n) - old_y / static_cast<double>(old_n);
    // With the new-only centre at (900, 300) and the old-only one at (300, 280), dx is 600 and dy
    // 20, which gives Right. Equal distances count as horizontal.
    if (std::abs(dy) > std::abs(dx)) return dy > 0 ? Side::Below : Side::Above;
    return dx < 0 ? Side::Left : Side::Right;
}

// Index in the canvas of pixel (x, y) of the view in which the new frame lies to the right.
struct View {
    // `w` and `h` stay those of the real canvas; width() and height() are those of the view and
    // change places when the new frame lies above or below.
    Side side;
    std::size_t w, h;  // canvas size

    std::size_t width() const { return side == Side::Right || side == Side::Left ? w : h; }
    std::size_t height() const { return side == Side::Right || side == Side::Left ? h : w; }
    // Growing x always leads towards the new frame. On a canvas 100 wide, Left maps view pixel (0,
    // 2) to 299, the right end of row 2. For Below, x counts canvas rows and y canvas columns.
    std::size_t index(std::size_t x, std::size_t y) const {
        switch (side) {
            case Side::Right: return y * w + x;
            case Side::Left: return y * w + (w - 1 - x);
            case Side::Below: return x * w + y;
            case Side::Above: return (h - 1 - x) * w + y;
        }
        return y * w + x;
    }
};

// Copies the image through the index map. merge_frame uses the same map to bring the weights back,
// so both directions agree.
Canvas viewed(const Canvas& c, const View& view) {
    Canvas out;
    out.width = static_cast<std::uint32_t>(view.width());
    out.height = static_cast<std::uint32_t>(view.height());
    out.color.resize(c.color.size());
    out.coverage.resize(c.coverage.size());
    for (std::size_t y = 0, i = 0; y < out.height; ++y)
        for (std::size_t x = 0; x < out.width; ++x, ++i) {
            const std::size_t j = view.index(x, y);
            std::copy_n(&c.color[j * 4], 4, &out.color[i * 4]);
            out.coverage[i] = c.coverage[j];
        }
    return out;
}

}  // namespace

// Dynamic programming from the top row down: each cell holds the cheapest sum of colour
// differences of a path reaching it, where a path shifts at most one column per row. The columns
// searched span the whole overlap, from its leftmost to its rightmost pixel.
std::optional<Seam> find_seam(const Canvas& canvas, const Canvas& frame) {
    const std::size_t wc = canvas.width, hc = canvas.height;
    std::size_t lo = wc, hi = 0;
    for (std::size_t y = 0, i = 0; y < hc; ++y)
        for (std::size_t x = 0; x < wc; ++x, ++i)
            if (covered(canvas, i) && covered(frame, i)) lo = std::min(lo, x), hi = std::max(hi, x);
    // Needs an overlap at least four columns wide. With no overlap `lo` is still the canvas width
    // and `hi` 0, which fails too. The lookup of above[1] further down relies on this width.
    if (!(hi > lo + 2)) return std::nullopt;
    const std::size_t W = hi - lo + 1;
    std::vector<float> cost_sum(W * hc);
    std::vector<std::int8_t> step(W * hc, 0);
    auto cost = [&](std::size_t r, std::size_t c) {
        const std::size_t i = r * wc + lo + c;
        // A pixel missing from either image costs as much as a colour difference of 2, so the path
        // can pass through gaps in the overlap but pays for it.
        if (!covered(canvas, i) || !covered(frame, i)) return 2.0f;
        const float* a = &canvas.color[i * 4];
        const float* b = &frame.color[i * 4];
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    for (std::size_t c = 0; c < W; ++c) cost_sum[c] = cost(0, c);
    for (std::size_t r = 1; r < hc; ++r) {
        const float* above = &cost_sum[(r - 1) * W];
        for (std::size_t c = 0; c < W; ++c) {
            float best = above[c];
            std::int8_t s = 0;
            if (c == 0) {
                if (above[1] < best) best = above[1], s = 1;
            } else {
                if (above[c - 1] < best) best = above[c - 1], s = -1;
                if (c + 1 < W && above[c + 1] < best) best = above[c + 1], s = 1;
            }
            cost_sum[r * W + c] = cost(r, c) + best;
            // Remembers the way back to the row above. Strict comparisons keep the path straight
            // when neighbours tie.
            step[r * W + c] = s;
        }
    }
    std::size_t c = 0;
    const float* last = &cost_sum[(hc - 1) * W];
    for (std::size_t k = 1; k < W; ++k)
        if (total_less(last[k], last[c])) c = k;
    Seam seam;
    seam.lo = static_cast<std::int32_t>(lo);
    seam.hi = static_cast<std::int32_t>(hi);
    seam.columns.resize(hc);
    seam.columns[hc - 1] = static_cast<std::int32_t>(lo + c);
    // Walks back up from the cheapest cell in the bottom row: the step stored in row r leads to
    // the column in row r - 1.
    for (std::size_t r = hc - 1; r >= 1; --r) {
        const auto moved = static_cast<std::int64_t>(c) + step[r * W + c];
        c = static_cast<std::size_t>(std::clamp<std::int64_t>(moved, 0, static_cast<std::int64_t>(W) - 1));
        seam.columns[r - 1] = static_cast<std::int32_t>(lo + c);
    }
    return seam;
}

// The weight is the new frame's share: 1 where it alone covers, 0 where it does not cover, a ramp
// across the seam where both do. Without a seam the overlap stays 0 and the old canvas wins there.
std::vector<float> seam_weights(const Canvas& canvas, const Canvas& frame, const std::optional<Seam>& seam) {
    const std::size_t wc = canvas.width, hc = canvas.height;
    std::vector<float> w(wc * hc, 0.0f);
    // An overlap of 200 columns gives a ramp of 28 px; the limits are 6 and 48.
    const float ramp = seam ? std::min(48.0f, std::max(6.0f, 0.14f * static_cast<float>(seam->hi - seam->lo + 1))) : 1;
    for (std::size_t y = 0, i = 0; y < hc; ++y)
        for (std::size_t x = 0; x < wc; ++x, ++i) {
            const bool a = covered(canvas, i), b = covered(frame, i);
            if (b && !a) {
                w[i] = 1;
            } else if (a && b && seam) {
                const float d = static_cast<float>(static_cast<std::int64_t>(x) - seam->columns[y]);
                // On the seam the share is 0.5. With a ramp of 28 px it is 0.75 at 7 px to the
                // right and reaches 1 at 14 px.
                w[i] = std::clamp(0.5f + d / ramp, 0.0f, 1.0f);
            }
        }
    return w;
}

std::vector<float> smooth_weights(std::span<const float> weights, std::uint32_t width, std::uint32_t height) {
    return clipped_box_mean(weights, width, height, 1, 0, 14);
}

std::vector<float> low_pass(std::span<const float> rgba, std::uint32_t width, std::uint32_t height) {
    std::vector<float> out(std::size_t{width} * height * 4, 1.0f);
    for (std::size_t c = 0; c < 3; ++c) {
        const std::vector<float> channel = clipped_box_mean(rgba, width, height, 4, c, 8);
        for (std::size_t i = 0; i < channel.size(); ++i) out[i * 4 + c] = channel[i];
    }
    return out;
}

// Blends in two bands. The blurred colours mix by the smoothed weights, so a difference in
// exposure fades out gradually; the detail left after subtracting the blur mixes by the sharper
// seam weights, so that it does not show twice.
void composite(Canvas& canvas, const Canvas& frame, std::span<const float> weights, std::span<const float> smoothed) {
    // Both blurs have to be finished before the loop, which overwrites the canvas colours they are
    // made from.
    const std::vector<float> la = low_pass(canvas.color, canvas.width, canvas.height);
    const std::vector<float> ln = low_pass(frame.color, frame.width, frame.height);
    for (std::size_t i = 0; i < canvas.coverage.size(); ++i) {
        const bool a = covered(canvas, i), b = covered(frame, i);
        float* out = &canvas.color[i * 4];
        const float* n = &frame.color[i * 4];
        if (a && b) {
            const float w = weights[i], ws = smoothed[i];
            for (std::size_t c = 0; c < 3; ++c) {
                const float lo = la[i * 4 + c], ln_c = ln[i * 4 + c];
                // With w = 1, ws = 0.6, blurred values of 0.4 and 0.5 and a new pixel of 0.55,
                // this gives 0.16 + 0.30 + 0.05 = 0.51.
                const float v = (1 - ws) * lo + ws * ln_c + (1 - w) * (out[c] - lo) + w * (n[c] - ln_c);
                // Added detail can push a dark value below zero. There is no upper limit, so
                // highlights above 1 survive.
                out[c] = std::max(v, 0.0f);
            }
            out[3] = 1;
        } else if (b) {
            std::copy_n(n, 4, out);
            // Marks the pixel as filled, so that the next frame finds it as part of the canvas.
            canvas.coverage[i] = 255;
        }
    }
}

void merge_frame(Canvas& canvas, const Canvas& frame) {
    const Side side = new_frame_side(canvas, frame);
    std::vector<float> weights;
    if (side == Side::Right) {
        weights = seam_weights(canvas, frame, find_seam(canvas, frame));
    } else {
        const View view{side, canvas.width, canvas.height};
        const Canvas a = viewed(canvas, view), b = viewed(frame, view);
        const std::vector<float> w = seam_weights(a, b, find_seam(a, b));
        weights.resize(w.size());
        // Back to canvas coordinates, in which the smoothing and the compositing work.
        for (std::size_t y = 0, i = 0; y < a.height; ++y)
            for (std::size_t x = 0; x < a.width; ++x, ++i) weights[view.index(x, y)] = w[i];
    }
    const std::vector<float> smoothed = smooth_weights(weights, canvas.width, canvas.height);
    composite(canvas, frame, weights, smoothed);
}

// Takes one row or column at a time off the side with the most empty pixels, counted within the
// current rectangle. Ties go to the top, then bottom, left and right.
bool auto_crop(Canvas& canvas) {
    const std::size_t W = canvas.width, H = canvas.height;
    std::size_t top = 0, bottom = H, left = 0, right = W;
    // No side is cut below half its length, so 1000 px stop at 500; lengths under 34 px stop at
    // 16.
    const std::size_t min_h = H >= 34 ? H / 2 : 16, min_w = W >= 34 ? W / 2 : 16;
    auto empty_in_row = [&](std::size_t y) {
        std::size_t n = 0;
        for (std::size_t x = left; x < right; ++x) n += !covered(canvas, y * W + x);
        return n;
    };
    auto empty_in_column = [&](std::size_t x) {
        std::size_t n = 0;
        for (std::size_t y = top; y < bottom; ++y) n += !covered(canvas, y * W + x);
        return n;
    };
    while (top < bottom && left < right) {
        const std::size_t t = empty_in_row(top), b = empty_in_row(bottom - 1);
        const std::size_t l = empty_in_column(left), r = empty_in_column(right - 1);
        const std::size_t m = std::max({t, b, l, r});
        // Ends once the four outer lines are fully covered. An empty pixel further inside is not
        // looked for.
        if (m == 0) break;
        const bool taller = bottom - top > min_h, wider = right - left > min_w;
        if (t == m && taller)
            ++top;
        else if (b == m && taller)
            --bottom;
        else if (wider && l == m)
            ++left;
        else if (wider && r >= std::max({t, b, l}))
            --right;
        else
            break;
    }
    // False means the canvas is untouched, either because nothing was cut or because no more than
    // 16 px would remain in one direction.
    if (!(top + 16 < bottom && left + 16 < right) || (top == 0 && bottom == H && left == 0 && right == W)) return false;
    Canvas out;
    out.width = static_cast<std::uint32_t>(right - left);
    out.height = static_cast<std::uint32_t>(bottom - top);
    out.color.resize(std::size_t{out.width} * out.height * 4);
    out.coverage.resize(std::size_t{out.width} * out.height);
    for (std::size_t y = top; y < bottom; ++y) {
        std::copy_n(&canvas.color[(y * W + left) * 4], out.width * 4, &out.color[(y - top) * out.width * 4]);
        std::copy_n(&canvas.coverage[y * W + left], out.width, &out.coverage[(y - top) * out.width]);
    }
    canvas = std::move(out);
    return true;
}

}  // namespace vantorel::merge::pano_blend
