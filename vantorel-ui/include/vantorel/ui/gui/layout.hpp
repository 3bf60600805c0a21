#pragma once

// Layout on top of the toolkit: panels of exact sizes cut from the window, exact-size allocation,
// rows placed from the right, one-row elision, hover texts and popup menus with submenus.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "vantorel/ui/gui/gui.hpp"

namespace vantorel::ui::gui {

struct PanelStyle {
    Rgba fill;
    std::optional<Rgba> outline;  // a 1-px outline on the panel's outer pixels
    ImVec2 margin{0, 0};          // inner margin: left and right, top and bottom
};

// Panels cut from the part of the window the frame's earlier panels left free, in creation order:
// a top panel takes the full free width, a side panel the full free height from its edge, the
// central panel the rest. Each has a fixed id and draws `body` inside its margins.
void top_panel(Gui& gui, const char* id, float height, const PanelStyle& style, const std::function<void()>& body);
void side_panel_left(Gui& gui, const char* id, float width, const PanelStyle& style, const std::function<void()>& body);
void side_panel_right(Gui& gui, const char* id, float width, const PanelStyle& style,
                      const std::function<void()>& body);
void central_panel(Gui& gui, const char* id, const PanelStyle& style, const std::function<void()>& body);

// What the pointer did with an allocated area.
struct Response {
    ImVec2 min{0, 0}, max{0, 0};
    bool hovered = false;
    bool clicked = false;  // primary button released over it after pressing on it
    bool double_clicked = false;
    bool secondary_clicked = false;
    bool held = false;     // pressed on it and not yet let go (a drag while the pointer moves)
    bool changed = false;  // the widget changed the caller's value this frame
    bool visible = true;   // false when clipped away: nothing is drawn

    ImVec2 size() const { return {max.x - min.x, max.y - min.y}; }
};

// Exactly `size` at the cursor, interactive under `id`.
Response allocate_exact(const char* id, ImVec2 size);

// Items on the current line placed from the right edge of the content region leftwards: measure an
// item, `place` its width, then draw it.
class RightToLeft {
public:
    RightToLeft();
    explicit RightToLeft(float spacing);
    void place(float width);
    // The width left between the line's start and the next item's right edge.
    float remaining() const { return right_ - left_; }

private:
    float left_ = 0, right_ = 0, y_ = 0, spacing_ = 0;
};

// The text cut to fit `max_width` in the font at `size` on one row, ending in "…" when cut; never
// splits a UTF-8 character.
std::string elide(ImFont* font, float size, std::string_view text, float max_width);
// One row of text in the current font and colour, elided to `max_width`; true when it was cut.
bool elided_text(std::string_view text, float max_width);

// A hover text for the last item.
void hover_text(std::string_view text);

// A popup menu opened by a secondary click on the last item; `body` draws its entries.
void context_menu(const char* id, const std::function<void()>& body);
// A popup menu opened elsewhere with ImGui::OpenPopup(id).
void popup_menu(const char* id, const std::function<void()>& body);
// A submenu entry of a popup menu.
void submenu(const char* label, const std::function<void()>& body, bool enabled = true);

}  // namespace vantorel::ui::gui
