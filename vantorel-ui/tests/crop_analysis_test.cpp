// Automatic levelling and frame suggestions: the tilt detector and the frame search on pictures
// made here, and "Auto" and "Find" through the crop panel on the App's render.
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crop_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/engine/geometry.hpp"
#include "vantorel/ui/views/edit/crop_math.hpp"

namespace vantorel::ui_test {
namespace {

using namespace crop;
namespace cm = ui::views::crop_math;

// Degrees to radians: 57.29578 is 180 / pi, so tan and sin below can take angles written in
// degrees.
constexpr float kRad = 1 / 57.29578f;
// The long side is 512 and the short one 512 * 2 / 3, cut down to 341. The tests swap the two for
// a portrait.
constexpr std::uint32_t kAW = 512, kAH = 341;  // the analysis picture of a 3:2 photo

// A test picture in the layout the detectors read: rows without padding, four bytes a pixel, alpha
// last. It starts as one opaque grey, and the painters below draw over that.
struct Rgba8 {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> px;
    // The width is widened to size_t before the multiplication, so the byte count is not worked
    // out in 32 bits.
    Rgba8(std::uint32_t w, std::uint32_t h, std::uint8_t grey = 128) : width(w), height(h), px(std::size_t{w} * h * 4) {
        for (std::size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = grey, px[i + 3] = 255;
    }
    // Points at the first of the pixel's four bytes. x must be below width and y below height. In
    // a 512 wide picture (2, 1) lies at byte (512 + 2) * 4 = 2056.
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return px.data() + (std::size_t{y} * width + x) * 4; }
    void set(std::uint32_t x, std::uint32_t y, float v, std::uint8_t alpha = 255) {
        std::uint8_t* p = at(x, y);
        // lround returns long, so the limits are written as long too: std::clamp takes one type
        // for all three. Clamping comes before the cast, which would otherwise wrap a value such
        // as 260 round to 4.
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
        p[3] = alpha;
    }
    std::optional<float> tilt() const { return cm::detect_tilt(px, width, height, cm::kTiltBound); }
};

// How far a pixel centre lies below a line through (w / 2, h / 2 + offset) falling to the right,
// as a soft step from 0 to 1 about 3 pixels wide: a border as a lens draws it (a step sharper than
// the 3 x 3 gradient leans its measured angle away from level).
float below(std::uint32_t w, std::uint32_t h, float degrees, float offset, std::uint32_t x, std::uint32_t y) {
    // y grows downwards, so a positive angle falls to the right. The cosine turns the vertical
    // distance from the line into the distance square to it, which keeps the border equally soft
    // at every angle.
    const float slope = std::tan(degrees * kRad), c = std::cos(degrees * kRad);
    const float line = float(h) / 2 + offset + slope * (float(x) + 0.5f - float(w) / 2);
    // At 1.5 pixels from the line tanh is taken at 1 or -1, giving about 0.88 below it and 0.12
    // above it; on the line itself the result is 0.5.
    return 0.5f * (1 + std::tanh((float(y) + 0.5f - line) * c / 1.5f));
}

// A bright sky over dark ground, their border through the middle falling to the right by `degrees`.
Rgba8 horizon(std::uint32_t w, std::uint32_t h, float degrees) {
    Rgba8 out(w, h);
    // The sky is 210 and the ground 210 - 150 = 60, with the soft step between them.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) out.set(x, y, 210 - 150 * below(w, h, degrees, 0, x, y));
    return out;
}

// From column `from_x` on: a dark band between two borders at `degrees`, the first through the
// middle (twice the edges of a horizon there), with that alpha.
void band(Rgba8& pic, float degrees, std::uint32_t from_x, std::uint8_t alpha) {
    const std::uint32_t w = pic.width, h = pic.height;
    // The second step adds back what the first took away: going down, the grey runs 210, 60, 210,
    // and the dark part is a fifth of the height deep. Columns left of from_x keep what they had,
    // alpha included.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = from_x; x < w; ++x)
            pic.set(x, y, 210 - 150 * below(w, h, degrees, 0, x, y) + 150 * below(w, h, degrees, float(h) / 5, x, y),
                    alpha);
}

// Soft stripes whose edges lie at `degrees` from level.
void stripes(Rgba8& pic, float degrees) {
    // (nx, ny) is the unit vector square to the edges, which themselves run along (cos, sin). The
    // grey changes only along it, in a wave 14 pixels long between 18 and 238, so set() cuts
    // nothing off.
    const float nx = -std::sin(degrees * kRad), ny = std::cos(degrees * kRad);
    for (std::uint32_t y = 0; y < pic.height; ++y)
        for (std::uint32_t x = 0; x < pic.width; ++x)
            pic.set(x, y, 128 + 110 * std::sin((float(x) * nx + float(y) * ny) * 2 * 3.14159265f / 14));
}

// A patch of fine checks (strong detail) in a disc at the fractions (cx, cy), radius r of the height.
void blob(Rgba8& pic, float cx, float cy, float r) {
    // The radius is measured by the height in both directions, so the disc stays round whatever
    // the picture's shape.
    const float rr = r * float(pic.height);
    for (std::uint32_t y = 0; y < pic.height; ++y)
        for (std::uint32_t x = 0; x < pic.width; ++x) {
            const float dx = float(x) - cx * float(pic.width), dy = float(y) - cy * float(pic.height);
            // Squares of 3 x 3 pixels alternate between 230 and 30. Pixels outside the disc are
            // left alone, so several painters can share one picture.
            if (dx * dx + dy * dy <= rr * rr) pic.set(x, y, ((x / 3 + y / 3) % 2) ? 230.0f : 30.0f);
        }
}

TEST(DetectTilt, FindsTheDominantNearLevelEdges) {
    struct Case {
        std::string what;
        Rgba8 picture;
        std::optional<float> want;  // within 0.1
    };
    // The left half keeps its opaque horizon at 2 degrees while the right half gets borders at 9
    // degrees with alpha 0. An answer near 2 therefore shows that alpha was taken into account.
    Rgba8 transparent = horizon(kAW, kAH, 2);
    band(transparent, 9, kAW / 2, 0);
    // The same drawing with the right half opaque. It is the control for the picture above and is
    // judged after the table.
    Rgba8 opaque = horizon(kAW, kAH, 2);
    band(opaque, 9, kAW / 2, 255);
    Rgba8 steep(kAW, kAH);
    stripes(steep, 30);
    Rgba8 steep_and_level = steep;
    // A short level edge among the steep ones: too little of all edge weight.
    for (std::uint32_t y = 160; y < 180; ++y)
        for (std::uint32_t x = 200; x < 260; ++x) steep_and_level.set(x, y, y < 170 ? 250.0f : 5.0f);
    // The wanted angle is positive when the line falls to the right, and nullopt means that the
    // detector must decline to answer.
    const std::vector<Case> cases = {
        {"flat", Rgba8(kAW, kAH), std::nullopt},
        {"level horizon", horizon(kAW, kAH, 0), 0.0f},
        {"falling by 2", horizon(kAW, kAH, 2), 2.0f},
        {"rising by 3.5", horizon(kAW, kAH, -3.5f), -3.5f},
        {"falling by 7 on a portrait", horizon(341, 512, 7), 7.0f},
        {"a plumb line counts as level", [] {
             // Turning a picture so that a level line falls to the right makes a plumb line lean
             // left going down. This one leans right, so the same turn has the opposite sign: -3.
             // Over the 341 rows the edge moves about 18 pixels to the right.
             Rgba8 p(kAW, kAH);
             for (std::uint32_t y = 0; y < kAH; ++y)
                 for (std::uint32_t x = 0; x < kAW; ++x) {
                     // Leaning right going down by 3 degrees, bright on its left.
                     const float edge = float(kAW) / 2 + (float(y) + 0.5f) * std::tan(3 * kRad);
                     p.set(x, y, 40 + 180 * 0.5f * (1 + std::tanh((edge - float(x) - 0.5f) / 1.5f)));
                 }
             return p;
         }(), -3.0f},
        {"steep diagonals", steep, std::nullopt},
        {"steep diagonals with a short level edge", steep_and_level, std::nullopt},
        {"the edges of the transparent half ignored", transparent, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<float> got = c.picture.tilt();
        // This has to be fatal: past it both sides hold a value or neither does, which the two
        // dereferences below depend on.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? *got : 0.0f);
        if (!got) continue;
        EXPECT_NEAR(*got, *c.want, 0.1f);
        // Rounding the answer to hundredths again must change nothing; 2.004 would fail here
        // although it is close enough to 2.
        EXPECT_EQ(*got, std::round(*got * 100) / 100) << "hundredths";
    }
    // The same band opaque outweighs the horizon.
    const auto mixed = opaque.tilt();
    // In the right half two borders at 9 degrees each cross 256 columns, against one at 2 degrees
    // in the left half. The answer must be the heavier angle and not a mean of the two.
    ASSERT_TRUE(mixed);
    EXPECT_NEAR(*mixed, 9, 0.1f);
    // Too small, or fewer bytes than its size says: nothing.
    Rgba8 tiny = horizon(4, 4, 2);
    EXPECT_FALSE(tiny.tilt());
    const Rgba8 h = horizon(kAW, kAH, 2);
    // One pixel's four bytes are missing from the end, while the size passed still claims them.
    EXPECT_FALSE(cm::detect_tilt(std::span(h.px).first(h.px.size() - 4), kAW, kAH, 12));
}

// Checks the suggested frame, not the one stored in g. w and h are the source's size before any
// quarter turn, as the turned case below passes them.
bool fits(const Geometry& g, std::uint32_t w, std::uint32_t h, const ui::CropSuggestion& s) {
    return engine::geometry::crop_fits(g, w, h, s.crop);
}

// The pixel ratio of a candidate aspect.
double ratio_of(const std::string& aspect, const Geometry& g, std::uint32_t w, std::uint32_t h) {
    // The aspect must be one that aspect_ratio knows, as its result is dereferenced unchecked. The
    // caller first makes sure that the name is in its candidate list.
    return *cm::aspect_ratio(aspect, g, w, h);
}

TEST(SuggestCrops, CandidatesByThePicturesShapeEachAtItsRatio) {
    struct Case {
        std::string what;
        std::uint32_t pw, ph;  // the analysis picture
        std::uint32_t sw, sh;  // the source
        std::uint8_t quarter;
        std::vector<std::string> candidates;
    };
    const std::vector<std::string> landscape{"original", "16:9", "1:1", "4:5"};
    const std::vector<std::string> portrait{"original", "4:5", "1:1", "3:2"};
    // The shape that counts is the one after the quarter turn: a 6000 x 4000 source turned once is
    // judged as a portrait. A square goes with the portraits.
    const std::vector<Case> cases = {
        {"landscape", kAW, kAH, 6000, 4000, 0, landscape},
        {"portrait", kAH, kAW, 4000, 6000, 0, portrait},
        {"landscape turned a quarter", kAH, kAW, 6000, 4000, 1, portrait},
        {"square", 400, 400, 400, 400, 0, portrait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rgba8 pic(c.pw, c.ph);
        blob(pic, 0.7f, 0.35f, 0.12f);
        Geometry g;
        g.quarter = c.quarter;
        const auto got = cm::suggest_crops(pic.px, pic.width, pic.height, g, c.sw, c.sh);
        ASSERT_FALSE(got.empty());
        EXPECT_LE(got.size(), 3u);
        std::vector<std::size_t> order;
        for (const ui::CropSuggestion& s : got) {
            const auto in = std::ranges::find(c.candidates, s.aspect);
            ASSERT_NE(in, c.candidates.end()) << s.aspect;
            // The position in the candidate list stands for the aspect, so that repeats can be
            // found by sorting numbers.
            order.push_back(std::size_t(in - c.candidates.begin()));
            EXPECT_TRUE(s.reason == cm::kCentersReason || s.reason == cm::kThirdReason) << s.reason;
            EXPECT_TRUE(fits(g, c.sw, c.sh, s)) << s.aspect;
            const auto [ow, oh] = cm::oriented(g, c.sw, c.sh);
            // crop[2] and crop[3] are fractions of the turned picture, so they need its pixel size
            // to give a ratio. A 1:1 frame of full height on 6000 x 4000 has crop[2] = 2/3, and
            // 2/3 * 6000 / (1 * 4000) = 1.
            EXPECT_NEAR(double(s.crop[2]) * ow / (double(s.crop[3]) * oh), ratio_of(s.aspect, g, c.sw, c.sh), 1e-3)
                << s.aspect;
            EXPECT_TRUE(s.crop[2] < 1 || s.crop[3] < 1) << "a detail in one place asks for a smaller frame";
        }
        // Each candidate at most once.
        std::ranges::sort(order);
        // adjacent_find sees only neighbours, which is why the positions are sorted first.
        EXPECT_EQ(std::ranges::adjacent_find(order), order.end());
    }
}

TEST(SuggestCrops, FlatPicturesGiveNothing) {
    for (const std::uint8_t grey : {0, 128, 255}) {
        const Rgba8 flat(kAW, kAH, grey);
        EXPECT_TRUE(cm::suggest_crops(flat.px, kAW, kAH, Geometry{}, 6000, 4000).empty()) << int(grey);
    }
    // Detail only where the picture is transparent.
    Rgba8 hidden(kAW, kAH);
    blob(hidden, 0.5f, 0.5f, 0.3f);
    // Byte 3 of each pixel is its alpha. At 100 the pixels are partly transparent, not clear, and
    // their detail must still count for nothing.
    for (std::size_t i = 3; i < hidden.px.size(); i += 4) hidden.px[i] = 100;
    EXPECT_TRUE(cm::suggest_crops(hidden.px, kAW, kAH, Geometry{}, 6000, 4000).empty());
}

TEST(SuggestCrops, OnATurnedPictureEveryBoxFits) {
    Geometry g;
    g.angle = 10;
    for (const std::array<float, 2> at : {std::array<float, 2>{0.8f, 0.2f}, {0.15f, 0.85f}, {0.5f, 0.5f}}) {
        Rgba8 pic(kAW, kAH);
        // The picture stays opaque into its corners although g is turned by 10 degrees. Nothing in
        // the pixels shows where the turned photo ends, so the search has to respect that limit
        // through the geometry.
        blob(pic, at[0], at[1], 0.1f);
        const auto got = cm::suggest_crops(pic.px, kAW, kAH, g, 6000, 4000);
        ASSERT_FALSE(got.empty()) << at[0] << "," << at[1];
        for (const ui::CropSuggestion& s : got) EXPECT_TRUE(fits(g, 6000, 4000, s)) << s.aspect << " at " << at[0];
    }
}

TEST(SuggestCrops, TheWholePictureIsNoSuggestionAndEqualScoresKeepTheirOrder) {
    // Detail everywhere: the best "original" frame is the whole picture.
    Rgba8 noise(kAW, kAH);
    // A fixed seed makes the noise the same on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (std::uint32_t y = 0; y < kAH; ++y)
        for (std::uint32_t x = 0; x < kAW; ++x) noise.set(x, y, float(random() % 256));
    const auto everywhere = cm::suggest_crops(noise.px, kAW, kAH, Geometry{}, 6000, 4000);
    ASSERT_FALSE(everywhere.empty());
    // Frames of other shapes may still be proposed, since they cannot cover a whole 3:2 picture.
    for (const auto& s : everywhere) EXPECT_NE(s.aspect, "original");

    // A square picture: "original" and "1:1" are the same frame with the same score, in that order.
    Rgba8 square(400, 400);
    blob(square, 0.3f, 0.6f, 0.1f);
    const auto got = cm::suggest_crops(square.px, 400, 400, Geometry{}, 400, 400);
    std::vector<std::string> aspects;
    for (const auto& s : got) aspects.push_back(s.aspect);
    const auto original = std::ranges::find(aspects, "original");
    ASSERT_NE(original, aspects.end());
    // The entry after "original" is read next, so it must exist.
    ASSERT_NE(original + 1, aspects.end());
    EXPECT_EQ(*(original + 1), "1:1");
    EXPECT_EQ(got[std::size_t(original - aspects.begin())].crop, got[std::size_t(original - aspects.begin()) + 1].crop);
}

TEST(SuggestCrops, ASmallDetailIsPlacedOnAThirdOfAFrameHoldingIt) {
    Rgba8 pic(kAW, kAH);
    blob(pic, 0.62f, 0.45f, 0.08f);
    const auto got = cm::suggest_crops(pic.px, kAW, kAH, Geometry{}, 6000, 4000);
    ASSERT_EQ(got.size(), 3u);
    const ui::CropSuggestion& best = got[0];
    EXPECT_EQ(best.reason, cm::kThirdReason);
    // The detail lies inside the best frame.
    EXPECT_LT(best.crop[0], 0.62f - 0.08f * kAH / kAW);
    // The disc's radius is a fraction of the height, so across the width it is 0.08 * 341 / 512,
    // about 0.053: the detail spans 0.567 to 0.673. Down the height it spans 0.45 - 0.08 = 0.37 to
    // 0.53.
    EXPECT_GT(best.crop[0] + best.crop[2], 0.62f + 0.08f * kAH / kAW);
    EXPECT_LT(best.crop[1], 0.37f);
    EXPECT_GT(best.crop[1] + best.crop[3], 0.53f);
}

// ---- Through the App ----

void write_picture(const std::filesystem::path& path, const Rgba8& pic) {
    // A fatal assertion returns from the function it stands in, so this helper has to return void.
    // It ends the helper alone, not the test that called it.
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, pic.width, pic.height, pic.px, ExportOptions()));
}

// The picture is moved into the returned function, which can then be called after the argument is
// gone.
std::function<void(const std::filesystem::path&)> photo_of(Rgba8 pic) {
    return [pic = std::move(pic)](const std::filesystem::path& path) { write_picture(path, pic); };
}

TEST(CropAnalysisApp, TheAnalysisPictureIsTheOpenPhotoSmallAndTransparentOutside) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PhotoCropApp c(harness, photo_of(horizon(900, 600, 0)));
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    const auto picture = app.crop_picture();
    ASSERT_TRUE(picture);
    app.recipe.geometry = cm::set_crop_angle(app.recipe.geometry, picture->width, picture->height, 10);
    app.recipe.geometry.quarter = 1;
    struct Case {
        bool straight;
        bool corners_clear;
    };
    // With straight false the turn by 10 degrees is drawn and leaves the corners transparent; with
    // straight true the angle is left out and the photo fills the picture. The quarter turn
    // applies to both, as the size checks show.
    for (const Case k : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(k.straight);
        const auto pic = app.render_analysis_picture(k.straight);
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->width, 341u) << "turned a quarter: 600 x 900 at most 512 long";
        EXPECT_EQ(pic->height, 512u);
        ASSERT_EQ(pic->pixels.size(), std::size_t{341} * 512 * 4);
        const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return pic->pixels[(std::size_t{y} * 341 + x) * 4 + 3]; };
        EXPECT_EQ(alpha(170, 256), 255);
        // Two opposite corners are sampled one pixel in from the edges, and 128 is the line
        // between clear and opaque.
        EXPECT_EQ(alpha(1, 1) < 128, k.corners_clear);
        EXPECT_EQ(alpha(339, 510) < 128, k.corners_clear);
    }
    // Another photo's source: nothing.
    const auto source = app.source_photo;
    app.source_photo = c.photo + 1000;
    EXPECT_FALSE(app.render_analysis_picture(true));
    // Putting the right source back and rendering again shows that the mismatch alone caused the
    // empty result.
    app.source_photo = source;
    EXPECT_TRUE(app.render_analysis_picture(true));
}

