#include "vantorel/ai/portrait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "photos.hpp"
#include "runtime_required.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/ai/refine.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

using vantorel::AiTarget;
using vantorel::ai::AiContext;
using vantorel::ai::GrayMask;
using vantorel::codecs::Picture;
namespace faces = vantorel::ai::faces;
namespace refine = vantorel::ai::refine;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;

namespace {

// Planes are row-major with one byte per pixel; x must be below width and y below height.
std::uint8_t at(const GrayMask& plane, std::size_t x, std::size_t y) { return plane.pixels[y * plane.width + x]; }

}  // namespace

TEST(PortraitMasks, WithoutFacesOneRunGivesAllFourParts) {
    REQUIRE_RUNTIME();
    TempDir dir;
    // The stand-in calls every pixel an eye.
    copy_stand_in("face_parsing_eyes.onnx", dir.path(), "face-parsing.onnx");
    // No face-detect.onnx was copied, so this is the case without face crops.
    auto planes = vantorel::ai::portrait_masks(AiContext{dir.path(), true, {}}, flat_photo(300, 200, 180, 140, 120));
    ASSERT_TRUE(planes) << planes.error().message();
    ASSERT_EQ(planes->size(), 4u);
    for (AiTarget target : {AiTarget::Skin, AiTarget::Eyes, AiTarget::Lips, AiTarget::Hair}) {
        const GrayMask& plane = planes->at(target);
        EXPECT_EQ(plane.width, 300u);
        EXPECT_EQ(plane.height, 200u);
        EXPECT_EQ(plane.pixels.size(), 300u * 200u);
        // Eyes must be full everywhere and the other three parts empty, near the corner as well as
        // in the middle.
        std::uint8_t expected = target == AiTarget::Eyes ? 255 : 0;
        EXPECT_NEAR(at(plane, 150, 100), expected, 1) << vantorel::name_of(target);
        EXPECT_NEAR(at(plane, 3, 3), expected, 1) << vantorel::name_of(target);
    }
}

TEST(PortraitMasks, AFacesCropGivesEyesOnlyThereAndTheWholePictureSkin) {
    REQUIRE_RUNTIME();
    TempDir dir;
    copy_stand_in("face_parsing_eyes.onnx", dir.path(), "face-parsing.onnx");
    // One 64 px face at (176, 144) of a 640 x 640 picture: its crop is (118, 95, 180, 180).
    copy_stand_in("face_detect_one.onnx", dir.path(), "face-detect.onnx");
    auto planes = vantorel::ai::portrait_masks(AiContext{dir.path(), true, {}}, flat_photo(640, 640, 180, 140, 120));
    ASSERT_TRUE(planes) << planes.error().message();
    const GrayMask& eyes = planes->at(AiTarget::Eyes);
    // (208, 185) is the centre of the crop: 118 + 90 and 95 + 90. The next point is 7 px and 5 px
    // inside its top left corner, while (110, 185) is 8 px left of its edge.
    EXPECT_NEAR(at(eyes, 208, 185), 255, 1);
    EXPECT_NEAR(at(eyes, 125, 100), 255, 1);
    EXPECT_EQ(at(eyes, 500, 500), 0);
    EXPECT_EQ(at(eyes, 50, 50), 0);
    EXPECT_EQ(at(eyes, 110, 185), 0);
    EXPECT_EQ(at(planes->at(AiTarget::Skin), 208, 185), 0);
}

TEST(PortraitMasks, TheEdgeOfAFaceCropIsSmoothedAtRadiusSevenOn2048Pixels) {
    REQUIRE_RUNTIME();
    TempDir dir;
    copy_stand_in("face_parsing_eyes.onnx", dir.path(), "face-parsing.onnx");
    copy_stand_in("face_detect_one.onnx", dir.path(), "face-detect.onnx");
    const AiContext context{dir.path(), true, {}};
    const Picture photo = flat_photo(4000, 3000, 90, 90, 90);
    auto planes = vantorel::ai::portrait_masks(context, photo);
    ASSERT_TRUE(planes) << planes.error().message();
    const GrayMask& eyes = planes->at(AiTarget::Eyes);
    // The longer side is brought to 2048: 3000 * 2048 / 4000 = 1536. The buffers below rely on
    // these sizes.
    ASSERT_EQ(eyes.width, 2048u);
    ASSERT_EQ(eyes.height, 1536u);

    // Before the filter the eyes are 1 inside the face crops and 0 elsewhere; the flat guide leaves
    // the filter a plain smoothing whose width shows the radius.
    auto found = faces::find_faces(context, photo, false);
    ASSERT_TRUE(found) << found.error().message();
    std::vector<std::array<float, 4>> boxes;
    for (const auto& face : *found) boxes.push_back(face.box);
    std::vector<float> unfiltered(2048 * 1536, 0.0f);
    // Crops are filled with 1 rather than added, so overlapping ones form a plain union.
    for (const auto& crop : vantorel::ai::portrait::face_crops(boxes, 2048, 1536))
        for (std::size_t y = crop.top; y < crop.top + crop.height; ++y)
            std::fill_n(unfiltered.begin() + static_cast<std::ptrdiff_t>(y * 2048 + crop.left), crop.width, 1.0f);
    const auto guide = vantorel::ai::mask_rgb_image(photo);
    // Filters the hard-edged crops with the given radius and returns the greatest byte difference
    // from the real eye plane.
    auto largest_difference = [&](float radius) {
        GrayMask expected = refine::to_gray_mask(refine::guided_filter(guide, unfiltered, radius, 0.0001f, 2), 2048, 1536);
        int largest = 0;
        for (std::size_t i = 0; i < expected.pixels.size(); ++i)
            largest = std::max(largest, std::abs(int{expected.pixels[i]} - int{eyes.pixels[i]}));
        return largest;
    };
    EXPECT_LE(largest_difference(7), 1);
    // Radii 7 and 8 share the reduced grid and box radius; 6 and 9 do not.
    EXPECT_GT(largest_difference(6), 10);
    // At step 2, radii 7 and 8 both reduce to a box radius of 4, while 6 gives 3 and 9 gives 5. A
    // radius off by that much must show clearly at the crop edge.
    EXPECT_GT(largest_difference(9), 10);
}

TEST(PortraitMasks, PlanesHaveTheSizeOfTheMaskPicture) {
    REQUIRE_RUNTIME();
    TempDir dir;
    copy_stand_in("face_parsing_eyes.onnx", dir.path(), "face-parsing.onnx");
    auto planes = vantorel::ai::portrait_masks(AiContext{dir.path(), true, {}}, flat_photo(4000, 3000, 90, 90, 90));
    ASSERT_TRUE(planes) << planes.error().message();
    EXPECT_EQ(planes->at(AiTarget::Hair).width, 2048u);
    EXPECT_EQ(planes->at(AiTarget::Hair).height, 1536u);
}
