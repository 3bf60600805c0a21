// Heal and clone spots and point markers in the real window: the spots' rings and the vignette's
// marker in screenshots, and a spot dragged to a new place with its one step in the catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"
#include "vantorel/ui/views/masks/clone_ui.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using Px = std::array<std::uint8_t, 4>;
using Point = std::array<float, 2>;

// A uniform grey photo of 1200 x 800 in the catalog with the recipe given; its id.
std::int64_t import_grey(const fs::path& folder, const fs::path& catalog, const Recipe& recipe) {
    fs::create_directories(folder);
    testing::write_solid_png(folder / "grey.png", 1200, 800, {128, 128, 128});
    auto cat = catalog::Catalog::open(catalog);
    EXPECT_TRUE(cat);
    const std::vector<fs::path> files{fs::canonical(folder / "grey.png")};
    auto report = catalog::import::import_files(*cat, files);
    EXPECT_TRUE(report && report->added.size() == 1);
    const std::int64_t id = report && !report->added.empty() ? report->added[0] : 0;
    if (!recipe.edits.empty()) {
        EXPECT_TRUE(cat->save_recipe(id, recipe, "spots"));
    }
    return id;
}

// The window in the edit view with the tool's card open.
auto start_edit(const testing::Xvfb& x, const fs::path& catalog, const char* tool) {
    return testing::DrivenWindow::start(x, VANTOREL_NATIVE,
                                        {"--catalog", catalog.string(), "--view", "edit", "--open-tool", tool});
}

void keep_image(const codecs::Rgba8Image& image, const char* name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder) return;
    ExportOptions png;
    png.format = ExportFormat::Png;
    (void)codecs::export_::encode_file_rgba8(fs::path(folder) / name, image.width, image.height, image.pixels, png);
}

// A window position as a fraction of the photo.
Point fraction_of(const CanvasPhoto& photo, int x, int y) {
    return {(float(x) - photo.left) / (photo.right - photo.left), (float(y) - photo.top) / (photo.bottom - photo.top)};
}
void expect_near(Point got, Point want, const CanvasPhoto& photo) {
    EXPECT_NEAR(got[0], want[0], 2.0f / (photo.right - photo.left));
    EXPECT_NEAR(got[1], want[1], 2.0f / (photo.bottom - photo.top));
}

// What the catalog holds for the photo once the window has closed: its recipe and history labels.
struct Stored {
    Recipe recipe;
    std::vector<std::string> labels;
    long count(const std::string& label) const { return std::ranges::count(labels, label); }
};
std::optional<Stored> stored(const fs::path& catalog, std::int64_t id) {
    auto cat = catalog::Catalog::open(catalog);
    if (!cat) return std::nullopt;
    auto recipe = cat->load_recipe(id);
    auto history = cat->history(id);
    if (!recipe || !history) return std::nullopt;
    Stored out{*recipe, {}};
    for (const catalog::HistoryEntry& e : *history) out.labels.push_back(e.label);
    return out;
}

constexpr Point kSpotA{0.3f, 0.4f}, kSpotB{0.7f, 0.6f};
constexpr float kSize = 0.05f;

Recipe two_spots() {
    json::Array spots{ui::views::clone_ui::spot_record(true, kSpotA, {0.45f, 0.4f}, kSize, 60, 100),
                      ui::views::clone_ui::spot_record(true, kSpotB, {0.55f, 0.6f}, kSize, 60, 100)};
    json::Object params;
    params.insert_or_assign("spots", json::Value(std::move(spots)));
    Recipe r;
    r.edits.push_back(Edit::new_("clone", params));
    return r;
}

void keep(const fs::path& path, const char* name) {
    if (const char* folder = std::getenv("VANTOREL_UI_SHOTS"))
        fs::copy_file(path, fs::path(folder) / name, fs::copy_options::overwrite_existing);
}

Shot screenshot(const testing::Xvfb& x, const fs::path& catalog, const char* tool, const fs::path& path) {
    const auto run = testing::run_process({"/usr/bin/timeout", "120", VANTOREL_NATIVE, "--catalog", catalog.string(),
                                           "--view", "edit", "--open-tool", tool, "--screenshot", path.string()},
                                          {x.display_variable(), "WAYLAND_DISPLAY"});
    EXPECT_EQ(run.status, 0) << run.err;
    return read_shot(path);
}

