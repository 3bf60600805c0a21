// The AI tools' run row and their runs on a worker: which picture each tool runs on, where the
// result goes and how it joins the edit, and every failure in words.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "rendered_photo.hpp"
#include "ui_shots.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/ui/views/edit/ai_run_section.hpp"
#include "vantorel/ui/views/masks/ai_run_row.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
using ui::ai_run::RunRowFace;

// A run in progress wins over an existing result: the button says "Working…" and nothing is
// selected or hinted, whatever the tool. Only when idle do the words depend on the tool, with
// erase having its own.
TEST(RunRowFace, TextsSelectionAndHintsByToolResultAndRun) {
    struct Case {
        std::string tool;
        bool has_result, running;
        RunRowFace want;
    };
    const Case cases[] = {
        {"erase", false, false, {"Erase", false, "Paint over what to remove, then Erase"}},
        {"erase", true, false, {"Erase again", true, ""}},
        {"erase", false, true, {"Working…", false, ""}},
        {"erase", true, true, {"Working…", false, ""}},
        {"aidenoise", false, false, {"Run on this photo", false, "Not run yet"}},
        {"aidenoise", true, false, {"Run again", true, ""}},
        {"restore", false, true, {"Working…", false, ""}},
        {"aisharpen", true, true, {"Working…", false, ""}},
        {"aisharpen", false, false, {"Run on this photo", false, "Not run yet"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::ai_run::run_row_face(c.tool, c.has_result, c.running), c.want)
            << c.tool << " result " << c.has_result << " running " << c.running;
}

// The size an 8- or 16-bit PNG's header gives; none for another file.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const fs::path& path) {
    // The first 24 bytes suffice: an 8-byte signature, the 4-byte length and 4-byte type of the
    // IHDR chunk, then width at 16 and height at 20. A shorter file fails the read and gives none.
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(24);
    if (!in.read(reinterpret_cast<char*>(head.data()), 24) || head[1] != 'P' || head[12] != 'I') return std::nullopt;
    // PNG stores numbers with the high byte first. Each byte is widened before its shift; 0, 0,
    // 11, 184 gives 11 * 256 + 184 = 3000.
    const auto be = [&](int at) {
        return std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 | std::uint32_t(head[at + 2]) << 8 |
               std::uint32_t(head[at + 3]);
    };
    return std::pair{be(16), be(20)};
}

// A photo of the given size open in the edit view, its picture loaded, then frames drawing only
// the run row of one tool in a window of its own at the top left.
struct RunApp : RenderedPhoto {
    // Read again on each frame, so a test may change it between frames to draw another tool's row.
    std::string row_tool = "aidenoise";

    RunApp(testing::UiHarness& h, std::uint32_t w, std::uint32_t hgt)
        : RenderedPhoto(h, "p.jpg", [w, hgt](const fs::path& path) { testing::write_jpeg(path, w, hgt); }) {
        // The body captures this, so the object must stay in place and outlive every frame the
        // harness draws.
        h.set_body([this](ui::gui::Gui&) { draw_row(); });
        // The folder has to exist before put_denoise copies into it; left empty, it gives the
        // missing-model case.
        fs::create_directories(models());
    }
    fs::path models() const { return lib.dir / "models"; }
    fs::path results() const { return lib.catalog.parent_path() / "ai-results"; }
    // canonical resolves symbolic links and throws when the file does not exist, so it is only
    // good while the photo is in place.
    fs::path photo_file() const { return fs::canonical(lib.photos / "p.jpg"); }
    // Kept out of the constructor so that a test gets a missing model simply by not calling it.
    void put_denoise() const { testing::copy_stand_in("tiles_image.onnx", models(), "scunet_color_real_psnr.onnx"); }

    // Before a first run the recipe has no edit for the tool, so its default params stand in and
    // the row can still be drawn.
    json::Object params_of(std::string_view tool) const {
        const auto it = std::ranges::find(app->recipe.edits, tool, &Edit::tool);
        return it == app->recipe.edits.end() ? vantorel::tools::default_params(tool) : it->params;
    }
    void draw_row() {
        // The fixed corner and size tie in with click_row, whose point (14, 14) must land on the
        // button. Moving the window or adding decoration would make clicks miss.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 40));
        ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::ai_run::erase_section(*app, row_tool, params_of(row_tool), ui::theme::dark_palette());
        ImGui::End();
    }
    void click_row() { harness.click(ImVec2(14, 14)); }
    // Drains until no run is in flight (a full-size run takes a while); no frame runs, so a
    // missing-model toast is not yet turned into the download offer.
    bool runs_done() {
        // A steady clock keeps the 60-second limit unaffected by changes to the system time.
        // Running out returns false, so callers must assert on the answer before reading results.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            // Worker answers reach the app only through this drain, so the set of running tools is
            // looked at after it, not before.
            ui::actions::drain_jobs(*app, harness.gui());
            if (app->ai_tools_running.empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // An absent result and one that is not text both come back as an empty string. The text is
    // returned by value because params is a local copy.
    std::string result_of(std::string_view tool) const {
        const json::Object params = params_of(tool);
        const json::Value* v = params.find("result");
        return v && v->as_string() ? *v->as_string() : std::string();
    }
};

// Follows one run from click to edit. The photo is wider than the loaded 2560-pixel preview, so a
// 3000 x 2000 result can only have come from the file.
TEST(AiToolRun, DenoiseRunsOnTheFullSizePhotoAndItsEditTakesTheResult) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    RunApp r(harness, 3000, 2000);
    ASSERT_EQ(r.app->shown_picture->second->width, 2560u) << "the loaded picture is the preview";
    r.put_denoise();
    r.click_row();
    EXPECT_TRUE(r.app->ai_tools_running.contains("aidenoise"));
    EXPECT_EQ(r.app->busy_text, "Running the AI model on this photo…");
    // The click changed the state; another frame is needed for the row to show it in the shot.
    harness.frames(1);
    testing::keep_shot(harness, "ai_run_row_working");
    // A click while it runs starts nothing more.
    const std::size_t workers = r.app->ai_tools_running.size();
    r.click_row();
    EXPECT_EQ(r.app->ai_tools_running.size(), workers);
    ASSERT_TRUE(r.runs_done());
    // A failed run also counts as done, so an empty status is required before the result is read.
    ASSERT_EQ(r.app->status_text, "");
    EXPECT_EQ(r.app->busy_text, "");

    const fs::path result(r.result_of("aidenoise"));
    EXPECT_EQ(result.parent_path(), r.results());
    // The name starts with the open photo's id and the tool, followed by thirteen digits.
    EXPECT_TRUE(std::regex_match(result.filename().string(),
                                 std::regex(std::to_string(*r.app->open_photo_id) + "-aidenoise-[0-9]{13}\\.png")))
        << result;
    EXPECT_EQ(png_size(result), (std::pair<std::uint32_t, std::uint32_t>{3000, 2000}));
    const json::Object params = r.params_of("aidenoise");
    ASSERT_TRUE(params.find("amount") && params.find("amount")->as_number());
    EXPECT_EQ(params.find("amount")->as_number()->to_f64(), 100.0);
    const auto edit = std::ranges::find(r.app->recipe.edits, "aidenoise", &Edit::tool);
    EXPECT_TRUE(edit->enabled);
    harness.frames(2);
    testing::keep_shot(harness, "ai_run_row_result");
}

// The result's size tells which picture was used: 300 x 200 is the file on disk, 600 x 400 the one
// already loaded. Denoise must read the file and restore must take the loaded picture.
TEST(AiToolRun, EachToolRunsOnThePictureItShouldAndAFileThatDoesNotDecodeFallsBack) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    RunApp r(harness, 600, 400);
    r.put_denoise();
    // The file on disk now differs from the loaded 600 x 400 picture.
    testing::write_jpeg(r.photo_file(), 300, 200);
    struct Case {
        std::string tool;
        json::Object params;
        std::pair<std::uint32_t, std::uint32_t> size;
    };
    json::Object no_colour = vantorel::tools::default_params("restore");
    // With colouring off, restore is expected to finish here although only the denoise model has
    // been put in the folder.
    no_colour.insert_or_assign("colorize", false);
    const Case cases[] = {
        {"aidenoise", vantorel::tools::default_params("aidenoise"), {300, 200}},
        {"restore", no_colour, {600, 400}},
    };
    for (const Case& c : cases) {
        r.app->run_ai_model(c.tool, c.params);
        ASSERT_TRUE(r.runs_done()) << c.tool;
        ASSERT_EQ(r.app->status_text, "") << c.tool;
        EXPECT_EQ(png_size(r.result_of(c.tool)), c.size) << c.tool;
    }
    // Truncating leaves a file that exists but cannot be decoded, which forces the fallback to the
    // loaded picture. The previous denoise result was 300 x 200, so finding 600 x 400 also proves
    // that a new result replaced it.
    std::ofstream(r.photo_file(), std::ios::trunc) << "not a picture";
    r.app->run_ai_model("aidenoise", r.params_of("aidenoise"));
    ASSERT_TRUE(r.runs_done());
    ASSERT_EQ(r.app->status_text, "");
    EXPECT_EQ(png_size(r.result_of("aidenoise")), (std::pair<std::uint32_t, std::uint32_t>{600, 400}));
}

TEST(AiToolRun, WithoutAPictureOrAModelTheRunSaysWhy) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    RunApp r(harness, 600, 400);
    // An edit with an earlier result is put in first, to show that a failed run leaves that result
    // alone.
    Edit earlier = Edit::new_("aidenoise", vantorel::tools::default_params("aidenoise"));
    earlier.params.insert_or_assign("result", "ai-results/1-aidenoise-5.png");
    r.app->recipe.edits.push_back(earlier);
    r.click_row();
    ASSERT_TRUE(r.runs_done());
    // Has to be checked before model_prompt_face is called below, since that call takes the
    // message out of the status text.
    EXPECT_EQ(r.app->status_text, "AI run failed: missing model file: scunet_color_real_psnr.onnx");
    EXPECT_EQ(r.result_of("aidenoise"), "ai-results/1-aidenoise-5.png");
    EXPECT_EQ(r.app->busy_text, "");
    // The missing-model offer takes the toast up.
    EXPECT_TRUE(r.app->model_prompt_face().has_value());
    EXPECT_EQ(r.app->status_text, "");
    r.app->model_prompt.reset();

    r.app->status_text.clear();
    // With no loaded picture the click is answered at once: the message is there without draining
    // and no run is recorded.
    r.app->shown_picture.reset();
    r.click_row();
    EXPECT_EQ(r.app->status_text, "Open a photo first.");
    EXPECT_TRUE(r.app->ai_tools_running.empty());
    EXPECT_EQ(r.app->busy_text, "");
}

