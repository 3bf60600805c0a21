#pragma once

// The frame of the library's dialog windows: centred when it appears, `width` points wide, its
// height following the content, with a close button, neither collapsible nor resizable.

#include <imgui.h>

namespace vantorel::ui::views {

// ImGui::Begin with that frame; ImGui::End follows whatever it returns.
inline bool begin_library_window(const char* title, float width, bool* open) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Always);
    return ImGui::Begin(title, open,
                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings);
}

}  // namespace vantorel::ui::views
