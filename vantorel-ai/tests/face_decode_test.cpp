// The pure decoders of the face, parsing, mesh and click-to-select models' outputs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vantorel/ai/face_mesh.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/ai/models.hpp"
#include "vantorel/ai/portrait.hpp"
#include "vantorel/ai/sam.hpp"

namespace faces = vantorel::ai::faces;
namespace portrait = vantorel::ai::portrait;
namespace sam = vantorel::ai::sam;
using faces::FaceDetection;
using vantorel::ai::AiError;

namespace {

// Stride 32 (a 20 x 20 grid) with one anchor at row 1, column 2 of the given scores.
faces::StrideOutputs one_anchor(float cls, float obj) {
    faces::StrideOutputs out;
    out.stride = 32;
    out.cls.assign(400, 0.0f);
    out.obj.assign(400, 0.0f);
    out.bbox.assign(1600, 0.0f);
    out.kps.assign(4000, 0.0f);
    // Cells run row by row, so row 1, column 2 is 1 x 20 + 2 = 22. Each cell has 4 box values and
    // 10 landmark values.
    std::size_t j = 22;
    out.cls[j] = cls;
    out.obj[j] = obj;
    // The y offset at 4 * j + 1 stays 0, which puts the centre at 1 x 32. Sizes are logarithms in
    // units of the stride: exp(log 2) x 32 = 64.
    out.bbox[4 * j + 0] = 0.5f;             // centre half a cell right
    out.bbox[4 * j + 2] = std::log(2.0f);   // 64 px wide
    out.bbox[4 * j + 3] = std::log(3.0f);   // 96 px high
    for (std::size_t k = 0; k < 5; ++k) {
        out.kps[10 * j + 2 * k] = 0.1f * static_cast<float>(k);
        out.kps[10 * j + 2 * k + 1] = 0.25f;
    }
    return out;
}

// x and y are the top left corner. Values 4 to 13, the landmarks, stay zero because d{} clears the
// array.
FaceDetection box(float x, float y, float w, float h, float score) {
    FaceDetection d{};
    d[0] = x, d[1] = y, d[2] = w, d[3] = h, d[14] = score;
    return d;
}

}  // namespace

TEST(DecodeDetections, ScoresFromPointSevenUpAndBoxesInPhotoPixels) {
    struct Case {
        float cls, obj;
        bool kept;
    };
    // The cases fit a score of sqrt(cls x obj) against 0.7: 0.49 with 1.0 just reaches the limit,
    // 0.69 with 0.69 falls short, and a negative or NaN factor drops the anchor.
    const Case cases[] = {{0.7f, 0.7f, true}, {0.69f, 0.69f, false}, {0.49f, 1.0f, true}, {1.5f, 0.5f, true},
                          {1.0f, -1.0f, false}, {std::numeric_limits<float>::quiet_NaN(), 1.0f, false}};
    for (const Case& c : cases) {
        faces::StrideOutputs outputs[] = {one_anchor(c.cls, c.obj)};
        auto found = faces::decode_detections(outputs, 0.5f, 10.0f, 20.0f);
        ASSERT_EQ(found.size(), c.kept ? 1u : 0u) << c.cls << " " << c.obj;
    }
    faces::StrideOutputs outputs[] = {one_anchor(1.0f, 1.0f)};
    auto found = faces::decode_detections(outputs, 0.5f, 10.0f, 20.0f);
    ASSERT_EQ(found.size(), 1u);
    const FaceDetection& d = found[0];
    // Centre ((2 + 0.5) x 32, 1 x 32) = (80, 32), size 64 x 96 on the detector's input; scale 0.5.
    EXPECT_NEAR(d[0], (80 - 32) / 0.5f + 10, 1e-3f);
    // This comes to -12, above the photo's edge: the decoder leaves boxes uncut, and
    // to_face_records does the limiting.
    EXPECT_NEAR(d[1], (32 - 48) / 0.5f + 20, 1e-3f);
    EXPECT_NEAR(d[2], 128.0f, 1e-3f);
    EXPECT_NEAR(d[3], 192.0f, 1e-3f);
    for (int k = 0; k < 5; ++k) {
        // Landmark offsets count from the cell's corner: for k = 4, x is 2.4 x 32 / 0.5 + 10 =
        // 163.6.
        EXPECT_NEAR(d[4 + 2 * k], (2 + 0.1f * k) * 32 / 0.5f + 10, 1e-3f) << k;
        EXPECT_NEAR(d[5 + 2 * k], 1.25f * 32 / 0.5f + 20, 1e-3f) << k;
    }
    EXPECT_EQ(d[14], 1.0f);

    // Lists too short for the anchor skip it; strides above 640 have no cells.
    faces::StrideOutputs short_boxes[] = {one_anchor(1.0f, 1.0f)};
    // Anchor 22 needs landmark values 220 to 229, so a list of 229 is one short, and the anchor is
    // dropped although its scores and box are complete.
    short_boxes[0].kps.resize(10 * 22 + 9);
    EXPECT_TRUE(faces::decode_detections(short_boxes, 1.0f, 0, 0).empty());
    faces::StrideOutputs huge[] = {one_anchor(1.0f, 1.0f)};
    huge[0].stride = 1280;
    EXPECT_TRUE(faces::decode_detections(huge, 1.0f, 0, 0).empty());
}