TEST(CropAnalysisApp, AutoLevelsATiltedHorizonOnceAndThenSaysItIsLevel) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PhotoCropApp c(harness, photo_of(horizon(900, 600, 2.5f)));
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    PanelMap panel(harness);
    const auto level = panel.find("Auto");
    ASSERT_TRUE(level);
    const std::int64_t rows = c.history();
    harness.click(level->at());
    EXPECT_NEAR(app.recipe.geometry.angle, 2.5f, 0.1f);
    EXPECT_EQ(c.history(), rows + 1);
    EXPECT_EQ(c.last_label(), "Straighten");
    EXPECT_EQ(app.crop_state.message, "");
    const auto picture = app.crop_picture();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(engine::geometry::crop_fits(app.recipe.geometry, picture->width, picture->height,
                                            app.recipe.geometry.crop));
    // A frame of full width no longer fits once the photo is turned, so levelling must also have
    // made the crop narrower.
    EXPECT_LT(app.recipe.geometry.crop[2], 1.0f);
    const float angle = app.recipe.geometry.angle;
    harness.frames(2);
    testing::keep_shot(harness, "crop_auto_levelled");
    // The position found earlier still holds because the first click left no message that could
    // move the rows.
    harness.click(level->at());
    EXPECT_EQ(app.crop_state.message, "The photo is already level.");
    // Compared exactly: a second click must not creep by even a hundredth of a degree.
    EXPECT_EQ(app.recipe.geometry.angle, angle);
    EXPECT_EQ(c.history(), rows + 1);
    harness.frames(2);
    testing::keep_shot(harness, "crop_auto_already_level");
}

