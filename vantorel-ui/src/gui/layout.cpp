/*
 * Builds Dear ImGui panels, bars, item rows and menus around caller-supplied bodies. The edge
 * panels each cut a strip off the free area held in Gui, so the order of calls decides the layout
 * and central_panel takes what is left. Within a window, panel_bar shrinks the content rectangle
 * in the same spirit, while the row helpers only move the cursor ahead of an item. The elide
 * functions shorten text by measuring it in the font it is meant for.
 */
#include "vantorel/ui/gui/layout.hpp"

#include <algorithm>

#include <imgui_internal.h>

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
    // ImGui's default minimum window size would otherwise make a thin panel larger than its strip.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoScrollWithMouse;
    const bool open = ImGui::Begin(id, nullptr, flags);
    // The panel took its look at Begin; what it holds draws with the theme's.
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(2);
    if (open && body) body();
    // End has to pair with Begin even when Begin returned false and the body was skipped.
    ImGui::End();
}

}  // namespace

void top_panel(Gui& gui, const char* id, float height, const PanelStyle& style, const std::function<void()>& body) {
    const ImVec2 min = gui.free_min(), max = gui.free_max();
    const float bottom = std::min(min.y + height, max.y);
    // The free area shrinks before the body runs, so a body that reads it sees the remainder. With
    // y from 0 to 600 and a height of 40, the panel gets 0 to 40 and 40 to 600 stays free; a
    // height of 700 is cut to 600.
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
    // Measured from the right edge but stopped at the left one: in a free width of 0 to 1000, a
    // width of 300 starts at 700, and a width of 1200 starts at 0.
    const float left = std::max(max.x - width, min.x);
    gui.set_free_area(min, ImVec2(left, max.y));
    panel_window(id, ImVec2(left, min.y), max, style, body);
}

void central_panel(Gui& gui, const char* id, const PanelStyle& style, const std::function<void()>& body) {
    const ImVec2 min = gui.free_min(), max = gui.free_max();
    // Leaves an empty area at the bottom right corner, so this panel belongs after the edge
    // panels; one added later would find no room.
    gui.set_free_area(max, max);
    panel_window(id, min, max, style, body);
}

// Reads what ImGui holds for the last item, so call it before submitting another one.
void read_item_state(Response& r) {
    r.activated = ImGui::IsItemActivated();
    r.deactivated = ImGui::IsItemDeactivated();
    r.disabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
}

Response allocate_exact(const char* id, ImVec2 size) {
    Response r;
    // InvisibleButton does not accept a zero size, hence the floor of one pixel. The reported
    // rectangle below still uses the requested size, so a width of 0 gives r.max.x equal to
    // r.min.x.
    r.clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    r.id = ImGui::GetItemID();
    r.min = ImGui::GetItemRectMin();
    r.max = ImVec2(r.min.x + size.x, r.min.y + size.y);
    r.hovered = ImGui::IsItemHovered();
    r.held = ImGui::IsItemActive();
    r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    r.secondary_clicked = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    read_item_state(r);
    return r;
}

// Puts a bar across the top or bottom of the current window's content area, then takes its height
// out of that area so that bars stack. With content from 0 to 500, a top bar of 30 leaves 30 to
// 500, and a second top bar starts at 30.
void panel_bar(const char* id, Edge edge, float height, const BarStyle& style, const std::function<void()>& body) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImRect& content = window->ContentRegionRect;
    // The inner max keeps the upper bound from falling below zero, which std::clamp requires; a
    // bar taller than the remaining content is cut to fit.
    const float h = std::clamp(height, 0.0f, std::max(content.GetHeight(), 0.0f));
    const ImVec2 min(content.Min.x, edge == Edge::Top ? content.Min.y : content.Max.y - h);
    const ImVec2 size(content.GetWidth(), h);
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(min);
    // The fill goes into the bar's own draw list: the toolkit may draw a child's background into
    // the panel's, under content drawn there later.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, style.margin);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysUseWindowPadding;
    if (ImGui::BeginChild(id, size, false, flags)) {
        // The pushed style is meant for BeginChild alone. Both branches pop it, here ahead of the
        // body so that the body draws with the surrounding style.
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor();
        // The line on the bar's outer pixel row toward the content.
        const float y = edge == Edge::Top ? min.y + h - 1 : min.y;
        const ImVec2 max(min.x + size.x, min.y + h);
        ImDrawList* list = ImGui::GetWindowDrawList();
        // The bar's own clip stays inside its margins; its fill takes the whole bar within the panel's.
        ImRect clip(min, max);
        clip.ClipWith(window->ClipRect);
        // Passing false replaces the child's clip instead of intersecting with it, which is why
        // the panel's clip was applied by hand above.
        list->PushClipRect(clip.Min, clip.Max, false);
        list->AddRectFilled(min, max, to_toolkit(style.fill));
        list->AddRectFilled(ImVec2(min.x, y), ImVec2(max.x, y + 1), to_toolkit(style.line));
        list->PopClipRect();
        if (body) body();
    } else {
        ImGui::PopStyleVar(3);
        ImGui::PopStyleColor();
    }
    // EndChild is needed whatever BeginChild returned.
    ImGui::EndChild();
    // What follows lays out in the rest of the content area.
    if (edge == Edge::Top) {
        content.Min.y += h;
        window->WorkRect.Min.y = std::max(window->WorkRect.Min.y, content.Min.y);
        // The cursor only ever moves down here: one already below the bar keeps its place.
        ImGui::SetCursorScreenPos(ImVec2(cursor.x, std::max(cursor.y, content.Min.y)));
    } else {
        content.Max.y -= h;
        window->WorkRect.Max.y = std::min(window->WorkRect.Max.y, content.Max.y);
        // A bottom bar takes nothing from above, so layout resumes exactly where it was.
        ImGui::SetCursorScreenPos(cursor);
    }
    // The cursor move is not an item: the panel's size stays as it was.
    window->DC.CursorMaxPos = ImVec2(std::max(window->DC.CursorMaxPos.x, cursor.x), std::max(window->DC.CursorMaxPos.y, cursor.y));
}

