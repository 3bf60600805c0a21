/*
 * Exercises the PDF print writer by producing real files in a temporary directory, reading them
 * back as bytes and comparing their objects with exact expected strings. The cell geometry is also
 * tested on its own, and its results reappear as numbers in the expected drawing operators. Object
 * positions matter throughout: the parsed list starts at 0 while PDF objects start at 1, so o[k]
 * is object k+1. Catalog, page tree and font come first, then for each page its pictures, its
 * content stream and its page object. Where qpdf and the poppler tools are installed, they read
 * the results as well.
 */
#include "vantorel/codecs/export/pdf.hpp"

#include <unistd.h>

#include <cmath>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs::pdf {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the JPEG bytes and offsets exact. A file that can't be opened reads as an
// empty string, so a missing output shows up as a failed comparison.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

PrintImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> rgb, std::string caption = {}) {
    PrintImage im{std::move(caption), {}, w, h};
    // Four bytes a pixel with opaque alpha. Widening w first keeps the product from wrapping at 32
    // bits.
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) im.rgba.insert(im.rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
    return im;
}

// The bodies of "N 0 obj" ... "endobj", checked against the cross-reference table's offsets.
std::vector<std::string> objects_checked(const std::string& pdf) {
    std::vector<std::string> bodies;
    // The leading newline in the pattern keeps the search from stopping at "startxref"; the +1
    // then steps over it, so xref is the offset of the table itself, as the trailer must state it.
    const std::size_t xref = pdf.rfind("\nxref\n") + 1;
    std::istringstream table(pdf.substr(xref));
    std::string line;
    std::getline(table, line);  // xref
    std::getline(table, line);  // 0 N
    // The count includes the free entry 0, so n - 1 bodies are returned.
    const std::size_t n = std::stoul(line.substr(2));
    std::getline(table, line);
    EXPECT_EQ(line, "0000000000 65535 f ");
    for (std::size_t i = 1; i < n; ++i) {
        std::getline(table, line);
        // Table entries take 20 bytes; getline removes the newline and leaves 19: ten offset
        // digits plus the nine characters " 00000 n ".
        EXPECT_EQ(line.size(), 19u);
        const std::size_t at = std::stoul(line.substr(0, 10));
        EXPECT_EQ(line.substr(10), " 00000 n ");
        const std::string head = std::to_string(i) + " 0 obj\n";
        // The offset has to land exactly on the object's own header, so a writer that miscounts
        // bytes by one fails here.
        EXPECT_EQ(pdf.compare(at, head.size(), head), 0) << "object " << i << " at " << at;
        const std::size_t end = pdf.find("\nendobj\n", at);
        bodies.push_back(pdf.substr(at + head.size(), end - at - head.size()));
    }
    // Rebuilt from the parsed count and the found offset, then matched against the very end of the
    // file, so no bytes may follow %%EOF.
    const std::string tail = "trailer\n<< /Size " + std::to_string(n) + " /Root 1 0 R >>\nstartxref\n" +
                             std::to_string(xref) + "\n%%EOF\n";
    EXPECT_EQ(pdf.substr(pdf.size() - tail.size()), tail);
    return bodies;
}

bool have(const char* tool) { return testing::run_process({"/bin/sh", "-c", std::string("command -v ") + tool}).status == 0; }

// qpdf's strict check and poppler's page count and size.
void check_with_readers(const fs::path& file, int pages, const std::string& size) {
    // GTEST_SKIP returns from this helper only, which must therefore return void; the calling test
    // carries on with its next statement.
    if (!have("qpdf") || !have("pdfinfo")) GTEST_SKIP() << "qpdf or poppler-utils missing";
    const auto q = testing::run_process({"/usr/bin/qpdf", "--check", file.string()});
    EXPECT_EQ(q.status, 0) << q.out << q.err;
    EXPECT_NE(q.out.find("No syntax or stream encoding errors found"), std::string::npos) << q.out;
    const auto info = testing::run_process({"/usr/bin/pdfinfo", file.string()});
    EXPECT_EQ(info.status, 0) << info.err;
    // The newline after the number keeps an expected 1 from matching a count such as 12.
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages: +" + std::to_string(pages) + "\n"))) << info.out;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Page size: +" + size + " pts"))) << info.out;
}

