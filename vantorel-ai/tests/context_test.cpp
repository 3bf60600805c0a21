/*
 * Checks how AiContext finds model files and reports failures, how AI targets map to names and
 * labels, and how a photo becomes the float image of mask_rgb_image. The lookup tests build a
 * temporary folder, put a context over it and compare returned paths or whole AiError values. The
 * label and image tests are table driven, and the image test recomputes its expected values
 * through Picture's own resizing and byte conversion.
 */
#include "vantorel/ai/context.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vantorel/ai/planes.hpp"
#include "vantorel/contract/ai_target.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using vantorel::AiTarget;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::codecs::Picture;

TEST(AiError, DisplayTexts) {
    struct Case {
        AiError error;
        std::string message;
    };
    const Case cases[] = {
        {AiError::missing_model("depth-small.onnx"), "missing model file: depth-small.onnx"},
        {AiError::runtime("ONNX Runtime library not initialized"),
         "onnx runtime error: ONNX Runtime library not initialized"},
        {AiError::user_message("No face was found."), "No face was found."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

// An entry counts by existence alone: a one-byte file and even a directory pass, so a true result
// does not mean the model can be loaded. The dangling link fails because its target, gone.onnx, is
// never created and the lookup follows links.
TEST(AiContext, HasModelForAnyEntryThatExists) {
    vantorel::testing::TempDir dir;
    std::ofstream(dir / "depth-small.onnx") << "x";
    fs::create_directory(dir / "folder.onnx");
    fs::create_symlink(dir / "gone.onnx", dir / "dangling.onnx");
    AiContext context{dir.path(), true, {}};
    EXPECT_TRUE(context.has_model("depth-small.onnx"));
    EXPECT_TRUE(context.has_model("folder.onnx"));
    EXPECT_FALSE(context.has_model("dangling.onnx"));
    EXPECT_FALSE(context.has_model("face-parsing.onnx"));
}

TEST(AiContext, ModelPathChecksTheRuntimeBeforeTheFile) {
    vantorel::testing::TempDir dir;
    std::ofstream(dir / "depth-small.onnx") << "x";
    EXPECT_EQ(AiContext({dir.path(), true, {}}).model_path("depth-small.onnx"), dir / "depth-small.onnx");
    EXPECT_EQ(AiContext({dir.path(), true, {}}).model_path("birefnet-lite.onnx").error(),
              AiError::missing_model("birefnet-lite.onnx"));
    // The file exists here, so the error can only come from the false runtime flag. An empty third
    // field gives this default text, while the next case shows a given reason reported in its
    // place, although x.onnx is missing too.
    EXPECT_EQ(AiContext({dir.path(), false, {}}).model_path("depth-small.onnx").error(),
              AiError::runtime("ONNX Runtime library not initialized"));
    EXPECT_EQ(AiContext({dir.path(), false, "the ONNX Runtime library could not be loaded"}).model_path("x.onnx").error(),
              AiError::runtime("the ONNX Runtime library could not be loaded"));
}

TEST(AiTargetLabels, OneLabelPerTargetInCodeOrder) {
    struct Case {
        AiTarget target;
        std::string_view name;
        std::string_view label;
    };
    const Case cases[] = {
        {AiTarget::Depth, "depth", "Distance"},      {AiTarget::Subject, "subject", "Subject"},
        {AiTarget::Sky, "sky", "Sky"},               {AiTarget::Person, "person", "People"},
        {AiTarget::Skin, "skin", "Skin"},            {AiTarget::Water, "water", "Water"},
        {AiTarget::Plants, "plants", "Plants"},      {AiTarget::Building, "building", "Buildings"},
        {AiTarget::Vehicle, "vehicle", "Vehicles"},  {AiTarget::Mountain, "mountain", "Mountains"},
        {AiTarget::Ground, "ground", "Ground"},      {AiTarget::Landmarks, "landmarks", "Faces"},
        {AiTarget::Hair, "hair", "Hair"},            {AiTarget::Eyes, "eyes", "Eyes"},
        {AiTarget::Lips, "lips", "Lips"},
    };
    // The sizes must agree first, since the row index doubles as the enum's numeric value: Depth
    // is 0 and Lips is 14. Inserting or reordering a target means changing this table in step.
    ASSERT_EQ(vantorel::ai_target_labels().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(static_cast<std::size_t>(c.target), i);
        EXPECT_EQ(vantorel::name_of(c.target), c.name);
        EXPECT_EQ(vantorel::label_of(c.target), c.label);
    }
    // 15 is the first value past Lips, so this pins the empty label for a number outside the enum.
    EXPECT_EQ(vantorel::label_of(static_cast<AiTarget>(15)), "");
}

namespace {

// The first pixel is 0, 37, 74, 111 and the second 148, 185, 222, 8, so alpha varies along with
// colour and neighbouring channels never hold the same value.
Picture pattern_picture(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 37) % 251);
    return *Picture::from_srgb8(width, height, bytes);
}

}  // namespace

TEST(MaskRgbImage, TheSrgbBytesOverTwoHundredFiftyFiveWithALongSideOfAtMost2048) {
    struct Case {
        std::uint32_t width, height;
        std::size_t expected_width, expected_height;
    };
    const Case cases[] = {{5, 3, 5, 3}, {2048, 6, 2048, 6}, {3, 2048, 3, 2048}, {4096, 64, 2048, 32}, {64, 4096, 32, 2048}};
    for (const Case& c : cases) {
        Picture photo = pattern_picture(c.width, c.height);
        auto image = vantorel::ai::mask_rgb_image(photo);
        ASSERT_EQ(image.width, c.expected_width) << c.width << "x" << c.height;
        ASSERT_EQ(image.height, c.expected_height) << c.width << "x" << c.height;
        ASSERT_EQ(image.pixels.size(), image.width * image.height * 3);

        // Comparing widths is enough to spot a resized case, because both shrunken ones change
        // width: 4096 to 2048 and 64 to 32.
        Picture copy = c.expected_width == c.width ? photo : photo.fit_within(2048);
        std::vector<std::uint8_t> rgba = copy.to_rgba8();
        // The image packs three floats a pixel and the reference four bytes, hence the two
        // strides; alpha is left out.
        for (std::size_t i = 0; i < image.width * image.height; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                ASSERT_EQ(image.pixels[i * 3 + k], static_cast<float>(rgba[i * 4 + k]) / 255.0f)
                    << c.width << "x" << c.height << " pixel " << i;
    }
}
