#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr Slot kAmount{"AMOUNT", 0, 0};
constexpr Slot kSize{"SIZE", 0, 1};  // entries a side
constexpr Slot kContrast{"CONTRAST", 0, 2};
constexpr Slot kSaturation{"SATURATION", 0, 3};
constexpr std::array kSlots{kAmount, kSize, kContrast, kSaturation};

// A LUT edit that holds no amount blends at 75 %, not at the row's 100 % that a new edit gets:
// the strength the pass has always given such edits.
constexpr float kAmountWhenMissing = 75.0f;

// The resident LUT the "asset" param names (an empty name as loading resolved it) in t_aux1 with
// its strength, size and the contrast and saturation after it. A name that is not resident means
// no table: the block stays the default case and the pass returns its input.
void lut_prepare(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params& p, const GpuAssetCache& assets,
                 const RenderFrame&, PassUniforms& u, AuxTextures& aux) {
    const LutTexture* table = assets.table(asset_kind::lut, p.text("asset"));
    if (!table) return;
    at(u, kAmount) = param_f32(p.values(), "amount", kAmountWhenMissing) / 100.0f;
    at(u, kSize) = static_cast<float>(table->n);
    at(u, kContrast) = p.number("contrast") / 100.0f;
    at(u, kSaturation) = p.number("saturation") / 100.0f;
    aux.slots[0] = borrowed(table->texture);
    aux.pooled[0] = false;
}

}  // namespace

const Tool kLut{"lut", "t_lut", "tools/lut.glsl", kSlots, nullptr, lut_prepare};

}  // namespace vantorel::engine::develop
