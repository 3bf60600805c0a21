/*
 * Picks the model run that serves a mask target and returns its planes. The target's code indexes
 * a table of runs, and one run can serve several targets. The scene and portrait runs aren't told
 * which target was asked for, so a request for sky starts the same run as one for water.
 */
#include "vantorel/ai/dispatch.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "vantorel/ai/depth.hpp"
#include "vantorel/ai/portrait.hpp"
#include "vantorel/ai/scene.hpp"
#include "vantorel/ai/subject.hpp"

namespace vantorel::ai {

namespace {

enum class MaskRun : std::uint8_t { Depth, Subject, Scene, Portrait, None };

// The run of each target, in code order.
constexpr std::array<MaskRun, 15> kRunOfTarget{
    MaskRun::Depth,    // depth
    MaskRun::Subject,  // subject
    MaskRun::Scene,    // sky
    MaskRun::Scene,    // person
    MaskRun::Portrait, // skin
    MaskRun::Scene,    // water
    MaskRun::Scene,    // plants
    MaskRun::Scene,    // building
    MaskRun::Scene,    // vehicle
    MaskRun::Scene,    // mountain
    MaskRun::Scene,    // ground
    MaskRun::None,     // landmarks: the face-landmark operation serves it, not a plane
    MaskRun::Portrait, // hair
    MaskRun::Portrait, // eyes
    MaskRun::Portrait, // lips
};
// Stops the build when a target is added without a run. It compares sizes only, so a reordered
// enum needs the table reordered by hand.
static_assert(kRunOfTarget.size() == EnumNames<AiTarget>::names.size());

// Files a lone mask under its target, so that one-mask runs return the same type as the others; an
// error passes through unchanged.
std::expected<MaskPlanes, AiError> single_plane(AiTarget target, std::expected<GrayMask, AiError> plane) {
    if (!plane) return std::unexpected(plane.error());
    MaskPlanes planes;
    planes.insert_or_assign(target, std::move(*plane));
    return planes;
}

}  // namespace

std::expected<MaskPlanes, AiError> masks_for_target(const AiContext& context, AiTarget target,
                                                    const codecs::Picture& photo) {
    auto code = static_cast<std::size_t>(target);
    // A code past the table's end counts as None, which yields an empty set of planes and no
    // error. Code 4, skin, gives Portrait.
    MaskRun run = code < kRunOfTarget.size() ? kRunOfTarget[code] : MaskRun::None;
    switch (run) {
        case MaskRun::Depth: return single_plane(AiTarget::Depth, depth_mask(context, photo));
        case MaskRun::Subject: return single_plane(AiTarget::Subject, subject_mask(context, photo));
        case MaskRun::Scene: return scene::scene_masks(context, photo);
        case MaskRun::Portrait: return portrait_masks(context, photo);
        case MaskRun::None: break;
    }
    return MaskPlanes{};
}

}  // namespace vantorel::ai