TEST(PdfWrite, OnePictureObjectsHeaderAndTrailer) {
    testing::TempDir dir;
    // Nothing here creates "sub", so the write succeeds only if the writer makes the parent
    // directory.
    const fs::path file = dir.path() / "sub" / "one.pdf";
    PdfPageLayout l{1, 1, 200, 100, 10, 5, 300, false, false, false};
    ASSERT_TRUE(write_print_pdf(file, {solid(8, 4, {200, 10, 10})}, l));
    const std::string pdf = read_all(file);
    // Nine bytes of version line, then a comment of four bytes above 127, which marks the file as
    // binary for tools that transfer it.
    EXPECT_EQ(pdf.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
    const auto o = objects_checked(pdf);
    ASSERT_EQ(o.size(), 6u);
    EXPECT_EQ(o[0], "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(o[1], "<< /Type /Pages /Kids [ 6 0 R ] /Count 1 >>");
    EXPECT_EQ(o[2], "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(o[3].rfind("<< /Type /XObject /Subtype /Image /Width 8 /Height 4 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /Filter /DCTDecode /Length ", 0), 0u);
    const std::size_t len = std::stoul(o[3].substr(o[3].find("/Length ") + 8));
    // The 10 is the length of ">>\nstream\n", which puts data on the first JPEG byte.
    const std::size_t data = o[3].find(">>\nstream\n") + 10;
    EXPECT_EQ(o[3].size(), data + len + 10);  // "\nendstream"
    EXPECT_EQ(o[3].substr(data, 2), "\xFF\xD8");
    // Cell 180 × 80; ratio 2 fits as 160 × 80.
    const std::string content = "q 160.00 0 0 80.00 20.00 10.00 cm /Im0 Do Q\n";
    // PDF measures y from the bottom: 100 - 10 - 80 = 10. The 20 spare points of width are halved,
    // giving x = 10 + 10 = 20.
    EXPECT_EQ(o[4], "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    EXPECT_EQ(o[5], "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200.00 100.00] /Resources << /Font << /F1 3 0 R >> "
                    "/XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>");
    check_with_readers(file, 1, "200 x 100");
}

TEST(PdfLayout, CellGeometry) {
    PdfPageLayout l{2, 2, 600, 800, 30, 20, 300, false, false, false};
    // Cells are (600 - 2*30 - 20) / 2 = 260 wide and (800 - 2*30 - 20) / 2 = 360 high. Ratio 1.5
    // is limited by the width: 260 / 1.5 = 173.33 high, with its top at 30 + (360 - 173.33) / 2 =
    // 123.33.
    const auto pages = cell_rects(l, {1.5f, 1, 0.5f, std::nanf(""), -1}, 5);
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].size(), 4u);
    ASSERT_EQ(pages[1].size(), 1u);
    const PrintCell& c0 = pages[0][0];
    EXPECT_FLOAT_EQ(c0.image_width, 260);
    EXPECT_NEAR(c0.image_height, 173.333, 1e-3);
    EXPECT_FLOAT_EQ(c0.image_x, 30);
    EXPECT_NEAR(c0.image_top, 123.333, 1e-3);
    // Taking off the centring offset leaves the cell's left edge: 30 + 260 + 20 = 310. The second
    // picture goes to the right of the first, not below it.
    EXPECT_FLOAT_EQ(pages[0][1].image_x - (260 - pages[0][1].image_width) / 2, 310);
    // The index counts through the whole picture list and doesn't restart on a new page.
    EXPECT_EQ(pages[1][0].index, 4u);
    EXPECT_FLOAT_EQ(pages[1][0].image_x, 30);           // top left, ratio -1 counts as 1
    EXPECT_FLOAT_EQ(pages[1][0].image_width, 260);
    EXPECT_FLOAT_EQ(pages[1][0].image_top, 30 + 50);
    EXPECT_EQ(pages[0][3].image_width, 260.0f);          // NaN counts as 1
    EXPECT_TRUE(cell_rects(l, {}, 0).empty());
    // Zero columns and rows count as one; tiny pages keep cells of at least 1 pt.
    const auto tiny = cell_rects({0, 0, 10, 10, 20, 0, 300, true, false, false}, {1}, 1);
    // Two margins of 20 would leave 10 - 40 = -30 pt, hence the lower limit.
    EXPECT_FLOAT_EQ(tiny[0][0].image_width, 1);
    EXPECT_FLOAT_EQ(tiny[0][0].image_height, 1);
}

