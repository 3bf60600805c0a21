/*
 * Checks the path of a DNG camera profile from bytes to colours. The Writer builds small TIFF-like
 * files, parse turns them into a CameraProfile, and read_profile_file adds file access and a
 * fallback name. profile_to_lut then samples a profile into a cube, and apply_hue_sat_table
 * applies one hue and saturation table to a colour. Damaged headers are errors, whereas a damaged
 * entry costs only its own field.
 */
#include "vantorel/codecs/color/dcp.hpp"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/tiff_file.hpp"

namespace vantorel::codecs::dcp {
namespace {

using testing::tiff_file::Bytes;
using testing::tiff_file::Writer;

// A profile with no entries, filled to the 16 bytes a profile needs at least.
Bytes empty_profile(bool big, std::uint16_t magic = 42) {
    Bytes b = Writer(big, magic).bytes();
    b.resize(16, 0);
    return b;
}

// Folds success and failure into one string, so that accepted and refused headers can be compared
// alike.
std::string error_of(const Bytes& b) {
    const auto r = parse(b);
    return r ? "parsed" : r.error().message();
}

TEST(DcpParse, HeaderErrors) {
    Bytes fifteen(15, 0);
    fifteen[0] = fifteen[1] = 'I', fifteen[2] = 42;
    Bytes past_end(16, 0);
    past_end[0] = past_end[1] = 'I', past_end[2] = 42, past_end[4] = 15;  // 15 + 2 > 16
    Bytes at_end = past_end;
    at_end[4] = 14;  // a count of zero entries fits exactly
    Bytes im = empty_profile(false);
    im[1] = 'M';
    Bytes bad_magic = empty_profile(true, 43);
    EXPECT_EQ(error_of(fifteen), "unsupported format: this .dcp profile is too short");
    EXPECT_EQ(error_of(past_end), "unsupported format: this .dcp profile header is damaged");
    EXPECT_EQ(error_of(at_end), "parsed");
    EXPECT_EQ(error_of(im), "unsupported format: this file is not a valid DNG Camera Profile (.dcp)");
    EXPECT_EQ(error_of(bad_magic), "unsupported format: this file is not a valid DNG Camera Profile (.dcp)");
    EXPECT_EQ(error_of(empty_profile(false, 0x4352)), "parsed");
}

TEST(DcpParse, ReadsTagsInBothByteOrders) {
    for (const bool big : {false, true}) {
        for (const std::uint16_t magic : {std::uint16_t(42), std::uint16_t(0x4352)}) {
            Writer w(big, magic);
            // The outer spaces are trimmed, and the byte 0xff, which is not valid UTF-8, becomes
            // the replacement character U+FFFD (ef bf bd).
            w.ascii(50708, "  Maker Cam\xff  ");
            w.srationals(50721, {{1, 2}, {-3, 4}, {0, 1}, {5, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}});
            w.ascii(50936, "Vivid");
            w.longs(50937, {6, 2, 1});
            // 36 numbers fill the table exactly: 6 × 2 × 1 entries of three floats each.
            w.floats(50938, std::vector<float>(36, 1.5f));
            // Numbers are taken in pairs, so the seventh has no partner and is dropped.
            w.floats(50940, {0, 0, 0.5f, 0.25f, 1, 1, 7});
            w.doubles(50964, {1, 0, 0, 0, 1, 0, 0, 0, 0.5});
            const auto p = parse(w.bytes());
            ASSERT_TRUE(p) << p.error().message();
            EXPECT_EQ(p->camera_model, "Maker Cam\xef\xbf\xbd");
            EXPECT_EQ(p->name, "Vivid");
            ASSERT_TRUE(p->color_matrix);
            EXPECT_EQ((*p->color_matrix)[0], (std::array<double, 3>{0.5, -0.75, 0}));
            EXPECT_EQ((*p->color_matrix)[1], (std::array<double, 3>{0, 1, 2}));
            ASSERT_TRUE(p->forward_matrix);
            EXPECT_EQ((*p->forward_matrix)[2][2], 0.5);
            EXPECT_EQ(p->hue_sat_dims, (std::array<std::uint64_t, 3>{6, 2, 1}));
            ASSERT_TRUE(p->hue_sat_data);
            EXPECT_EQ(p->hue_sat_data->size(), 36u);
            ASSERT_TRUE(p->tone_curve);
            EXPECT_EQ(*p->tone_curve, (std::vector<std::pair<float, float>>{{0, 0}, {0.5f, 0.25f}, {1, 1}}));
            EXPECT_FALSE(p->look_data);
        }
    }
}

TEST(DcpParse, ShortOrMistypedValuesAreDropped) {
    Writer w(false);
    w.floats(50721, {1, 0, 0, 0, 1, 0, 0, 0});   // 8 numbers
    w.floats(50940, {0, 0, 1});                  // 3 numbers
    w.longs(50981, {4, 4, 4}, 9);                // SLONG reads as zeros
    w.floats(50982, std::vector<float>(12, 1.0f));
    w.floats(50937, {90, 30});                   // too few dimensions
    w.add({50936, 2, 0, {}});                    // empty data: skipped
    w.add({50708, 13, 4, {'a', 'b', 'c', 0}});   // unknown field type
    // 0x20000000 doubles of 8 bytes are exactly 2^32 bytes, a size that would wrap to 0 in 32-bit
    // arithmetic and then seem to fit.
    w.add({50964, 12, 0x20000000, {}});          // data far past the end of the file
    const auto p = parse(w.bytes());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Camera profile");
    EXPECT_EQ(p->camera_model, "");
    EXPECT_FALSE(p->color_matrix);
    EXPECT_FALSE(p->tone_curve);
    EXPECT_FALSE(p->hue_sat_dims);
    EXPECT_FALSE(p->forward_matrix);
    EXPECT_EQ(p->look_dims, (std::array<std::uint64_t, 3>{0, 0, 0}));
    // A look table of zero divisions leaves colours as they are.
    const auto a = apply_hue_sat_table({0.2, 0.5, 0.7}, *p->look_dims, *p->look_data);
    EXPECT_EQ(a, (std::array<double, 3>{0.2, 0.5, 0.7}));
}

// Repeated tags do not all behave alike: a matrix that is too short erases the earlier one, while
// a tone curve that is too short leaves the earlier one in place.
TEST(DcpParse, LaterEntriesDecide) {
    Writer w(true);
    w.floats(50721, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    w.floats(50721, {1, 0, 0});  // clears the earlier matrix
    w.floats(50940, {0, 1, 1, 0});
    w.floats(50940, {0, 0, 1});  // ignored
    w.floats(50940, {0, 0, 0.5f, 0.5f, 1});  // five numbers: two points
    // Float dimensions are cut to whole numbers: 2.9 gives 2, and negative values and NaN give 0.
    w.floats(50937, {2.9f, -4, NAN});
    const auto p = parse(w.bytes());
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->color_matrix);
    EXPECT_EQ(*p->tone_curve, (std::vector<std::pair<float, float>>{{0, 0}, {0.5f, 0.5f}}));
    EXPECT_EQ(p->hue_sat_dims, (std::array<std::uint64_t, 3>{2, 0, 0}));
}

TEST(DcpParse, WalkStopsAtAnEntryPastTheEnd) {
    Writer w(false);
    w.ascii(50936, "Kep");
    w.ascii(50708, "Cam");
    Bytes b = w.bytes();
    // That is the 8-byte header, the 2-byte count, one whole 12-byte entry and half of the next.
    // "Kep" with its end byte takes 4 bytes and sits inside its own entry, so it survives the cut.
    b.resize(8 + 2 + 12 + 6);  // the second entry is cut
    const auto p = parse(b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Kep");
    EXPECT_EQ(p->camera_model, "");
}

TEST(DcpReadFile, UnnamedProfileTakesTheStem) {
    testing::TempDir dir;
    const auto path = dir.path() / "Portrait.v2.dcp";
    const Bytes b = empty_profile(false);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    const auto p = read_profile_file(path);
    ASSERT_TRUE(p);
    // Only the last extension is removed, so the "v2" part stays in the name.
    EXPECT_EQ(p->name, "Portrait.v2");
    EXPECT_EQ(parse(b)->name, "Camera profile");
    const auto missing = read_profile_file(dir.path() / "none.dcp");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), CodecError::Kind::Io);
}

TEST(DcpLut, GridSizesAndIdentity) {
    CameraProfile plain;
    plain.name = "Plain";
    // A colour matrix without a forward matrix must have no net effect on the cube.
    CameraProfile only_color;
    only_color.color_matrix = Matrix3{{{0.7, 0.2, -0.1}, {-0.3, 1.2, 0.1}, {0.05, -0.2, 0.9}}};
    CameraProfile inverse_pair = only_color;  // forward = inverse of the colour matrix
    inverse_pair.forward_matrix = Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    inverse_pair.color_matrix = Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (const auto* p : {&plain, &only_color, &inverse_pair}) {
        const auto lut = profile_to_lut(*p, 5);
        EXPECT_EQ(lut.size, 5u);
        EXPECT_EQ(lut.title, p->name);
        ASSERT_EQ(lut.entries.size(), 125u);
        for (std::size_t i = 0; i < 125; ++i) {
            // Red runs fastest, then green, then blue. Entry 37 has the indices 2, 2 and 1, which
            // gives (0.5, 0.5, 0.25).
            const float want[3] = {float(i % 5) / 4, float(i / 5 % 5) / 4, float(i / 25) / 4};
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(lut.entries[i][k], want[k], 1e-5) << i << " " << k;
        }
    }
    // The requested size is clamped to 2 to 65 points per axis.
    EXPECT_EQ(profile_to_lut(plain, 0).size, 2u);
    EXPECT_EQ(profile_to_lut(plain, 1).entries.size(), 8u);
    EXPECT_EQ(profile_to_lut(plain, 100).size, 65u);
    // The flat grid lays the blue slices side by side: 17 × 17 = 289.
    EXPECT_EQ(profile_to_lut(plain, 17).to_rgba_grid().width, 289u);
}

TEST(DcpLut, ToneCurveAndSingularMatrix) {
    CameraProfile p;
    p.tone_curve = std::vector<std::pair<float, float>>{{0, 1}, {1, 0}};
    // An all-zero matrix has no inverse, so it counts as absent and the curve alone shapes the
    // cube.
    p.color_matrix = Matrix3{};  // singular: no matrix
    const auto lut = profile_to_lut(p, 3);
    EXPECT_NEAR(lut.entries[0][0], 1, 1e-5);
    EXPECT_NEAR(lut.entries[1][0], 0.5, 1e-5);
    EXPECT_NEAR(lut.entries[26][2], 0, 1e-5);
    // With points out of order the first segment that holds the value decides.
    p.tone_curve = std::vector<std::pair<float, float>>{{0, 0.2f}, {0.8f, 0.9f}, {0.3f, 0.1f}, {1, 1}};
    const auto odd = profile_to_lut(p, 3);
    EXPECT_NEAR(odd.entries[0][0], 0.2, 1e-6);
    // Input 0.5 lies in the first segment, 0 to 0.8: 0.2 + 0.7 × 0.5 / 0.8 = 0.6375. The last
    // segment, 0.3 to 1, holds it too but would give about 0.357.
    EXPECT_NEAR(odd.entries[1][0], 0.6375, 1e-5);
}

TEST(DcpHueSat, ShiftsAndScales) {
    // One value division: a single hue ring of 6 × 2 entries with a constant shift of −30°.
    const std::array<std::uint64_t, 3> dims{6, 2, 1};
    std::vector<float> shift(6 * 2 * 3);
    // Each entry is a hue shift in degrees, a saturation scale and a value scale. Red at hue 0
    // must wrap round to 330° and not stop at 0.
    for (std::size_t i = 0; i < shift.size(); i += 3) shift[i] = -30, shift[i + 1] = 1, shift[i + 2] = 1;
    const auto red = apply_hue_sat_table({1, 0, 0}, dims, shift);
    // Hue 11/12: sector 5, f = 0.5 -> (v, p, q) = (1, 0, 0.5).
    EXPECT_NEAR(red[0], 1, 1e-12);
    EXPECT_NEAR(red[1], 0, 1e-12);
    EXPECT_NEAR(red[2], 0.5, 1e-12);
    // Too short a table, one saturation division or no hue divisions pass colours unchanged.
    const std::array<double, 3> c{0.3, 0.6, 0.2};
    // These dimensions need 6 × 2 × 2 × 3 = 72 floats, and the table has 36.
    EXPECT_EQ(apply_hue_sat_table(c, {6, 2, 2}, shift), c);
    EXPECT_EQ(apply_hue_sat_table(c, {6, 1, 1}, shift), c);
    EXPECT_EQ(apply_hue_sat_table(c, {0, 2, 1}, shift), c);
    // The size check must not overflow. In wrapping 64-bit arithmetic this product, times three
    // floats, comes to 9, which 36 floats would satisfy.
    EXPECT_EQ(apply_hue_sat_table(c, {UINT64_MAX, UINT64_MAX, 3}, shift), c);
    // Saturation and value scales, clamped to 1.
    std::vector<float> scale(6 * 2 * 3);
    for (std::size_t i = 0; i < scale.size(); i += 3) scale[i] = 0, scale[i + 1] = 0.5f, scale[i + 2] = 4;
    // Saturation becomes 0.25, and value 0.5 × 4 = 2 is clamped to 1, so the two lower channels
    // end at 1 × (1 - 0.25) = 0.75.
    const auto s = apply_hue_sat_table({0.5, 0.25, 0.25}, dims, scale);  // h 0, s 0.5, v 0.5
    EXPECT_NEAR(s[0], 1, 1e-12);
    EXPECT_NEAR(s[1], 0.75, 1e-12);
    EXPECT_NEAR(s[2], 0.75, 1e-12);
}

TEST(DcpHueSat, ValueAxisUsesOnlyIndexZeroWithOneDivision) {
    // (90, 30, 1): only value index 0 exists; with a (90, 30, 2) layout the second layer would differ.
    const std::array<std::uint64_t, 3> dims{90, 30, 1};
    // Twice the floats that one value division needs; the surplus is accepted and must not be
    // read. Value is the outermost axis, so the second half forms the layer for value index 1.
    std::vector<float> data(90 * 30 * 3 * 2, 0);
    for (std::size_t i = 0; i < data.size(); i += 3) data[i + 1] = 1, data[i + 2] = i < 90 * 30 * 3 ? 1.0f : 0.5f;
    const auto c = apply_hue_sat_table({0.8, 0.4, 0.2}, dims, data);
    EXPECT_NEAR(c[0], 0.8, 1e-9);
    EXPECT_NEAR(c[1], 0.4, 1e-9);
    EXPECT_NEAR(c[2], 0.2, 1e-9);
    // With two divisions the same data does reach the second layer, whose value scale of 0.5
    // darkens the colour. This shows that the first result would have exposed a stray read.
    const auto two = apply_hue_sat_table({0.8, 0.4, 0.2}, {90, 30, 2}, data);
    EXPECT_LT(two[0], 0.8 - 0.1);
}

}  // namespace
}  // namespace vantorel::codecs::dcp
