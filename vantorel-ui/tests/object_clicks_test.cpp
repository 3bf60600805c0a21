// Selecting an object by clicking it on the photo: the clicks of an object mask part and the
// mask picture its job writes, and the erase tool's object selection turned into erase marks.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/workers.hpp"
#include "mask_parts.hpp"
#include "rendered_photo.hpp"
#include "ui_shots.hpp"
#include "vantorel/ai/sam.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/masks/erase_object.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace erase_object = ui::views::erase_object;
using tools_ns = ui::views::canvas_tools::PhotoRect;

// The canvas tests run at this size. The button test at the end opens its own 420 by 40 window
// instead.
constexpr std::uint32_t kW = 1440, kH = 900;

// ---- The clicks of a part ----

TEST(AddObjectClick, ANearbyPointIsReplacedAtTheEndAndOthersStay) {
    // One call of add_object_click: the points before it, the click, and the points after it. The
    // lists are compared as whole vectors, so the order counts as well as the values.
    struct Case {
        std::string what;
        std::vector<ClickPoint> points;
        float x, y;
        bool include;
        std::vector<ClickPoint> want;
    };
    // These two points lie 0.5 apart, far beyond the merging distance, so a click near one can
    // never take the other with it.
    const std::vector<ClickPoint> two{{0.2f, 0.2f, 1}, {0.6f, 0.5f, 1}};
    const std::vector<Case> cases = {
        {"first click", {}, 0.3f, 0.4f, true, {{0.3f, 0.4f, 1}}},
        {"elsewhere adds", two, 0.9f, 0.9f, false, {{0.2f, 0.2f, 1}, {0.6f, 0.5f, 1}, {0.9f, 0.9f, 0}}},
        {"on a point: moved to the end, now excluding", two, 0.2f, 0.2f, false,
         {{0.6f, 0.5f, 1}, {0.2f, 0.2f, 0}}},
        {"0.009 away is the same place", two, 0.209f, 0.2f, true, {{0.6f, 0.5f, 1}, {0.209f, 0.2f, 1}}},
        {"0.02 away is another", two, 0.22f, 0.2f, true, {{0.2f, 0.2f, 1}, {0.6f, 0.5f, 1}, {0.22f, 0.2f, 1}}},
        {"two near points both go", {{0.5f, 0.5f, 1}, {0.505f, 0.5f, 0}}, 0.5025f, 0.5f, true, {{0.5025f, 0.5f, 1}}},
        {"clamped into the photo", {}, -0.2f, 1.3f, true, {{0, 1, 1}}},
    };
    for (const Case& c : cases) {
        // Each case works on its own copy, because the function changes the list in place and the
        // table is const.
        std::vector<ClickPoint> points = c.points;
        erase_object::add_object_click(points, c.x, c.y, c.include);
        EXPECT_EQ(points, c.want) << c.what;
    }
}

// ---- The results folder and the mask file ----

// The decoded bytes of an 8-bit grey PNG with its size; none when it is not one.
struct GreyFile {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    // Takes fractions of the width and height and cuts them down to whole pixels: in a picture 3
    // wide, 0.5 gives column 1. Both fractions must stay below 1, since exactly 1 lands in the
    // next row or past the end.
    std::uint8_t at(float fx, float fy) const {
        return pixels[std::size_t(fy * float(height)) * width + std::size_t(fx * float(width))];
    }
};
std::optional<GreyFile> read_grey(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The header's bit depth and colour type sit at bytes 24 and 25, after the signature (8), the
    // chunk length and type (8), and width and height (8). They are checked on the raw bytes
    // because libpng's simplified reader converts any PNG to the format asked for, so a colour or
    // 16-bit file would otherwise pass as grey.
    if (bytes.size() < 26 || bytes[24] != 8 || bytes[25] != 0) return std::nullopt;
    png_image image{};
    // The simplified API refuses an image whose version is not set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    // Set after the header is read and before the buffer is sized, since PNG_IMAGE_SIZE works from
    // the format as well as the width and height.
    image.format = PNG_FORMAT_GRAY;
    GreyFile out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    // A row stride of 0 means tightly packed rows, which is the layout that at() counts on.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return std::nullopt;
    return out;
}

