#pragma once

// A grey 300 x 200 photo open and rendered in the edit view, for the tools that point at it: its
// rectangle, recipe, history labels, pixels and the hover text shown.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "rendered_photo.hpp"
#include "vantorel/testing/photo_files.hpp"

namespace vantorel::ui_test {

inline constexpr std::uint32_t kShotW = 1440, kShotH = 900;
inline constexpr std::array<std::uint8_t, 3> kGrey{128, 128, 128};

struct CanvasPhoto : RenderedPhoto {
    explicit CanvasPhoto(testing::UiHarness& h, std::uint32_t w = 300, std::uint32_t hh = 200)
        : RenderedPhoto(h, "grey.png", [&](const std::filesystem::path& path) { testing::write_solid_png(path, w, hh, kGrey); }) {
        park();
    }
    void set_recipe(Recipe r) {
        app->recipe = std::move(r);
        app->commit_history("start");
        app->preview_dirty = true;
        settle();
    }
    // The pointer off the canvas, over the filmstrip's empty end.
    void park() { harness.move_to(ImVec2(20, 880)); }
    std::vector<std::string> labels_since(std::size_t rows) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i + rows < app->history_rows.size(); ++i) out.push_back(app->history_rows[i].label);
        return out;
    }
    // Where the pointer put at q lands: the toolkit takes whole pixels.
    std::array<float, 2> on(ImVec2 q) const { return rect().fraction(ImVec2(std::floor(q.x), std::floor(q.y))); }
    std::size_t rows() const { return app->history_rows.size(); }
    testing::Pixel pixel(ImVec2 p) { return harness.pixel(std::uint32_t(p.x), std::uint32_t(p.y)); }
    const Edit* first(std::string_view tool) const {
        const auto it = std::ranges::find(app->recipe.edits, tool, &Edit::tool);
        return it == app->recipe.edits.end() ? nullptr : &*it;
    }
    // The hover text's width in the last frame, or none without one.
    std::optional<float> tooltip_width() {
        ImGui::SetCurrentContext(harness.gui().context());
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        if (!tip || !tip->Active) return std::nullopt;
        return tip->ContentSize.x;
    }
    float text_width(std::string_view text) {
        ImFont* f = ui::theme::font(harness.gui().context(), ui::theme::TextStyle::Body);
        return f->CalcTextSizeA(f->FontSize, 10000, 0, text.data(), text.data() + text.size()).x;
    }
};

}  // namespace vantorel::ui_test
