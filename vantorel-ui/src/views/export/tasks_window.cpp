#include "vantorel/ui/views/export/tasks_window.hpp"

#include <algorithm>
#include <cfloat>
#include <mutex>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "vantorel/ui/export/ext_editors.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/import_window.hpp"

namespace vantorel::ui::export_queue {

namespace {

using theme::TextStyle;

// What the user asked for in the window this frame.
struct TasksIntent {
    std::vector<std::size_t> cancel;  // positions in the task list
    bool clear_finished = false;
    bool close = false;
};

void label(std::string_view text, TextStyle style, gui::Rgba colour) {
    theme::want_glyphs(text);
    ImGui::PushFont(theme::font_at(style));
    ImGui::PushStyleColor(ImGuiCol_Text, gui::to_toolkit_vec(colour));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kTasksWidth);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A task's failure lines as last grouped, with the height each takes wrapped at the window's
// width: remade when its log grows, so a frame measures only the lines it shows.
struct FailureRows {
    std::size_t entries = 0;
    std::vector<std::string> lines;
    std::vector<float> heights;
};

ImGuiID rows_id(const ExportTask& task) {
    const ExportLog* log = task.log.get();
    return ImHashData(&log, sizeof log, ImHashStr("tasks-window-failures"));
}

const FailureRows& failure_rows(gui::Gui& gui, const ExportTask& task) {
    FailureRows& rows = gui.memory().get_or_insert<FailureRows>(rows_id(task));
    {
        // Held only while the entries are read, so the worker waits at most that long to append.
        std::lock_guard lock(task.log->mutex);
        if (rows.entries == task.log->entries.size() && rows.heights.size() == rows.lines.size()) return rows;
        rows.entries = task.log->entries.size();
        rows.lines = failure_lines(task.log->entries);
    }
    rows.heights.clear();
    for (const std::string& line : rows.lines)
        rows.heights.push_back(theme::measure(TextStyle::Small, line, kTasksWidth).y);
    return rows;
}

// One task: its title, its bar with "Cancel" while it runs, its failures.
void task_rows(gui::Gui& gui, const ExportTask& task, std::size_t position, const theme::Palette& p,
               TasksIntent& intent) {
    ImGui::PushID(static_cast<int>(position));
    label(task.title, TextStyle::Body, p.text);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, gui::to_toolkit_vec(p.accent));
    const std::string text = progress_text(task);
    ImGui::ProgressBar(progress_fraction(task), ImVec2(kTaskBarWidth, 0), text.c_str());
    ImGui::PopStyleColor();
    if (task.running() && !task.cancel->load()) {
        ImGui::SameLine();
        if (widgets::theme_button("Cancel", false, p).clicked) intent.cancel.push_back(position);
    }
    const FailureRows& rows = failure_rows(gui, task);
    for (std::size_t i = 0; i < rows.lines.size(); ++i) {
        // Lines scrolled out of view keep their place without being laid out.
        if (ImGui::IsRectVisible(ImVec2(kTasksWidth, rows.heights[i]))) {
            label(rows.lines[i], TextStyle::Small, p.red);
        } else {
            ImGui::Dummy(ImVec2(kTasksWidth, rows.heights[i]));
        }
    }
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PopID();
}

TasksIntent tasks_window_view(gui::Gui& gui, const std::vector<ExportTask>& tasks, const theme::Palette& p) {
    TasksIntent intent;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = kTasksWidth + 2 * style.WindowPadding.x;
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x - kTasksRight, kTasksTop), ImGuiCond_Always,
                            ImVec2(1, 0));
    // Never past the screen's bottom: a long list scrolls, so "Clear finished" stays in reach.
    const float tallest = std::max(ImGui::GetIO().DisplaySize.y - kTasksTop - kTasksRight, 1.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, tallest));
    bool open = true;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(kTasksWindow, &open, flags)) {
        if (tasks.empty()) label(kNoTasks, TextStyle::Body, p.text_muted);
        for (std::size_t i = tasks.size(); i-- > 0;) task_rows(gui, tasks[i], i, p, intent);
        if (std::ranges::any_of(tasks, [](const ExportTask& t) { return !t.running(); }) &&
            widgets::theme_button("Clear finished", false, p).clicked)
            intent.clear_finished = true;
    }
    ImGui::End();
    intent.close = !open;
    return intent;
}

}  // namespace

std::string progress_text(const ExportTask& task) {
    const std::uint64_t done = task.done->load();
    if (task.running()) return fmt::format("{} / {}", done, task.total);
    return fmt::format("{} \u00B7 {} / {}", task.cancel->load() ? "Cancelled" : "Done", done, task.total);
}

float progress_fraction(const ExportTask& task) {
    const double total = static_cast<double>(std::max<std::uint64_t>(task.total, 1));
    return static_cast<float>(std::min(static_cast<double>(task.done->load()) / total, 1.0));
}

std::vector<std::string> failure_lines(std::span<const std::pair<std::string, std::string>> entries) {
    struct Group {
        std::string_view message;
        std::string_view first;
        std::size_t count = 0;
    };
    std::vector<Group> groups;
    for (const auto& [name, message] : entries) {
        auto group = std::ranges::find(groups, std::string_view(message), &Group::message);
        if (group == groups.end()) {
            groups.push_back({message, name, 1});
        } else {
            ++group->count;
        }
    }
    std::vector<std::string> lines;
    lines.reserve(groups.size());
    for (const Group& g : groups)
        lines.push_back(g.count == 1 ? fmt::format("{}: {}", g.first, g.message)
                                     : fmt::format("{} and {} more: {}", g.first, g.count - 1, g.message));
    return lines;
}

void tasks_window(gui::Gui& gui, App& app, const theme::Palette& palette) {
    ext_editors::pump(gui, app);
    // Every frame, shown or not: the import window with the files dropped on the window.
    views::import_window(gui, app, palette);
    if (running_tasks(app.tasks) > 0) gui.repaint().after(kTasksRepaint);
    if (!app.tasks_window_open) return;
    const TasksIntent intent = tasks_window_view(gui, app.tasks, palette);
    // The worker stops before its next photo, or at the renderer's next cancel point.
    for (std::size_t position : intent.cancel) app.tasks[position].cancel->store(true);
    if (intent.clear_finished)
        std::erase_if(app.tasks, [&](const ExportTask& t) {
            if (t.running()) return false;
            gui.memory().remove(rows_id(t));
            return true;
        });
    if (intent.close) app.tasks_window_open = false;
}

}  // namespace vantorel::ui::export_queue
