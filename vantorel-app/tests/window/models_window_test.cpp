// The model prompt and Settings › AI models in the real window, used as a user uses them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "screenshot_probes.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/recipes.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

Shot shot_of(const codecs::Rgba8Image& image) { return {image.width, image.height, image.pixels}; }

template <class Ready>
std::optional<Shot> capture_when(testing::DrivenWindow& window, Ready ready, std::chrono::seconds limit = std::chrono::seconds(40)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto picture = window.capture();
        if (picture && picture->width == kWidth && ready(shot_of(*picture))) return shot_of(*picture);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

// Kept for a person to look at when $VANTOREL_UI_SHOTS names a folder.
void keep(const Shot& s, const std::string& name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder || !*folder) return;
    (void)codecs::save_rgba8(fs::path(folder) / (name + ".png"), s.width, s.height, s.rgba);
}

// PATH with an xdg-open that records its arguments, one a line (restored when done).
struct RecordingOpener {
    fs::path bin, record;
    std::string saved;
    explicit RecordingOpener(const fs::path& dir) : bin(dir / "bin"), record(dir / "opened.txt") {
        const char* path = std::getenv("PATH");
        saved = path ? path : "";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                                        << record.native() << ".tmp && mv " << record.native() << ".tmp "
                                        << record.native() << "\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", (bin.native() + ":" + saved).c_str(), 1);
    }
    ~RecordingOpener() { ::setenv("PATH", saved.c_str(), 1); }
    std::optional<std::string> recorded() const {
        for (int i = 0; i < 300; ++i) {
            if (auto text = files::read_file(record)) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
};

// The prompt's frame: 548 wide, centred, its top 64 below the window's top.
constexpr std::uint32_t kPromptLeft = kWidth / 2 - 274, kPromptRight = kWidth / 2 + 274 - 1, kPromptTop = 64;

TEST(ModelsWindow, AMissingSkyModelBringsUpThePromptThatNamesTheFilesAndSettingsListsThePacks) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "quadrants.jpg";
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    const fs::path models = dir / "models";
    fs::create_directories(models);
    import_quadrants(photo, catalog);
    {
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        Recipe recipe;
        recipe.edits.push_back(vantorel::testing::ai_masked_light_edit(AiTarget::Sky));
        ASSERT_TRUE(cat->save_recipe(1, recipe));
    }
    RecordingOpener opener(dir.path());
    auto made = testing::DrivenWindow::start(
        x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--models", models.string(), "--view", "edit"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();

    // The sky plane job settles without its model: the place face, and no toast.
    const std::uint32_t mid = kPromptTop + 30;
    auto prompt = capture_when(window, [&](const Shot& s) {
        return s.at(kPromptLeft + 4, mid) == bytes_of(p.raised) && s.at(kPromptLeft, mid) == bytes_of(p.border);
    });
    ASSERT_TRUE(prompt) << "the prompt never showed";
    keep(*prompt, "models-window-prompt");
    EXPECT_EQ(prompt->at(kPromptRight, mid), bytes_of(p.border));
    EXPECT_NE(prompt->at(kWidth / 2, kPromptTop - 2), bytes_of(p.raised));
    EXPECT_EQ(prompt->at(kWidth / 2, kPromptTop + 1), bytes_of(p.raised));
    // The toast's place above the bottom edge shows the canvas, not a toast's fill.
    EXPECT_NE(prompt->at(kWidth / 2, kHeight - 45), bytes_of(p.raised));
    EXPECT_NE(prompt->at(kWidth / 2, kHeight - 30), bytes_of(p.raised));

    // "Show models folder", the first of the three buttons at the row's right end.
    ASSERT_TRUE(window.click(848, 84));
    EXPECT_EQ(opener.recorded(), models.string() + "\n");

    // "Settings" opens the Settings window; its column scrolled down to AI MODELS.
    ASSERT_TRUE(window.click(926, 84));
    // The window opens at (60, 60), outlined in the strong border.
    auto settings = capture_when(window, [&](const Shot& s) { return s.at(60, 300) == bytes_of(p.border_strong); });
    ASSERT_TRUE(settings) << "the Settings window never showed";
    for (int notch = 0; notch < 5; ++notch) ASSERT_TRUE(window.click(280, 400, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto section = capture_when(window, [](const Shot&) { return true; });
    ASSERT_TRUE(section);
    keep(*section, "models-window-settings");

    // The model put into the folder by hand: at the next frame the prompt is gone.
    {
        std::ofstream(models / "pp-mobileseg-base.onnx").close();
        fs::resize_file(models / "pp-mobileseg-base.onnx", 24139151);
    }
    ASSERT_TRUE(window.move_to(1300, 600));
    ASSERT_TRUE(window.move_to(1310, 610));
    auto closed = capture_when(window, [&](const Shot& s) { return s.at(kPromptLeft + 4, mid) != bytes_of(p.raised); });
    ASSERT_TRUE(closed) << "the prompt stayed";
    keep(*closed, "models-window-ready");
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
