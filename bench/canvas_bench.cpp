// Opening Elephants_5640x3172.jpg of Debian's mate-backgrounds in the edit view of a headless App
// at 1440 x 900 to the first frame whose canvas shows it (the decode worker at 2560 px, the upload,
// the preview render at the fit size and its small copies), through App::ui_frame with each frame
// drawn, the frames coming as the window's loop draws them or back to back; beside the same steps
// called one after another in the same iteration. And the canvas's own toolkit pass with the
// pointer on the photo (the pixel probe) and a Split divider.
// Targets: the frame loop adds at most one frame (16 ms) to the steps it runs; the canvas pass
// under 0.2 ms.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"

namespace {

using namespace vantorel;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
constexpr std::uint32_t kWidth = 1440, kHeight = 900;
constexpr std::uint32_t kPreviewSide = 2560;  // the decode worker's side for editing

struct Opening {
    bench::ScratchDir dir{"vantorel-bench-canvas"};
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    gpu::Texture target;
    std::int64_t photo = 0;
    double time = 0;
    std::atomic<Clock::rep> last_message{0};  // when a worker last sent
    std::mutex wake_mutex;
    std::condition_variable wake_signal;
    bool woken = false;

    void wake() {
        last_message.store(Clock::now().time_since_epoch().count());
        std::lock_guard lock(wake_mutex);
        woken = true;
        wake_signal.notify_one();
    }

    std::string make() {
        setenv("LP_NUM_THREADS", "2", 0);
        if (!std::filesystem::exists(kPhoto)) return "Elephants_5640x3172.jpg not found (package mate-backgrounds)";
        const auto catalog_path = dir.path() / "catalog.sqlite";
        {
            auto cat = catalog::Catalog::open(catalog_path);
            if (!cat) return "the catalog did not open";
            auto added = catalog::import::import_files(*cat, std::vector<std::filesystem::path>{kPhoto});
            if (!added || added->added.empty()) return "the photo was not imported";
            photo = added->added.front();
        }
        auto made_gui = bench::headless_gui("bench-canvas");
        if (!made_gui) return made_gui.error();
        gui = std::move(*made_gui);
        ui::theme::install_fonts(gui->context());
        target = ui::gui::create_ui_target(gui->device(), kWidth, kHeight);
        ui::LaunchOptions options;
        options.catalog = catalog_path;
        options.models = dir.path() / "models";
        options.view = ui::ViewMode::Edit;
        auto made = ui::App::new_(*gui, engine::Engine::new_(gui->device_handle(), gui->device().queue()), options,
                                  [this] { wake(); });
        if (!made) return made.error().text();
        app = std::move(*made);
        if (app->open_photo_id != photo) return "the photo did not open";
        // Opened once through the frames, so that fonts, pipelines and textures exist.
        if (!frames_until_shown(std::chrono::seconds(60))) return "the canvas never showed the photo";
        return {};
    }

    void frame() { bench::drawn_app_frame(*gui, *app, time, target, ImVec2(kWidth, kHeight)); }

    bool shown() const {
        return app->display_texture && app->display_texture->photo == photo && !app->preview_dirty &&
               app->preview_copies.preview_width > 0;
    }

    // How frames come: as the window's loop draws them (the first at once, then when a worker's
    // message wakes it or a repaint it asked for falls due), or back to back.
    enum class Pace { Window, BackToBack };

    // Frames until one has drawn the canvas with the open photo's render (a frame renders a dirty
    // preview before its layout); their count.
    double sent_ms = 0, last_frame_ms = 0;
    std::optional<int> frames_until_shown(Clock::duration limit, Pace pace = Pace::BackToBack) {
        const auto start = Clock::now(), end = start + limit;
        int n = 0;
        sent_ms = last_frame_ms = 0;
        bool arrived = false;
        {
            std::lock_guard lock(wake_mutex);
            woken = false;  // a wake from before the opening (the steps' own message)
        }
        while (Clock::now() < end) {
            const auto before = Clock::now();
            frame();
            const auto after = Clock::now();
            last_frame_ms = std::chrono::duration<double, std::milli>(after - before).count();
            ++n;
            if (!arrived && app->source_photo == photo) {
                arrived = true;
                const Clock::time_point sent{Clock::duration(last_message.load())};
                sent_ms = std::chrono::duration<double, std::milli>(sent - start).count();
            }
            if (shown()) return n;
            if (pace == Pace::Window) {
                const std::optional<double> delay = gui->repaint().take();
                const auto due = delay ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                             std::chrono::duration<double>(*delay))
                                       : end;
                std::unique_lock lock(wake_mutex);
                wake_signal.wait_until(lock, std::min(due, end), [&] { return woken; });
                woken = false;
            }
        }
        return std::nullopt;
    }

