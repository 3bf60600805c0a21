/*
 * Checks the People view, from its pure helpers for sorting people, cropping faces and building
 * discs to the drawn page and the background job that looks for faces. PeopleApp writes photos,
 * imports them, adds people by SQL and runs an App on them; results are read back from
 * people_state, the catalog and single pixels. Clicks land on places that header_spots, card_spots
 * and section_tops work out from the view's constants, so a change of layout must be made there
 * too. Job tests put a Relay between job and view to see the messages in order. Rows written while
 * the App runs need reload_photos, or an event that reloads the list, before they show.
 */
#include "vantorel/ui/views/review/people_ui.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ui_shots.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace pu = ui::views::people_ui;
using catalog::PersonEntry;
using ui::gui::Key;
using Ids = std::vector<std::int64_t>;
using Rgb = std::array<std::uint8_t, 3>;
using Box = std::array<float, 4>;

// ---- Pure functions ----

TEST(SplitPeople, NamedByPhotosThenNameBytesTheOthersInListOrder) {
    // The values are id, name and number of photos, then a fourth that is the same for all here.
    // Ids rise along the list, so a group that keeps the list's order shows rising ids.
    const std::vector<PersonEntry> people = {
        {1, "", 5, 1}, {2, "anna", 3, 1}, {3, "", 1, 1}, {4, "Anna", 3, 1}, {5, "Bo", 7, 1},
        {6, "", 2, 1}, {7, "Ann", 3, 1},  {8, "", 0, 1}, {9, "\xc3\x89mile", 3, 1},
    };
    const pu::PeopleGroups g = pu::split_people(people);
    // The groups hold pointers to entries, so they are turned into ids to be compared as plain
    // lists.
    const auto ids = [](const std::vector<const PersonEntry*>& list) {
        Ids out;
        for (const PersonEntry* p : list) out.push_back(p->id);
        return out;
    };
    // Bo has most photos; then by bytes: "Ann" (a prefix) < "Anna" < "anna" < "É" (0xC3).
    EXPECT_EQ(ids(g.named), (Ids{5, 7, 4, 2, 9}));
    EXPECT_EQ(ids(g.unnamed), (Ids{1, 6}));
    // The limit is one photo or fewer: person 3 has one and person 8 none, while person 6 with two
    // stays among the unnamed.
    EXPECT_EQ(ids(g.seen_once), (Ids{3, 8}));
    EXPECT_TRUE(pu::split_people({}).named.empty());
}

// The box is x, y, width and height in fractions of the picture; the result is left, top, right
// and bottom. The crop is square in pixels, so its two fractions differ as soon as the picture is
// not square.
TEST(FaceCropUv, ASquareOfTheFaceMovedInsideThePicture) {
    struct Case {
        const char* what;
        Box box;
        float w, h;
        Box want;
    };
    // The side is 1.4 times the face's larger side in pixels, at most the picture's short side and
    // at least 1 px. A crop that sticks out is moved, not cut: at the far edge the centre 0.95
    // gives 0.88 to 1.02, which is moved back to 0.86 to 1.0. In the wide case 1.4 x 800 px is cut
    // down to 500 px, which is 0.5 of the width and all of the height.
    const Case cases[] = {
        // 0.1 x 0.1 of 1000 x 500: larger side 100 px -> 140 px: 0.14 wide, 0.28 high around (0.45, 0.45).
        {"inside", {0.4f, 0.4f, 0.1f, 0.1f}, 1000, 500, {0.38f, 0.31f, 0.52f, 0.59f}},
        // At the top-left corner: the square touches both edges and still holds the face.
        {"at the edge", {0.0f, 0.0f, 0.1f, 0.1f}, 1000, 500, {0.0f, 0.0f, 0.14f, 0.28f}},
        {"at the far edge", {0.9f, 0.9f, 0.1f, 0.1f}, 1000, 1000, {0.86f, 0.86f, 1.0f, 1.0f}},
        // Wider than the short side: the short side, 500 px.
        {"wider than the short side", {0.1f, 0.0f, 0.8f, 0.5f}, 1000, 500, {0.25f, 0.0f, 0.75f, 1.0f}},
        // W = 0 counts as 1: the side is at most 1 px, a square of the whole width.
        {"width 0", {0.2f, 0.2f, 0.1f, 0.1f}, 0, 100, {0.0f, 0.245f, 1.0f, 0.255f}},
        // A box outside 0..1 and of zero size still gives a crop inside, at least 1 px.
        {"outside and empty", {1.7f, -3.0f, 0.0f, 0.0f}, 200, 100, {0.995f, 0.0f, 1.0f, 0.01f}},
    };
    for (const Case& c : cases) {
        const auto got = pu::face_crop_uv(c.box, c.w, c.h);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-5f) << c.what << " value " << k;
    }
}

TEST(FaceDisc, AFanOfSixtyFourTrianglesOnTheCropsCircle) {
    const ImVec2 c(100, 50);
    const Box crop{0.2f, 0.4f, 0.6f, 0.6f};
    // A made-up handle that is compared and never drawn, so it needs no texture behind it.
    auto* texture = reinterpret_cast<ImTextureID>(std::uintptr_t{7});
    const pu::FaceDisc d = pu::face_disc(texture, c, 46, crop);
    EXPECT_EQ(d.texture, texture);
    // One vertex for the centre and 64 on the rim. The first rim vertex is not stored again at the
    // end, so the last triangle has to refer back to it.
    ASSERT_EQ(d.vertices.size(), 65u);
    ASSERT_EQ(d.indices.size(), 3u * 64);
    EXPECT_EQ(d.vertices[0].pos.x, 100);
    EXPECT_EQ(d.vertices[0].pos.y, 50);
    // The centre of the fan takes the crop's middle: (0.2 + 0.6) / 2 = 0.4 and (0.4 + 0.6) / 2 =
    // 0.5.
    EXPECT_NEAR(d.vertices[0].uv.x, 0.4f, 1e-6f);
    EXPECT_NEAR(d.vertices[0].uv.y, 0.5f, 1e-6f);
    for (int k = 0; k < 64; ++k) {
        const pu::DiscVertex& v = d.vertices[static_cast<std::size_t>(k) + 1];
        // Rim vertex k sits at k / 64 of a turn from the right-hand side. As y grows downwards, k
        // = 16 is the lowest point of the disc.
        const double a = 2 * std::numbers::pi * k / 64;
        EXPECT_NEAR(v.pos.x, 100 + 46 * std::cos(a), 1e-3) << k;
        EXPECT_NEAR(v.pos.y, 50 + 46 * std::sin(a), 1e-3) << k;
        // On the crop's circle: centre (0.4, 0.5), half size (0.2, 0.1).
        EXPECT_NEAR(v.uv.x, 0.4 + 0.2 * std::cos(a), 1e-5) << k;
        EXPECT_NEAR(v.uv.y, 0.5 + 0.1 * std::sin(a), 1e-5) << k;
        const std::size_t t = static_cast<std::size_t>(k) * 3;
        EXPECT_EQ(d.indices[t], 0);
        EXPECT_EQ(d.indices[t + 1], k + 1);
        // Triangle k spans the rim vertices k + 1 and k + 2; for k = 63 the second would be 65,
        // past the last index 64, so it wraps to vertex 1.
        EXPECT_EQ(d.indices[t + 2], k == 63 ? 1 : k + 2);
    }
}

