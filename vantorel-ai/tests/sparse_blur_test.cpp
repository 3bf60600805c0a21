/*
 * Compares two faster Gaussian blurs, one for mostly empty planes and one for dense planes, with
 * the plain gaussian_blur as the reference. Random planes are drawn for a range of sizes and
 * sigmas, including one-pixel planes, very narrow ones and a sigma close to the plane's own size.
 * Both tests end with a plane whose value count does not match its dimensions.
 */
#include "sparse_blur.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "vantorel/ai/refine.hpp"

// Planes that are 0 but for a few soft or hard marks (touching the edges now and then): the
// blur that follows the marks is the plane's full blur, exactly for 0/1 planes and to the full
// blur's rounding residue otherwise.
TEST(SparseBlur, EqualsTheFullBlur) {
    // The fixed seed keeps the planes the same from run to run, so a failure can be repeated.
    std::mt19937 random(23);
    std::uniform_real_distribution<float> u(0, 1);
    for (const auto& [w, h, sigma] :
         {std::tuple<std::size_t, std::size_t, float>{300, 90, 7.0f}, {64, 64, 2.8f}, {5, 200, 1.2f}, {200, 5, 3.0f},
          {130, 70, 0.8f}, {40, 30, 25.0f}, {1, 1, 2.0f}, {90, 60, 0.2f}})
        for (int round = 0; round < 6; ++round) {
            std::vector<float> plane(w * h, 0.0f);
            // Round 0 leaves the plane empty, the case with no marks to follow. Otherwise a draw
            // of 0.5 gives 1 + 2 = 3 marks.
            const int marks = round == 0 ? 0 : 1 + static_cast<int>(u(random) * 5);
            const bool binary = round % 2 == 1;
            for (int m = 0; m < marks; ++m) {
                const float cx = u(random) * w, cy = u(random) * h, r = 0.5f + u(random) * 6;
                for (std::size_t y = 0; y < h; ++y)
                    for (std::size_t x = 0; x < w; ++x) {
                        const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
                        // For soft marks the factor 1 - d / (r + 1) stays above zero up to the
                        // rim: with r = 3 it is 0.25 at d = 3. Taking the maximum keeps
                        // overlapping marks from erasing one another.
                        if (d <= r) plane[y * w + x] = binary ? 1.0f : std::max(plane[y * w + x], u(random) * (1 - d / (r + 1)));
                    }
            }
            const std::vector<float> full = vantorel::ai::refine::gaussian_blur(plane, w, h, 1, sigma);
            const vantorel::ai::ScratchPlane blurred = vantorel::ai::sparse_gaussian_blur(plane, w, h, sigma);
            const std::vector<float> sparse(blurred.data(), blurred.data() + blurred.size());
            ASSERT_EQ(sparse.size(), full.size());
            // With sigma 25 even a 0/1 plane is compared with the tolerance instead of exactly.
            if (binary && sigma < 10) {
                ASSERT_EQ(sparse, full) << w << " x " << h << " sigma " << sigma << " round " << round;
            } else {
                for (std::size_t i = 0; i < full.size(); ++i)
                    ASSERT_NEAR(sparse[i], full[i], 1e-12) << w << " x " << h << " sigma " << sigma << " at " << i;
            }
        }
    // Five values cannot fill 2 x 3, and the answer is an empty plane rather than a read past the
    // end.
    EXPECT_TRUE(vantorel::ai::sparse_gaussian_blur(std::vector<float>(5), 2, 3, 2.0f).empty());
}

// Dense planes (random values, some rows of zeros): the four-row blur equals the full blur value
// for value.
TEST(SparseBlur, DenseBlurEqualsTheFullBlurValueForValue) {
    std::mt19937 random(29);
    std::uniform_real_distribution<float> u(0, 1);
    for (const auto& [w, h, sigma] :
         {std::tuple<std::size_t, std::size_t, float>{300, 90, 1.2f}, {7, 9, 2.8f}, {5, 203, 1.2f}, {203, 5, 7.0f},
          {130, 71, 0.8f}, {40, 30, 25.0f}, {1, 1, 2.0f}, {90, 61, 0.2f}}) {
        std::vector<float> plane(w * h);
        // Rows 3, 8, 13 and so on are zero. Several heights are not multiples of four, such as 9 =
        // 2 * 4 + 1 and 203 = 50 * 4 + 3, so rows left over after the groups of four are covered
        // too.
        for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = (i / w) % 5 == 3 ? 0.0f : u(random) * u(random);
        const vantorel::ai::ScratchPlane blurred = vantorel::ai::dense_gaussian_blur(plane, w, h, sigma);
        ASSERT_EQ(std::vector<float>(blurred.data(), blurred.data() + blurred.size()),
                  vantorel::ai::refine::gaussian_blur(plane, w, h, 1, sigma))
            << w << " x " << h << " sigma " << sigma;
    }
    EXPECT_TRUE(vantorel::ai::dense_gaussian_blur(std::vector<float>(5), 2, 3, 2.0f).empty());
}
