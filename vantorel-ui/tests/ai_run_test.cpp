/*
 * Checks which edits of a recipe must have their AI result made again before an export, and what
 * making them again does to the disk. The first tests work on a recipe alone; the next fill in
 * results through a temporary folder redirected by TMPDIR; the fixture tests then export a whole
 * photo through a headless engine and look at the file written. Failure cases compare the exact
 * error text and then list folders, so a leftover file fails them. Model files come from a folder
 * each test builds, and tests that run a model skip when ONNX Runtime cannot start.
 */
#include "vantorel/ui/export/ai_run.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/ai/runtime.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/export/export_queue.hpp"

namespace vantorel::ui {
namespace {

namespace fs = std::filesystem;
using testing::copy_stand_in;
using testing::TempDir;

// Has to be a macro used in the test body: GTEST_SKIP returns from the function it stands in, so
// inside a helper it would leave only the helper and the test would go on.
#define REQUIRE_RUNTIME()                                                                      \
    do {                                                                                       \
        if (auto runtime = ai::init_onnx_runtime(); !runtime)                                  \
            GTEST_SKIP() << "no ONNX Runtime (scripts/setup): " << runtime.error().message(); \
    } while (false)

// Tool and params are both assigned after construction, so the edit carries exactly the object
// passed in and a key the caller left out stays absent.
Edit ai_edit(const char* tool, json::Object params) {
    Edit e = Edit::new_(tool, {});
    e.tool = tool;
    e.params = std::move(params);
    return e;
}

// The flag is always a JSON boolean here; a case that needs a number or a missing key builds its
// own object. The default path is a marker: finding it after a run shows that the recipe was not
// rewritten.
json::Object best(bool on, const char* result = "/old/result.png") {
    return json::Object::from_members({{"best", on}, {"result", result}, {"amount", 100}});
}

codecs::Picture grey_picture(std::uint32_t w, std::uint32_t h) {
    // Every byte starts at 255 and the loop below writes three of each four, so the fourth channel
    // stays opaque.
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4, 255);
    // The remainder keeps each value between 60 and 189, clear of black and white. Pixel 0 gets
    // 60, 90, 120; in pixel 10 the last channel gives (70 + 60) % 130 = 0 and wraps back to 60.
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        for (int c = 0; c < 3; ++c) bytes[i * 4 + c] = static_cast<std::uint8_t>(60 + (i * 7 + c * 30) % 130);
    // Dereferenced without a check, so the buffer must hold exactly w * h * 4 bytes.
    return *codecs::Picture::from_srgb8(w, h, bytes);
}

// Directory order is unspecified, so the names are sorted to let tests compare them with a fixed
// list. Subfolders are listed but not entered.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary folder pointed at a fresh folder for the test's span.
struct PrivateTemp {
    // Declared before temp, whose initialiser uses it, and built before the constructor body
    // changes TMPDIR.
    TempDir dir;
    fs::path temp = dir / "tmp";
    // Empty means TMPDIR was not set, which the destructor must tell apart from set to an empty
    // text. The value is copied because a later setenv may invalidate the pointer from getenv.
    std::optional<std::string> before;
    PrivateTemp() {
        fs::create_directories(temp);
        if (const char* t = std::getenv("TMPDIR")) before = t;
        setenv("TMPDIR", temp.c_str(), 1);
    }
    // The body runs before the members are destroyed, so the variable stops naming this folder
    // before dir goes. It also runs when an ASSERT leaves the test early, which keeps later tests
    // in the process unaffected.
    ~PrivateTemp() {
        if (before) setenv("TMPDIR", before->c_str(), 1);
        else unsetenv("TMPDIR");
    }
    // What the test left in the temporary folder, the runtime's folder and the test's own aside.
    std::vector<std::string> left() const {
        std::vector<std::string> names = names_in(temp);
        // Result folders start with "vantorel-best-", which neither prefix matches, so one that
        // was not removed still shows up in the list.
        std::erase_if(names, [](const std::string& n) {
            return n.starts_with("vantorel-ort-") || n.starts_with("vantorel-test-");
        });
        return names;
    }
};

// Default construction leaves the folder empty, which the tests use to provoke the missing-model
// error. The object has to outlive any run given its context, since the context names its folder.
struct Models {
    TempDir dir;
    Models() = default;
    explicit Models(bool denoise) {
        if (denoise) copy_stand_in("tiles_image.onnx", dir.path(), "scunet_color_real_psnr.onnx");
    }
    ai::AiContext context() const { return {dir.path(), true, {}}; }
};

// Each false case differs from an accepted edit in one respect, so a failure points at the
// condition that broke.
TEST(BestResultEdits, OnlySwitchedOnDenoiseAndSharpenWithBooleanBestAndAResult) {
    struct Case {
        const char* what;
        Edit edit;
        bool rerun;
    };
    // Same params as the accepted denoise case; only the switch differs.
    Edit off = ai_edit("aidenoise", best(true));
    off.enabled = false;
    const Case cases[] = {
        {"denoise best true", ai_edit("aidenoise", best(true)), true},
        {"sharpen best true", ai_edit("aisharpen", best(true)), true},
        {"best 1", ai_edit("aidenoise", json::Object::from_members({{"best", 1}, {"result", "/r.png"}})), false},
        {"best false", ai_edit("aidenoise", best(false)), false},
        {"empty result", ai_edit("aidenoise", best(true, "")), false},
        {"no result", ai_edit("aisharpen", json::Object::from_members({{"best", true}})), false},
        {"switched off", off, false},
        {"restore", ai_edit("restore", best(true)), false},
        {"erase", ai_edit("erase", best(true)), false},
    };
    for (const Case& c : cases) {
        Recipe r;
        // A plain edit at index 0 puts the tested one at index 1, so the expected {1} shows that
        // positions in the recipe are returned, not a count or a position among the AI edits.
        r.edits.push_back(ai_edit("light", {}));
        r.edits.push_back(c.edit);
        EXPECT_EQ(ai_run::best_result_edits(r), c.rerun ? std::vector<std::size_t>{1} : std::vector<std::size_t>{})
            << c.what;
    }
}

// Needs no runtime and passes a default context: with best false, the call has to succeed before
// any model matters.
TEST(FillAiResults, NothingToRerunLeavesTheRecipeAndMakesNoFolder) {
    PrivateTemp temp;
    Recipe r;
    r.edits.push_back(ai_edit("aidenoise", best(false)));
    auto filled = ai_run::fill_ai_results(r, grey_picture(8, 8), ai::AiContext{});
    ASSERT_TRUE(filled) << filled.error();
    EXPECT_EQ(filled->recipe, r);
    EXPECT_TRUE(filled->files.empty());
    // An empty path is how the result says that no folder was made; the next check confirms it on
    // disk.
    EXPECT_TRUE(filled->folder.path().empty());
    EXPECT_EQ(temp.left(), std::vector<std::string>{});
}

// Covers where the new file goes, who may read it, and that only the returned recipe points at it.
TEST(FillAiResults, RerunsIntoAPrivateFolderOfItsOwn) {
    REQUIRE_RUNTIME();
    PrivateTemp temp;
    Models models(true);
    Recipe r;
    r.edits.push_back(ai_edit("aidenoise", best(true)));
    auto filled = ai_run::fill_ai_results(r, grey_picture(40, 30), models.context());
    ASSERT_TRUE(filled) << filled.error();
    ASSERT_EQ(filled->files.size(), 1u);
    const fs::path file = filled->files[0];
    EXPECT_EQ(file.parent_path(), filled->folder.path());
    EXPECT_EQ(filled->folder.path().parent_path(), temp.temp);
    EXPECT_TRUE(filled->folder.path().filename().string().starts_with("vantorel-best-"));
    // The six X's are a mkdtemp-style pattern, so their survival would mean the name was never
    // made unique.
    EXPECT_NE(filled->folder.path().filename().string(), "vantorel-best-XXXXXX");
    // The struct keyword is required because a function named stat hides the type.
    struct stat st {};
    ASSERT_EQ(::stat(filled->folder.path().c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: 0700 is full access for the
    // owner and none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string name = file.filename().string();
    EXPECT_TRUE(name.starts_with("vantorel-best-aidenoise-")) << name;
    EXPECT_TRUE(name.ends_with(".png")) << name;
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(*filled->recipe.edits[0].params.find("result")->as_string(), file.string());
    EXPECT_EQ(*r.edits[0].params.find("result")->as_string(), "/old/result.png") << "the caller's recipe stays";
}

// The denoise edit comes first and can succeed, so its output exists by the time sharpen fails.
// The expected error is sharpen's own, which shows that the run got past denoise.
TEST(FillAiResults, AFailingEditRemovesWhatWasWritten) {
    REQUIRE_RUNTIME();
    PrivateTemp temp;
    Models models(true);
    Recipe r;
    r.edits.push_back(ai_edit("aidenoise", best(true)));
    r.edits.push_back(ai_edit("aisharpen", best(true)));  // a flat picture shows no shake
    auto filled = ai_run::fill_ai_results(r, grey_picture(1, 1), models.context());
    ASSERT_FALSE(filled);
    EXPECT_EQ(filled.error(),
              "No camera shake was found, so the photo stays as it is. To sharpen it anyway, choose Blur: Soft "
              "focus and start with Amount 30.");
    EXPECT_EQ(temp.left(), std::vector<std::string>{});
}

// There is no runtime check because the missing file has to be reported whether or not the runtime
// is installed.
TEST(FillAiResults, AMissingModelFailsAndLeavesNothing) {
    PrivateTemp temp;
    Models empty;
    Recipe r;
    r.edits.push_back(ai_edit("aidenoise", best(true)));
    auto filled = ai_run::fill_ai_results(r, grey_picture(8, 8), empty.context());
    ASSERT_FALSE(filled);
    EXPECT_EQ(filled.error(), "missing model file: scunet_color_real_psnr.onnx");
    EXPECT_EQ(temp.left(), std::vector<std::string>{});
}

class AiExport : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so render can dereference
    // engine_ without checking it.
    void SetUp() override {
        auto made = engine::Engine::new_headless();
        ASSERT_TRUE(made) << made.error().message();
        engine_.emplace(std::move(*made));
    }
    fs::path write_photo(const fs::path& folder) {
        const codecs::Picture p = grey_picture(64, 48);
        ExportOptions o;
        o.format = ExportFormat::Png;
        o.keep_metadata = false;
        const fs::path path = folder / "photo.png";
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
        EXPECT_TRUE(codecs::export_::encode_file(path, p.width, p.height, p.pixels, o, true));
        return path;
    }
    // Runs the export with a cancel flag that stays false and with Collision::Replace, and hands
    // back the written path or the error text.
    std::expected<fs::path, std::string> render(const fs::path& source, const Recipe& recipe, const fs::path& output,
                                                const ExportOptions& options, const ai::AiContext& ai) {
        std::atomic<bool> cancel{false};
        return export_queue::render_photo_to_file(*engine_, source, recipe, output, options, ai, assets_, false, cancel,
                                                  export_queue::Collision::Replace);
    }
    std::optional<engine::Engine> engine_;
    codecs::assets::RenderAssets assets_;
};

// The recipe's old result path is only a marker, so the export depends on running the model again.
// The second half repeats it without a model and expects neither an output nor a temporary file.
TEST_F(AiExport, ABestQualityDenoiseIsRerunAndItsFilesGo) {
    REQUIRE_RUNTIME();
    PrivateTemp temp;
    Models models(true);
    TempDir out;
    const fs::path source = write_photo(out.path());
    Recipe r;
    r.edits.push_back(ai_edit("aidenoise", best(true)));
    ExportOptions o;
    o.format = ExportFormat::Png;
    auto written = render(source, r, out / "denoised.png", o, models.context());
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(fs::is_regular_file(out / "denoised.png"));
    EXPECT_EQ(temp.left(), std::vector<std::string>{});

    Models empty;
    auto missing = render(source, r, out / "missing.png", o, empty.context());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing model file: scunet_color_real_psnr.onnx");
    EXPECT_FALSE(fs::exists(out / "missing.png"));
    // The listing also catches a partial file under some other name; photo.png is there because
    // the source was written to the same folder.
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"denoised.png", "photo.png"}));
    EXPECT_EQ(temp.left(), std::vector<std::string>{});
}

