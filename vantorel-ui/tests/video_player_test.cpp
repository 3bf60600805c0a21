/*
 * Checks video playback in the edit view, from plain arithmetic to a rendered window. Size, label
 * and pacing functions are tested with numbers alone; then frame requests and the playback thread
 * decode short generated clips; last, the bar is clicked and dragged in a real app. Decoded frames
 * travel as job messages through a channel, and draining it makes the newest one the shown picture
 * and marks the preview for rendering. Two shared atomic flags steer the workers: one ends a
 * playback, the other says that a frame request is still running. Tests that need ffmpeg or a
 * window are skipped without them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "vantorel/catalog/import.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/clips.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/channel.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"
#include "vantorel/ui/views/edit/video_player.hpp"
#include "ui_shots.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace video = codecs::video;
namespace vp = ui::video_ui;
using Clock = ui::PlayerClock;
using namespace std::chrono_literals;

video::VideoInfo info_of(std::uint32_t w, std::uint32_t h, double fps = 30, double duration = 10) {
    video::VideoInfo info;
    info.width = w;
    info.height = h;
    info.frame_rate = fps;
    info.duration = duration;
    return info;
}

// The long side is cut to 1280 and the other side follows: 1281x721 gives 721 * 1280 / 1281 =
// 720.4, so 720. Smaller videos are not enlarged, a portrait one is measured by its height, and an
// unknown size of 0x0 becomes 2x2 so that no empty frame size comes out.
TEST(VideoPlayerText, PlaybackSizeKeepsTheLongSideAt1280) {
    struct Case {
        std::uint32_t w, h, want_w, want_h;
    };
    const Case cases[] = {{3840, 2160, 1280, 720}, {1000, 562, 1000, 562}, {1281, 721, 1280, 720},
                          {0, 0, 2, 2},           {720, 1280, 720, 1280}, {1280, 720, 1280, 720}};
    for (const Case& c : cases) {
        const auto [w, h] = vp::playback_size(info_of(c.w, c.h));
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
}

// Times are cut down to whole seconds, so 5.99 still shows 0:05, and a negative position shows as
// zero. Minutes do not roll over into hours: 3725 seconds is 62:05. The frame rate is rounded
// instead, 29.97 to 30.
TEST(VideoPlayerText, TimeAndInfoLabels) {
    struct Case {
        double position, duration;
        const char* want;
    };
    const Case cases[] = {{5.0, 63.0, "0:05 / 1:03"}, {5.99, 63.7, "0:05 / 1:03"}, {0, 3725, "0:00 / 62:05"},
                          {0, 0, "0:00 / 0:00"},      {-1, 2.0, "0:00 / 0:02"}};
    for (const Case& c : cases) EXPECT_EQ(vp::time_label(c.position, c.duration), c.want);
    EXPECT_EQ(vp::info_label(info_of(1920, 1080, 29.97)), "1920\u00d71080 \u00b7 30 fps");
    EXPECT_EQ(vp::info_label(info_of(320, 240, 25)), "320\u00d7240 \u00b7 25 fps");
}

TEST(VideoPlayerText, PacingDropRuleAndRestart) {
    const auto t0 = Clock::time_point{} + 10s;
    // A frame is due at the start plus its index divided by the rate, so frame 25 at 10 fps comes
    // 2.5 seconds in. Counting from the start keeps rounding errors from adding up over a long
    // clip.
    EXPECT_EQ(vp::due_time(t0, 0, 10), t0);
    EXPECT_EQ(vp::due_time(t0, 25, 10), t0 + 2500ms);
    const auto d = vp::due_time(t0, 30, 29.97) - t0;
    // 30 / 29.97 is 1.001001 seconds; the tolerance covers rounding to clock ticks.
    EXPECT_NEAR(std::chrono::duration<double>(d).count(), 30 / 29.97, 1e-6);
    // Lateness begins above 80 ms, not at it, and a frame ahead of its time is not late.
    EXPECT_TRUE(vp::is_late(t0 + 81ms, t0));
    EXPECT_FALSE(vp::is_late(t0 + 80ms, t0));
    EXPECT_FALSE(vp::is_late(t0 - 5ms, t0));
    struct Case {
        double position, duration, want;
    };
    // Pressing play at the very end starts over: 0.04 seconds before the end goes back to 0, while
    // 0.1 seconds before it still plays on from there.
    const Case cases[] = {{2.96, 3.0, 0.0}, {3.0, 3.0, 0.0}, {2.9, 3.0, 2.9}, {0.3, 3.0, 0.3}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(vp::play_start(c.position, c.duration), c.want) << c.position;
    // An unknown or negative duration still gives the slider a range that is not empty.
    EXPECT_DOUBLE_EQ(vp::slider_end(0), 0.01);
    EXPECT_DOUBLE_EQ(vp::slider_end(-3), 0.01);
    EXPECT_DOUBLE_EQ(vp::slider_end(3), 3);
}

// A script standing in for ffprobe: it sleeps longer than the probe's limit.
fs::path sleeping_probe(const fs::path& dir) {
    const fs::path script = dir / "ffprobe";
    // exec replaces the shell by sleep, so killing the started process ends the sleep itself and
    // leaves no child behind. The stream is a temporary and so already closed when the script is
    // run; Linux refuses to run a file that is open for writing.
    std::ofstream(script) << "#!/bin/sh\nexec sleep 30\n";
    ::chmod(script.c_str(), 0755);
    return script;
}

TEST(VideoProbe, ProbeThatTakesTooLongIsKilledAtTheLimit) {
    testing::TempDir dir{"vantorel-probe"};
    std::ofstream(dir / "a.mp4") << "x";
    // Just the probe program is set; the other tool stays empty because probing does not need it.
    video::Tools tools{std::nullopt, sleeping_probe(dir.path())};
    const auto start = Clock::now();
    auto info = video::probe(dir / "a.mp4", tools, 300ms);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message(), "unsupported format: the video could not be read in time");
    // The lower bound is the limit passed in, so the probe did wait; the upper one lies far below
    // the script's 30 seconds, so it was ended and not waited out.
    EXPECT_GE(took, 0.3);
    EXPECT_LT(took, 3.0);
}

// Gives each test a temporary folder and the found tools, and makes clips on demand. Clips are
// generated, so their size, rate and length are known exactly to the tests.
class VideoClips : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from this function alone; a derived SetUp has to ask IsSkipped itself
        // before going on.
        if (!testing::ffmpeg_program() || !testing::ffprobe_program()) GTEST_SKIP() << "ffmpeg is not installed";
        tools = {testing::ffmpeg_program(), testing::ffprobe_program()};
    }
    fs::path clip(const std::string& name, const testing::ClipSpec& spec) {
        const fs::path path = dir / name;
        // make_clip returns an error text, empty on success, so a failure prints its reason.
        EXPECT_EQ(testing::make_clip(path, spec), "");
        return path;
    }
    testing::TempDir dir{"vantorel-player"};
    video::Tools tools;
};

// The messages received until the channel has been quiet for `quiet`, with their arrival times.
struct Arrival {
    ui::JobMsg msg;
    Clock::time_point at;
};
// Ends after `quiet` without a message, or after `most` in total even if messages keep coming. An
// empty channel therefore costs one `quiet` period.
std::vector<Arrival> collect(ui::JobReceiver& rx, std::chrono::milliseconds quiet, std::chrono::seconds most = 10s,
                             std::chrono::milliseconds hold = 0ms) {
    std::vector<Arrival> got;
    auto last = Clock::now();
    const auto end = last + most;
    while (Clock::now() < end && Clock::now() - last < quiet) {
        if (auto m = rx.try_recv()) {
            got.push_back({std::move(*m), Clock::now()});
            // Each message restarts the quiet period, so `quiet` must be longer than the longest
            // expected gap between frames.
            last = Clock::now();
            if (hold > 0ms) std::this_thread::sleep_for(hold);
        } else {
            // try_recv does not block; the short sleep avoids a busy loop and makes an arrival
            // time at most slightly late, never early.
            std::this_thread::sleep_for(1ms);
        }
    }
    return got;
}

TEST_F(VideoClips, SingleFramesGoAsFrameWhenLightAndLoadedWhenSharp) {
    const fs::path path = clip("c.mp4", {"testsrc=size=320x240:rate=10", 1.0});
    for (const bool light : {true, false}) {
        auto [tx, rx] = ui::channel<ui::JobMsg>();
        // The caller raises the flag before a light request and the request lowers it when done.
        // For the sharp one it starts lowered and has to stay so.
        auto busy = std::make_shared<std::atomic<bool>>(light);
        // Runs on this thread, so the message is already in the channel when the call returns.
        vp::run_frame_request({tx, path, busy, 0.5, 42, 160, light, tools});
        auto msg = rx.try_recv();
        ASSERT_TRUE(msg);
        // Points into `msg`, which lives to the end of the round.
        const codecs::Picture* picture = nullptr;
        if (light) {
            auto* f = std::get_if<ui::job::Frame>(&*msg);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->photo, 42);
            picture = &f->picture;
        } else {
            auto* l = std::get_if<ui::job::Loaded>(&*msg);
            ASSERT_TRUE(l);
            EXPECT_EQ(l->photo, 42);
            EXPECT_FALSE(l->full_size) << "160 of 320 px";
            picture = &l->picture;
        }
        EXPECT_EQ(picture->width, 160u);
        EXPECT_EQ(picture->height, 120u);
        EXPECT_FALSE(busy->load());
        // One request sends one message, not a light frame followed by a sharp one.
        EXPECT_FALSE(rx.try_recv());
    }
    // A file that is no video: nothing is sent, busy is cleared all the same.
    std::ofstream(dir / "bad.mp4") << "not a video";
    auto [tx, rx] = ui::channel<ui::JobMsg>();
    auto busy = std::make_shared<std::atomic<bool>>(true);
    vp::run_frame_request({tx, dir / "bad.mp4", busy, 0.5, 42, 160, true, tools});
    EXPECT_FALSE(rx.try_recv());
    EXPECT_FALSE(busy->load());
}

// A clip of 3 seconds at 10 fps has 30 frames, due at 0, 100, ... 2900 ms after the start.
TEST_F(VideoClips, PlaybackPacesFramesByTheirDueTimesToTheEnd) {
    const fs::path path = clip("c.mp4", {"testsrc=size=320x240:rate=10", 3.0});
    auto [tx, rx] = ui::channel<ui::JobMsg>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto start = Clock::now();
    std::thread t(vp::run_playback, ui::PlaybackRequest{tx, path, 0.0, stop, 10.0, 7, 320, 240, tools});
    // 1.5 seconds is far more than the 100 ms between frames, so the quiet period covers the
    // decoder's start as well and runs out only after the last frame.
    auto got = collect(rx, 1500ms);
    t.join();
    // Frames the decoder's start made late are dropped; the rest keep their slots.
    ASSERT_GE(got.size(), 20u);
    EXPECT_LE(got.size(), 30u);
    // Dropped frames make the n-th arrival a later frame of the clip, never an earlier one, so n *
    // 100 ms stays a valid lower bound even after drops.
    for (std::size_t n = 0; n < got.size(); ++n) {
        auto* f = std::get_if<ui::job::Frame>(&got[n].msg);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->photo, 7);
        EXPECT_EQ(f->picture.width, 320u);
        // Never before its due time (the decoder's own start only delays the first frames).
        EXPECT_GE(got[n].at - start, std::chrono::milliseconds(100 * static_cast<int>(n)) - 5ms) << n;
    }
    // The last frame is due at 2.9 seconds; 0.1 is left for the case that it is missing.
    EXPECT_GE(std::chrono::duration<double>(got.back().at - start).count(), 2.8);
}

// Traced: frame 0 holds the thread until 250 ms. Frame 1, due at 100, is 150 ms late and dropped;
// frame 2, due at 200, is 50 ms late and sent, which lasts until 500. Frames 3 and 4 are 200 and
// 100 ms late and dropped, and frame 5 is on time again. Two in five get through, about 12 of 30,
// which the bounds below enclose.
TEST_F(VideoClips, PlaybackDropsLateFramesInsteadOfFallingBehind) {
    const fs::path path = clip("c.mp4", {"testsrc=size=320x240:rate=10", 3.0});
    // Every send wakes the receiving end; a wake that takes 250 ms holds the playback thread
    // as a busy receiver would, so the frames due meanwhile are more than 80 ms late.
    auto [tx, rx] = ui::channel<ui::JobMsg>([] { std::this_thread::sleep_for(250ms); });
    auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto start = Clock::now();
    std::thread t(vp::run_playback, ui::PlaybackRequest{tx, path, 0.0, stop, 10.0, 7, 320, 240, tools});
    t.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    // The playback thread has ended, so everything it sent is already waiting and a short quiet
    // period is enough.
    const auto got = collect(rx, 10ms);
    // It still ends with the stream's time, not 30 × 250 ms later.
    EXPECT_LT(took, 3.8);
    EXPECT_GE(got.size(), 8u);
    EXPECT_LE(got.size(), 16u);
}

TEST_F(VideoClips, StopFlagEndsPlaybackAndReapsTheDecoder) {
    const fs::path path = clip("c.mp4", {"testsrc=size=320x240:rate=10", 3.0});
    auto [tx, rx] = ui::channel<ui::JobMsg>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread t(vp::run_playback, ui::PlaybackRequest{tx, path, 0.0, stop, 10.0, 7, 320, 240, tools});
    // Long enough for the decoder to be running; at 10 fps about four frames can be due by then,
    // well under the ten checked below.
    std::this_thread::sleep_for(400ms);
    stop->store(true);
    const auto stopped = Clock::now();
    t.join();
    // join returns after run_playback does, so the time covers noticing the flag and waiting for
    // the decoder, while more than two seconds of the clip were left.
    EXPECT_LT(Clock::now() - stopped, 500ms);
    const auto got = collect(rx, 50ms);
    EXPECT_LT(got.size(), 10u);
    // The receiver gone: the thread ends at its next frame.
    auto [tx2, rx2] = ui::channel<ui::JobMsg>();
    auto stop2 = std::make_shared<std::atomic<bool>>(false);
    {
        // The receiver moves into the inner scope and is destroyed at its end, before playback
        // begins.
        auto drop = std::move(rx2);
    }
    const auto began = Clock::now();
    vp::run_playback({tx2, path, 0.0, stop2, 10.0, 7, 320, 240, tools});
    // The stop flag was never raised, so ending well before the clip's 3 seconds comes from the
    // failed send alone.
    EXPECT_LT(Clock::now() - began, 1500ms);
}

// ---- The bar in the edit view ----

class PlayerBar : public VideoClips {
protected:
    // Adds a window and an app in the edit view to the clip tools. The base goes first because it
    // finds the tools; when it skips, nothing here may run. The app gets the same tools, so that
    // what it decodes with is what made the clips.
    void SetUp() override {
        VideoClips::SetUp();
        if (IsSkipped()) return;
        auto made = testing::UiHarness::create(1100, 700);
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        framed.emplace(*harness, ui::ViewMode::Edit);
        framed->app->video_tools = tools;
    }
    // The app frame was built on the harness and must go before it.
    void TearDown() override {
        framed.reset();
        harness.reset();
    }
    // Adds the file through a catalog handle of its own, so the app has to reload its photos
    // before the new id can be opened.
    std::int64_t import(const fs::path& path) {
        auto cat = catalog::Catalog::open(framed->lib.catalog);
        EXPECT_TRUE(cat);
        auto report = catalog::import::import_files(*cat, std::vector<fs::path>{fs::canonical(path)});
        EXPECT_TRUE(report && report->added.size() == 1);
        framed->app->reload_photos();
        return report->added.at(0);
    }
    // The three frames let the view lay itself out, so that clicks right after this hit the bar.
    void open(std::int64_t id) {
        framed->app->open_photo(id);
        harness->frames(3);
    }
    ui::App& app() { return *framed->app; }
    // The bar's rectangle: right above the filmstrip at the bottom of the centre.
    float bar_bottom() const { return static_cast<float>(harness->height()) - ui::views::kFilmstripHeight; }
    // The bar sits directly on the filmstrip, so half its height above that edge is a row that
    // hits both button and slider.
    float bar_middle() const { return bar_bottom() - vp::kBarHeight / 2; }
    float centre_left() const { return ui::views::kEditLeftWidth; }
    // Frames until `done` holds or `seconds` pass (a loaded machine decodes and renders slowly).
    template <class Done>
    bool frames_until(Done done, double seconds = 20) {
        // Draws before it asks, so the condition sees a frame even when it already holds, and the
        // short sleep leaves time to the worker threads. False means that the time ran out.
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            harness->frame();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // The tests compare these pointers to notice a new picture. Holding the old one keeps it
    // alive, so its address cannot be reused and hide a change.
    std::shared_ptr<const codecs::Picture> shown() const {
        return framed->app->shown_picture ? framed->app->shown_picture->second : nullptr;
    }

    // Declared before `framed`, so that without TearDown the order of destruction would still be
    // right.
    std::unique_ptr<testing::UiHarness> harness;
    std::optional<Framed> framed;
};

TEST_F(PlayerBar, OpeningAClipMakesAPausedPlayerAndAStillDropsIt) {
    const auto id = import(clip("c.mp4", {"testsrc=size=320x240:rate=10", 3.0}));
    open(id);
    ASSERT_TRUE(app().video_player);
    // Refers into the app's player, which is gone once the still is open; the lines after the
    // click therefore ask the app again.
    const ui::VideoPlayer& p = *app().video_player;
    EXPECT_EQ(p.photo_id, id);
    // The clip opens 0.3 seconds in, not on its first frame.
    EXPECT_NEAR(p.position, 0.3, 1e-9);
    EXPECT_FALSE(p.playing());
    ASSERT_TRUE(p.info);
    EXPECT_EQ(p.info->width, 320u);
    EXPECT_NEAR(p.info->duration, 3.0, 0.05);

    // Play, then open a still: the player goes and its playback thread ends.
    harness->click(ImVec2(centre_left() + 12 + 15, bar_middle()));
    ASSERT_TRUE(app().video_player->playing());
    // A copy of the shared flag, which keeps it readable after the player that owned it has been
    // destroyed.
    auto stop = app().video_player->stop;
    EXPECT_FALSE(stop->load());
    open(framed->ids.at(0));
    EXPECT_FALSE(app().video_player);
    EXPECT_TRUE(stop->load());
}

// Plays until five new pictures have been shown, pauses, and then expects one more picture, which
// the pause itself asked for.
TEST_F(PlayerBar, PlayShowsNewFramesOfTheOpenVideoAndPauseASharpOne) {
    const auto id = import(clip("c.mp4", {"testsrc=size=320x240:rate=10", 3.0}));
    open(id);
    ASSERT_TRUE(frames_until([&] { return shown() != nullptr; }));
    const auto first = shown();
    harness->click(ImVec2(centre_left() + 27, bar_middle()));
    ASSERT_TRUE(app().video_player && app().video_player->playing());
    int changes = 0;
    auto last = first;
    // Counts changes of the shown picture, not frames sent: several that arrive between two window
    // frames count once.
    ASSERT_TRUE(frames_until([&] {
        if (shown() != last) ++changes;
        last = shown();
        return changes >= 5;
    }));
    EXPECT_EQ(app().shown_picture->first, id);
    EXPECT_FALSE(app().preview_dirty) << "each frame arrival is rendered";
    // "Pause" is where "Play" was.
    harness->click(ImVec2(centre_left() + 27, bar_middle()));
    EXPECT_FALSE(app().video_player->playing());
    EXPECT_TRUE(app().video_player->stop->load());
    const double paused_at = app().video_player->position;
    // Playback moved the position on from the 0.3 seconds at which the clip opened.
    EXPECT_GT(paused_at, 0.3);
    // The sharp frame of the paused position arrives as the open photo's picture.
    const auto before = shown();
    ASSERT_TRUE(frames_until([&] { return shown() != before; }));
    EXPECT_EQ(shown()->width, 320u);
}

TEST_F(PlayerBar, FramesWaitingTogetherUploadOnlyTheNewest) {
    const auto id = import(clip("c.mp4", {"testsrc=size=320x240:rate=10", 2.0}));
    open(id);
    // Waits until the opening picture is shown and rendered, so that its textures are not counted
    // below.
    ASSERT_TRUE(frames_until([&] { return shown() != nullptr && !app().preview_dirty; }));
    const auto picture = [](std::uint8_t value) {
        // 32 x 8 pixels with 4 bytes each, all of one value, so any pixel tells which picture is
        // shown.
        auto p = codecs::Picture::from_srgb8(32, 8, std::vector<std::uint8_t>(32 * 8 * 4, value));
        EXPECT_TRUE(p);
        return std::move(*p);
    };
    const gpu::Device& device = app().engine->device();
    // What one frame's upload makes, once the size is known.
    for (const std::uint8_t value : {5, 6}) app().job_sender().send(ui::job::Frame{id, picture(value)});
    // The first pictures of this size may create textures that later ones reuse, so they are
    // drained before counting starts.
    ui::actions::drain_jobs(app(), harness->gui());
    auto made_before = device.stats().textures_created;
    app().job_sender().send(ui::job::Frame{id, picture(7)});
    ui::actions::drain_jobs(app(), harness->gui());
    const auto one_upload = device.stats().textures_created - made_before;
    // Guards the comparison below: if one upload created nothing, equal counts would prove
    // nothing.
    ASSERT_GT(one_upload, 0u);
    // Three frames of a playback that outran the window, one of another photo between them.
    made_before = device.stats().textures_created;
    app().job_sender().send(ui::job::Frame{id, picture(10)});
    app().job_sender().send(ui::job::Frame{id, picture(20)});
    // The id is not that of the open photo, so this frame must neither be shown nor stop the later
    // one from winning.
    app().job_sender().send(ui::job::Frame{id + 1000, picture(40)});
    app().job_sender().send(ui::job::Frame{id, picture(30)});
    ui::actions::drain_jobs(app(), harness->gui());
    EXPECT_EQ(device.stats().textures_created - made_before, one_upload) << "only the newest frame is uploaded";
    ASSERT_TRUE(shown());
    // Compared with a picture made the same way, since the stored pixels need not equal the byte
    // 30.
    EXPECT_EQ(shown()->pixels.at(0), picture(30).pixels.at(0));
    // Draining only marks the preview; rendering it is left to the next window frame.
    EXPECT_TRUE(app().preview_dirty);
}

TEST_F(PlayerBar, RecipeIsAppliedToTheShownFrame) {
    const auto id = import(clip("grey.mp4", {"color=c=0x606060:size=320x240:rate=10", 2.0}));
    open(id);
    ASSERT_TRUE(frames_until([&] { return shown() != nullptr && !app().preview_dirty; }));
    harness->frames(2);
    // The middle of the space between the two side panels, where the preview lies; the clip is one
    // flat grey, so the exact pixel does not matter.
    const float cx = centre_left() + (harness->width() - ui::views::kEditLeftWidth - ui::views::kEditRightWidth) / 2;
    const auto cy = static_cast<std::uint32_t>(harness->height() / 2);
    const auto plain = harness->pixel(static_cast<std::uint32_t>(cx), cy);
    Recipe bright;
    // An exposure of 1.0 is one stop, which doubles the linear light.
    bright.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 1.0}})));
    app().recipe = bright;
    // The recipe is set behind the app's back, so the preview has to be marked by hand.
    app().preview_dirty = true;
    harness->click(ImVec2(centre_left() + 27, bar_middle()));
    const auto start = shown();
    // Both conditions count: a new playback frame has arrived, and it has been rendered with the
    // recipe.
    ASSERT_TRUE(frames_until([&] { return shown() != start && !app().preview_dirty; }));
    harness->frames(1);
    const auto lit = harness->pixel(static_cast<std::uint32_t>(cx), cy);
    // One stop on sRGB 0x60 (linear 0.117): linear 0.235, sRGB about 134.
    EXPECT_NEAR(plain.r, 0x60, 6);
    EXPECT_NEAR(lit.r, 134, 10);
    // Exposure scales the channels alike, so grey has to stay grey.
    EXPECT_NEAR(lit.g, lit.r, 3);
}

// Scrubbing asks for light frames one at a time while the handle moves, and for a sharp one when
// it is let go.
TEST_F(PlayerBar, DraggingTheSliderScrubsLightThenSharpAtTheRelease) {
    const auto id = import(clip("c.mp4", {"testsrc=size=320x240:rate=10", 3.0}));
    open(id);
    ui::VideoPlayer& p = *app().video_player;
    // The slider starts after the button and the time label; its handle at 0.3 of 3 s.
    const float right = static_cast<float>(harness->width()) - ui::views::kEditRightWidth;
    int light_starts = 0;
    bool was_busy = false;
    // Called while the drag's frames run. It counts the moments at which the busy flag goes up, so
    // one long request seen over several frames counts once.
    framed->after = [&] {
        const bool busy = app().video_player && app().video_player->busy->load();
        if (busy && !was_busy) ++light_starts;
        was_busy = busy;
    };
    // Both ends lie 160 pixels inside the centre, far enough in to miss the button and the labels.
    const float from = centre_left() + 160, to = right - 160;
    harness->drag(ImVec2(from, bar_middle()), ImVec2(to, bar_middle()), 20);
    // The callback refers to local variables of this test and must not outlive them.
    framed->after = nullptr;
    EXPECT_GE(light_starts, 1);
    EXPECT_LE(light_starts, 20);
    const double released = p.position;
    // The drag ends near the right side, so past the middle of the 3 second clip.
    EXPECT_GT(released, 1.5);
    EXPECT_FALSE(p.playing());
    const auto before = shown();
    ASSERT_TRUE(frames_until([&] { return shown() != before && shown(); }));
    // The arriving sharp frame must not move the handle from where it was released.
    EXPECT_DOUBLE_EQ(p.position, released);

    // A click on the track while playing stops the playback.
    harness->click(ImVec2(centre_left() + 27, bar_middle()));
    ASSERT_TRUE(p.playing());
    harness->click(ImVec2(from + 20, bar_middle()));
    EXPECT_FALSE(p.playing());
    // The click lands near the left end of the track, far before the release point, so the
    // position follows the click too.
    EXPECT_LT(p.position, released);
}

TEST_F(PlayerBar, WithoutToolsTheBarShowsOnlyTheErrorInRed) {
    // Taken away from the app alone and before the clip is opened; the fixture still makes the
    // clip with its own tools.
    framed->app->video_tools = {};
    const auto id = import(clip("c.mp4", {"testsrc=size=320x240:rate=10", 1.0}));
    open(id);
    ASSERT_TRUE(app().video_player);
    ASSERT_FALSE(app().video_player->info);
    EXPECT_EQ(app().video_player->info.error(), "unsupported format: " + std::string(video::kNeedsFfmpeg));
    // Clicking where "Play" would be starts nothing.
    harness->click(ImVec2(centre_left() + 27, bar_middle()));
    EXPECT_FALSE(app().video_player->playing());
    // Some pixels of the bar are the palette's red text.
    const auto& palette = ui::theme::dark_palette();
    bool red = false;
    // Searches an area that holds the start of the bar's text and stops at the first hit, since
    // the exact place of the letters depends on the font.
    for (std::uint32_t x = centre_left() + 12; x < centre_left() + 300 && !red; ++x)
        for (std::uint32_t y = bar_bottom() - 30; y < bar_bottom() - 4 && !red; ++y) {
            const auto px = harness->pixel(x, y);
            const auto want = testing::pixel_of(palette.red);
            // Letter edges blend with the background, hence the wide tolerance; the lead of red
            // over green rules out greyish pixels that would otherwise come close.
            red = std::abs(px.r - want.r) < 40 && std::abs(px.g - want.g) < 40 && std::abs(px.b - want.b) < 40 &&
                  px.r > px.g + 40;
        }
    EXPECT_TRUE(red);
}

TEST_F(PlayerBar, BarIsFilledOutlinedAndRightAboveTheFilmstrip) {
    for (const bool dark : {true, false}) {
        // The theme colours the widgets and the app's flag selects its own palette; both have to
        // change together for the colours below to match.
        ui::theme::apply_theme(harness->gui().context(), dark);
        app().dark = dark;
        const auto& palette = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        // Each round gets a file name of its own, because import() expects exactly one newly added
        // photo.
        const auto id = import(clip(dark ? "d.mp4" : "l.mp4", {"testsrc=size=320x240:rate=10", 3.0}));
        open(id);
        harness->frames(2);
        const auto x = static_cast<std::uint32_t>(centre_left() + 400);
        const auto bottom = static_cast<std::uint32_t>(bar_bottom());
        // The outline's top row, the fill inside, and the filmstrip's own top line right below.
        EXPECT_EQ(harness->pixel(x, bottom - 34), testing::pixel_of(palette.line)) << dark;
        // The fill in the bar's left margin, before the button.
        const auto margin_x = static_cast<std::uint32_t>(centre_left() + 5);
        EXPECT_EQ(harness->pixel(margin_x, bottom - 17), testing::pixel_of(palette.bar)) << dark;
        // Row 34 above the edge is the bar's top line, so row 35 already lies outside and must not
        // carry the bar's fill.
        EXPECT_NE(harness->pixel(x, bottom - 35), testing::pixel_of(palette.bar)) << dark;
        testing::keep_shot(*harness, dark ? "video_bar_dark" : "video_bar_light");
        // "Pause" selected while playing: the button's fill differs from its paused look.
        const auto bx = static_cast<std::uint32_t>(centre_left() + 14), by = bottom - 17;
        // Read before the click, as the look of the paused button to compare with.
        const auto idle = harness->pixel(bx, by);
        harness->click(ImVec2(centre_left() + 27, bar_middle()));
        harness->frames(1);
        EXPECT_NE(harness->pixel(bx, by), idle) << dark;
        testing::keep_shot(*harness, dark ? "video_bar_playing_dark" : "video_bar_playing_light");
        // Pauses again, so that this playback does not run on into the next round.
        harness->click(ImVec2(centre_left() + 27, bar_middle()));
    }
}

}  // namespace
}  // namespace vantorel::ui_test
