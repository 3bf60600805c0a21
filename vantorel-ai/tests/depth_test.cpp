#include "vantorel/ai/depth.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime_required.hpp"
#include "vantorel/ai/dispatch.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

using vantorel::AiTarget;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::ai::GrayMask;
using vantorel::codecs::Picture;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;

namespace {

// Grey levels by column: the first `dark` columns black, the rest white.
Picture halves(std::uint32_t width, std::uint32_t height, std::uint32_t dark) {
    // Everything starts at 255, alpha included, and only the colour bytes of the dark columns are
    // cleared. With dark at 0 the photo is all white.
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4, 255);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < dark; ++x)
            for (int c = 0; c < 3; ++c) bytes[(std::size_t{y} * width + x) * 4 + c] = 0;
    return *Picture::from_srgb8(width, height, bytes);
}

// Opaque and different in both directions, with the channels 50 apart; values wrap at 256, so
// large photos contain many sharp steps.
Picture gradient(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4, 255);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                bytes[(std::size_t{y} * width + x) * 4 + c] = static_cast<std::uint8_t>((x * 7 + y * 3 + c * 50) % 256);
    return *Picture::from_srgb8(width, height, bytes);
}

// Owns the temporary folder that its contexts point to, so it has to outlive every call made with
// them.
struct DepthFolder {
    TempDir dir;
    explicit DepthFolder(const char* stand_in) { copy_stand_in(stand_in, dir.path(), "depth-small.onnx"); }
    AiContext context() const { return {dir.path(), true, {}}; }
};

}  // namespace

TEST(DepthMask, ThePlaneHasTheModelsGridOfWholePatches) {
    REQUIRE_RUNTIME();
    DepthFolder folder("depth_mean.onnx");
    struct Case {
        std::uint32_t width, height, plane_width, plane_height;
    };
    // 4000 x 3000 is copied at 518 x 389: 37 and 27 patches of 14.
    const Case cases[] = {{4000, 3000, 518, 378}, {10, 5, 14, 14}, {300, 200, 294, 196}, {3000, 4000, 378, 518}};
    // Sides are cut down to whole patches but never below one: 300 x 200 gives 21 x 14 patches, or
    // 294 x 196, and 10 x 5 is raised to 14 x 14. The last case is the first one turned, so the
    // limit applies to the longer side.
    for (const Case& c : cases) {
        auto plane = vantorel::ai::depth_mask(folder.context(), gradient(c.width, c.height));
        ASSERT_TRUE(plane) << plane.error().message();
        EXPECT_EQ(plane->width, c.plane_width) << c.width << "x" << c.height;
        EXPECT_EQ(plane->height, c.plane_height) << c.width << "x" << c.height;
        EXPECT_EQ(plane->pixels.size(), std::size_t{c.plane_width} * c.plane_height);
    }
}

TEST(DepthMask, TheLargestOutputIsNearestAndTheSmallestFarthest) {
    REQUIRE_RUNTIME();
    DepthFolder folder("depth_mean.onnx");
    // Bright columns give the largest channel mean: they are the near part.
    auto plane = vantorel::ai::depth_mask(folder.context(), halves(28, 14, 14));
    ASSERT_TRUE(plane) << plane.error().message();
    // 28 x 14 is already two whole patches, so nothing is resampled and the edge at column 14
    // stays sharp. The black half has the smallest output and becomes 255, the white half becomes
    // 0.
    GrayMask expected{{}, 28, 14};
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 28; ++x) expected.pixels.push_back(x < 14 ? 255 : 0);
    EXPECT_EQ(*plane, expected);

    // An output of one value everywhere is all far.
    auto flat = vantorel::ai::depth_mask(folder.context(), halves(20, 30, 0));
    ASSERT_TRUE(flat);
    // A 20 x 30 photo gives a 14 x 28 plane. Its smallest and largest outputs are equal, so there
    // is no range to scale by and the result is fixed at 255.
    EXPECT_EQ(flat->pixels, std::vector<std::uint8_t>(14 * 28, 255));
}

TEST(DepthMask, ScalingOrOffsettingTheOutputChangesNothing) {
    REQUIRE_RUNTIME();
    // Scaling by the smallest and largest output cancels a factor and an offset: with 3x + 5 the 5
    // drops out of each difference and the 3 out of their quotient.
    DepthFolder mean("depth_mean.onnx");
    DepthFolder scaled("depth_scaled.onnx");
    Picture photo = gradient(640, 480);
    auto plain = vantorel::ai::depth_mask(mean.context(), photo);
    auto changed = vantorel::ai::depth_mask(scaled.context(), photo);
    ASSERT_TRUE(plain && changed);
    ASSERT_EQ(plain->pixels.size(), changed->pixels.size());
    for (std::size_t i = 0; i < plain->pixels.size(); ++i)
        ASSERT_NEAR(plain->pixels[i], changed->pixels[i], 1) << i;  // float rounding of 3x + 5
}

TEST(DepthMask, AShortOutputIsARuntimeError) {
    REQUIRE_RUNTIME();
    DepthFolder folder("depth_short.onnx");
    auto plane = vantorel::ai::depth_mask(folder.context(), gradient(30, 20));
    ASSERT_FALSE(plane);
    // The expected count follows from the photo: 30 x 20 is cut to 28 x 14, which is 392 values.
    EXPECT_EQ(plane.error(), AiError::runtime("model gave 1 values, expected 392"));
}

TEST(DepthMask, TheDispatcherGivesTheDepthPlane) {
    REQUIRE_RUNTIME();
    DepthFolder folder("depth_mean.onnx");
    Picture photo = gradient(100, 60);
    auto planes = vantorel::ai::masks_for_target(folder.context(), AiTarget::Depth, photo);
    ASSERT_TRUE(planes) << planes.error().message();
    ASSERT_EQ(planes->size(), 1u);
    // The dispatcher must return this one plane under its own target, equal to what a direct call
    // gives for the same photo.
    EXPECT_EQ(planes->at(AiTarget::Depth), *vantorel::ai::depth_mask(folder.context(), photo));
}
