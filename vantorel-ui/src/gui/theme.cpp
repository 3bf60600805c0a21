#include "vantorel/ui/gui/theme.hpp"

#include "current_context.hpp"

namespace vantorel::ui::theme {

namespace {

// The toolkit's colours and the palette field each takes.
struct StyleColor {
    ImGuiCol slot;
    Rgba Palette::*field;
};

constexpr StyleColor kStyleColors[] = {
    {ImGuiCol_Text, &Palette::text},
    {ImGuiCol_TextDisabled, &Palette::text_muted},
    {ImGuiCol_WindowBg, &Palette::surface},
    {ImGuiCol_ChildBg, &Palette::panel},
    {ImGuiCol_PopupBg, &Palette::surface},
    {ImGuiCol_Border, &Palette::border},
    {ImGuiCol_FrameBg, &Palette::field},
    {ImGuiCol_FrameBgHovered, &Palette::field},
    {ImGuiCol_FrameBgActive, &Palette::field},
    {ImGuiCol_TitleBg, &Palette::bar},
    {ImGuiCol_TitleBgActive, &Palette::panel},
    {ImGuiCol_TitleBgCollapsed, &Palette::bar},
    {ImGuiCol_MenuBarBg, &Palette::bar},
    {ImGuiCol_ScrollbarBg, &Palette::bar},
    {ImGuiCol_ScrollbarGrab, &Palette::border},
    {ImGuiCol_ScrollbarGrabHovered, &Palette::border_strong},
    {ImGuiCol_ScrollbarGrabActive, &Palette::pressed},
    {ImGuiCol_CheckMark, &Palette::accent},
    {ImGuiCol_SliderGrab, &Palette::accent},
    {ImGuiCol_SliderGrabActive, &Palette::accent_hover},
    {ImGuiCol_Button, &Palette::surface},
    {ImGuiCol_ButtonHovered, &Palette::hover},
    {ImGuiCol_ButtonActive, &Palette::pressed},
    {ImGuiCol_Header, &Palette::accent_soft},
    {ImGuiCol_HeaderHovered, &Palette::hover},
    {ImGuiCol_HeaderActive, &Palette::pressed},
    {ImGuiCol_Separator, &Palette::line},
    {ImGuiCol_SeparatorHovered, &Palette::border_strong},
    {ImGuiCol_SeparatorActive, &Palette::accent},
    {ImGuiCol_ResizeGrip, &Palette::border},
    {ImGuiCol_ResizeGripHovered, &Palette::border_strong},
    {ImGuiCol_ResizeGripActive, &Palette::accent},
    {ImGuiCol_Tab, &Palette::surface},
    {ImGuiCol_TabHovered, &Palette::hover},
    {ImGuiCol_TabActive, &Palette::pressed},
    {ImGuiCol_TabUnfocused, &Palette::surface},
    {ImGuiCol_TabUnfocusedActive, &Palette::pressed},
    {ImGuiCol_TableHeaderBg, &Palette::panel},
    {ImGuiCol_TableBorderStrong, &Palette::border},
    {ImGuiCol_TableBorderLight, &Palette::line},
    {ImGuiCol_TextSelectedBg, &Palette::accent_soft},
    {ImGuiCol_DragDropTarget, &Palette::accent},
    {ImGuiCol_NavHighlight, &Palette::accent},
};

}  // namespace

Palette apply_theme(ImGuiContext* context, bool dark) {
    const Palette& palette = dark ? dark_palette() : light_palette();
    gui::CurrentContext current(context);
    ImGuiStyle style;  // the toolkit's default sizes
    if (dark) ImGui::StyleColorsDark(&style);
    else ImGui::StyleColorsLight(&style);
    for (const auto& c : kStyleColors) style.Colors[c.slot] = gui::to_toolkit_vec(palette.*c.field);
    style.ItemSpacing = ImVec2(6, 4);
    style.FramePadding = ImVec2(8, 4);
    style.WindowPadding = ImVec2(12, 12);
    style.FrameRounding = 4;
    style.GrabRounding = 4;
    style.TabRounding = 4;
    style.ScrollbarRounding = 4;
    style.PopupRounding = 6;
    style.WindowRounding = 6;
    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.FrameBorderSize = 1;
    ImGui::GetStyle() = style;
    if (ImFont* body = font(context, TextStyle::Body)) ImGui::GetIO().FontDefault = body;
    return palette;
}

}  // namespace vantorel::ui::theme
