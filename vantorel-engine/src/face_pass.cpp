/*
 * Retouches faces in a picture on the GPU. Landmarks given as fractions of the picture become
 * pixel measurements, and these are packed as offsets from the face centre in units of the face
 * scale F. The packed points and the measurements must come from the same face, because the later
 * steps undo the packing with the same centre and F. The faces are drawn one after another, each
 * over the result of the ones before, so where two boxes overlap the later face works on pixels
 * that are already retouched.
 */
#include "vantorel/engine/face_pass.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "half.hpp"
#include "shaders.hpp"
#include "tools/creative.hpp"

namespace vantorel::engine {

namespace face_pass {

namespace {

float distance(Point a, Point b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }
Point mid(Point a, Point b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}; }

}  // namespace

// The radius is the mean distance from the centre point to the four ring points, so distances of
// 4, 5, 5 and 6 give 5. It is never below 1 pixel, even when the points coincide.
Circle iris_circle(std::span<const Point> pixels, std::size_t centre, const std::array<std::size_t, 4>& ring) {
    const Point c = pixels[centre];
    float sum = 0;
    for (const std::size_t i : ring) sum += distance(c, pixels[i]);
    return {c[0], c[1], std::max(sum / 4, 1.0f)};
}

// The centre lies halfway between the iris and the midpoint of the two corners, so it follows the
// gaze by half. Corners 100 pixels apart give a radius of 105, which reaches well past both of
// them.
Circle eye_circle(std::span<const Point> pixels, Point iris, std::size_t a, std::size_t b) {
    const Point corners = mid(pixels[a], pixels[b]);
    const Point c = mid(iris, corners);
    return {c[0], c[1], 1.05f * distance(pixels[a], pixels[b])};
}

// With fewer than kMeshPoints points this returns before valid is set, and apply_face skips the
// face. That check also guards the fixed point numbers used below.
FaceGeometry face_geometry(std::span<const Point> points, std::uint32_t w, std::uint32_t h) {
    FaceGeometry g;
    if (points.size() < kMeshPoints) return g;
    // Distances are taken in pixels because fractions are uneven: in a 2000 by 1000 picture a step
    // of 0.1 is 200 pixels across but 100 down.
    std::vector<Point> p(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        p[i] = {points[i][0] * static_cast<float>(w), points[i][1] * static_cast<float>(h)};
    g.valid = true;
    g.centre = {(p[234][0] + p[454][0] + p[10][0] + p[152][0]) / 4, (p[234][1] + p[454][1] + p[10][1] + p[152][1]) / 4};
    // The floor keeps the division defined when both points coincide; the axis is then zero
    // instead of a unit vector.
    const float eyes = std::max(distance(p[263], p[33]), 1e-6f);
    g.axis = {(p[263][0] - p[33][0]) / eyes, (p[263][1] - p[33][1]) / eyes};
    g.cheek_a = mid(p[50], p[101]);
    g.cheek_b = mid(p[280], p[330]);
    const float height = distance(p[10], p[152]);
    // Height counts too, so a face that appears narrow keeps its scale: 100 wide and 200 high
    // gives 140. The floor of 4 lets later code divide by F without a check.
    g.F = std::max({distance(p[234], p[454]), 0.7f * height, 4.0f});
    g.H = std::max(height, 4.0f);
    g.iris_a = iris_circle(p, kIrisA, kIrisRingA);
    g.iris_b = iris_circle(p, kIrisB, kIrisRingB);
    g.eye_a = eye_circle(p, {g.iris_a.x, g.iris_a.y}, 33, 133);
    g.eye_b = eye_circle(p, {g.iris_b.x, g.iris_b.y}, 362, 263);
    return g;
}

// Packs four floats a point in a fixed order: ring points, two irises, two eyes, two cheeks, then
// a box for each ring. dark_reads finds the cheeks and boxes by number, so a change of order here
// must be made there and in the shader as well. The points must already have passed face_geometry.
std::vector<float> points_texels(std::span<const Point> points, const FaceGeometry& g, std::uint32_t w,
                                 std::uint32_t h) {
    std::vector<float> texels;
    texels.reserve(kPointRows * 4);
    // With the centre at x 500 and F 200, x 600 becomes 0.5. Small values also survive the later
    // rounding to half precision, where whole pixels above 2048 could not all be told apart.
    const auto relative = [&](float x, float y, float r) {
        texels.insert(texels.end(), {(x - g.centre[0]) / g.F, (y - g.centre[1]) / g.F, r / g.F, 1.0f});
    };
    for (const std::uint16_t i : FACE_RINGS)
        relative(points[i][0] * static_cast<float>(w), points[i][1] * static_cast<float>(h), 0);
    for (const Circle& c : {g.iris_a, g.iris_b, g.eye_a, g.eye_b}) relative(c.x, c.y, c.r);
    relative(g.cheek_a[0], g.cheek_a[1], 0);
    relative(g.cheek_b[0], g.cheek_b[1], 0);
    for (const Ring& ring : kRings) {
        // The box starts inside out, so the first point of the ring replaces both corners. Ring
        // positions index texels directly, which works because the ring points were packed first.
        std::array<float, 4> box{1e30f, 1e30f, -1e30f, -1e30f};
        for (std::size_t k = ring.first; k < std::size_t{ring.first} + ring.count; ++k) {
            for (std::size_t c = 0; c < 2; ++c) {
                box[c] = std::min(box[c], texels[k * 4 + c]);
                box[c + 2] = std::max(box[c + 2], texels[k * 4 + c]);
            }
        }
        texels.insert(texels.end(), box.begin(), box.end());
    }
    return texels;
}

// Turns the packed boxes of the two rings under the eyes, and the cheek points, back into one
// pixel rectangle. Texels that are too short give an empty one.
PixelRect dark_reads(std::span<const float> texels, const FaceGeometry& g, std::uint32_t w, std::uint32_t h) {
    if (texels.size() < kPointRows * 4) return {};
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    const auto take = [&](float lx, float ly, float hx, float hy) {
        x0 = std::min(x0, g.centre[0] + lx * g.F), y0 = std::min(y0, g.centre[1] + ly * g.F);
        x1 = std::max(x1, g.centre[0] + hx * g.F), y1 = std::max(y1, g.centre[1] + hy * g.F);
    };
    for (const std::size_t ring : {kUnderA, kUnderB}) {
        const float* b = &texels[(150 + ring) * 4];
        take(b[0], b[1], b[2], b[3]);
    }
    // A cheek is a single point, so it is passed as both corners of its box.
    for (const std::size_t cheek : {148, 149}) take(texels[cheek * 4], texels[cheek * 4 + 1], texels[cheek * 4], texels[cheek * 4 + 1]);
    // The margin grows with the face: F 200 gives 14 pixels a side.
    const float reach = 0.06f * g.F + 2.0f;
    const auto cut = [](float v, std::uint32_t n) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(n))); };
    // Edges round outwards and are clamped before the cast, since converting a negative float to
    // unsigned is undefined. The comparisons below give a size of 0 where the subtraction would
    // otherwise wrap round.
    const std::uint32_t left = cut(std::floor(x0 - reach), w), top = cut(std::floor(y0 - reach), h);
    const std::uint32_t right = cut(std::ceil(x1 + reach), w), bottom = cut(std::ceil(y1 + reach), h);
    return {left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
}

