#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <regex>

#include <tbb/global_control.h>

#include "pano_scene.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/merge/panorama.hpp"

namespace {

using namespace vantorel;
using codecs::Picture;
using merge::Homography;
using merge::MergeError;
using merge::Projection;
using merge_test::PanoScene;
using merge_test::PhotoCrops;
namespace pano = merge::panorama_;

Picture checker(std::uint32_t w, std::uint32_t h, std::uint32_t cell) {
    return merge_test::grey_picture(w, h, [=](float x, float y) {
        return ((static_cast<std::uint32_t>(x) / cell + static_cast<std::uint32_t>(y) / cell) % 2) ? 0.8f : 0.1f;
    });
}

TEST(PanoramaFeatures, FlatFramesGiveNoneAndPointsKeepAwayFromTheBorder) {
    EXPECT_TRUE(pano::detect_features(merge_test::uniform_picture(200, 100, 0.4f), 1).empty());
    EXPECT_TRUE(pano::detect_features(Picture{}, 1).empty());
    const PanoScene scene(2);
    const Picture frame = scene.frame_at(0);
    const float scale = pano::analysis_scale(frame);
    EXPECT_EQ(scale, 1.0f);
    const auto points = pano::detect_features(frame, scale);
    ASSERT_GT(points.size(), 100u);
    EXPECT_LE(points.size(), 220u);
    for (const auto& p : points) {
        EXPECT_GE(p.x, 6);
        EXPECT_GE(p.y, 6);
        EXPECT_LT(p.x, 360 - 6);
        EXPECT_LT(p.y, 240 - 6);
        EXPECT_EQ(p.x, std::floor(p.x));
    }
    // Analysis copies of at most 480 px: a 960-px frame is halved.
    EXPECT_EQ(pano::analysis_scale(merge_test::uniform_picture(960, 10, 0)), 0.5f);
}

TEST(PanoramaFeatures, SmallFramesAreSampledUpToThirtyTwo) {
    // A 16 × 12 checker of 4-px cells, enlarged to 32 × 32: corners past the frame's own size.
    const auto points = pano::detect_features(checker(16, 12, 4), 1);
    ASSERT_FALSE(points.empty());
    float far = 0;
    for (const auto& p : points) {
        EXPECT_LT(p.x, 26);
        EXPECT_LT(p.y, 26);
        far = std::max({far, p.x, p.y});
    }
    EXPECT_GE(far, 16);
}

TEST(PanoramaFeatures, EqualResponsesKeepScanOrder) {
    // Three identical bright squares, listed in scan order of their top-left corners.
    const std::pair<std::uint32_t, std::uint32_t> squares[] = {{70, 20}, {20, 60}, {60, 60}};
    auto frame = merge_test::uniform_picture(100, 100, 0.1f);
    for (auto [x0, y0] : squares)
        for (std::uint32_t y = y0; y < y0 + 10; ++y)
            for (std::uint32_t x = x0; x < x0 + 10; ++x) std::fill_n(&frame.pixels[(y * 100 + x) * 4], 3, 0.9f);
    const auto points = pano::detect_features(frame, 1);
    ASSERT_FALSE(points.empty());
    // The same corner of each square has the same response, so the three come in square order.
    std::map<std::pair<int, int>, std::vector<std::size_t>> squares_by_corner;
    for (const auto& p : points)
        for (std::size_t s = 0; s < 3; ++s) {
            const int dx = static_cast<int>(p.x) - static_cast<int>(squares[s].first);
            const int dy = static_cast<int>(p.y) - static_cast<int>(squares[s].second);
            if (dx >= -3 && dx <= 12 && dy >= -3 && dy <= 12) squares_by_corner[{dx, dy}].push_back(s);
        }
    ASSERT_FALSE(squares_by_corner.empty());
    for (const auto& [corner, order] : squares_by_corner) EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(PanoramaFeatures, ConstantPatchGivesAZeroDescriptor) {
    std::array<float, 49> flat;
    flat.fill(0.3f);
    for (float v : pano::describe_patch(flat)) EXPECT_EQ(v, 0.0f);
    std::array<float, 49> ramp;
    for (std::size_t i = 0; i < 49; ++i) ramp[i] = static_cast<float>(i);
    float length = 0, sum = 0;
    for (float v : pano::describe_patch(ramp)) length += v * v, sum += v;
    EXPECT_NEAR(length, 1.0f, 1e-5f);
    EXPECT_NEAR(sum, 0.0f, 1e-5f);
}

TEST(PanoramaPlacement, HomographiesRecoverTheKnownOffsets) {
    const PanoScene scene(4);
    const auto frames = scene.frames();
    const float scale = pano::analysis_scale(frames[0]);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const auto later = pano::detect_features(frames[i], scale), earlier = pano::detect_features(frames[i - 1], scale);
        const auto matches = pano::match_features(later, earlier);
        auto pair = pano::estimate_homography(matches, frames[i].width, frames[i].height, scale);
        ASSERT_TRUE(pair) << i;
        // A point of frame i lies kStep columns further right in frame i − 1.
        for (auto [x, y] : {std::pair{10.0, 10.0}, std::pair{180.0, 120.0}, std::pair{350.0, 230.0}}) {
            const auto [X, Y] = pair->homography.apply(x, y);
            EXPECT_NEAR(X, x + PanoScene::kStep, 1.0) << i;
            EXPECT_NEAR(Y, y, 1.0) << i;
        }
        EXPECT_LT(pair->mean_error, 1.0);
    }
}

TEST(PanoramaPlacement, FineDetailMatchesAcrossAFractionalAnalysisOffset) {
    // Frames of 1600 px are analysed at 0.3; their offset of 533 px is 159.9 analysis pixels, so
    // the two analysis grids meet the scene's pixel-fine grain at different phases.
    constexpr std::uint32_t kW = 2133, kH = 900, kOffset = 533;
    std::vector<float> scene(std::size_t{kW} * kH, 0.3f);
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::uint32_t> px(0, kW - 31), py(0, kH - 31), size(8, 30);
    std::uniform_real_distribution<float> grey(0.3f, 0.7f), grain(-0.4f, 0.4f);
    for (int i = 0; i < 2500; ++i) {
        const std::uint32_t x0 = px(rng), y0 = py(rng), s = size(rng);
        const float v = grey(rng);
        for (std::uint32_t y = y0; y < y0 + s; ++y)
            for (std::uint32_t x = x0; x < x0 + s; ++x) scene[std::size_t{y} * kW + x] = v;
    }
    for (float& v : scene) v += grain(rng);
    auto cut = [&](std::uint32_t x0) {
        return merge_test::grey_picture(1600, kH, [&](float x, float y) {
            return scene[static_cast<std::size_t>(y) * kW + x0 + static_cast<std::size_t>(x)];
        });
    };
    const Picture a = cut(0), b = cut(kOffset);
    const float scale = pano::analysis_scale(a);
    EXPECT_FLOAT_EQ(scale, 0.3f);
    const auto matches = pano::match_features(pano::detect_features(b, scale), pano::detect_features(a, scale));
    auto pair = pano::estimate_homography(matches, b.width, b.height, scale);
    ASSERT_TRUE(pair) << matches.size() << " matches";
    const auto [X, Y] = pair->homography.apply(800, 450);
    EXPECT_NEAR(X, 800 + kOffset, 4.0);
    EXPECT_NEAR(Y, 450, 4.0);
}

TEST(PanoramaPlacement, APlainOverlapIsLookedAtAgainWithMoreCorners) {
    // Two frames of 360 px, 240 apart: a high-contrast checker on the far part of each gives the
    // strongest corners, all alike; only the weaker texture of the overlap pairs.
    PanoScene scene(2);
    for (std::uint32_t y = 0; y < scene.height; ++y)
        for (std::uint32_t x = 0; x < scene.width; ++x)
            if (x < 100 || x >= 500) {
                const float v = ((x / 12 + y / 12) % 2) ? 0.95f : 0.02f;
                scene.set(x, y, v, v, v);
            }
    const Picture a = scene.frame_at(0), b = scene.frame_at(PanoScene::kStep);
    const float scale = pano::analysis_scale(a);
    const auto fa = pano::detect_features(a, scale), fb = pano::detect_features(b, scale);
    ASSERT_EQ(fa.size(), pano::kMaxFeatures);
    EXPECT_FALSE(pano::estimate_homography(pano::match_features(fb, fa), b.width, b.height, scale));
    const auto pair = pano::place_pair(b, a, fb, fa, scale);
    ASSERT_TRUE(pair);
    for (auto [x, y] : {std::pair{0.0, 0.0}, {110.0, 239.0}}) {
        const auto [X, Y] = pair->homography.apply(x, y);
        EXPECT_NEAR(X, x + PanoScene::kStep, 1.0);
        EXPECT_NEAR(Y, y, 1.0);
    }
}

TEST(PanoramaPlacement, NeedsTwelveMatchesThatAgree) {
    // Matches of a pure shift by 40 px, spread over the frame.
    std::vector<pano::Match> matches;
    for (int i = 0; i < 12; ++i) {
        const float x = static_cast<float>(20 + 27 * i), y = static_cast<float>(15 + (i * 53) % 200);
        matches.push_back({x, y, x + 40, y});
    }
    auto twelve = pano::estimate_homography(matches, 360, 240, 1);
    ASSERT_TRUE(twelve);
    EXPECT_NEAR(twelve->homography.h[2], 40, 1e-6);
    EXPECT_NEAR(twelve->mean_error, 0, 1e-6);
    matches.pop_back();
    EXPECT_FALSE(pano::estimate_homography(matches, 360, 240, 1));
}

TEST(PanoramaPlacement, FewInliersAmongManyMatchesStillFindTheirHomography) {
    // 30 matches of a shift by (200, 6) spread over a 1000 × 700 frame, 70 random ones: at 30 % a
    // clean sample of four comes about once in 120 draws, so a fixed 160 rounds miss one in four
    // such pairs; the rounds follow the inlier share instead. The list order does not matter.
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> x(0, 1000), y(0, 700), jitter(-0.5f, 0.5f);
    std::vector<pano::Match> matches;
    for (int i = 0; i < 100; ++i) {
        const float px = x(rng), py = y(rng);
        if (i % 10 < 3)
            matches.push_back({px, py, px + 200 + jitter(rng), py + 6 + jitter(rng)});
        else
            matches.push_back({px, py, x(rng), y(rng)});
    }
    auto found = pano::estimate_homography(matches, 1000, 700, 1);
    ASSERT_TRUE(found);
    for (auto [px, py] : {std::pair{0.0, 0.0}, {1000.0, 700.0}, {500.0, 350.0}}) {
        const auto [X, Y] = found->homography.apply(px, py);
        EXPECT_NEAR(X, px + 200, 1.0);
        EXPECT_NEAR(Y, py + 6, 1.0);
    }
    // Fitted through all the inliers: their jitter averages out below the single match's.
    EXPECT_LT(found->mean_error, 0.5);
    std::vector<pano::Match> reversed(matches.rbegin(), matches.rend());
    auto again = pano::estimate_homography(reversed, 1000, 700, 1);
    ASSERT_TRUE(again);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(again->homography.h[i], found->homography.h[i], 1e-6) << i;
    // Only random matches: nothing, after at most the capped rounds.
    std::vector<pano::Match> noise;
    for (int i = 0; i < 100; ++i) noise.push_back({x(rng), y(rng), x(rng), y(rng)});
    EXPECT_FALSE(pano::estimate_homography(noise, 1000, 700, 1));
}

TEST(PanoramaMatching, OnlyMutualAndUnambiguousBestsPair) {
    // Descriptors along chosen directions: e0..e2 are unit vectors on the first three axes.
    auto feature = [](float x, std::array<float, 3> d) {
        pano::FeaturePoint p;
        p.x = x;
        float length = 0;
        for (float v : d) length += v * v;
        for (std::size_t i = 0; i < 3; ++i) p.descriptor[i] = d[i] / std::sqrt(length);
        return p;
    };
    const std::vector<pano::FeaturePoint> earlier = {feature(100, {1, 0, 0}), feature(101, {0, 1, 0}),
                                                     feature(102, {0, 0.2f, 1}), feature(103, {0, 0.26f, 1})};
    const std::vector<pano::FeaturePoint> later = {
        feature(0, {1, 0.05f, 0}),  // clearly e0, and e0's best: kept
        feature(1, {1, 0.3f, 0}),   // also nearest e0, but e0 is nearer feature 0: no cross check
        feature(2, {0, 1, 0.1f}),   // clearly e1: kept
        feature(3, {0, 0.23f, 1}),  // halfway between two near-equal earlier ones: ratio test fails
    };
    const auto matches = pano::match_features(later, earlier);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].x, 0);
    EXPECT_EQ(matches[0].X, 100);
    EXPECT_EQ(matches[1].x, 2);
    EXPECT_EQ(matches[1].X, 101);
    EXPECT_TRUE(pano::match_features(later, {}).empty());
}

