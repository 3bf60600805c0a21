/*
 * Prepares what a recipe needs from AI models for the GPU and works out how large the rendered
 * output is. make_ai_inputs runs the mask models and the face finder on a picture and writes the
 * results into a cache owned by the caller, so planes left by one call can serve the next.
 * render_size uses no shared state: it applies the turn and the crop to the texture's size and
 * clamps both sides.
 */
#include "export/render_steps.hpp"

#include <cmath>
#include <limits>
#include <set>

#include <spdlog/spdlog.h>

#include "vantorel/ai/dispatch.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/contract/ai_target.hpp"
#include "vantorel/contract/log.hpp"

namespace vantorel::ui::export_queue {

namespace {

std::uint32_t saturate(float v) {
    // Written as a negated test so that NaN, which fails the comparison, also ends up as 1.
    if (!(v >= 1.0f)) return 1;
    // As a float this constant is 4294967296, so values that would overflow the cast are caught
    // here first.
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

}  // namespace

void make_ai_inputs(engine::Engine& engine, const engine::AssetRefs& refs, const codecs::Picture& picture,
                    const ai::AiContext& ai, engine::GpuAssetCache& cache, AiFailures failures) {
    const bool logged = failures == AiFailures::Logged;
    const auto logger = [] { return log::get("vantorel_ui::export_queue"); };
    std::set<std::uint8_t> made;
    for (const std::uint8_t code : refs.planes) {
        // One run can fill several codes, and those need no second run. A code whose run failed is
        // not recorded in the set.
        if (made.contains(code)) continue;
        const auto target = static_cast<AiTarget>(code);
        auto planes = ai::masks_for_target(ai, target, picture);
        if (!planes) {
            if (logged)
                logger()->warn("export: {}, map not made, tools that use it fall back: {}", label_of(target),
                               planes.error().message());
            continue;
        }
        for (const auto& [plane_target, plane] : *planes) {
            const auto plane_code = static_cast<std::uint8_t>(plane_target);
            cache.planes.insert_or_assign(plane_code, engine.upload_gray8(plane.width, plane.height, plane.pixels));
            made.insert(plane_code);
        }
    }
    if (refs.landmarks) {
        auto faces = ai::faces::face_landmarks(ai, picture);
        std::vector<engine::GpuAssetCache::Face> list;
        if (faces) {
            for (const auto& face : *faces) list.push_back(face.points);
        } else if (logged) {
            logger()->warn("export: faces not found, Face retouch skipped: {}", faces.error().message());
        }
        // Assigned on failure too: the empty list keeps the landmarks of an earlier picture from
        // being used.
        cache.faces = std::move(list);
    }
}

std::pair<std::uint32_t, std::uint32_t> render_size(std::uint32_t width, std::uint32_t height,
                                                    const Geometry& geometry) {
    // 6000 x 4000 with quarter 1 gives w = 4000 and h = 6000; a crop of 0.5 by 1 then returns 2000
    // x 6000.
    const bool odd = geometry.quarter % 2 == 1;
    const float w = static_cast<float>(odd ? height : width);
    const float h = static_cast<float>(odd ? width : height);
    return {saturate(std::round(w * geometry.crop[2])), saturate(std::round(h * geometry.crop[3]))};
}

}  // namespace vantorel::ui::export_queue
