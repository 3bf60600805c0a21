#pragma once

// The edit view's video player bar: play, pause and scrub a video photo. Frames decoded by ffmpeg
// become the open photo's source picture, so the preview develops each with the photo's recipe.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vantorel/codecs/video/video.hpp"
#include "vantorel/ui/app/jobs.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {

class App;

using PlayerClock = std::chrono::steady_clock;

// The player of the open video, held by the App while a video is shown in the edit view.
struct VideoPlayer {
    std::filesystem::path path;
    std::expected<codecs::video::VideoInfo, std::string> info;  // or the probe's error text
    std::optional<PlayerClock::time_point> playing_since;       // none while paused
    double play_from = 0.0;                                     // seconds
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    std::int64_t photo_id = 0;
    double position = 0.0;  // seconds
    codecs::video::Tools tools;

    bool playing() const { return playing_since.has_value(); }
    // Ends a running playback: its thread sees the flag before its next frame.
    void halt() {
        playing_since.reset();
        stop->store(true);
    }
};

// What a playback thread owns.
struct PlaybackRequest {
    JobSender tx;
    std::filesystem::path path;
    double start = 0.0;
    std::shared_ptr<std::atomic<bool>> stop;
    double frame_rate = 30.0;
    std::int64_t photo_id = 0;
    std::uint32_t width = 2, height = 2;
    codecs::video::Tools tools;
};

// What a single-frame thread owns.
struct VideoFrameRequest {
    JobSender tx;
    std::filesystem::path path;
    std::shared_ptr<std::atomic<bool>> busy;
    double time = 0.0;
    std::int64_t photo_id = 0;
    std::uint32_t max_side = 2560;
    bool light = false;
    codecs::video::Tools tools;
};

}  // namespace vantorel::ui

namespace vantorel::ui::video_ui {

inline constexpr float kBarHeight = 34;
inline constexpr const char* kBarId = "edit-video-bar";
inline constexpr std::uint32_t kPlaybackSide = 1280;  // playback and dragged frames
inline constexpr std::uint32_t kSharpSide = 2560;     // paused and released frames
inline constexpr std::chrono::milliseconds kLateLimit{80};
inline constexpr double kEndMargin = 0.05;  // seconds: "Play" this near the end starts again

// The size playback decodes at: the long side at most 1280, sides even, at least 2.
std::pair<std::uint32_t, std::uint32_t> playback_size(const codecs::video::VideoInfo& info);
// "0:05 / 1:03": minutes and two-digit seconds (rounded down) of the position and the duration.
std::string time_label(double position, double duration);
// "1920×1080 · 30 fps".
std::string info_label(const codecs::video::VideoInfo& info);
// Where "Play" starts: at 0 when within the end margin of the duration.
double play_start(double position, double duration);
// When frame n (from 0) of a playback started at t0 is due.
PlayerClock::time_point due_time(PlayerClock::time_point t0, std::uint64_t n, double frame_rate);
// A frame shown now would be more than 80 ms past its due time.
bool is_late(PlayerClock::time_point now, PlayerClock::time_point due);
// The slider's upper end: the duration, 0.01 when it is not above 0.01.
double slider_end(double duration);

// Keeps the App's player in step with the open photo (a video: its player, made on first sight;
// anything else: none, a running playback stopped) and draws the bar of a video.
void sync_player(gui::Gui& gui, App& app, const theme::Palette& palette);
// The bar's contents: the probe's error, or Play/Pause, the time, the position slider and the info.
void player_bar(gui::Gui& gui, VideoPlayer& player, const theme::Palette& palette, App& app);
// Asks a worker for the frame at the player's position, its long side at most max_side: a light
// one (sent as job::Frame) only when none is in flight, a sharp one (job::Loaded) always.
void request_frame(App& app, VideoPlayer& player, std::uint32_t max_side, bool light);
// Starts playback from the player's position.
void start_playback(App& app, VideoPlayer& player);

// The playback thread: frames paced by the frame rate from one start instant, late ones dropped,
// until the stop flag, the stream's end or the receiver's end.
void run_playback(PlaybackRequest request);
// A single-frame thread: one frame sent, nothing on failure; `busy` cleared in every case.
void run_frame_request(VideoFrameRequest request);

}  // namespace vantorel::ui::video_ui
