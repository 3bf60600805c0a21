// Opening Elephants_5640x3172.jpg of Debian's mate-backgrounds in the edit view of a headless App
// at 1440 x 900 to the first frame whose canvas shows it (the decode worker at 2560 px, the upload,
// the preview render at the fit size and its small copies), through App::ui_frame with each frame
// drawn, the frames coming as the window's loop draws them or back to back; beside the same steps
// called one after another in the same iteration. And the canvas's own toolkit pass with the
// pointer on the photo (the pixel probe) and a Split divider.
// Targets: the frame loop adds at most one frame (16 ms) to the steps it runs; the canvas pass
// under 0.2 ms.
// The default chain of the canvas tools: one frame of the edit view (App::ui_frame) with the
// "clone" card open over 500 spots (drawn, their handles hit-tested) and the vignette, sun rays and
// blur cards open (three point markers), beside the frame with none of those cards open; and
// App::render_preview after one step of a vignette-centre drag on a 6000 x 4000 photo (its 2560-px
// decode, fitted). Targets: the chain under 1 ms of CPU time; the re-render within 150 ms on this
// CPU-only machine (App::render_ms).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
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
#include "vantorel/contract/tools.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"
#include "vantorel/ui/views/masks/clone_ui.hpp"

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
        auto one = bench::catalog_of_one(catalog_path, kPhoto);
        if (!one) return one.error();
        photo = *one;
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

// The edit view over a photo shown fitted (a grey texture of 1800 x 1200), the "clone" edit holding
// 500 spots spread over the photo and the point tools' edits; the cards open or not.
struct SpotsFrame {
    static inline bench::ScratchDir scratch{"vantorel-bench-canvas-spots"};
    bench::HeadlessApp headless;
    double time = 0;

    std::string make(bool open, std::string_view name) {
        auto options = bench::edit_view_options(scratch.path() / std::string(name));
        if (!options) return options.error();
        auto made = bench::headless_app("bench-canvas-spots", *options);
        if (!made) return made.error();
        headless = std::move(*made);
        ui::theme::install_fonts(headless.gui->context());
        ui::App& app = *headless.app;
        if (!app.open_photo_id) return "no photo open";
        const std::vector<std::uint8_t> grey(64 * 64 * 4, 128);
        const ImTextureID id = headless.gui->textures().upload("bench-canvas-photo", 64, 64, grey);
        app.display_texture = ui::ShownTexture{{}, id, *app.open_photo_id, 1800, 1200};
        Recipe r;
        json::Array spots;
        for (int i = 0; i < 500; ++i) {
            const float x = 0.05f + 0.9f * float(i % 25) / 24, y = 0.05f + 0.9f * float(i / 25) / 19;
            spots.push_back(ui::views::clone_ui::spot_record(i % 3 != 0, {x, y}, {1 - x, y}, 0.02, 60, 100));
        }
        json::Object clone = tools::default_params("clone");
        clone.insert_or_assign("spots", json::Value(std::move(spots)));
        r.edits.push_back(Edit::new_("clone", std::move(clone), r));
        for (const char* tool : {"vignette", "sunrays", "blur"}) r.edits.push_back(Edit::new_(tool, tools::default_params(tool), r));
        app.recipe = std::move(r);
        app.edit.left_tab = 0;
        if (open)
            for (const char* tool : {"clone", "vignette", "sunrays", "blur"}) app.open_tool_sections.insert(tool);
        frame();
        frame();
        return {};
    }

    void frame() { bench::app_frame(headless, time, ImVec2(kWidth, kHeight)); }
};

// The edit view's frame with the cards of the spots and the point tools open (arg 1) or closed (0).
void BM_EditViewFrameWithSpotsAndPoints(benchmark::State& state) {
    static std::map<int, std::unique_ptr<SpotsFrame>> made;
    const bool open = state.range(0) == 1;
    auto& f = made[open];
    if (!f) {
        f = std::make_unique<SpotsFrame>();
        if (const std::string error = f->make(open, open ? "open" : "closed"); !error.empty()) {
            f.reset();
            state.SkipWithError(error.c_str());
            return;
        }
    }
    for (auto _ : state) f->frame();
    state.counters["markers"] = double(ui::views::canvas_tools::point_markers(*f->headless.app).size());
    ImGui::SetCurrentContext(f->headless.gui->context());
    const ImDrawData* data = ImGui::GetDrawData();
    state.counters["vertices"] = data ? data->TotalVtxCount : 0;
}
BENCHMARK(BM_EditViewFrameWithSpotsAndPoints)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The preview of a 6000 x 4000 photo's 2560-px decode with a vignette whose centre is dragged.
struct VignetteRender {
    static inline bench::ScratchDir scratch{"vantorel-bench-canvas-vignette"};
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;

    std::string make() {
        setenv("LP_NUM_THREADS", "2", 0);
        auto options = bench::edit_view_options(scratch.path() / "render");
        if (!options) return options.error();
        auto made = bench::large_photo_app("bench-canvas-vignette", std::move(*options));
        if (!made) return made.error();
        gui = std::move(made->gui);
        app = std::move(made->app);
        json::Object vignette = tools::default_params("vignette");
        vignette.insert_or_assign("amount", -40.0);
        Recipe r;
        r.edits.push_back(Edit::new_("vignette", std::move(vignette), r));
        app->recipe = std::move(r);
        app->open_tool_sections.insert("vignette");
        render();
        return {};
    }

    void render() {
        app->preview_dirty = true;
        app->render_preview(gui->textures());
        gui->device().poll(true);
    }
};

void BM_RenderAfterAVignetteCentreDragStep(benchmark::State& state) {
    VignetteRender* f = bench::made_once<VignetteRender>(state);
    if (!f) return;
    double render_ms = 0;
    int i = 0;
    for (auto _ : state) {
        ui::views::canvas_tools::set_point_param(*f->app, "vignette", "center", {i % 2 ? 0.5f : 0.51f, 0.5f});
        f->render();
        render_ms += f->app->render_ms;
        ++i;
    }
    state.counters["render_ms"] = i ? render_ms / i : 0;
}
BENCHMARK(BM_RenderAfterAVignetteCentreDragStep)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