TEST(SuppressOverlaps, KeepsTheBestOfOverlappingOrContainedBoxes) {
    struct Case {
        const char* what;
        std::vector<FaceDetection> in;
        std::vector<float> kept_scores;
    };
    // Expected scores are listed highest first, whatever the input order. In the contained case
    // 5.48 x 5.48 is about 30 of 100, under the 0.35 limit, so the box goes for lying inside the
    // stronger one and not for its IoU.
    const Case cases[] = {
        // IoU 50 / 150 = 0.33: both stay.
        {"moderate overlap", {box(0, 0, 10, 10, 0.8f), box(5, 0, 10, 10, 0.9f)}, {0.9f, 0.8f}},
        // IoU 0.64: the weaker goes.
        {"large overlap", {box(0, 0, 10, 10, 0.8f), box(2, 0, 10, 10, 0.9f)}, {0.9f}},
        // A small box inside a large one: IoU 0.3, but all of it is inside.
        {"contained", {box(0, 0, 10, 10, 0.95f), box(1, 1, 5.48f, 5.48f, 0.9f)}, {0.95f}},
        {"touching", {box(0, 0, 10, 10, 0.8f), box(10, 0, 10, 10, 0.9f), box(0, 10, 10, 10, 0.85f)}, {0.9f, 0.85f, 0.8f}},
        {"equal scores keep their order", {box(0, 0, 5, 5, 0.8f), box(50, 0, 5, 5, 0.8f)}, {0.8f, 0.8f}},
    };
    for (const Case& c : cases) {
        auto kept = faces::suppress_overlaps(c.in, 0.35f);
        std::vector<float> scores;
        for (const auto& d : kept) scores.push_back(d[14]);
        EXPECT_EQ(scores, c.kept_scores) << c.what;
    }
    // Both scores are 0.8, so the table cannot tell the boxes apart; the x of the first result
    // shows that ties keep the input order.
    auto same = faces::suppress_overlaps({box(0, 0, 5, 5, 0.8f), box(50, 0, 5, 5, 0.8f)}, 0.35f);
    EXPECT_EQ(same[0][0], 0.0f);
}

TEST(ToFaceRecords, FractionsOfTheCopyAndEmbeddingsOnlyWhenAsked) {
    const std::vector<FaceDetection> found{box(-20, 50, 100, 700, 0.9f), box(100, 200, 50, 60, 0.8f)};
    // The count shows that the embedder is not run at all when embeddings are off, which empty
    // embeddings alone would not prove.
    int calls = 0;
    faces::Embedder embed = [&](const FaceDetection& d) -> std::expected<std::vector<float>, AiError> {
        ++calls;
        return std::vector<float>{d[0], d[1]};
    };
    auto plain = faces::to_face_records(found, 400, 500, false, embed);
    ASSERT_TRUE(plain);
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(plain->size(), 2u);
    // Each value is limited to 0..1 on its own: x = -20 becomes 0 while the width stays 100 / 400
    // = 0.25 instead of shrinking to the visible 80 px, and 700 / 500 = 1.4 becomes 1. Top plus
    // height can therefore exceed 1.
    EXPECT_EQ((*plain)[0].box, (std::array<float, 4>{0.0f, 0.1f, 0.25f, 1.0f}));
    EXPECT_TRUE((*plain)[0].embedding.empty());
    EXPECT_EQ((*plain)[1].box, (std::array<float, 4>{0.25f, 0.4f, 0.125f, 0.12f}));

    auto embedded = faces::to_face_records(found, 400, 500, true, embed);
    ASSERT_TRUE(embedded);
    // The embedder returns the corner it was given, so (100, 200) shows that it receives the
    // detection in pixels, not in fractions.
    EXPECT_EQ((*embedded)[1].embedding, (std::vector<float>{100, 200}));

    faces::Embedder failing = [&](const FaceDetection&) -> std::expected<std::vector<float>, AiError> {
        return std::unexpected(AiError::missing_model("face-embed.onnx"));
    };
    EXPECT_EQ(faces::to_face_records(found, 400, 500, true, failing).error(), AiError::missing_model("face-embed.onnx"));
}

