/*
 * Paints line icons into a Dear ImGui draw list. paint_icon fits a square into the given box and
 * sets up a pen with its centre, scale, stroke width and colour; paint then picks the shapes for
 * the icon, mostly written in units of half the square's side, and the pen maps them to the
 * target. Because the shapes scale with the box while stroke widths are clamped, small icons stay
 * legible and large ones stay light. The gear, the moon and the star compute their outlines from
 * angles instead of listing points.
 */
#include "vantorel/ui/gui/icons.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include <imgui_internal.h>
#include <span>

namespace vantorel::ui::icons {

namespace {

// A point in units of r from the centre; y grows downwards.
struct P {
    float x, y;
};

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

// With y growing downwards, angles run clockwise from the right: 90° is the bottom and -90° the
// top. Around (10, 10) with radius 4, -90° gives (10, 6).
ImVec2 on_circle(float cx, float cy, float radius, float degrees) {
    return {cx + radius * std::cos(degrees * kDegree), cy + radius * std::sin(degrees * kDegree)};
}

// Draws the table's primitives for one target: points in r, a stroke width and one colour.
struct Pen {
    // Borrowed from the caller; the pen only appends to it.
    ImDrawList* list;
    ImVec2 c;
    // r is half the icon's side and scales the points, s is the whole side and sizes small dots,
    // and w is the stroke width.
    float r, s, w;
    ImU32 col;
    // Only at() applies the flip. Functions that take finished points, such as path and disc_px,
    // draw them as they come.
    bool mirrored = false;

    // With the centre at (10, 10) and r at 8, the point {0.5, -0.25} lands on (14, 8), or on (6,
    // 8) when mirrored.
    ImVec2 at(P p) const { return {c.x + (mirrored ? -p.x : p.x) * r, c.y + p.y * r}; }
    // The same pen drawing mirrored left to right.
    Pen mirror() const {
        Pen m = *this;
        m.mirrored = !mirrored;
        return m;
    }

