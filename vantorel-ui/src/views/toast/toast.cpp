/*
 * Shows the app's status text as a toast at the bottom centre of the display. Whatever puts text
 * into app.status_text gets a toast on the next call of show_status_toast, which is meant to run
 * every frame. A ToastMemory record in the gui memory holds the text and the time it was shown, so
 * a new text restarts the clock. Ordinary messages run out, while errors, recognised by their
 * wording, stay until they are dismissed or replaced.
 */
#include "vantorel/ui/views/toast/toast.hpp"

#include <algorithm>
#include <cctype>

#include <imgui_internal.h>

#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views {

namespace {

// Entries must be lower case, since they are searched for in lowered text. The wording of messages
// matters for this: "The setting was not saved" counts as an error through "was not".
constexpr std::string_view kErrorWords[] = {"failed",      "could not", "was not",         "were not",
                                            "problems",    "unavailable", "invalid", "did not answer",
                                            "needs an internet connection"};
constexpr auto kMessage = theme::TextStyle::Message;

}  // namespace

ImGuiID toast_memory_id() { return ImHashStr(kToastMemoryKey); }

bool is_error_status(std::string_view text) {
    std::string lower(text);
    // The parameter is unsigned char because tolower is undefined for negative values, which the
    // bytes of non-ASCII UTF-8 text can be where char is signed.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::ranges::any_of(kErrorWords, [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

// The two flags are only ever set to true here, so the caller has to start them at false.
void status_toast_row(bool error, const theme::Palette& p, std::string_view text, bool has_undo, bool& undo_clicked,
                      bool& dismissed) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Converted before measuring, so that the width is worked out for the text really shown.
    const std::string message = widgets::shortcut_text_for_windows(text);
    const std::string_view glyph = error ? "\u26A0" : "\u2139";
    const auto body_width = [](std::string_view label) { return theme::measure(theme::TextStyle::Body, label).x; };
    const auto button_width = [&](std::string_view label, float padding_x) { return body_width(label) + 2 * padding_x; };
    // Adds up what stands beside the message: icon, buttons and the spacing between them. The
    // message gets what is left of the maximum width.
    float others = body_width(glyph) + style.ItemSpacing.x;
    if (has_undo) others += button_width("Undo", style.FramePadding.x) + style.ItemSpacing.x;
    others += button_width("\u00D7", style.FramePadding.x) + style.ItemSpacing.x;
    // If 380 were left, a message 200 wide would keep 200 and one 900 wide would wrap at 380. The
    // inner max keeps the upper bound at 1 or more, as clamp needs a lower bound no greater than
    // the upper.
    const float message_width =
        std::clamp(theme::measure(kMessage, message).x, 1.0f, std::max(kToastMaxWidth - others, 1.0f));

    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, gui::to_toolkit_vec(error ? p.red : p.accent));
    ImGui::TextUnformatted(glyph.data(), glyph.data() + glyph.size());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::PushFont(theme::font_at(kMessage));
    // The message takes its width whole, wrapped lines and all.
    ImGui::BeginGroup();
    const float message_left = ImGui::GetCursorScreenPos().x;
    // The wrap position is window-local, hence GetCursorPosX, while message_left above is a screen
    // coordinate for CursorMaxPos.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + message_width);
    ImGui::PushStyleColor(ImGuiCol_Text, gui::to_toolkit_vec(p.text));
    ImGui::TextUnformatted(message.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Wrapped lines can end short of the wrap width. Stretching the group's extent before EndGroup
    // makes it span the full message width, which fixes where the buttons start.
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, message_left + message_width);
    ImGui::EndGroup();
    ImGui::PopFont();
    if (has_undo) {
        ImGui::SameLine();
        if (ImGui::Button("Undo")) undo_clicked = true;
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("\u00D7")) dismissed = true;
    gui::hover_text("Dismiss");
}

void show_status_toast(gui::Gui& gui, App& app, const theme::Palette& p) {
    const ImGuiID id = toast_memory_id();
    if (app.status_text.empty()) {
        // Forgetting the record lets the same text, set again later, start with a full display
        // time.
        gui.memory().remove(id);
        return;
    }
    const double t = gui.input().time;
    ToastMemory memory;
    // The clock carries on only while the text is unchanged; any other text starts from the
    // current time.
    if (const ToastMemory* kept = gui.memory().get<ToastMemory>(id); kept && kept->text == app.status_text)
        memory = *kept;
    else
        memory = {app.status_text, t};
    const bool error = is_error_status(app.status_text);
    // Undo needs both something to undo and a message that mentions the shortcut. The raw status
    // text is searched, before status_toast_row converts shortcuts for display.
    const bool undo_offer = !app.library_undo.empty() && app.status_text.find("\u2318Z") != std::string::npos;
    const double duration = undo_offer ? kToastUndoSeconds : kToastSeconds;
    // A pointer resting on the toast (hovering it as the frame starts) keeps it, even when this
    // frame is the repaint that would end it.
    if (ImGuiWindow* shown = ImGui::FindWindowByName(kToastWindow);
        shown && shown->WasActive && GImGui->HoveredWindow == shown)
        memory.shown_at = t;
    // Errors skip the timeout. With a duration of 5 and a message shown at 10, it still stands at
    // 14.9 and is cleared at 15.
    if (!error && t - memory.shown_at >= duration) {
        app.status_text.clear();
        gui.memory().remove(id);
        return;
    }

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot pins the toast's bottom centre to this point, so a message with more lines grows
    // upwards.
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y - kToastOffset), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, gui::to_toolkit_vec(p.raised));
    ImGui::PushStyleColor(ImGuiCol_Border, gui::to_toolkit_vec(error ? p.red : p.border));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme::Metrics::radius_toast);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    bool undo_clicked = false, dismissed = false;
    if (ImGui::Begin(kToastWindow, nullptr, flags)) {
        // The styles are needed only by Begin and are popped before the row, so they do not leak
        // into its content. The other branch pops the same numbers to keep the stacks balanced.
        ImGui::PopStyleVar(4);
        ImGui::PopStyleColor(2);
        status_toast_row(error, p, app.status_text, undo_offer, undo_clicked, dismissed);
        // The flag lets hovering count even while a mouse button is held on an item, which would
        // otherwise block it.
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) memory.shown_at = t;
        // Above every view and window drawn before it.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    } else {
        ImGui::PopStyleVar(4);
        ImGui::PopStyleColor(2);
    }
    // ImGui requires End after every Begin, whatever Begin returned.
    ImGui::End();

    if (undo_clicked) {
        // The undo writes its own outcome, which the next frame (asked for now, as the library
        // changed after it was drawn) shows as a new message.
        app.status_text.clear();
        // The text was cleared first, so an empty status afterwards means the undo had nothing to
        // say and the toast goes away.
        app.undo_library_action();
        gui.repaint().now();
        if (app.status_text.empty()) {
            gui.memory().remove(id);
            return;
        }
    } else if (dismissed) {
        app.status_text.clear();
        gui.memory().remove(id);
        return;
    }
    gui.memory().insert(id, std::move(memory));
    if (!error) {
        // Read back from the store because memory was moved from just above.
        const double shown_at = gui.memory().get<ToastMemory>(id)->shown_at;
        // Asks for a frame when the time is up, as otherwise nothing might redraw to remove the
        // toast. Shown 2 seconds ago with a duration of 5, it asks for 3, but never less than the
        // minimum. Errors need no such wake-up.
        gui.repaint().after(std::max(duration - (t - shown_at), kToastMinRepaint));
    }
}

}  // namespace vantorel::ui::views
