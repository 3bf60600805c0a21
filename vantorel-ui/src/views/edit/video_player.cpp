/*
 * Plays the open video from a control bar and sends its pictures to the app as jobs. sync_player
 * keeps one VideoPlayer for the open video and draws the bar, whose button and slider move the
 * position and start workers. A playback worker sends frames at their due times until its stop
 * flag is set; a frame request decodes a single picture, small during a drag and sharp once the
 * position is settled. The bar gets no position back from the playback worker but counts its own
 * from PlayerClock. Workers hold copies of their input and share only the stop and busy flags with
 * the player.
 */
#include "vantorel/ui/views/edit/video_player.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::video_ui {

namespace {

namespace video = codecs::video;
using theme::Palette;
using theme::TextStyle;

constexpr float kBarMarginX = 12, kBarMarginY = 4;
constexpr float kItemGap = 10;

// "m:ss" with the seconds rounded down.
std::string clock_text(double seconds) {
    // Negative, infinite and NaN times show as 0:00. Minutes are not split into hours: 75.9 gives
    // "1:15" and 3600 gives "60:00".
    const auto whole = seconds > 0 && std::isfinite(seconds) ? static_cast<std::int64_t>(std::floor(seconds)) : 0;
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

// Text centred in the bar's row, taking its size in the layout.
void row_text(TextStyle style, std::string_view text, gui::Rgba colour, float top, float row) {
    const ImVec2 m = theme::measure(style, text);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + std::round((row - m.y) / 2)));
    theme::draw_text(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), style, text, colour);
    ImGui::Dummy(m);
}

VideoPlayer make_player(const App& app, std::int64_t photo, const std::filesystem::path& path) {
    VideoPlayer player;
    player.path = path;
    player.photo_id = photo;
    player.tools = app.video_tools;
    // The probe runs once per opened video, on the calling thread. A failure is kept as a message
    // in player.info, which the bar shows in place of its controls.
    auto info = video::probe(path, player.tools);
    if (info) {
        player.info = *info;
        // The first position is a tenth into the video, at most one second: 0.5 for a 5 second
        // clip, 1 for a minute.
        player.position = std::min(0.1 * info->duration, 1.0);
        // Written as a negated comparison so that NaN ends up at 0 too.
        if (!(player.position > 0)) player.position = 0;
    } else {
        player.info = std::unexpected(info.error().message());
    }
    return player;
}

void drop_player(App& app) {
    // Halted before the reset because a playback worker holds its own reference to the stop flag;
    // letting go of the player's reference would not set it.
    if (app.video_player) app.video_player->halt();
    app.video_player.reset();
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> playback_size(const video::VideoInfo& info) {
    return video::frame_size(info.width, info.height, kPlaybackSide);
}

std::string time_label(double position, double duration) {
    return clock_text(position) + " / " + clock_text(duration);
}

std::string info_label(const video::VideoInfo& info) {
    return fmt::format("{}\u00d7{} \u00b7 {} fps", info.width, info.height, std::lround(info.frame_rate));
}

// Play pressed within kEndMargin of the end starts over from 0 instead of stopping at once.
double play_start(double position, double duration) { return position >= duration - kEndMargin ? 0.0 : position; }

// Counted from t0 for each frame, so rounding does not add up: frame 50 at 25 fps is due 2 seconds
// after t0. A rate below 1, or NaN, is taken as 1, which also avoids a division by zero.
PlayerClock::time_point due_time(PlayerClock::time_point t0, std::uint64_t n, double frame_rate) {
    const double rate = frame_rate >= 1 ? frame_rate : 1.0;
    return t0 + std::chrono::duration_cast<PlayerClock::duration>(
                    std::chrono::duration<double>(static_cast<double>(n) / rate));
}

bool is_late(PlayerClock::time_point now, PlayerClock::time_point due) { return now - due > kLateLimit; }

// Keeps the slider's range from being empty when the duration is zero or unknown.
double slider_end(double duration) { return duration > 0.01 ? duration : 0.01; }

void sync_player(gui::Gui& gui, App& app, const Palette& palette) {
    const catalog::PhotoRecord* row = app.open_photo_id ? app.photo_row(*app.open_photo_id) : nullptr;
    if (!row || row->kind != catalog::PhotoKind::Video) {
        drop_player(app);
        return;
    }
    // The player belongs to one photo id. Opening another video halts and drops the old player
    // before the new one is probed.
    if (!app.video_player || app.video_player->photo_id != row->id) {
        drop_player(app);
        app.video_player = make_player(app, row->id, row->path);
    }
    gui::panel_bar(kBarId, gui::Edge::Bottom, kBarHeight, {palette.bar, palette.line, {kBarMarginX, kBarMarginY}},
                   [&] { player_bar(gui, *app.video_player, palette, app); });
}

void player_bar(gui::Gui& gui, VideoPlayer& player, const Palette& palette, App& app) {
    const float top = ImGui::GetCursorScreenPos().y;
    const float row = kBarHeight - 2 * kBarMarginY;
    if (!player.info) {
        row_text(TextStyle::Small, player.info.error(), palette.red, top, row);
        return;
    }
    const video::VideoInfo& info = *player.info;

    if (player.playing_since) {
        const double since = std::chrono::duration<double>(PlayerClock::now() - *player.playing_since).count();
        // The position follows the time since play was pressed: started at 3.0, it reads 5.5 after
        // 2.5 seconds, and it stops at the duration. The repaint request keeps the bar moving
        // without any input.
        player.position = std::min(player.play_from + since, info.duration);
        gui.repaint().now();
        if (player.position >= info.duration) player.halt();
    }

    // Read after the check for the end, so the button can change back in the frame in which the
    // video finishes.
    const bool playing = player.playing();
    const std::string_view label = playing ? "Pause" : "Play";
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x,
                                     top + std::round((row - widgets::theme_button_size(label).y) / 2)));
    if (widgets::theme_button(label, playing, palette).clicked) {
        if (playing) {
            player.halt();
            // Replaces the small playback frame with a sharp one at the position where playback
            // stopped.
            request_frame(app, player, kSharpSide, false);
        } else {
            start_playback(app, player);
        }
    }

    ImGui::SameLine(0, kItemGap);
    row_text(TextStyle::Small, time_label(player.position, info.duration), palette.text_muted, top, row);

    ImGui::SameLine(0, kItemGap);
    // Leaves 90 for the info label on the right, but never makes the slider narrower than 80.
    const float width = std::max(80.0f, ImGui::GetContentRegionAvail().x - 90.0f);
    const float frame_h = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + std::round((row - frame_h) / 2)));
    ImGui::SetNextItemWidth(width);
    const double low = 0.0, high = slider_end(info.duration);
    // The slider writes straight into player.position. The empty format hides its own number, as
    // the time label already shows it.
    const bool changed = ImGui::SliderScalar("##video-position", ImGuiDataType_Double, &player.position, &low, &high, "");
    if (changed) {
        // During playback the position is recomputed from the clock every frame, which would undo
        // the user's change.
        player.halt();
        // A click on the track is answered sharp when it is released, like the end of a drag.
        if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) request_frame(app, player, kPlaybackSide, true);
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        player.halt();
        request_frame(app, player, kSharpSide, false);
    }

    ImGui::SameLine(0, kItemGap);
    row_text(TextStyle::Fine, info_label(info), palette.text_muted, top, row);
}