TEST(AiToolRun, TwoToolsRunAtOnceEachWorkingUntilItsOwnResult) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    RunApp r(harness, 600, 400);
    // Works the button text out from the app's current state, so the checks need no frame between
    // them.
    const auto face = [&](std::string_view tool) {
        const auto s = ui::ai_run::run_state(*r.app, tool, r.params_of(tool));
        return ui::ai_run::run_row_face(tool, s.has_result, s.running).button;
    };
    // Marks both tools as running by hand, with no worker behind them, so the test decides when
    // each one ends.
    r.app->ai_tools_running = {"aidenoise", "aisharpen"};
    EXPECT_EQ(face("aidenoise"), "Working…");
    EXPECT_EQ(face("aisharpen"), "Working…");
    // Sends the answer through the same job queue that is drained for real runs. Only sharpen's
    // entry may go, and denoise must still read "Working…".
    r.app->job_sender().send(ui::job::AiResult{"aisharpen", ui::job::AiResultFile{*r.app->open_photo_id, "s.png"}});
    ASSERT_TRUE(drain_until(*r.app, harness.gui(), [&] { return !r.app->ai_tools_running.contains("aisharpen"); }));
    EXPECT_EQ(face("aisharpen"), "Run again");
    EXPECT_EQ(face("aidenoise"), "Working…");
    // Denoise has no worker and would never finish, so its entry must go before the real starts or
    // runs_done would wait out its limit.
    r.app->ai_tools_running.clear();

    // Two real starts: both in flight at once, each ending with its own answer.
    r.app->run_ai_model("aidenoise", vantorel::tools::default_params("aidenoise"));
    r.app->run_ai_model("restore", vantorel::tools::default_params("restore"));
    // Compared before anything is drained, so neither entry can have been taken out yet, however
    // quickly a worker ends.
    EXPECT_EQ(r.app->ai_tools_running, (std::set<std::string>{"aidenoise", "restore"}));
    ASSERT_TRUE(r.runs_done());
    // No model was installed. Only the common start of the message is compared, so the check does
    // not depend on which run answers last.
    EXPECT_TRUE(r.app->status_text.starts_with("AI run failed: missing model file: ")) << r.app->status_text;
}

}  // namespace
}  // namespace vantorel::ui_test
