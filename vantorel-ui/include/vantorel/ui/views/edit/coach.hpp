#pragma once

// The photo coach of the edit view: its step list kept for the open photo and its panel.

#include <optional>
#include <string>
#include <vector>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {

// The "temp" and "tint" of the first enabled unmasked "balance" edit; 0 for each one missing.
std::pair<double, double> current_balance(const Recipe& recipe);

// With preview pixels of the open photo present, replaces the step list by the white-balance step
// (when there is one) followed by the histogram suggestions of the preview; the time is unused.
// Clears the status map when the photo differs from the one coached before, remembers the photo
// and clears the refresh flag. Without such pixels (none yet, or another photo's) nothing changes.
void coach_suggestions(App& app, double time);

// Rebuilds the list for a new preview of the open photo; on the same photo the old steps that the
// rebuild no longer proposes stay, after the fresh ones.
void coach_refresh_steps(App& app, double time);

// Whether the preview is finished and of the open photo (pixels present, nothing pending).
bool coach_preview_ready(const App& app);

// "Step n of m" with n the handled steps plus one, at most m; "No steps" for an empty list.
std::string coach_header_text(const std::vector<CoachStep>& steps, const CoachStatusMap& status);
// The title with "✔ " for applied and "– " for skipped steps.
std::string coach_title_line(const CoachStep& step, const CoachStatusMap& status);

// What one frame of the panel showed and what its buttons did.
struct CoachPanelDrawn {
    std::string header;
    std::vector<std::string> titles;      // each card's title line
    std::optional<std::string> detail;    // the current card's detail
    gui::Response look_again;
    std::optional<gui::Response> apply;   // on the current card only
    std::optional<gui::Response> skip;
};

// The coach block of the assist panel at the cursor, the available width wide.
CoachPanelDrawn assist_panel_coach(App& app, const theme::Palette& palette);

}  // namespace vantorel::ui
