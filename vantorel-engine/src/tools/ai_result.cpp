/*
 * Hands a picture computed beforehand to one shared shader on behalf of three tools that differ
 * only in their prepare step. Both prepare functions forward to ai_prepare, which looks the
 * picture up in the asset cache and, for noise removal alone, may add a blurred copy of the input
 * and its strength.
 */
#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr Slot kDetail{"DETAIL", 0, 1};
constexpr std::array kSlots{Slot{"AMOUNT", 0, 0}, kDetail};

bool no_amount(const Params& p) { return p.number("amount") == 0.0f; }

// The gain picture named by "result" (already warped into the output frame by the render); for
// noise removal with "detail" also a low-pass copy whose difference puts fine detail back.
void ai_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                const GpuAssetCache& assets, const RenderFrame&, PassUniforms& u, AuxTextures& aux,
                bool detail) {
    if (const RenderTarget* gain = assets.picture(asset_kind::ai_result, p.text("result"))) {
        // The picture stays the cache's property, so it is lent and marked as not pooled. Without
        // a picture the slot is left as it was.
        aux.slots[0] = borrowed(*gain);
        aux.pooled[0] = false;
    }
    const float share = p.number("detail") / 100.0f;
    // Written as a negation so that NaN also leaves here, before a blur is spent.
    if (!detail || !(share > 0.0f)) return;
    at(u, kDetail) = share;
    aux.slots[1] = blur_for_tool(engine, "aidenoise", encoder, input, 1.2f);
}

void denoise_prepare(Engine& e, gpu::CommandEncoder& c, const RenderTarget& i, const Params& p, const GpuAssetCache& a,
                     const RenderFrame& f, PassUniforms& u, AuxTextures& x) {
    ai_prepare(e, c, i, p, a, f, u, x, true);
}
void plain_prepare(Engine& e, gpu::CommandEncoder& c, const RenderTarget& i, const Params& p, const GpuAssetCache& a,
                   const RenderFrame& f, PassUniforms& u, AuxTextures& x) {
    ai_prepare(e, c, i, p, a, f, u, x, false);
}

}  // namespace

const Tool kRestore{"restore", "t_ai_result", "retouch/ai_result.glsl", kSlots, nullptr, plain_prepare, no_amount};
const Tool kAiDenoise{"aidenoise", "t_ai_result", "retouch/ai_result.glsl", kSlots, nullptr, denoise_prepare, no_amount};
const Tool kAiSharpen{"aisharpen", "t_ai_result", "retouch/ai_result.glsl", kSlots, nullptr, plain_prepare, no_amount};

}  // namespace vantorel::engine::develop
