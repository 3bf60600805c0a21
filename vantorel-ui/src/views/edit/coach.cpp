/*
 * Builds and draws a list of suggested photo edits as cards the user can apply or skip one at a
 * time. Suggestions are computed from the preview's pixel copy and the recipe's present white
 * balance, then kept in App next to a status map keyed by step title. Each draw first refreshes
 * the list if an applied step asked for it and the preview has caught up, then draws the cards,
 * and last acts on a click. The pixels, the open photo and the photo the steps were made for have
 * to agree, so several functions compare photo ids before reading or keeping anything.
 */
#include "vantorel/ui/views/edit/coach.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/ai/suggest_edits.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/masks/text_command.hpp"

namespace vantorel::ui {

namespace {

// A missing key and a value that is not a number both give 0.0, so callers can't tell them from a
// stored zero.
double number_or_zero(const json::Object& params, std::string_view key) {
    const json::Value* v = params.find(key);
    const json::Number* n = v ? v->as_number() : nullptr;
    return n ? n->to_f64() : 0.0;
}

// One block of text at the cursor in the font's size and colour, wrapped at `wrap` points wide
// when given, centred in a row of at least `row` points; it takes its height in the layout.
void text_block(theme::TextStyle style, theme::Rgba colour, std::string_view text, float wrap = 0, float row = 0) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 m = theme::measure(style, text, wrap);
    const float height = std::max(m.y, row);
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + (height - m.y) / 2), style, text, colour, wrap);
    ImGui::Dummy(ImVec2(m.x, height));
}

constexpr float kButtonRow = theme::Metrics::button_height;  // the height of a theme button

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// Applied and skipped steps both count as handled. The title is the key, so a recomputed step with
// the same title keeps its status.
bool pending(const CoachStep& step, const CoachStatusMap& status) { return !status.contains(step.title); }

}  // namespace

// The first enabled, unmasked balance edit decides and later ones are ignored. Without one the
// result is 0, 0.
std::pair<double, double> current_balance(const Recipe& recipe) {
    for (const Edit& e : recipe.edits)
        if (e.tool == "balance" && e.enabled && !e.mask)
            return {number_or_zero(e.params, "temp"), number_or_zero(e.params, "tint")};
    return {0.0, 0.0};
}

// Replaces the step list from the preview pixels. The early return leaves steps, statuses and the
// refresh flag as they were, so a requested refresh stays pending.
void coach_suggestions(App& app, double) {
    const PreviewCopies& preview = app.preview_copies;
    // The copy is the last rendered photo's: until the open one renders there is nothing to read.
    const bool other_photo = app.open_photo_id && (!app.display_texture || app.display_texture->photo != *app.open_photo_id);
    if (preview.preview_pixels.empty() || other_photo) return;
    {
        // The white-balance step leads; the histogram suggestions follow it.
        std::vector<CoachStep> steps;
        const auto [temp, tint] = current_balance(app.recipe);
        if (auto wb = coach_white_balance_advice(preview.preview_pixels, preview.preview_width, preview.preview_height,
                                                 temp, tint))
            steps.push_back(std::move(*wb));
        for (ai::Suggestion& s : ai::suggest_edits(preview.preview_pixels))
            steps.push_back({std::move(s.title), std::move(s.reason), std::move(s.tool), std::move(s.params)});
        app.coach_steps = std::move(steps);
    }
    // Compare before the next line overwrites coach_photo. Statuses survive a recompute for the
    // same photo and are dropped for another one.
    if (app.coach_photo != app.open_photo_id) app.coach_status.clear();
    app.coach_photo = app.open_photo_id;
    app.coach_refresh = false;
}

// Recomputes the steps while passing the old list to steps_with_missing, but only when both lists
// belong to the same photo.
void coach_refresh_steps(App& app, double time) {
    std::vector<CoachStep> old = std::move(app.coach_steps);
    app.coach_steps.clear();
    // Worked out before coach_suggestions, which sets coach_photo to the open photo and would make
    // this comparison true. Two unset ids count as the same photo.
    const bool keep = app.coach_photo ? app.open_photo_id && *app.coach_photo == *app.open_photo_id
                                      : !app.open_photo_id;
    coach_suggestions(app, time);
    if (keep) app.coach_steps = steps_with_missing(std::move(app.coach_steps), old);
}

bool coach_preview_ready(const App& app) {
    // The preview render draws the open photo alone, and its display texture records the photo.
    return app.open_photo_id && app.display_texture && app.display_texture->photo == *app.open_photo_id &&
           !app.preview_copies.preview_pixels.empty() && !app.preview_dirty;
}

// Counts handled steps and shows the next number, capped at the total: with three steps, one
// handled gives "Step 2 of 3", and all three handled gives "Step 3 of 3" rather than 4.
std::string coach_header_text(const std::vector<CoachStep>& steps, const CoachStatusMap& status) {
    if (steps.empty()) return "No steps";
    const std::size_t handled = static_cast<std::size_t>(
        std::ranges::count_if(steps, [&](const CoachStep& s) { return !pending(s, status); }));
    return fmt::format("Step {} of {}", std::min(handled + 1, steps.size()), steps.size());
}

