#include "vantorel/ai/faces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "photos.hpp"
#include "runtime_required.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace faces = vantorel::ai::faces;
using faces::FaceDetection;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::ai::RgbFloatImage;
using vantorel::codecs::Picture;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;

namespace {

RgbFloatImage grey_image(std::size_t width, std::size_t height) {
    return {std::vector<float>(width * height * 3, 0.5f), width, height};
}

struct FaceModels {
    TempDir dir;
    explicit FaceModels(const char* detector, bool embedder = true) {
        copy_stand_in(detector, dir.path(), "face-detect.onnx");
        if (embedder) copy_stand_in("face_embed_mean.onnx", dir.path(), "face-embed.onnx");
    }
    AiContext context() const { return {dir.path(), true, {}}; }
};


void expect_boxes(const std::vector<FaceDetection>& found, const std::vector<std::array<float, 4>>& boxes) {
    ASSERT_EQ(found.size(), boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(found[i][k], boxes[i][k], 1e-3f) << "face " << i << " value " << k;
}

}  // namespace

TEST(SamplePixel, BilinearSamplesAveragedAndClampedToTheImage) {
    RgbFloatImage image{{0, 0, 0, 1, 1, 1}, 2, 1};
    // The last pixel is reached up to 0.001: points are clamped to width - 1.001.
    EXPECT_NEAR(faces::sample_pixel(image, {}, 1, 0, 1)[0], 0.999f, 1e-6f);
    // Samples at x 0.25 and 0.75 land at -0.25 (clamped to 0) and 0.25.
    auto two = faces::sample_pixel(image, {}, 0, 0, 2);
    EXPECT_NEAR(two[0], 0.125f, 1e-6f);
    // Twice the scale: output pixel 0 covers source 0..2.
    auto scaled = faces::sample_pixel(image, {2, 0, 0, 0}, 0, 0, 1);
    EXPECT_NEAR(scaled[0], 0.5f, 1e-6f);
}

TEST(DetectFaces, TheWholePictureAndAbove900PixelsTilesOf640) {
    REQUIRE_RUNTIME();
    FaceModels models("face_detect_one.onnx");
    // The stand-in puts a 64 px face with its corner at (176, 144) of whatever it is shown.
    auto small = faces::detect_faces(models.context(), grey_image(640, 640));
    ASSERT_TRUE(small) << small.error().message();
    expect_boxes(*small, {{176, 144, 64, 64}});

    // 1600 x 1067: the whole at scale 0.4, then tiles at x 0, 480, 960 and y 0, 427, largest first.
    auto tiled = faces::detect_faces(models.context(), grey_image(1600, 1067));
    ASSERT_TRUE(tiled) << tiled.error().message();
    std::vector<std::array<float, 4>> expected{{440, 360, 160, 160}};
    for (float y : {0.0f, 427.0f})
        for (float x : {0.0f, 480.0f, 960.0f}) expected.push_back({176 + x, 144 + y, 64, 64});
    expect_boxes(*tiled, expected);

    auto whole = faces::detect_faces(models.context(), grey_image(900, 600));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 1u);
}

TEST(DetectFaces, AFaceFoundWholeAndAgainInATileIsReportedOnce) {
    REQUIRE_RUNTIME();
    // The stand-in finds a one-cell face on every 32 px cell of its input that is bright enough, with
    // score 1 from a mean of 200 up: equal scores, so the whole picture's face comes first.
    FaceModels models("face_detect_bright.onnx");
    // An 80 px white square at (640, 160) of 1600 x 1067: one cell of the whole at scale 0.4, four
    // 32 px faces (and two half-bright cells) in the tile at (480, 0).
    RgbFloatImage image = grey_image(1600, 1067);
    std::fill(image.pixels.begin(), image.pixels.end(), 0.0f);
    for (std::size_t y = 160; y < 240; ++y)
        for (std::size_t x = 640; x < 720; ++x)
            for (std::size_t c = 0; c < 3; ++c) image.pixels[(y * 1600 + x) * 3 + c] = 1.0f;

    auto tile = faces::run_detector(models.context(), image, {480, 0, 640, 640});
    ASSERT_TRUE(tile) << tile.error().message();
    expect_boxes(*tile, {{640, 160, 32, 32}, {672, 160, 32, 32}, {640, 192, 32, 32}, {672, 192, 32, 32}});

    auto found = faces::detect_faces(models.context(), image);
    ASSERT_TRUE(found) << found.error().message();
    expect_boxes(*found, {{640, 160, 80, 80}});
}

TEST(DetectFaces, FacesUnderTwelvePixelsAreDropped) {
    REQUIRE_RUNTIME();
    struct Case {
        const char* detector;
        std::size_t faces;
    };
    for (const Case& c : {Case{"face_detect_11px.onnx", 0}, Case{"face_detect_12px.onnx", 1}}) {
        FaceModels models(c.detector);
        auto found = faces::detect_faces(models.context(), grey_image(640, 640));
        ASSERT_TRUE(found) << found.error().message();
        EXPECT_EQ(found->size(), c.faces) << c.detector;
    }
}

TEST(DetectFaces, AMissingOutputIsNamed) {
    REQUIRE_RUNTIME();
    FaceModels models("face_detect_no_cls8.onnx");
    auto found = faces::detect_faces(models.context(), grey_image(64, 64));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), AiError::runtime("face-detect.onnx has no cls_8 output"));
}

TEST(FindFaces, RecordsAsFractionsWithUnitEmbeddingsOnlyWhenAsked) {
    REQUIRE_RUNTIME();
    FaceModels models("face_detect_one.onnx");
    Picture photo = flat_photo(640, 640, 200, 100, 50);
    auto records = faces::find_faces(models.context(), photo, true);
    ASSERT_TRUE(records) << records.error().message();
    ASSERT_EQ(records->size(), 1u);
    const auto& face = (*records)[0];
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(face.box[k], (std::array<float, 4>{176 / 640.0f, 144 / 640.0f, 0.1f, 0.1f})[k], 1e-5f);
    // The embedder gives the crop's mean colour: the photo's colour, at unit length.
    float length = std::sqrt(200.0f * 200 + 100 * 100 + 50 * 50);
    ASSERT_EQ(face.embedding.size(), 3u);
    EXPECT_NEAR(face.embedding[0], 200 / length, 1e-4f);
    EXPECT_NEAR(face.embedding[1], 100 / length, 1e-4f);
    EXPECT_NEAR(face.embedding[2], 50 / length, 1e-4f);

    FaceModels detector_only("face_detect_one.onnx", false);
    auto plain = faces::find_faces(detector_only.context(), photo, false);
    ASSERT_TRUE(plain) << plain.error().message();
    ASSERT_EQ(plain->size(), 1u);
    EXPECT_TRUE((*plain)[0].embedding.empty());
    EXPECT_EQ(faces::find_faces(detector_only.context(), photo, true).error(), AiError::missing_model("face-embed.onnx"));

    EXPECT_TRUE(faces::find_faces(models.context(), Picture{}, true)->empty());
    EXPECT_EQ(faces::find_faces(AiContext{models.dir.path(), false, {}}, photo, false).error(),
              AiError::runtime("ONNX Runtime library not initialized"));
}