TEST(Panorama, FramesThatDoNotOverlapNameTheFirstSuchPair) {
    const PanoScene scene(4);
    const auto f = scene.frames();
    struct Case {
        std::vector<Picture> frames;
        MergeError error;
    };
    Picture empty = f[1];
    empty.width = 0;
    const Case cases[] = {
        {{f[0], f[2], f[1]}, MergeError::no_overlap(1, 2)},
        {{f[0], f[1], f[3], f[2]}, MergeError::no_overlap(2, 3)},
        {{f[0], f[1], empty}, MergeError::no_overlap(2, 3)},
        {{f[0]}, MergeError::too_few()},
    };
    for (const Case& c : cases) {
        auto out = merge::panorama(c.frames, Projection::Auto, true, false, 0);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), c.error) << out.error().text();
    }
    EXPECT_EQ(MergeError::no_overlap(1, 2).text(),
              "photos 1 and 2 don't overlap: shoot about a third of each frame again in the next one");
}

TEST(Panorama, AutoChoosesPerspectiveUpToThreeFramesAndCylindricalFromFour) {
    const PanoScene scene(4);
    const auto f = scene.frames();
    struct Case {
        std::vector<Picture> frames;
        std::string projection;
    };
    const Case cases[] = {
        {{f[0], f[1]}, "Perspective"},
        {{f[0], f[1], f[2]}, "Perspective"},
        {f, "Cylindrical"},
    };
    for (const Case& c : cases) {
        Picture first = c.frames[0];
        std::vector<Picture> frames = c.frames;
        frames[0].camera = "first";
        frames[1].camera = "second";
        frames[1].hdr = true;
        auto out = merge::panorama(frames, Projection::Auto, false, false, 0);
        ASSERT_TRUE(out) << out.error().text();
        EXPECT_NE(out->summary.find(std::to_string(frames.size()) + " frames \u00b7 " + c.projection + ")"), std::string::npos)
            << out->summary;
        EXPECT_EQ(out->picture.camera, "first");
        EXPECT_FALSE(out->picture.hdr);
        EXPECT_EQ(out->picture.source_width, out->picture.width);
    }
    auto out = merge::panorama(f, Projection::Cylindrical, true, false, 0);
    ASSERT_TRUE(out);
    EXPECT_TRUE(std::regex_match(out->summary, std::regex("^Panorama \\(4 frames \u00b7 Cylindrical\\) \\d+\u00d7\\d+ \u00b7 aligned to "
                                                          "\\d+\\.\\d\\d px \u00b7 overlap 33% \u00b7 \\d+ ms$")))
        << out->summary;
}

