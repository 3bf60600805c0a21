#include "vantorel/ai/sam.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "photos.hpp"
#include "runtime_required.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace sam = vantorel::ai::sam;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::ai::GrayMask;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;

namespace {

// A models folder with the encoder and decoder stand-ins of the given names.
struct SamFolder {
    TempDir dir;
    SamFolder(const char* encoder, const char* decoder) {
        if (encoder) copy_stand_in(encoder, dir.path(), "sam-encoder.onnx");
        if (decoder) copy_stand_in(decoder, dir.path(), "sam-decoder.onnx");
    }
    AiContext context() const { return {dir.path(), true, {}}; }
};

// The extent of the values above 127 along a line of the mask: first and one past last.
std::pair<int, int> run_along(const GrayMask& m, std::size_t start, std::size_t step, std::size_t count) {
    int first = -1, last = -1;
    for (std::size_t i = 0; i < count; ++i)
        if (m.pixels[start + i * step] > 127) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i) + 1;
        }
    return {first, last};
}

std::pair<int, int> run_on_row(const GrayMask& m, std::uint32_t row) {
    return run_along(m, std::size_t{row} * m.width, 1, m.width);
}

std::pair<int, int> run_on_column(const GrayMask& m, std::uint32_t column) {
    return run_along(m, column, m.width, m.height);
}

std::size_t count_above(const GrayMask& m, std::uint8_t level) {
    std::size_t n = 0;
    for (std::uint8_t v : m.pixels) n += v > level;
    return n;
}

TEST(SamWorkingSize, LongSideBecomes1024) {
    struct Case {
        std::uint32_t width, height;
        sam::WorkingSize size;
    };
    const Case cases[] = {{6000, 4000, {1024, 683}}, {1000, 1000, {1024, 1024}}, {4000, 6000, {683, 1024}},
                          {100, 1, {1024, 10}},      {5000, 1, {1024, 1}},       {0, 0, {1, 1}}};
    for (const Case& c : cases) EXPECT_EQ(sam::working_size(c.width, c.height), c.size) << c.width << "x" << c.height;
}

TEST(SamEncode, RunsTheEncoderOnTheWorkingSizeInByteValues) {
    REQUIRE_RUNTIME();
    SamFolder folder("sam_encoder_shape.onnx", "sam_decoder_squares.onnx");
    struct Case {
        std::uint32_t width, height;
        float h, w;
    };
    // The stand-in answers with the input's shape [h, w, 3] and its mean value.
    for (const Case& c : {Case{6000, 4000, 683, 1024}, Case{1000, 1000, 1024, 1024}, Case{300, 600, 1024, 512}}) {
        auto embedding = sam::encode_image(folder.context(), flat_photo(c.width, c.height, 255, 255, 51));
        ASSERT_TRUE(embedding) << embedding.error().message();
        EXPECT_EQ((*embedding)->shape, (std::vector<std::int64_t>{4}));
        ASSERT_EQ((*embedding)->values.size(), 4u);
        EXPECT_EQ((*embedding)->values[0], c.h);
        EXPECT_EQ((*embedding)->values[1], c.w);
        EXPECT_EQ((*embedding)->values[2], 3.0f);
        // Byte values, not fractions; the model's float sum over a million values drifts a little.
        EXPECT_NEAR((*embedding)->values[3], (255.0f + 255.0f + 51.0f) / 3.0f, 1.5f);
        EXPECT_EQ((*embedding)->width, c.width);
        EXPECT_EQ((*embedding)->height, c.height);
        ASSERT_EQ((*embedding)->guide.size(), static_cast<std::size_t>(c.h * c.w * 3));
        EXPECT_NEAR((*embedding)->guide[2], 0.2f, 1e-5f);
        // The decoder's plane has the same working size.
        const sam::SamClick click{0.5f, 0.5f, 1};
        auto mask = sam::decode_mask(folder.context(), **embedding, std::span(&click, 1));
        ASSERT_TRUE(mask) << mask.error().message();
        EXPECT_EQ(mask->width, static_cast<std::uint32_t>(c.w));
        EXPECT_EQ(mask->height, static_cast<std::uint32_t>(c.h));
    }
    // Without an output of the expected name the first output is the embedding.
    SamFolder other("sam_encoder_unnamed.onnx", nullptr);
    auto first = sam::encode_image(other.context(), flat_photo(20, 10, 0, 0, 0));
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ((*first)->values, (std::vector<float>{512, 1024, 3, 0}));
}

