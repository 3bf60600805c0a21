/*
 * Checks the reader of .cube colour tables, from text to parsed table to the flat grid made from
 * it. Most tests build a small text out of a size line and the rows of eight_rows, parse it, and
 * compare either the table or the single string that message gives for both outcomes. A table of
 * size n needs n cubed rows, so adding or spoiling one row is enough to show whether a line was
 * counted. The last test goes through real files, where reading and text encoding can fail before
 * parsing starts.
 */
#include "vantorel/codecs/color/lut.hpp"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs::lut {
namespace {

using Entry = std::array<float, 3>;

// Eight distinct entries of a 2-point table, one a line, with the given line end.
std::string eight_rows(std::string_view end = "\n", int rows = 8) {
    // Row 5, for example, reads "5 0.500000"-like values in short form: 5, 0.5 and 0.625. Red
    // equals the row number, so a misplaced entry is easy to tell, and multiples of 0.125 survive
    // the six decimals of std::to_string exactly. Seven rows give a table that is one entry short.
    std::string s;
    for (int i = 0; i < rows; ++i) s += std::to_string(i) + " 0.5 " + std::to_string(i * 0.125) + std::string(end);
    return s;
}

// Gives success and failure the same type, so a table of cases can hold the wanted outcome as one
// string.
std::string message(const std::expected<CubeLut, CodecError>& r) { return r ? "parsed" : r.error().message(); }

TEST(CubeParse, SizeAndEntryCountDecide) {
    struct Case {
        std::string name;
        std::string text;
        std::string want;  // "parsed" or the error text
    };
    // Size 2 needs 8 rows, so 7 are refused. Size 1 is refused although its single row would fill
    // it. A size that does not parse as an unsigned 64-bit whole number counts as 0, which is also
    // what a text without a 3D size line reports. The largest 64-bit size does parse and is shown
    // in full, so cubing it must not wrap into something that accepts 8 rows.
    const std::vector<Case> cases = {
        {"two points, eight rows", "LUT_3D_SIZE 2\n" + eight_rows(), "parsed"},
        {"seven rows", "LUT_3D_SIZE 2\n" + eight_rows("\n", 7),
         "unsupported format: invalid .cube LUT (size=2, entries=7)"},
        {"size one", "LUT_3D_SIZE 1\n0 0 0\n", "unsupported format: invalid .cube LUT (size=1, entries=1)"},
        {"no size", eight_rows(), "unsupported format: invalid .cube LUT (size=0, entries=8)"},
        {"decimal size", "LUT_3D_SIZE 33.0\n" + eight_rows(), "unsupported format: invalid .cube LUT (size=0, entries=8)"},
        {"size with plus", "LUT_3D_SIZE +2\n" + eight_rows(), "parsed"},
        {"negative size", "LUT_3D_SIZE -2\n" + eight_rows(), "unsupported format: invalid .cube LUT (size=0, entries=8)"},
        {"size overflowing 64 bits", "LUT_3D_SIZE 99999999999999999999\n" + eight_rows(),
         "unsupported format: invalid .cube LUT (size=0, entries=8)"},
        {"size whose cube overflows", "LUT_3D_SIZE 18446744073709551615\n" + eight_rows(),
         "unsupported format: invalid .cube LUT (size=18446744073709551615, entries=8)"},
        {"later size line wins", "LUT_3D_SIZE 3\nLUT_3D_SIZE 2\n" + eight_rows(), "parsed"},
        {"1D table", "LUT_1D_SIZE 4\n0 0 0\n0.3 0.3 0.3\n0.6 0.6 0.6\n1 1 1\n",
         "unsupported format: invalid .cube LUT (size=0, entries=4)"},
        {"empty text", "", "unsupported format: invalid .cube LUT (size=0, entries=0)"},
    };
    for (const Case& c : cases) EXPECT_EQ(message(parse(c.text)), c.want) << c.name;
}

TEST(CubeParse, LinesAreReadLeniently) {
    const auto base = parse("LUT_3D_SIZE 2\n" + eight_rows());
    ASSERT_TRUE(base);
    EXPECT_EQ(base->size, 2u);
    ASSERT_EQ(base->entries.size(), 8u);
    EXPECT_EQ(base->entries[5], (Entry{5, 0.5f, 0.625f}));
    // Without DOMAIN lines the input range is 0 to 1 in each channel.
    EXPECT_EQ(base->domain_min, (Entry{0, 0, 0}));
    EXPECT_EQ(base->domain_max, (Entry{1, 1, 1}));
    EXPECT_EQ(base->title, "");

    // Texts that give the very same table.
    struct Case {
        std::string name;
        std::string text;
    };
    // Every text here must reduce to the eight base rows. A skipped line must not count as an
    // entry: if "1 2" or "x 1 2" did, the later rows would shift and the comparison with the base
    // table would fail. The bytes C2 A0 are a no-break space in UTF-8 and are treated as blank.
    const std::vector<Case> same = {
        {"CR LF line ends", "LUT_3D_SIZE 2\r\n" + eight_rows("\r\n")},
        {"rows beyond n^3 dropped", "LUT_3D_SIZE 2\n" + eight_rows() + "9 9 9\n"},
        {"comments, blank lines and other keywords",
         "# made by hand\n\nLUT_3D_SIZE 2   # two\nLUT_3D_INPUT_RANGE 0 1\n" + eight_rows(" # row\n")},
        {"pieces past the third, bad rows and short rows skipped",
         "LUT_3D_SIZE 2\n1 2\nx 1 2\n1 2 y\n" + eight_rows(" extra 7\n")},
        {"tabs, no-break spaces and surrounding space", "  LUT_3D_SIZE\t2\n" + eight_rows("\xc2\xa0\n")},
    };
    for (const Case& c : same) {
        const auto got = parse(c.text);
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(got->entries, base->entries) << c.name;
        EXPECT_EQ(got->size, 2u) << c.name;
    }

    // A shaper's 1D rows before the 3D table count as the first entries.
    const auto shaped = parse("LUT_1D_SIZE 2\n-1 -1 -1\n2 2 2\nLUT_3D_SIZE 2\n" + eight_rows());
    // Ten rows compete for eight places. The two shaper rows take entries 0 and 1, the table's own
    // rows move up by two, and its last two no longer fit.
    ASSERT_TRUE(shaped);
    EXPECT_EQ(shaped->entries[0], (Entry{-1, -1, -1}));
    EXPECT_EQ(shaped->entries[1], (Entry{2, 2, 2}));
    EXPECT_EQ(shaped->entries[2], base->entries[0]);
}

TEST(CubeParse, TitleDomainAndNumbers) {
    const std::string rows = eight_rows();
    const auto quoted = parse("TITLE \"Warm film\"\nLUT_3D_SIZE 2\n" + rows);
    const auto bare = parse("TITLE   Warm film  \nLUT_3D_SIZE 2\n" + rows);
    ASSERT_TRUE(quoted && bare);
    EXPECT_EQ(quoted->title, "Warm film");
    EXPECT_EQ(bare->title, "Warm film");
    // The later title replaces the earlier one, and repeated quotes are stripped from both ends,
    // so ""b"" becomes b.
    EXPECT_EQ(parse("TITLE \"a\"\nTITLE \"\"b\"\"\nLUT_3D_SIZE 2\n" + rows)->title, "b");

    // Two numbers are not enough for a domain, so the whole line is ignored and the default 0, 0,
    // 0 stays rather than a half-changed value.
    const auto two = parse("DOMAIN_MIN 0.1 0.2\nLUT_3D_SIZE 2\n" + rows);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->domain_min, (Entry{0, 0, 0}));
    // The first three numbers on the line are used: "wide" comes after them and is ignored, and
    // the "x" between -1 and -2 is passed over.
    const auto extra = parse("DOMAIN_MAX 2 3 4 wide\nDOMAIN_MIN -1 x -2 -3\nLUT_3D_SIZE 2\n" + rows);
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->domain_max, (Entry{2, 3, 4}));
    EXPECT_EQ(extra->domain_min, (Entry{-1, -2, -3}));

    struct Number {
        std::string text;
        float want;
    };
    // Values outside the range of float are still numbers: 1e40 exceeds the largest float and
    // becomes infinity, while -1e-60 is too small and becomes negative zero.
    const Number numbers[] = {{"1e-1", 0.1f},  {"+2.5", 2.5f}, {"-.5", -0.5f}, {"3.", 3.0f},
                              {"1E2", 100.0f}, {"-0", -0.0f},  {"1e40", INFINITY}, {"-1e-60", -0.0f},
                              {"Infinity", INFINITY}, {"-inf", -INFINITY}};
    for (const Number& n : numbers) {
        // The tested row comes first and seven good rows follow, so the table reaches its eight
        // entries only if the number was accepted.
        const auto got = parse("LUT_3D_SIZE 2\n" + n.text + " 0 0\n" + eight_rows("\n", 7));
        ASSERT_TRUE(got) << n.text;
        EXPECT_EQ(got->entries[0][0], n.want) << n.text;
        // Negative zero compares equal to zero, so the sign needs its own check.
        EXPECT_EQ(std::signbit(got->entries[0][0]), std::signbit(n.want)) << n.text;
    }
    const auto nan = parse("LUT_3D_SIZE 2\nNaN 0 0\n" + eight_rows("\n", 7));
    ASSERT_TRUE(nan);
    // NaN is unequal even to itself, so it cannot go through the comparison used for the other
    // numbers.
    EXPECT_TRUE(std::isnan(nan->entries[0][0]));
    // Not numbers: the row is skipped.
    for (const std::string bad : {"1e", "e5", ".", "1.2.3", "0x10", "nan(1)", "1e+", "+-1", "1,5"})
        EXPECT_EQ(message(parse("LUT_3D_SIZE 2\n" + bad + " 0 0\n" + eight_rows("\n", 7))),
                  "unsupported format: invalid .cube LUT (size=2, entries=7)")
            << bad;
}