// ---- The view ----

constexpr std::uint32_t kW = 1280, kH = 800;
// The y at which the view's header starts. The places computed below are counted from here, in
// window pixels.
constexpr float kTop = ui::views::kTopBarHeight + pu::kMargin;

// A JPEG of w x h in the background colour with the box (fractions) in another colour.
void write_photo(const fs::path& path, std::uint32_t w, std::uint32_t h, Rgb background, Rgb square = {},
                 Box box = {0, 0, 0, 0}) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Tests the middle of each pixel, so a box edge that falls on a pixel border gives a
            // sharp split: at w = 400 the edge 0.5 lies between x = 199 (0.49875) and x = 200
            // (0.50125).
            const float fx = (x + 0.5f) / w, fy = (y + 0.5f) / h;
            // The far edges are left out, so the default box of zero size holds no pixel and the
            // photo is plain background.
            const bool in = fx >= box[0] && fx < box[0] + box[2] && fy >= box[1] && fy < box[1] + box[3];
            const Rgb& c = in ? square : background;
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    // A failed ASSERT leaves this function alone; the calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, ExportOptions()));
}

// An App showing People over a catalog of photos the test writes and people it makes by SQL.
struct PeopleApp {
    // Declared before app, so it is destroyed after it: the App goes while its library is still
    // there.
    Library lib;
    // The photos' catalog ids. Tests take ids[i] to be the photo of names[i].
    Ids ids;
    std::unique_ptr<ui::App> app;
    testing::UiHarness& harness;

    // `photos`: file name, size and colour; grouping is on unless `enabled` is false.
    PeopleApp(testing::UiHarness& h, const std::vector<std::string>& names, bool enabled = true,
              std::function<void(PeopleApp&)> before_start = {})
        : harness(h) {
        std::vector<fs::path> paths;
        for (const std::string& n : names) {
            write_photo(lib.photos / n, 64, 64, {128, 128, 128});
            paths.push_back(fs::canonical(lib.photos / n));
        }
        {
            // The block closes this catalog connection before the App is made.
            auto cat = catalog::Catalog::open(lib.catalog);
            EXPECT_TRUE(cat);
            if (!paths.empty()) {
                auto report = catalog::import::import_files(*cat, paths);
                EXPECT_TRUE(report);
                if (report) ids = report->added;
            }
        }
        // Written before the App starts, so its first frame already finds grouping on. With
        // `enabled` false no row is written at all.
        if (enabled) sql("INSERT OR REPLACE INTO meta(key, value) VALUES ('people', '1')");
        // Runs after the import, when `ids` is filled, but before there is an App. A test can swap
        // a picture's content here and the App will only ever meet the new one.
        if (before_start) before_start(*this);
        auto o = lib.options();
        o.view = ui::ViewMode::People;
        auto made = make_app(harness, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
        // The body keeps a pointer to this object and uses `app`. The object must therefore stay
        // where it is, and no frame may run once `app` has been reset.
        harness.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {false}); });
        harness.frames(2);
    }
    // Writes to the catalog file without telling the App, whose lists stay as they were until they
    // are reloaded.
    void sql(const std::string& text) { exec_sql(lib.catalog, text); }
    std::int64_t rows(const std::string& text) { return count_rows(lib.catalog, text); }
    // A person of that name with one visible face in each photo (indices into ids).
    void person(std::int64_t id, const std::string& name, const std::vector<std::size_t>& photos,
                Box box = {0.4f, 0.4f, 0.2f, 0.2f}) {
        // The id is given by the test, so that expected lists can name it. The face rows carry no
        // vector; lists, counts and covers work without one.
        sql(fmt::format("INSERT INTO person(id, name) VALUES ({}, '{}')", id, name));
        for (const std::size_t i : photos)
            sql(fmt::format("INSERT INTO face(photo, person, box) VALUES ({}, {}, '[{},{},{},{}]')", ids.at(i), id,
                            box[0], box[1], box[2], box[3]));
    }
    ui::PeopleState& st() { return app->people_state; }
    // A copy of the ids in the order of the cards, so it stays as it was when later frames rebuild
    // the list.
    Ids shown() const { return app->people_state.shown; }
    // The text of the query's first row with ?1 bound to `id`; "<none>" without a row.
    std::string text_of(const char* query, std::int64_t id) {
        // Uses a connection of its own, so it reads what has been committed to the file and not
        // what the App holds in memory.
        sqlite3* db = nullptr;
        sqlite3_open(lib.catalog.c_str(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, query, -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, id);
        std::string out = "<none>";
        // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied
        // into `out` first.
        if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return out;
    }
    std::string name_of(std::int64_t person) { return text_of("SELECT name FROM person WHERE id = ?1", person); }
    // Frames until the condition holds (thumbnails and job messages arrive between frames); at most 10 s.
    template <class Cond>
    bool frames_until(Cond cond) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // The frame comes before the check, so at least one frame runs even if the condition
            // already holds.
            harness.frame();
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A timeout is reported by the result alone, so callers wrap the call in ASSERT_TRUE.
        return false;
    }
};

// The header's controls from the right edge, as the view lays them out (no job running).
struct HeaderShape {
    // The label as it stands on the button at the time of the click. Its width moves everything to
    // the left of it, so "Join" used where "Join 3" is drawn gives wrong places.
    std::string join = "Join";
    // The label of the button that hides or shows people seen once, or nothing while the header
    // has no such button.
    std::optional<std::string> once = std::nullopt;
    // With grouping off the header has no "Look for new faces", and "Join" moves to the right
    // edge.
    bool enabled = true;
};
// Gives the point to click for each control, by name. A control that is not in the header is
// missing from the map, and looking it up with [] then yields (0, 0), so the shape must match what
// is drawn.
std::map<std::string, ImVec2> header_spots(testing::UiHarness& harness, const HeaderShape& s) {
    namespace w = ui::widgets;
    // Style, font and text sizes come from the current ImGui context, so the harness's context
    // must be set before anything is measured.
    ImGui::SetCurrentContext(harness.gui().context());
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float y = kTop + pu::kHeaderHeight / 2;
    float right = static_cast<float>(kW) - pu::kMargin;
    std::map<std::string, ImVec2> out;
    // `right` is the right edge of the next control. Each call puts the spot in the control's
    // middle and moves the edge left by the width and one spacing, so the order of the calls is
    // the order on screen from right to left.
    const auto add = [&](const std::string& name, float width) {
        out[name] = ImVec2(right - width / 2, y);
        right -= width + spacing;
    };
    if (s.enabled) add("look", w::theme_button_size("Look for new faces").x);
    add("join", w::theme_button_size(s.join).x);
    if (s.once) add("once", w::theme_button_size(*s.once).x);
    const float fh = ImGui::GetFrameHeight();
    const float box = fh + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize("Group people").x;
    // The whole control is the tick square, the inner spacing and the label. The spot is the
    // middle of the square, half a frame height from the left edge.
    out["group"] = ImVec2(right - box + fh / 2, y);
    right -= box + spacing;
    add("back", w::pill_button_size(ui::icons::Icon::Back, "Back to Grid", false).x);
    return out;
}

