// The video player bar of the edit view in the real window: play, scrub and pause a clip.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/testing/clips.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/app/layout.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// The bar's row: 34 points right above the 88-point filmstrip.
constexpr int kBarY = static_cast<int>(kHeight) - 88 - 17;
constexpr int kPlayX = static_cast<int>(ui::views::kEditLeftWidth) + 12 + 15;
constexpr int kCanvasX = 248 + (1440 - 248 - 304) / 2, kCanvasY = 420;

// The sum of differences of the canvas's middle region between two pictures.
long canvas_change(const Shot& a, const Shot& b) {
    long d = 0;
    for (int y = kCanvasY - 100; y < kCanvasY + 100; y += 4)
        for (int x = kCanvasX - 140; x < kCanvasX + 140; x += 4)
            for (int c = 0; c < 3; ++c) d += std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
    return d;
}

TEST(VideoPlayerWindow, PlayChangesTheFramesDragScrubsAndPauseStops) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    if (!testing::ffmpeg_program() || !testing::ffprobe_program()) GTEST_SKIP() << "ffmpeg is not installed";
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    ASSERT_EQ(testing::make_clip(clip, {"testsrc2=size=320x240:rate=25", 4.0}), "");
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), clip.string()});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();

    // The bar with its fill beside the info text, and the clip's frame in the canvas.
    auto paused = capture_when(window, [&](const codecs::Rgba8Image& i) {
        const Shot s = shot_of(i);
        return i.width == kWidth && s.at(252, kBarY) == bytes_of(p.bar) && s.at(kCanvasX, kCanvasY) != bytes_of(p.canvas);
    });
    ASSERT_TRUE(paused) << "the edit view never showed the video bar";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const Shot before = shot_of(*window.capture());

    ASSERT_TRUE(window.click(kPlayX, kBarY));
    // Frames change while playing: the canvas leaves the paused frame, then changes again (the clip
    // is 4 s long, so a loaded machine still sees several frames).
    auto a = capture_when(window, [&](const codecs::Rgba8Image& i) { return canvas_change(before, shot_of(i)) > 0; });
    ASSERT_TRUE(a) << "playing never showed another frame";
    auto b = capture_when(window, [&](const codecs::Rgba8Image& i) { return canvas_change(shot_of(*a), shot_of(i)) > 0; });
    EXPECT_TRUE(b) << "playback shows new frames";
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS")) {
        (void)codecs::save_rgba8(fs::path(keep) / "video_window_playing.png", a->width, a->height, a->pixels);
    }

    // Pause where Play was: the picture then stays.
    ASSERT_TRUE(window.click(kPlayX, kBarY));
    // The sharp frame of the paused position may still be on its way: two pictures 600 ms apart
    // are awaited that show the same frame.
    std::optional<codecs::Rgba8Image> c, d;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        c = std::move(d);
        d.reset();
        if (auto got = window.capture()) d = std::move(*got);
    } while (std::chrono::steady_clock::now() < until && (!c || !d || canvas_change(shot_of(*c), shot_of(*d)) != 0));
    ASSERT_TRUE(c && d);
    EXPECT_EQ(canvas_change(shot_of(*c), shot_of(*d)), 0) << "paused: the frame holds";

    // A drag along the slider shows another frame.
    ASSERT_TRUE(window.drag(420, kBarY, 1000, kBarY, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto e = window.capture();
    ASSERT_TRUE(e);
    EXPECT_GT(canvas_change(shot_of(*d), shot_of(*e)), 0) << "scrubbing shows the frame at the new position";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
