// Video playback in the edit view: a 10-second 1920 x 1080, 30 fps clip (lavfi's testsrc2) played
// at 1280 x 720 into a headless App whose frames render the preview of every frame shown under an
// exposure and white-balance recipe.
// BM_Playback plays the clip through the player bar's own start, frames drawn back to back as the
// window's loop draws them while the bar asks for repaints: frames shown per second, the share of
// the clip's 300 frames never shown (dropped as late by the playback thread or replaced by a newer
// one before a frame drew it), the preview render of the frames shown.
// BM_FrameSteps takes the clip's frames through the same steps called one after another and splits
// the time per frame: waiting for ffmpeg, from_srgb8, the arrival's upload and the preview render.
// Target: the playback thread's own work (from_srgb8 and the send; the decode wait excluded) under
// 33 ms per frame; the render on llvmpipe is reported, not targeted.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/testing/clips.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/views/edit/video_player.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1440, kHeight = 900;
constexpr int kClipFrames = 300;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

Recipe bench_recipe() {
    Recipe r;
    r.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 0.5}})));
    r.edits.push_back(Edit::new_("balance", json::Object::from_members({{"temp", 20}})));
    return r;
}

struct Player {
    bench::ScratchDir dir{"vantorel-bench-video-player"};
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    gpu::Texture target;
    double time = 0;
    std::int64_t photo = 0;
    fs::path clip;

    std::string make() {
        setenv("LP_NUM_THREADS", "2", 0);
        if (!testing::ffmpeg_program() || !testing::ffprobe_program()) return "ffmpeg is not installed";
        clip = dir.path() / "clip.mp4";
        testing::ClipSpec spec;
        spec.video = "testsrc2=size=1920x1080:rate=30";
        spec.seconds = 10;
        if (const std::string error = testing::make_clip(clip, spec); !error.empty()) return error;
        const auto catalog_path = dir.path() / "catalog.sqlite";
        {
            auto cat = catalog::Catalog::open(catalog_path);
            if (!cat) return "the catalog did not open";
            auto added = catalog::import::import_files(*cat, std::vector<fs::path>{clip});
            if (!added || added->added.empty()) return "the clip was not imported";
            photo = added->added.front();
            if (!cat->save_recipe(photo, bench_recipe())) return "the recipe was not saved";
        }
        auto made_gui = bench::headless_gui("bench-video-player");
        if (!made_gui) return made_gui.error();
        gui = std::move(*made_gui);
        ui::theme::install_fonts(gui->context());
        target = ui::gui::create_ui_target(gui->device(), kWidth, kHeight);
        ui::LaunchOptions options;
        options.catalog = catalog_path;
        options.models = dir.path() / "models";
        options.view = ui::ViewMode::Edit;
        auto made = ui::App::new_(*gui, engine::Engine::new_(gui->device_handle(), gui->device().queue()), options);
        if (!made) return made.error().text();
        app = std::move(*made);
        if (app->open_photo_id != photo) return "the clip did not open";
        frame();
        if (!app->video_player || !app->video_player->info) return "the player could not read the clip";
        return {};
    }

    void frame() { bench::drawn_app_frame(*gui, *app, time, target, ImVec2(kWidth, kHeight)); }

    const void* shown() const { return app->shown_picture ? app->shown_picture->second.get() : nullptr; }
};

void BM_Playback(benchmark::State& state) {
    Player* p = bench::made_once<Player>(state);
    if (!p) return;
    ui::VideoPlayer& player = *p->app->video_player;
    double shown_total = 0, seconds_total = 0, render_total = 0;
    int runs = 0;
    for (auto _ : state) {
        player.halt();
        player.position = 0;
        ui::video_ui::start_playback(*p->app, player);
        const auto start = Clock::now();
        const void* last = p->shown();
        int shown = 0;
        double render_ms = 0;
        while (player.playing() && ms_since(start) < 20'000) {
            p->frame();
            if (const void* now = p->shown(); now != last) {
                last = now;
                ++shown;
                render_ms += p->app->render_ms;
            }
        }
        player.halt();
        const double seconds = ms_since(start) / 1000;
        state.SetIterationTime(seconds);
        shown_total += shown;
        seconds_total += seconds;
        render_total += shown ? render_ms / shown : 0;
        ++runs;
        // Frames still on their way from the stopped thread arrive before the next run starts.
        for (int i = 0; i < 10; ++i) p->frame();
    }
    if (!runs) return;
    state.counters["shown_per_s"] = shown_total / seconds_total;
    state.counters["dropped_share"] = 1.0 - shown_total / (runs * double(kClipFrames));
    state.counters["render_ms"] = render_total / runs;
}
BENCHMARK(BM_Playback)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

void BM_FrameSteps(benchmark::State& state) {
    Player* p = bench::made_once<Player>(state);
    if (!p) return;
    ui::App& app = *p->app;
    app.video_player->halt();
    const auto [w, h] = ui::video_ui::playback_size(*app.video_player->info);
    double wait = 0, convert = 0, upload = 0, render = 0;
    long frames = 0;
    for (auto _ : state) {
        auto stream = codecs::video::open_frames(p->clip, 0, w, h, std::nullopt, app.video_tools);
        if (!stream) {
            state.SkipWithError("ffmpeg did not start");
            return;
        }
        for (;;) {
            auto t = Clock::now();
            auto bytes = stream->next_frame();
            if (!bytes) break;
            wait += ms_since(t);
            t = Clock::now();
            auto picture = codecs::Picture::from_srgb8(w, h, *bytes);
            if (!picture) break;
            app.job_sender().send(ui::job::Frame{p->photo, std::move(*picture)});
            convert += ms_since(t);
            t = Clock::now();
            ui::actions::drain_jobs(app, *p->gui);
            upload += ms_since(t);
            t = Clock::now();
            app.render_preview(p->gui->textures());
            p->gui->device().poll(true);
            render += ms_since(t);
            ++frames;
        }
    }
    if (!frames) return;
    const double n = static_cast<double>(frames);
    state.counters["frames"] = n / static_cast<double>(state.iterations());
    state.counters["wait_ms"] = wait / n;
    state.counters["own_ms"] = convert / n;  // the playback thread's own work per frame
    state.counters["upload_ms"] = upload / n;
    state.counters["render_ms"] = render / n;
}
BENCHMARK(BM_FrameSteps)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