// The temporary folder of the process pointed at a folder of the test's while it lives.
struct TemporaryFolderAt {
    // Empty when the variable was not set at all, which the destructor must tell apart from a
    // variable set to an empty text.
    std::optional<std::string> before;
    explicit TemporaryFolderAt(const fs::path& folder) {
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // be valid after the environment changes.
        if (const char* t = std::getenv("TMPDIR")) before = t;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    // Puts the variable back on every way out of the test, including an early return from a failed
    // ASSERT, so later tests in the process see the old temporary folder.
    ~TemporaryFolderAt() {
        if (before) ::setenv("TMPDIR", before->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
};

TEST(AiResultsFolder, BesideTheCatalogElseAPrivateFolderInTheTemporaryFolder) {
    testing::TempDir dir;
    // Declared after the folder, so it is destroyed first: the variable is restored before the
    // folder it names goes away.
    TemporaryFolderAt temp(dir.path());
    EXPECT_EQ(ui::workers::ai_results_dir("/photos/cat/catalog.sqlite"), fs::path("/photos/cat/ai-results"));
    // A bare file name has no parent path to put the results beside, so the folder falls back to
    // the temporary one.
    EXPECT_EQ(ui::workers::ai_results_dir("catalog.sqlite"), dir / "vantorel-ai-results");

    // Made with mode 0700 when missing, then used.
    const fs::path shared = dir / "vantorel-ai-results";
    ASSERT_TRUE(ui::workers::prepare_results_folder(shared));
    struct stat info {};
    // lstat looks at the entry itself and does not follow a link, so a link here could not pass
    // for the folder.
    ASSERT_EQ(::lstat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The second call finds the folder already there with the right mode and must accept it
    // instead of failing because it exists.
    EXPECT_TRUE(ui::workers::prepare_results_folder(shared));

    // Opened up to others, or a link to a folder of someone else's: refused, and nothing is written.
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    auto opened = ui::workers::prepare_results_folder(shared);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("not a private folder"), std::string::npos) << opened.error();
    // Removing works only while the folder is empty, which holds because the calls so far made the
    // folder and wrote nothing into it.
    fs::remove(shared);
    fs::create_directories(dir / "elsewhere");
    ::chmod((dir / "elsewhere").c_str(), 0700);
    // The target is itself a folder with mode 0700, so the permissions give no reason to refuse.
    // Only the link can be what is turned down.
    fs::create_directory_symlink(dir / "elsewhere", shared);
    // Four bytes for 2 by 2 is a correct plane, so the refusal below cannot come from the size
    // check.
    const ai::GrayMask mask{std::vector<std::uint8_t>(4, 255), 2, 2};
    auto linked = ui::workers::write_object_mask(shared / "1-object-n1-5.png", 2, 2, mask);
    ASSERT_FALSE(linked);
    EXPECT_NE(linked.error().find("not a private folder"), std::string::npos) << linked.error();
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    // A folder beside the catalog is made with its parents.
    ASSERT_TRUE(ui::workers::prepare_results_folder(dir / "cat" / "ai-results"));
    EXPECT_TRUE(fs::is_directory(dir / "cat" / "ai-results"));
}

// First a round trip through the file and read_grey, then a plane that is one byte short.
TEST(WriteObjectMask, TheWholePlaneAsGreyOrTheWrongSizeRefused) {
    testing::TempDir dir;
    const fs::path path = dir / "ai-results" / "3-object-n7-12.png";
    // All six values differ and the sides are unequal, so swapped rows, swapped sides or a
    // rescaled range would show in the comparison.
    ai::GrayMask mask{{0, 64, 128, 255, 10, 20}, 3, 2};
    ASSERT_TRUE(ui::workers::write_object_mask(path, 3, 2, mask));
    const auto back = read_grey(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3u);
    EXPECT_EQ(back->height, 2u);
    EXPECT_EQ(back->pixels, mask.pixels);

    // Five bytes remain while the mask still says 3 by 2, so the length of the plane has to be
    // checked and not just the stated sides.
    mask.pixels.pop_back();
    auto short_plane = ui::workers::write_object_mask(dir / "ai-results" / "3-object-n7-13.png", 3, 2, mask);
    ASSERT_FALSE(short_plane);
    EXPECT_EQ(short_plane.error(), "SAM returned a mask of the wrong size");
    // The refusal comes without leaving an empty or partly written picture under the new name.
    EXPECT_FALSE(fs::exists(dir / "ai-results" / "3-object-n7-13.png"));
}

TEST(ResultNames, PhotoPartOrToolAndMillisecondsEachOneLaterThanTheLast) {
    EXPECT_EQ(ui::workers::object_mask_name(7, "n1a", 1700000000123), "7-object-n1a-1700000000123.png");
    EXPECT_EQ(ui::workers::ai_result_name(7, "aidenoise", 42), "7-aidenoise-42.png");
    // Read before the first call of result_ms, so that the first value can be required to be no
    // earlier than this moment.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::int64_t last = ui::workers::result_ms();
    EXPECT_GE(last, now);
    // Fifty calls in a row can fall within one millisecond, where the clock alone would repeat
    // itself. Strict growth keeps two results of the same photo and part from sharing a file name.
    for (int i = 0; i < 50; ++i) {
        const std::int64_t next = ui::workers::result_ms();
        EXPECT_GT(next, last);
        last = next;
    }
}

// ---- The object mask tool on the canvas ----

// The quadrants photo open in the edit view with a Light edit masked by an object part "o1"
// (selected, its clicking on) and the click-to-select stand-ins in the models folder.
struct ObjectApp : RenderedPhoto {
    explicit ObjectApp(testing::UiHarness& h, bool models = true)
        : RenderedPhoto(h, "quadrants.jpg", testing::write_quadrants) {
        if (models) put_models();
    }
    fs::path models() const { return lib.dir / "models"; }
    fs::path results() const { return lib.catalog.parent_path() / "ai-results"; }
    // The files are copied under the names the app looks for, which are the ones its error texts
    // give when a model is missing.
    void put_models() const {
        fs::create_directories(models());
        testing::copy_stand_in("sam_encoder_shape.onnx", models(), "sam-encoder.onnx");
        testing::copy_stand_in("sam_decoder_squares.onnx", models(), "sam-decoder.onnx");
    }
    // Replaces the whole recipe by one Light edit whose mask has an object part first and a brush
    // part second; object() relies on that order. The asset may name a file that does not exist,
    // to see later whether it was replaced or kept.
    void object_part(std::string asset = {}) {
        Recipe r = masked_light({mask_part("o1", "Object", MaskShape{MaskShape::Object{{}, std::move(asset)}}),
                                 mask_part("b1", "Brush", MaskShape{MaskShape::Brush{}})});
        // The geometry is carried over, so a crop set before this call stays in force.
        r.geometry = app->recipe.geometry;
        app->recipe = r;
        // Records a step now, so that the tests can count the rows added by a click from a known
        // start.
        app->commit_history("start");
        app->mask_target = MaskTarget{MaskTarget::Kind::Edit, r.edits[0].id};
        app->mask_part = "o1";
        app->edit.clicking_object = true;
        settle();
    }
    // Reads through the app's current recipe on each call. It throws when the first edit or the
    // first part is not there or the part is not an object. Fetch it again after anything that may
    // replace the recipe.
    const MaskShape::Object& object() const {
        return std::get<MaskShape::Object>(app->recipe.edits.at(0).mask->nodes.at(0).shape.shape);
    }
    std::size_t rows() const { return app->history_rows.size(); }
    // Frames until no job shows its text (up to 30 s: a loaded machine runs the models slowly),
    // then two more.
    bool settled() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool done = false;
        // At least one frame is drawn before the busy text is looked at. Running out of time
        // returns false, so callers assert the result before they look at anything the job should
        // have done.
        while (!done && std::chrono::steady_clock::now() < end) {
            harness.frame();
            done = app->busy_text.empty();
        }
        harness.frames(2);
        return done;
    }
    // The place is a fraction of the photo as shown, turned into window coordinates by the
    // inherited at(). The modifiers are let go afterwards, so Alt does not carry over into the
    // next click.
    void click(std::array<float, 2> at, int button = 0, bool alt = false) {
        harness.hold_modifiers({.alt = alt});
        harness.click(this->at(at), button);
        harness.hold_modifiers({});
    }
};

TEST(ObjectMaskTool, PrimaryClicksIncludeAltAndRightClicksExcludeOutsideThePhotoNothing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    // Without models the jobs these clicks start can only fail, so the points can be checked with
    // no mask ever arriving.
    ObjectApp o(harness, false);
    o.object_part();
    const tools_ns rect = o.rect();
    o.click({0.2f, 0.3f});
    o.click({0.5f, 0.5f}, 0, true);
    o.click({0.8f, 0.7f}, 1);
    ASSERT_EQ(o.object().points.size(), 3u);
    // 1 stands for a point to include and 0 for one to leave out: a plain click, an Alt click and
    // a right click, in that order.
    const std::uint8_t want[] = {1, 0, 0};
    const float want_x[] = {0.2f, 0.5f, 0.8f};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(o.object().points[i].label, want[i]) << i;
        EXPECT_NEAR(o.object().points[i].x, want_x[i], 0.01f) << i;
    }
    EXPECT_EQ(o.object().asset, "");
    // Waits for the jobs to end, because the asset could otherwise be empty just for being looked
    // at too early.
    EXPECT_TRUE(o.settled());
    EXPECT_EQ(o.object().asset, "");

    // Outside the photo: no point, no job.
    o.app->status_text.clear();
    // One click 20 pixels left of the photo and one 5 pixels below it. The status was cleared
    // first, since the failed jobs may have left their toast there.
    harness.click(ImVec2(rect.min.x - 20, (rect.min.y + rect.max.y) / 2));
    harness.click(ImVec2((rect.min.x + rect.max.x) / 2, rect.max.y + 5));
    harness.frames(2);
    EXPECT_EQ(o.object().points.size(), 3u);
    EXPECT_EQ(o.app->busy_text, "");
    EXPECT_EQ(o.app->status_text, "");
}

TEST(ObjectMaskTool, WithoutTheEncoderTheToastSaysSoAndTheDownloadOfferFollows) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ObjectApp o(harness, false);
    o.object_part();
    // Called directly and not through a click, so that no frame comes between the start and the
    // busy text checked next.
    o.app->start_object_mask(0.5f, 0.5f, true);
    EXPECT_EQ(o.app->busy_text, "Finding the object…");
    // Drained without a frame: the toast as the job's answer left it.
    ASSERT_TRUE(drain_until(*o.app, harness.gui(), [&] { return o.app->busy_text.empty(); }));
    EXPECT_EQ(o.app->status_text, "Object mask unavailable: missing model file: sam-encoder.onnx");
    EXPECT_EQ(o.object().asset, "");
    // The offer to download appears while frames are drawn and not with the job's answer, so it is
    // looked for only now.
    harness.frames(2);
    EXPECT_TRUE(o.app->model_prompt.has_value());
}

