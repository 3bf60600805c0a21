/*
 * Checks how a camera and lens name are turned into distortion and vignetting values from a lens
 * table. Names are normalised and split into tokens, an entry is chosen by exact name, token
 * overlap or camera model, and its rows are interpolated to the wanted focal length and aperture.
 * Some lookups run on the embedded table, others on a small made-up one where each rule can be
 * isolated. The last test feeds parse_table malformed JSON.
 */
#include "vantorel/codecs/color/lensfun.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::codecs::lensfun {
namespace {

TEST(LensNames, NormaliseAndTokenise) {
    struct Case {
        std::string in, normalized;
    };
    // A space goes in where a letter meets a following digit, but a digit followed by letters is
    // split only before a whole "mm" or "f". That is why "X100V" becomes "x 100v" and "18fx" stays
    // together. Hyphens, slashes and points survive this step.
    const std::vector<Case> cases = {
        {"Canon EF 50mm f/1.8 STM", "canon ef 50 mm f/1.8 stm"},
        {"EF-M18-55mm f/3.5-5.6 IS STM", "ef-m 18-55 mm f/3.5-5.6 is stm"},
        {"Sony FE 24-70mm F2.8 GM II", "sony fe 24-70 mm f 2.8 gm ii"},
        {"X100V", "x 100v"},
        {"  \xC3\x84LTER_Lens 35f  ", "lter lens 35 f"},  // non-ASCII letters become spaces
        {"NIKKOR Z 50mmx", "nikkor z 50mmx"},                   // "mm" inside a word stays
        {"ΣIGMA 18fx", "igma 18fx"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_name(c.in), c.normalized) << c.in;
    // Slashes separate tokens, and the unit "mm" and the bare "f" are dropped, so "f/1.8" leaves
    // just "1.8". Other single letters stay, as the "x" and "a" below show.
    EXPECT_EQ(name_tokens("Canon EF 50mm f/1.8 STM"), (std::vector<std::string>{"canon", "ef", "50", "1.8", "stm"}));
    EXPECT_EQ(name_tokens("X100V & compatibles (Standard) Lens"), (std::vector<std::string>{"x", "100v", "standard"}));
    EXPECT_EQ(name_tokens("a+b/c"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(LensTable, EmbeddedEntries) {
    const auto& table = lens_table();
    // Must stop the test on failure, since front() on an empty table is undefined.
    ASSERT_GT(table.size(), 800u);
    EXPECT_EQ(table.front().maker, "Canon");
    EXPECT_EQ(table.front().model, "Canon EF-M 18-55mm f/3.5-5.6 IS STM");
    // A distortion row is the focal length and three terms; a vignetting row has the aperture
    // between the focal length and its three terms.
    EXPECT_EQ(table.front().distortion_rows.front(), (std::array<double, 4>{18.0, 0.0208, -0.06707, 0.02864}));
    EXPECT_EQ(table.front().vignetting_rows[1], (std::array<double, 5>{18.0, 4.0, -0.9981, 0.3611, 0.0001}));
}

TEST(LensLookup, EmbeddedCases) {
    const auto efm = find_correction("Canon EOS M50", "EF-M18-55mm f/3.5-5.6 IS STM", 18.0, 3.5);
    ASSERT_TRUE(efm);
    EXPECT_EQ(efm->model, "Canon EF-M 18-55mm f/3.5-5.6 IS STM");
    EXPECT_EQ(efm->distortion, -20);
    EXPECT_EQ(efm->vignetting, 100);
    EXPECT_EQ(efm->aperture, 3.5);
    EXPECT_EQ(efm->focal, 18.0);

    const auto macro = find_correction("", "Canon EF-M 28mm f/3.5 Macro IS STM", std::nullopt, std::nullopt);
    ASSERT_TRUE(macro);
    EXPECT_EQ(macro->model, "Canon EF-M 28mm f/3.5 Macro IS STM");
    EXPECT_EQ(macro->focal, 28.0);
    EXPECT_EQ(macro->distortion, 3);
    EXPECT_EQ(macro->vignetting, 0);

    // With no lens name, the camera name alone has to find the entry for a fixed-lens camera.
    const auto x100v = find_correction("X100V", "", 23.0, 2.0);
    ASSERT_TRUE(x100v);
    EXPECT_EQ(x100v->maker, "Fujifilm");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(x100v->model.rfind("X100V & compatibles", 0), 0u) << x100v->model;
    EXPECT_EQ(x100v->distortion, 1);
    EXPECT_EQ(x100v->vignetting, 100);

    EXPECT_FALSE(find_correction("", "", 50.0, 2.0));
    EXPECT_FALSE(find_correction("Nothing Such", "Zzz Qqq 999mm", std::nullopt, std::nullopt));
}

LensEntry entry(std::string maker, std::string model, std::vector<std::array<double, 4>> d = {},
                std::vector<std::array<double, 5>> v = {}) {
    return {std::move(maker), std::move(model), std::move(d), std::move(v)};
}

TEST(LensLookup, RulesOnAMadeTable) {
    const std::vector<LensEntry> table = {
        entry("Acme", "ABCD & compatibles", {{10, 0, 0, 0}}),
        entry("Acme", "Acme 35mm f/2 Wide", {{35, 0.01, 0, 0}}),
        entry("Acme", "Acme 35mm f/2 Wide Pro"),
        entry("Acme", "Acme 50mm f/2 Wide Pro Mark"),
        entry("Acme", "Acme 18-55mm Zoom", {},
              {{18, 4, -0.4, 0, 0}, {55, 4, -0.1, 0, 0}, {18, 2, -0.8, 0, 0}, {55, 2, -0.2, 0, 0}}),
    };
    // Four characters never use the fixed-lens rule; five do.
    EXPECT_FALSE(find_correction_in(table, "ABCD", "", std::nullopt, std::nullopt));
    const auto fixed = find_correction_in(table, "ABCD ", "Acme 35mm f/2 Wide", std::nullopt, std::nullopt);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->model, "Acme 35mm f/2 Wide");  // exact match; "abcd" is too short for the rule

    // A single token can only match exactly.
    EXPECT_FALSE(find_correction_in(table, "", "Wide", std::nullopt, std::nullopt));
    // The focal token "50" rules out entries without it, however many other tokens agree.
    const auto fifty = find_correction_in(table, "", "Acme 50mm f/2 Wide Pro", std::nullopt, std::nullopt);
    ASSERT_TRUE(fifty);
    // The query gives the tokens acme, 50, 2, wide and pro. The 35 mm "Wide Pro" entry shares four
    // of them but lacks 50, so it cannot win.
    EXPECT_EQ(fifty->model, "Acme 50mm f/2 Wide Pro Mark");
    EXPECT_FALSE(find_correction_in(table, "", "Acme 85mm f/2 Wide Pro", std::nullopt, std::nullopt));

    // No rows and no focal: 35 mm, both values 0; a negative aperture counts as missing.
    const auto bare = find_correction_in(table, "", "Acme 35 Wide Pro", std::nullopt, -2.0);
    ASSERT_TRUE(bare);
    // This entry holds all four query tokens, acme, 35, wide and pro, while the plain "Wide" one
    // holds three.
    EXPECT_EQ(bare->model, "Acme 35mm f/2 Wide Pro");
    EXPECT_EQ(bare->focal, 35);
    EXPECT_EQ(bare->distortion, 0);
    EXPECT_EQ(bare->vignetting, 0);
    EXPECT_FALSE(bare->aperture);

    // Rows at 18 and 55 mm evaluated at 35 mm interpolate by 17/37; a missing aperture is f/4.
    const auto zoom = find_correction_in(table, "", "Acme 18-55mm Zoom", 35.0, 0.0);
    ASSERT_TRUE(zoom);
    EXPECT_FALSE(zoom->aperture);
    // At f/4 the first term runs from -0.4 at 18 mm to -0.1 at 55 mm, a rise of 0.3, which gives
    // about -0.262 at 35 mm. The light left is then 0.738, or -0.439 stops, and dividing by -1.6
    // and scaling by 100 gives 27.4, rounded to 27.
    const double k1 = -0.4 + 17.0 / 37.0 * 0.3;
    EXPECT_EQ(zoom->vignetting, std::floor(std::log2(1 + k1) / -1.6 * 100 + 0.5));
    // At f/3 the terms lie halfway between f/2 and f/4 at each focal length.
    const auto f3 = find_correction_in(table, "", "Acme 18-55mm Zoom", 18.0, 3.0);
    // The mean of -0.8 and -0.4 is -0.6, so 0.4 of the light is left, about -1.32 stops, which
    // comes to 83.
    EXPECT_EQ(f3->vignetting, std::floor(std::log2(1 - 0.6) / -1.6 * 100 + 0.5));
    // An aperture below the lowest one in the table is not extrapolated: f/1 takes the f/2 row.
    EXPECT_EQ(vignetting_terms(table[4].vignetting_rows, 55, 1.0), (std::array<double, 3>{-0.2, 0, 0}));
}

TEST(LensTable, ParseSkipsBadRows) {
    // Surplus numbers in a distortion row are cut off, while a row that is too short or holds a
    // non-number is dropped. A lens that is not an object, like the 7, still yields an empty
    // entry, hence three entries in all.
    const auto t = parse_table(R"({"source":"x","lenses":[
        {"m":"A","l":"B","d":[[1,2,3,4,5],[1,2,3],[1,"x",3,4]],"v":[[1,2,3,4,5],[1,2,3,4]]},
        7, {"m":3,"d":{}}]})");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].distortion_rows, (std::vector<std::array<double, 4>>{{1, 2, 3, 4}}));
    EXPECT_EQ(t[0].vignetting_rows.size(), 1u);
    EXPECT_EQ(t[1].maker, "");
    EXPECT_EQ(t[2].maker, "");
    EXPECT_TRUE(t[2].distortion_rows.empty());
    // A wrong root type, a "lenses" value that is not an array and broken JSON each give an empty
    // table rather than an exception.
    EXPECT_TRUE(parse_table("[]").empty());
    EXPECT_TRUE(parse_table("{\"lenses\":{}}").empty());
    EXPECT_TRUE(parse_table("{").empty());
}

}  // namespace
}  // namespace vantorel::codecs::lensfun