// The parts of the card at `index` of a section whose heading is at `top`.
struct CardSpots {
    ImVec2 min, tick, face, name, count;
};
// n cards need n widths but only n - 1 gaps, so one gap is added to the room before dividing. With
// cards of 100, gaps of 10 and a room of 320, (320 + 10) / 110 gives 3.
std::size_t per_row() {
    return static_cast<std::size_t>(std::floor((kW - 2 * pu::kMargin + pu::kGap) / (pu::kCardWidth + pu::kGap)));
}
// Follows a card from top to bottom: margin, tick row of one frame height, face, name field, then
// the line with the count. `top` comes from section_tops, and `index` counts within that section
// alone.
CardSpots card_spots(testing::UiHarness& harness, float top, std::size_t index) {
    ImGui::SetCurrentContext(harness.gui().context());
    const float fh = ImGui::GetFrameHeight();
    const float h = pu::card_height();
    // The division is done in whole numbers before the cast: with 5 cards a row, index 7 is row 1,
    // column 2.
    const auto row = static_cast<float>(index / per_row()), col = static_cast<float>(index % per_row());
    const float x = pu::kMargin + col * (pu::kCardWidth + pu::kGap);
    const float y = top + pu::section_heading_height() + row * (h + pu::kGap);
    const float mid = x + pu::kCardWidth / 2;
    const float face_top = y + pu::kCardMargin + fh + pu::kCardSpacing;
    const float name_top = face_top + pu::kFaceSide + pu::kCardSpacing;
    // The last spot lies 5 px below the top of the count's line, which is enough to hit the text
    // without knowing its height.
    return {ImVec2(x, y), ImVec2(mid, y + pu::kCardMargin + fh / 2), ImVec2(mid, face_top + pu::kFaceSide / 2),
            ImVec2(mid, name_top + fh / 2), ImVec2(mid, name_top + fh + pu::kCardSpacing + 5)};
}
// The headings' tops of sections of the given sizes, in order.
std::vector<float> section_tops(testing::UiHarness& harness, const std::vector<std::size_t>& sizes) {
    // The heading and card heights are functions, not constants, and are asked for with the
    // harness's context current.
    ImGui::SetCurrentContext(harness.gui().context());
    std::vector<float> tops;
    float y = kTop + pu::kHeaderHeight + pu::kGap;
    for (const std::size_t n : sizes) {
        tops.push_back(y);
        // Rounds up: with 5 cards a row, 6 people take (6 + 4) / 5 = 2 rows. Sizes must be at
        // least 1, since the view draws no heading for an empty section; leave such a section out
        // of the list.
        const auto rows = static_cast<float>((n + per_row() - 1) / per_row());
        // One section takes its heading, its rows, the gaps between the rows and one more gap
        // before the next heading.
        y += pu::section_heading_height() + rows * pu::card_height() + (rows - 1) * pu::kGap + pu::kGap;
    }
    return tops;
}

// The middle of the notice's button, found by moving the pointer down the view's middle.
std::optional<ImVec2> notice_button(testing::UiHarness& harness, const char* label) {
    // Starts at kTop and moves in steps of 3 px, 120 of them, so the button has to lie within 360
    // px below that. The label is hashed inside the canvas window, and a button that is not there
    // gives an empty result.
    return hover_middle(harness, ui::views::kCanvasCenterId, ImVec2(kW / 2.0f, kTop), ImVec2(0, 3), 120,
                        [&](ImGuiWindow* w) { return w->GetID(label); });
}

TEST(PeopleView, OnWithNobodyOffersToLookAndShowsLookingUntilTheFirstProgress) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg"});
    EXPECT_TRUE(a.st().people.empty());
    ASSERT_TRUE(notice_button(harness, "Look for faces")) << "\"Look for faces\" below \"No faces yet\"";
    testing::keep_shot(harness, "people_no_faces_dark");
    // A job of the test's: its messages are the test's to send.
    auto [tx, rx] = ui::channel<pu::PeopleMsg>();
    // Puts the receiving end where the App keeps its job. To the view this is a running job,
    // though no thread is behind it.
    a.st().job.emplace(std::move(rx));
    harness.frames(2);
    // A total of 0 stands for "no progress yet", which is why the header has no numbers to show.
    EXPECT_EQ(a.st().progress_total, 0u) << "the header shows \"Looking\u2026\"";
    EXPECT_FALSE(notice_button(harness, "Look for faces")) << "hidden while a job runs";
    testing::keep_shot(harness, "people_looking_dark");
    // Remembers how many frames were recorded so far, so that only the three that follow are
    // judged.
    const std::size_t before = harness.repaints().size();
    harness.frames(3);
    for (std::size_t i = before; i < harness.repaints().size(); ++i) {
        ASSERT_TRUE(harness.repaints()[i]) << "frame " << i;
        // While a job runs, every frame must ask for another within 0.2 s. Without that the view
        // would sleep until the next input and leave the job's messages unread.
        EXPECT_LE(*harness.repaints()[i], 0.2) << "frame " << i;
    }
    tx.send(pu::Progress{1, 3});
    harness.frame();
    EXPECT_EQ(a.st().progress_done, 1u);
    EXPECT_EQ(a.st().progress_total, 3u);
    // Both messages wait in the channel before the frame. The view stops reading at Done and drops
    // the receiver, so the late Progress cannot change progress_done from 1 to 2.
    tx.send(pu::Done{3});
    tx.send(pu::Progress{2, 3});  // after the end: not taken
    harness.frame();
    EXPECT_FALSE(a.st().job);
    EXPECT_EQ(a.st().progress_done, 1u);
    EXPECT_EQ(a.app->status_text, "Looked for faces in 3 photos");
    EXPECT_TRUE(notice_button(harness, "Look for faces"));
}

TEST(PeopleView, AFailedJobSaysSoAndKeepsWhatWasStored) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg"});
    // The App is not told of these rows. That the list holds the person further down shows that
    // the failure itself causes a reload.
    a.person(1, "", {0, 1});
    auto [tx, rx] = ui::channel<pu::PeopleMsg>();
    a.st().job.emplace(std::move(rx));
    tx.send(pu::Failed{"sqlite error: disk I/O error"});
    harness.frame();
    EXPECT_FALSE(a.st().job);
    EXPECT_EQ(a.app->status_text, "Looking for faces failed: sqlite error: disk I/O error");
    ASSERT_EQ(a.st().people.size(), 1u) << "the list is reloaded with what the catalog holds";
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM face"), 2);
}

