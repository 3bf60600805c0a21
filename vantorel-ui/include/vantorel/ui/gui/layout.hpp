#pragma once

// Layout on top of the toolkit: panels of exact sizes cut from the window, exact-size allocation,
// rows placed from the right, one-row elision, hover texts and popup menus with submenus.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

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
    ImGuiID id = 0;  // the toolkit item; 0 for one that only reports hovering
    ImVec2 min{0, 0}, max{0, 0};
    bool hovered = false;
    bool clicked = false;  // primary button released over it after pressing on it
    bool double_clicked = false;
    bool secondary_clicked = false;
    bool held = false;     // pressed on it and not yet let go (a drag while the pointer moves)
    bool activated = false;    // the first frame of a press or drag on it
    bool deactivated = false;  // the frame it was let go after being held
    bool changed = false;  // the widget changed the caller's value this frame
    bool disabled = false;  // inside a disabled block: drawn dimmed, never hovered or clicked
    bool visible = true;   // false when clipped away: nothing is drawn

    ImVec2 size() const { return {max.x - min.x, max.y - min.y}; }
};

// Exactly `size` at the cursor, interactive under `id`.
Response allocate_exact(const char* id, ImVec2 size);

// The toolkit's item state of the last item: activated, deactivated and disabled.
void read_item_state(Response& r);

// A bar along the top or bottom edge of the current panel's content area: its full width, a fixed
// height, its own fill and a 1-px line on the side facing the content. The panel's content area
// left for what follows shrinks by the bar; a bottom bar lies above any content that overflows.
enum class Edge : std::uint8_t { Top, Bottom };
struct BarStyle {
    Rgba fill;
    Rgba line;
    ImVec2 margin{0, 0};  // inner margin: left and right, top and bottom
};
void panel_bar(const char* id, Edge edge, float height, const BarStyle& style, const std::function<void()>& body);

// Items placed left to right that flow onto the next line where the next one would pass the right
// edge of the content region. The cursor ends below the last line.
class WrappingRow {
public:
    WrappingRow();
    explicit WrappingRow(ImVec2 spacing);
    // Puts the cursor where an item of that size goes and returns its top-left.
    ImVec2 place(ImVec2 size);
    // Moves the cursor below the last line.
    void end();
    int lines() const { return lines_; }

private:
    float left_ = 0, right_ = 0, x_ = 0, y_ = 0, line_height_ = 0;
    ImVec2 spacing_{0, 0};
    int lines_ = 0;
};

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
std::string elide(theme::TextStyle style, std::string_view text, float max_width);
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