int red(const Shot& s, float x, float y) { return s.at(std::uint32_t(x), std::uint32_t(y))[0]; }

// Along the row through the spot's centre, r - 3 .. r + 3 to its right (side 1) or left (-1): the
// brightest and the darkest red.
std::pair<int, int> ring_extremes(const Shot& s, float cx, float cy, float r, float side = 1) {
    int bright = 0, dark = 255;
    for (int d = -3; d <= 3; ++d) {
        const int v = red(s, cx + side * (r + float(d)), cy);
        bright = std::max(bright, v);
        dark = std::min(dark, v);
    }
    return {bright, dark};
}

// The 1200 x 800 photo fitted on the canvas, once the window shows it there (a capture made while
// the window still settles may show it elsewhere).
std::optional<CanvasPhoto> fitted_photo(testing::DrivenWindow& window) {
    const auto [min, max] = ui::views::canvas_geometry(edit_canvas_rect(), 1200, 800, 1200, true, 1, {0, 0}).image;
    const CanvasPhoto want{min.x, min.y, max.x, max.y};
    const bool shown = capture_when(window, [&](const codecs::Rgba8Image& i) {
        if (i.width != kWidth) return false;
        const auto seen = find_photo(shot_of(i), ui::theme::dark_palette());
        return seen && std::fabs(seen->left - want.left) <= 1.5f && std::fabs(seen->right - want.right) <= 1.5f &&
               std::fabs(seen->top - want.top) <= 1.5f && std::fabs(seen->bottom - want.bottom) <= 1.5f;
    }).has_value();
    EXPECT_TRUE(shown) << "the photo never showed fitted";
    return shown ? std::optional(want) : std::nullopt;
}

// A grey photo with its recipe open in the driven window, the tool's card open, shown fitted.
struct EditWindow {
    vantorel::testing::TempDir dir;
    fs::path catalog = dir / "cat" / "catalog.sqlite";
    std::int64_t id = 0;
    std::unique_ptr<testing::DrivenWindow> window;
    std::optional<CanvasPhoto> photo;

    void open(const testing::Xvfb& x, const Recipe& recipe, const char* tool) {
        id = import_grey(dir / "photos", catalog, recipe);
        auto made = start_edit(x, catalog, tool);
        ASSERT_TRUE(made) << made.error();
        window = std::move(*made);
        ASSERT_TRUE(window->move_to(1300, 890));
        photo = fitted_photo(*window);
        ASSERT_TRUE(photo);
    }
    // The window closed; what the catalog then holds.
    std::optional<Stored> close() {
        window.reset();
        return stored(catalog, id);
    }
};

TEST(CloneWindow, TwoSpotsShowTheirRingsAndNothingElseOverThePhoto) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_grey(dir / "photos", catalog, two_spots());
    const Shot s = screenshot(x, catalog, "clone", dir / "spots.png");
    keep(dir / "spots.png", "clone_window_spots.png");
    const auto photo = find_photo(s, ui::theme::dark_palette());
    ASSERT_TRUE(photo) << "no photo on the canvas";
    const float r = (photo->right - photo->left) * kSize * 0.5f;
    const int grey = red(s, photo->x(0.5f), photo->y(0.15f));
    for (const Point& p : {kSpotA, kSpotB}) {
        const auto [bright, dark] = ring_extremes(s, photo->x(p[0]), photo->y(p[1]), r);
        // The grey ring (140 at 55 % over the dark one) and the dark one (black at 40 %) beside it.
        EXPECT_GT(bright, grey + 25) << p[0];
        EXPECT_LT(bright, 200) << "not selected: not white";
        EXPECT_LT(dark, grey - 25) << p[0];
    }
    // Everywhere else the photo shows as it is: no fill, no source, no handle, no marker.
    for (float fy = 0.05f; fy < 1; fy += 0.05f)
        for (float fx = 0.05f; fx < 1; fx += 0.05f) {
            const float px = photo->x(fx), py = photo->y(fy);
            bool near_ring = false;
            for (const Point& p : {kSpotA, kSpotB}) {
                const float d = std::hypot(px - photo->x(p[0]), py - photo->y(p[1]));
                near_ring |= std::fabs(d - r) < 4;
            }
            if (near_ring) continue;
            const Px q = s.at(std::uint32_t(px), std::uint32_t(py));
            EXPECT_NEAR(q[0], grey, 2) << fx << ", " << fy;
            EXPECT_NEAR(q[1], grey, 2) << fx << ", " << fy;
        }
}