TEST(PeopleView, SeenOnceHidesAndShowsAndNamedComeFirst) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    a.person(1, "", {0, 1, 2, 3, 4});
    a.person(2, "anna", {0, 1});
    a.person(3, "", {2});
    a.person(4, "Anna", {2, 3});
    a.person(5, "", {3, 4});
    a.app->reload_photos();
    harness.frames(2);
    // Named by bytes; "Who is this?" in the catalog's order (5 photos first); then seen once.
    EXPECT_EQ(a.shown(), (Ids{4, 2, 1, 5, 3}));
    testing::keep_shot(harness, "people_sections_dark");
    // The "once" button lies left of "Join", so its place depends on both labels. The 1 counts the
    // people seen once, here person 3.
    auto spots = header_spots(harness, {"Join", "Hide 1 seen once"});
    harness.click(spots["once"]);
    EXPECT_TRUE(a.st().hide_seen_once);
    // The click changes the flag; one more frame is needed for `shown` to be built from it.
    harness.frame();
    EXPECT_EQ(a.shown(), (Ids{4, 2, 1, 5}));
    spots = header_spots(harness, {"Join", "Show 1 seen once"});
    harness.click(spots["once"]);
    EXPECT_FALSE(a.st().hide_seen_once);
    harness.frame();
    EXPECT_EQ(a.shown(), (Ids{4, 2, 1, 5, 3}));
}

TEST(PeopleView, JoinNeedsTwoAndKeepsTheNamedPersonWhateverTheTickingOrder) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    // Named Cy in the middle; the ticking order starts with an unnamed group.
    for (const std::vector<std::size_t>& order : {std::vector<std::size_t>{0, 2, 1}, std::vector<std::size_t>{2, 1, 0}}) {
        SCOPED_TRACE(::testing::PrintToString(order));
        // A fresh library for each order, because the join changes the catalog for good.
        PeopleApp a(harness, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"});
        a.person(1, "", {0, 1, 2});
        a.person(2, "Cy", {3, 4});
        a.person(3, "", {5});
        a.app->reload_photos();
        harness.frames(2);
        // Sections: Named (Cy), Who is this? (1), Seen once (3).
        const auto tops = section_tops(harness, {1, 1, 1});
        // Ordered by person id, so cards[0] is person 1 and cards[1] is Cy. The first order thus
        // ticks 1, 3, 2 and the second 3, 2, 1; Cy comes last in one and second in the other.
        const std::vector<CardSpots> cards = {card_spots(harness, tops[1], 0), card_spots(harness, tops[0], 0),
                                              card_spots(harness, tops[2], 0)};
        harness.click(cards[order[0]].tick);
        EXPECT_EQ(a.st().selected.size(), 1u);
        // With one ticked the label is still plain "Join", so this is where the button is drawn.
        // The click must leave the three people alone.
        harness.click(header_spots(harness, {"Join", "Hide 1 seen once"})["join"]);
        EXPECT_EQ(a.rows("SELECT COUNT(*) FROM person"), 3) << "\"Join\" is disabled with one ticked";
        harness.click(cards[order[1]].tick);
        harness.click(cards[order[2]].tick);
        EXPECT_EQ(a.st().selected, (std::set<std::int64_t>{1, 2, 3}));
        harness.frame();
        testing::keep_shot(harness, "people_join_three_dark");
        harness.click(header_spots(harness, {"Join 3", "Hide 1 seen once"})["join"]);
        EXPECT_EQ(a.app->status_text, "3 groups became one person");
        EXPECT_TRUE(a.st().selected.empty());
        EXPECT_EQ(a.rows("SELECT COUNT(*) FROM person"), 1);
        // All six faces hang on person 2, three from person 1, two of Cy's own and one from person
        // 3.
        EXPECT_EQ(a.rows("SELECT COUNT(*) FROM face WHERE person = 2"), 6);
        ASSERT_EQ(a.st().people.size(), 1u);
        // The entry now starts from a photo that was person 1's before the join, so the list was
        // read again and not just shortened.
        EXPECT_EQ(a.st().people[0], (PersonEntry{2, "Cy", 6, a.ids[0]}));
    }
}

TEST(PeopleView, AFailedJoinSaysSoAndEmptiesTheSelection) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    a.person(1, "", {0, 1});
    a.person(2, "", {2, 3});
    // Makes each delete from person fail inside SQLite. A join has to remove a person's row, so it
    // cannot finish, and the trigger's text turns up in the status line.
    a.sql("CREATE TRIGGER keep_people BEFORE DELETE ON person BEGIN SELECT RAISE(ABORT, 'people stay'); END");
    a.app->reload_photos();
    harness.frames(2);
    const float top = section_tops(harness, {2})[0];
    harness.click(card_spots(harness, top, 0).tick);
    harness.click(card_spots(harness, top, 1).tick);
    harness.click(header_spots(harness, {"Join 2"})["join"]);
    EXPECT_EQ(a.app->status_text, "Joining failed: sqlite error: people stay");
    EXPECT_TRUE(a.st().selected.empty());
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM person"), 2);
    // Person 1 still has both faces and person 2 was not removed, so no half of the join remains.
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM face WHERE person = 1"), 2) << "the transaction was rolled back";
}

TEST(PeopleView, ANameIsStoredTrimmedOnEnterAndClearingMovesTheCard) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg", "c.jpg"});
    a.person(1, "", {0, 1});
    a.person(2, "Zed", {2});
    a.app->reload_photos();
    harness.frames(2);
    EXPECT_EQ(a.shown(), (Ids{2, 1}));
    // Zed, being named, forms the first section although he has one photo; person 1 is alone in
    // the second. A name outranks the number of photos.
    auto tops = section_tops(harness, {1, 1});
    harness.click(card_spots(harness, tops[1], 0).name);
    harness.type("  Bea Lu  ");
    harness.frame();
    EXPECT_EQ(a.name_of(1), "") << "nothing stored while typing";
    harness.key(Key::Enter);
    harness.frame();
    EXPECT_EQ(a.name_of(1), "Bea Lu");
    // `names` holds the text of the name fields by person id. After Enter it shows the trimmed
    // name, not what was typed.
    EXPECT_EQ(a.st().names.at(1), "Bea Lu");
    // Both named now: Bea Lu (2 photos) before Zed.
    EXPECT_EQ(a.shown(), (Ids{1, 2}));
    // Zed's name cleared and left by a click elsewhere: unnamed, seen once.
    tops = section_tops(harness, {2});
    harness.click(card_spots(harness, tops[0], 1).name);
    // Selects the whole text, so that a single Backspace empties the field.
    harness.key(Key::A, {.ctrl = true});
    harness.key(Key::Backspace);
    // Clicking away takes the focus from the field, which stores the name just as Enter does.
    harness.click(ImVec2(kW / 2.0f, kH - 20.0f));
    harness.frame();
    EXPECT_EQ(a.name_of(2), "");
    // The ids are in the same order as before, but person 2 is now in another section. The empty
    // name checked next is what tells the two states apart.
    EXPECT_EQ(a.shown(), (Ids{1, 2}));
    EXPECT_TRUE(a.st().people[1].name.empty());
    // Renaming onto an existing name keeps two people of that name.
    harness.click(card_spots(harness, section_tops(harness, {1, 1})[1], 0).name);
    harness.type("Bea Lu");
    harness.key(Key::Enter);
    harness.frame();
    EXPECT_EQ(a.name_of(2), "Bea Lu");
    // Names are not unique, and giving the same name twice does not join the people; joining is
    // done by ticking alone.
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM person"), 2);
}