TEST(PdfWrite, TwoByTwoPageLinesAndFivePictures) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "five.pdf";
    PdfPageLayout l{2, 2, 600, 800, 30, 20, 300, false, false, false};
    std::vector<PrintImage> images = {solid(30, 20, {255, 0, 0}), solid(20, 20, {0, 255, 0}),
                                      solid(20, 20, {0, 0, 255}), solid(20, 20, {255, 255, 0}),
                                      solid(2, 1, {9, 9, 9})};
    ASSERT_TRUE(write_print_pdf(file, images, l));
    const auto o = objects_checked(read_all(file));
    // Three fixed objects, four pictures, content and page for the first sheet, then one picture,
    // content and page for the second: 12 in all. The page objects are therefore 9 and 12, as
    // /Kids lists them.
    ASSERT_EQ(o.size(), 3u + 4 + 2 + 1 + 2);
    EXPECT_EQ(o[1], "<< /Type /Pages /Kids [ 9 0 R 12 0 R ] /Count 2 >>");
    // The top at 123.33 becomes a bottom edge for PDF: 800 - 123.33 - 173.33 = 503.33.
    EXPECT_NE(o[7].find("stream\nq 260.00 0 0 173.33 30.00 503.33 cm /Im0 Do Q\n"), std::string::npos) << o[7];
    EXPECT_NE(o[8].find("/XObject << /Im0 4 0 R /Im1 5 0 R /Im2 6 0 R /Im3 7 0 R >>"), std::string::npos);
    EXPECT_NE(o[10].find("stream\nq 260.00 0 0 130.00 30.00 ") , std::string::npos) << o[10];
    // Picture names restart at /Im0 on a new page, although the object number goes on to 10.
    EXPECT_NE(o[11].find("/XObject << /Im0 10 0 R >> >> /Contents 11 0 R"), std::string::npos);
    check_with_readers(file, 2, "600 x 800");
    if (!have("pdfimages") || !have("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
    const auto list = testing::run_process({"/usr/bin/pdfimages", "-list", file.string()});
    EXPECT_TRUE(std::regex_search(list.out, std::regex("\n +1 +0 image +30 +20 +rgb +3 +8 +jpeg"))) << list.out;
    // pdfimages numbers pictures across the whole document, so the only one on page 2 is number 4.
    EXPECT_TRUE(std::regex_search(list.out, std::regex("\n +2 +4 image +2 +1 +rgb"))) << list.out;
    // Page 1 rendered at 72 dpi: each cell's centre shows its picture's colour.
    const auto ppm = testing::run_process({"/usr/bin/pdftoppm", "-f", "1", "-l", "1", "-r", "72", file.string(),
                                           (dir.path() / "page").string()});
    ASSERT_EQ(ppm.status, 0) << ppm.err;
    const std::string img = read_all(dir.path() / "page-1.ppm");
    // At 72 dpi one pixel is one point. The header is exactly 15 bytes, which the pixel lookup
    // uses as its starting offset.
    ASSERT_EQ(img.substr(0, 15), "P6\n600 800\n255\n");
    const auto at = [&](int x, int y) {
        const std::size_t p = 15 + (std::size_t(y) * 600 + std::size_t(x)) * 3;
        // char may be signed, so without the cast to std::uint8_t a sample of 255 could come out
        // as -1.
        return std::array<int, 3>{std::uint8_t(img[p]), std::uint8_t(img[p + 1]), std::uint8_t(img[p + 2])};
    };
    const std::array<std::array<int, 3>, 4> want = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}};
    // Cell centres, with y counted from the top: 30 + 130 = 160 and 310 + 130 = 440 across, 30 +
    // 180 = 210 and 410 + 180 = 590 down.
    const int cx[4] = {160, 440, 160, 440}, cy[4] = {210, 210, 590, 590};
    // The tolerance of 24 leaves room for JPEG loss and colour conversion while still telling the
    // four colours apart.
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(cx[k], cy[k])[c], want[k][c], 24) << k << " " << c;
}