TEST(SamEncode, MissingModelAndRuntimeAreTheirErrors) {
    SamFolder empty(nullptr, nullptr);
    auto missing = sam::encode_image(empty.context(), flat_photo(4, 4, 0, 0, 0));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AiError::missing_model("sam-encoder.onnx"));
    sam::SamEmbedding embedding{{4}, {1, 2, 3, 4}, std::vector<float>(1024 * 1024 * 3), 10, 10};
    const sam::SamClick click{0.5f, 0.5f, 1};
    auto no_decoder = sam::decode_mask(empty.context(), embedding, std::span(&click, 1));
    ASSERT_FALSE(no_decoder);
    EXPECT_EQ(no_decoder.error(), AiError::missing_model("sam-decoder.onnx"));
    // A runtime that is not ready is the runtime's error, even with the files there.
    SamFolder both("sam_encoder_shape.onnx", "sam_decoder_squares.onnx");
    AiContext not_ready{both.dir.path(), false, "no library"};
    auto refused = sam::encode_image(not_ready, flat_photo(4, 4, 0, 0, 0));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), AiError::Kind::Runtime);
}

class SamDecode : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto runtime = vantorel::ai::init_onnx_runtime(); !runtime)
            GTEST_SKIP() << "no ONNX Runtime (scripts/setup): " << runtime.error().message();
        // 1000 x 500: a working size of 1024 x 512, the upper half of the 256-cell grid.
        auto encoded = sam::encode_image(folder_.context(), flat_photo(1000, 500, 128, 128, 128));
        ASSERT_TRUE(encoded) << encoded.error().message();
        embedding_ = *encoded;
    }

    std::expected<GrayMask, AiError> decode(std::vector<sam::SamClick> clicks, const SamFolder* folder = nullptr) {
        return sam::decode_mask((folder ? *folder : folder_).context(), *embedding_, clicks);
    }

    SamFolder folder_{"sam_encoder_shape.onnx", "sam_decoder_squares.onnx"};
    sam::SharedEmbedding embedding_;
};

TEST_F(SamDecode, OneClickTakesTheLargerOfTheMasksNearTheBestScore) {
    // Scores 0.9, 0.80, 0.85, 0.70: masks 1 and 2 are above 0.79, mask 3 (the whole grid) is not;
    // mask 2 (cells rows 32..160, columns 96..224) is the larger.
    auto mask = decode({{0.5f, 0.5f, 1}});
    ASSERT_TRUE(mask) << mask.error().message();
    ASSERT_EQ(mask->width, 1024u);
    ASSERT_EQ(mask->height, 512u);
    ASSERT_EQ(mask->pixels.size(), 1024u * 512u);
    // Four pixels per cell; the square runs past the photo's lower edge.
    auto [left, right] = run_on_row(*mask, 300);
    EXPECT_NEAR(left, 384, 2);
    EXPECT_NEAR(right, 896, 2);
    auto [top, bottom] = run_on_column(*mask, 640);
    EXPECT_NEAR(top, 128, 2);
    EXPECT_EQ(bottom, 512);
    EXPECT_EQ(mask->pixels[std::size_t{300} * 1024 + 640], 255);
    EXPECT_EQ(mask->pixels[std::size_t{50} * 1024 + 50], 0);
    EXPECT_NEAR(static_cast<double>(count_above(*mask, 127)), 512.0 * 384.0, 512.0 * 4);
    // The same embedding and clicks give the same plane.
    auto again = decode({{0.5f, 0.5f, 1}});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *mask);
}

TEST_F(SamDecode, SeveralClicksTakeTheFirstMaskAndClicksAreClampedToThePhoto) {
    // Mask 0 (cells 16..48) is drawn as it is only when the first click lies on the right edge:
    // x = 1.3 must act as 1.0; x = 0.9 empties it.
    auto edge = decode({{1.0f, 0.5f, 1}, {0.1f, 0.1f, 0}});
    ASSERT_TRUE(edge) << edge.error().message();
    auto [left, right] = run_on_row(*edge, 128);
    EXPECT_NEAR(left, 64, 2);
    EXPECT_NEAR(right, 192, 2);
    EXPECT_NEAR(static_cast<double>(count_above(*edge, 127)), 128.0 * 128.0, 128.0 * 8);
    auto beyond = decode({{1.3f, 0.5f, 1}, {0.1f, 0.1f, 0}});
    ASSERT_TRUE(beyond);
    EXPECT_EQ(*beyond, *edge);
    auto inside = decode({{0.9f, 0.5f, 1}, {0.1f, 0.1f, 0}});
    ASSERT_TRUE(inside);
    EXPECT_EQ(count_above(*inside, 0), 0u);
}

TEST_F(SamDecode, DecoderOutputsAreChecked) {
    SamFolder no_iou("sam_encoder_shape.onnx", "sam_decoder_no_iou.onnx");
    auto missing = decode({{0.5f, 0.5f, 1}}, &no_iou);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AiError::runtime("sam-decoder has no `iou_predictions` output"));
    SamFolder three("sam_encoder_shape.onnx", "sam_decoder_three_scores.onnx");
    auto short_scores = decode({{0.5f, 0.5f, 1}}, &three);
    ASSERT_FALSE(short_scores);
    EXPECT_EQ(short_scores.error(), AiError::runtime("model gave 3 values, expected 4"));
}

}  // namespace
