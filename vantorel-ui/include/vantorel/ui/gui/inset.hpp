#pragma once

// The current window's content region narrowed by margins at its left and right for the items made
// while a value lives.

#include <imgui.h>
#include <imgui_internal.h>

namespace vantorel::ui::gui {

class Inset {
public:
    Inset(float left, float right) : window_(ImGui::GetCurrentWindow()), left_(left), right_(right) {
        ImGui::Indent(left_);
        window_->WorkRect.Max.x -= right_;
        window_->ContentRegionRect.Max.x -= right_;
    }
    ~Inset() {
        window_->ContentRegionRect.Max.x += right_;
        window_->WorkRect.Max.x += right_;
        ImGui::Unindent(left_);
    }
    Inset(const Inset&) = delete;
    Inset& operator=(const Inset&) = delete;

private:
    ImGuiWindow* window_;
    float left_, right_;
};

}  // namespace vantorel::ui::gui