TEST(Panorama, FlatPanoramaKeepsTheSceneAtItsOwnSize) {
    // The middle frame is the reference, and the others are shifted copies of its plane.
    const PanoScene scene(3);
    auto out = merge::panorama(scene.frames(), Projection::Perspective, false, false, 0);
    ASSERT_TRUE(out);
    EXPECT_NEAR(out->picture.width, scene.width, 2);
    EXPECT_NEAR(out->picture.height, scene.height, 2);
}

TEST(PanoramaCanvas, AtLeastSixtyFourAndAtMostFortyMillionPixels) {
    pano::ProjectionModel flat;
    struct Case {
        std::uint32_t w, h, frames;
    };
    const Case cases[] = {{10, 8, 2}, {30000, 100, 2}, {9000, 9000, 2}};
    for (const Case& c : cases) {
        std::vector<Picture> frames(c.frames);
        for (Picture& p : frames) p.width = c.w, p.height = c.h;  // only the sizes are read
        const std::vector<Homography> identity(c.frames);
        const auto g = pano::canvas_geometry(frames, identity, flat);
        EXPECT_GE(g.width, 64u);
        EXPECT_GE(g.height, 64u);
        EXPECT_LE(std::uint64_t{g.width} * g.height, 40'000'000u + 2 * std::max(g.width, g.height));
        EXPECT_LE(std::max(g.width, g.height), 16'000u);
        EXPECT_LE(g.scale, 1.0);
    }
    Picture small;
    small.width = 10;
    small.height = 8;
    const auto tiny = pano::canvas_geometry(std::vector<Picture>(2, small), std::vector<Homography>(2), flat);
    EXPECT_EQ(tiny.width, 64u);
    EXPECT_EQ(tiny.height, 64u);
    EXPECT_EQ(tiny.scale, 1.0);
}

TEST(Panorama, HorizonThroughTheMiddleStaysStraightInACylindricalPanorama) {
    const PanoScene scene(4);
    auto out = merge::panorama(scene.frames(), Projection::Auto, false, false, 0);
    ASSERT_TRUE(out);
    const Picture& p = out->picture;
    float lowest = 1e9f, highest = -1e9f;
    for (std::uint32_t x = 0; x < p.width; ++x) {
        double sum = 0, weight = 0;
        for (std::uint32_t y = 0; y < p.height; ++y) {
            const float* px = &p.pixels[(std::size_t{y} * p.width + x) * 4];
            if (px[3] == 1 && px[2] > 0.95f && px[0] > 0.95f) sum += y, weight += 1;
        }
        if (weight < 2) continue;  // a shape may hide the line's ends
        const auto row = static_cast<float>(sum / weight);
        lowest = std::min(lowest, row);
        highest = std::max(highest, row);
    }
    ASSERT_LT(lowest, 1e9f);
    EXPECT_LE(highest - lowest, 1.0f);
}

TEST(Panorama, SameBytesOnEveryRunWithOneThreadOrAll) {
    const PanoScene scene(4);
    const auto frames = scene.frames();
    auto run = [&] {
        auto out = merge::panorama(frames, Projection::Auto, true, false, 0.5f);
        EXPECT_TRUE(out);
        return out ? out->picture.pixels : std::vector<float>{};
    };
    const auto first = run();
    const auto second = run();
    std::vector<float> single;
    {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        single = run();
    }
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), second.size());
    ASSERT_EQ(first.size(), single.size());
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(first.data(), single.data(), first.size() * sizeof(float)), 0);
}

