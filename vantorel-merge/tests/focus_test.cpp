/*
 * Checks focus stacking, which merges frames that are each sharp in a different place into one
 * picture. Most scenes come from a formula, so the sharp truth is known at each pixel and the
 * merged result can be measured against it. Some tests run the whole stack, with or without
 * alignment, and read the displacement back from the summary text. Others call single stages: the
 * sharpness of a frame, the choice of the sharpest one and the blend around that choice.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>

#include "scenes.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/merge/align.hpp"
#include "vantorel/merge/focus.hpp"

namespace {

using namespace vantorel;
using codecs::Picture;
using merge_test::grey_picture;
using merge_test::mean_difference;
using Halves = merge_test::FocusHalves;
using merge_test::Texture;
using merge_test::uniform_picture;

const Texture kTexture(5);

constexpr std::uint32_t kW = 160, kH = 120;

// A formula rather than a stored picture: it can be evaluated at fractional positions and beyond
// the borders, which the blur and the enlarged frames below rely on.
float sharp(float x, float y) { return 0.1f + 0.7f * kTexture(x, y); }

// The scene box-blurred (radius 3) where `blurred(x)` says so, sharp elsewhere.
Picture partly_blurred(bool (*blurred)(float)) {
    // The mean is taken over 7 × 7 points of the formula, 49 in all, not over picture pixels. Near
    // the border it therefore uses real scene values instead of repeated edges.
    return grey_picture(kW, kH, [&](float x, float y) {
        if (!blurred(x)) return sharp(x, y);
        float sum = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) sum += sharp(x + static_cast<float>(dx), y + static_cast<float>(dy));
        return sum / 49;
    });
}

// Takes the settings in the order radius, halo suppression, contrast weight, alignment, so
// options(2, 50, 70, false) means radius 2, halo 50, weight 70 and no alignment.
merge::FocusOptions options(std::uint64_t radius, float halo, float contrast, bool align) {
    merge::FocusOptions o;
    o.radius = radius;
    o.halo_suppression = halo;
    o.contrast_weight = contrast;
    o.align = align;
    return o;
}

TEST(FocusStack, IdenticalFramesGiveFrameZeroWithAlphaOne) {
    Picture a = grey_picture(kW, kH, sharp, 0.25f);
    a.camera = "first";
    a.as_shot_kelvin = 5000;
    Picture b = a;
    // The second frame differs in its metadata only, so the checks on camera, temperature and hdr
    // show which frame they were copied from.
    b.camera = "second";
    b.hdr = true;
    const Picture frames[] = {a, b};
    for (bool align : {true, false}) {
        auto out = merge::focus_stack(frames, options(2, 50, 70, align));
        ASSERT_TRUE(out);
        for (std::size_t i = 0; i < a.pixels.size(); ++i)
            ASSERT_EQ(out->picture.pixels[i], i % 4 == 3 ? 1.0f : a.pixels[i]) << i;
        EXPECT_EQ(out->picture.camera, "first");
        EXPECT_EQ(out->picture.as_shot_kelvin, 5000.0f);
        EXPECT_FALSE(out->picture.hdr);
        // This is a regular expression fragment, hence the escaped brackets and dots. It brings
        // its own leading separator, so that an empty note leaves a single separator before the
        // time.
        const std::string note = align ? " \u00b7 aligned \\(max 0\\.0 px\\)" : "";
        EXPECT_TRUE(std::regex_match(out->summary, std::regex("^Focus Stack 2 frames \u00b7 160x120" + note +
                                                              " \u00b7 \\d+\\.\\d\\ds$")))
            << out->summary;
    }
}

TEST(FocusStack, TwoFramesEachSharpOnOneHalfGiveOneSharpOnBoth) {
    // The predicate says where the blur goes, so the frame that is sharp on the left passes x >=
    // kW / 2. It must not capture anything, because the parameter is a plain function pointer.
    const Picture left_sharp = partly_blurred([](float x) { return x >= kW / 2; });
    const Picture right_sharp = partly_blurred([](float x) { return x < kW / 2; });
    const Picture frames[] = {left_sharp, right_sharp};
    auto out = merge::focus_stack(frames, options(2, 50, 70, false));
    ASSERT_TRUE(out);
    // Away from the borders and the seam (the map's smoothing reaches 4 × 2 px), the result is the
    // sharp scene, while each frame is off by its blur on one side.
    auto worst = [&](const Picture& p) {
        float w = 0;
        for (std::uint32_t y = 12; y < kH - 12; ++y)
            for (std::uint32_t x = 12; x < kW - 12; ++x) {
                // Skips columns 67 to 93 around the seam at 80, where the smoothed choice may mix
                // both frames.
                if (x > kW / 2 - 14 && x < kW / 2 + 14) continue;
                w = std::max(w, std::abs(p.pixels[(y * kW + x) * 4] - sharp(static_cast<float>(x), static_cast<float>(y))));
            }
        return w;
    };
    EXPECT_LT(worst(out->picture), 0.01f) << out->summary;
    // Each input alone must miss the truth by more than 0.1. Otherwise the blur would be too weak
    // for the limit of 0.01 above to prove anything.
    EXPECT_GT(worst(left_sharp), 0.1f);
    EXPECT_GT(worst(right_sharp), 0.1f);
}

TEST(FocusStack, ChainAlignmentFollowsFocusBreathing) {
    // Frame k shows the scene enlarged by 1 % per step about the centre.
    std::vector<Picture> frames;
    for (int k = 0; k < 3; ++k) {
        const float s = 1 + 0.01f * static_cast<float>(k);
        frames.push_back(grey_picture(kW, kH, [&](float x, float y) {
            // Dividing by s enlarges about the centre: with s = 1.02 the scene point 50 px right
            // of the centre lands 51 px right of it.
            return sharp((x - kW / 2.0f) / s + kW / 2.0f, (y - kH / 2.0f) / s + kH / 2.0f);
        }));
    }
    auto out = merge::focus_stack(frames, options(2, 50, 70, true));
    ASSERT_TRUE(out);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out->summary, m, std::regex("aligned \\(max (\\d+\\.\\d) px\\)"))) << out->summary;
    // The corner of frame 2 travels hypot(80, 60) × 0.02 = 2 px.
    EXPECT_NEAR(std::stof(m[1].str()), 2.0f, 0.5f);
    float worst = 0;
    // The outer 8 pixels are left out, since warped frames repeat their edges there. Inside, the
    // three frames are equally in focus, so the result has to match the scene whichever one is
    // chosen, provided the enlargement was undone.
    for (std::uint32_t y = 8; y < kH - 8; ++y)
        for (std::uint32_t x = 8; x < kW - 8; ++x)
            worst = std::max(worst, std::abs(out->picture.pixels[(y * kW + x) * 4] - sharp(static_cast<float>(x), static_cast<float>(y))));
    EXPECT_LT(worst, 0.05f);
}

TEST(FocusBlend, ContrastWeightZeroWidensTheBlendToTwoNeighbours) {
    // Weights 70 and 100 both give a width of 1, the narrowest asked for here, and weight 0 gives
    // 2.61.
    EXPECT_FLOAT_EQ(merge::focus::blend_width(70), 1.0f);
    EXPECT_FLOAT_EQ(merge::focus::blend_width(100), 1.0f);
    EXPECT_NEAR(merge::focus::blend_width(0), 2.61f, 1e-6f);
    // Frames of pure red, green and blue; the map chooses the red one everywhere.
    std::vector<Picture> frames;
    for (int c = 0; c < 4; ++c) {
        Picture p = uniform_picture(2, 2, 0.0f);
        // The condition c < 3 leaves the fourth frame black; without it the write would land in
        // the alpha slot.
        for (std::size_t i = 0; c < 3 && i < 4; ++i) p.pixels[i * 4 + static_cast<std::size_t>(c)] = 1;
        frames.push_back(p);
    }
    const std::vector<const Picture*> used = {&frames[0], &frames[1], &frames[2], &frames[3]};
    const std::vector<float> map(4, 0.0f);
    const auto out = merge::focus::blend_frames(used, map, merge::focus::blend_width(0));
    // The expected ratios equal (1 − d / 2.61)³ for frames at distance d from the choice: 0.6169³
    // = 0.2347 for d = 1 and 0.2337³ = 0.01277 for d = 2. Dividing by out[0] cancels any common
    // normalisation of the weights.
    EXPECT_NEAR(out[1] / out[0], 0.2347f, 1e-4f);
    EXPECT_NEAR(out[2] / out[0], 0.01277f, 1e-5f);
    EXPECT_EQ(out[3], 1.0f);
    // With t = 1 only the chosen frame counts; a fractional map mixes its two neighbours.
    const std::vector<float> between(4, 1.5f);
    // A map value of 1.5 lies 0.5 from frames 1 and 2 and 1.5 from frames 0 and 3. With width 1
    // the outer two drop out and green and blue get half each.
    const auto mixed = merge::focus::blend_frames(used, between, 1);
    EXPECT_FLOAT_EQ(mixed[0], 0.0f);
    EXPECT_FLOAT_EQ(mixed[1], 0.5f);
    EXPECT_FLOAT_EQ(mixed[2], 0.5f);
}

TEST(FocusStack, RadiusIsClampedToOneToSixtyFour) {
    // Columns 60 to 99 are blurred in both frames, so neither is clearly the sharper one there.
    const Picture frames[] = {partly_blurred([](float x) { return x >= 60; }),
                              partly_blurred([](float x) { return x < 100; })};
    auto pixels = [&](std::uint64_t radius) {
        auto out = merge::focus_stack(frames, options(radius, 100, 70, false));
        // A fatal assertion can't be used in a lambda that returns a value, so a failure is
        // recorded here and an empty list returned.
        EXPECT_TRUE(out);
        return out ? out->picture.pixels : std::vector<float>{};
    };
    EXPECT_EQ(pixels(0), pixels(1));
    EXPECT_EQ(pixels(1000), pixels(64));
    // Shows that the radius matters for this scene; without it the two equalities above could hold
    // for a setting that is ignored.
    EXPECT_NE(pixels(1), pixels(64));
}

TEST(FocusStack, FullHaloSuppressionKeepsTheChosenFramePerPixel) {
    const Picture a = partly_blurred([](float x) { return x >= kW / 2; });
    const Picture b = partly_blurred([](float x) { return x < kW / 2; });
    const Picture frames[] = {a, b};
    auto mixtures = [&](float halo) {
        auto out = merge::focus_stack(frames, options(2, halo, 70, false));
        EXPECT_TRUE(out);
        std::size_t count = 0;
        for (std::size_t i = 0; out && i < a.pixels.size(); i += 4) {
            const float v = out->picture.pixels[i];
            // Counts pixels that match neither frame exactly. Reading one channel is enough
            // because the frames are grey.
            count += v != a.pixels[i] && v != b.pixels[i];
        }
        return count;
    };
    EXPECT_EQ(mixtures(100), 0u);
    // Half suppression must still mix somewhere, which proves that the zero above comes from the
    // setting and not from the scene.
    EXPECT_GT(mixtures(50), 0u);
}

TEST(FocusSharpness, ZeroOnSmallOrFlatFramesAndTiesGoToTheFirst) {
    const auto plane = merge::focus::sharpness_map(grey_picture(12, 10, sharp), 1);
    EXPECT_EQ(plane.size(), 120u);
    EXPECT_GT(plane[5 * 12 + 5], 0.0f);
    // Four pixels across are too few to measure: the plane is zero throughout, although the scene
    // has texture.
    for (float v : merge::focus::sharpness_map(grey_picture(4, 30, sharp), 1)) EXPECT_EQ(v, 0.0f);
    for (float v : merge::focus::sharpness_map(uniform_picture(30, 30, 0.4f), 3)) EXPECT_EQ(v, 0.0f);
    // Ties go to the first frame.
    const std::vector<std::vector<float>> planes = {{0, 1, 2}, {0, 2, 2}, {0, 1, 3}};
    // Pixel by pixel: 0, 0, 0 is a tie and gives frame 0; 1, 2, 1 gives frame 1; 2, 2, 3 gives
    // frame 2. The indices are floats because the map can later hold fractions.
    EXPECT_EQ(merge::focus::sharpest_frame(planes, 3), (std::vector<float>{0, 1, 2}));
}


// The largest displacement the summary reports, or −1 without a note.
float reported_displacement(const std::string& summary) {
    std::smatch m;
    // The summary carries one decimal, so a shift of (3, −2), 3.606 px long, reads as 3.6. The
    // value −1 can't be confused with a measured 0.0.
    return std::regex_search(summary, m, std::regex("aligned \\(max (\\d+\\.\\d) px\\)")) ? std::stof(m[1].str()) : -1;
}

TEST(FocusStack, BlurIsNotTakenForMotion) {
    struct Case {
        float dx, dy;
    };
    // The first case has no motion at all, so a shift found there can only come from the differing
    // blur. The second adds a real shift to the same blur.
    const Case cases[] = {{0, 0}, {3, -2}};
    for (const Case& c : cases) {
        const Halves halves{c.dx, c.dy};
        const Picture frames[] = {halves.frame(0), halves.frame(1)};
        const merge::FrameTransform t = merge::align::estimate_focus_transform(frames[0], frames[1]);
        EXPECT_NEAR(t.dx, c.dx, 0.5f) << c.dx;
        EXPECT_NEAR(t.dy, c.dy, 0.5f) << c.dx;
        EXPECT_NEAR(t.scale, 1.0f, 0.004f) << c.dx;
        auto out = merge::focus_stack(frames, options(2, 50, 70, true));
        ASSERT_TRUE(out);
        const float reported = reported_displacement(out->summary);
        EXPECT_NEAR(reported, std::hypot(c.dx, c.dy), c.dx == 0 ? 0.25f : 0.5f) << out->summary;
        // Each half against the sharp scene on frame 0's grid, away from the borders the warp
        // repeats and from the band where the smoothed choice crosses over.
        const Picture truth = Halves{}.frame(0, true);
        for (const bool left : {true, false}) {
            // Columns 50 to 69 belong to neither half, and 6 pixels are dropped along each border.
            auto inside = [&](std::uint32_t x, std::uint32_t y) {
                return y >= 6 && y < Halves::kH - 6 && x >= 6 && x < Halves::kW - 6 && (left ? x < 50 : x >= 70);
            };
            // Against the frame blurred on this half, unmoved.
            const double blurred_error = mean_difference(Halves{}.frame(left ? 1 : 0), truth, inside);
            const double error = mean_difference(out->picture, truth, inside);
            // The limit is relative to the blurred frame's own error: taking the wrong frame on
            // this half would give a ratio near 1, far above 0.25.
            EXPECT_LT(error, 0.25 * blurred_error) << (left ? "left " : "right ") << c.dx << ": " << error << " vs " << blurred_error;
        }
    }
}

// The photograph at 2000 px cut into a three-frame bracket: three vertical bands, each sharp in one
// frame and blurred by a Gaussian of 3 or 6 px in the others.
TEST(FocusStack, BracketOfAPhotographComesBackSharpAndUnmoved) {
    const std::filesystem::path path = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
    // The photograph belongs to a system package, so a machine without it skips the test instead
    // of failing.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing (package mate-backgrounds)";
    auto photo = codecs::open_picture(path, 2000);
    ASSERT_TRUE(photo) << photo.error().message();
    const std::vector<Picture> frames = merge_test::focus_bracket(*photo);
    auto out = merge::focus_stack(frames, merge::FocusOptions{});
    ASSERT_TRUE(out);
    // Exactly 0.0 also requires that the default options align, since a summary without the note
    // would give −1.
    EXPECT_EQ(reported_displacement(out->summary), 0.0f) << out->summary;
    // Unlike the synthetic tests, this one counts the whole picture, borders and band transitions
    // included.
    auto inside = [](std::uint32_t, std::uint32_t) { return true; };
    const double error = mean_difference(out->picture, *photo, inside);
    double best_frame = 1e9;
    for (const Picture& f : frames) best_frame = std::min(best_frame, mean_difference(f, *photo, inside));
    EXPECT_LT(error, 0.05 * best_frame) << error << " vs the best frame's " << best_frame;
}

}  // namespace
