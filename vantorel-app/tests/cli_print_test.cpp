/*
 * Runs the built executable's print command as a child process and checks both the PDF it writes
 * and its conduct on bad input. The fixture fills a temporary folder with five PNG pictures; the
 * tests pass bare file names and the command runs inside that folder, so inputs and output meet
 * there. One test searches the PDF bytes first and then asks outside PDF programs about the same
 * file. The other passes unusable arguments and compares the folder with what it held before.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel;
namespace fs = std::filesystem;
using vantorel::testing::run_process;

using vantorel::testing::file_bytes;

// The shell's "command -v" exits with 0 when it finds the tool, so nothing of the tool itself runs
// here.
bool have(const char* tool) { return run_process({"/bin/sh", "-c", std::string("command -v ") + tool}).status == 0; }

class CliPrint : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running. names_ keeps the order of the
    // table, which the page checks rely on: red.png comes first and wide.png fourth.
    void SetUp() override {
        // Five flat pictures of different sizes and colours; "wide" is larger than a cell needs.
        const struct { const char* name; std::uint32_t w, h; float r, g, b; } pictures[] = {
            {"red.png", 40, 30, 1, 0, 0},    {"green.png", 30, 40, 0, 1, 0}, {"blue.png", 32, 32, 0, 0, 1},
            {"wide.png", 3000, 100, 1, 1, 0}, {"Caf\xC3\xA9.png", 20, 10, 0.5f, 0.5f, 0.5f}};
        for (const auto& p : pictures) {
            std::vector<float> pixels;
            // Four floats per pixel, with alpha 1; wide.png alone takes 3000 x 100 x 4 = 1,200,000
            // of them.
            for (std::size_t i = 0; i < std::size_t{p.w} * p.h; ++i) pixels.insert(pixels.end(), {p.r, p.g, p.b, 1});
            ExportOptions options;
            options.format = ExportFormat::Png;
            ASSERT_TRUE(codecs::export_::encode_file(dir_ / p.name, p.w, p.h, pixels, options, true));
            names_.push_back(p.name);
        }
    }

    vantorel::testing::ProcessResult print(std::vector<std::string> args) {
        vantorel::testing::InFolder here(dir_.path());
        // The catalog path lies in the subfolder "cat", where the file count at the end of
        // FailuresWriteNothing does not look.
        args.insert(args.begin(), {VANTOREL_NATIVE, "--catalog", (dir_ / "cat" / "catalog.sqlite").string(), "cli", "print"});
        return run_process(args);
    }

    vantorel::testing::TempDir dir_;
    std::vector<std::string> names_;
};

TEST_F(CliPrint, WritesAContactSheet) {
    std::vector<std::string> args = {"out.pdf"};
    args.insert(args.end(), names_.begin(), names_.end());
    const auto r = print(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Wrote print PDF (5 photos) -> out.pdf\n");
    const std::string pdf = file_bytes(dir_ / "out.pdf");
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.4\n");
    // This pins the object numbers too, so a change in the order of the PDF's objects breaks the
    // check even if the PDF stays valid.
    EXPECT_NE(pdf.find("<< /Type /Pages /Kids [ 9 0 R 12 0 R ] /Count 2 >>"), std::string::npos);
    EXPECT_NE(pdf.find("Td (red.png) Tj ET\n"), std::string::npos);
    // The name on disk holds é as the UTF-8 bytes C3 A9; the PDF text holds it as one byte, E9,
    // written in octal as \351 (3 x 64 + 5 x 8 + 1 = 233).
    EXPECT_NE(pdf.find("Td (Caf\\351.png) Tj ET\n"), std::string::npos);
    // The checks above have already run by now, so a machine without these tools skips just the
    // second opinion.
    if (!have("qpdf") || !have("pdfinfo") || !have("pdfimages")) GTEST_SKIP() << "qpdf or poppler-utils missing";
    const auto q = run_process({"/usr/bin/qpdf", "--check", (dir_ / "out.pdf").string()});
    EXPECT_EQ(q.status, 0) << q.out << q.err;
    const auto info = run_process({"/usr/bin/pdfinfo", (dir_ / "out.pdf").string()});
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages: +2\n"))) << info.out;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Page size: +612 x 792 pts"))) << info.out;
    // Opened at 1200 px on the long side, which the cell's 1412 px does not enlarge.
    const auto list = run_process({"/usr/bin/pdfimages", "-list", (dir_ / "out.pdf").string()});
    EXPECT_TRUE(std::regex_search(list.out, std::regex("\n +1 +0 image +40 +30 +rgb"))) << list.out;
    // The second column counts images from 0, so 3 is wide.png, the fourth name. Its 3000 x 100
    // pixels shrink by 1200 / 3000 = 0.4 to 1200 x 40, while red.png above keeps its 40 x 30.
    EXPECT_TRUE(std::regex_search(list.out, std::regex("\n +1 +3 image +1200 +40 +rgb"))) << list.out;
}

TEST_F(CliPrint, FailuresWriteNothing) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // first print.
    std::ofstream(dir_ / "broken.png") << "not a picture";
    const std::string red = file_bytes(dir_ / "red.png");
    // An empty error means that the exact wording is left open and just its shape is checked.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The last two rows name a picture as the output, once under the same name and once as
    // "./red.png", so comparing the texts of the paths would not be enough to catch both.
    const std::vector<Case> cases = {
        {{"out.pdf"}, "unsupported format: no images for PDF print"},
        {{"out.pdf", "red.png", "broken.png", "blue.png"}, ""},  // the codec's own error
        {{"out.pdf", "red.png", "missing.png"}, ""},
        {{"red.png", "blue.png", "red.png"}, "A print never replaces one of its pictures."},
        {{"./red.png", "red.png"}, "A print never replaces one of its pictures."},
    };
    for (const Case& c : cases) {
        const auto r = print(c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.out, "");
        // regex_match must cover the whole error text, so a second line of output would fail the
        // check.
        if (!c.error.empty()) EXPECT_EQ(r.err, "error: " + c.error + "\n");
        else EXPECT_TRUE(std::regex_match(r.err, std::regex("error: (io|image|unsupported format)[^\n]*\n"))) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.pdf")) << c.args[1];
        EXPECT_EQ(file_bytes(dir_ / "red.png"), red);
    }
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_.path())) files += e.is_regular_file() ? 1 : 0;
    // Five pictures and broken.png make six; folders are not counted.
    EXPECT_EQ(files, names_.size() + 1);  // no temporary file left behind
}

}  // namespace
