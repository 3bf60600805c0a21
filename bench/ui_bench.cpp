// One headless frame of a widget gallery at 1440 x 900: 200 sliders, 100 buttons, 500 cells with
// rating stars and 4 histograms. The toolkit pass (layout and draw lists) and the draw on the GPU
// are measured apart. Target: the toolkit pass under 2 ms, an eighth of a 16 ms frame.
// The CJK face's glyphs on demand: the frame that bakes the 212 characters of the plain-language
// commands' word tables into every font (target at most 100 ms once), and a frame drawing them
// once baked (no rebuild), with the atlas's size and memory.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "vantorel/engine/histogram.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::ui;

constexpr std::uint32_t kWidth = 1440, kHeight = 900;

// The characters beyond U+2E7F in the command parser's English and Chinese word tables.
constexpr const char* kCommandCharacters =
    "。一下不与且为主也了些亮人以低体使做儿光再冷减利别刻前剧加化压原去又反变可同后吧"
    "听呢和哑啊噪图圈地场增处夕多大天太它对将少山差已希帮常幅平并幻度建弄张弱强彩影很"
    "得微想感懂戏成我或把掉提整日时是景晰暖暗曝更有望来柔树样档梦棕植橙欠比水没海淡清"
    "温点然照片牙物特理瑕电画略疵痘白的皮看眼睛磨神稍空筑粉粒素紫红纹细经给绿置美而肤"
    "背脸色艳节草落蓝虚袋褐褪要觉角让说请调质起过还这透通那部都重金锐阳阴降除雅雾青非"
    "面颗颜饱高鲜黄黑！，；？";

struct Gallery {
    std::shared_ptr<gpu::Device> device;
    std::unique_ptr<gui::Gui> gui;
    gpu::Texture target;
    std::vector<double> values = std::vector<double>(200, 0.0);
    std::vector<std::string> labels, buttons;
    std::vector<ToolParam> params;  // over the labels, which stay put once made
    engine::Histogram histogram;
    bool clip = false;
    double time = 0;
    int sliders_drawn = 0;

