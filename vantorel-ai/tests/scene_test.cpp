/*
 * Runs the scene model on a two-colour picture and checks the target planes that come back, then
 * tests on plain arrays the step that derives plants and ground from mountain. The model tests
 * copy a small ONNX file into a temporary folder under the file name the code looks up, and hand
 * that folder over in an AiContext. In the first test the ungated planes serve as the reference
 * for the later runs, so its steps depend on their order. The last test loads no model: it fills
 * the 512 x 512 planes by hand.
 */
#include "vantorel/ai/scene.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "runtime_required.hpp"
#include "vantorel/ai/depth.hpp"
#include "vantorel/ai/dispatch.hpp"
#include "vantorel/ai/refine.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace fs = std::filesystem;
namespace scene = vantorel::ai::scene;
using vantorel::AiTarget;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::ai::MaskPlanes;
using vantorel::codecs::Picture;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;

namespace {

// The depth plane is left out on purpose: it appears in the result only with a working depth
// model, while these eight are expected from the scene model alone.
const AiTarget kSceneTargets[] = {AiTarget::Sky,      AiTarget::Person,   AiTarget::Water,  AiTarget::Plants,
                                  AiTarget::Building, AiTarget::Vehicle,  AiTarget::Mountain, AiTarget::Ground};

// Blue on the left, red on the right.
Picture blue_and_red(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Integer division puts the border at width / 2: for width 1000, columns 0 to 499 are
            // blue and 500 to 999 red, so x = 250 and x = 750 lie well inside their halves.
            bool blue = x < width / 2;
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(blue ? 20 : 230), 30,
                                       static_cast<std::uint8_t>(blue ? 235 : 25), 255});
        }
    return *Picture::from_srgb8(width, height, bytes);
}

std::uint8_t at(const MaskPlanes& planes, AiTarget target, std::uint32_t x, std::uint32_t y) {
    const auto& plane = planes.at(target);
    // The row offset is computed in std::size_t, so large planes do not overflow 32 bits. The
    // plane's own width is the stride, not the photo's, because the planes can be smaller than the
    // photo.
    return plane.pixels[std::size_t{y} * plane.width + x];
}

}  // namespace

TEST(SceneMasks, EveryTargetFromOneRunGatedByDistanceWhenTheDepthModelIsThere) {
    REQUIRE_RUNTIME();
    TempDir dir;
    copy_stand_in("scene_blue_sky.onnx", dir.path(), "pp-mobileseg-base.onnx");
    AiContext context{dir.path(), true, {}};
    Picture photo = blue_and_red(1000, 500);

    auto plain = scene::scene_masks(context, photo);
    ASSERT_TRUE(plain) << plain.error().message();
    EXPECT_EQ(plain->size(), 8u);
    for (AiTarget target : kSceneTargets) {
        ASSERT_TRUE(plain->contains(target)) << vantorel::name_of(target);
        EXPECT_EQ(plain->at(target).width, 1000u);
        EXPECT_EQ(plain->at(target).height, 500u);
        EXPECT_EQ(plain->at(target).pixels.size(), 1000u * 500u);
        // Where class 5 (no target) wins every plane is low; sky alone is high where blue dominates.
        EXPECT_LT(at(*plain, target, 750, 250), 30) << vantorel::name_of(target);
        if (target == AiTarget::Sky)
            EXPECT_GT(at(*plain, target, 250, 250), 220);
        else
            EXPECT_LT(at(*plain, target, 250, 250), 30) << vantorel::name_of(target);
    }
    // Asking for one target must give the full set of planes, equal to the direct call's, not just
    // the ground plane.
    auto by_ground = vantorel::ai::masks_for_target(context, AiTarget::Ground, photo);
    ASSERT_TRUE(by_ground);
    EXPECT_EQ(*by_ground, *plain);

    // The depth stand-in finds the blue half nearer: the sky there is gated away.
    copy_stand_in("depth_mean.onnx", dir.path(), "depth-small.onnx");
    // The context is the same object as before. The new file in its folder is enough to change the
    // result, so the depth model's presence must not be remembered from the first call.
    auto gated = scene::scene_masks(context, photo);
    ASSERT_TRUE(gated) << gated.error().message();
    ASSERT_TRUE(gated->contains(AiTarget::Depth));
    EXPECT_EQ(gated->at(AiTarget::Depth), *vantorel::ai::depth_mask(context, photo));
    // The same pixel was above 220 without the depth model. Depth 0 means near, and a near pixel
    // cannot be sky.
    EXPECT_EQ(at(*gated, AiTarget::Sky, 250, 250), 0);
    EXPECT_EQ(at(*gated, AiTarget::Depth, 3, 3), 0);

    // A damaged depth model only leaves the distance out (another folder: sessions stay cached).
    TempDir damaged;
    copy_stand_in("scene_blue_sky.onnx", damaged.path(), "pp-mobileseg-base.onnx");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before scene_masks looks at it.
    std::ofstream(damaged / "depth-small.onnx") << "damaged";
    auto without = scene::scene_masks(AiContext{damaged.path(), true, {}}, photo);
    ASSERT_TRUE(without) << without.error().message();
    EXPECT_EQ(*without, *plain);
}