TEST(Panorama, FillEdgesWinsOverAutoCropAndLeavesNoPixelEmpty) {
    const PanoScene scene(4);
    const auto frames = scene.frames();
    auto whole = merge::panorama(frames, Projection::Auto, false, false, 0);
    auto filled = merge::panorama(frames, Projection::Auto, true, true, 0);
    auto cropped = merge::panorama(frames, Projection::Auto, true, false, 0);
    ASSERT_TRUE(whole && filled && cropped);
    EXPECT_EQ(filled->picture.width, whole->picture.width);
    EXPECT_EQ(filled->picture.height, whole->picture.height);
    EXPECT_LT(cropped->picture.height, whole->picture.height);
    std::size_t empty = 0;
    for (std::size_t i = 3; i < whole->picture.pixels.size(); i += 4) {
        EXPECT_EQ(filled->picture.pixels[i], 1.0f);
        empty += whole->picture.pixels[i] == 0;
    }
    EXPECT_GT(empty, 0u);  // without the edge treatment the curved border stays (0, 0, 0, 0)
}


TEST(PanoramaReference, TheMiddleOfTheRowWhateverTheListOrder) {
    // Frames of 360 px whose left edges lie at the given columns, placed by pure shifts.
    struct Case {
        std::vector<double> lefts;
        std::size_t reference;
    };
    const Case cases[] = {
        {{0, 240}, 1},
        {{0, 240, 480}, 1},
        {{0, 240, 480, 720}, 2},
        {{720, 480, 240, 0}, 2},          // shot right to left: still frame n / 2
        {{0, 240, 480, 720, 960}, 2},
        {{0, 240, 120, 360, 480}, 1},     // a row of five given out of order: the frame at 240
        {{240, 0, 120, 360, 480}, 0},     // overlaps that reach two frames on let the list jump about
    };
    for (const Case& c : cases) {
        const std::vector<Picture> frames(c.lefts.size(), merge_test::uniform_picture(360, 240, 0.5f));
        std::vector<Homography> chain;
        for (double left : c.lefts) chain.push_back(Homography{{1, 0, left, 0, 1, 0, 0, 0, 1}});
        EXPECT_EQ(pano::reference_frame(frames, chain), c.reference) << c.lefts.size();
    }
    // A vertical series is ordered along y.
    const std::vector<Picture> column(3, merge_test::uniform_picture(360, 240, 0.5f));
    const std::vector<Homography> down = {Homography{{1, 0, 0, 0, 1, 160, 0, 0, 1}}, Homography{{1, 0, 5, 0, 1, 0, 0, 0, 1}},
                                          Homography{{1, 0, 9, 0, 1, 80, 0, 0, 1}}};
    EXPECT_EQ(pano::reference_frame(column, down), 2u);
}

