/*
 * Dresses a toolkit context in the dark or the light palette. A complete style is built aside, its
 * colours filled from a table of palette fields, and it then replaces the context's style in one
 * assignment. Window outlines differ from widget borders, so a hook kept in the context strokes
 * them at the end of a frame. To change theme, apply it again to the same context: the hook is
 * found by its owner and just its colour is replaced.
 */
#include "vantorel/ui/gui/theme.hpp"

#include <cstdint>

#include <imgui_internal.h>

#include "current_context.hpp"

namespace vantorel::ui::theme {

namespace {

// The toolkit's colours and the palette field each takes.
struct StyleColor {
    ImGuiCol slot;
    // A pointer to member, so one table serves both palettes: the field is read from whichever
    // palette was picked.
    Rgba Palette::*field;
};

// Colours missing from this table keep the toolkit's own dark or light values. The three frame
// states share one field, so input frames do not change under the pointer.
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

// The toolkit strokes widgets and windows with one border colour; windows take `border_strong`.
// Once every window of a frame has ended, the windows' outlines are drawn again over their own in
// that colour, which the hook carries in its user data.
constexpr const char* kWindowOutlineOwner = "vantorel-window-outline";

void outline_windows(ImGuiContext* context, ImGuiContextHook* hook) {
    // The colour travels inside the pointer value itself, so there is no memory behind it to own
    // or free.
    const auto colour = static_cast<ImU32>(reinterpret_cast<std::uintptr_t>(hook->UserData));
    for (ImGuiWindow* w : context->Windows) {
        // The context also lists windows that were not submitted in this frame; their draw lists
        // must not be added to.
        if (!w->Active || w->Hidden || w->IsFallbackWindow || w->WindowBorderSize <= 0) continue;
        // Child windows and the program's own panels and notices (no decoration) keep their strokes.
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) ||
            (w->Flags & ImGuiWindowFlags_NoDecoration) == ImGuiWindowFlags_NoDecoration)
            continue;
        const ImVec2 max(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
        // The window's own clipping ended with the window, so one covering its whole rectangle is
        // set, without intersecting it with another.
        w->DrawList->PushClipRect(w->Pos, max, false);
        w->DrawList->AddRect(w->Pos, max, colour, w->WindowRounding, 0, w->WindowBorderSize);
        w->DrawList->PopClipRect();
    }
}

void set_window_outline(ImGuiContext& context, ImU32 colour) {
    const ImGuiID owner = ImHashStr(kWindowOutlineOwner);
    void* data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(colour));
    // A second hook would stroke the outlines twice, so one already registered is updated in
    // place.
    for (ImGuiContextHook& hook : context.Hooks)
        if (hook.Owner == owner) {
            hook.UserData = data;
            return;
        }
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_EndFramePre;
    hook.Owner = owner;
    hook.Callback = outline_windows;
    hook.UserData = data;
    // The toolkit stores a copy, so a local hook is enough.
    ImGui::AddContextHook(&context, &hook);
}

}  // namespace

Palette apply_theme(ImGuiContext* context, bool dark) {
    const Palette& palette = dark ? dark_palette() : light_palette();
    gui::CurrentContext current(context);
    // Starting from defaults rather than the context's present style makes repeated calls give the
    // same result; changes made to that style elsewhere, such as scaling, are lost at the
    // assignment below.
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
    // Must stay above zero, since `outline_windows` passes over windows without a border.
    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.FrameBorderSize = 1;
    ImGui::GetStyle() = style;
    set_window_outline(*context, gui::to_toolkit(palette.border_strong));
    // With no body font for the context, the default font stays as it was.
    if (ImFont* body = font(context, TextStyle::Body)) ImGui::GetIO().FontDefault = body;
    return palette;
}

}  // namespace vantorel::ui::theme
