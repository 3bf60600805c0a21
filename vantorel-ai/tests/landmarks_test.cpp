#include "vantorel/ai/face_mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "photos.hpp"
#include "runtime_required.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace faces = vantorel::ai::faces;
namespace face_mesh = vantorel::ai::face_mesh;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;

namespace {

// Owns the folder its context points to, so it has to outlive the calls made with that context.
// Both models are copied under fixed names, so a test changes the behaviour by choosing the source
// files alone.
struct LandmarkModels {
    TempDir dir;
    LandmarkModels(const char* detector, const char* mesh) {
        copy_stand_in(detector, dir.path(), "face-detect.onnx");
        copy_stand_in(mesh, dir.path(), "face-landmarks.onnx");
    }
    // The true marks the runtime as ready, so only call this after REQUIRE_RUNTIME.
    AiContext context() const { return {dir.path(), true, {}}; }
};

}  // namespace

TEST(FaceLandmarks, TwoRunsThroughCropsAlongTheEyeLine) {
    REQUIRE_RUNTIME();
    LandmarkModels models("face_detect_one.onnx", "face_mesh_sure.onnx");
    auto found = faces::face_landmarks(models.context(), flat_photo(640, 640, 120, 100, 90));
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_EQ(found->size(), 1u);
    const auto& points = (*found)[0].points;
    ASSERT_EQ(points.size(), 478u);
    // The face (176, 144, 64 x 64) gives a first crop of 96 px at (160, 128): the stand-in's square
    // 64..192 lands on 184..232 x 152..200; the refined crop of 72 px around it at (172, 140).
    auto expect_point = [&](std::size_t i, float crop_x, float crop_y) {
        // A crop of 72 px read at 256 steps gives 72 / 256 = 0.28125 px a step. Point 0 at crop
        // (64, 64) lands on 0.28125 x 64 + 172 = 190 across and 158 down.
        EXPECT_NEAR(points[i][0] * 640, 0.28125f * crop_x + 172, 1e-3f) << i;
        EXPECT_NEAR(points[i][1] * 640, 0.28125f * crop_y + 140, 1e-3f) << i;
    };
    expect_point(0, 64, 64);
    expect_point(1, 192, 64);
    expect_point(3, 192, 192);
    expect_point(33, 64, 128);
}

// A face whose mesh score is too low is left out of the list, and the call still succeeds with an
// empty result instead of an error.
TEST(FaceLandmarks, UnsureFacesAreSkippedAndAtMost24Faces) {
    REQUIRE_RUNTIME();
    LandmarkModels unsure("face_detect_one.onnx", "face_mesh_unsure.onnx");
    auto none = faces::face_landmarks(unsure.context(), flat_photo(640, 640, 120, 100, 90));
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_TRUE(none->empty());

    LandmarkModels crowd("face_detect_thirty.onnx", "face_mesh_sure.onnx");
    auto image = faces::rgb_image(flat_photo(640, 640, 120, 100, 90));
    // Detection is checked on its own first: it gives all 30 faces, so the 24 further down come
    // from a limit in face_landmarks and not from the detector.
    auto detected = faces::detect_faces(crowd.context(), image);
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected->size(), 30u);
    auto landmarks = faces::face_landmarks(crowd.context(), flat_photo(640, 640, 120, 100, 90));
    ASSERT_TRUE(landmarks) << landmarks.error().message();
    EXPECT_EQ(landmarks->size(), 24u);
}

TEST(FaceLandmarks, ARefinedScoreBelowOneHalfKeepsTheFirstRunsPoints) {
    REQUIRE_RUNTIME();
    // The stand-in scores 1.3 - the crop's mean. The face (176, 144, 64 x 64) gives a first crop of
    // 96 px at (160, 128) and a refined one of 72 px at (172, 140) (see above). White exactly on the
    // refined crop: the first scores 1.3 - 0.5625, the refined 0.3. All black: both sure.
    struct Case {
        bool white_refined_crop;
        float scale, left, top;  // the crop whose points are kept
    };
    // The first case keeps the first run's points (96 / 256 = 0.375 px a step), the second the
    // refined ones. White covers 72 x 72 of the 96 x 96 px, a mean of 5184 / 9216 = 0.5625, so the
    // first score is 0.7375 and passes one half while the refined 0.3 does not.
    for (const Case& c : {Case{true, 0.375f, 160, 128}, Case{false, 0.28125f, 172, 140}}) {
        LandmarkModels models("face_detect_one.onnx", "face_mesh_dark.onnx");
        std::vector<std::uint8_t> bytes(640 * 640 * 4, 0);
        for (std::size_t i = 0; i < 640 * 640; ++i) {
            std::size_t x = i % 640, y = i / 640;
            // Only the three colour bytes turn white; alpha is set to 255 for every pixel below.
            if (c.white_refined_crop && x >= 172 && x < 244 && y >= 140 && y < 212) std::fill_n(&bytes[i * 4], 3, 255);
            bytes[i * 4 + 3] = 255;
        }
        auto found = faces::face_landmarks(models.context(), *vantorel::codecs::Picture::from_srgb8(640, 640, bytes));
        ASSERT_TRUE(found) << found.error().message();
        ASSERT_EQ(found->size(), 1u);
        const auto& points = (*found)[0].points;
        ASSERT_EQ(points.size(), 478u);
        for (auto [i, crop_x, crop_y] : {std::tuple{0, 64.0f, 64.0f}, {3, 192.0f, 192.0f}, {263, 192.0f, 128.0f}}) {
            EXPECT_NEAR(points[i][0] * 640, c.scale * crop_x + c.left, 1e-3f) << i << " " << c.white_refined_crop;
            EXPECT_NEAR(points[i][1] * 640, c.scale * crop_y + c.top, 1e-3f) << i << " " << c.white_refined_crop;
        }
    }
}

TEST(RunMesh, ScoresOutsideZeroToOneAreSquashedAndShortMeshesRefused) {
    REQUIRE_RUNTIME();
    auto image = faces::rgb_image(flat_photo(64, 64, 10, 20, 30));
    struct Case {
        const char* mesh;
        float score;
    };
    // The first model's score lies outside 0 to 1 and is put through the logistic function, 1 / (1
    // + e^-3) = 0.9526. The second one's 0.8 is already in range and must come back unchanged.
    for (const Case& c : {Case{"face_mesh_sure.onnx", 1.0f / (1.0f + std::exp(-3.0f))}, Case{"face_mesh_likely.onnx", 0.8f}}) {
        LandmarkModels models("face_detect_one.onnx", c.mesh);
        auto run = face_mesh::run_mesh(models.context(), image, {1, 0, 0, 0});
        ASSERT_TRUE(run) << run.error().message();
        EXPECT_NEAR(run->score, c.score, 1e-6f) << c.mesh;
        EXPECT_EQ(run->points.size(), 478u);
    }
    EXPECT_NEAR(1.0f / (1.0f + std::exp(-3.0f)), 0.9526f, 1e-4f);
    LandmarkModels short_mesh("face_detect_one.onnx", "face_mesh_short.onnx");
    auto refused = face_mesh::run_mesh(short_mesh.context(), image, {1, 0, 0, 0});
    ASSERT_FALSE(refused);
    // The wanted 1434 numbers are three for each of the 478 points. A shorter output has to be
    // refused before points are read from it.
    EXPECT_EQ(refused.error(), AiError::runtime("face-landmarks.onnx gave 100 numbers, want 1434"));
}