TEST(PdfWrite, CaptionsBordersAndCropMarks) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "marks.pdf";
    PdfPageLayout l{1, 1, 200, 200, 20, 0, 300, true, true, true};
    // The first caption mixes a two-byte UTF-8 letter with parentheses and a backslash, which a
    // PDF string needs escaped.
    std::vector<PrintImage> images = {solid(10, 10, {1, 2, 3}, "Caf\xC3\xA9 (2)\\"), solid(10, 10, {1, 2, 3}, "\xCE\xB1\xCE\xB2"),
                                      solid(10, 10, {1, 2, 3}, std::string(60, 'W'))};
    ASSERT_TRUE(write_print_pdf(file, images, l));
    const auto o = objects_checked(read_all(file));
    // Cell 160 wide, area 160 - 14.17 = 145.83 high; the square picture is 145.83 pt wide.
    const float area = 160.0f - 14.173229f;
    // The picture sits at the top of its cell, leaving the reserved strip below it for the
    // caption: y = 200 - 20 - 145.83 = 34.17, x = 20 + 7.09 = 27.09.
    const float x = 20 + (160 - area) / 2, y = 200 - 20 - area;
    const auto r = [](float v) { char b[32]; std::snprintf(b, sizeof b, "%.2f", double(v)); return std::string(b); };
    const std::string draw = "q " + r(area) + " 0 0 " + r(area) + " " + r(x) + " " + r(y) + " cm /Im0 Do Q\n";
    const std::string border = "0 G 0.57 w " + r(x) + " " + r(y) + " " + r(area) + " " + r(area) + " re S\n";
    // Edges are kept top-down here, and piece flips them. g is the gap between a picture corner
    // and its mark, s the length of the mark.
    const float L = x, R = x + area, T = 20, B = 20 + area, g = 2.8346457f, s = 8.503937f;
    const auto piece = [&](float x0, float y0, float x1, float y1) {
        return r(x0) + " " + r(200 - y0) + " m " + r(x1) + " " + r(200 - y1) + " l ";
    };
    // Four horizontal strokes come first, then four vertical ones, all painted by a single S. The
    // streams are compared as whole strings, so this order is part of the expectation.
    const std::string marks = "0 G 0.3 w " + piece(L - g - s, T, L - g, T) + piece(L - g - s, B, L - g, B) +
                              piece(R + g, T, R + g + s, T) + piece(R + g, B, R + g + s, B) +
                              piece(L, T - g - s, L, T - g) + piece(R, T - g - s, R, T - g) +
                              piece(L, B + g, L, B + g + s) + piece(R, B + g, R, B + g + s) + "S\n";
    // Baseline 8 pt below the caption's top edge: 200 - 168.66 - 8 = 23.34.
    const float base = 200 - (20 + area + 2.8346457f) - 8;
    const auto caption = [&](float cx, const std::string& text) {
        return "BT /F1 8 Tf 0.13 0.13 0.13 rg " + r(cx) + " " + r(base) + " Td (" + text + ") Tj ET\n";
    };
    const auto content = [](const std::string& body) {
        return "<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "endstream";
    };
    // Nine characters kept (é as \351): x = 20 + (160 - 36) / 2.
    EXPECT_EQ(o[4], content(draw + border + marks + caption(20 + 62, "Caf\\351 \\(2\\)\\\\")));
    // With no characters left the width is 0, so x falls on the cell's middle, and an empty text
    // object is still written.
    EXPECT_EQ(o[7], content(draw + border + marks + caption(20 + 80, "")));  // Greek dropped
    // Centring would give (160 - 240) / 2 = -40; the text starts at the cell's left edge instead
    // and runs over on the right.
    EXPECT_EQ(o[10], content(draw + border + marks + caption(20, std::string(60, 'W'))));  // 240 pt: not cut
    check_with_readers(file, 3, "200 x 200");
}

TEST(PdfWrite, FailuresLeaveNoFileAndKeepAnEarlierOne) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "keep.pdf";
    const PdfPageLayout l{};
    const auto none = write_print_pdf(file, {}, l);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "unsupported format: no images for PDF print");
    EXPECT_FALSE(fs::exists(file));
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the next write is tried.
    std::ofstream(file) << "earlier";
    PrintImage broken = solid(4, 4, {0, 0, 0});
    broken.rgba.resize(10);  // too few samples
    // The broken picture, 10 bytes instead of 64, comes second, so the failure has to be handled
    // with a good picture ahead of it.
    const auto bad = write_print_pdf(file, {solid(4, 4, {0, 0, 0}), broken}, l);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), CodecError::Kind::Image);
    EXPECT_EQ(read_all(file), "earlier");
    // A single entry means no partial or temporary file stayed behind. This must run before
    // "locked" is created, which would add a second one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // Root ignores permission bits, so the unwritable directory would not make the write fail.
    if (getuid() != 0) {
        fs::create_directory(dir.path() / "locked");
        fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        const auto io = write_print_pdf(dir.path() / "locked" / "x.pdf", {solid(4, 4, {0, 0, 0})}, l);
        ASSERT_FALSE(io);
        EXPECT_EQ(io.error().kind(), CodecError::Kind::Io);
    }
}

