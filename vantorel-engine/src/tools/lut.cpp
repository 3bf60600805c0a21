#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::engine::develop {

namespace {

// The resident LUT the "asset" param names (an empty name as loading resolved it) in t_aux1 with
// its strength, size and the contrast and saturation after it in p0. A name that is not resident
// means no table: p0 stays the default case and the pass returns its input.
void lut_prepare(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Edit& edit, const GpuAssetCache& assets,
                 PassUniforms& u, AuxTextures& aux) {
    const LutTexture* table = assets.table(asset_kind::lut, param_str(edit.params, "asset", ""));
    if (!table) return;
    u.p0 = {param_f32(edit.params, "amount", 75.0f) / 100.0f, static_cast<float>(table->n),
            param_f32(edit.params, "contrast", 0.0f) / 100.0f, param_f32(edit.params, "saturation", 0.0f) / 100.0f};
    aux.slots[0] = borrowed(table->texture);
    aux.pooled[0] = false;
}

}  // namespace

const Tool kLut{"lut", "t_lut", "tools/lut.glsl", nullptr, lut_prepare};
// The pass table routes "film" through the same branch; the tool table has no such id, so its
// edits are neutral and never reach the pass.
const Tool kFilm{"film", "t_lut", "tools/lut.glsl", nullptr, lut_prepare};

}  // namespace vantorel::engine::develop
