/*
 * Collects the clicks that mark an object, each with its include flag, and draws the button that
 * turns this clicking on and off.
 */
#include "vantorel/ui/views/masks/erase_object.hpp"

#include <algorithm>
#include <cmath>

#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/masks/ai_run_row.hpp"

namespace vantorel::ui::views::erase_object {

void add_object_click(std::vector<ClickPoint>& points, float x, float y, bool include) {
    // A new click replaces earlier ones at the same place, so clicking there again with the other
    // flag reverses the point.
    std::erase_if(points, [&](const ClickPoint& p) { return std::hypot(p.x - x, p.y - y) <= kSamePlace; });
    points.push_back({std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f), static_cast<std::uint8_t>(include ? 1 : 0)});
}

void erase_object_button(App& app, const theme::Palette& p) {
    const bool on = app.edit.erasing_object;
    if (widgets::theme_button(on ? "Done selecting" : "Click an object", on, p).clicked) {
        app.edit.erasing_object = !on;
        // Only turning on clears the other tools; an open crop ends.
        if (!on) {
            app.brush_active = false;
            app.edit.brush_target.reset();
            app.edit.clicking_object = false;
            app.end_crop(true);
        }
    }
    // Reads the flag again, so the hint follows a click in the same frame.
    if (app.edit.erasing_object) ai_run::hint_beside("Done selecting", kHint, p);
}

}  // namespace vantorel::ui::views::erase_object