std::string coach_title_line(const CoachStep& step, const CoachStatusMap& status) {
    auto it = status.find(step.title);
    if (it == status.end()) return step.title;
    return (it->second == CoachStatus::Applied ? "\u2714 " : "\u2013 ") + step.title;
}

namespace {

CoachPanelDrawn coach_body(App& app, const theme::Palette& palette) {
    using theme::TextStyle;
    CoachPanelDrawn drawn;
    views::edit_panel::text_command_section(app, palette);
    text_block(TextStyle::Overline, palette.text_muted, "OFFLINE PHOTO COACH");
    space(4);
    // The flag stays set over as many frames as the preview needs; coach_suggestions clears it
    // once it has read the pixels.
    if (app.coach_refresh && coach_preview_ready(app)) coach_refresh_steps(app, ImGui::GetTime());

    drawn.header = coach_header_text(app.coach_steps, app.coach_status);
    // The row is as high as the button that follows on the same line, which centres the header
    // against it.
    text_block(TextStyle::Small, palette.text_dim, drawn.header, 0, kButtonRow);
    ImGui::SameLine();
    drawn.look_again = widgets::theme_button("Look again", false, palette);
    if (drawn.look_again.clicked) {
        // Cleared here because coach_suggestions keeps statuses when the photo is unchanged, and
        // old ones would mark the new steps as handled.
        app.coach_status.clear();
        app.coach_steps.clear();
        coach_suggestions(app, ImGui::GetTime());
    }
    space(4);

    if (app.coach_steps.empty()) {
        text_block(TextStyle::Label, palette.text_muted, "Exposure and tonal distribution look balanced.");
        return drawn;
    }
    // The first pending step is the only card with detail and buttons. When all are handled this
    // is end(), and no card matches.
    const auto current = std::ranges::find_if(app.coach_steps, [&](const CoachStep& s) {
        return pending(s, app.coach_status);
    });
    const float width = ImGui::GetContentRegionAvail().x;
    std::optional<std::string> applied, skipped;
    for (auto it = app.coach_steps.begin(); it != app.coach_steps.end(); ++it) {
        const CoachStep& step = *it;
        const bool is_current = it == current;
        ImDrawList* list = ImGui::GetWindowDrawList();
        const ImVec2 top = ImGui::GetCursorScreenPos();
        // The card's height is known only after its content is laid out, so content goes to
        // channel 1 and the frame later to channel 0, which the merge puts underneath.
        list->ChannelsSplit(2);
        list->ChannelsSetCurrent(1);
        // Content sits 8 points inside the frame on each side, hence the wrap at width - 16: a 300
        // point card wraps at 284.
        ImGui::SetCursorScreenPos(ImVec2(top.x + 8, top.y + 8));
        ImGui::BeginGroup();
        ImGui::PushID(step.title.c_str());
        drawn.titles.push_back(coach_title_line(step, app.coach_status));
        text_block(TextStyle::CardTitle, pending(step, app.coach_status) ? palette.text : palette.text_muted,
                   drawn.titles.back(), width - 16);
        if (is_current) {
            drawn.detail = step.detail;
            text_block(TextStyle::Small, palette.text_dim, step.detail, width - 16);
            space(4);
            drawn.apply = widgets::icon_text_button(icons::Icon::None, "Apply", palette);
            ImGui::SameLine();
            drawn.skip = widgets::theme_button("Skip", false, palette);
            if (drawn.apply->clicked) applied = step.title;
            if (drawn.skip->clicked) skipped = step.title;
        }
        ImGui::PopID();
        ImGui::EndGroup();
        const ImVec2 bottom(top.x + width, ImGui::GetItemRectMax().y + 8);
        list->ChannelsSetCurrent(0);
        widgets::frame(list, top, bottom, is_current ? palette.surface : palette.panel,
                       is_current ? palette.accent : palette.line, theme::Metrics::radius);
        list->ChannelsMerge();
        // Goes back to the card's top and claims its full size, so the next card starts below the
        // frame's padding and not just below the text.
        ImGui::SetCursorScreenPos(top);
        ImGui::Dummy(ImVec2(width, bottom.y - top.y));
        space(4);
    }
    // Acted on after the cards are drawn: applying changes the recipe the list was drawn from.
    if (applied) {
        // The title was copied from this same list earlier in the call and the list has not
        // changed since, so the search finds a step.
        const auto step = std::ranges::find(app.coach_steps, *applied, &CoachStep::title);
        coach_apply_step(app.recipe, *step);
        app.coach_status.insert_or_assign(*applied, CoachStatus::Applied);
        // Only requests the recompute; a later draw does it once coach_preview_ready holds.
        app.coach_refresh = true;
        app.edit_changed(*applied);
    }
    // Skipping leaves the recipe and the refresh flag alone; the next pending step becomes current
    // on the next draw.
    if (skipped) app.coach_status.insert_or_assign(*skipped, CoachStatus::Skipped);
    return drawn;
}

}  // namespace

// Wraps coach_body so that the style push and pop stay paired whichever of its returns is taken.
CoachPanelDrawn assist_panel_coach(App& app, const theme::Palette& palette) {
    // The spaces between the panel's parts are the ones given here, none of the toolkit's.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    CoachPanelDrawn drawn = coach_body(app, palette);
    ImGui::PopStyleVar();
    return drawn;
}

}  // namespace vantorel::ui