// Three ways for a click to have no mask to work on, taken in turn on one app. The order matters:
// the second one switches the clicking off.
TEST(ObjectMaskTool, NoPartNothingANonObjectPartEndsTheToolNoPictureRecordsOnly) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ObjectApp o(harness);
    o.object_part();
    const Recipe before = o.app->recipe;

    // With no part selected the click changes nothing, and the tool stays on for when a part is
    // selected again.
    o.app->mask_part.reset();
    o.click({0.5f, 0.5f});
    EXPECT_EQ(o.app->recipe, before);
    EXPECT_TRUE(o.app->edit.clicking_object);
    EXPECT_EQ(o.app->busy_text, "");

    o.app->mask_part = "b1";
    o.click({0.5f, 0.5f});
    EXPECT_EQ(o.app->recipe, before);
    EXPECT_FALSE(o.app->edit.clicking_object);

    // No picture loaded: the point is kept, no job starts and no step is recorded.
    o.app->mask_part = "o1";
    // The tool is off by now, so the function is called directly below. A click on the canvas
    // would no longer reach it.
    o.app->shown_picture.reset();
    const std::size_t rows = o.rows();
    o.app->start_object_mask(0.25f, 0.75f, true);
    ASSERT_EQ(o.object().points.size(), 1u);
    EXPECT_EQ(o.object().points[0], (ClickPoint{0.25f, 0.75f, 1}));
    EXPECT_EQ(o.app->busy_text, "");
    harness.frames(3);
    EXPECT_EQ(o.rows(), rows);
    // The results folder is not made either, as that is left to a job that has something to write.
    EXPECT_FALSE(fs::exists(o.results()));
}