    // The engine no longer holds the photo: the next opening decodes it anew.
    void forget() {
        app->source_texture.reset();
        app->source_photo.reset();
        app->shown_picture.reset();
        app->display_texture.reset();
        app->preview_copies = {};
        app->preview_dirty = false;
    }
};

Opening* opening(benchmark::State& state) {
    static std::unique_ptr<Opening> made;
    static std::string error;
    if (!made && error.empty()) {
        made = std::make_unique<Opening>();
        error = made->make();
        if (!error.empty()) made.reset();
    }
    if (!made) state.SkipWithError(error.c_str());
    return made.get();
}

// The same steps called one after another: the decode worker's decode, its message drained
// (upload), the preview render at the fit size with its small copies. Their time in ms, and the
// decode's alone.
std::optional<double> open_step_by_step(Opening& o, double& decode_ms) {
    o.forget();
    const auto start = Clock::now();
    auto picture = codecs::open_picture(kPhoto, kPreviewSide);
    if (!picture) return std::nullopt;
    decode_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    o.app->job_sender().send(ui::job::Loaded{o.photo, std::move(*picture), false});
    ui::actions::drain_jobs(*o.app, *o.gui);
    o.app->render_preview(o.gui->textures());
    o.gui->device().poll(true);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!o.shown()) return std::nullopt;
    return ms;
}

// From the opening to the first frame whose canvas shows the photo, the frames coming as the
// window's loop draws them (arg 0) or back to back (arg 1); in each iteration also the same steps
// called one after another, so that both meet the same load. Time: the frames' way.
// steps_ms: the steps' way, steps_decoded_ms its decode; added_ms: the frames' way less the steps'
// (its mean); decoded_ms: when the worker's picture arrived; showing_frame_ms: the frame that
// uploaded, rendered and drew it; frames: the frames drawn.
void BM_OpenToShown(benchmark::State& state) {
    Opening* o = opening(state);
    if (!o) return;
    const Opening::Pace pace = state.range(0) == 0 ? Opening::Pace::Window : Opening::Pace::BackToBack;
    double frames = 0, decoded = 0, steps = 0, added = 0, steps_decoded = 0, showing_frame = 0;
    std::vector<double> differences;
    for (auto _ : state) {
        o->forget();
        const auto start = Clock::now();
        o->app->load_current_photo();
        const auto n = o->frames_until_shown(std::chrono::seconds(60), pace);
        const double through_frames = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!n) {
            state.SkipWithError("the canvas never showed the photo");
            return;
        }
        state.SetIterationTime(through_frames / 1000);
        double step_decode = 0;
        const auto step_ms = open_step_by_step(*o, step_decode);
        if (!step_ms) {
            state.SkipWithError("the steps did not end on the photo's render");
            return;
        }
        frames += *n;
        decoded += o->sent_ms;
        showing_frame += o->last_frame_ms;
        steps += *step_ms;
        steps_decoded += step_decode;
        added += through_frames - *step_ms;
        differences.push_back(through_frames - *step_ms);
    }
    std::ranges::sort(differences);
    using C = benchmark::Counter;
    state.counters["frames"] = C(frames, C::kAvgIterations);
    state.counters["decoded_ms"] = C(decoded, C::kAvgIterations);
    state.counters["steps_ms"] = C(steps, C::kAvgIterations);
    state.counters["steps_decoded_ms"] = C(steps_decoded, C::kAvgIterations);
    state.counters["showing_frame_ms"] = C(showing_frame, C::kAvgIterations);
    state.counters["added_ms"] = C(added, C::kAvgIterations);
    state.counters["added_median_ms"] = differences.empty() ? 0 : differences[differences.size() / 2];
}
BENCHMARK(BM_OpenToShown)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

// The canvas alone in a window of its size, Split on, the pointer on the photo.
void BM_CanvasToolkitPass(benchmark::State& state) {
    Opening* o = opening(state);
    if (!o) return;
    ui::App& app = *o->app;
    if (!o->shown() && !o->frames_until_shown(std::chrono::seconds(60))) {
        state.SkipWithError("the canvas never showed the photo");
        return;
    }
    app.compare_mode = ui::CompareMode::Split;
    bool probed = true;
    for (auto _ : state) {
        ui::gui::Input input;
        input.time = o->time;
        input.pointer = ImVec2(600, 400);
        o->time += 1.0 / 60.0;
        o->gui->begin_frame(std::move(input), ImVec2(kWidth, kHeight));
        const ui::theme::Palette p = ui::theme::apply_theme(o->gui->context(), true);
        ImGui::SetNextWindowPos(ImVec2(248, 68));
        ImGui::SetNextWindowSize(ImVec2(888, 744));
        ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoScrollbar);
        ui::views::edit_canvas(app, p);
        ImGui::End();
        o->gui->end_frame();
        probed = probed && app.hover_color.has_value();
    }
    app.compare_mode = ui::CompareMode::Edit;
    state.counters["probed"] = probed;
}
BENCHMARK(BM_CanvasToolkitPass)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
