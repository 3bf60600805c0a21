/*
 * Turns two lists of brush strokes into blurred mask planes for one shader pass with a single
 * strength. The idle test and the prepare step read the same two lists, so the tool works only
 * with a nonzero amount and at least one stroke.
 */
#include <algorithm>
#include <vector>

#include "tools/tool.hpp"
#include "vantorel/engine/assets_gpu.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount")};

void dodgeburn_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

bool dodgeburn_idle(const Params& p) {
    return p.number("amount") == 0.0f ||
           (strokes_param(p.values(), "light").empty() && strokes_param(p.values(), "dark").empty());
}

// The light (t_aux1) and dark (t_aux2) strokes as planes feathered by a tenth of the mean brush
// diameter.
void dodgeburn_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                       const GpuAssetCache&, const RenderFrame&, PassUniforms&, AuxTextures& aux) {
    const std::array planes{strokes_param(p.values(), "light"), strokes_param(p.values(), "dark")};
    float sizes = 0.0f;
    std::size_t count = 0;
    for (const std::vector<Stroke>& strokes : planes)
        for (const Stroke& stroke : strokes) {
            sizes += stroke.size;
            ++count;
        }
    // One mean over both lists, so light and dark share the same feathering.
    const float mean = count ? sizes / static_cast<float>(count) : 0.0f;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        // An empty list leaves its slot unset; dark strokes alone still go to slot 1.
        if (planes[i].empty()) continue;
        const RenderTarget plane = engine.plane_texture(planes[i], input.width, input.height);
        // Sizes 0.04 and 0.06 average 0.05, which on a plane 2000 pixels long gives a sigma of 10.
        const float sigma = std::max(0.1f * static_cast<float>(std::max(plane.width, plane.height)) * mean, 0.5f);
        aux.slots[i] = engine.blur(encoder, plane, sigma);
    }
}

}  // namespace

const Tool kDodgeburn{"dodgeburn", "t_dodgeburn", "detail/dodgeburn.glsl", kSlots, dodgeburn_uniforms,
                      dodgeburn_prepare, dodgeburn_idle};

}  // namespace vantorel::engine::develop