TEST(CloneWindow, TheOpenVignetteShowsItsMarkerAtItsCentre) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_grey(dir / "photos", catalog, Recipe{});
    const Shot s = screenshot(x, catalog, "vignette", dir / "vignette.png");
    keep(dir / "vignette.png", "clone_window_vignette.png");
    const auto photo = find_photo(s, ui::theme::dark_palette());
    ASSERT_TRUE(photo);
    const float cx = std::round(photo->x(0.5f)), cy = std::round(photo->y(0.5f));
    const Px grey = s.at(std::uint32_t(photo->x(0.5f)), std::uint32_t(photo->y(0.2f)));
    const Px dot = s.at(std::uint32_t(cx), std::uint32_t(cy));
    EXPECT_GT(std::min({dot[0], dot[1], dot[2]}), 230) << "the white dot";
    const testing::Pixel fill = testing::over(ui::views::canvas_tools::scaled(ui::theme::dark_palette().accent, 0.6f),
                                              testing::Pixel{grey[0], grey[1], grey[2], 255});
    const Px side = s.at(std::uint32_t(cx - 5), std::uint32_t(cy));
    EXPECT_NEAR(side[0], fill.r, 4);
    EXPECT_NEAR(side[1], fill.g, 4);
    EXPECT_NEAR(side[2], fill.b, 4);
    const Px beyond = s.at(std::uint32_t(cx + 14), std::uint32_t(cy));
    EXPECT_EQ(beyond, grey) << "radius 8 and its ring";
}

TEST(CloneWindow, ASpotDraggedFromItsCentreMovesWithOneStep) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    EditWindow w;
    ASSERT_NO_FATAL_FAILURE(w.open(x, two_spots(), "clone"));
    testing::DrivenWindow& window = *w.window;
    const std::optional<CanvasPhoto>& photo = w.photo;
    const auto grey_at = [](const Shot& s, float px, float py) { return s.at(std::uint32_t(px), std::uint32_t(py))[0]; };
    ASSERT_TRUE(capture_when(window, [&](const codecs::Rgba8Image& i) {
        if (i.width != kWidth) return false;
        const Shot s = shot_of(i);
        const float r = (photo->right - photo->left) * kSize * 0.5f;
        return ring_extremes(s, photo->x(kSpotA[0]), photo->y(kSpotA[1]), r).first > grey_at(s, photo->x(0.5f), photo->y(0.15f)) + 25;
    })) << "the spots never showed";
    const float r = (photo->right - photo->left) * kSize * 0.5f;

    const Point target{0.45f, 0.7f};
    const int fx = int(std::round(photo->x(kSpotA[0]))), fy = int(std::round(photo->y(kSpotA[1])));
    const int tx = int(std::round(photo->x(target[0]))), ty = int(std::round(photo->y(target[1])));
    ASSERT_TRUE(window.grip_and_drag(fx, fy, tx, ty, 16, std::chrono::milliseconds(400)));
    ASSERT_TRUE(window.move_to(1300, 890));
    std::optional<codecs::Rgba8Image> moved = capture_when(window, [&](const codecs::Rgba8Image& i) {
        if (i.width != kWidth) return false;
        const Shot s = shot_of(i);
        const int grey = grey_at(s, photo->x(0.5f), photo->y(0.15f));
        const auto [bright, dark] = ring_extremes(s, float(tx), float(ty), r);
        const auto [old_bright, old_dark] = ring_extremes(s, float(fx), float(fy), r);
        // Selected now: the white ring at the new place, nothing at the old one.
        return bright > 225 && dark < grey - 25 && old_bright <= grey + 3;
    });
    ASSERT_TRUE(moved) << "the ring never moved";
    keep_image(*moved, "clone_window_moved.png");

    const std::optional<Stored> after = w.close();
    ASSERT_TRUE(after);
    const Recipe* recipe = &after->recipe;
    ASSERT_EQ(recipe->edits.size(), 1u);
    const json::Array spots = ui::views::clone_ui::spot_list(recipe->edits[0].params);
    ASSERT_EQ(spots.size(), 2u);
    const Point to = ui::views::clone_ui::spot_point(spots[0], "to");
    expect_near(to, fraction_of(*photo, tx, ty), *photo);
    EXPECT_EQ(ui::views::clone_ui::spot_point(spots[1], "to"), kSpotB) << "the other spot stays";
    EXPECT_EQ(after->count("Heal a spot"), 1);
}

