#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include <sqlite3.h>

#include <chrono>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using testing::run_process;

constexpr std::uint32_t kWidth = 1440, kHeight = 900;

struct Shot {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The screenshot read back with the codecs' decoder; its header checked to be 8-bit RGBA.
Shot read_shot(const fs::path& path) {
    const auto bytes = file_bytes(path);
    EXPECT_GT(bytes.size(), 26u);
    if (bytes.size() <= 26) return {};
    EXPECT_EQ(be32(bytes, 16), kWidth);
    EXPECT_EQ(be32(bytes, 20), kHeight);
    EXPECT_EQ(bytes[24], 8);  // bit depth
    EXPECT_EQ(bytes[25], 6);  // RGBA
    auto picture = codecs::decode_still(path);
    EXPECT_TRUE(picture) << picture.error().message();
    if (!picture) return {};
    return {picture->width, picture->height, picture->to_rgba8()};
}

std::array<std::uint8_t, 4> bytes_of(ui::gui::Rgba c) { return {c.r, c.g, c.b, c.a}; }

std::vector<std::string> shot_args(const fs::path& catalog, const std::string& shot, std::vector<std::string> more = {}) {
    std::vector<std::string> args{VANTOREL_NATIVE, "--catalog", catalog.string(), "--headless", "--screenshot", shot};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(HeadlessScreenshot, LibraryPanelsInBothThemesIntoNewFolders) {
    using P = ui::theme::Palette;
    struct Probe {
        std::uint32_t x, y;
        ui::gui::Rgba P::*role;
    };
    // The top bar (38 high), the library's side panels (236 and 288 wide) with their 1-px
    // outlines, the central panel between them.
    const Probe probes[] = {
        {5, 19, &P::bar},        {700, 19, &P::bar},        {0, 19, &P::line},       {700, 0, &P::line},
        {700, 37, &P::line},     {1439, 19, &P::line},      {100, 400, &P::panel},   {0, 400, &P::line},
        {235, 400, &P::line},    {100, 38, &P::line},       {100, 899, &P::line},    {236, 400, &P::canvas},
        {700, 38, &P::canvas},   {700, 899, &P::canvas},    {1151, 400, &P::canvas}, {1152, 400, &P::line},
        {1300, 400, &P::panel},  {1430, 890, &P::panel},    {1439, 890, &P::line},   {1430, 899, &P::line},
        {5, 895, &P::panel},
    };
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        vantorel::testing::TempDir dir;
        const std::string shot = (dir / "new" / "deeper" / "shot.png").string();
        std::vector<std::string> theme;
        if (!dark) theme = {"--theme", "light"};
        const auto r = run_process(shot_args(dir / "cat" / "catalog.sqlite", shot, theme));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Saved headless 1440x900 screenshot to " + shot + "\n");
        const Shot s = read_shot(shot);
        ASSERT_EQ(s.width, kWidth);
        ASSERT_EQ(s.height, kHeight);
        const P& palette = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        for (const Probe& p : probes) EXPECT_EQ(s.at(p.x, p.y), bytes_of(palette.*p.role)) << p.x << "," << p.y;
    }
}

TEST(HeadlessScreenshot, FailuresExitWith101AndLeaveNoFile) {
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    std::ofstream(dir / "plain.txt") << "a regular file";
    struct Case {
        std::string shot;
        std::string err_start;
    };
    const Case cases[] = {
        {(dir / "shot").string(),
         "headless screenshot capture: \"save PNG: image error: no encoder of 8-bit RGBA pictures for the extension "
         "of shot\"\n"},
        {(dir / "plain.txt" / "shot.png").string(), "headless screenshot capture: \"save PNG: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        const auto r = run_process(shot_args(catalog, c.shot));
        EXPECT_EQ(r.status, 101);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
        EXPECT_FALSE(fs::exists(c.shot));
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cat", "plain.txt"}));
}

TEST(HeadlessScreenshot, NewerCatalogStopsWith101) {
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "catalog.sqlite";
    { ASSERT_TRUE(catalog::Catalog::open(catalog)); }
    exec_sql(catalog, "INSERT INTO migration(module, step, at) VALUES ('catalog', 99, 0)");
    const auto r = run_process(shot_args(catalog, (dir / "shot.png").string()));
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.err, "open catalog: NewerSchema(" + std::to_string(catalog::kCatalogSteps + 1) + ")\n");
    EXPECT_FALSE(fs::exists(dir / "shot.png"));
}

TEST(HeadlessScreenshot, OtherStartsKeepTheWindowLine) {
    vantorel::testing::TempDir dir;
    const std::string catalog = (dir / "catalog.sqlite").string();
    const std::string line = "The window is not part of this build yet; use vantorel-native cli help\n";
    const std::vector<std::vector<std::string>> starts = {
        {"--headless"},
        {"--screenshot", (dir / "shot.png").string()},
        {"--headless", "--screenshot"},
    };
    for (const auto& start : starts) {
        std::vector<std::string> args{VANTOREL_NATIVE, "--catalog", catalog};
        args.insert(args.end(), start.begin(), start.end());
        const auto r = run_process(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, line);
        EXPECT_FALSE(fs::exists(dir / "shot.png"));
    }
}

// A 600 x 400 JPEG of four coloured quadrants: red, green / blue, light grey.
void write_quadrants(const fs::path& path) {
    constexpr std::uint32_t w = 600, h = 400;
    const std::array<std::array<std::uint8_t, 3>, 4> colours = {
        std::array<std::uint8_t, 3>{200, 40, 40}, {40, 180, 60}, {40, 60, 200}, {220, 220, 220}};
    std::vector<std::uint8_t> rgba;
    rgba.reserve(w * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto& c = colours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, ExportOptions()));
}

struct PhotoRow {
    std::string path;
    std::int64_t trashed = -1;
};

std::vector<PhotoRow> photo_rows(const fs::path& catalog) {
    std::vector<PhotoRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(catalog.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT path, trashed FROM photo ORDER BY id", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
        rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_int64(st, 1)});
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

TEST(HeadlessScreenshot, PhotoArgumentOpensInTheEditViewFittedWithItsQuadrants) {
    for (const bool trashed_before : {false, true}) {
        SCOPED_TRACE(trashed_before ? "trashed before" : "new photo");
        vantorel::testing::TempDir dir;
        const fs::path catalog = dir / "cat" / "catalog.sqlite";
        fs::create_directories(dir / "photos" / "sub");
        const fs::path photo = dir / "photos" / "quadrants.jpg";
        write_quadrants(photo);
        const fs::path canonical = fs::canonical(photo);
        if (trashed_before) {
            auto cat = catalog::Catalog::open(catalog);
            ASSERT_TRUE(cat);
            auto report = catalog::import::import_files(*cat, std::vector<fs::path>{canonical});
            ASSERT_TRUE(report);
            ASSERT_TRUE(cat->set_trashed(report->added, true));
        }
        const std::string shot = (dir / "shot.png").string();
        // Given through a detour: the row holds the canonical path.
        const std::string given = (dir / "photos" / "sub" / ".." / "quadrants.jpg").string();
        const auto r = run_process(shot_args(catalog, shot, {given}));
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = photo_rows(catalog);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].path, canonical.string());
        EXPECT_EQ(rows[0].trashed, 0);

