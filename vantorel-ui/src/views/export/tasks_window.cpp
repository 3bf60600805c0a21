#include "vantorel/ui/views/export/tasks_window.hpp"

#include <algorithm>
#include <cfloat>
#include <mutex>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/ui/gui/widgets.hpp"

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

// The task's failure lines, read under its log's lock.
std::vector<std::string> failures_of(const ExportTask& task) {
    std::lock_guard lock(task.log->mutex);
    return failure_lines(task.log->entries);
}

// One task: its title, its bar with "Cancel" while it runs, its failures.
void task_rows(const ExportTask& task, std::size_t position, const theme::Palette& p, TasksIntent& intent) {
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
    for (const std::string& line : failures_of(task)) label(line, TextStyle::Small, p.red);
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PopID();
}

TasksIntent tasks_window_view(const std::vector<ExportTask>& tasks, const theme::Palette& p) {
    TasksIntent intent;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = kTasksWidth + 2 * style.WindowPadding.x;
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x - kTasksRight, kTasksTop), ImGuiCond_Always,
                            ImVec2(1, 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
    bool open = true;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(kTasksWindow, &open, flags)) {
        if (tasks.empty()) label(kNoTasks, TextStyle::Body, p.text_muted);
        for (std::size_t i = tasks.size(); i-- > 0;) task_rows(tasks[i], i, p, intent);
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
    if (running_tasks(app.tasks) > 0) gui.repaint().after(kTasksRepaint);
    if (!app.tasks_window_open) return;
    const TasksIntent intent = tasks_window_view(app.tasks, palette);
    // The worker stops before its next photo, or at the renderer's next cancel point.
    for (std::size_t position : intent.cancel) app.tasks[position].cancel->store(true);
    if (intent.clear_finished) std::erase_if(app.tasks, [](const ExportTask& t) { return !t.running(); });
    if (intent.close) app.tasks_window_open = false;
}

}  // namespace vantorel::ui::export_queue
