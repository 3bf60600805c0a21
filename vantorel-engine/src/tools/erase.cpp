#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr Slot kPatch{"PATCH", 1, 0, 4};  // photo fractions: x, y, width, height
constexpr std::array kSlots{kPatch,
                            Slot{"GEO0", 2, 0, 4},
                            Slot{"GEO1", 3, 0, 4},
                            Slot{"GEO2", 4, 0, 4},
                            Slot{"GEO3", 5, 0, 4},
                            Slot{"PIXEL_SCALE", 6, 0, 1}};

void erase_uniforms(const Params&, PassUniforms& u) { u.p0 = {1, 0, 0, 0}; }

// The patch named by "result" with its rectangle, and the render's geometry so the pass maps
// output pixels to the photo; without both the texture and the rectangle nothing is bound.
void erase_prepare(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params& p, const GpuAssetCache& assets,
                   const RenderFrame& frame, PassUniforms& u, AuxTextures& aux) {
    u.p2 = frame.geometry.p0;
    u.p3 = frame.geometry.p1;
    u.p4 = frame.geometry.p2;
    u.p5 = frame.geometry.p3;
    u.p6 = {frame.pixel_scale, 0, 0, 0};
    const std::string_view name = p.text("result");
    const std::optional<std::string>& resolved = assets.empty_names[asset_kind::erase_patch];
    const std::string_view key = name.empty() && resolved ? std::string_view(*resolved) : name;
    const auto rect = assets.patch_rects.find(std::string(key));
    if (rect == assets.patch_rects.end()) return;
    u.p1 = rect->second;
    const RenderTarget* patch = assets.picture(asset_kind::erase_patch, name);
    if (!patch) return;
    aux.slots[0] = borrowed(*patch);
    aux.pooled[0] = false;
}

}  // namespace

const Tool kErase{"erase", "t_erase", "retouch/erase.glsl", kSlots, erase_uniforms, erase_prepare};

}  // namespace vantorel::engine::develop
