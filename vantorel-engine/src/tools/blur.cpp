/*
 * Renders one of four blurs chosen by "type", with Gaussian as the fallback for unknown names.
 * Tilt takes a path of its own and returns early. The others build a blurred picture first and
 * then, if a subject plane is available and protection is on, composite the sharp input back
 * through it. Intermediate targets are recycled once the pass that reads them has been recorded.
 */
#include <algorithm>
#include <cmath>

#include "tools/creative.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::uint8_t kSubject = 1;

// "center" counts only as an array whose first two elements are numbers.
std::array<float, 2> centre_of(const Params& p) {
    const json::Value* v = p.values().find("center");
    const json::Array* array = v ? v->as_array() : nullptr;
    if (!array || array->size() < 2) return {0.5f, 0.5f};
    const json::Number* x = (*array)[0].as_number();
    const json::Number* y = (*array)[1].as_number();
    if (!x || !y) return {0.5f, 0.5f};
    return {json::nearest_f32(x->to_f64()), json::nearest_f32(y->to_f64())};
}

// The subject painted out with its blurred surroundings, so a streak takes none of its colour.
RenderTarget bare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const RenderTarget& subject,
                  const CreativeFrame& f) {
    RenderTarget premul = creative_pass(engine, encoder, "c_blur_premul", f.w, f.h, input, &subject, nullptr, nullptr, f.u);
    // The blur carries the surroundings into the subject's area; its width is a twentieth of f.m,
    // so 50 for 1000.
    RenderTarget fill = engine.blur_wide(encoder, premul, f.m * 0.05f);
    engine.recycle(std::move(premul));
    RenderTarget out = creative_pass(engine, encoder, "c_blur_bare", f.w, f.h, input, &subject, &fill, nullptr, f.u);
    engine.recycle(std::move(fill));
    return out;
}

// One sweep of a directional pass, or two: the second with `lane` (of `u`) set to `second`.
RenderTarget sweep(Engine& engine, gpu::CommandEncoder& encoder, std::string_view label, const RenderTarget& src,
                   PassUniforms& u, bool twice, float& lane, float second) {
    RenderTarget r1 = creative_pass(engine, encoder, label, src.width, src.height, src, nullptr, nullptr, nullptr, u);
    if (!twice) return r1;
    // The lane must refer into the same u, since this write is how the second pass gets its new
    // value. It has to follow the first pass, which needs the old one.
    lane = second;
    RenderTarget r2 = creative_pass(engine, encoder, label, r1.width, r1.height, r1, nullptr, nullptr, nullptr, u);
    engine.recycle(std::move(r1));
    return r2;
}

}  // namespace

// Gaussian, motion, twist or tilt-shift blur; all but tilt keep the subject sharp when asked.
std::optional<RenderTarget> blur(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                 const Params& p, const GpuAssetCache& assets, const CreativeFrame& f) {
    const std::string_view type = p.text("type");
    const std::array<float, 2> centre = centre_of(p);
    const float theta = p.number("angle") * 0.017453292f;
    const float focus = p.number("focus") / 100.0f;
    if (type == "tilt") {
        RenderTarget c1 = engine.blur_wide(encoder, input, std::max(f.m * 0.006f * f.a, 0.5f));
        RenderTarget c2 = engine.blur_wide(encoder, input, std::max(f.m * 0.022f * f.a, 0.5f));
        PassUniforms u = f.u;
        // The last two values are the unit normal to the direction at theta: an angle of 0 gives
        // (0, 1).
        u.p0 = {centre[0], centre[1], -std::sin(theta), std::cos(theta)};
        // The added 0.02 keeps this above zero at focus 0; focus 50 gives 0.195.
        u.p1[0] = focus * 0.35f + 0.02f;
        RenderTarget out = creative_pass(engine, encoder, "c_blur_tilt", f.w, f.h, input, &c1, &c2, nullptr, u);
        engine.recycle(std::move(c1));
        engine.recycle(std::move(c2));
        return out;
    }

    const RenderTarget* subject = p.toggle("protect") ? plane(assets, kSubject) : nullptr;
    const bool motion = type == "motion";
    const bool twist = type == "twist";
    std::optional<RenderTarget> bare_picture;
    // Only the directional blurs need the subject painted out. The Gaussian branch reads the input
    // itself.
    if (subject && (motion || twist)) bare_picture = bare(engine, encoder, input, *subject, f);
    const RenderTarget& source = bare_picture ? *bare_picture : input;

    RenderTarget blurred;
    PassUniforms u = f.u;
    if (motion) {
        const float length = f.m * 0.08f * f.a;
        u.p0 = {std::cos(theta), std::sin(theta), length, 0};
        // With f.m 1000 and f.a 1 the length is 80, so a second sweep of about 2.6 follows. A
        // length of exactly 40 gets one sweep.
        blurred = sweep(engine, encoder, "c_blur_motion", source, u, length > 40.0f, u.p0[2], length / 31.0f);
    } else if (twist) {
        u.p0 = {centre[0], centre[1], f.a, focus};
        u.p1[0] = 1.0f;
        blurred = sweep(engine, encoder, "c_blur_twist", source, u, true, u.p1[0], 1.0f / 31.0f);
    } else {
        // Squaring f.a makes low strengths finer: half strength gives a quarter of the width, down
        // to the floor of 0.5.
        blurred = engine.blur_wide(encoder, input, std::max(f.m * 0.03f * f.a * f.a, 0.5f));
    }
    // The source reference may point at this picture, so it must not be read after this.
    if (bare_picture) engine.recycle(std::move(*bare_picture));

    if (!subject) return full_size(engine, encoder, std::move(blurred), f.w, f.h);
    RenderTarget out = creative_pass(engine, encoder, "c_blur_keep", f.w, f.h, input, &blurred, subject, nullptr, f.u);
    engine.recycle(std::move(blurred));
    return out;
}

}  // namespace vantorel::engine::develop
