#pragma once

// The Tasks window: every export and print job since the start, its progress, its failures, a
// cancel for the running and a clear for the finished.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::export_queue {

inline constexpr const char* kTasksWindow = "Tasks";
// The window's place from the screen's top-right corner and its content width, in points.
inline constexpr float kTasksRight = 12, kTasksTop = 44, kTasksWidth = 320;
inline constexpr float kTaskBarWidth = 200;
inline constexpr double kTasksRepaint = 0.15;  // seconds between repaints while a task runs
inline constexpr const char* kNoTasks = "No tasks. Exports show their progress here.";

// The bar's text: "{done} / {total}" while running, "Done · …" once done, "Cancelled · …" once
// cancelled.
std::string progress_text(const ExportTask& task);
// done / total, a total of 0 counting as 1, at most 1.
float progress_fraction(const ExportTask& task);
// The failures grouped by message in the order each message first occurs: "{name}: {message}",
// or "{first name} and {n} more: {message}" for a group of n + 1.
std::vector<std::string> failure_lines(std::span<const std::pair<std::string, std::string>> entries);

// Once per frame: the external-editor pump, the import window's step, the repaint every 150 ms while a task runs, then the
// window while it is open.
void tasks_window(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::export_queue
