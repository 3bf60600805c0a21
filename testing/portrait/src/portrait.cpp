/*
 * Makes test faces and standing figures from ellipses, discs and bands. Landmarks go from ring
 * position to ellipse angle to face frame to picture fraction; the picture and the skin plane go
 * the other way, taking each pixel centre into the face frame and asking which part it hits. Both
 * ways use the ellipses of face_layout, so a change there moves points, colours and skin together.
 * No state is kept between calls.
 */
#include "vantorel/testing/portrait.hpp"

#include <cmath>
#include <cstddef>

#include "vantorel/engine/face_pass.hpp"

namespace vantorel::testing {

namespace {

namespace fp = engine::face_pass;

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;

using Ellipse = std::array<float, 4>;

// The point of the ellipse at `degrees` (0 towards +x, 90 towards +y, the chin).
std::array<float, 2> on(const Ellipse& e, float degrees) {
    return {e[0] + e[2] * std::cos(degrees * kDeg), e[1] + e[3] * std::sin(degrees * kDeg)};
}

// Dividing by the radii turns the ellipse into a unit circle; the edge counts as inside, and
// neither radius may be zero.
bool inside(const Ellipse& e, std::array<float, 2> p) {
    const float dx = (p[0] - e[0]) / e[2];
    const float dy = (p[1] - e[1]) / e[3];
    return dx * dx + dy * dy <= 1.0f;
}

// The band below an eye that the under-eye rings close.
Ellipse under(const Ellipse& eye) { return {eye[0], eye[1] + 0.01f, eye[2] * 1.22f, eye[3] * 2.4f}; }

// Angle of point i of a 36-point oval: top (10) at -90, the second side (454) at 0, chin (152)
// at 90, the first side (234) at 180.
float oval_angle(std::size_t i) {
    // The quarters hold unequal numbers of points: steps are 11.25 degrees up to position 8 and
    // from 28 on, 9 degrees between. Position 4 gives -90 + 90 * 4 / 8 = -45, position 13 gives 90
    // * 5 / 10 = 45.
    constexpr std::array<std::pair<float, float>, 5> anchors{{{0, -90}, {8, 0}, {18, 90}, {28, 180}, {36, 270}}};
    for (std::size_t k = 1; k < anchors.size(); ++k)
        if (static_cast<float>(i) <= anchors[k].first) {
            const auto [i0, a0] = anchors[k - 1];
            const auto [i1, a1] = anchors[k];
            return a0 + (a1 - a0) * (static_cast<float>(i) - i0) / (i1 - i0);
        }
    return 270;
}

// A view into the shared ring table, not a copy; the position in it is what the angle functions
// take.
std::span<const std::uint16_t> ring_indices(std::size_t ring) {
    const fp::Ring r = fp::kRings[ring];
    return std::span<const std::uint16_t>(fp::FACE_RINGS).subspan(r.first, r.count);
}

}  // namespace

// Shifts, scales, then turns by -tilt, undoing picture_point; the size must not be zero. With tilt
// 0 and size 100, a pixel 50 right of the centre gives (0.5, 0), the edge of the oval.
std::array<float, 2> face_frame(const FaceShape& face, float x, float y) {
    const float c = std::cos(face.tilt), s = std::sin(face.tilt);
    const float dx = (x - face.x) / face.size, dy = (y - face.y) / face.size;
    return {dx * c + dy * s, -dx * s + dy * c};
}

std::array<float, 2> picture_point(const FaceShape& face, float fx, float fy) {
    const float c = std::cos(face.tilt), s = std::sin(face.tilt);
    return {face.x + face.size * (fx * c - fy * s), face.y + face.size * (fx * s + fy * c)};
}

Landmarks face_landmarks(const FaceShape& face, std::uint32_t w, std::uint32_t h) {
    namespace l = face_layout;
    // Points that no step below sets stay at (0, 0), which picture_point maps to the face centre.
    std::vector<std::array<float, 2>> frame(fp::kMeshPoints, {0, 0});
    const auto put_ring = [&](std::size_t ring, const Ellipse& e, auto angle, std::size_t from = 0) {
        const auto idx = ring_indices(ring);
        for (std::size_t i = from; i < idx.size(); ++i) frame[idx[i]] = on(e, angle(i));
    };
    put_ring(fp::kOval, l::oval, oval_angle);
    // Eyes: the corner towards the first side at 180, the lower lid through 90, the other corner
    // at 0, the upper lid back through -90.
    const auto eye_angle = [](std::size_t i) { return i <= 8 ? 180.0f - 22.5f * i : -22.5f * (i - 8.0f); };
    // Steps of 22.5 degrees: position 4 is at 90, the middle of the lower lid, and position 12 at
    // -90.
    put_ring(fp::kEyeA, l::eye_a, eye_angle);
    put_ring(fp::kEyeB, l::eye_b, eye_angle);
    // Under the eyes: the lower lid (placed with the eye), then back along the band below.
    put_ring(fp::kUnderA, under(l::eye_a), [](std::size_t i) { return (i - 9.0f + 0.5f) * 20.0f; }, 9);
    // Mirrors the first eye's band, so both start beside the nose: position 9 is at 10 degrees
    // there and at 170 here.
    put_ring(fp::kUnderB, under(l::eye_b), [](std::size_t i) { return 180.0f - (i - 9.0f + 0.5f) * 20.0f; }, 9);
    // Lips and mouth: first corner at 180, the lower lip through 90, the upper through -90.
    const auto lip_angle = [](std::size_t i) { return 180.0f - 18.0f * i; };
    put_ring(fp::kLips, l::lips, lip_angle);
    put_ring(fp::kMouth, l::mouth, lip_angle);
    const auto put_iris = [&](std::size_t centre, const std::array<std::size_t, 4>& ring, const Ellipse& eye) {
        frame[centre] = {eye[0], eye[1]};
        for (std::size_t k = 0; k < 4; ++k) frame[ring[k]] = on({eye[0], eye[1], l::iris, l::iris}, 90.0f * k);
    };
    put_iris(fp::kIrisA, fp::kIrisRingA, l::eye_a);
    put_iris(fp::kIrisB, fp::kIrisRingB, l::eye_b);
    frame[50] = {-0.27f, 0.08f};
    frame[101] = {-0.23f, 0.02f};
    frame[280] = {0.27f, 0.08f};
    frame[330] = {0.23f, 0.02f};

    Landmarks out;
    out.reserve(frame.size());
    for (const auto& f : frame) {
        const auto p = picture_point(face, f[0], f[1]);
        // Not clamped: a face reaching over the border gives fractions below 0 or above 1. Pixel
        // 50 of a width of 200 gives 0.25.
        out.push_back({p[0] / static_cast<float>(w), p[1] / static_cast<float>(h)});
    }
    return out;
}

// Tests the inner shapes before those around them: the mouth lies within the lips, so asking for
// the lips first would hide the teeth.
FacePart face_part(const FaceShape& face, float x, float y) {
    namespace l = face_layout;
    const auto f = face_frame(face, x, y);
    if (!inside(l::oval, f)) return FacePart::none;
    for (const Ellipse& eye : {l::eye_a, l::eye_b}) {
        if (!inside(eye, f)) continue;
        // At size 100, up to 1.4 px from the eye's centre is pupil, up to 3.5 px iris, and the
        // rest of the ellipse eye white.
        const float r = std::hypot(f[0] - eye[0], f[1] - eye[1]);
        if (r <= l::iris * l::pupil) return FacePart::pupil;
        return r <= l::iris ? FacePart::iris : FacePart::eye_white;
    }
    if (inside(l::mouth, f)) return FacePart::teeth;
    if (inside(l::lips, f)) return FacePart::lips;
    return FacePart::skin;
}

bool in_figure(const Figure& g, float x, float y) {
    const float head_y = g.top + g.head;
    if (std::hypot(x - g.x, y - head_y) <= g.head) return true;
    // The neck begins at the head's centre, so that disc and torso join without a gap. With top 0
    // and head 10 the disc ends at 20 and the neck, 4.5 to either side, at 24.
    const float neck_end = g.top + 2.4f * g.head;
    if (y >= head_y && y < neck_end) return std::fabs(x - g.x) <= 0.45f * g.head;
    return y >= neck_end && y <= g.bottom && std::fabs(x - g.x) <= g.shoulders;
}

RgbaPicture portrait(std::uint32_t w, std::uint32_t h, std::span<const FaceShape> faces, std::span<const Figure> figures,
                     const PortraitColours& colours) {
    RgbaPicture p{w, h, {}};
    p.pixels.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            std::array<float, 3> c = colours.ground;
            // Later figures cover earlier ones. Skin colour ends level with the disc's lower edge,
            // so the last 0.4 head radii of the neck are clothes.
            for (const Figure& g : figures)
                if (in_figure(g, px, py)) c = py < g.top + 2.0f * g.head ? colours.skin : colours.clothes;
            for (const FaceShape& face : faces) switch (face_part(face, px, py)) {
                    case FacePart::none: break;
                    case FacePart::skin: c = colours.skin; break;
                    case FacePart::eye_white: c = colours.eye_white; break;
                    case FacePart::iris: c = colours.iris; break;
                    case FacePart::pupil: c = colours.pupil; break;
                    case FacePart::lips: c = colours.lips; break;
                    case FacePart::teeth: c = colours.teeth; break;
                }
            p.pixels.insert(p.pixels.end(), {c[0], c[1], c[2], 1.0f});
        }
    return p;
}

namespace {

template <class Inside>
GrayPlane plane_of(std::uint32_t w, std::uint32_t h, Inside inside) {
    GrayPlane g{w, h, {}};
    g.bytes.reserve(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            g.bytes.push_back(inside(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f) ? 255 : 0);
    return g;
}

}  // namespace

GrayPlane person_plane(std::uint32_t w, std::uint32_t h, std::span<const Figure> figures) {
    return plane_of(w, h, [&](float x, float y) {
        for (const Figure& g : figures)
            if (in_figure(g, x, y)) return true;
        return false;
    });
}

// Only face shapes count: a figure's skin-coloured head stays 0 where no face lies on it.
GrayPlane skin_plane(std::uint32_t w, std::uint32_t h, std::span<const FaceShape> faces) {
    return plane_of(w, h, [&](float x, float y) {
        for (const FaceShape& f : faces)
            if (face_part(f, x, y) == FacePart::skin) return true;
        return false;
    });
}

GrayPlane flat_plane(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
    return {w, h, std::vector<std::uint8_t>(std::size_t{w} * h, value)};
}

}  // namespace vantorel::testing