TEST(PeopleView, SwitchingOffShowsTheNoticeAndKeepsTheRows) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg"});
    a.person(1, "Anna", {0, 1});
    a.app->reload_photos();
    harness.frames(2);
    ASSERT_EQ(a.st().people.size(), 1u);
    // Everybody here has two photos, so there is no button for people seen once and the default
    // shape fits the header.
    harness.click(header_spots(harness, {})["group"]);
    harness.frame();
    // Switching off stores '0' in the row instead of deleting it, and leaves person and face
    // untouched.
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM meta WHERE key = 'people' AND value = '0'"), 1);
    EXPECT_TRUE(a.st().people.empty()) << "the subtitle reads \"0 named, 0 without a name\"";
    EXPECT_TRUE(a.shown().empty());
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM person"), 1);
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM face"), 2);
    testing::keep_shot(harness, "people_off_dark");
    // The library reload fills the list; the view empties it again while grouping is off.
    a.app->reload_photos();
    harness.frame();
    EXPECT_TRUE(a.st().people.empty());
    const auto turn_on = notice_button(harness, "Turn it on");
    ASSERT_TRUE(turn_on);
    harness.click(*turn_on);
    harness.frame();
    // The faces were kept, so the person is back at once without a new job.
    ASSERT_EQ(a.st().people.size(), 1u);
    EXPECT_EQ(a.shown(), (Ids{1}));
}

TEST(PeopleView, ASettingThatCannotBeStoredSaysSoAndTheBoxShowsTheStoredValue) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg"});
    a.person(1, "Anna", {0, 1});
    // One trigger for each kind of write, so the setting cannot change whichever statement the App
    // uses. PeopleApp stored the '1' before the triggers existed.
    a.sql("CREATE TRIGGER fixed_meta BEFORE UPDATE ON meta BEGIN SELECT RAISE(ABORT, 'read-only setting'); END;"
          "CREATE TRIGGER fixed_meta_in BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'read-only setting'); END;"
          "CREATE TRIGGER fixed_meta_out BEFORE DELETE ON meta BEGIN SELECT RAISE(ABORT, 'read-only setting'); END");
    a.app->reload_photos();
    harness.frames(2);
    harness.click(header_spots(harness, {})["group"]);
    harness.frame();
    // rfind with position 0 can match only at the start, so this checks how the text begins; the
    // rest holds SQLite's own wording.
    EXPECT_EQ(a.app->status_text.rfind("The setting was not saved: ", 0), 0u) << a.app->status_text;
    EXPECT_NE(a.app->status_text.find("read-only setting"), std::string::npos) << a.app->status_text;
    EXPECT_TRUE(a.app->catalog.people_enabled());
    EXPECT_EQ(a.st().people.size(), 1u);
}

TEST(PeopleView, AClickOnAFaceOrItsCountOpensThePersonInTheLibrary) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    for (const bool on_count : {false, true}) {
        PeopleApp a(harness, {"a.jpg", "b.jpg", "c.jpg"});
        a.person(1, "Anna", {0, 2});
        a.person(2, "Bo", {1});
        a.app->reload_photos();
        harness.frames(2);
        // Anna has two photos and Bo one, so she is the first card of the named section.
        const CardSpots card = card_spots(harness, section_tops(harness, {2})[0], 0);
        harness.click(on_count ? card.count : card.face);
        EXPECT_EQ(a.app->view, ui::ViewMode::Library) << on_count;
        EXPECT_EQ(a.app->query.source, (catalog::GridSource{catalog::source::Person{1}}));
        Ids listed;
        for (const auto& r : a.app->photos) listed.push_back(r.id);
        // The order of the grid is not what is tested here, so the ids are sorted before they are
        // compared.
        std::ranges::sort(listed);
        EXPECT_EQ(listed, (Ids{a.ids[0], a.ids[2]}));
    }
}

TEST(PeopleView, BackToGridShowsTheLibrary) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg"}, false);
    // Grouping was never switched on, so the header is laid out without "Look for new faces" and
    // all the other controls stand further right.
    harness.click(header_spots(harness, {"Join", std::nullopt, false})["back"]);
    EXPECT_EQ(a.app->view, ui::ViewMode::Library);
}