TEST(CubeGrid, TilesOneSliceOfBluePerTile) {
    const auto lut = parse("LUT_3D_SIZE 2\n" + eight_rows());
    ASSERT_TRUE(lut);
    // The n slices of blue lie side by side, each n cells wide and n high. For n = 2 that is 4 x 2
    // cells of four floats, 32 in all.
    const RgbaGrid grid = lut->to_rgba_grid();
    EXPECT_EQ(grid.width, 4u);
    EXPECT_EQ(grid.height, 2u);
    ASSERT_EQ(grid.cells.size(), 32u);
    for (std::size_t b = 0; b < 2; ++b)
        for (std::size_t g = 0; g < 2; ++g)
            for (std::size_t r = 0; r < 2; ++r) {
                // Red runs fastest in the table, then green, then blue. Entry 3 has r 1, g 1, b 0
                // and lands in row 1, column 1, which starts at float (4 + 0 + 1) * 4 = 20.
                const std::size_t entry = r + 2 * g + 4 * b;
                const float* cell = &grid.cells[(g * 4 + b * 2 + r) * 4];
                EXPECT_EQ(cell[0], lut->entries[entry][0]);
                EXPECT_EQ(cell[1], lut->entries[entry][1]);
                EXPECT_EQ(cell[2], lut->entries[entry][2]);
                EXPECT_EQ(cell[3], 1.0f);
            }
    // Entry 5 (r 1, g 0, b 1) in row 0, column 3.
    EXPECT_EQ(grid.cells[3 * 4], 5.0f);
}

