#pragma once

// Steps the still and the video renderer share.

#include <cstdint>
#include <utility>

#include "vantorel/ai/context.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/asset_refs.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::ui::export_queue {

// What becomes of an AI plane or the face landmarks that cannot be made.
enum class AiFailures : std::uint8_t {
    Logged,  // a still: one warning each
    Silent,  // a video frame: the plane of an earlier frame stays in use
};

// Makes the AI planes and face landmarks `refs` asks for from the picture into the cache: each
// plane kind's model run once (a run that serves several kinds fills them all), the planes uploaded
// grey, replacing those already there; the landmarks replaced, and cleared when they fail.
void make_ai_inputs(engine::Engine& engine, const engine::AssetRefs& refs, const codecs::Picture& picture,
                    const ai::AiContext& ai, engine::GpuAssetCache& cache, AiFailures failures);

// The output size of a render from a source texture of width x height: the crop's kept width and
// height of the upright picture (an odd number of quarter turns swaps the sides), each side at
// least 1 and saturated to 32 bits.
std::pair<std::uint32_t, std::uint32_t> render_size(std::uint32_t width, std::uint32_t height,
                                                    const Geometry& geometry);

}  // namespace vantorel::ui::export_queue
