/*
 * Runs the application inside a UI harness and checks the prompt for missing AI model files: when
 * it opens, what it says, how it is drawn and what closes it. A test opens it by calling
 * missing_model_packs, or by letting a failure toast in status_text turn into it during a frame.
 * Results are read from the App's fields, from the ImGui window and from rendered pixels. The
 * second fixture adds an HTTP server, so a download can finish, stall halfway or be refused. start
 * or start_with has to run first, since the helpers use the harness and App created there.
 */
#include "vantorel/ui/views/model_prompt/model_prompt.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "model_server.hpp"
#include "settings_window.hpp"
#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/recipes.hpp"
#include "vantorel/ui/app/layout.hpp"

namespace vantorel::ui_test {
namespace {

namespace views = ui::views;
namespace store = ui::model_store;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr std::uint32_t kW = 1000, kH = 700;

class ModelPrompt : public FakeOpener {
protected:
    // Builds the harness, then the App on top of it, and runs two frames before a test looks at
    // anything. The raw app pointer is borrowed from framed and is valid only while framed->app
    // lives.
    void start(ui::ViewMode view = ui::ViewMode::Library) {
        auto made = testing::UiHarness::create(kW, kH);
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        framed = std::make_unique<Framed>(*harness, view);
        app = framed->app.get();
        models = app->ai_context.models_dir;
        harness->frames(2);
    }
    ImGuiWindow* prompt() {
        ImGui::SetCurrentContext(harness->gui().context());
        ImGuiWindow* w = ImGui::FindWindowByName(views::kModelPromptWindow);
        // ImGui keeps a window's record after the window stops being submitted, so finding it by
        // name is not enough; Active tells whether it is still being drawn. A closed prompt
        // therefore gives null.
        return w && w->Active ? w : nullptr;
    }
    // Where the prompt's button of that label is, found by hovering along its rows.
    std::optional<ImVec2> button(const char* label) {
        ImGuiWindow* w = prompt();
        if (!w) return std::nullopt;
        // The ID is hashed from the label with the window's own ID as seed, so it matches a button
        // submitted without an extra PushID scope.
        const ImGuiID id = w->GetID(label);
        // The buttons stand at the top of the row, inside the 10-point margin.
        const float y = w->Pos.y + 10 + ImGui::GetFrameHeight() / 2;
        // Probes from the right edge leftwards in 3-pixel steps, about 180 positions for a
        // 548-pixel window, until ImGui reports the wanted ID as hovered. The mouse is left on the
        // button found; with no match the result is empty, which is how tests check that a button
        // is absent.
        for (float x = w->Pos.x + w->Size.x - 4; x > w->Pos.x; x -= 3) {
            harness->move_to(ImVec2(x, y));
            if (GImGui->HoveredId == id) return ImVec2(x, y);
        }
        return std::nullopt;
    }
    ui::ModelPromptFace face() {
        auto f = app->model_prompt_face();
        // The expectation records a failure but does not stop the test, so the empty face returned
        // below keeps callers from dereferencing nothing.
        EXPECT_TRUE(f);
        return f ? *f : ui::ModelPromptFace{};
    }
    // In both themes: the frame 520 wide inside its margins, centred 64 points below the top,
    // filled `raised` and outlined in the colour; kept as `shot` (with "-light").
    void expect_frame(ui::gui::Rgba ui::theme::Palette::*outline, const std::string& shot) {
        for (bool dark : {true, false}) {
            app->dark = dark;
            harness->frames(2);
            const auto& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
            ImGuiWindow* w = prompt();
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->Pos.y, 64.0f);
            // 520 points of content plus a 14-point margin on each side makes 548, so centring in
            // a 1000-wide surface puts the left edge at 226.
            EXPECT_EQ(w->Size.x, 520.0f + 28.0f);
            EXPECT_NEAR(w->Pos.x + w->Size.x / 2, kW / 2.0f, 0.5f);
            const auto left = static_cast<std::uint32_t>(w->Pos.x);
            const auto mid_y = static_cast<std::uint32_t>(w->Pos.y + w->Size.y / 2);
            // Four pixels in is past the outline but still inside the 14-point margin, so no text
            // or button can cover the fill colour there.
            EXPECT_EQ(harness->pixel(left + 4, mid_y), testing::pixel_of(p.raised)) << dark;
            EXPECT_EQ(harness->pixel(left, mid_y), testing::pixel_of(p.*outline)) << dark;
            testing::keep_shot(*harness, dark ? shot : shot + "-light");
        }
        // Puts the dark theme back, because later pixel checks such as the progress bar's compare
        // against the dark palette.
        app->dark = true;
        harness->frames(1);
    }
    // The longest run of pixels of the colour along any row of the prompt.
    int longest_run(ui::gui::Rgba colour) {
        ImGuiWindow* w = prompt();
        const testing::Pixel want = testing::pixel_of(colour);
        int best = 0;
        for (auto y = static_cast<std::uint32_t>(w->Pos.y); y < w->Pos.y + w->Size.y; ++y) {
            int run = 0;
            for (auto x = static_cast<std::uint32_t>(w->Pos.x); x < w->Pos.x + w->Size.x; ++x) {
                run = harness->pixel(x, y) == want ? run + 1 : 0;
                best = std::max(best, run);
            }
        }
        return best;
    }
    template <class Done>
    bool frames_until(Done done) {
        return harness_frames_until(*harness, done);
    }
    // The App goes before the harness it was built on, and both go before the base fixture cleans
    // up.
    void TearDown() override {
        framed.reset();
        harness.reset();
        FakeOpener::TearDown();
    }