TEST(Panorama, FiveFramesOutOfOrderAreCentredOnTheMiddleOfTheRow) {
    // Frames of 360 px at steps of 120 px, listed so that each still overlaps the one before.
    const PanoScene scene(4);
    const std::uint32_t lefts[] = {0, 240, 120, 360, 480};
    std::vector<Picture> frames;
    for (std::uint32_t left : lefts) frames.push_back(scene.frame_at(left));
    auto out = merge::panorama(frames, Projection::Cylindrical, false, false, 0);
    ASSERT_TRUE(out) << out.error().text();
    // Centred on the middle frame the cylinder bends both ends alike: the covered height of the
    // first and the last column differ by at most a pixel.
    const Picture& p = out->picture;
    auto covered = [&](std::uint32_t x) {
        std::uint32_t n = 0;
        for (std::uint32_t y = 0; y < p.height; ++y) n += p.pixels[(std::size_t{y} * p.width + x) * 4 + 3] > 0;
        return n;
    };
    EXPECT_NEAR(static_cast<double>(covered(1)), static_cast<double>(covered(p.width - 2)), 1.0);
}

const char* const kPhotos[] = {
    "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg",
    "/usr/share/backgrounds/mate/nature/FreshFlower.jpg",
    "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg",
};

// The crops as 8-bit JPEG files (quality 90) read back, as a camera's files arrive.
std::vector<Picture> through_jpeg(const std::vector<Picture>& crops, const vantorel::testing::TempDir& dir) {
    std::vector<Picture> out;
    for (const Picture& c : crops) {
        const auto bytes = c.to_rgba8();
        std::vector<float> display(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) display[i] = static_cast<float>(bytes[i]) / 255.0f;
        const auto path = dir / ("crop" + std::to_string(out.size()) + ".jpg");
        EXPECT_TRUE(codecs::export_::encode_file(path, c.width, c.height, display, ExportOptions{}, true));
        auto back = codecs::open_picture(path);
        EXPECT_TRUE(back);
        if (back) out.push_back(std::move(*back));
    }
    return out;
}