    void line(P a, P b) const { list->AddLine(at(a), at(b), col, w); }
    // Takes points already in target coordinates, unlike polyline, which maps its points first.
    void path(std::span<const ImVec2> points, bool closed) const {
        list->AddPolyline(points.data(), static_cast<int>(points.size()), col,
                          closed ? ImDrawFlags_Closed : ImDrawFlags_None, w);
    }
    void polyline(std::initializer_list<P> points, bool closed = false) const {
        // Room for sixteen points, which callers must not exceed; the longest lists in this table,
        // the heart and the sparkle, have eight.
        ImVec2 buffer[16];
        int n = 0;
        for (const P& p : points) buffer[n++] = at(p);
        path(std::span<const ImVec2>(buffer, static_cast<std::size_t>(n)), closed);
    }
    void polygon(std::initializer_list<P> points) const { polyline(points, true); }
    // A segment count of 0 lets the toolkit choose one to suit the radius.
    void circle(P centre, float radius) const { list->AddCircle(at(centre), radius * r, col, 0, w); }
    // A filled circle of a radius in points.
    void disc_px(ImVec2 centre, float radius) const { list->AddCircleFilled(centre, radius, col); }
    void disc(P centre, float radius_in_r) const { disc_px(at(centre), radius_in_r * r); }
    // A stroked outline drawn inside the bounds (the toolkit centres strokes half a pixel in).
    void rect_px(ImVec2 a, ImVec2 b, float rounding) const {
        // A stroke of 1.65 moves in by 0.825 - 0.5 = 0.325, so its outer edge meets the bounds.
        // Strokes of 1 or thinner need no inset.
        const float inset = std::max(w / 2.0f - 0.5f, 0.0f);
        // A mirrored pen swaps left and right, so the x values are sorted here; y is not flipped
        // and needs no sorting.
        list->AddRect(ImVec2(std::min(a.x, b.x) + inset, a.y + inset), ImVec2(std::max(a.x, b.x) - inset, b.y - inset),
                      col, rounding, ImDrawFlags_None, w);
    }
    void rect(P a, P b, float rounding) const { rect_px(at(a), at(b), rounding); }
};

// The rating star: ten vertices in units of r, outer radius 0.82 and inner 0.36, the first straight
// up, 36° apart; and for each the offset in pixels, half a pixel along its mitred outward normal,
// that places the anti-aliasing fringe (scaling keeps the angles, so one table serves every size).
struct UnitStar {
    std::array<P, 10> vertex;
    std::array<ImVec2, 10> fringe;
};

// Built on the first call and shared from then on; it holds unit values only, so it depends on no
// pen.
const UnitStar& unit_star() {
    static const UnitStar star = [] {
        UnitStar u{};
        for (int i = 0; i < 10; ++i) {
            // Even vertices are the tips and odd ones the notches between them.
            const float radius = i % 2 == 0 ? 0.82f : 0.36f;
            const float a = (-90.0f + 36.0f * static_cast<float>(i)) * kDegree;
            u.vertex[i] = {radius * std::cos(a), radius * std::sin(a)};
        }
        // An edge running right, (1, 0), gives (0, -1), which points up and so outwards on the top
        // side of a clockwise outline. Reversing the vertex order would turn the fringe inwards.
        const auto normal = [&](int a, int b) {  // of the edge a -> b, out of a clockwise outline
            float dx = u.vertex[b].x - u.vertex[a].x, dy = u.vertex[b].y - u.vertex[a].y;
            const float length = std::sqrt(dx * dx + dy * dy);
            dx /= length;
            dy /= length;
            return ImVec2(dy, -dx);
        };
        for (int i = 0; i < 10; ++i) {
            // Adding 9 modulo 10 steps back one vertex without going negative: vertex 0 follows
            // vertex 9.
            const ImVec2 before = normal((i + 9) % 10, i), after = normal(i, (i + 1) % 10);
            float x = (before.x + after.x) / 2, y = (before.y + after.y) / 2;
            // Dividing the averaged normals by their squared length keeps the distance to both
            // edges equal. At a right angle the average (0.5, 0.5) has squared length 0.5, so it
            // doubles to (1, 1), and the half-pixel factor gives (0.5, 0.5).
            const float inverse = std::min(1.0f / (x * x + y * y), 100.0f);  // the miter, capped as the toolkit caps it
            u.fringe[i] = ImVec2(x * inverse * 0.5f, y * inverse * 0.5f);
        }
        return u;
    }();
    return star;
}

std::array<ImVec2, 10> star_points(const Pen& pen) {
    std::array<ImVec2, 10> v{};
    for (int i = 0; i < 10; ++i) v[i] = pen.at(unit_star().vertex[i]);
    return v;
}

// The filled star as one mesh: a fan of ten triangles from the centre that share their edges
// exactly (no seams inside), and a one-pixel fringe fading out along the outline for its
// anti-aliased edge, as the toolkit's own convex fills make it.
void filled_star(const Pen& pen) {
    const UnitStar& star = unit_star();
    ImDrawList* list = pen.list;
    // The atlas's white pixel makes the textured draw command paint the plain vertex colour.
    const ImVec2 uv = list->_Data->TexUvWhitePixel;
    // Keeps the colour and drops only the alpha, so the fringe fades out without turning darker.
    const ImU32 clear = pen.col & ~IM_COL32_A_MASK;
    // 21 vertices are the centre plus an inner and an outer one for each of ten corners; 90
    // indices are ten sectors of three triangles. The writes below must match these counts
    // exactly.
    list->PrimReserve(90, 21);
    // Read after PrimReserve, which may start a new vertex offset and reset the index, and before
    // the writes, which advance it.
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    list->PrimWriteVtx(pen.c, uv, pen.col);
    for (int i = 0; i < 10; ++i) {
        const ImVec2 v = pen.at(star.vertex[i]);
        // The offset is in pixels and is not scaled by the pen, so the soft edge stays equally
        // wide at every size.
        const ImVec2 f = star.fringe[i];
        list->PrimWriteVtx(ImVec2(v.x - f.x, v.y - f.y), uv, pen.col);
        list->PrimWriteVtx(ImVec2(v.x + f.x, v.y + f.y), uv, clear);
    }
    for (int i = 0; i < 10; ++i) {
        const int j = (i + 1) % 10;
        // Corner i has its inner vertex at base + 1 + 2i and its outer one right after. For i = 9
        // these are base + 19 and base + 20, and j wraps to 0, which closes the star at base + 1.
        const auto inner_i = static_cast<ImDrawIdx>(base + 1 + 2 * i), outer_i = static_cast<ImDrawIdx>(inner_i + 1);
        const auto inner_j = static_cast<ImDrawIdx>(base + 1 + 2 * j), outer_j = static_cast<ImDrawIdx>(inner_j + 1);
        // The first three indices are the sector of the fan; the other six split the fringe strip
        // beside it into two triangles.
        for (ImDrawIdx index : {base, inner_i, inner_j, inner_i, inner_j, outer_j, inner_i, outer_j, outer_i})
            list->PrimWriteIdx(index);
    }
}

// Fifteen points in fourteen steps run clockwise from -2.2 to 2.5 radians, about 269°, leaving the
// gap on the left. The head sits by the upper-left start, so the arrow turns to the left.
void reset_arrow(const Pen& pen) {
    ImVec2 arc[15];
    for (int i = 0; i < 15; ++i) {
        const float a = -2.2f + 4.7f * static_cast<float>(i) / 14.0f;
        arc[i] = pen.at({0.62f * std::cos(a), 0.62f * std::sin(a)});
    }
    pen.path(arc, false);
    pen.polyline({{-0.65f, -0.5f}, {-0.62f, -0.1f}, {-0.24f, -0.14f}});
}

// The shaft runs from the tip at the left to the hook at the right; Redo uses the same shape
// through a mirrored pen.
void undo_arrow(const Pen& pen) {
    pen.polyline({{-0.58f, -0.15f}, {0.25f, -0.15f}, {0.58f, 0.2f}, {0.25f, 0.55f}});
    pen.polyline({{-0.2f, -0.5f}, {-0.58f, -0.15f}, {-0.2f, 0.2f}});
}

void tray(const Pen& pen) { pen.polyline({{-0.65f, 0.15f}, {-0.65f, 0.65f}, {0.65f, 0.65f}, {0.65f, 0.15f}}); }

// Strokes overlap in the order they are added, so a case's later shapes lie on top of its earlier
// ones.
void paint(const Pen& pen, Icon icon) {
    switch (icon) {
        case Icon::Sun:
            pen.circle({0, 0}, 0.42f);
            // Eight rays 45° apart start at 0.65, which leaves a gap around the circle of radius
            // 0.42.
            for (int k = 0; k < 8; ++k) {
                const float a = 45.0f * static_cast<float>(k) * kDegree;
                pen.line({0.65f * std::cos(a), 0.65f * std::sin(a)}, {0.92f * std::cos(a), 0.92f * std::sin(a)});
            }
            break;
        // The outline comes back in target coordinates, so it goes straight to path; at() would
        // map it a second time.
        case Icon::Moon: pen.path(moon_points(pen.c.x, pen.c.y, pen.r), true); break;
        case Icon::Gear:
            pen.path(gear_points(pen.c.x, pen.c.y, pen.r), true);
            pen.circle({0, 0}, 0.26f);
            break;
        case Icon::Export:
            tray(pen);
            pen.line({0, 0.25f}, {0, -0.7f});
            pen.polyline({{-0.38f, -0.3f}, {0, -0.7f}, {0.38f, -0.3f}});
            break;
        case Icon::Import:
            tray(pen);
            // The arrow is Export's shaft with the head at the lower end, pointing into the tray.
            pen.line({0, -0.7f}, {0, 0.25f});
            pen.polyline({{-0.38f, -0.12f}, {0, 0.25f}, {0.38f, -0.12f}});
            break;
        case Icon::Search:
            pen.circle({-0.16f, -0.16f}, 0.5f);
            pen.line({0.2f, 0.2f}, {0.75f, 0.75f});
            break;
        case Icon::ChevronDown: pen.polyline({{-0.48f, -0.2f}, {0, 0.3f}, {0.48f, -0.2f}}); break;
        case Icon::ChevronUp: pen.polyline({{-0.48f, 0.2f}, {0, -0.3f}, {0.48f, 0.2f}}); break;
        case Icon::ChevronRight: pen.polyline({{-0.2f, -0.48f}, {0.3f, 0}, {-0.2f, 0.48f}}); break;
        case Icon::ChevronLeft: pen.polyline({{0.2f, -0.48f}, {-0.3f, 0}, {0.2f, 0.48f}}); break;
        case Icon::Back:
            pen.line({0.65f, 0}, {-0.6f, 0});
            pen.polyline({{-0.15f, -0.42f}, {-0.6f, 0}, {-0.15f, 0.42f}});
            break;
        case Icon::Plus:
            pen.line({-0.55f, 0}, {0.55f, 0});
            pen.line({0, -0.55f}, {0, 0.55f});
            break;
        case Icon::Cross:
            pen.line({-0.48f, -0.48f}, {0.48f, 0.48f});
            pen.line({0.48f, -0.48f}, {-0.48f, 0.48f});
            break;
        case Icon::Check: pen.polyline({{-0.55f, 0.05f}, {-0.12f, 0.48f}, {0.6f, -0.42f}}); break;
        case Icon::Flag:
            pen.line({-0.45f, -0.7f}, {-0.45f, 0.72f});
            pen.polygon({{-0.45f, -0.65f}, {0.58f, -0.45f}, {0.58f, 0.12f}, {-0.45f, 0.08f}});
            break;
        case Icon::StarFilled: filled_star(pen); break;
        case Icon::StarEmpty: {
            Pen outline = pen;
            // A width of 0 marks a fully transparent colour and has to stay 0.
            outline.w = pen.w > 0 ? 1.0f : 0.0f;  // a 1-point outline at every size
            outline.path(star_points(pen), true);
            break;
        }
        case Icon::Folder:
            pen.polygon({{-0.72f, -0.55f}, {-0.18f, -0.55f}, {0, -0.32f}, {0.72f, -0.32f}, {0.72f, 0.58f}, {-0.72f, 0.58f}});
            break;
        case Icon::Photo: {
            const ImVec2 a = pen.at({-0.76f, -0.64f}), b = pen.at({0.76f, 0.64f});
            pen.rect_px(a, b, 2);
            // The corners are sorted by x so that the fractions below count from the left edge
            // even if the pen is mirrored.
            const float left = std::min(a.x, b.x), right = std::max(a.x, b.x), top = a.y, bottom = b.y;
            const float width = right - left, height = bottom - top;
            // Dots like this one are sized from the whole side s: at 20 points the radius is 1.4.
            pen.disc_px({left + 0.3f * width, top + 0.34f * height}, 0.07f * pen.s);
            // The ends stay 1.5 points inside the bounds at every size, which keeps the ridge off
            // the frame's outer edge.
            const ImVec2 ridge[4] = {{left + 1.5f, bottom - 1.5f},
                                     {left + 0.45f * width, top + 0.5f * height},
                                     {left + 0.65f * width, top + 0.68f * height},
                                     {right - 1.5f, top + 0.42f * height}};
            pen.path(ridge, false);
            break;
        }
        case Icon::Clock:
            pen.circle({0, 0}, 0.72f);
            pen.line({0, 0}, {0, -0.42f});
            pen.line({0, 0}, {0.32f, 0.18f});
            break;
        case Icon::Heart:
            pen.polygon({{0, 0.65f}, {-0.68f, -0.05f}, {-0.55f, -0.55f}, {-0.15f, -0.58f}, {0, -0.3f},
                         {0.15f, -0.58f}, {0.55f, -0.55f}, {0.68f, -0.05f}});
            break;
        case Icon::Sliders: {
            constexpr P knobs[] = {{-0.2f, -0.42f}, {0.25f, 0}, {-0.1f, 0.42f}};
            for (const P& k : knobs) {
                // Each rail takes its height from its knob, so moving a knob's y moves both.
                pen.line({-0.68f, k.y}, {0.68f, k.y});
                pen.disc_px(pen.at(k), 0.1f * pen.s);
            }
            break;
        }
        case Icon::Calendar: {
            const ImVec2 a = pen.at({-0.72f, -0.56f}), b = pen.at({0.72f, 0.72f});
            pen.rect_px(a, b, 2);
            // The header rule lies 35% down the sheet: from -0.56 to 0.72 that is -0.56 + 0.35 *
            // 1.28 = -0.112 in units of r.
            const float y = a.y + 0.35f * (b.y - a.y);
            pen.list->AddLine({std::min(a.x, b.x), y}, {std::max(a.x, b.x), y}, pen.col, pen.w);
            // The two rings are written relative to the sheet's top edge at -0.56: 0.2 above it
            // and 0.1 below.
            pen.line({-0.3f, -0.56f - 0.2f}, {-0.3f, -0.56f + 0.1f});
            pen.line({0.3f, -0.56f - 0.2f}, {0.3f, -0.56f + 0.1f});
            break;
        }
        case Icon::People:
            pen.circle({-0.18f, -0.28f}, 0.28f);
            pen.polyline({{-0.68f, 0.62f}, {-0.52f, 0.22f}, {0.18f, 0.22f}, {0.34f, 0.62f}});
            pen.circle({0.38f, -0.22f}, 0.2f);
            break;
        case Icon::Copy:
            pen.rect({-0.22f, -0.22f}, {0.68f, 0.68f}, 2);
            // The sheet behind is left open at its lower-right corner, where the front sheet
            // covers it; strokes there would show through the unfilled front.
            pen.polyline({{-0.25f, 0.25f}, {-0.65f, 0.25f}, {-0.65f, -0.65f}, {0.25f, -0.65f}, {0.25f, -0.25f}});
            break;
        case Icon::Paste:
            pen.rect({-0.66f, -0.64f}, {0.66f, 0.8f}, 2);
            pen.rect({-0.32f, -0.82f}, {0.32f, -0.46f}, 1);
            break;
        case Icon::Trash:
            pen.line({-0.65f, -0.42f}, {0.65f, -0.42f});
            pen.line({-0.24f, -0.68f}, {0.24f, -0.68f});
            pen.rect({-0.48f, -0.4f}, {0.48f, 0.68f}, 1);
            break;
        case Icon::Crop:
            pen.polyline({{-0.38f, -0.7f}, {-0.38f, 0.38f}, {0.7f, 0.38f}});
            pen.polyline({{-0.7f, -0.38f}, {0.38f, -0.38f}, {0.38f, 0.7f}});
            break;
        case Icon::Brush:
            pen.line({-0.5f, 0.5f}, {0.55f, -0.55f});
            pen.disc({-0.5f, 0.5f}, 0.22f);
            break;
        case Icon::Mask:
            pen.circle({0, 0}, 0.68f);
            pen.disc({0, 0}, 0.32f);
            break;
        case Icon::Undo: undo_arrow(pen); break;
        // Mirroring works here because undo_arrow maps each of its points through at().
        case Icon::Redo: undo_arrow(pen.mirror()); break;
        // Both icons share one drawing, so a change to reset_arrow shows in both and, mirrored, in
        // RotateRight.
        case Icon::Reset:
        case Icon::RotateLeft: reset_arrow(pen); break;
        case Icon::RotateRight: reset_arrow(pen.mirror()); break;
        case Icon::Sparkle:
            pen.polygon({{0, -0.75f}, {0.22f, -0.22f}, {0.75f, 0}, {0.22f, 0.22f}, {0, 0.75f}, {-0.22f, 0.22f},
                         {-0.75f, 0}, {-0.22f, -0.22f}});
            break;
        case Icon::Eyedropper:
            pen.line({-0.58f, 0.58f}, {0.45f, -0.45f});
            pen.line({0.05f, -0.45f}, {0.45f, -0.05f});
            pen.disc({0.52f, -0.52f}, 0.2f);
            break;
        case Icon::Warning:
            pen.polygon({{0, -0.68f}, {0.72f, 0.62f}, {-0.72f, 0.62f}});
            pen.line({0, -0.18f}, {0, 0.24f});
            pen.disc_px(pen.at({0, 0.44f}), 0.06f * pen.s);
            break;
        case Icon::Sort:
            pen.line({-0.35f, -0.6f}, {-0.35f, 0.6f});
            pen.polyline({{-0.62f, 0.3f}, {-0.35f, 0.6f}, {-0.08f, 0.3f}});
            pen.line({0.1f, -0.42f}, {0.65f, -0.42f});
            pen.line({0.1f, 0}, {0.5f, 0});
            pen.line({0.1f, 0.42f}, {0.35f, 0.42f});
            break;
        case Icon::More:
            // The dots share one line and differ only in x.
            for (float x : {-0.48f, 0.0f, 0.48f}) pen.disc_px(pen.at({x, 0}), 0.085f * pen.s);
            break;
        case Icon::Info:
            pen.circle({0, 0}, 0.68f);
            pen.line({0, -0.05f}, {0, 0.42f});
            pen.disc_px(pen.at({0, -0.34f}), 0.07f * pen.s);
            break;
        case Icon::Swap:
            pen.line({-0.7f, -0.3f}, {0.7f, -0.3f});
            pen.polyline({{0.35f, -0.65f}, {0.7f, -0.3f}, {0.35f, 0.05f}});
            pen.line({0.7f, 0.35f}, {-0.7f, 0.35f});
            pen.polyline({{-0.35f, 0}, {-0.7f, 0.35f}, {-0.35f, 0.7f}});
            break;
        case Icon::DragVertical:
            // The centre dot and the two arrows are kept apart by starting the shafts at 0.3 from
            // the middle.
            pen.disc_px(pen.c, 0.1f * pen.s);
            pen.line({0, -0.3f}, {0, -0.9f});
            pen.polyline({{-0.32f, -0.58f}, {0, -0.9f}, {0.32f, -0.58f}});
            pen.line({0, 0.3f}, {0, 0.9f});
            pen.polyline({{-0.32f, 0.58f}, {0, 0.9f}, {0.32f, 0.58f}});
            break;
        case Icon::None: break;
    }
}

}  // namespace

// Gives 9.5% of the side, kept between 1.15 and 1.65: a side of 14 gives 1.33, 12 gives 1.14 and
// is raised to 1.15, and 20 gives 1.9 and is cut to 1.65. A fully transparent colour gives 0,
// which the empty star checks.
float stroke_width(float side, gui::Rgba colour) {
    if (colour.a == 0) return 0.0f;
    return std::clamp(0.095f * side, 1.15f, 1.65f);
}

// Each of eight teeth has four points: root, tip, tip, root. A tooth ends at 15° and the next
// begins at 45 - 15 = 30°, so the straight edge between them forms the valley.
std::array<ImVec2, 32> gear_points(float cx, float cy, float r) {
    std::array<ImVec2, 32> points{};
    constexpr struct {
        float radius, degrees;
    } kTooth[] = {{0.62f, -15}, {0.88f, -9}, {0.88f, 9}, {0.62f, 15}};
    // Eight teeth of four points fill all 32 entries in clockwise order, so the closed path never
    // crosses itself.
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 4; ++j)
            points[k * 4 + j] = on_circle(cx, cy, kTooth[j].radius * r, 45.0f * static_cast<float>(k) + kTooth[j].degrees);
    return points;
}