TEST(ObjectMaskTool, AClickMakesTheMaskPictureBesideTheCatalogAndOneStep) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ObjectApp o(harness);
    // An older picture is named first, so that the checks below see the asset replaced and not
    // merely filled in.
    o.object_part("ai-results/old.png");
    const std::size_t rows = o.rows();
    o.click({0.5f, 0.5f});
    EXPECT_EQ(o.app->busy_text, "Finding the object…");
    ASSERT_TRUE(o.settled());
    ASSERT_EQ(o.app->status_text, "");

    const fs::path asset(o.object().asset);
    EXPECT_EQ(asset.parent_path(), o.results());
    // The name is made up of the photo, the part and a time in milliseconds, which has thirteen
    // digits.
    EXPECT_TRUE(std::regex_match(asset.filename().string(),
                                 std::regex(std::to_string(*o.app->open_photo_id) + "-object-o1-[0-9]{13}\\.png")))
        << asset;
    // The loaded picture's size; the decoder's widest single-click square: columns 96..224 of 256,
    // rows 32..160 of the 170.75 that cover a 3:2 photo.
    const auto mask = read_grey(asset);
    ASSERT_TRUE(mask) << asset;
    const codecs::Picture& picture = *o.app->shown_picture->second;
    EXPECT_EQ(mask->width, picture.width);
    EXPECT_EQ(mask->height, picture.height);
    // As fractions the square spans 96/256 = 0.375 to 224/256 = 0.875 across and 32/170.75 = 0.19
    // to 160/170.75 = 0.94 down. So (0.6, 0.55) is inside, and the next three points lie left of
    // it, above it and right of it.
    EXPECT_GE(mask->at(0.6f, 0.55f), 250);
    EXPECT_LE(mask->at(0.2f, 0.55f), 5);
    EXPECT_LE(mask->at(0.6f, 0.05f), 5);
    EXPECT_LE(mask->at(0.95f, 0.55f), 5);
    // The click and the answer of its job together make one step, so one undo takes back both the
    // point and the picture.
    ASSERT_EQ(o.rows(), rows + 1);
    EXPECT_EQ(o.app->history_rows[0].label, "Mask: object");
    ASSERT_TRUE(o.app->sam_cache);
    EXPECT_EQ(o.app->sam_cache->first, *o.app->open_photo_id);

    // A second click on the same photo needs no encoder: the photo's embedding is kept.
    fs::remove(o.models() / "sam-encoder.onnx");
    o.click({0.9f, 0.9f}, 1);
    ASSERT_TRUE(o.settled());
    EXPECT_EQ(o.app->status_text, "");
    // Each result gets a file of its own and the first picture is not written over, so an older
    // step in the history still names the picture it was made with.
    EXPECT_NE(o.object().asset, asset.string());
    EXPECT_TRUE(fs::exists(o.object().asset));
    EXPECT_EQ(o.rows(), rows + 2);
}