TEST_F(AiExport, AiEnlargeWritesTheRenderTwiceAsLarge) {
    REQUIRE_RUNTIME();
    Models models;
    copy_stand_in("upscale_nearest.onnx", models.dir.path(), "upscale.onnx");
    TempDir out;
    const fs::path source = write_photo(out.path());
    Recipe r;
    // Keeps half the width and the full height, so the 64 x 48 photo renders at 32 x 48 and the
    // enlarged file must be 64 x 96. Ignoring the crop would give 128 x 96.
    r.geometry.crop = {0.0f, 0.0f, 0.5f, 1.0f};
    ExportOptions o;
    o.format = ExportFormat::Png;
    o.ai_enlarge = 2;
    auto written = render(source, r, out / "big.png", o, models.context());
    ASSERT_TRUE(written) << written.error();
    // The size is read back from the decoded file, not from what the export reports.
    auto big = codecs::decode_still(out / "big.png");
    ASSERT_TRUE(big) << big.error().message();
    EXPECT_EQ(big->width, 64u);
    EXPECT_EQ(big->height, 96u);

    Models empty;
    auto missing = render(source, r, out / "missing.png", o, empty.context());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing model file: upscale.onnx");
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string>{"big.png", "photo.png"}));
}

}  // namespace
// Tries the same selection on whole recipes. Skipped edits still count towards positions: with a
// disabled denoise, a light edit and a sharpen, the answer is {2}. A result that is a number and a
// best that is 1 are both refused, so types matter as well as presence.
TEST(AiRun, BestResultEditsAreTheEnabledDenoiseAndSharpenEditsAskingForTheirBest) {
    const auto edit = [](const char* tool, bool enabled, json::Object params) {
        Edit e;
        e.tool = tool;
        e.enabled = enabled;
        e.params = std::move(params);
        return e;
    };
    const json::Object best = json::Object::from_members({{"best", true}, {"result", "ai/denoised.png"}});
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        std::vector<std::size_t> found;
    };
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"denoise", {edit("light", true, {}), edit("aidenoise", true, best)}, {1}},
        {"sharpen", {edit("aisharpen", true, best)}, {0}},
        {"disabled edits are passed over",
         {edit("aidenoise", false, best), edit("light", true, {}), edit("aisharpen", true, best)}, {2}},
        {"both in recipe order", {edit("aisharpen", true, best), edit("aidenoise", true, best)}, {0, 1}},
        {"another tool", {edit("aideblur", true, best)}, {}},
        {"empty result text",
         {edit("aidenoise", true, json::Object::from_members({{"best", true}, {"result", ""}}))}, {}},
        {"result not a text",
         {edit("aidenoise", true, json::Object::from_members({{"best", true}, {"result", 3}}))}, {}},
        {"best false",
         {edit("aidenoise", true, json::Object::from_members({{"best", false}, {"result", "x.png"}}))}, {}},
        {"best not a bool",
         {edit("aidenoise", true, json::Object::from_members({{"best", 1}, {"result", "x.png"}}))}, {}},
        {"no best", {edit("aidenoise", true, json::Object::from_members({{"result", "x.png"}}))}, {}},
    };
    for (const Case& c : cases) {
        Recipe r;
        r.edits = c.edits;
        EXPECT_EQ(ai_run::best_result_edits(r), c.found) << c.name;
    }
}

}  // namespace vantorel::ui
