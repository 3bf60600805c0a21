/*
 * The body tool finds figures in a mask plane and reshapes them with one shader pass per figure,
 * driven by the shape and waist settings. The plane is reduced on the GPU to a small grid and read
 * back, flood fill turns the grid into regions, and smoothing turns regions into outlines of 32
 * rows. Face marks then split or label the outlines, and head, neck and waist heights follow from
 * them. The passes are chained, so a later figure is drawn over the result of the earlier ones.
 * The grid reader and the small outline cache are kept per thread.
 */
#include "vantorel/engine/body_pass.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "shaders.hpp"
#include "tools/creative.hpp"
#include "vantorel/engine/face_pass.hpp"

namespace vantorel::engine {

namespace body_pass {

namespace {

// Half away from zero.
int round_half(float v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Flood fill over cells of at least 0.5, joined by their sides but not by their corners. It uses
// its own stack, so a large figure cannot exhaust the call stack. Regions come out in the scan
// order of their first cell.
std::vector<Region> regions(const Grid& grid) {
    const std::uint32_t gw = grid.width;
    const std::uint32_t gh = grid.height;
    std::vector<Region> found;
    std::vector<bool> seen(std::size_t{gw} * gh, false);
    std::vector<std::uint32_t> stack;
    for (std::uint32_t sy = 0; sy < gh; ++sy)
        for (std::uint32_t sx = 0; sx < gw; ++sx) {
            const std::size_t start = std::size_t{sy} * gw + sx;
            // Written as a negated comparison so that a NaN cell counts as uncovered.
            if (seen[start] || !(grid.values[start] >= 0.5f)) continue;
            Region r;
            r.y0 = r.y1 = sy;
            // The infinities mean "no cell in this row yet". A region joined by sides has a cell
            // in every row from y0 to y1, so none of them survives the trimming below.
            std::vector<float> left(gh, std::numeric_limits<float>::infinity());
            std::vector<float> right(gh, -std::numeric_limits<float>::infinity());
            // Cells are marked when pushed, not when popped, so a cell reached from two neighbours
            // is stacked and counted once.
            seen[start] = true;
            stack.assign(1, static_cast<std::uint32_t>(start));
            while (!stack.empty()) {
                const std::uint32_t cell = stack.back();
                stack.pop_back();
                const std::uint32_t x = cell % gw;
                const std::uint32_t y = cell / gw;
                const float m = grid.values[cell];
                // A partly covered border cell moves its edge by its coverage.
                left[y] = std::min(left[y], static_cast<float>(x) + 1.0f - m);
                // A cell at x = 5 with coverage 0.75 puts the right edge at 5.75 and the left edge
                // at 5.25; a full cell gives 6 and 5.
                right[y] = std::max(right[y], static_cast<float>(x) + m);
                r.y0 = std::min(r.y0, y);
                r.y1 = std::max(r.y1, y);
                ++r.n;
                const auto visit = [&](std::uint32_t nx, std::uint32_t ny) {
                    const std::size_t i = std::size_t{ny} * gw + nx;
                    if (seen[i] || !(grid.values[i] >= 0.5f)) return;
                    seen[i] = true;
                    stack.push_back(static_cast<std::uint32_t>(i));
                };
                // The border tests keep the unsigned x - 1 and y - 1 from wrapping, and keep x + 1
                // from running into the first cell of the next row.
                if (x > 0) visit(x - 1, y);
                if (x + 1 < gw) visit(x + 1, y);
                if (y > 0) visit(x, y - 1);
                if (y + 1 < gh) visit(x, y + 1);
            }
            // After trimming, index 0 of both edge lists is row y0, an offset that outline_of adds
            // back.
            r.left.assign(left.begin() + r.y0, left.begin() + r.y1 + 1);
            r.right.assign(right.begin() + r.y0, right.begin() + r.y1 + 1);
            found.push_back(std::move(r));
        }
    return found;
}

// Rejects specks: a region needs at least five rows and 0.4% of the cells, which is 50 cells on a
// 128 x 96 grid. The rest is resampled to 32 rows, in fractions of the grid, so that later steps
// do not depend on its size.
std::optional<BodyOutline> outline_of(const Region& region, const Grid& grid) {
    const std::size_t cells = std::size_t{grid.width} * grid.height;
    if (region.y1 < region.y0 + 4 || static_cast<float>(region.n) < 0.004f * static_cast<float>(cells)) return std::nullopt;
    const float rows = static_cast<float>(grid.height);
    const float cols = static_cast<float>(grid.width);
    BodyOutline o;
    o.top = static_cast<float>(region.y0) / rows;
    o.bottom = static_cast<float>(region.y1 + 1) / rows;
    // True when the region reaches the last row or the one before it: on 96 rows, y1 of 94 or 95.
    // The figure is then taken to run on below the frame.
    o.cut = region.y1 + 2 >= grid.height;
    const float span = static_cast<float>(region.y1 - region.y0);
    // Twice the squared sigma, with sigma 3.5% of the span, plus 0.5. A span of 40 rows gives 2 x
    // 1.4^2 + 0.5 = 4.42. The 0.5 keeps the weights of a short region from collapsing onto a
    // single row.
    const float s2 = (0.035f * span) * (0.035f * span) * 2.0f + 0.5f;
    for (std::size_t k = 0; k < 32; ++k) {
        const float rk = static_cast<float>(region.y0) + span * static_cast<float>(k) / 31.0f;
        float sum = 0, centre = 0, half = 0;
        for (std::size_t i = 0; i < region.left.size(); ++i) {
            const float l = region.left[i];
            const float r = region.right[i];
            // A row made of one cell at exactly 0.5 has both edges in the same place; having no
            // width, it takes no part in the average.
            if (!(r > l)) continue;
            const float y = static_cast<float>(region.y0 + i);
            const float g = std::exp(-(y - rk) * (y - rk) / s2);
            sum += g;
            centre += g * (r + l) / 2.0f / cols;
            half += g * (r - l) / 2.0f / cols;
        }
        // With all rows skipped the sum is zero, and dividing by 1 yields zeros instead of NaN.
        const float div = sum > 0 ? sum : 1.0f;
        o.centre[k] = centre / div;
        o.half[k] = half / div;
    }
    return o;
}

std::vector<BodyOutline> outlines(const Grid& grid) {
    std::vector<BodyOutline> out;
    for (const Region& r : regions(grid))
        if (auto o = outline_of(r, grid)) out.push_back(*o);
    // Tallest first. The stable sort leaves equal heights in scan order, so the order of the
    // passes in develop::body is repeatable.
    std::stable_sort(out.begin(), out.end(),
                     [](const BodyOutline& a, const BodyOutline& b) { return a.bottom - a.top > b.bottom - b.top; });
    return out;
}

// Centre and height are divided by the frame size, while the chin, point 152, is taken as it
// stands and so must already be a fraction of the height. Invalid faces are skipped before that
// point is read.
std::vector<FaceMark> face_marks(std::span<const std::vector<std::array<float, 2>>> faces, std::uint32_t w,
                                 std::uint32_t h) {
    std::vector<FaceMark> marks;
    const float fh = static_cast<float>(std::max(h, 1u));
    for (const auto& face : faces) {
        const face_pass::FaceGeometry g = face_pass::face_geometry(face, w, h);
        if (!g.valid) continue;
        marks.push_back({g.centre[0] / static_cast<float>(std::max(w, 1u)), g.centre[1] / fh, g.H / fh, face[152][1]});
    }
    return marks;
}

namespace {

// The outline row a mark lies at, or none when it lies above or below the outline.
std::optional<std::size_t> row_of(const BodyOutline& o, const FaceMark& m) {
    // The strict comparisons also guarantee that bottom - top is positive for the division. For
    // top 0.2, bottom 0.8 and y 0.35 the row is 0.15 / 0.6 x 31 = 7.75, rounded to 8.
    if (!(o.top < m.y && m.y < o.bottom)) return std::nullopt;
    return static_cast<std::size_t>(std::clamp(round_half((m.y - o.top) / (o.bottom - o.top) * 31.0f), 0, 31));
}

}  // namespace

// Yields at least one item per outline. Two or more faces inside the outline split it into one
// item per face; otherwise the outline stays whole and takes a face if one lies close enough.
std::vector<BodyItem> split_by_faces(std::span<const BodyOutline> outlines, std::span<const FaceMark> marks) {
    std::vector<BodyItem> items;
    for (const BodyOutline& o : outlines) {
        std::vector<const FaceMark*> strict;
        for (const FaceMark& m : marks)
            if (const auto t = row_of(o, m); t && o.half[*t] > std::fabs(m.x - o.centre[*t])) strict.push_back(&m);
        if (strict.size() >= 2) {
            // One figure per person, split halfway between neighbouring faces at most.
            for (const FaceMark* m : strict) {
                // Marks are compared by address, so two marks at the same x still count as
                // neighbours; their distance of zero then gives both items zero width.
                float nearest = std::numeric_limits<float>::infinity();
                for (const FaceMark* other : strict)
                    if (other != m) nearest = std::min(nearest, std::fabs(other->x - m->x));
                BodyItem item{o, true, *m};
                for (std::size_t k = 0; k < 32; ++k) {
                    item.outline.centre[k] = m->x;
                    // Faces at 0.3 and 0.5 are 0.2 apart, so the half widths are capped at 0.09
                    // and the figures end at 0.39 and 0.41. The factor below one half is what
                    // keeps neighbours from touching.
                    item.outline.half[k] = std::min(0.45f * nearest, o.half[k]);
                }
                items.push_back(item);
            }
            continue;
        }
        BodyItem item{o, false, {}};
        // A looser test than the one above: the allowance is the half width at row 8, about a
        // quarter of the way down, plus 0.05. The first mark that passes wins, so the order of the
        // marks matters.
        for (const FaceMark& m : marks)
            if (const auto t = row_of(o, m); t && o.half[8] + 0.05f > std::fabs(m.x - o.centre[*t])) {
                item.has_face = true;
                item.face = m;
                break;
            }
        items.push_back(item);
    }
    return items;
}

// All heights are fractions of the frame height. With a face, the head size and neck come from it;
// without one, they are estimated from the width of the upper 15 rows, which aspect converts to
// the same unit.
FigureLines figure_lines(const BodyItem& item, float aspect) {
    const BodyOutline& o = item.outline;
    const float span = o.bottom - o.top;
    FigureLines f;
    if (item.has_face) {
        f.head = 1.3f * item.face.fh;
        f.neck = item.face.chin;
    } else {
        float widest = 0;
        for (std::size_t k = 0; k < 15; ++k) widest = std::max(widest, o.half[k]);
        const float width = 2.0f * widest * aspect;
        // A cut figure does not show its full height, so only its width counts. Otherwise it is
        // the geometric mean of both guesses: span 0.72 and width 0.252 give sqrt(0.1 x 0.12),
        // about 0.11.
        const float est = o.cut ? width / 2.1f : std::sqrt(span / 7.2f * (width / 2.1f));
        f.head = std::min(est, 0.4f * span);
        f.neck = o.top + f.head;
    }
    const float y0 = f.neck + 1.75f * f.head;
    // The waist is searched from 1.2 to 2.6 heads below the neck, within the outline's rows. If
    // that leaves no rows, the loop does not run and y0 stands.
    const int first = std::max(round_half((f.neck + 1.2f * f.head - o.top) / span * 31.0f), 0);
    const int last = std::min(round_half((f.neck + 2.6f * f.head - o.top) / span * 31.0f), 31);
    float best = std::numeric_limits<float>::infinity();
    float best_y = y0;
    for (int k = first; k <= last; ++k) {
        const float yk = o.top + span * static_cast<float>(k) / 31.0f;
        // The narrowest row wins, with a penalty of 15% per head of distance from y0. Half a head
        // away the factor is 1.075, so that row must be about 7% narrower to win. A zero head
        // gives a score that is not finite, which is skipped.
        const float score = (std::fabs(yk - y0) * 0.15f / f.head + 1.0f) * o.half[static_cast<std::size_t>(k)];
        if (std::isfinite(score) && score < best) {
            best = score;
            best_y = yk;
        }
    }
    // An outline ending within 2.4 heads of the neck is too short to show a waist, so the expected
    // height is used in place of the narrowest row.
    f.waist = std::isfinite(best) && o.bottom > f.neck + 2.4f * f.head ? best_y : y0;
    return f;
}

namespace {

// Empty means that Engine::read_texture does the readback.
thread_local GridReader grid_reader;

// Outlines found in one uploaded plane seen through one geometry at one grid height. Only
// outlines: nothing here outlives the device that made the plane.
struct CachedOutlines {
    // Serial, geometry and rows together form the key. The column count is left out because it is
    // constant.
    std::uint64_t serial = 0;
    std::array<Vec4, 4> geometry{};
    std::uint32_t rows = 0;
    std::vector<BodyOutline> outlines;
};

// Most recent first, at most four.
thread_local std::vector<CachedOutlines> outline_cache;

std::expected<std::vector<std::uint8_t>, EngineError> read_grid(Engine& engine, const RenderTarget& grid) {
    if (grid_reader) return grid_reader(engine, grid);
    return engine.read_texture(grid, 4);
}

// The plane reduced to cols x rows cells on the GPU and read back; none when the readback fails or
// comes back of another size.
std::optional<Grid> reduce(Engine& engine, const RenderTarget& plane, const PassUniforms& geometry, std::uint32_t cols,
                           std::uint32_t rows) {
    RenderTarget grid = engine.target(cols, rows, gpu::TextureFormat::Rgba8Unorm);
    PassUniforms u = develop::sized(cols, rows);
    u.p0 = geometry.p0;
    u.p1 = geometry.p1;
    u.p2 = geometry.p2;
    u.p3 = geometry.p3;
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("vantorel-body");
    const std::string_view source = embedded::engine_shaders::find("portrait/body_small.glsl");
    engine.run_pass(encoder, "body_small", source, grid, plane, nullptr, nullptr, nullptr, u);
    // Submitted at once on its own encoder, because the outlines are needed before the caller's
    // passes can be recorded. Work still waiting in the caller's encoder is therefore not visible
    // to this pass.
    engine.queue().submit(encoder.finish());
    auto bytes = read_grid(engine, grid);
    // Handed back before the result is checked, so a failed readback returns the target to the
    // pool too.
    engine.recycle(std::move(grid));
    if (!bytes || bytes->size() != std::size_t{cols} * rows * 4) return std::nullopt;
    Grid g{cols, rows, {}};
    g.values.reserve(std::size_t{cols} * rows);
    // Only the first of the four channels is used. Byte 128 becomes 0.502 and passes the 0.5
    // threshold in regions(); 127 becomes 0.498 and does not.
    for (std::size_t i = 0; i < bytes->size(); i += 4) g.values.push_back(static_cast<float>((*bytes)[i]) / 255.0f);
    return g;
}

}  // namespace

// Affects the calling thread only. Outlines already cached on that thread are still returned
// without asking the new reader.
void set_grid_reader(GridReader reader) { grid_reader = std::move(reader); }

namespace {

constexpr std::uint8_t kSubject = 1;
constexpr std::uint8_t kPerson = 3;
constexpr std::uint32_t kGridColumns = 128;

// The outlines of the plane as the output frame shows it, from the cache or a new reduction.
// None when the reduction failed: nothing is cached then, so the next render tries again.
std::optional<std::vector<BodyOutline>> figure_outlines(Engine& engine, const GpuAssetCache& assets, std::uint8_t kind,
                                                        std::uint32_t w, std::uint32_t h) {
    // The uploaded plane and the geometry that frames it; outside a render the plane as given.
    const auto source = assets.source_planes.find(kind);
    const RenderTarget& plane = source != assets.source_planes.end() ? source->second : assets.planes.at(kind);
    const PassUniforms geometry = assets.geo_uniforms.value_or(RenderFrame{}.geometry);
    const std::array<Vec4, 4> key{geometry.p0, geometry.p1, geometry.p2, geometry.p3};
    // Keeps the cells about square: a 3000 x 2000 frame gets 85 rows. The minimum of 8 serves very
    // wide frames, since 6000 x 200 would give only 4.
    const auto rows = static_cast<std::uint32_t>(std::max(
        std::lround(static_cast<double>(h) * kGridColumns / static_cast<double>(std::max(w, 1u))), 8L));
    const std::uint64_t serial = plane.texture.serial();
    // A hit does not move its entry forward, so the entry dropped at the limit is the one inserted
    // longest ago.
    for (const CachedOutlines& entry : outline_cache)
        if (entry.serial == serial && entry.geometry == key && entry.rows == rows) return entry.outlines;
    const std::optional<Grid> grid = reduce(engine, plane, geometry, kGridColumns, rows);
    if (!grid) return std::nullopt;
    // An empty list is stored as well, so a plane without figures is not reduced again on the next
    // render.
    outline_cache.insert(outline_cache.begin(), {serial, key, rows, outlines(*grid)});
    if (outline_cache.size() > 4) outline_cache.resize(4);
    return outline_cache.front().outlines;
}

}  // namespace

}  // namespace body_pass

namespace develop {

// Returns none before anything is recorded in the encoder. Once an outline is found there is at
// least one item, and the result is a new target.
std::optional<RenderTarget> body(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                 const Params& p, const GpuAssetCache& assets, const CreativeFrame& f) {
    if (assets.planes.empty()) return std::nullopt;
    const std::uint8_t kind = plane(assets, body_pass::kPerson) ? body_pass::kPerson : body_pass::kSubject;
    const RenderTarget* figure_plane = plane(assets, kind);
    if (!figure_plane) return std::nullopt;
    const float sh = p.number("shape") / 100.0f;
    const float wa = p.number("waist") / 100.0f;
    // Tested before the outlines are asked for, so neutral settings cost no GPU readback.
    if (sh == 0 && wa == 0) return std::nullopt;

    const std::vector<body_pass::FaceMark> marks =
        assets.faces ? body_pass::face_marks(*assets.faces, f.w, f.h) : std::vector<body_pass::FaceMark>{};
    const auto found = body_pass::figure_outlines(engine, assets, kind, f.w, f.h);
    if (!found || found->empty()) return std::nullopt;

    const float aspect = static_cast<float>(f.w) / static_cast<float>(std::max(f.h, 1u));
    // Grows with the size of both settings whatever their sign: waist 50 alone gives 0.19 x 0.3 =
    // 0.057, and both at 100 give 0.162.
    const float lim = (0.38f * std::fabs(wa) + 0.16f * std::fabs(sh)) * 0.3f;
    std::optional<RenderTarget> current;
    for (const body_pass::BodyItem& item : body_pass::split_by_faces(*found, marks)) {
        const body_pass::BodyOutline& o = item.outline;
        const body_pass::FigureLines lines = body_pass::figure_lines(item, aspect);
        float mean_half = 0;
        for (const float half : o.half) mean_half += half / 32.0f;
        // The blur follows the figure's mean half width: 0.1 on a plane 1000 texels wide gives 20.
        // Half widths above 0.3 count as 0.3, and the result is at least 0.5.
        RenderTarget held = engine.blur_wide(
            encoder, *figure_plane,
            std::max(0.2f * std::min(mean_half, 0.3f) * static_cast<float>(figure_plane->width), 0.5f));
        std::vector<float> profile;
        profile.reserve(128);
        // One texel per outline row, with the centre in the first channel and the half width in
        // the second.
        for (std::size_t k = 0; k < 32; ++k) profile.insert(profile.end(), {o.centre[k], o.half[k], 0.0f, 1.0f});
        const RenderTarget prof = engine.table_texture(32, profile);
        PassUniforms u = f.u;
        u.p0 = {o.top, o.bottom, lines.waist, 0.75f * lines.head};
        u.p1 = {lines.neck, lines.neck + 0.6f * lines.head, 0.16f * sh, 0.38f * wa};
        u.p2 = {lim, 0, 0, 0};
        // The first figure reads the caller's input, later ones the previous result. src may refer
        // into current, so current can be recycled and replaced only after the pass is recorded.
        const RenderTarget& src = current ? *current : input;
        RenderTarget out = portrait_pass(engine, encoder, "p_body", src.width, src.height, src, &prof, &held, nullptr, u);
        engine.recycle(std::move(held));
        if (current) engine.recycle(std::move(*current));
        current = std::move(out);
    }
    return current;
}

}  // namespace develop

}  // namespace vantorel::engine
