#pragma once

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"

namespace vantorel::ui::actions {

// Empties the job channel without blocking and applies each result to the App; each applied
// message asks the toolkit for one more repaint.
void drain_jobs(App& app, gui::Gui& gui);

// The label of an AI plane kind in messages ("Sky"); "AI" for a kind outside the table.
std::string_view plane_label(AiTarget kind);

}  // namespace vantorel::ui::actions