RightToLeft::RightToLeft() : RightToLeft(ImGui::GetStyle().ItemSpacing.x) {}

RightToLeft::RightToLeft(float spacing) : spacing_(spacing) {
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    left_ = cursor.x;
    right_ = cursor.x + ImGui::GetContentRegionAvail().x;
    y_ = cursor.y;
}

// Call before submitting each item, with that item's width. With right_ at 400 and a spacing of 8,
// a width of 60 puts the cursor at 340 and leaves right_ at 332, where the next item will end.
void RightToLeft::place(float width) {
    ImGui::SetCursorScreenPos(ImVec2(right_ - width, y_));
    right_ -= width + spacing_;
}

WrappingRow::WrappingRow() : WrappingRow(ImGui::GetStyle().ItemSpacing) {}

WrappingRow::WrappingRow(ImVec2 spacing) : spacing_(spacing) {
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    left_ = x_ = cursor.x;
    right_ = cursor.x + ImGui::GetContentRegionAvail().x;
    y_ = cursor.y;
}

// Call before submitting each item, with its size. On a line from 0 to 200 with a spacing of 8,
// items 90 wide go to 0 and 98; the third would span 196 to 286, so it wraps to the left edge,
// below the tallest item of the finished line plus the vertical spacing.
ImVec2 WrappingRow::place(ImVec2 size) {
    if (lines_ == 0) lines_ = 1;
    // A line always takes its first item, however wide.
    if (x_ > left_ && x_ + size.x > right_) {
        x_ = left_;
        y_ += line_height_ + spacing_.y;
        line_height_ = 0;
        ++lines_;
    }
    const ImVec2 at(x_, y_);
    ImGui::SetCursorScreenPos(at);
    x_ += size.x + spacing_.x;
    line_height_ = std::max(line_height_, size.y);
    return at;
}

// Leaves the cursor under the tallest item of the last line, with no spacing added.
void WrappingRow::end() { ImGui::SetCursorScreenPos(ImVec2(left_, y_ + line_height_)); }

namespace {

// The start of the UTF-8 character before byte `i`.
std::size_t previous_character(std::string_view text, std::size_t i) {
    while (i > 0) {
        --i;
        // Continuation bytes have 10 as their top two bits, so the loop backs over them to the
        // lead byte. From the end of the three-byte ellipsis, i goes from 3 to 0.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) break;
    }
    return i;
}

}  // namespace

// Returns the text unchanged if it is a single row that fits. Otherwise it keeps as many whole
// characters of the first row as leave room for the ellipsis; text with a line break gets the
// ellipsis even when its first row fits.
std::string elide(ImFont* font, float size, std::string_view text, float max_width) {
    if (!font) font = ImGui::GetFont();
    const auto width = [&](std::string_view s) {
        return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
    };
    const std::string_view first_row = text.substr(0, text.find('\n'));
    if (first_row.size() == text.size() && width(text) <= max_width) return std::string(text);
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    // This goes negative when not even the ellipsis fits; the cut then runs down to nothing and
    // the ellipsis is returned alone.
    const float room = max_width - width(kEllipsis);
    std::size_t end = first_row.size();
    while (end > 0 && width(first_row.substr(0, end)) > room) end = previous_character(first_row, end);
    std::string out(first_row.substr(0, end));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out.append(kEllipsis);
    return out;
}

std::string elide(theme::TextStyle style, std::string_view text, float max_width) {
    ImFont* font = theme::font_at(style);
    // Without a font, both the size here and the font chosen in the other overload fall back to
    // ImGui's current ones, so they stay matched.
    return elide(font, font ? font->FontSize * font->Scale : ImGui::GetFontSize(), text, max_width);
}

bool elided_text(std::string_view text, float max_width) {
    const std::string shown = elide(ImGui::GetFont(), ImGui::GetFontSize(), text, max_width);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    // True means the text was shortened, which tells a caller that the full text is worth offering
    // elsewhere, for example through hover_text.
    return shown != text;
}

void hover_text(std::string_view text) {
    // Refers to the last submitted item, so call it directly after the item it explains.
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

void context_menu(const char* id, const std::function<void()>& body) {
    if (ImGui::BeginPopupContextItem(id)) {
        if (body) body();
        // Unlike End and EndChild, EndPopup may only be called when the matching begin returned
        // true; EndMenu follows the same rule.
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