TEST(PeopleView, CardsFacesAndTheRing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    // In the 400 x 300 picture this is 100 x 150 px with its middle at (250, 150).
    const Box face{0.5f, 0.25f, 0.25f, 0.5f};
    PeopleApp a(harness, {"a.jpg", "b.jpg"}, true, [&](PeopleApp& p) {
        // Replaces the grey picture before the App starts, so the thumbnail is made from the red
        // square on blue.
        write_photo(p.lib.photos / "a.jpg", 400, 300, {40, 60, 200}, {230, 20, 20}, face);
    });
    a.person(1, "Anna", {0, 1}, face);
    // Shrinks Anna's other face, so that the one in a.jpg is clearly the larger.
    a.sql(fmt::format("UPDATE face SET box = '[0.1,0.1,0.01,0.01]' WHERE photo = {}", a.ids[1]));
    a.person(2, "", {1});
    a.sql(fmt::format("UPDATE photo SET trashed = 1 WHERE id = {}", a.ids[1]));
    // Bo's only face is hidden, the unnamed one's photo in the trash: neither is listed. Anna's
    // largest face is the red square; Cy's face in the trash is not his cover.
    a.person(3, "Bo", {0});
    a.sql("UPDATE face SET hidden = 1 WHERE person = 3");
    a.person(4, "Cy", {0}, {0.0f, 0.0f, 0.05f, 0.05f});
    a.sql(fmt::format("INSERT INTO face(photo, person, box) VALUES ({}, 4, '[0,0,0.9,0.9]')", a.ids[1]));
    a.app->reload_photos();
    // The pixels below depend on the cover's thumbnail, which arrives between frames, so the test
    // waits until the view calls itself ready and then draws once more.
    ASSERT_TRUE(a.frames_until([&] { return pu::people_ready(*a.app) && !a.shown().empty(); }));
    harness.frame();
    // Anna and Cy have one photo each that counts, so their names decide the order.
    ASSERT_EQ(a.shown(), (Ids{1, 4}));
    EXPECT_EQ(a.st().covers.at(1), (catalog::CoverFace{a.ids[0], a.app->photo_row(a.ids[0])->path, face}));
    const auto& p = ui::theme::dark_palette();
    const CardSpots anna = card_spots(harness, section_tops(harness, {2})[0], 0);
    const auto px = [&](float x, float y) {
        return harness.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    };
    const float mid_y = anna.face.y;
    // Checks the first and last two pixel columns of the card: border at 0 and at width - 1, fill
    // at 1 and at width - 2. This catches a border that is too thick or off by one.
    EXPECT_EQ(px(anna.min.x, mid_y), testing::pixel_of(p.border)) << "the card's 1 px border";
    EXPECT_EQ(px(anna.min.x + 1, mid_y), testing::pixel_of(p.panel)) << "its fill";
    EXPECT_EQ(px(anna.min.x + pu::kCardWidth - 1, mid_y), testing::pixel_of(p.border));
    EXPECT_EQ(px(anna.min.x + pu::kCardWidth - 2, mid_y), testing::pixel_of(p.panel));
    // The disc shows the face's region: the crop is 1.4 x the face's 150 px height, so the 100 x 150 px
    // face spans 46 x 100 / 210 = 21.9 px left and right of the centre and 32.9 px up and down.
    EXPECT_TRUE(px(anna.face.x, anna.face.y).near({230, 20, 20, 255}, 24)) << px(anna.face.x, anna.face.y);
    // (18, 28) is inside the face's 21.9 and 32.9 px, and 33.3 px from the centre, so it is well
    // within the disc. JPEG and scaling shift the colours a little, hence the tolerance.
    EXPECT_TRUE(px(anna.face.x + 18, anna.face.y + 28).near({230, 20, 20, 255}, 24));
    // 26 px is past the face's 21.9 px, so the blue background shows. A crop that was stretched to
    // the face's shape would still be red here.
    EXPECT_TRUE(px(anna.face.x + 26, anna.face.y).near({40, 60, 200, 255}, 30)) << px(anna.face.x + 26, anna.face.y);
    // Near the rim: the blue around the face (the crop's rim is past the face's edge).
    EXPECT_TRUE(px(anna.face.x, anna.face.y - 42).near({40, 60, 200, 255}, 30)) << px(anna.face.x, anna.face.y - 42);
    // The ring in border_strong at radius 46, and the card's fill outside it.
    EXPECT_TRUE(px(anna.face.x - 46, anna.face.y).near(testing::pixel_of(p.border_strong), 20))
        << px(anna.face.x - 46, anna.face.y);
    EXPECT_EQ(px(anna.face.x - 49, anna.face.y), testing::pixel_of(p.panel));
    testing::keep_shot(harness, "people_cards_dark");

    // Without a cover: the person icon in text_muted on the empty disc.
    a.sql(fmt::format("UPDATE photo SET trashed = 0 WHERE id = {}", a.ids[1]));
    // The face still counts for the list, but its box cannot be read, so there is nothing to crop.
    a.sql("UPDATE face SET box = 'not a box' WHERE person = 2");
    a.app->reload_photos();
    // With b.jpg out of the trash person 2 is listed again, under "Seen once". The view must call
    // itself ready although that card has no picture.
    ASSERT_TRUE(a.frames_until([&] { return pu::people_ready(*a.app) && a.shown().size() == 3; }));
    harness.frame();
    ASSERT_EQ(a.shown(), (Ids{1, 4, 2}));
    // The entry exists and is empty: the lookup was made and found nothing. That differs from a
    // missing entry, which means it is still to be made.
    EXPECT_FALSE(a.st().covers.at(2).has_value()) << "an unreadable box gives no cover";
    const CardSpots nobody = card_spots(harness, section_tops(harness, {2, 1})[1], 0);
    // Counts over a square of 40 x 40 = 1600 px around the disc's middle. The limits are loose, so
    // the icon's exact drawing may change, but a disc without icon or an icon on another ground
    // fails.
    int muted = 0, surface = 0;
    for (float y = nobody.face.y - 20; y < nobody.face.y + 20; ++y)
        for (float x = nobody.face.x - 20; x < nobody.face.x + 20; ++x) {
            if (px(x, y).near(testing::pixel_of(p.text_muted), 6)) ++muted;
            if (px(x, y) == testing::pixel_of(p.surface)) ++surface;
        }
    EXPECT_GT(muted, 40) << "the icon's strokes";
    EXPECT_GT(surface, 400) << "on the empty disc";
    testing::keep_shot(harness, "people_no_cover_dark");
    a.app->dark = false;
    harness.frames(2);
    testing::keep_shot(harness, "people_cards_light");
}

TEST(PeopleView, ReadyOnceEveryShownCoverIsLookedUpAndItsThumbnailThere) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg"});
    a.person(1, "Anna", {0, 1});
    a.app->reload_photos();
    harness.frame();
    EXPECT_EQ(a.shown(), (Ids{1}));
    ASSERT_TRUE(a.st().covers.contains(1));
    const std::int64_t cover = a.st().covers.at(1)->photo;
    // The thumbnail may already be there after one frame, so "not ready" can be asked for only
    // while it is missing. No frame runs between the two looks.
    if (!a.app->thumb_cache.textures.contains(cover)) {
        EXPECT_FALSE(pu::people_ready(*a.app));
    }
    ASSERT_TRUE(a.frames_until([&] { return a.app->thumb_cache.textures.contains(cover); }));
    EXPECT_TRUE(pu::people_ready(*a.app));
    // No frame follows the erase, so the view has no chance to look the cover up again before it
    // is asked.
    a.st().covers.erase(1);
    EXPECT_FALSE(pu::people_ready(*a.app)) << "a shown card without its lookup";
}

// ---- The job ----

// The stand-in models in the App's models folder: a detector that finds one face (64 px of 640 at
// (176, 144)) and an embedder that gives the face's mean colour.
void stand_ins(PeopleApp& a, const char* detector = "face_detect_one.onnx") {
    // Copies the models under the file names the App looks for. Call it before the job starts;
    // another detector can be passed to change what is found.
    const fs::path models = a.lib.dir / "models";
    fs::create_directories(models);
    testing::copy_stand_in(detector, models, ai::faces::kFaceDetectModel);
    testing::copy_stand_in("face_embed_mean.onnx", models, ai::faces::kFaceEmbedModel);
}

// Takes the job's messages one at a time and hands each to the view for a frame of its own.
struct Relay {
    PeopleApp& a;
    // The job's own receiver, taken from the App. It stays empty if there was no job to take, and
    // run() then returns false.
    std::optional<ui::Receiver<pu::PeopleMsg>> from;
    std::optional<ui::Sender<pu::PeopleMsg>> to;
    std::vector<pu::PeopleMsg> seen;
    // What the view held after each Progress, as done and total. It is kept apart from `seen`,
    // which records what the job sent.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> shown_progress;