TEST(PanoramaPhotographs, EveryPairOfCropsIsFoundWithinAPixel) {
    struct Case {
        std::optional<std::uint32_t> side;
        bool jpeg;
        float exposure = 1;  // of the middle crop, as a camera exposing each shot itself gives
    };
    const Case cases[] = {{1000, false}, {1000, true}, {2000, false}, {2000, true}, {std::nullopt, false},
                          {1000, true, 0.8f}, {2000, false, 1.1f}};
    vantorel::testing::TempDir dir;
    for (const char* file : kPhotos) {
        if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing (package mate-backgrounds)";
        const auto full = codecs::open_picture(file);
        ASSERT_TRUE(full) << file;
        std::set<std::tuple<std::uint32_t, bool, float>> done;  // a photograph smaller than 2000 px is full size already
        for (const Case& c : cases) {
            const std::optional<Picture> photo = c.side ? full->fit_within(*c.side) : *full;
            if (!done.insert({photo->width, c.jpeg, c.exposure}).second) continue;
            PhotoCrops crops(*photo);
            for (std::size_t i = 0; i < crops.crops[1].pixels.size(); ++i)
                if (i % 4 != 3) crops.crops[1].pixels[i] *= c.exposure;
            const std::vector<Picture> frames = c.jpeg ? through_jpeg(crops.crops, dir) : crops.crops;
            ASSERT_EQ(frames.size(), 3u);
            const float scale = pano::analysis_scale(frames[0]);
            std::vector<std::vector<pano::FeaturePoint>> features;
            for (const Picture& f : frames) features.push_back(pano::detect_features(f, scale));
            for (std::size_t i = 1; i < frames.size(); ++i) {
                const std::string what = std::string(file) + " at " + std::to_string(photo->width) +
                                         (c.jpeg ? " from JPEG" : "") + " exposed " + std::to_string(c.exposure) +
                                         ", pair " + std::to_string(i);
                const auto pair = pano::place_pair(frames[i], frames[i - 1], features[i], features[i - 1], scale);
                ASSERT_TRUE(pair) << what;
                EXPECT_LE(crops.seam_error(pair->homography, i), 1.0) << what;
            }
        }
    }
}