TEST(ObjectMaskTool, OfTwoQuickClicksOnlyTheResultOfTheLastIsApplied) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ObjectApp o(harness);
    o.object_part();
    const std::size_t rows = o.rows();
    // Both jobs start before either answer is applied.
    o.app->start_object_mask(0.3f, 0.4f, true);
    o.app->start_object_mask(0.7f, 0.6f, true);
    // Kept before any answer is applied, to show at the end that the late result of the first
    // click changed no points.
    const auto want = o.object().points;
    ASSERT_EQ(want.size(), 2u);
    ASSERT_TRUE(o.settled());
    // One step for two jobs: the answer to the first click no longer matches the points of the
    // part and is dropped.
    ASSERT_EQ(o.rows(), rows + 1);
    // Two files, one from each job; the part names the one made for both clicks.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(o.results())) files.push_back(e.path());
    ASSERT_EQ(files.size(), 2u);
    // The names differ only in the milliseconds, which all have the same number of digits, so
    // sorting by name puts the later result last.
    std::ranges::sort(files);
    EXPECT_EQ(o.object().asset, files[1].string());
    EXPECT_EQ(o.object().points, want);
}

TEST(ObjectMaskTool, OnAPhotoCroppedToItsRightHalfTheClickReachesTheSourcePlaceShown) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ObjectApp o(harness);
    // Set before object_part(), which keeps the geometry. The crop starts at half the width and is
    // half the width wide, at full height.
    o.app->recipe.geometry.crop = {0.5f, 0, 0.5f, 1};
    o.object_part();
    o.click({0.25f, 0.5f});
    ASSERT_EQ(o.object().points.size(), 1u);
    // The click is a quarter of the way across the crop: 0.5 + 0.25 * 0.5 = 0.625 of the source.
    // Down the photo nothing is cropped, so 0.5 stays 0.5.
    EXPECT_NEAR(o.object().points[0].x, 0.625f, 0.01f);
    EXPECT_NEAR(o.object().points[0].y, 0.5f, 0.01f);
    ASSERT_TRUE(o.settled());
    // The result was applied: the message carried the same source point.
    EXPECT_FALSE(o.object().asset.empty());
}

