#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"

// The develop tools that have a file of their own: each gives its case of the tool uniforms, the
// auxiliary textures of its single pass and that pass.
namespace vantorel::engine::develop {

// The textures a tool's pass samples as t_aux1..3. Pooled ones go back to the engine's pool after
// the pass; the others are released.
struct AuxTextures {
    std::array<std::optional<RenderTarget>, 3> slots;
    std::array<bool, 3> pooled{true, true, true};
};

struct Tool {
    std::string_view id;
    std::string_view label;   // of its single pass
    std::string_view shader;  // the pass source under shaders/
    // Its case of `PassUniforms::for_tool` after the shared frame; null: the default case.
    void (*uniforms)(const json::Object& params, PassUniforms& u);
    // Makes the pass's auxiliary textures and amends the block; null: none.
    void (*prepare)(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Edit& edit,
                    const GpuAssetCache& assets, PassUniforms& u, AuxTextures& aux);
};

// A second handle on a texture the tool does not own (an asset or a plane of the cache), for a
// slot that is not pooled.
inline RenderTarget borrowed(const RenderTarget& t) { return {t.texture, t.view, t.width, t.height, t.format}; }

extern const Tool kLight;
extern const Tool kBalance;
extern const Tool kCurves;
extern const Tool kColor;
extern const Tool kHsl;
extern const Tool kGrade;
extern const Tool kToning;
extern const Tool kBw;
extern const Tool kHarmony;
extern const Tool kVignette;
extern const Tool kMatte;
extern const Tool kGrain;
extern const Tool kLut;
extern const Tool kFilm;
extern const Tool kOverlay;

// The tool of that id, or null.
const Tool* find(std::string_view id);

}  // namespace vantorel::engine::develop