TEST(FaceCrops, SquaresAroundTheFacesCutAtTheEdges) {
    using Box = std::array<float, 4>;
    struct Case {
        const char* what;
        std::vector<Box> boxes;
        std::uint32_t width, height;
        std::vector<portrait::CropRect> crops;
    };
    // The first face is 200 x 100 px, centred at x = 1000. Its crop is 2.8 times the longer side
    // wide, 560 px from 720 to 1280, and sits a little lower than the face. At the corner, 280 px
    // around x = 50 would run from -90 to 190, so the cut leaves 190. A 2 px face gives the whole
    // picture, as no face does.
    const Case cases[] = {
        {"one face", {{0.45f, 0.4f, 0.1f, 0.1f}}, 2000, 1000, {{720, 189, 560, 561}}},
        {"no face", {}, 2000, 1000, {{0, 0, 2000, 1000}}},
        {"at the top left corner", {{0.0f, 0.0f, 0.1f, 0.1f}}, 1000, 1000, {{0, 0, 190, 204}}},
        {"too small", {{0.5f, 0.5f, 0.002f, 0.002f}}, 1000, 1000, {{0, 0, 1000, 1000}}},
    };
    for (const Case& c : cases) EXPECT_EQ(portrait::face_crops(c.boxes, c.width, c.height), c.crops) << c.what;

    // Nine equal boxes yield eight crops: the list is capped at 8, and duplicates are not merged.
    std::vector<Box> nine(9, Box{0.1f, 0.1f, 0.05f, 0.05f});
    EXPECT_EQ(portrait::face_crops(nine, 1000, 1000).size(), 8u);
}