// The radius is in units of F. With the centre at x 500, F 200 and radius 1.25, the box runs from
// 249 to 751, one pixel beyond the circle on each side, before it is clamped to the picture.
PixelRect circle_box(const FaceGeometry& g, float radius, std::uint32_t w, std::uint32_t h) {
    const float r = radius * g.F;
    const auto cut = [](float v, std::uint32_t n) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(n))); };
    const std::uint32_t left = cut(std::floor(g.centre[0] - r - 1.0f), w), top = cut(std::floor(g.centre[1] - r - 1.0f), h);
    const std::uint32_t right = cut(std::ceil(g.centre[0] + r + 1.0f), w), bottom = cut(std::ceil(g.centre[1] + r + 1.0f), h);
    return {left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
}

}  // namespace face_pass

namespace {

constexpr std::uint8_t kSubject = 1;
constexpr std::uint8_t kPerson = 3;

}  // namespace

// Returns nothing when each value is 0, when there are no faces, or when none has enough points.
// Otherwise the caller owns the returned target.
std::optional<RenderTarget> Engine::apply_face(gpu::CommandEncoder& encoder, const RenderTarget& input,
                                               const json::Object& values, const GpuAssetCache& assets) {
    const develop::Params p("face", values);
    const auto v = [&](std::string_view key) { return p.number(key) / 100.0f; };
    // The order matters: slim is read below as p2[1] and darkCircles as p3[1], and the shader
    // receives both vectors as they stand.
    const Vec4 p2{v("light"), v("slim"), v("eyeWhiten"), v("eyeSize")};
    const Vec4 p3{v("iris"), v("darkCircles"), v("redEye"), v("lips")};
    const float teeth = v("teeth");
    const bool any = teeth != 0 || std::any_of(p2.begin(), p2.end(), [](float x) { return x != 0; }) ||
                     std::any_of(p3.begin(), p3.end(), [](float x) { return x != 0; });
    if (!any || !assets.faces) return std::nullopt;

    const std::uint32_t w = input.width;
    const std::uint32_t h = input.height;
    const RenderTarget* hold = nullptr;
    // The mask matters only for slimming; the person plane is preferred and the subject plane
    // stands in when there is none.
    if (p2[1] != 0 && !assets.planes.empty()) {
        hold = develop::plane(assets, kPerson);
        if (!hold) hold = develop::plane(assets, kSubject);
    }

    // The faces in turn into a copy of the input, each drawn over its circle's box into a scratch
    // target and put back: the rest of the picture is copied once, not once a face. The first
    // face reads the input itself, as each later one reads the faces before.
    std::optional<RenderTarget> current;
    // A separate target is needed because a pass cannot sample the texture it is drawing into, and
    // later faces read from current.
    std::optional<RenderTarget> scratch;
    for (const GpuAssetCache::Face& face : *assets.faces) {
        const face_pass::FaceGeometry g = face_pass::face_geometry(face, w, h);
        if (!g.valid) continue;
        const bool first = !current;
        if (first) {
            current = target(w, h, gpu::TextureFormat::Rgba16Float);
            run_pass(encoder, "copy", shaders::copy(), *current, input, nullptr, nullptr, nullptr, develop::sized(w, h));
            scratch = target(w, h, gpu::TextureFormat::Rgba16Float);
        }
        const RenderTarget& src = first ? input : *current;
        PassUniforms u = develop::sized(w, h);
        // Kept at half precision, as the points were when a texture held them.
        std::vector<float> texels = face_pass::points_texels(face, g, w, h);
        // Rounded before dark_reads runs, so its rectangle comes from the same values the shader
        // gets.
        for (float& t : texels) t = float_from_half(half_from_float(t));
        std::optional<RenderTarget> dark;
        // The blur scales with the face: F 200 gives a sigma of 3.6 pixels. A negative darkCircles
        // value gets no blur, though it still counts as an edit above.
        if (const float sigma = 0.018f * g.F; p3[1] > 0 && blurs_over_rects(sigma)) {
            // Encoded and blurred only around the rings under the eyes, where the pass reads it.
            const PixelRect reads = face_pass::dark_reads(texels, g, src.width, src.height);
            RenderTarget enc = target(src.width, src.height, gpu::TextureFormat::Rgba16Float);
            // The encoded area is wider than the area read, because blurring a pixel near the edge
            // takes in its neighbours.
            const RectDraw around{blur_reads(src, sigma, reads), u};
            run_pass_rects(encoder, "f_enc", embedded::engine_shaders::find("portrait/f_enc.glsl"), enc, src, nullptr,
                           std::span(&around, 1));
            dark = blur_over(encoder, enc, sigma, std::span(&reads, 1));
            recycle(std::move(enc));
        } else if (p3[1] > 0) {
            RenderTarget enc = develop::portrait_pass(*this, encoder, "f_enc", src.width, src.height, src, nullptr,
                                                      nullptr, nullptr, u);
            dark = blur_wide(encoder, enc, sigma);
            recycle(std::move(enc));
        }
        std::optional<RenderTarget> held;
        // The sigma is converted to the mask's own pixels: a mask 500 wide for a picture 2000
        // wide, with F 400, gives 9.
        if (hold)
            held = blur_wide(encoder, *hold,
                             std::max(static_cast<float>(hold->width) * 0.09f * g.F / static_cast<float>(w), 0.5f));
        const gpu::Buffer points = device_->create_buffer_init(
            {"vantorel-face-points", std::as_bytes(std::span(texels)), gpu::buffer_usage::uniform});
        u.p0 = {g.centre[0], g.centre[1], g.F, g.H};
        u.p1 = {g.axis[0], g.axis[1], 1.25f, 0};
        u.p2 = p2;
        u.p3 = p3;
        u.p4 = {teeth, 0, 0, 0};
        // The box takes its radius from the same uniform the shader receives, so the two cannot
        // drift apart.
        const RectDraw box{face_pass::circle_box(g, u.p1[2], w, h), u};
        run_pass_rects(encoder, "p_face", embedded::engine_shaders::find("portrait/p_face.glsl"), *scratch, src, nullptr,
                       std::span(&box, 1), &points, texels.size() * sizeof(float), dark ? &*dark : nullptr,
                       held ? &*held : nullptr);
        // Copies back just the box, as the rest of scratch was not drawn for this face.
        const RectDraw back{box.rect, {}};
        run_pass_rects(encoder, "copy_at", shaders::copy_at(), *current, *scratch, nullptr, std::span(&back, 1));
        if (dark) recycle(std::move(*dark));
        if (held) recycle(std::move(*held));
    }
    if (scratch) recycle(std::move(*scratch));
    return current;
}

namespace develop {

std::optional<RenderTarget> face(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                 const Params& p, const GpuAssetCache& assets, const CreativeFrame&) {
    return engine.apply_face(encoder, input, p.values(), assets);
}

}  // namespace develop

}  // namespace vantorel::engine