bool near_accent(Px q, int tolerance) {
    const ui::gui::Rgba a = ui::theme::dark_palette().accent;
    return std::abs(int(q[0]) - int(a.r)) <= tolerance && std::abs(int(q[1]) - int(a.g)) <= tolerance &&
           std::abs(int(q[2]) - int(a.b)) <= tolerance;
}

// The middle of what shows in the accent's hue (a selected button's text and frame) in the box,
// when anything does.
std::optional<float> accent_row(const Shot& s, int x0, int x1, int y0, int y1) {
    float sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (const Px q = s.at(std::uint32_t(x), std::uint32_t(y)); q[1] > q[0] + 40 && q[2] > q[0] + 30) {
                sum += float(y);
                ++n;
            }
    if (n < 4) return std::nullopt;
    return sum / float(n);
}

// Opens the "clone" card alone through the tool search and turns "Place spots" on, as a user does:
// the card's row lies where its selected "Heal" shows.
void place_spots(testing::DrivenWindow& window) {
    ASSERT_TRUE(window.click(1290, 195));
    ASSERT_TRUE(window.type("clone"));
    ASSERT_TRUE(window.move_to(1300, 890));
    std::optional<float> row;
    ASSERT_TRUE(capture_when(window, [&](const codecs::Rgba8Image& i) {
        if (i.width != kWidth) return false;
        row = accent_row(shot_of(i), 1215, 1255, 250, 420);
        return row.has_value();
    })) << "no clone card after the search";
    // "Place spots" turns into the selected "Finish".
    bool on = false;
    for (int attempt = 0; attempt < 3 && !on; ++attempt) {
        ASSERT_TRUE(window.click(1180, int(std::round(*row))));
        ASSERT_TRUE(window.move_to(1300, 890));
        on = capture_when(window, [&](const codecs::Rgba8Image& i) {
                 return i.width == kWidth && accent_row(shot_of(i), 1165, 1200, int(*row) - 8, int(*row) + 8);
             }).has_value();
    }
    ASSERT_TRUE(on) << "Place spots did not turn on";
}

