// The People view in the real window: its screenshot, then names typed and a face opened with the
// pointer and keys as a user does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "screenshot_probes.hpp"
#include "window_shots.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using Rgb = std::array<std::uint8_t, 3>;

constexpr Rgb kRed{220, 30, 30}, kGreen{30, 200, 60}, kBlue{30, 60, 220};

// Six grey 240 x 240 photos whose middle square is the face's colour: three of Anna (red), two of
// an unnamed person (green), one seen once (blue); grouping on.
void people_catalog(const fs::path& folder, const fs::path& catalog) {
    fs::create_directories(folder);
    const Rgb faces[] = {kRed, kRed, kRed, kGreen, kGreen, kBlue};
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < std::size(faces); ++i) {
        std::vector<std::uint8_t> rgba;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 240; ++x) {
                const bool face = x >= 72 && x < 168 && y >= 72 && y < 168;
                const Rgb c = face ? faces[i] : Rgb{128, 128, 128};
                rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
            }
        const fs::path path = folder / fmt::format("p{}.jpg", i);
        ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, 240, 240, rgba, ExportOptions()));
        paths.push_back(fs::canonical(path));
    }
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    auto report = catalog::import::import_files(*cat, paths);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->added.size(), 6u);
    std::string sql =
        "INSERT OR REPLACE INTO meta(key, value) VALUES ('people', '1');"
        "INSERT INTO person(id, name) VALUES (1, 'Anna'), (2, ''), (3, '');";
    const int person_of[] = {1, 1, 1, 2, 2, 3};
    for (std::size_t i = 0; i < 6; ++i)
        sql += fmt::format("INSERT INTO face(photo, person, box) VALUES ({}, {}, '[0.3,0.3,0.4,0.4]');", report->added[i],
                           person_of[i]);
    testing::exec_sql(catalog, sql);
}

std::string stored_name(const fs::path& catalog, std::int64_t person) {
    auto cat = catalog::Catalog::open(catalog);
    if (!cat) return "<no catalog>";
    for (const catalog::PersonEntry& p : cat->people())
        if (p.id == person) return p.name;
    return "<none>";
}

bool near(std::array<std::uint8_t, 4> got, Rgb want, int tolerance = 30) {
    for (std::size_t c = 0; c < 3; ++c)
        if (std::abs(int(got[c]) - int(want[c])) > tolerance) return false;
    return true;
}

// The middle of the first run of the colour down the column, from y0; none when it is not there.
std::optional<std::uint32_t> run_middle(const Shot& s, std::uint32_t x, std::uint32_t y0, Rgb colour) {
    std::optional<std::uint32_t> first, last;
    for (std::uint32_t y = y0; y < s.height; ++y) {
        if (near(s.at(x, y), colour)) {
            if (!first) first = y;
            last = y;
        } else if (first) {
            break;
        }
    }
    if (!first) return std::nullopt;
    return (*first + *last) / 2;
}

// The first card's column: the view's 16 px margin and half a 148 px card.
constexpr std::uint32_t kCardMid = 16 + 74;
constexpr std::uint32_t kBodyTop = 38 + 16 + 26 + 12;

void expect_people_picture(const Shot& s) {
    const ui::theme::Palette& p = ui::theme::dark_palette();
    ASSERT_EQ(s.width, kWidth);
    // Three sections down the first column: Anna's red face, the unnamed green one, the blue one.
    const auto red = run_middle(s, kCardMid, kBodyTop, kRed);
    ASSERT_TRUE(red) << "Anna's face";
    const auto green = run_middle(s, kCardMid, *red, kGreen);
    ASSERT_TRUE(green) << "the unnamed person's face below";
    const auto blue = run_middle(s, kCardMid, *green, kBlue);
    ASSERT_TRUE(blue) << "the one seen once, last";
    // Each disc inside its border_strong ring, on the card's fill; the card's border at its left.
    for (const std::uint32_t y : {*red, *green, *blue}) {
        EXPECT_TRUE(near(s.at(kCardMid - 46, y), {p.border_strong.r, p.border_strong.g, p.border_strong.b}, 24))
            << y;
        EXPECT_EQ(s.at(kCardMid - 50, y), bytes_of(p.panel)) << y;
        EXPECT_EQ(s.at(16, y), bytes_of(p.border)) << y;
        EXPECT_EQ(s.at(12, y), bytes_of(p.canvas)) << y;
    }
}

// The screenshot of the window (on the X server) or of the headless frame: the same picture.
void people_screenshot(const std::vector<std::string>& how, const std::vector<std::string>& env, const char* kept) {
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    people_catalog(dir / "photos", catalog);
    const std::string shot = (dir / "people.png").string();
    std::vector<std::string> args{"/usr/bin/timeout", "120", VANTOREL_NATIVE, "--catalog", catalog.string(),
                                  "--view", "people", "--screenshot", shot};
    args.insert(args.end(), how.begin(), how.end());
    const auto r = testing::run_process(args, env);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_people_picture(read_shot(shot));
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"); keep && *keep)
        fs::copy_file(shot, fs::path(keep) / kept, fs::copy_options::overwrite_existing);
}

TEST(PeopleWindow, TheScreenshotShowsTheSectionsWithTheirFaces) {
    VANTOREL_XVFB(x);
    people_screenshot({}, {x.display_variable(), "WAYLAND_DISPLAY"}, "people_window.png");
}

TEST(PeopleWindow, TheHeadlessScreenshotShowsTheSame) {
    people_screenshot({"--headless"}, {"DISPLAY", "WAYLAND_DISPLAY"}, "people_headless.png");
}

TEST(PeopleWindow, ANameTypedIntoACardIsStoredAndAFaceOpensThePersonsPhotos) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    people_catalog(dir / "photos", catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "people"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    std::optional<std::uint32_t> red, green;
    const auto faces = shot_when(window, [&](const Shot& s) {
        red = run_middle(s, kCardMid, kBodyTop, kRed);
        green = red ? run_middle(s, kCardMid, *red, kGreen) : std::nullopt;
        return green && run_middle(s, kCardMid, *green, kBlue);
    });
    ASSERT_TRUE(faces) << "the three faces";
    expect_people_picture(*faces);

    // The unnamed card's name field lies below its face: 48 px to the disc's foot, 6 px, half a field.
    const int field_y = int(*green) + 48 + 6 + 10;
    ASSERT_TRUE(window.click(int(kCardMid), field_y));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(window.type("  Bo  "));
    ASSERT_TRUE(window.key_held("Return", std::chrono::milliseconds(120)));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (stored_name(catalog, 2) != "Bo" && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(stored_name(catalog, 2), "Bo") << "stored trimmed on Enter";

    // Both named now: Anna (3 photos) first, Bo beside her in the Named row. A click on Anna's
    // face opens her photos in the library grid.
    const auto named = shot_when(window, [&](const Shot& s) {
        const auto r = run_middle(s, kCardMid, kBodyTop, kRed);
        return r && run_middle(s, kCardMid + 160, kBodyTop, kGreen) == r;
    });
    ASSERT_TRUE(named) << "Bo's card beside Anna's";
    red = run_middle(*named, kCardMid, kBodyTop, kRed);
    ASSERT_TRUE(window.click(int(kCardMid), int(*red)));
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const auto library = shot_when(window, [&](const Shot& s) { return s.at(100, 500) == bytes_of(p.panel); });
    ASSERT_TRUE(library) << "the library's left panel";
    expect_library_panels(*library, p);
}

}  // namespace
}  // namespace vantorel::app_test
