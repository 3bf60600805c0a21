#include "vantorel/ai/suggest_edits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ai = vantorel::ai;
namespace json = vantorel::json;

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// RGBA8 bytes in which each colour of the (count, colour) runs sits on a sampled pixel (index 0,
// 4, 8, ...) and the three pixels after it are `filler`, by default the same colour.
std::vector<std::uint8_t> sampled(const std::vector<std::pair<int, Rgb>>& runs, std::optional<Rgb> filler) {
    std::vector<std::uint8_t> out;
    for (const auto& [count, c] : runs)
        for (int i = 0; i < count; ++i) {
            out.insert(out.end(), {c[0], c[1], c[2], 255});
            const Rgb f = filler.value_or(c);
            for (int k = 0; k < 3; ++k) out.insert(out.end(), {f[0], f[1], f[2], 255});
        }
    return out;
}

std::vector<std::uint8_t> pixels(const std::vector<std::pair<int, Rgb>>& runs) { return sampled(runs, std::nullopt); }

std::vector<std::string> titles(const std::vector<ai::Suggestion>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.title);
    return out;
}

double param(const ai::Suggestion& s, std::string_view key) {
    const json::Value* v = s.params.find(key);
    return v && v->as_number() ? v->as_number()->to_f64() : -1e9;
}

const std::string kLift = "Lift exposure & shadows", kRecover = "Recover bright highlights", kPunch = "Add tonal punch",
                  kBoost = "Boost subtle color", kMicro = "Subtle micro-contrast";

}  // namespace

TEST(SuggestEdits, RulesFireInOrderOnTheSampledStatistics) {
    constexpr Rgb black{0, 0, 0}, white{255, 255, 255}, grey{128, 128, 128}, green{60, 200, 60};
    struct Case {
        std::string name;
        std::vector<std::uint8_t> rgba;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"all black", pixels({{16, black}}), {kLift, kBoost}},
        {"all white", pixels({{16, white}}), {kRecover, kBoost}},
        {"mid grey", pixels({{16, grey}}), {kPunch, kBoost}},
        // Saturated mid tones with 5 % bright and 5 % dark pixels: only the fallback.
        {"saturated", pixels({{18, green}, {1, white}, {1, black}}), {kMicro}},
        // Mean luma exactly 0.36 (one grey 63 and four 99) is not low; with 98 it is.
        {"mean luma 0.36", pixels({{1, {63, 63, 63}}, {4, {99, 99, 99}}}), {kPunch, kBoost}},
        {"mean luma below 0.36", pixels({{1, {63, 63, 63}}, {4, {98, 98, 98}}}), {kLift, kPunch, kBoost}},
        // 7 of 50 bright is a share of exactly 0.14, which does not count as clipping; 8 of 50 does.
        {"bright share 0.14", pixels({{7, white}, {43, grey}}), {kBoost}},
        {"bright share 0.16", pixels({{8, white}, {42, grey}}), {kRecover, kBoost}},
        // Only pixels 0, 4, 8, ... count: the white ones between them are never seen.
        {"unsampled clipping", sampled({{8, grey}}, white), {kPunch, kBoost}},
        // A partial pixel at the end is dropped.
        {"three bytes", {255, 255, 255}, {}},
        {"empty", {}, {}},
        {"one pixel and a partial one", {0, 0, 0, 255, 9, 9}, {kLift, kBoost}},
    };
    for (const Case& c : cases) EXPECT_EQ(titles(ai::suggest_edits(c.rgba)), c.expected) << c.name;
}

TEST(SuggestEdits, ReasonsToolsAndParamsAreExact) {
    const auto black = ai::suggest_edits(pixels({{4, {0, 0, 0}}}));
    ASSERT_EQ(black.size(), 2u);
    EXPECT_EQ(black[0].tool, "light");
    EXPECT_EQ(black[0].reason, "Overall brightness is low (0% mid-luma); lifting exposure brings back detail.");
    EXPECT_EQ(black[0].params.size(), 2u);
    EXPECT_EQ(param(black[0], "exposure"), 0.95);  // clamp(0.968) on the 0.05 grid
    EXPECT_EQ(param(black[0], "shadows"), 28.0);
    EXPECT_EQ(black[1].tool, "color");
    EXPECT_EQ(black[1].reason, "Colors are muted; vibrance lifts dull tones without oversaturating skin.");
    EXPECT_EQ(black[1].params, json::Object::from_members({{"vibrance", json::Value(24.0)}}));

    // Mean luma 0.2: (0.44 - 0.2) x 2.2 = 0.528 goes to 0.55; 20 % printed without decimals.
    const auto dim = ai::suggest_edits(pixels({{4, {51, 51, 51}}}));
    ASSERT_EQ(titles(dim)[0], kLift);
    EXPECT_NEAR(param(dim[0], "exposure"), 0.55, 1e-12);
    EXPECT_EQ(dim[0].reason, "Overall brightness is low (20% mid-luma); lifting exposure brings back detail.");
    // Just below 0.36 the lift is held at its floor of 0.25.
    EXPECT_NEAR(param(ai::suggest_edits(pixels({{4, {85, 85, 85}}}))[0], "exposure"), 0.25, 1e-12);

    const auto white = ai::suggest_edits(pixels({{4, {255, 255, 255}}}));
    ASSERT_EQ(white.size(), 2u);
    EXPECT_EQ(white[0].tool, "light");
    EXPECT_EQ(white[0].reason,
              "100% of the frame sits near white clipping; pulling highlights restores sky and cloud texture.");
    EXPECT_EQ(white[0].params, json::Object::from_members({{"highlights", json::Value(-45.0)},
                                                           {"contrast", json::Value(12.0)}}));

    const auto grey = ai::suggest_edits(pixels({{4, {128, 128, 128}}}));
    EXPECT_EQ(grey[0].reason,
              "The histogram is concentrated in midtones with flat blacks; adding contrast creates depth.");
    EXPECT_EQ(grey[0].params, json::Object::from_members({{"contrast", json::Value(22.0)},
                                                          {"blacks", json::Value(-14.0)}}));

    const auto micro = ai::suggest_edits(pixels({{18, {60, 200, 60}}, {1, {255, 255, 255}}, {1, {0, 0, 0}}}));
    ASSERT_EQ(micro.size(), 1u);
    EXPECT_EQ(micro[0].tool, "structure");
    EXPECT_EQ(micro[0].reason, "Exposure and balance look solid; gentle structure brings out fine texture.");
    EXPECT_EQ(micro[0].params, json::Object::from_members({{"amount", json::Value(20.0)},
                                                           {"clarity", json::Value(12.0)}}));
}

TEST(SuggestEdits, PercentagesRoundTiesToEven) {
    // 3 of 8 sampled pixels bright (37.5 %) print as 38, 5 of 8 (62.5 %) as 62, 7 of 8 (87.5 %) as 88.
    const auto share = [](int bright) {
        return ai::suggest_edits(pixels({{bright, {255, 255, 255}}, {8 - bright, {128, 128, 128}}}))[0].reason;
    };
    EXPECT_EQ(share(3).substr(0, 4), "38% ");
    EXPECT_EQ(share(5).substr(0, 4), "62% ");
    EXPECT_EQ(share(7).substr(0, 4), "88% ");
}