TEST(CloneWindow, PlaceSpotsThenAClickPlacesOneAndItsDragMovesIt) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    EditWindow w;
    ASSERT_NO_FATAL_FAILURE(w.open(x, Recipe{}, "clone"));
    testing::DrivenWindow& window = *w.window;
    const std::optional<CanvasPhoto>& photo = w.photo;
    place_spots(window);

    // A click on the photo: a spot there, selected (its white ring), its source in the accent.
    const float r = (photo->right - photo->left) * 0.06f * 0.5f;
    const int px = int(std::round(photo->x(0.25f))), py = int(std::round(photo->y(0.7f)));
    const auto white_ring_at = [&](int cx, int cy) {
        return [&, cx, cy](const codecs::Rgba8Image& i) {
            // The left side: the dashes to the source may cross the right one.
            return i.width == kWidth && ring_extremes(shot_of(i), float(cx), float(cy), r, -1).first > 225;
        };
    };
    // A click a slow frame missed is made again; one seen late meanwhile makes no second spot, as the
    // placed spot's handle takes a press on its centre.
    std::optional<codecs::Rgba8Image> placed;
    for (int attempt = 0; attempt < 3 && !placed; ++attempt) {
        ASSERT_TRUE(window.click(px, py));
        ASSERT_TRUE(window.move_to(1300, 890));
        placed = capture_when(window, white_ring_at(px, py), std::chrono::seconds(10));
    }
    ASSERT_TRUE(placed) << "no spot after the click";
    keep_image(*placed, "clone_window_placed.png");

    // Its drag from the centre moves it (the handle takes the press: no second spot).
    const int tx = int(std::round(photo->x(0.6f))), ty = int(std::round(photo->y(0.35f)));
    ASSERT_TRUE(window.grip_and_drag(px, py, tx, ty, 16, std::chrono::milliseconds(400)));
    ASSERT_TRUE(window.move_to(1300, 890));
    ASSERT_TRUE(capture_when(window, white_ring_at(tx, ty))) << "the spot never moved";

    const std::optional<Stored> after = w.close();
    ASSERT_TRUE(after);
    const Recipe* recipe = &after->recipe;
    ASSERT_EQ(recipe->edits.size(), 1u);
    const json::Array spots = ui::views::clone_ui::spot_list(recipe->edits[0].params);
    ASSERT_EQ(spots.size(), 1u);
    const Point to = ui::views::clone_ui::spot_point(spots[0], "to");
    expect_near(to, fraction_of(*photo, tx, ty), *photo);
    EXPECT_EQ(after->count("Heal a spot"), 2);
}

TEST(CloneWindow, TheVignetteMarkerDraggedMovesItsCentreWithOneStep) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    EditWindow w;
    ASSERT_NO_FATAL_FAILURE(w.open(x, Recipe{}, "vignette"));
    testing::DrivenWindow& window = *w.window;
    const std::optional<CanvasPhoto>& photo = w.photo;
    // The marker's white dot with its accent fill around it.
    const auto dot_at = [&](int cx, int cy) {
        return [&, cx, cy](const codecs::Rgba8Image& i) {
            if (i.width != kWidth) return false;
            const Shot s = shot_of(i);
            const Px q = s.at(std::uint32_t(cx), std::uint32_t(cy));
            return std::min({q[0], q[1], q[2]}) > 230 && near_accent(s.at(std::uint32_t(cx - 5), std::uint32_t(cy)), 60);
        };
    };
    const int cx = int(std::round(photo->x(0.5f))), cy = int(std::round(photo->y(0.5f)));
    ASSERT_TRUE(capture_when(window, dot_at(cx, cy))) << "no marker at the centre";
    const int tx = int(std::round(photo->x(0.3f))), ty = int(std::round(photo->y(0.25f)));
    ASSERT_TRUE(window.grip_and_drag(cx, cy, tx, ty, 16, std::chrono::milliseconds(400)));
    ASSERT_TRUE(window.move_to(1300, 890));
    // Moved, and the drag's edit listed (its row's switch on): a slow frame may draw the marker
    // moved before it sees the release that stores the step.
    const auto listed = [&](const codecs::Rgba8Image& i) {
        return i.width == kWidth && shot_of(i).at(16, 827) == bytes_of(ui::theme::dark_palette().accent);
    };
    std::optional<codecs::Rgba8Image> moved =
        capture_when(window, [&](const codecs::Rgba8Image& i) { return dot_at(tx, ty)(i) && listed(i); });
    ASSERT_TRUE(moved) << "the marker never moved";
    keep_image(*moved, "clone_window_vignette_moved.png");

    const std::optional<Stored> after = w.close();
    ASSERT_TRUE(after);
    const Recipe* recipe = &after->recipe;
    ASSERT_EQ(recipe->edits.size(), 1u);
    EXPECT_EQ(recipe->edits[0].tool, "vignette");
    const json::Array* centre = recipe->edits[0].params.find("center")->as_array();
    ASSERT_TRUE(centre && centre->size() == 2);
    expect_near({float((*centre)[0].as_number()->to_f64()), float((*centre)[1].as_number()->to_f64())},
                fraction_of(*photo, tx, ty), *photo);
    EXPECT_EQ(after->count("Vignette"), 1);
}

}  // namespace
}  // namespace vantorel::app_test