    explicit Relay(PeopleApp& app) : a(app) {
        if (!a.st().job) return;
        // Takes the job's receiver away and puts the end of a new channel in its place. Build the
        // Relay right after the start, before any frame, or the view may already have taken
        // messages that `seen` then lacks.
        from.emplace(std::move(*a.st().job));
        auto [tx, rx] = ui::channel<pu::PeopleMsg>();
        a.st().job.emplace(std::move(rx));
        to.emplace(std::move(tx));
    }
    // Relays until the end or 20 s; `each` runs as a message arrives, before the view takes it.
    bool run(const std::function<void(const pu::PeopleMsg&)>& each = {}) {
        if (!from) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (auto m = from->try_recv()) {
                // The message is recorded, shown to `each`, passed on and then drawn, one frame
                // for each. Without this a quick job could deliver several in one frame and the
                // steps in between would never be seen.
                seen.push_back(*m);
                if (each) each(*m);
                to->send(*m);
                a.harness.frame();
                // The view drops the job at its end, so the last message adds no entry here.
                if (a.st().job) shown_progress.emplace_back(a.st().progress_done, a.st().progress_total);
                // Done and Failed are the two ends of a job; Progress keeps the loop going.
                if (!std::holds_alternative<pu::Progress>(*m)) return true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return false;
    }
};

// GTEST_SKIP returns from the function it stands in, so this is a macro: from a helper function
// the test itself would go on without the runtime.
#define REQUIRE_FACE_RUNTIME()                                                           \
    if (auto runtime = ai::init_onnx_runtime(); !runtime) GTEST_SKIP() << runtime.error().message()

std::string marker_hex(PeopleApp& a, std::int64_t photo) {
    return a.text_of("SELECT hex(vector) FROM embedding WHERE photo = ?1 AND model = 'faces-yunet-sface'", photo);
}

TEST(PeopleJob, ThreePhotosReportEachThenDoneAndGroup) {
    REQUIRE_FACE_RUNTIME();
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg", "c.jpg"});
    for (const auto& [n, c] : {std::pair{"a.jpg", Rgb{200, 40, 40}}, {"b.jpg", Rgb{40, 200, 40}}, {"c.jpg", Rgb{40, 40, 200}}})
        write_photo(a.lib.photos / n, 320, 320, c);
    stand_ins(a);
    a.app->start_people_grouping();
    ASSERT_TRUE(a.st().job);
    Relay relay(a);
    ASSERT_TRUE(relay.run());
    using M = std::vector<pu::PeopleMsg>;
    // Progress counts the photos finished before the next one starts, so it goes 0, 1, 2. The end
    // of the third is told by Done{3} and not by Progress{3, 3}.
    EXPECT_EQ(relay.seen, (M{pu::Progress{0, 3}, pu::Progress{1, 3}, pu::Progress{2, 3}, pu::Done{3}}));
    using P = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(relay.shown_progress, (P{{0, 3}, {1, 3}, {2, 3}})) << "\"0 of 3\", \"1 of 3\", \"2 of 3\"";
    EXPECT_EQ(a.app->status_text, "Looked for faces in 3 photos");
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM face"), 3);
    // Red, green and blue faces are three people.
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM person"), 3);
    for (const std::int64_t id : a.ids) EXPECT_EQ(marker_hex(a, id), "0000803F") << "one face";
    EXPECT_EQ(a.st().people.size(), 3u);
    harness.frames(2);
    testing::keep_shot(harness, "people_after_job_dark");

    // Nothing left: no progress, Done(0), the faces grouped.
    a.app->start_people_grouping();
    Relay again(a);
    ASSERT_TRUE(again.run());
    // Each photo has its marker by now, so none is left to scan.
    EXPECT_EQ(again.seen, (M{pu::Done{0}}));
    EXPECT_EQ(a.app->status_text, "Looked for faces in 0 photos");
}

TEST(PeopleJob, NoFacesGetsAZeroMarkerACorruptFileTooAMovedFileNothing) {
    REQUIRE_FACE_RUNTIME();
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"});
    // A video, a photo in the trash and one marked missing are never looked at.
    a.sql(fmt::format("UPDATE photo SET kind = 'video' WHERE id = {}; UPDATE photo SET trashed = 1 WHERE id = {};"
                      "UPDATE photo SET missing = 1 WHERE id = {}",
                      a.ids[3], a.ids[4], a.ids[5]));
    {
        // The stream is a temporary, so the file is written and closed before the job can open it.
        std::ofstream(a.lib.photos / "b.jpg", std::ios::binary | std::ios::trunc) << "not a picture at all";
    }
    fs::rename(a.lib.photos / "c.jpg", a.lib.dir / "c-away.jpg");
    // The 11 px face of this detector is dropped: no faces anywhere.
    stand_ins(a, "face_detect_11px.onnx");
    a.app->start_people_grouping();
    Relay relay(a);
    ASSERT_TRUE(relay.run());
    ASSERT_FALSE(relay.seen.empty());
    // Counts a.jpg, the corrupt b.jpg and the moved c.jpg. The last is counted as looked at
    // although it gets no marker.
    EXPECT_EQ(relay.seen.back(), pu::PeopleMsg(pu::Done{3}));
    EXPECT_EQ(marker_hex(a, a.ids[0]), "00000000") << "no faces: the marker 0";
    EXPECT_EQ(marker_hex(a, a.ids[1]), "00000000") << "a corrupt file counts as scanned";
    EXPECT_EQ(marker_hex(a, a.ids[2]), "<none>") << "a file moved away is tried again";
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(marker_hex(a, a.ids[i]), "<none>") << i;
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM face"), 0);

    // Back in place: the next job scans it alone.
    fs::rename(a.lib.dir / "c-away.jpg", a.lib.photos / "c.jpg");
    a.app->start_people_grouping();
    Relay again(a);
    ASSERT_TRUE(again.run());
    using M = std::vector<pu::PeopleMsg>;
    // Only c.jpg lacks a marker among the photos that count; the corrupt file is not tried again.
    EXPECT_EQ(again.seen, (M{pu::Progress{0, 1}, pu::Done{1}}));
    EXPECT_EQ(marker_hex(a, a.ids[2]), "00000000");
}

TEST(PeopleJob, TheDetectorRemovedWhileItRunsStopsItAndWhatWasStoredStays) {
    REQUIRE_FACE_RUNTIME();
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg", "c.jpg"});
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) write_photo(a.lib.photos / n, 320, 320, {200, 40, 40});
    stand_ins(a);
    a.app->start_people_grouping();
    Relay relay(a);
    ASSERT_TRUE(relay.run([&](const pu::PeopleMsg& m) {
        // The job does not wait for the Relay, so by the time the file is removed the first photo
        // may or may not be done.
        if (m == pu::PeopleMsg(pu::Progress{0, 3})) fs::remove(a.lib.dir / "models" / "face-detect.onnx");
    }));
    EXPECT_EQ(relay.seen.back(), pu::PeopleMsg(pu::Failed{"missing model file: face-detect.onnx"}));
    EXPECT_FALSE(a.st().job);
    // "Looking for faces failed: missing model file: face-detect.onnx" names a model file: the
    // frame turns the toast into the download offer of its pack.
    EXPECT_EQ(a.app->status_text, "");
    ASSERT_TRUE(a.app->model_prompt);
    EXPECT_FALSE(a.app->model_prompt->packs.empty());
    // The photos before the failure keep their faces, ungrouped; the others are left to scan.
    const std::int64_t scanned = a.rows("SELECT COUNT(*) FROM embedding WHERE model = 'faces-yunet-sface'");
    // Either 0 or 1, depending on how far the job got. Each scanned photo has exactly one face
    // with this detector, so the number of faces must be the same.
    EXPECT_LE(scanned, 1);
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM face"), scanned);
    // Grouping comes after the last photo, so a job that failed has made no people.
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM person"), 0);
}