TEST(ObjectMaskTool, AResultsFolderThatIsAFileFailsInWordsAndKeepsTheOldAsset) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    ObjectApp o(harness);
    o.object_part("ai-results/old.png");
    // A plain file takes the name of the folder, so the folder cannot be made. The models are in
    // place, which leaves this as the only reason to fail.
    std::ofstream(o.results()) << "not a folder";
    o.click({0.5f, 0.5f});
    ASSERT_TRUE(o.settled());
    // Only the start of the text is compared, leaving open whatever reason follows the path.
    EXPECT_TRUE(o.app->status_text.starts_with("Object mask unavailable: cannot make the folder " + o.results().string()))
        << o.app->status_text;
    EXPECT_EQ(o.object().asset, "ai-results/old.png");
}

// ---- The erase tool's object selection ----

struct EraseApp : ObjectApp {
    // Starts from an app with the models in place but never calls object_part(), so the recipe has
    // no erase edit until a selection makes one.
    explicit EraseApp(testing::UiHarness& h) : ObjectApp(h) {
        app->edit.erasing_object = true;
        settle();
    }
    // The first erase edit, or null when there is none. The pointer leads into the recipe's list
    // and must be fetched again once edits may have changed.
    const Edit* erase_edit() const {
        const auto it = std::ranges::find(app->recipe.edits, "erase", &Edit::tool);
        return it == app->recipe.edits.end() ? nullptr : &*it;
    }
    // A missing edit, a missing parameter and a value that does not parse all give an empty list,
    // so callers first make sure that it is not empty.
    std::vector<Stroke> strokes() const {
        const Edit* e = erase_edit();
        if (!e || !e->params.find("strokes")) return {};
        auto list = Stroke::list_from_value(*e->params.find("strokes"));
        return list ? *list : std::vector<Stroke>{};
    }
};

TEST(EraseObjectTool, TheFirstSelectionMakesTheEraseEditThenAltTakesOut) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EraseApp e(harness);
    ASSERT_EQ(e.erase_edit(), nullptr);
    const std::size_t rows = e.rows();
    e.click({0.6f, 0.5f});
    EXPECT_EQ(e.app->busy_text, "Finding the object…");
    ASSERT_TRUE(e.settled());
    ASSERT_EQ(e.app->status_text, "");
    const Edit* edit = e.erase_edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->enabled);
    const std::vector<Stroke> marked = e.strokes();
    ASSERT_FALSE(marked.empty());
    // A stroke that marks has no erase flag at all, while one that takes out has it set to true.
    // Unset and false are told apart here.
    for (const Stroke& s : marked) {
        EXPECT_FALSE(s.erase.has_value());
        // Inside the decoder's square (source fractions x 0.375..0.875).
        EXPECT_GE(s.points.at(0).at(0), 0.37f);
        // The square runs from 0.375 to 0.875 across, and 0.005 is allowed on either side. Only
        // the first point of each stroke is checked.
        EXPECT_LE(s.points.at(0).at(0), 0.88f);
    }
    // The rest of the edit is the tool's defaults.
    json::Object defaults = vantorel::tools::default_params("erase");
    // A key missing from the edit is compared as a null value, so it is reported under its name
    // instead of being skipped.
    for (const auto& [key, value] : defaults) {
        if (key == "strokes") continue;
        EXPECT_EQ(edit->params.find(key) ? *edit->params.find(key) : json::Value(), value) << key;
    }
    ASSERT_EQ(e.rows(), rows + 1);
    EXPECT_EQ(e.app->history_rows[0].label, "Erase: object marked");

    // A result of an earlier run goes with the next marks; Alt takes the object out.
    const_cast<Edit*>(e.erase_edit())->params.insert_or_assign("result", "ai-results/1-erase-5.png");
    e.click({0.6f, 0.5f}, 0, true);
    ASSERT_TRUE(e.settled());
    const std::vector<Stroke> both = e.strokes();
    // The same click finds the same object and so gives the same number of strokes. They are added
    // after the earlier ones, so the second half of the list is the part to take out.
    ASSERT_EQ(both.size(), 2 * marked.size());
    for (std::size_t i = marked.size(); i < both.size(); ++i) EXPECT_EQ(both[i].erase, std::optional<bool>(true)) << i;
    const json::Value* result = e.erase_edit()->params.find("result");
    // Both ways of having no result are accepted: the key gone, or an empty text in it. What must
    // not remain is the path of a picture made from the earlier marks.
    EXPECT_TRUE(!result || (result->as_string() && result->as_string()->empty()));
    EXPECT_EQ(e.app->history_rows[0].label, "Erase: object taken out");
    // A right click takes out as well.
    e.click({0.6f, 0.5f}, 1);
    ASSERT_TRUE(e.settled());
    ASSERT_EQ(e.strokes().size(), 3 * marked.size());
    EXPECT_EQ(e.strokes().back().erase, std::optional<bool>(true));
    EXPECT_EQ(e.app->history_rows[0].label, "Erase: object taken out");
}

