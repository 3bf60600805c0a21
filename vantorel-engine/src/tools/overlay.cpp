#include <algorithm>

#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr Slot kAmount{"AMOUNT", 0, 0};
constexpr Slot kBlend{"BLEND", 0, 1};    // the place of "blend" among the row's options
constexpr Slot kBehind{"BEHIND", 0, 2};  // behind the subject
constexpr Slot kInSky{"SKY", 0, 3};        // only in the sky
constexpr Slot kCentre{"CENTRE", 1, 0, 2};  // frame fractions
constexpr Slot kTurn{"TURN", 1, 2};         // radians
constexpr Slot kPlaced{"PLACED", 2, 0, 2};  // the placed picture's size in pixels
constexpr Slot kFrame{"FRAME", 2, 2, 2};    // the frame's size in pixels
constexpr std::array kSlots{kAmount, kBlend, kBehind, kInSky, kCentre, kTurn, kPlaced, kFrame};

// The resident overlay picture the "asset" param names in t_aux1 with its placement, the subject
// plane in t_aux2 and the sky mask in t_aux3 (refined along the picture's edges when "sky" is on).
// A name that is not resident means no picture: the pass returns its input.
void overlay_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                     const GpuAssetCache& assets, const RenderFrame&, PassUniforms& u, AuxTextures& aux) {
    const RenderTarget* picture = assets.picture(asset_kind::overlay, p.text("asset"));
    if (!picture) return;
    u.overlay_placement(p.values(), picture->width, picture->height, input.width, input.height);
    aux.slots[0] = borrowed(*picture);
    aux.pooled[0] = false;
    if (const auto subject = assets.planes.find(static_cast<std::uint8_t>(AiTarget::Subject)); subject != assets.planes.end()) {
        aux.slots[1] = borrowed(subject->second);
        aux.pooled[1] = false;
    }
    const auto sky = assets.planes.find(static_cast<std::uint8_t>(AiTarget::Sky));
    if (sky == assets.planes.end()) return;
    if (p.toggle("sky")) {
        const float long_side = static_cast<float>(std::max(input.width, input.height));
        aux.slots[2] = engine.guided_refine(encoder, sky->second, input, 0.004f * long_side, 0.001f);
    } else {
        aux.slots[2] = borrowed(sky->second);
        aux.pooled[2] = false;
    }
}

}  // namespace

const Tool kOverlay{"overlay", "t_overlay", "tools/overlay.glsl", kSlots, nullptr, overlay_prepare};

}  // namespace vantorel::engine::develop

namespace vantorel::engine {

void PassUniforms::overlay_placement(const json::Object& params, std::uint32_t pw, std::uint32_t ph, std::uint32_t w,
                                     std::uint32_t h) {
    using namespace develop;
    const Params p(kOverlay.spec, params);
    const float fw = static_cast<float>(std::max(w, 1u));
    const float fh = static_cast<float>(std::max(h, 1u));
    const float fpw = static_cast<float>(std::max(pw, 1u));
    const float fph = static_cast<float>(std::max(ph, 1u));
    at(*this, kAmount) = p.number("amount") / 100.0f;
    at(*this, kBlend) = static_cast<float>(p.choice("blend"));
    at(*this, kBehind) = p.toggle("behind") ? 1.0f : 0.0f;
    at(*this, kInSky) = p.toggle("sky") ? 1.0f : 0.0f;
    at(*this, kCentre, 0) = p.number("x") / 200.0f + 0.5f;
    at(*this, kCentre, 1) = p.number("y") / 200.0f + 0.5f;
    at(*this, kTurn) = p.number("rotate") * 0.017453292f;
    // Cover fit: the picture just covers the frame at scale 100.
    const float f = std::max(fw / fpw, fh / fph) * p.number("scale") / 100.0f;
    at(*this, kPlaced, 0) = fpw * f;
    at(*this, kPlaced, 1) = fph * f;
    at(*this, kFrame, 0) = fw;
    at(*this, kFrame, 1) = fh;
}

}  // namespace vantorel::engine