// Needs no runtime check: in none of the cases does a job start, so no model is ever loaded.
TEST(PeopleJob, AMissingModelOpensThePromptAndStartsNothing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    struct Case {
        const char* what;
        bool detector, embedder;
        // A folder of the right name must not pass for the model, so finding that something exists
        // at the path is not enough.
        bool detector_is_folder = false;
    };
    for (const Case& c : {Case{"no models", false, false}, Case{"no embedder", true, false},
                          Case{"no detector", false, true}, Case{"a folder named like the detector", false, true, true}}) {
        SCOPED_TRACE(c.what);
        PeopleApp a(harness, {"a.jpg"});
        const fs::path models = a.lib.dir / "models";
        fs::create_directories(models);
        if (c.detector) testing::copy_stand_in("face_detect_one.onnx", models, ai::faces::kFaceDetectModel);
        if (c.embedder) testing::copy_stand_in("face_embed_mean.onnx", models, ai::faces::kFaceEmbedModel);
        if (c.detector_is_folder) fs::create_directories(models / ai::faces::kFaceDetectModel);
        const auto look = notice_button(harness, "Look for faces");
        ASSERT_TRUE(look);
        harness.click(*look);
        EXPECT_FALSE(a.st().job);
        ASSERT_TRUE(a.app->model_prompt);
        EXPECT_EQ(a.app->model_prompt->feature, "Grouping people");
        const auto face = a.app->model_prompt_face();
        ASSERT_TRUE(face);
        // The text is the same in all four cases, so it names the size of the whole pack and not
        // just of what is missing.
        EXPECT_EQ(face->message, "Grouping people needs 97 MB of AI model files that this build cannot download.");
    }
}

TEST(PeopleJob, SwitchedOffAfterTheFirstPhotoEndsWithoutGrouping) {
    REQUIRE_FACE_RUNTIME();
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg", "c.jpg"});
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) write_photo(a.lib.photos / n, 320, 320, {200, 40, 40});
    stand_ins(a);
    // The test holds the catalog's write lock, so the job waits at its first store until the
    // setting is off.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(a.lib.catalog.c_str(), &db), SQLITE_OK);
    // Takes the write lock at once, while others can still read. The job can thus list its photos
    // and send Progress{0, 3}, but cannot store a face.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    a.app->start_people_grouping();
    Relay relay(a);
    bool released = false;
    ASSERT_TRUE(relay.run([&](const pu::PeopleMsg& m) {
        // Acts once, on the first message. Later messages must not run the COMMIT again, as no
        // transaction would be open.
        if (released || m != pu::PeopleMsg(pu::Progress{0, 3})) return;
        // The new setting and the release of the lock are one step, so the job finds grouping off
        // as soon as its own store has gone through.
        EXPECT_EQ(sqlite3_exec(db, "UPDATE meta SET value = '0' WHERE key = 'people'; COMMIT", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        released = true;
    }));
    sqlite3_close(db);
    using M = std::vector<pu::PeopleMsg>;
    EXPECT_EQ(relay.seen, (M{pu::Progress{0, 3}, pu::Done{1}}));
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM face"), 1) << "the photo under way was finished";
    EXPECT_EQ(a.rows("SELECT COUNT(*) FROM person"), 0) << "nothing grouped";
    EXPECT_EQ(a.app->status_text, "Looked for faces in 1 photos");
}

TEST(PeopleJob, AFaceLikeANamedPersonsJoinsThatPerson) {
    REQUIRE_FACE_RUNTIME();
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PeopleApp a(harness, {"a.jpg", "b.jpg", "c.jpg"});
    write_photo(a.lib.photos / "b.jpg", 320, 320, {210, 30, 30});
    write_photo(a.lib.photos / "c.jpg", 320, 320, {20, 30, 220});
    // Anna: a reddish face in a.jpg, already scanned.
    a.sql(fmt::format("INSERT INTO person(id, name) VALUES (7, 'Anna');"
                      "INSERT INTO face(photo, person, box, vector) VALUES ({0}, 7, '[0.1,0.1,0.2,0.2]', x'{1}');"
                      "INSERT INTO embedding(photo, model, rev, vector) VALUES ({0}, 'faces-yunet-sface', 1, x'0000803F')",
                      a.ids[0], "0000803F0000803E0000803E"));  // (1, 0.25, 0.25)
    stand_ins(a);
    a.app->start_people_grouping();
    Relay relay(a);
    ASSERT_TRUE(relay.run());
    // Only b.jpg and c.jpg were without a marker.
    EXPECT_EQ(relay.seen.back(), pu::PeopleMsg(pu::Done{2}));
    EXPECT_EQ(a.rows(fmt::format("SELECT COUNT(*) FROM face WHERE person = 7 AND photo = {}", a.ids[1])), 1);
    // The blue face was grouped too, but into a person of its own.
    EXPECT_EQ(a.rows(fmt::format("SELECT COUNT(*) FROM face WHERE person <> 7 AND photo = {}", a.ids[2])), 1);
    ASSERT_EQ(a.st().people.size(), 2u);
    EXPECT_EQ(a.st().people[0], (PersonEntry{7, "Anna", 2, a.ids[0]}));
}

TEST(PeopleJob, DroppingTheAppEndsTheJobBeforeItsNextPhoto) {
    REQUIRE_FACE_RUNTIME();
    VANTOREL_UI_HARNESS(harness, kW, kH);
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back(fmt::format("p{:02}.jpg", i));
    PeopleApp a(harness, names);
    stand_ins(a);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(a.lib.catalog.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    a.app->start_people_grouping();
    // Waits for the first Progress, which proves that the job has listed its photos and is under
    // way.
    ASSERT_TRUE(a.frames_until([&] { return a.st().progress_total == 12; }));
    // The App goes while the job waits at its first store; the lock goes a moment later.
    std::thread unlock([db] {
        // The release comes from a second thread because resetting the App may wait for the job,
        // while the job waits for this lock. A COMMIT placed after the reset on the same thread
        // might never be reached.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    a.app.reset();
    // The thread uses `db`, so it must have ended before the connection is closed.
    unlock.join();
    sqlite3_close(db);
    // The photo under way may still be stored, but most of the 12 must be left. The count is read
    // from the file, so it works without an App.
    EXPECT_LE(a.rows("SELECT COUNT(*) FROM embedding WHERE model = 'faces-yunet-sface'"), 2);
}

}  // namespace
}  // namespace vantorel::ui_test