    bool make() {
        setenv("LP_NUM_THREADS", "2", 0);
        auto adapter = gpu::Instance::create().request_adapter();
        if (!adapter) return false;
        auto made = adapter->request_device({"bench-ui", {}});
        if (!made) return false;
        device = *made;
        auto g = gui::Gui::create(device);
        if (!g) return false;
        gui = std::move(*g);
        theme::install_fonts(gui->context());
        target = gui::create_ui_target(*device, kWidth, kHeight);
        for (int i = 0; i < 200; ++i) {
            labels.push_back(fmt::format("Parameter {}", i));
            values[i] = (i % 21) * 10.0 - 100.0;
        }
        for (const std::string& label : labels) params.push_back({label, label, {ParamValue::Number{-100, 100, 0, 1, {}}}});
        for (int i = 0; i < 100; ++i) buttons.push_back(fmt::format("Button {}", i));
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 256 * 64; ++i)
            for (int c = 0; c < 4; ++c) rgba.push_back(static_cast<std::uint8_t>((i * (c + 1) * 7) % 256));
        histogram = engine::Histogram::from_rgba8(rgba);
        return true;
    }

    void layout() {
        sliders_drawn = 0;
        gui::Input input;
        input.time = time;
        input.pointer = ImVec2(500, 400);
        time += 1.0 / 60.0;
        gui->begin_frame(std::move(input), ImVec2(kWidth, kHeight));
        const theme::Palette p = theme::apply_theme(gui->context(), true);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
        ImGui::Begin("gallery", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        // 25 rows of 8 across the window, all within it; the other widgets lie over its right part.
        if (ImGui::BeginTable("sliders", 8, ImGuiTableFlags_NoPadInnerX, ImVec2(1420, 0))) {
            for (int i = 0; i < 200; ++i) {
                ImGui::TableNextColumn();
                ImGui::PushID(i);
                sliders_drawn += widgets::param_slider(params[i], values[i], widgets::SliderTrack::plain(), 5500, p)
                                     .visible;
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        for (int i = 0; i < 100; ++i) {  // ten rows of ten buttons
            ImGui::SetCursorScreenPos(ImVec2(1010.0f + (i % 10) * 43.0f, 10.0f + (i / 10) * 28.0f));
            widgets::theme_button(buttons[i], i % 7 == 0, p);
        }
        ImDrawList* list = ImGui::GetWindowDrawList();
        for (int i = 0; i < 500; ++i) {  // 25 rows of 20 cells
            const float x = 1010.0f + (i % 20) * 21.5f, y = 300.0f + (i / 20) * 16.0f;
            list->AddRectFilled(ImVec2(x, y), ImVec2(x + 20, y + 14), gui::to_toolkit(p.panel), 2);
            widgets::paint_rating_stars(list, x + 20, y + 7, static_cast<std::uint8_t>(i % 6), 3, p.amber, p.text_muted);
        }
        for (int i = 0; i < 4; ++i) {
            ImGui::SetCursorScreenPos(ImVec2(1010.0f + (i % 2) * 215.0f, 705.0f + (i / 2) * 96.0f));
            ImGui::PushID(1000 + i);
            ImGui::BeginChild("histogram", ImVec2(210, 92));
            widgets::histogram_widget(histogram, clip, p);
            ImGui::EndChild();
            ImGui::PopID();
        }
        ImGui::End();
        gui->end_frame();
    }

    void draw() {
        gui->draw(target);
        device->poll(true);
    }
};

// The gallery after one drawn frame (which makes the font atlas); null, with the run marked
// skipped, without a device.
Gallery* gallery(benchmark::State& state) {
    static Gallery g;
    static const bool made = g.make();
    if (!made) {
        state.SkipWithError("no headless GPU device");
        return nullptr;
    }
    g.layout();
    g.draw();
    return &g;
}

void BM_ToolkitPass(benchmark::State& state) {
    Gallery* gallery_made = gallery(state);
    if (!gallery_made) return;
    Gallery& g = *gallery_made;
    for (auto _ : state) g.layout();
    ImGui::SetCurrentContext(g.gui->context());
    const ImDrawData* data = ImGui::GetDrawData();
    state.counters["vertices"] = data ? data->TotalVtxCount : 0;
    state.counters["sliders_drawn"] = g.sliders_drawn;
}
BENCHMARK(BM_ToolkitPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DrawOnLlvmpipe(benchmark::State& state) {
    Gallery* gallery_made = gallery(state);
    if (!gallery_made) return;
    Gallery& g = *gallery_made;
    for (auto _ : state) {
        state.PauseTiming();
        g.layout();
        state.ResumeTiming();
        g.draw();
    }
}
BENCHMARK(BM_DrawOnLlvmpipe)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A fresh toolkit context on the gallery's device with the fonts installed and one frame drawn.
std::unique_ptr<gui::Gui> fresh_gui(Gallery& g) {
    auto made = gui::Gui::create(g.device);
    if (!made) return nullptr;
    theme::install_fonts((*made)->context());
    (*made)->begin_frame({}, ImVec2(kWidth, kHeight));
    (*made)->end_frame();
    (*made)->draw(g.target);
    return std::move(*made);
}

// One frame drawing the command characters in the body font.
void vocabulary_frame(Gallery& g, gui::Gui& gui, double time) {
    gui::Input input;
    input.time = time;
    gui.begin_frame(std::move(input), ImVec2(kWidth, kHeight));
    const theme::Palette p = theme::apply_theme(gui.context(), true);
    theme::want_glyphs(kCommandCharacters);
    theme::draw_text(ImGui::GetForegroundDrawList(), ImVec2(10, 10), theme::TextStyle::Body, kCommandCharacters, p.text);
    gui.end_frame();
    gui.draw(g.target);
    g.device->poll(true);
}

void atlas_counters(benchmark::State& state, const char* prefix) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // The atlas keeps its alpha and RGBA copies in memory; the GPU holds another RGBA copy.
    const double pixels = static_cast<double>(atlas.TexWidth) * atlas.TexHeight;
    state.counters[std::string(prefix) + "atlas_w"] = atlas.TexWidth;
    state.counters[std::string(prefix) + "atlas_h"] = atlas.TexHeight;
    state.counters[std::string(prefix) + "atlas_MB"] = pixels * (1 + 4 + 4) / 1e6;
}

void BM_AtlasRebuildForCommandCharacters(benchmark::State& state) {
    Gallery* gallery_made = gallery(state);
    if (!gallery_made) return;
    Gallery& g = *gallery_made;
    std::unique_ptr<gui::Gui> gui;
    for (auto _ : state) {
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        gui = fresh_gui(g);
        state.counters["first_frame_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!gui) {
            state.SkipWithError("no toolkit context");
            return;
        }
        ImGui::SetCurrentContext(gui->context());
        atlas_counters(state, "before_");
        vocabulary_frame(g, *gui, 0.0);  // asks for the characters
        state.ResumeTiming();
        vocabulary_frame(g, *gui, 1.0 / 60);  // bakes them as it starts
    }
    ImGui::SetCurrentContext(gui->context());
    atlas_counters(state, "");
    const ImFontGlyph* glyph = theme::font(gui->context(), theme::TextStyle::Body)->FindGlyphNoFallback(0x6696);
    state.counters["baked"] = glyph != nullptr;
}
BENCHMARK(BM_AtlasRebuildForCommandCharacters)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FrameWithTheCharactersBaked(benchmark::State& state) {
    Gallery* gallery_made = gallery(state);
    if (!gallery_made) return;
    Gallery& g = *gallery_made;
    std::unique_ptr<gui::Gui> gui = fresh_gui(g);
    if (!gui) {
        state.SkipWithError("no toolkit context");
        return;
    }
    double time = 0;
    vocabulary_frame(g, *gui, time += 1.0 / 60);
    vocabulary_frame(g, *gui, time += 1.0 / 60);
    ImGui::SetCurrentContext(gui->context());
    const ImTextureID texture = ImGui::GetIO().Fonts->TexID;
    int rebuilds = 0;
    for (auto _ : state) {
        vocabulary_frame(g, *gui, time += 1.0 / 60);
        ImGui::SetCurrentContext(gui->context());
        rebuilds += theme::glyphs_wanted(gui->context()) || ImGui::GetIO().Fonts->TexID != texture;
    }
    state.counters["rebuilds"] = rebuilds;
}
BENCHMARK(BM_FrameWithTheCharactersBaked)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
