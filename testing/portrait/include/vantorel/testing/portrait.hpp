#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// Synthetic portraits for the portrait tools' tests: the 478 landmark points of a made face, a
// picture of faces and figures on a plain ground, and person and skin planes that match them.
namespace vantorel::testing {

// A face in picture pixels: its centre, its width (the distance of the side landmarks 234 and 454)
// and the angle of its eye line in radians (positive turns the line towards the bottom).
struct FaceShape {
    float x = 0;
    float y = 0;
    float size = 100;
    float tilt = 0;
};

// Where the face's features lie, in units of its size in the face's own frame (x along the eye
// line towards the second eye, y towards the chin, origin the face centre). Ellipses: centre x,
// centre y, radius x, radius y.
namespace face_layout {
inline constexpr std::array<float, 4> oval{0, 0, 0.5f, 0.65f};
inline constexpr std::array<float, 4> eye_a{-0.2f, -0.12f, 0.09f, 0.04f};
inline constexpr std::array<float, 4> eye_b{0.2f, -0.12f, 0.09f, 0.04f};
inline constexpr std::array<float, 4> lips{0, 0.33f, 0.17f, 0.07f};
inline constexpr std::array<float, 4> mouth{0, 0.33f, 0.12f, 0.025f};
inline constexpr float iris = 0.035f;  // at the eye's centre
inline constexpr float pupil = 0.4f;   // of the iris radius
}  // namespace face_layout

using Landmarks = std::vector<std::array<float, 2>>;

// The face's 478 points as fractions of a w x h picture: the ring points of the oval, eyes, lips,
// mouth and under-eye bands on their ellipses, the irises as centre and four points, the cheek
// points, every other point at the centre.
Landmarks face_landmarks(const FaceShape& face, std::uint32_t w, std::uint32_t h);

// The picture point (pixels) in the face's own frame, in units of its size.
std::array<float, 2> face_frame(const FaceShape& face, float x, float y);
// The face's frame point back in picture pixels.
std::array<float, 2> picture_point(const FaceShape& face, float fx, float fy);

enum class FacePart : std::uint8_t { none, skin, eye_white, iris, pupil, lips, teeth };
FacePart face_part(const FaceShape& face, float x, float y);

// A standing figure in pixels: a head disc on a neck on a torso of constant half-width from the
// neck down to `bottom`.
struct Figure {
    float x = 0;
    float top = 0;
    float bottom = 0;
    float shoulders = 0;  // half-width of the torso
    float head = 0;       // radius of the head
};
bool in_figure(const Figure& figure, float x, float y);

struct PortraitColours {
    std::array<float, 3> ground{0.18f, 0.2f, 0.22f};
    std::array<float, 3> skin{0.62f, 0.42f, 0.32f};
    std::array<float, 3> eye_white{0.72f, 0.7f, 0.68f};
    std::array<float, 3> iris{0.32f, 0.2f, 0.08f};  // hazel
    std::array<float, 3> pupil{0.55f, 0.04f, 0.05f};  // red eye
    std::array<float, 3> lips{0.45f, 0.14f, 0.14f};
    std::array<float, 3> teeth{0.78f, 0.76f, 0.68f};
    std::array<float, 3> clothes{0.1f, 0.16f, 0.35f};
};

// Four floats a pixel, alpha 1, rows top first.
struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> pixels;
};

// The figures, then the faces over them, on the plain ground; each pixel takes the colour at its
// centre.
RgbaPicture portrait(std::uint32_t w, std::uint32_t h, std::span<const FaceShape> faces,
                     std::span<const Figure> figures = {}, const PortraitColours& colours = {});

// One byte a pixel, rows top first, as the AI planes come.
struct GrayPlane {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

// 255 inside the figures, 0 elsewhere.
GrayPlane person_plane(std::uint32_t w, std::uint32_t h, std::span<const Figure> figures);
// 255 on the faces' skin (inside the oval, off the eyes and lips), 0 elsewhere; face shapes in
// pixels of a w x h picture.
GrayPlane skin_plane(std::uint32_t w, std::uint32_t h, std::span<const FaceShape> faces);
// Every byte `value`.
GrayPlane flat_plane(std::uint32_t w, std::uint32_t h, std::uint8_t value);

}  // namespace vantorel::testing