TEST(CropAnalysisApp, OnAFlatPhotoAutoAndFindSayTheyFoundNothing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PhotoCropApp c(harness, photo_of(Rgba8(600, 400, 120)));
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    PanelMap panel(harness);
    const auto level = panel.find("Auto");
    ASSERT_TRUE(level);
    const Geometry before = app.recipe.geometry;
    const std::int64_t rows = c.history();
    harness.click(level->at());
    EXPECT_EQ(app.crop_state.message, "No clear straight line was found. Use the ruler and draw one.");
    // The message moves the rows below it down.
    const auto moved = PanelMap(harness).find("Find");
    ASSERT_TRUE(moved);
    harness.click(moved->at());
    EXPECT_TRUE(app.crop_state.suggestions.empty());
    // This flag tells a search that found nothing from one that was never made, as both leave the
    // list empty.
    EXPECT_TRUE(app.crop_state.searched);
    EXPECT_FALSE(app.crop_state.highlighted);
    EXPECT_EQ(app.recipe.geometry, before);
    EXPECT_EQ(c.history(), rows);
    // Moves the pointer off the panel, which begins at x = 1146, so the picture kept shows no
    // hovered button.
    harness.move_to(ImVec2(700, 400));
    harness.frames(2);
    testing::keep_shot(harness, "crop_find_nothing");
}