TEST(PanoramaPhotographs, FourTallCropsAt2000PixelsStitchInMemory) {
    // Four crops 1880 px wide of the full photograph, a third overlapping, reduced to 2000 px on
    // the long side: with a fixed number of sampling rounds one of their pairs failed.
    const char* file = kPhotos[0];
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing (package mate-backgrounds)";
    auto photo = codecs::open_picture(file);
    ASSERT_TRUE(photo);
    constexpr std::uint32_t kCropW = 1880;
    const std::uint32_t step = (photo->width - kCropW) / 3;
    std::vector<Picture> crops;
    for (std::uint32_t k = 0; k < 4; ++k) {
        Picture c = *photo;
        c.width = c.source_width = kCropW;
        c.pixels.resize(std::size_t{kCropW} * photo->height * 4);
        for (std::size_t y = 0; y < photo->height; ++y)
            std::copy_n(&photo->pixels[(y * photo->width + k * step) * 4], std::size_t{kCropW} * 4, &c.pixels[y * kCropW * 4]);
        crops.push_back(c.fit_within(2000));
    }
    auto out = merge::panorama(crops, Projection::Auto, true, false, 0);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_NE(out->summary.find("(4 frames \u00b7 Cylindrical)"), std::string::npos) << out->summary;
}

TEST(PanoramaPhotographs, StitchedCropsGiveThePhotographBack) {
    const char* file = kPhotos[2];
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing (package mate-backgrounds)";
    auto photo = codecs::open_picture(file, 1000);
    ASSERT_TRUE(photo);
    const PhotoCrops crops(*photo);
    auto out = merge::panorama(crops.crops, Projection::Perspective, false, false, 0);
    ASSERT_TRUE(out) << out.error().text();
    // The canvas starts at the lowest crop corner; away from the seams' two-band blend a
    // misplaced crop would show its own pixels shifted.
    const Picture& p = out->picture;
    double sum = 0, moved = 0;
    std::size_t count = 0;
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const float* px = &p.pixels[(std::size_t{y} * p.width + x) * 4];
            if (px[3] == 0 || x + 1 >= photo->width || y >= photo->height) continue;
            const float* truth = &photo->pixels[(std::size_t{y} * photo->width + x) * 4];
            sum += std::abs(px[1] - truth[1]);
            moved += std::abs(truth[5] - truth[1]);
            ++count;
        }
    ASSERT_GT(count, std::size_t{p.width} * p.height / 2);
    // Against the photograph moved by one pixel: a crop placed a pixel off would come close to it.
    EXPECT_LT(sum, 0.25 * moved) << out->summary;
}

