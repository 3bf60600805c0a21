/*
 * Checks two routes from ICC profile colours to linear Rec. 2020 against each other. matrix_shaper
 * extracts three curves and a matrix that the caller applies itself, while to_working_space
 * converts a whole RGBA buffer in place. Input that a route cannot handle must be reported as a
 * failure, with the buffer left as it was.
 */
#include "color/cms.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace vantorel::codecs::cms {
namespace {

namespace fx = fixtures;

// The table-and-matrix path gives what the colour-management library's own transform gives.
TEST(MatrixShaper, AgreesWithTheLibraryTransform) {
    for (auto kind : {fx::Profile::DisplayP3, fx::Profile::Srgb}) {
        const fx::Bytes icc = fx::icc_profile(kind);
        const auto shaper = matrix_shaper(icc, 256);
        ASSERT_TRUE(shaper.has_value());
        std::vector<float> rgba;
        std::vector<int> codes;
        // The steps 15, 51 and 85 all divide 255, so both ends of every channel are covered: 18 ×
        // 6 × 4 = 432 pixels per profile.
        for (int r = 0; r < 256; r += 15) {
            for (int g = 0; g < 256; g += 51) {
                for (int b = 0; b < 256; b += 85) {
                    rgba.insert(rgba.end(), {r / 255.0f, g / 255.0f, b / 255.0f, 0.5f});
                    codes.insert(codes.end(), {r, g, b});
                }
            }
        }
        // The transform overwrites its buffer, so it works on a copy.
        std::vector<float> library = rgba;
        ASSERT_TRUE(to_working_space(icc, false, library));
        for (std::size_t i = 0; i < codes.size() / 3; ++i) {
            // With 256 entries a curve is indexed directly by the 8-bit code. The curves must come
            // before the matrix, which expects linear values.
            const float lin[3] = {shaper->curves[0][codes[i * 3]], shaper->curves[1][codes[i * 3 + 1]],
                                  shaper->curves[2][codes[i * 3 + 2]]};
            const auto out = color::apply(shaper->to_rec2020, lin[0], lin[1], lin[2]);
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[c], library[i * 4 + c], 5e-4f) << "pixel " << i << " c" << c;
            ASSERT_FLOAT_EQ(library[i * 4 + 3], 0.5f);
        }
    }
}

TEST(MatrixShaper, RefusesProfilesThatAreNotRgbMatrices) {
    EXPECT_FALSE(matrix_shaper(fx::icc_profile(fx::Profile::Grey), 256).has_value());
    EXPECT_FALSE(matrix_shaper(fx::Bytes(300, 7), 256).has_value());
    EXPECT_FALSE(matrix_shaper({}, 256).has_value());
    // A curve size of 0 is valid: the matrix is still delivered, with empty curves.
    const auto floats = matrix_shaper(fx::icc_profile(fx::Profile::DisplayP3), 0);
    ASSERT_TRUE(floats.has_value());
    EXPECT_TRUE(floats->curves[0].empty());
}

TEST(LibraryTransform, FailsWithoutChangingThePixels) {
    std::vector<float> rgba = {0.1f, 0.2f, 0.3f, 1.0f};
    const std::vector<float> before = rgba;
    EXPECT_FALSE(to_working_space(fx::icc_profile(fx::Profile::Grey), false, rgba));
    EXPECT_FALSE(to_working_space(fx::Bytes(100, 1), false, rgba));
    EXPECT_FALSE(to_working_space(fx::icc_profile(fx::Profile::Grey), true, rgba));
    EXPECT_EQ(rgba, before);
}

}  // namespace
}  // namespace vantorel::codecs::cms