TEST(SceneMasks, PlanesHaveTheSizeOfTheMaskPicture) {
    REQUIRE_RUNTIME();
    TempDir dir;
    copy_stand_in("scene_blue_sky.onnx", dir.path(), "pp-mobileseg-base.onnx");
    auto planes = scene::scene_masks(AiContext{dir.path(), true, {}}, blue_and_red(6000, 4000));
    ASSERT_TRUE(planes) << planes.error().message();
    for (AiTarget target : kSceneTargets) {
        // The long side is limited to 2048 and the other follows the ratio: 4000 * 2048 / 6000 =
        // 1365.3, which gives 1365.
        EXPECT_EQ(planes->at(target).width, 2048u);
        EXPECT_EQ(planes->at(target).height, 1365u);
    }
}

TEST(SceneMasks, AShortOutputIsARuntimeError) {
    REQUIRE_RUNTIME();
    TempDir dir;
    copy_stand_in("scene_short.onnx", dir.path(), "pp-mobileseg-base.onnx");
    auto planes = scene::scene_masks(AiContext{dir.path(), true, {}}, blue_and_red(40, 30));
    ASSERT_FALSE(planes);
    // Compares the whole error, so a change in either its kind or its wording fails here.
    EXPECT_EQ(planes.error(), AiError::runtime("model gave 1 values, expected 39321600"));
}

TEST(SplitPlantsAndGround, DarkGreenMountainsGrowPlantsAndNearOnesGround) {
    struct Case {
        const char* what;
        float mountain, sky;
        std::array<float, 3> colour;
        std::optional<float> depth;
        float plants, ground;  // expected
    };
    // Dark green: luma 0.231, G - R 0.25, G - B 0.2, so u = 1.
    const std::array<float, 3> green{0.1f, 0.35f, 0.15f};
    const std::array<float, 3> grey{0.5f, 0.5f, 0.5f};
    const Case cases[] = {
        {"dark green mountain", 0.6f, 0.0f, green, std::nullopt, 0.6f, 0.0f},
        {"near dark green mountain", 0.6f, 0.0f, green, 0.0f, 0.6f, 0.6f * 0.35f},
        {"far dark green mountain", 0.6f, 0.0f, green, 1.0f, 0.6f, 0.0f},
        {"near grey mountain", 0.6f, 0.0f, grey, 0.0f, 0.0f, 0.6f},
        {"under the sky", 0.6f, 0.5f, green, 0.0f, 0.0f, 0.0f},
        {"too little mountain", 0.2f, 0.0f, green, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        scene::ScenePlanes planes;
        for (AiTarget target : kSceneTargets) planes[target].assign(512 * 512, 0.0f);
        std::fill(planes[AiTarget::Mountain].begin(), planes[AiTarget::Mountain].end(), c.mountain);
        std::fill(planes[AiTarget::Sky].begin(), planes[AiTarget::Sky].end(), c.sky);
        std::vector<float> colour;
        for (int i = 0; i < 512 * 512; ++i) colour.insert(colour.end(), c.colour.begin(), c.colour.end());
        // Without a depth the vector holds zeros, which would mean near. The call below therefore
        // passes nullopt in that case, and the first row expects no ground where the second, with
        // a real depth of 0, expects 0.6 * 0.35 = 0.21.
        std::vector<float> depth(512 * 512, c.depth.value_or(0.0f));
        scene::split_plants_and_ground(planes, colour,
                                       c.depth ? std::optional<std::span<const float>>(depth) : std::nullopt);
        // The planes are uniform, so one index stands for the whole plane.
        EXPECT_NEAR(planes[AiTarget::Plants][1000], c.plants, 1e-6f) << c.what;
        EXPECT_NEAR(planes[AiTarget::Ground][1000], c.ground, 1e-6f) << c.what;
        // Plants and ground are derived from the mountain plane, which itself must come out
        // unchanged, hence the exact comparison.
        EXPECT_EQ(planes[AiTarget::Mountain][1000], c.mountain) << c.what;
    }
}