TEST(CubeFile, ReadsUtf8TextAndReportsWhatFails) {
    testing::TempDir dir;
    // The stream is a temporary that closes at the end of its statement, so the returned path
    // names a finished file.
    const auto write = [&](std::string_view name, std::string_view bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    const auto good = read_cube_file(write("good.cube", "TITLE \"\xc3\xa9t\xc3\xa9\"\nLUT_3D_SIZE 2\n" + eight_rows()));
    ASSERT_TRUE(good) << good.error().message();
    EXPECT_EQ(good->title, "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(good->entries.size(), 8u);

    // A lone E9 byte is an accented letter in Latin-1 but not valid UTF-8. The file is refused as
    // an Io error even though its size and rows are good.
    const auto latin1 = read_cube_file(write("latin1.cube", "TITLE \"\xe9t\xe9\"\nLUT_3D_SIZE 2\n" + eight_rows()));
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().kind(), CodecError::Kind::Io);
    const auto missing = read_cube_file(dir / "missing.cube");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "io error: No such file or directory");
    const auto folder = read_cube_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind(), CodecError::Kind::Io);
    // Size 3 needs 27 rows. The file reads well, so this error comes from parsing and has the same
    // text as for a string.
    EXPECT_EQ(message(read_cube_file(write("short.cube", "LUT_3D_SIZE 3\n" + eight_rows()))),
              "unsupported format: invalid .cube LUT (size=3, entries=8)");
}

}  // namespace
}  // namespace vantorel::codecs::lut