TEST(EraseObjectTool, AClickWhileABusyTextShowsDoesNothing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EraseApp e(harness);
    // The busy text belongs to another kind of work, so the click has to give way to any running
    // job and not just to another selection.
    e.app->set_busy("Running the AI model on this photo…", {ui::BusyWork::Kind::AiTool, 0, "aidenoise"});
    e.click({0.6f, 0.5f});
    harness.frames(3);
    EXPECT_EQ(e.app->busy_text, "Running the AI model on this photo…");
    // Nothing is on its way either.
    e.app->settle_busy({ui::BusyWork::Kind::AiTool, 0, "aidenoise"});
    // Gives a selection that had been started after all thirty frames to bring its answer before
    // the recipe is looked at.
    harness.frames(30);
    EXPECT_EQ(e.erase_edit(), nullptr);
    EXPECT_EQ(e.app->status_text, "");
}

TEST(EraseObjectTool, ASelectionWithoutStrokesOrAFailureLeavesTheEraseEditAsItWas) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    EraseApp e(harness);
    Edit erase = Edit::new_("erase", vantorel::tools::default_params("erase"));
    // A result is already stored, so the comparisons below also show that a selection that came to
    // nothing does not clear it.
    erase.params.insert_or_assign("result", "ai-results/1-erase-5.png");
    e.app->recipe.edits.push_back(erase);
    const Recipe before = e.app->recipe;
    const std::int64_t photo = *e.app->open_photo_id;
    // The answers are made by hand, so no model runs. The first is a mask that is zero everywhere,
    // which gives no strokes, and the second is a job that failed.
    struct Case {
        std::expected<ui::job::ObjectSelection, std::string> result;
        std::string toast;
    };
    const Case cases[] = {
        {ui::job::ObjectSelection{ai::GrayMask{std::vector<std::uint8_t>(64 * 48, 0), 64, 48}, nullptr},
         "No object was found there. Click inside it, or paint over it."},
        {std::unexpected(std::string("missing model file: sam-decoder.onnx")),
         "Object selection unavailable: missing model file: sam-decoder.onnx"},
    };
    for (const Case& c : cases) {
        // The busy text is set with the kind, photo and tool that the answer will settle. The wait
        // below ends only when that text is gone.
        e.app->set_busy("Finding the object…", {ui::BusyWork::Kind::ObjectMask, photo, "erase"});
        e.app->job_sender().send(ui::job::ObjectErase{photo, false, c.result});
        ASSERT_TRUE(drain_until(*e.app, harness.gui(), [&] { return e.app->busy_text.empty(); }));
        EXPECT_EQ(e.app->status_text, c.toast);
        EXPECT_EQ(e.app->recipe, before);
    }
    // Another photo's answer is dropped, its busy text cleared.
    e.app->status_text.clear();
    e.app->set_busy("Finding the object…", {ui::BusyWork::Kind::ObjectMask, photo + 100, "erase"});
    e.app->job_sender().send(
        ui::job::ObjectErase{photo + 100, false, std::unexpected(std::string("missing model file: sam-decoder.onnx"))});
    ASSERT_TRUE(drain_until(*e.app, harness.gui(), [&] { return e.app->busy_text.empty(); }));
    // The answer was a failure, yet no toast shows, because it concerns a photo that is not the
    // open one.
    EXPECT_EQ(e.app->status_text, "");
}