TEST(PanoramaPhotographs, AWeakPairIsLeftUnplacedRatherThanMisplaced) {
    // Crops of a macro shot whose background is out of focus: among many weak matches a wrong
    // placement finds enough support, but the overlap's detail does not agree there.
    const char* file = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing (package mate-backgrounds)";
    auto photo = codecs::open_picture(file);
    ASSERT_TRUE(photo);
    vantorel::testing::TempDir dir;
    const PhotoCrops crops(photo->fit_within(1000));
    const std::vector<Picture> frames = through_jpeg(crops.crops, dir);
    ASSERT_EQ(frames.size(), 3u);
    const float scale = pano::analysis_scale(frames[0]);
    std::vector<std::vector<pano::FeaturePoint>> features;
    for (const Picture& f : frames) features.push_back(pano::detect_features(f, scale));
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const auto pair = pano::place_pair(frames[i], frames[i - 1], features[i], features[i - 1], scale);
        if (pair) {
            EXPECT_LE(crops.seam_error(pair->homography, i), 1.0) << "pair " << i;
        }
    }
}

TEST(PanoramaPhotographs, AFrameFromAnotherPhotographIsNamedNotStitched) {
    for (const char* file : {kPhotos[0], kPhotos[1]})
        if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is missing (package mate-backgrounds)";
    auto a = codecs::open_picture(kPhotos[0], 1000), b = codecs::open_picture(kPhotos[1], 1000);
    ASSERT_TRUE(a && b);
    const PhotoCrops row(*a), other(*b);
    struct Case {
        std::vector<Picture> frames;
        MergeError error;
    };
    const Case cases[] = {
        {{row.crops[0], row.crops[1], other.crops[1]}, MergeError::no_overlap(2, 3)},
        {{other.crops[0], row.crops[0], row.crops[1], row.crops[2]}, MergeError::no_overlap(1, 2)},
        {{row.crops[0], row.crops[1], merge_test::uniform_picture(row.crops[0].width, row.crops[0].height, 0.3f), row.crops[2]},
         MergeError::no_overlap(2, 3)},
    };
    for (const Case& c : cases) {
        auto out = merge::panorama(c.frames, Projection::Auto, true, false, 0);
        ASSERT_FALSE(out) << out->summary;
        EXPECT_EQ(out.error(), c.error) << out.error().text();
    }
}

}  // namespace
