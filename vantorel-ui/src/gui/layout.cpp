#include "vantorel/ui/gui/layout.hpp"

#include <algorithm>

namespace vantorel::ui::gui {

namespace {

void panel_window(const char* id, ImVec2 min, ImVec2 max, const PanelStyle& style, const std::function<void()>& body) {
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize(ImVec2(std::max(max.x - min.x, 0.0f), std::max(max.y - min.y, 0.0f)));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_toolkit(style.fill));
    ImGui::PushStyleColor(ImGuiCol_Border, style.outline ? to_toolkit(*style.outline) : IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.outline ? 1.0f : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoScrollWithMouse;
    const bool open = ImGui::Begin(id, nullptr, flags);
    // The panel took its look at Begin; what it holds draws with the theme's.
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(2);
    if (open && body) body();
    ImGui::End();
}

}  // namespace

void top_panel(Gui& gui, const char* id, float height, const PanelStyle& style, const std::function<void()>& body) {
    const ImVec2 min = gui.free_min(), max = gui.free_max();
    const float bottom = std::min(min.y + height, max.y);
    gui.set_free_area(ImVec2(min.x, bottom), max);
    panel_window(id, min, ImVec2(max.x, bottom), style, body);
}

void side_panel_left(Gui& gui, const char* id, float width, const PanelStyle& style, const std::function<void()>& body) {
    const ImVec2 min = gui.free_min(), max = gui.free_max();
    const float right = std::min(min.x + width, max.x);
    gui.set_free_area(ImVec2(right, min.y), max);
    panel_window(id, min, ImVec2(right, max.y), style, body);
}

void side_panel_right(Gui& gui, const char* id, float width, const PanelStyle& style,
                      const std::function<void()>& body) {
    const ImVec2 min = gui.free_min(), max = gui.free_max();
    const float left = std::max(max.x - width, min.x);
    gui.set_free_area(min, ImVec2(left, max.y));
    panel_window(id, ImVec2(left, min.y), max, style, body);
}

void central_panel(Gui& gui, const char* id, const PanelStyle& style, const std::function<void()>& body) {
    const ImVec2 min = gui.free_min(), max = gui.free_max();
    gui.set_free_area(max, max);
    panel_window(id, min, max, style, body);
}

Response allocate_exact(const char* id, ImVec2 size) {
    Response r;
    r.clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    r.min = ImGui::GetItemRectMin();
    r.max = ImVec2(r.min.x + size.x, r.min.y + size.y);
    r.hovered = ImGui::IsItemHovered();
    r.held = ImGui::IsItemActive();
    r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    r.secondary_clicked = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    return r;
}

RightToLeft::RightToLeft() : RightToLeft(ImGui::GetStyle().ItemSpacing.x) {}

RightToLeft::RightToLeft(float spacing) : spacing_(spacing) {
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    left_ = cursor.x;
    right_ = cursor.x + ImGui::GetContentRegionAvail().x;
    y_ = cursor.y;
}

void RightToLeft::place(float width) {
    ImGui::SetCursorScreenPos(ImVec2(right_ - width, y_));
    right_ -= width + spacing_;
}

namespace {

// The start of the UTF-8 character before byte `i`.
std::size_t previous_character(std::string_view text, std::size_t i) {
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) break;
    }
    return i;
}

}  // namespace

std::string elide(ImFont* font, float size, std::string_view text, float max_width) {
    if (!font) font = ImGui::GetFont();
    const auto width = [&](std::string_view s) {
        return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
    };
    const std::string_view first_row = text.substr(0, text.find('\n'));
    if (first_row.size() == text.size() && width(text) <= max_width) return std::string(text);
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    const float room = max_width - width(kEllipsis);
    std::size_t end = first_row.size();
    while (end > 0 && width(first_row.substr(0, end)) > room) end = previous_character(first_row, end);
    std::string out(first_row.substr(0, end));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out.append(kEllipsis);
    return out;
}

bool elided_text(std::string_view text, float max_width) {
    const std::string shown = elide(ImGui::GetFont(), ImGui::GetFontSize(), text, max_width);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    return shown != text;
}

void hover_text(std::string_view text) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

void context_menu(const char* id, const std::function<void()>& body) {
    if (ImGui::BeginPopupContextItem(id)) {
        if (body) body();
        ImGui::EndPopup();
    }
}

void popup_menu(const char* id, const std::function<void()>& body) {
    if (ImGui::BeginPopup(id)) {
        if (body) body();
        ImGui::EndPopup();
    }
}

void submenu(const char* label, const std::function<void()>& body, bool enabled) {
    if (ImGui::BeginMenu(label, enabled)) {
        if (body) body();
        ImGui::EndMenu();
    }
}

}  // namespace vantorel::ui::gui