TEST(PdfWrite, EncodedPicturesMakeTheSameFileAsTheirPixels) {
    testing::TempDir dir;
    PdfPageLayout l{2, 1, 300, 200, 10, 5, 300, true, true, true};
    const std::vector<PrintImage> images = {solid(8, 4, {200, 10, 10}, "a (1).jpg"), solid(3, 9, {10, 200, 10}, "b"),
                                            solid(5, 5, {10, 10, 200}, "c")};
    std::vector<EncodedPrintImage> encoded;
    for (const PrintImage& im : images) {
        auto e = encode_print_image(im);
        ASSERT_TRUE(e) << e.error().message();
        EXPECT_EQ(e->caption, im.caption);
        EXPECT_EQ(e->width, im.width);
        EXPECT_EQ(e->height, im.height);
        ASSERT_GT(e->jpeg.size(), 4u);
        EXPECT_EQ(e->jpeg[0], 0xFF);  // a JPEG's start-of-image marker
        EXPECT_EQ(e->jpeg[1], 0xD8);
        // Moved only after the checks above, since e's contents can't be relied on afterwards.
        encoded.push_back(std::move(*e));
    }
    ASSERT_TRUE(write_print_pdf(dir.path() / "pixels.pdf", images, l));
    ASSERT_TRUE(write_encoded_print_pdf(dir.path() / "encoded.pdf", encoded, l));
    const std::string pixels = read_all(dir.path() / "pixels.pdf");
    // Byte equality also means the writer can't put anything into the file that differs between
    // two calls, such as a random identifier.
    EXPECT_EQ(read_all(dir.path() / "encoded.pdf"), pixels);
    // Two cells a page put three pictures on two pages: 3 fixed objects, content and page twice,
    // and 3 pictures make 10.
    EXPECT_EQ(objects_checked(pixels).size(), 3u + 2 * 2 + 3);

    PrintImage broken = solid(4, 4, {0, 0, 0});
    broken.rgba.resize(10);
    const auto refused = encode_print_image(broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "image error: invalid image dimensions");
}

TEST(PdfPrintFiles, PicturesAreFittedToTheCell) {
    PdfPageLayout l{2, 2, 600, 800, 30, 20, 300, false, false, false};
    // The longer cell side counts: 360 / 72 * 300 = 1500.
    EXPECT_EQ(print_long_side(l), 1500u);  // 360 pt at 300 dpi
    l.dpi = 10;
    // 360 / 72 * 10 would be 50 pixels, which is raised to the minimum of 64.
    EXPECT_EQ(print_long_side(l), 64u);
    l.dpi = 100000;
    // 500000 pixels by the same sum, cut to the maximum of 8192.
    EXPECT_EQ(print_long_side(l), 8192u);

    testing::TempDir dir;
    const fs::path file = dir.path() / "fit.pdf";
    l.dpi = 20;  // 360 pt: 100 px
    const auto big = Picture::from_srgb8(400, 200, std::vector<std::uint8_t>(400 * 200 * 4, 128));
    const auto small = Picture::from_srgb8(50, 40, std::vector<std::uint8_t>(50 * 40 * 4, 128));
    ASSERT_TRUE(big && small);
    ASSERT_TRUE(print_files(file, {{"big", *big}, {"small", *small}}, l));
    const auto o = objects_checked(read_all(file));
    // The long side of 400 shrinks to 100 and the short one follows in proportion, 200 to 50.
    EXPECT_EQ(o[3].rfind("<< /Type /XObject /Subtype /Image /Width 100 /Height 50 ", 0), 0u) << o[3].substr(0, 80);
    EXPECT_EQ(o[4].rfind("<< /Type /XObject /Subtype /Image /Width 50 /Height 40 ", 0), 0u);  // never enlarged
    check_with_readers(file, 1, "600 x 800");
}

}  // namespace
}  // namespace vantorel::codecs::pdf
