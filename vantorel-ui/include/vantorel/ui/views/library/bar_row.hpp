#pragma once

// The row of a bar above the grid: its items, left to right, share the row's middle line.

#include <imgui.h>

namespace vantorel::ui::views {

class BarRow {
public:
    // A row `height` high at the cursor.
    explicit BarRow(float height) : top_(ImGui::GetCursorPosY()), height_(height) {}
    // Places the next item, `item_height` high, after the last one and centred on the row.
    void next(float item_height) {
        if (!first_) ImGui::SameLine();
        first_ = false;
        ImGui::SetCursorPosY(top_ + (height_ - item_height) / 2);
    }

private:
    float top_;
    float height_;
    bool first_ = true;
};

}  // namespace vantorel::ui::views