    std::unique_ptr<testing::UiHarness> harness;
    std::unique_ptr<Framed> framed;
    ui::App* app = nullptr;
    // Kept as a copy of the path, so a test can still look into the folder after the App has been
    // destroyed.
    fs::path models;
};

TEST_F(ModelPrompt, AShippedFolderIsOfferedNothingAndTheToastStays) {
    start();
    // An empty file named BUNDLED is enough to mark the folder as shipped; missing_model_packs
    // then returns false although upscale.onnx is absent.
    put_sized(models / "BUNDLED", 0);
    const std::string_view files[] = {"upscale.onnx"};
    EXPECT_FALSE(app->missing_model_packs(files, "Enlarging"));
    app->status_text = "missing model file: upscale.onnx";
    harness->frames(2);
    EXPECT_FALSE(app->model_prompt);
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(app->status_text, "missing model file: upscale.onnx");
}

TEST_F(ModelPrompt, WhereThisBuildCannotDownloadItNamesTheFilesToPutIntoTheFolder) {
    start();
    // Only one file is asked for, yet the prompt lists four: the offer covers the whole pack that
    // contains the missing file.
    const std::string_view face_detect[] = {"face-detect.onnx"};
    ASSERT_TRUE(app->missing_model_packs(face_detect, "Grouping people"));
    harness->frames(2);
    ASSERT_NE(prompt(), nullptr);
    const ui::ModelPromptFace f = face();
    EXPECT_EQ(f.message, "Grouping people needs 97 MB of AI model files that this build cannot download.");
    EXPECT_EQ(f.files_to_place, "Put face-detect.onnx, face-landmarks.onnx, face-embed.onnx and face-parsing.onnx "
                                "into the models folder; it then runs on this computer.");
    EXPECT_EQ(f.folder, models.string());
    EXPECT_FALSE(f.busy);
    EXPECT_FALSE(button("Download"));
    EXPECT_TRUE(button("Settings"));
    EXPECT_TRUE(button("\u00D7"));
    expect_frame(&ui::theme::Palette::border, "model-prompt-place");

    // "Show models folder" makes the folder and hands it over as one argument.
    install();
    // Checked before the click, so that the directory found afterwards must have been made by the
    // button.
    EXPECT_FALSE(fs::exists(models));
    const auto show = button("Show models folder");
    ASSERT_TRUE(show);
    harness->click(*show);
    EXPECT_TRUE(fs::is_directory(models));
    EXPECT_EQ(recorded(), models.string() + "\n");
    harness->click(*button("Settings"));
    EXPECT_TRUE(app->settings_window_open);
    EXPECT_TRUE(app->model_prompt);
    harness->click(*button("\u00D7"));
    EXPECT_FALSE(app->model_prompt);
    // The click has already cleared model_prompt; another frame is run before checking that the
    // window is no longer active.
    harness->frames(1);
    EXPECT_EQ(prompt(), nullptr);
}

TEST_F(ModelPrompt, AMissingModelToastBecomesThePromptUnlessNoPackNeedsIt) {
    start();
    struct Case {
        const char* toast;
        bool installed;  // upscale.onnx put into the folder first
        bool prompts;
    };
    // The second toast has the file name inside a longer sentence, the third names a file no pack
    // has, and the fourth names one that is already in the folder. The last three toasts must stay
    // as they are.
    const Case cases[] = {
        {"missing model file: upscale.onnx", false, true},
        {"Enlarge failed (missing model file: upscale.onnx).", false, true},
        {"missing model file: nothing-of-ours.onnx", false, false},
        {"missing model file: upscale.onnx", true, false},
        {"Something else failed", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        // Each case starts without a prompt and without a models folder, so neither an earlier
        // prompt nor an installed file carries over.
        app->model_prompt.reset();
        fs::remove_all(models);
        if (c.installed) put_sized(models / "upscale.onnx", 4871181);
        app->status_text = c.toast;
        harness->frames(1);
        EXPECT_EQ(app->model_prompt.has_value(), c.prompts);
        EXPECT_EQ(app->status_text, c.prompts ? "" : c.toast);
        if (!c.prompts) continue;
        EXPECT_EQ(app->model_prompt->packs, std::vector<std::string>{"upscale"});
        const ui::ModelPromptFace f = face();
        // A toast carries no feature name from a caller, so the sentence starts with the pack's
        // own name. Sizes use decimal megabytes: 4871181 bytes is 4.87 million, shown as 4.9 MB.
        EXPECT_EQ(f.message, "The Enlarge AI model needs 4.9 MB of AI model files that this build cannot download.");
        EXPECT_EQ(f.files_to_place, "Put upscale.onnx into the models folder; it then runs on this computer.");
    }
}

TEST_F(ModelPrompt, FilesPutIntoTheFolderCloseItWithTheReadySentenceAndTheSkyPlaneStartsAgain) {
    start(ui::ViewMode::Edit);
    // The edit is added only once a picture is shown, so there is something for the sky plane to
    // be worked out from.
    ASSERT_TRUE(frames_until([&] { return app->shown_picture.has_value(); }));
    app->recipe.edits.push_back(vantorel::testing::ai_masked_light_edit(AiTarget::Sky));
    app->edit_changed("Light");
    // The sky plane fails for want of its model; its toast becomes the prompt.
    ASSERT_TRUE(frames_until([&] { return app->model_prompt.has_value(); }));
    EXPECT_EQ(app->status_text, "");
    EXPECT_EQ(app->ai_failed, std::set<AiTarget>{AiTarget::Sky});
    EXPECT_EQ(app->model_prompt->feature, "The Sky and scene AI model");
    EXPECT_EQ(face().message, "The Sky and scene AI model needs 24 MB of AI model files that this build cannot download.");
    testing::keep_shot(*harness, "model-prompt-sky");

    // Nothing but the file's arrival happens here. Within one frame the prompt closes, the failed
    // mark for Sky is dropped and the plane is in flight again, without another edit.
    put_sized(models / "pp-mobileseg-base.onnx", 24139151);
    harness->frames(1);
    EXPECT_FALSE(app->model_prompt);
    EXPECT_EQ(app->status_text, "The Sky and scene AI model is ready. It runs on this computer.");
    EXPECT_TRUE(app->ai_failed.empty());
    EXPECT_TRUE(app->ai_in_flight.contains(AiTarget::Sky));
    EXPECT_EQ(prompt(), nullptr);
}

// A store on the built-in table whose upscale file a test server holds.
class DownloadPrompt : public ModelPrompt {
protected:
    // An empty host means the local test server. stall is the number of body bytes after which a
    // reply stops; nullopt lets it run to the end. start comes first because the store is replaced
    // inside an existing App.
    void start_with(std::string host, std::optional<std::uint64_t> stall) {
        start();
        stall_ = stall;
        host_ = host.empty() ? server.origin() : host;
        // Gives the table entry the digest of the test bytes, so what the server sends agrees with
        // what the pack lists.
        copy.file("upscale.onnx").sha256 = model.digest;
        store::Source source;
        source.host = host_;
        source.packs = copy.packs;
        app->model_store = store::ModelStore(source);
    }
    TestModel model{payload(4871181), "upscale.onnx", "realesr-general-x4v3.onnx"};
    BuiltInCopy copy{std::string(64, 'a')};
    std::optional<std::uint64_t> stall_;
    // Declared after model and stall_, which its handler reads, so it is destroyed before them.
    // Any target other than the model's gets a 404.
    testing::HttpServer server{[this](const HttpRequest& r) {
        HttpReply reply = r.target == model.target() ? serve_with_ranges(model.bytes, r) : answer(404, "");
        reply.stall_after = stall_;
        return reply;
    }};
    std::string host_;
};

TEST_F(DownloadPrompt, DownloadShowsTheBarAndXWhileBusyKeepsTheDownload) {
    // The reply stalls after 4871181 / 2 = 2435590 bytes, which holds the transfer at a known
    // point for the checks below.
    start_with("", 4871181 / 2);
    const std::string_view files[] = {"upscale.onnx"};
    ASSERT_TRUE(app->missing_model_packs(files, "Enlarging"));
    harness->frames(2);
    EXPECT_EQ(face().message, "Enlarging needs a 4.9 MB download. It then runs on this computer.");
    EXPECT_FALSE(face().files_to_place);
    expect_frame(&ui::theme::Palette::border, "model-prompt-download");
    const auto download = button("Download");
    ASSERT_TRUE(download);
    harness->click(*download);
    // Uses the same integer division as the stall, giving just under 0.5, so the fraction can be
    // compared exactly.
    const float half = static_cast<float>(4871181 / 2) / 4871181.0f;
    ASSERT_TRUE(frames_until([&] { return face().fraction == half; }));
    EXPECT_TRUE(face().busy);
    harness->frames(2);
    EXPECT_FALSE(button("Download"));
    // The full bar is 300 pixels wide, so about 150 should be filled; the tolerance covers
    // rounding at its end.
    EXPECT_NEAR(longest_run(ui::theme::dark_palette().accent), 300 * half, 1.5);
    testing::keep_shot(*harness, "model-prompt-busy");
    harness->click(*button("\u00D7"));
    EXPECT_FALSE(app->model_prompt);
    // Asking again while the transfer is still running reopens the prompt on that same transfer,
    // already busy and at the same fraction, instead of offering a new download.
    ASSERT_TRUE(app->missing_model_packs(files, "Enlarging"));
    const ui::ModelPromptFace again = face();
    EXPECT_TRUE(again.busy);
    EXPECT_EQ(again.fraction, half);
    // The App goes mid-transfer: the worker stops at once and keeps what arrived.
    const auto began = Clock::now();
    // From here app dangles, so the last checks use only the clock and the copied folder path. The
    // server is still stalled, so the time limit shows that shutdown does not wait for the rest.
    framed->app.reset();
    EXPECT_LT(Clock::now() - began, 2s);
    EXPECT_EQ(fs::file_size(models / "upscale.onnx.part"), 4871181u / 2);
}

TEST_F(DownloadPrompt, AFailureShowsItsTextInARedOutlineAndTryAgain) {
    // The scheme alone makes the fetch fail, so the failure can be tested without a server. The
    // address in the message is this host followed by the file's remote name, which differs from
    // the local upscale.onnx.
    start_with("ftp://models.example", std::nullopt);
    const std::string_view files[] = {"upscale.onnx"};
    ASSERT_TRUE(app->missing_model_packs(files, "Enlarging"));
    harness->frames(2);
    harness->click(*button("Download"));
    ASSERT_TRUE(frames_until([&] { return face().failure.has_value(); }));
    EXPECT_EQ(face().failure,
              "Only https addresses are fetched: ftp://models.example/owner/pack/resolve/main/realesr-general-x4v3.onnx");
    EXPECT_FALSE(face().busy);
    // The failure is told inside the prompt only; no toast repeats it.
    EXPECT_EQ(app->status_text, "");
    expect_frame(&ui::theme::Palette::red, "model-prompt-failed");
    EXPECT_TRUE(button("Try again"));
    EXPECT_FALSE(button("Download"));
}

TEST_F(DownloadPrompt, ADownloadedPackClosesThePromptWithTheReadySentence) {
    start_with("", std::nullopt);
    const std::string_view files[] = {"upscale.onnx"};
    ASSERT_TRUE(app->missing_model_packs(files, "Enlarging"));
    harness->frames(2);
    harness->click(*button("Download"));
    // No click closes the prompt here; it goes by itself once the pack is complete, and the file
    // must then equal the served bytes.
    ASSERT_TRUE(frames_until([&] { return !app->model_prompt; }));
    EXPECT_EQ(app->status_text, "The Enlarge AI model is ready. It runs on this computer.");
    EXPECT_EQ(read_file(models / "upscale.onnx"), model.bytes);
}

}  // namespace
}  // namespace vantorel::ui_test
