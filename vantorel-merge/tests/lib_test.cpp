/*
 * Checks the merge library as a caller sees it: the errors for unusable input, the HDR merge and
 * its summary, the box blur, and identical results for different thread counts. HDR frames are
 * renderings of one scene at known exposures, so the merged picture can be compared with the scene
 * at the reference frame's exposure. Small scenes with one altered pixel isolate the rejection and
 * clipping rules. A larger bracket then combines exposure, clipping and shifts, first in memory
 * and then through 8-bit files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <regex>

#include <tbb/global_control.h>

#include "scenes.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/merge/align.hpp"
#include "vantorel/merge/focus.hpp"
#include "vantorel/merge/lib.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel;
using merge::MergeError;
using merge_test::grey_picture;
using merge_test::Texture;
using merge_test::uniform_picture;
using codecs::Picture;

const Texture kTexture(11);

TEST(MergeError, TextsOfTheThreeVariants) {
    EXPECT_EQ(MergeError::too_few().text(), "need at least 2 photos to merge");
    EXPECT_EQ(MergeError::size_mismatch().text(), "photos must have matching dimensions for HDR/Focus merge");
    // The two numbers are printed as passed, without any offset.
    EXPECT_EQ(MergeError::no_overlap(3, 4).text(),
              "photos 3 and 4 don't overlap: shoot about a third of each frame again in the next one");
}

TEST(MergeChecks, TooFewComesFirstThenSizesAndPixelLists) {
    const Picture a = uniform_picture(8, 6, 0.3f);
    Picture no_width = a;
    no_width.width = 0;
    Picture short_list = a;
    // Drops one float, leaving 191 of the 192 that 8 × 6 pixels need; the stated size alone would
    // still match.
    short_list.pixels.pop_back();
    struct Case {
        std::vector<Picture> frames;
        MergeError error;
    };
    // A single malformed frame reports too few, so the count is checked before the sizes. Two
    // frames of width 0 agree with each other and are still refused, so comparing sizes among the
    // frames isn't enough.
    const Case cases[] = {
        {{}, MergeError::too_few()},
        {{no_width}, MergeError::too_few()},
        {{a, uniform_picture(8, 5, 0.3f)}, MergeError::size_mismatch()},
        {{a, a, uniform_picture(9, 6, 0.3f)}, MergeError::size_mismatch()},
        {{a, no_width}, MergeError::size_mismatch()},
        {{no_width, no_width}, MergeError::size_mismatch()},
        {{a, short_list}, MergeError::size_mismatch()},
    };
    // Both merges get the same input because they must report the same error for it.
    for (const Case& c : cases) {
        auto hdr = merge::merge_hdr(c.frames, 0.42f, true);
        auto focus = merge::focus_stack(c.frames, merge::FocusOptions{});
        ASSERT_FALSE(hdr);
        ASSERT_FALSE(focus);
        EXPECT_EQ(hdr.error(), c.error) << c.frames.size();
        EXPECT_EQ(focus.error(), c.error) << c.frames.size();
    }
}

TEST(FrameBrightness, LogAverageOfTheMidTones) {
    struct Case {
        Picture frame;
        float brightness;
    };
    Picture sparse = uniform_picture(7, 3, 0.0f);  // only pixels 0, 7 and 14 are read
    for (std::size_t i : {0u, 7u, 14u}) std::fill_n(&sparse.pixels[i * 4], 3, 0.25f);
    // Frames without mid tones, whether black, white or empty, fall back to 0.18. The other
    // expected values lie 0.002 above the pixel value. In the last case the 18 black pixels leave
    // no mark on the result.
    const Case cases[] = {
        {uniform_picture(20, 10, 0.0f), 0.18f},
        {uniform_picture(20, 10, 1.0f), 0.18f},
        {Picture{}, 0.18f},
        {uniform_picture(20, 10, 0.5f), 0.502f},
        {sparse, 0.252f},
    };
    for (const Case& c : cases) EXPECT_NEAR(merge::frame_brightness(c.frame), c.brightness, 1e-5f);
}

// The summary's pattern: "HDR WxH · E EV range[ · aligned (max D px)] · T.TTs".
void expect_hdr_summary(const std::string& summary, const std::string& size, const std::string& ev,
                        const std::string& note) {
    // The size, ev and note arguments are pasted into the pattern, so callers must escape dots and
    // brackets themselves. The time is matched by shape only, as it varies from run to run.
    const std::regex pattern("^HDR " + size + " \u00b7 " + ev + " EV range" + note + " \u00b7 \\d+\\.\\d\\ds$");
    EXPECT_TRUE(std::regex_match(summary, pattern)) << summary;
}

TEST(MergeHdr, FramesOneStopApartSpanOneEv) {
    // The ratio 0.5 / 0.25 = 2 is one stop. The darker frame is doubled to reach the brighter
    // one's scale, so both agree on 0.5.
    const Picture frames[] = {uniform_picture(40, 30, 0.25f), uniform_picture(40, 30, 0.5f)};
    auto out = merge::merge_hdr(frames, 0.42f, false);
    ASSERT_TRUE(out);
    expect_hdr_summary(out->summary, "40x30", "1\\.0", "");
    // On the brighter frame's scale: both frames say 0.5.
    EXPECT_NEAR(out->picture.pixels[0], 0.5f, 1e-5f);
}

TEST(MergeHdr, ReferenceIsTheBrighterOfTwoAndTheThirdDarkestOfFour) {
    // Gives each frame its own camera, temperature and hdr flag, so the merged metadata reveals
    // which frame served as the reference.
    auto frame = [](float value, std::string camera, float kelvin, bool hdr) {
        Picture p = uniform_picture(8, 8, value);
        p.camera = std::move(camera);
        p.as_shot_kelvin = kelvin;
        p.hdr = hdr;
        return p;
    };
    struct Case {
        std::vector<Picture> frames;
        std::string camera;
        float kelvin;
        bool hdr;
    };
    // Ordered by brightness, the four frames are b 0.05, d 0.1, c 0.2 and a 0.4, so the third
    // darkest is c.
    const Case cases[] = {
        {{frame(0.1f, "dark", 3000, false), frame(0.2f, "bright", 6500, true)}, "bright", 6500, true},
        {{frame(0.4f, "a", 4000, false), frame(0.05f, "b", 4100, false), frame(0.2f, "c", 4200, true),
          frame(0.1f, "d", 4300, false)},
         "c", 4200, true},
    };
    for (const Case& c : cases) {
        auto out = merge::merge_hdr(c.frames, 0.42f, true);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->picture.camera, c.camera);
        EXPECT_EQ(out->picture.as_shot_kelvin, c.kelvin);
        EXPECT_EQ(out->picture.hdr, c.hdr);
        EXPECT_EQ(out->picture.source_width, 8u);
        EXPECT_EQ(out->picture.source_height, 8u);
    }
}

TEST(MergeHdr, IdenticalFramesComeBackWithAlphaOne) {
    // The values pass 1 where the texture exceeds about 0.82, so the merge also has to return
    // pixels above the clipping point unchanged.
    const Picture frame = grey_picture(120, 90, [](float x, float y) { return 0.02f + 1.2f * kTexture(x, y); }, 0.5f);
    // Even and odd counts are both tried, since the reference is picked by its rank among the
    // frames.
    for (std::size_t n : {2u, 3u, 5u}) {
        const std::vector<Picture> frames(n, frame);
        for (bool align : {true, false}) {
            auto out = merge::merge_hdr(frames, 0.42f, align);
            ASSERT_TRUE(out);
            expect_hdr_summary(out->summary, "120x90", "0\\.0", align ? " \u00b7 aligned \\(max 0\\.0 px\\)" : "");
            ASSERT_EQ(out->picture.pixels.size(), frame.pixels.size());
            for (std::size_t i = 0; i < frame.pixels.size(); ++i)
                ASSERT_NEAR(out->picture.pixels[i], i % 4 == 3 ? 1.0f : frame.pixels[i], 1e-6f * frame.pixels[i]) << i;
        }
    }
}

// Two frames one stop apart (x1 and x2 of a textured scene) and the merged value at pixel 0.
struct TwoFrames {
    Picture dark = grey_picture(64, 48, [](float x, float y) { return 0.05f + 0.3f * kTexture(x, y); });
    // Exactly twice the dark frame at each pixel, so the exposures differ by one stop until a test
    // alters pixel 0.
    Picture bright = grey_picture(64, 48, [](float x, float y) { return 2 * (0.05f + 0.3f * kTexture(x, y)); });

    // Alignment is off so that pixel 0 of one frame is merged with pixel 0 of the other. On
    // failure it records the error and returns 0, as a fatal assertion can't be used in a function
    // that returns a value.
    float merged_at_0(float deghost) const {
        const Picture frames[] = {dark, bright};
        auto out = merge::merge_hdr(frames, deghost, false);
        EXPECT_TRUE(out);
        return out ? out->picture.pixels[0] : 0;
    }
    // Sets the three colour channels and leaves alpha alone.
    void set_0(Picture& p, float value) { std::fill_n(p.pixels.begin(), 3, value); }
};

TEST(MergeHdr, DeghostZeroRejectsNothingAndBrightReferencePixelsAreKept) {
    TwoFrames t;  // the bright frame is the reference
    t.set_0(t.bright, 0.3f);
    t.set_0(t.dark, 0.02f);  // three stops away from the reference once brought to its exposure
    // The value with rejection off is the yardstick. Strengths of −1 and 100 must reproduce it
    // exactly, while 0.42 must not, because there the dark frame's 0.02 × 2 = 0.04 is refused
    // against 0.3.
    const float kept = t.merged_at_0(0.0f);
    EXPECT_EQ(kept, t.merged_at_0(-1.0f));
    EXPECT_EQ(kept, t.merged_at_0(100.0f));
    EXPECT_NE(kept, t.merged_at_0(0.42f));
    EXPECT_NEAR(t.merged_at_0(0.42f), 0.3f, 1e-4f);  // the dark frame keeps only its floor weight

    // The dark pixel still disagrees strongly, 0.04 against 0.86, so only the brightness of the
    // reference can keep it from being rejected.
    t.set_0(t.bright, 0.86f);  // reference luminance above 0.85: never rejected
    EXPECT_EQ(t.merged_at_0(0.42f), t.merged_at_0(0.0f));
}

TEST(MergeHdr, PixelClippedInEveryFrameGetsThePlainMeanAtTheReferenceExposure) {
    TwoFrames t;
    // Both values count as clipped, so neither frame has a trustworthy reading. The expected mean
    // is (1 + 1.94) / 2 = 1.47.
    t.set_0(t.bright, 1.0f);
    t.set_0(t.dark, 0.97f);
    // Bright is the reference, the dark frame's ratio is 1/2: (1 + 0.97 × 2) / 2.
    EXPECT_NEAR(t.merged_at_0(0.42f), (1.0f + 0.97f * 2) / 2, 1e-4f);
}

TEST(MergeHdr, ObjectThatMovedInOneFrameIsTakenFromTheOthers) {
    auto scene = [](float x, float y) { return 0.04f + 0.16f * kTexture(x, y); };
    // The frame at exposure 1 is the middle one and hence the reference, so the merged picture can
    // be compared with scene() directly, without a factor.
    const float exposures[] = {0.5f, 1.0f, 2.0f};
    std::vector<Picture> frames;
    for (float k : exposures) frames.push_back(grey_picture(96, 72, [&](float x, float y) { return k * scene(x, y); }));
    // A dark object crosses the brightest frame only.
    for (std::uint32_t y = 20; y < 40; ++y)
        for (std::uint32_t x = 30; x < 50; ++x) std::fill_n(&frames[2].pixels[(y * 96 + x) * 4], 3, 0.01f);
    // The same frames are merged with and without rejection, so the difference in error below is
    // due to that setting alone.
    auto with = merge::merge_hdr(frames, 0.42f, false);
    auto without = merge::merge_hdr(frames, 0.0f, false);
    ASSERT_TRUE(with && without);
    float worst_with = 0, worst_without = 0;
    for (std::uint32_t y = 20; y < 40; ++y)
        for (std::uint32_t x = 30; x < 50; ++x) {
            // At the reference exposure the object's 0.01 counts as only 0.005, while the scene is
            // at least 0.04 there. Mixing it in pulls the result visibly down.
            const float truth = scene(static_cast<float>(x), static_cast<float>(y));
            worst_with = std::max(worst_with, std::abs(with->picture.pixels[(y * 96 + x) * 4] / truth - 1));
            worst_without = std::max(worst_without, std::abs(without->picture.pixels[(y * 96 + x) * 4] / truth - 1));
        }
    EXPECT_LT(worst_with, 0.01f);
    // Without rejection the object must spoil some pixel by more than 30 %; otherwise the small
    // error above would say nothing about the rejection.
    EXPECT_GT(worst_without, 0.3f);
}

// A bracket of a scene of known radiance: x0.25, x1 and x4 renderings clipped at 1, the outer two
// shifted by whole pixels.
struct Bracket {
    static constexpr std::uint32_t kW = 240, kH = 160;
    // The largest shift along either axis in kFrames, used as the margin when checking. It has to
    // grow if a larger shift is added there.
    static constexpr int kShift = 3;
    // One rendering: the factor on the radiance and the whole pixels by which the content moves
    // right and down.
    struct Frame {
        float exposure;
        int dx, dy;
    };
    // Neighbouring exposures differ by a factor of 4, two stops each, which makes the range of 4.0
    // EV expected in the summary. The middle frame is unmoved and serves as the reference grid.
    static constexpr Frame kFrames[] = {{0.25f, 3, -2}, {1.0f, 0, 0}, {4.0f, -2, 3}};

    // Radiance 0.03 to 2.5: the x4 frame clips over much of the scene, the x1 frame in its highlights.
    static float radiance(float x, float y) { return 0.03f * std::pow(2.5f / 0.03f, kTexture(x, y)); }

    static Picture frame(const Frame& f) {
        return grey_picture(kW, kH, [&](float x, float y) {
            // The clipping comes after the exposure factor: the x4 frame loses everything above a
            // radiance of 0.25, the x1 frame everything above 1.
            return std::min(1.0f, f.exposure * radiance(x - static_cast<float>(f.dx), y - static_cast<float>(f.dy)));
        });
    }

    // Largest relative error against the radiance, and whether some checked pixel is clipped in
    // the reference.
    static std::pair<float, bool> worst_error(const Picture& merged) {
        float worst = 0;
        bool clipped_reference = false;
        // Leaves out a border of kShift pixels, where a shifted frame has no data of its own and
        // the warp repeats edges.
        for (std::uint32_t y = kShift; y < kH - kShift; ++y)
            for (std::uint32_t x = kShift; x < kW - kShift; ++x) {
                const float truth = radiance(static_cast<float>(x), static_cast<float>(y));
                // The reference has exposure 1, so its value is the radiance capped at 1 and the
                // truth itself tells whether that pixel is clipped or nearly so.
                clipped_reference |= truth >= 0.96f;
                worst = std::max(worst, std::abs(merged.pixels[(std::size_t{y} * kW + x) * 4] / truth - 1));
            }
        return {worst, clipped_reference};
    }
};

TEST(MergeHdr, SyntheticBracketRecoversShiftsAndRadiance) {
    std::vector<Picture> frames;
    for (const auto& f : Bracket::kFrames) frames.push_back(Bracket::frame(f));
    // Only the outer frames are estimated, each against the middle one. This checks the shifts
    // directly, before the merge can hide an error in them.
    for (std::size_t i : {0u, 2u}) {
        const merge::FrameTransform t = merge::align::estimate_transform(frames[1], frames[i], false);
        EXPECT_NEAR(t.dx, static_cast<float>(Bracket::kFrames[i].dx), 1.0f) << i;
        EXPECT_NEAR(t.dy, static_cast<float>(Bracket::kFrames[i].dy), 1.0f) << i;
    }
    auto out = merge::merge_hdr(frames, 0.42f, true);
    ASSERT_TRUE(out);
    const auto [worst, clipped_reference] = Bracket::worst_error(out->picture);
    // Confirms that the checked area holds highlights the reference lost, so that the error limit
    // below also covers values recovered from the darker frame.
    EXPECT_TRUE(clipped_reference);
    EXPECT_LT(worst, 0.02f);
    // Both outer frames move by hypot(3, 2) = 3.6 px. The pattern accepts any decimal after 3,
    // leaving room for the estimate's error.
    expect_hdr_summary(out->summary, "240x160", "4\\.0", " \u00b7 aligned \\(max 3\\.\\d px\\)");
}

TEST(MergeHdr, SyntheticBracketThroughEightBitFiles) {
    vantorel::testing::TempDir dir;
    std::vector<Picture> frames;
    for (const auto& f : Bracket::kFrames) {
        const Picture linear = Bracket::frame(f);
        const std::vector<std::uint8_t> bytes = linear.to_rgba8();
        const std::vector<float> encoded(bytes.begin(), bytes.end());
        std::vector<float> display(encoded.size());
        // Brings the byte codes back to the range 0 to 1 that the encoder is given here, while
        // keeping them on the 256 steps of an 8-bit file.
        for (std::size_t i = 0; i < encoded.size(); ++i) display[i] = encoded[i] / 255;
        ExportOptions png;
        png.format = ExportFormat::Png;
        // One frame is added per round, so the current count numbers the files 0, 1, 2 without a
        // clash.
        const auto path = dir / ("frame" + std::to_string(frames.size()) + ".png");
        ASSERT_TRUE(codecs::export_::encode_file(path, Bracket::kW, Bracket::kH, display, png, true));
        auto decoded = codecs::open_picture(path);
        ASSERT_TRUE(decoded) << decoded.error().message();
        frames.push_back(std::move(*decoded));
    }
    // From here on it is the same merge as in memory; what differs is the rounding to 8 bits and
    // the way back through the decoder.
    auto out = merge::merge_hdr(frames, 0.42f, true);
    ASSERT_TRUE(out);
    // 2 % plus the 8-bit steps: half a step of the sRGB code is below 1 % of the values that carry
    // the weight at each pixel.
    EXPECT_LT(Bracket::worst_error(out->picture).first, 0.03f);
}

TEST(BoxBlur, MatchesTheBruteForceMeanWithRepeatedEdges) {
    const std::uint32_t w = 37, h = 23;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1, 2);
    std::vector<float> plane(w * h);
    for (float& v : plane) v = unit(rng);
    // Reads outside the plane return the nearest edge value. The coordinates are signed because x
    // + d drops below 0 near the left edge, which would wrap around in an unsigned type.
    auto clamp_at = [](const std::vector<float>& p, std::int64_t x, std::int64_t y, std::uint32_t pw, std::uint32_t ph) {
        x = std::clamp<std::int64_t>(x, 0, pw - 1);
        y = std::clamp<std::int64_t>(y, 0, ph - 1);
        return static_cast<double>(p[static_cast<std::size_t>(y * pw + x)]);
    };
    // Radius 0 must return the plane itself. Radius 40 gives a window of 81 values, wider than the
    // whole 37 × 23 plane, so both edges are repeated within one window.
    for (std::size_t r : {0u, 1u, 4u, 40u}) {
        const auto ri = static_cast<std::int64_t>(r);
        std::vector<float> across(w * h), expected(w * h);
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                double sum = 0;
                for (std::int64_t d = -ri; d <= ri; ++d) sum += clamp_at(plane, x + d, y, w, h);
                // The divisor stays 2r + 1 near the edges as well, because repeated edge values
                // count as full samples. The rows are averaged first and the columns of that
                // result second.
                across[static_cast<std::size_t>(y * w + x)] = static_cast<float>(sum / static_cast<double>(2 * r + 1));
            }
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                double sum = 0;
                for (std::int64_t d = -ri; d <= ri; ++d) sum += clamp_at(across, x, y + d, w, h);
                expected[static_cast<std::size_t>(y * w + x)] = static_cast<float>(sum / static_cast<double>(2 * r + 1));
            }
        const std::vector<float> got = merge::box_blur(plane, w, h, r);
        ASSERT_EQ(got.size(), expected.size());
        // The comparison allows 1e-5, since a faster way of summing may round differently from
        // this direct one.
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-5f) << "r " << r << " at " << i;
    }
    // A constant plane narrower than the window stays constant.
    const std::vector<float> narrow(3 * 2, 0.7f);
    for (float v : merge::box_blur(narrow, 3, 2, 10)) EXPECT_NEAR(v, 0.7f, 1e-6f);
    // A width of 0 must give an empty list rather than a read of an edge pixel that doesn't exist.
    EXPECT_TRUE(merge::box_blur({}, 0, 5, 2).empty());
}

TEST(MergeThreads, OneThreadAndAllCoresGiveIdenticalBytes) {
    std::vector<Picture> bracket;
    for (const auto& f : Bracket::kFrames) bracket.push_back(Bracket::frame(f));
    std::vector<Picture> focus_frames;
    for (int k = 0; k < 3; ++k)
        focus_frames.push_back(grey_picture(200, 150, [&](float x, float y) {
            // Multiplying by 1 + 0.01k shrinks the content about the centre, and adding k moves it
            // left, so the alignment has real work to do in this run too.
            return 0.1f + 0.6f * kTexture((x - 100) * (1 + 0.01f * k) + 100 + k, (y - 75) * (1 + 0.01f * k) + 75);
        }));
    auto run = [&] {
        auto hdr = merge::merge_hdr(bracket, 0.42f, true);
        merge::FocusOptions options;
        options.contrast_weight = 20;
        auto focus = merge::focus_stack(focus_frames, options);
        EXPECT_TRUE(hdr && focus);
        return std::pair{hdr ? hdr->picture.pixels : std::vector<float>{},
                         focus ? focus->picture.pixels : std::vector<float>{}};
    };
    // Runs with the default number of threads first, then repeats the same merges on one. Sums of
    // floats depend on their order, so equal bytes show that the split into tasks doesn't change
    // the order within a sum.
    const auto all = run();
    std::pair<std::vector<float>, std::vector<float>> one;
    {
        // The limit holds while this object lives, so the second run has to stay inside the block.
        tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
        one = run();
    }
    // Two failed merges would both give empty lists and compare as equal, so emptiness is ruled
    // out first. The size checks that follow keep memcmp within both buffers.
    for (const auto* pair : {&all.first, &all.second}) ASSERT_FALSE(pair->empty());
    ASSERT_EQ(one.first.size(), all.first.size());
    ASSERT_EQ(one.second.size(), all.second.size());
    EXPECT_EQ(std::memcmp(one.first.data(), all.first.data(), all.first.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(one.second.data(), all.second.data(), all.second.size() * sizeof(float)), 0);
}

}  // namespace