        const Shot s = read_shot(shot);
        ASSERT_EQ(s.width, kWidth);
        const ui::theme::Palette& p = ui::theme::dark_palette();
        // The edit view: its 248-px left panel and 304-px right panel around the canvas.
        EXPECT_EQ(s.at(240, 400), bytes_of(p.panel));
        EXPECT_EQ(s.at(247, 400), bytes_of(p.line));
        EXPECT_EQ(s.at(1136, 400), bytes_of(p.line));
        namespace views = ui::views;
        const auto [min, max] = views::fitted_rect({views::kEditLeftWidth, views::kTopBarHeight},
                                                   {kWidth - views::kEditRightWidth, float(kHeight)}, 600, 400);
        auto decoded = codecs::decode_still(photo);
        ASSERT_TRUE(decoded);
        const std::vector<std::uint8_t> source = decoded->to_rgba8();
        for (const auto& [fx, fy] : {std::pair{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}}) {
            const auto x = static_cast<std::uint32_t>(min.x + fx * (max.x - min.x));
            const auto y = static_cast<std::uint32_t>(min.y + fy * (max.y - min.y));
            const std::size_t i = (std::size_t(fy * 400) * 600 + std::size_t(fx * 600)) * 4;
            const auto got = s.at(x, y);
            SCOPED_TRACE(::testing::Message() << "quadrant at " << fx << "," << fy);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(int(got[c]), int(source[i + c]), 3);
            EXPECT_EQ(got[3], 255);
        }
        // Outside the fitted picture the canvas shows.
        EXPECT_EQ(s.at(700, std::uint32_t(min.y) - 3), bytes_of(p.canvas));
        EXPECT_EQ(s.at(700, std::uint32_t(max.y) + 3), bytes_of(p.canvas));
    }
}

TEST(HeadlessScreenshot, CorruptPhotoArgumentIsCapturedWithoutWaitingForTheLimit) {
    vantorel::testing::TempDir dir;
    const fs::path bad = dir / "broken.jpg";
    std::ofstream(bad, std::ios::binary) << "\xFF\xD8\xFF this is not a JPEG";
    const std::string shot = (dir / "shot.png").string();
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_process(shot_args(dir / "cat" / "catalog.sqlite", shot, {bad.string()}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(seconds, 10.0);
    const Shot s = read_shot(shot);
    ASSERT_EQ(s.width, kWidth);
    // The edit view with an empty canvas.
    EXPECT_EQ(s.at(240, 400), bytes_of(ui::theme::dark_palette().panel));
    EXPECT_EQ(s.at(700, 450), bytes_of(ui::theme::dark_palette().canvas));
}

}  // namespace
}  // namespace vantorel::app_test