void start_playback(App& app, VideoPlayer& player) {
    if (!player.info) return;
    const video::VideoInfo& info = *player.info;
    // The old worker's flag is set and then replaced by a new one. Setting the same flag back to
    // false could let a worker that had not yet seen the stop run on beside the new one.
    player.stop->store(true);
    player.position = play_start(player.position, info.duration);
    player.stop = std::make_shared<std::atomic<bool>>(false);
    player.playing_since = PlayerClock::now();
    // The bar counts from here and the worker decodes from the same position, so this must follow
    // play_start.
    player.play_from = player.position;
    const auto [w, h] = playback_size(info);
    PlaybackRequest request{app.job_sender(), player.path, player.position, player.stop, info.frame_rate,
                            player.photo_id, w, h, player.tools};
    // A thread that cannot start leaves the bar counting to the duration, as a decoder that cannot start does.
    try {
        app.spawn_worker([request = std::move(request)]() mutable { run_playback(std::move(request)); });
    } catch (const std::system_error&) {
    }
}

void request_frame(App& app, VideoPlayer& player, std::uint32_t max_side, bool light) {
    // Only one light decode runs at a time. Requests made during a drag while it is busy are
    // dropped instead of piling up; sharp requests always go through.
    if (light && player.busy->exchange(true)) return;
    // A sharp request gets no busy flag, as it would otherwise clear the flag of a light decode
    // still running.
    VideoFrameRequest request{app.job_sender(), player.path, light ? player.busy : nullptr, player.position,
                              player.photo_id, max_side, light, player.tools};
    try {
        app.spawn_worker([request = std::move(request)]() mutable { run_frame_request(std::move(request)); });
    } catch (const std::system_error&) {
        // No worker exists to clear the flag, and leaving it set would block later light requests.
        if (light) player.busy->store(false);
    }
}

void run_frame_request(VideoFrameRequest request) {
    // Clears the busy flag on every way out, including a failed decode.
    struct Clear {
        std::shared_ptr<std::atomic<bool>> busy;
        ~Clear() {
            if (busy) busy->store(false);
        }
    } clear{request.busy};
    auto picture = video::frame_picture(request.path, request.time, request.max_side, request.tools);
    if (!picture) return;
    if (request.light) request.tx.send(job::Frame{request.photo_id, std::move(*picture)});
    else {
        // A frame at the video's own size is its full-size picture: the arrival keeps it over a
        // smaller decode.
        const bool full = std::max(picture->width, picture->height) >=
                          std::max(picture->source_width, picture->source_height);
        request.tx.send(job::Loaded{request.photo_id, std::move(*picture), full});
    }
}

void run_playback(PlaybackRequest request) {
    auto stream = video::open_frames(request.path, request.start, request.width, request.height, std::nullopt,
                                     request.tools);
    if (!stream) return;
    // Taken once the stream is open, so the time spent opening it does not make the first frames
    // late.
    const auto t0 = PlayerClock::now();
    std::uint64_t n = 0;
    while (!request.stop->load()) {
        auto frame = stream->next_frame();
        if (!frame) break;
        // n also counts frames that are skipped below, which keeps the later ones on schedule.
        const auto due = due_time(t0, n++, request.frame_rate);
        // A late frame is dropped before the sleep and the conversion, so the worker can catch up.
        if (is_late(PlayerClock::now(), due)) continue;
        std::this_thread::sleep_until(due);
        // The flag may have been set during the sleep; checking again avoids sending a frame after
        // a pause.
        if (request.stop->load()) break;
        auto picture = codecs::Picture::from_srgb8(request.width, request.height, *frame);
        if (!picture) continue;
        if (!request.tx.send(job::Frame{request.photo_id, std::move(*picture)})) break;
    }
    // The stream's destructor kills ffmpeg and waits for it.
}

}  // namespace vantorel::ui::video_ui