// The erase card's object row drawn alone in a window.
struct ButtonRow {
    ui::App& app;
    // The window has a fixed place, size and no decoration, so the tests can click and read pixels
    // at known positions. Its name is the one hover_span is given.
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 40));
        ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
        erase_object::erase_object_button(app, ui::theme::dark_palette());
        ImGui::End();
    }
};

// Pixels right of x that differ from the window's fill in the row's middle band.
int ink_right_of(testing::UiHarness& harness, std::uint32_t x0) {
    // Sampled near the top right corner, outside the band scanned below (x below 410, y from 8 to
    // 29), so the text and the button do not touch it.
    const testing::Pixel fill = harness.pixel(415, 2);
    int ink = 0;
    for (std::uint32_t y = 8; y < 30; ++y)
        for (std::uint32_t x = x0; x < 410; ++x) ink += harness.pixel(x, y).near(fill, 8) ? 0 : 1;
    return ink;
}

TEST(EraseObjectButton, TextsHintAndTheToolsItEnds) {
    VANTOREL_UI_HARNESS(harness, 420, 40);
    OpenApp o(harness);
    ui::App& app = *o.app;
    ButtonRow row{app};
    harness.set_body([&](ui::gui::Gui&) { row.draw(); });
    harness.frames(2);
    // Tells which of the two labels the button has at the moment by whether the pointer finds an
    // item of that name in the row.
    const auto hovers = [&](const char* label) { return hover_span(harness, "row", label, 18, 0, 200, 2).has_value(); };
    const float off_width = ui::widgets::theme_button_size("Click an object").x;
    EXPECT_TRUE(hovers("Click an object"));
    EXPECT_FALSE(hovers("Done selecting"));
    // The pointer is moved off the button, so that a hover effect does not count as ink.
    harness.move_to(ImVec2(415, 35));
    EXPECT_EQ(ink_right_of(harness, std::uint32_t(off_width + 20)), 0) << "no hint while off";

    // Every tool that the button has to end is on at once, including a crop with its saved
    // geometry. The preview is marked as up to date, so a new request for it can be seen.
    app.brush_active = true;
    app.edit.brush_target = ui::BrushTarget{"erase", "strokes"};
    app.edit.clicking_object = true;
    app.crop_active = true;
    app.crop_state.saved = app.recipe.geometry;
    app.preview_dirty = false;
    harness.click(ImVec2(12, 18));
    harness.frames(2);
    EXPECT_TRUE(app.edit.erasing_object);
    EXPECT_FALSE(app.brush_active);
    EXPECT_FALSE(app.edit.brush_target.has_value());
    EXPECT_FALSE(app.edit.clicking_object);
    EXPECT_FALSE(app.crop_active);
    EXPECT_FALSE(app.crop_state.saved.has_value());
    EXPECT_TRUE(app.preview_dirty);
    EXPECT_TRUE(hovers("Done selecting"));
    EXPECT_FALSE(hovers("Click an object"));
    harness.move_to(ImVec2(415, 35));
    const float on_width = ui::widgets::theme_button_size("Done selecting").x;
    // The hint starts to the right of the wider label, so the count begins 4 pixels after the
    // button and takes in only the hint.
    EXPECT_GT(ink_right_of(harness, std::uint32_t(on_width + 4)), 50) << "the hint after the button";
    testing::keep_shot(harness, "erase_object_button_on");

    // Switching off leaves the other tools alone.
    app.brush_active = true;
    // The selection is on now, so this same click switches it off. The brush was set by hand just
    // before, to see that only switching on ends other tools.
    harness.click(ImVec2(12, 18));
    harness.frames(2);
    EXPECT_FALSE(app.edit.erasing_object);
    EXPECT_TRUE(app.brush_active);
}

}  // namespace
}  // namespace vantorel::ui_test