// The outer arc takes 19 points, 0° to 270° in steps of 15°, and the inner one 11, from 225° down
// to 45° in steps of 18°, which makes 30.
std::array<ImVec2, 30> moon_points(float cx, float cy, float r) {
    std::array<ImVec2, 30> points{};
    // The outer arc clockwise from 0° to 270°, then back along the circle through the centre that
    // meets it at the top and at the right, from 225° to 45° about its own centre.
    for (int i = 0; i < 19; ++i) points[i] = on_circle(cx, cy, 0.75f * r, 15.0f * static_cast<float>(i));
    // The radius 0.53 is about 0.375 times the square root of 2, which is what makes this circle
    // pass through the moon's centre and both horns. The angles fall so that the path returns from
    // the top to the right; rising ones would cross the crescent.
    for (int j = 0; j < 11; ++j)
        points[19 + j] = on_circle(cx + 0.375f * r, cy - 0.375f * r, 0.53f * r, 225.0f - 18.0f * static_cast<float>(j));
    return points;
}

// Draws in a centred square as wide as the shorter side: a 30 by 20 box gives s = 20 and r = 10,
// with 5 points free at the left and right. A null painter or Icon::None draws nothing. The colour
// is premultiplied and is converted for the toolkit here, once for the whole icon.
void paint_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, Icon icon, gui::Rgba colour) {
    if (!painter || icon == Icon::None) return;
    const float width = max.x - min.x, height = max.y - min.y;
    const float s = std::isnan(height) ? width : std::min(width, height);
    const Pen pen{painter, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), s / 2, s, stroke_width(s, colour),
                  gui::to_toolkit(colour)};
    paint(pen, icon);
}

}  // namespace vantorel::ui::icons