TEST(FacePartsFromLogits, SoftmaxPartsAndHairUnderCloth) {
    const std::size_t n = 4;
    std::vector<float> logits(19 * n, 0.0f);
    // Logits lie plane by plane, all pixels of one label before the next. With the others at 0, a
    // logit of 30 takes practically the whole softmax.
    auto set = [&](std::size_t pixel, std::size_t label, float value) { logits[label * n + pixel] = value; };
    set(0, 1, 30.0f);                        // skin
    set(1, 4, 30.0f), set(1, 5, 30.0f);      // both eyes
    set(2, 17, 30.0f), set(2, 16, 30.0f);    // hair and cloth equally: cloth at 0.5
    set(3, 17, 30.0f);                       // hair alone
    // Eyes add up their classes, so 0.5 + 0.5 gives 255. Hair at 0.5 would give about 128 in pixel
    // 2, but cloth at 0.5 brings it to 0.
    auto planes = vantorel::ai::models::face_parts_from_logits(logits, n);
    ASSERT_TRUE(planes);
    EXPECT_EQ(planes->skin, (std::vector<std::uint8_t>{255, 0, 0, 0}));
    EXPECT_EQ(planes->eyes, (std::vector<std::uint8_t>{0, 255, 0, 0}));
    EXPECT_EQ(planes->lips, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(planes->hair, (std::vector<std::uint8_t>{0, 0, 0, 255}));

    // All logits equal: every class 1/19; skin holds three of them.
    auto flat = vantorel::ai::models::face_parts_from_logits(std::vector<float>(19, 0.5f), 1);
    ASSERT_TRUE(flat);
    // 3 / 19 x 255 = 40.3 rounds to 40. In the next check cloth at 1 / 19 is too low to remove the
    // hair, which gives 13.
    EXPECT_EQ(flat->skin[0], static_cast<std::uint8_t>(std::round(3.0f / 19 * 255)));
    EXPECT_EQ(flat->hair[0], static_cast<std::uint8_t>(std::round(1.0f / 19 * 255)));

    EXPECT_EQ(vantorel::ai::models::face_parts_from_logits(std::vector<float>(18 * 4), 4).error(),
              AiError::runtime("model gave 72 values, expected 76"));
}

TEST(MeshPoints, MappedThroughTheCropTransform) {
    // Points are x, y, z triples, and z is dropped. A transform (a, b, tx, ty) gives x' = a x - b
    // y + tx and y' = b x + a y + ty. The second call starts at point 1 and asks for far more than
    // the mesh holds; the result ends with its last point.
    const std::vector<float> mesh{1, 2, 9, 3, 4, 9, 5, 6, 9};
    EXPECT_EQ(vantorel::ai::face_mesh::to_image_points(mesh, 0, 3, {1, 0, 10, 20}),
              (std::vector<std::array<float, 2>>{{11, 22}, {13, 24}, {15, 26}}));
    // A quarter turn doubled: (x, y) -> (-2y, 2x).
    EXPECT_EQ(vantorel::ai::face_mesh::to_image_points(mesh, 1, 478, {0, 2, 0, 0}),
              (std::vector<std::array<float, 2>>{{-8, 6}, {-12, 10}}));
}

TEST(PickMask, TheLargestOfTheNearBestMultiMasks) {
    // The first areas[k] values of mask k are positive and the rest negative, so its area is the
    // count of values above 0.
    auto masks_with_areas = [](std::array<std::size_t, 4> areas) {
        std::vector<float> masks(4 * sam::kMaskValues, -1.0f);
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t i = 0; i < areas[k]; ++i) masks[k * sam::kMaskValues + i] = 1.0f;
        return masks;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> scores;
        std::array<std::size_t, 4> areas;
        bool one_click;
        std::size_t picked;
    };
    // Mask 0 is the fallback for two clicks, NaN scores or fewer than four scores. With one click,
    // 0.88 counts as near the best 0.90 but 0.50 does not, so mask 3 loses despite its area of 30.
    // Equal areas go to mask 1, which has the better score and the lower index.
    const Case cases[] = {
        {"two near the best", {0.1f, 0.90f, 0.88f, 0.50f}, {0, 10, 20, 30}, true, 2},
        {"the larger of the two", {0.1f, 0.90f, 0.88f, 0.50f}, {0, 20, 10, 30}, true, 1},
        {"equal areas", {0.1f, 0.90f, 0.88f, 0.50f}, {0, 10, 10, 30}, true, 1},
        {"two clicks", {0.1f, 0.90f, 0.88f, 0.50f}, {0, 10, 20, 30}, false, 0},
        {"no numbers", {0.1f, nan, nan, nan}, {0, 10, 20, 30}, true, 0},
        {"three scores", {0.1f, 0.90f, 0.88f}, {0, 10, 20, 30}, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sam::pick_mask(c.scores, masks_with_areas(c.areas), c.one_click), c.picked) << c.what;
}

TEST(UpsampleLogits, ASteepLogisticOfTheInterpolatedLogits) {
    // Equal logits stay equal under interpolation, so the corners show the logistic alone: 0 gives
    // 0.5 and 2 gives about 0.953.
    for (float logit : {0.0f, 2.0f}) {
        auto plane = sam::upsample_logits(std::vector<float>(sam::kMaskValues, logit), 256, 192, 1024, 768);
        ASSERT_EQ(plane.size(), 1024u * 768u);
        float expected = 1.0f / (1.0f + std::exp(-1.5f * logit));
        EXPECT_NEAR(plane.front(), expected, 1e-6f);
        EXPECT_NEAR(plane.back(), expected, 1e-6f);
    }
    EXPECT_NEAR(1.0f / (1.0f + std::exp(-3.0f)), 0.9526f, 1e-4f);
    // A ramp along x: the source positions stay inside the grid.
    std::vector<float> ramp(sam::kMaskValues);
    // The logit at position p is p / 64 - 2, linear in x, so interpolating between two columns is
    // exact: 31.5 gives about -1.508.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 256) / 64.0f - 2.0f;
    auto plane = sam::upsample_logits(ramp, 256, 256, 4, 1);
    // Columns at (i + 0.5) x 64 - 0.5 = 31.5, 95.5, 159.5, 223.5.
    for (std::size_t i = 0; i < 4; ++i) {
        float logit = (31.5f + 64.0f * i) / 64.0f - 2.0f;
        EXPECT_NEAR(plane[i], 1.0f / (1.0f + std::exp(-1.5f * logit)), 1e-5f) << i;
    }
    // 100 values cannot cover the 256 x 256 grid, and the result is empty rather than partly
    // filled.
    EXPECT_TRUE(sam::upsample_logits(std::vector<float>(100), 256, 256, 4, 4).empty());
}
