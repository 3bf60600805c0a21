#include <algorithm>

#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::engine::develop {

namespace {

// The resident overlay picture the "asset" param names in t_aux1 with its placement, the subject
// plane in t_aux2 and the sky mask in t_aux3 (refined along the picture's edges when "sky" is on).
// A name that is not resident means no picture: the pass returns its input.
void overlay_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Edit& edit,
                     const GpuAssetCache& assets, PassUniforms& u, AuxTextures& aux) {
    const RenderTarget* picture = assets.picture(asset_kind::overlay, param_str(edit.params, "asset", ""));
    if (!picture) return;
    u.overlay_placement(edit.params, picture->width, picture->height, input.width, input.height);
    aux.slots[0] = borrowed(*picture);
    aux.pooled[0] = false;
    if (const auto subject = assets.planes.find(static_cast<std::uint8_t>(AiTarget::Subject)); subject != assets.planes.end()) {
        aux.slots[1] = borrowed(subject->second);
        aux.pooled[1] = false;
    }
    const auto sky = assets.planes.find(static_cast<std::uint8_t>(AiTarget::Sky));
    if (sky == assets.planes.end()) return;
    if (param_true(edit.params, "sky")) {
        const float long_side = static_cast<float>(std::max(input.width, input.height));
        aux.slots[2] = engine.guided_refine(encoder, sky->second, input, 0.004f * long_side, 0.001f);
    } else {
        aux.slots[2] = borrowed(sky->second);
        aux.pooled[2] = false;
    }
}

}  // namespace

const Tool kOverlay{"overlay", "t_overlay", "tools/overlay.glsl", nullptr, overlay_prepare};

}  // namespace vantorel::engine::develop