TEST(CropAnalysisApp, FindProposesFramesAndOutlinesTheBest) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Rgba8 pic(900, 600, 90);
    blob(pic, 0.7f, 0.4f, 0.1f);
    PhotoCropApp c(harness, photo_of(pic));
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    PanelMap panel(harness);
    const auto find = panel.find("Find");
    ASSERT_TRUE(find);
    const std::int64_t rows = c.history();
    harness.click(find->at());
    ASSERT_FALSE(app.crop_state.suggestions.empty());
    EXPECT_LE(app.crop_state.suggestions.size(), 3u);
    // The suggestions come best first, so the outlined one is index 0.
    EXPECT_EQ(app.crop_state.highlighted, 0u);
    EXPECT_TRUE(app.crop_state.searched);
    EXPECT_EQ(c.history(), rows) << "a search records nothing";
    // The same as the detector gives on the analysis picture.
    const auto analysis = app.render_analysis_picture(false);
    ASSERT_TRUE(analysis);
    const auto picture = app.crop_picture();
    // The search left the geometry alone, so running the detector again on the same inputs must
    // give equal frames in the same order.
    EXPECT_EQ(app.crop_state.suggestions, cm::suggest_crops(analysis->pixels, analysis->width, analysis->height,
                                                            app.recipe.geometry, picture->width, picture->height));
    harness.move_to(ImVec2(700, 400));
    harness.frames(2);
    testing::keep_shot(harness, "crop_find_suggestions");
}

TEST(CropAnalysisApp, WithoutAnEngineAutoAndFindChangeNothing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PhotoCropApp c(harness, photo_of(horizon(900, 600, 3)), false);
    ASSERT_TRUE(c.shown);
    ui::App& app = *c.app;
    PanelMap panel(harness);
    const auto level = panel.find("Auto"), find = panel.find("Find");
    ASSERT_TRUE(level && find);
    // The engine goes only after the photo has loaded and both buttons are found, so the clicks
    // reach a panel that is otherwise in working order.
    app.engine.reset();
    const Geometry before = app.recipe.geometry;
    const std::int64_t rows = c.history();
    harness.click(level->at());
    harness.click(find->at());
    EXPECT_FALSE(app.render_analysis_picture(true));
    EXPECT_EQ(app.recipe.geometry, before);
    EXPECT_EQ(app.crop_state.message, "");
    EXPECT_TRUE(app.crop_state.suggestions.empty());
    // Unlike on the flat photo, no search counts as made here, because there was no analysis
    // picture to search.
    EXPECT_FALSE(app.crop_state.searched);
    EXPECT_EQ(c.history(), rows);
}

}  // namespace
}  // namespace vantorel::ui_test
