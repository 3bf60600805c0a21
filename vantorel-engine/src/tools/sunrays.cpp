/*
 * Derives light rays from the picture itself: one small pass finds where it is open to light, a
 * second marches that toward the sun, and a full-size pass draws the result over the input. The
 * three passes share one slot table, so a name means the same lane in each source, but the chain
 * repacks the small passes' blocks by hand.
 */
#include <cmath>
#include <limits>

#include "tools/landscape.hpp"
#include "vantorel/engine/uniforms.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("LOOK", 0, 1, "look"),
                            percent_slot("WARMTH", 0, 2, "warmth"), percent_slot("SUN", 0, 3, "sun"),
                            Slot{"CENTRE", 1, 0, 2},  // picture fractions
                            number_slot("RAYS", 1, 2, "rays"), percent_slot("PENETRATION", 1, 3, "penetration")};
// The chain picks these by index: the openness pass first, then the march.
constexpr std::array<std::string_view, 2> kInner{"landscape/ls_sun_open.glsl", "landscape/ls_sun_march.glsl"};
// The encoded luma over which the picture counts as open to the light.
constexpr Vec4 kBright{0.46f, 0.8025f, 0, 0};

void sunrays_uniforms(const Params& p, PassUniforms& u) {
    fill(p, u, kSlots);
    const uniforms::Point centre = uniforms::sun_point(p.values().find("center"));
    // Slot 4 is CENTRE, which has no key, so fill passes it over and it is written here. A slot
    // inserted before it in the table would shift this index.
    at(u, kSlots[4], 0) = centre[0];
    at(u, kSlots[4], 1) = centre[1];
}

bool sunrays_idle(const Params& p) { return p.number("amount") == 0.0f; }

// Clamped before the cast, since converting an out-of-range double is undefined. The lower bound
// keeps thin pictures alive: 10000 by 5 gives 512 by 1, as 0.256 rounds to 0.
std::uint32_t reduced(std::uint32_t side, float k) {
    const double v = std::nearbyint(static_cast<double>(side) * k);
    return static_cast<std::uint32_t>(std::clamp(v, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

}  // namespace

// The size of the copy the rays are marched on: the long side 512.
std::array<std::uint32_t, 2> sun_march_size(std::uint32_t w, std::uint32_t h) {
    // A 6000 by 4000 picture gives 512 by 341, and one smaller than 512 is enlarged. The inner 1u
    // avoids dividing by zero for an empty size.
    const float k = 512.0f / static_cast<float>(std::max(std::max(w, h), 1u));
    return {reduced(w, k), reduced(h, k)};
}

namespace {

// Openness and the march toward the sun on the reduced copy, then the final pass.
bool sunrays_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                   const GpuAssetCache& assets, const RenderFrame&, const PassUniforms& uniforms,
                   const RenderTarget& out, Scratch& scratch) {
    using namespace landscape;
    const RenderTarget* sky = plane(assets, AiTarget::Sky);
    const RenderTarget* subject = plane(assets, AiTarget::Subject);
    // The person plane stands in when there is no subject plane.
    if (!subject) subject = plane(assets, AiTarget::Person);
    const RenderTarget* depth = plane(assets, AiTarget::Depth);
    const auto [sw, sh] = sun_march_size(input.width, input.height);
    const auto on = [](const RenderTarget* t) { return t ? 1.0f : 0.0f; };

    PassUniforms small;
    small.size = uniforms.size;
    small.p0 = kBright;
    small.flags = {0, 0, on(sky), on(subject)};
    RenderTarget open = pass(engine, encoder, "ls_sun_open", joined("ls_sun_open", kInner[0], kSlots), sw, sh, input,
                             sky, subject, nullptr, small);
    // Repacked for the march: the centre, then PENETRATION moved from lane 3 to lane 2; RAYS is
    // left out.
    small.p0 = {uniforms.p1[0], uniforms.p1[1], uniforms.p1[3], 0};
    small.flags = {0, 0, on(depth), 0};
    RenderTarget march = pass(engine, encoder, "ls_sun_march", joined("ls_sun_march", kInner[1], kSlots), sw, sh, open,
                              depth, nullptr, nullptr, small);
    PassUniforms u = uniforms;
    u.p2 = kBright;
    u.flags = {0, on(sky), 1, on(subject)};
    engine.run_pass(encoder, "t_sunrays", joined("t_sunrays", "landscape/sunrays.glsl", kSlots), out, input, &march,
                    sky, subject, u);
    // Only the two targets made here are handed over; the planes belong to the cache.
    scratch.push_back(std::move(open));
    scratch.push_back(std::move(march));
    return true;
}

}  // namespace

const Tool kSunrays{"sunrays", "t_sunrays", "landscape/sunrays.glsl", kSlots, sunrays_uniforms, nullptr, sunrays_idle,
                    sunrays_chain, kInner};

}  // namespace vantorel::engine::develop
