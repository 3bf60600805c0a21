#pragma once

// The button row of an AI tool's run: it starts the tool's model on the open photo, shows the run
// in flight and offers to run it again once a result exists.

#include <string_view>

#include "vantorel/contract/json.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::ai_run {

// What the row shows: the button's text, whether it is drawn selected, and the hint after it
// (empty: none).
struct RunRowFace {
    std::string_view button;
    bool selected = false;
    std::string_view hint;
    bool operator==(const RunRowFace&) const = default;
};
RunRowFace run_row_face(std::string_view tool, bool has_result, bool running);

// A hint in 10.5 px `text_dim` after the button just drawn with that text, centred on its height.
void hint_beside(std::string_view button, std::string_view hint, const theme::Palette& palette);

// The row; a click while no run is in flight starts one with a copy of the params.
void run_row(std::string_view tool, const json::Object& params, bool has_result, bool running, App& app,
             const theme::Palette& palette);

}  // namespace vantorel::ui::ai_run
