/*
 * Draws two rows for the lens tool: one applies the Lensfun profile found for the open photo, the
 * other starts a measurement of colour fringes. The profile is looked up from the camera, lens,
 * focal length and aperture in the photo's record, and a click hands its distortion and vignetting
 * to set_lens_params at once. The measurement runs on a worker: the app is marked busy first, and
 * the outcome comes back as a job::Fringes message that names the photo it was started for.
 */
#include "vantorel/ui/views/edit/lens_ui.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/contract/log.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views::lens_ui {

namespace {

using theme::Palette;
using theme::TextStyle;

constexpr TextStyle kRowText = TextStyle::Fine;
// Between a row's text and its pill.
constexpr float kPillGap = 6;
// Between the two rows.
constexpr float kRowGap = 4;

// A row: the text at the left, wrapped before the pill, which sits at the right edge, enabled or
// drawn in a disabled block with the disabled look; true when it was clicked.
bool pill_row(std::string_view text, std::string_view pill, bool enabled, const Palette& p) {
    theme::want_glyphs(text);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 pill_size = widgets::pill_button_size(icons::Icon::Sparkle, pill, false);
    // Held at 1 or more, as a panel narrower than the pill would give a negative width.
    const float wrap = std::max(width - pill_size.x - kPillGap, 1.0f);
    const ImVec2 m = theme::measure(kRowText, text, wrap);
    const float height = std::max(m.y, pill_size.y);
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(start.x, start.y + std::round((height - m.y) / 2)), kRowText,
                     text, p.text_muted, wrap);
    ImGui::SetCursorScreenPos(
        ImVec2(start.x + std::max(width - pill_size.x, 0.0f), start.y + std::round((height - pill_size.y) / 2)));
    ImGui::BeginGroup();
    ImGui::BeginDisabled(!enabled);
    const bool clicked = widgets::pill_button(icons::Icon::Sparkle, pill, false, false, p).clicked;
    ImGui::EndDisabled();
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, height));
    return clicked && enabled;
}

}  // namespace

// Drops a trailing ".0" and the sign of a zero: 50.0 gives "50", 2.8 gives "2.8", and -0.04 goes
// through "-0.0" and "-0" to "0".
std::string format_one_decimal(double value) {
    std::string text = fmt::format("{:.1f}", value);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    if (text == "-0") text = "0";
    return text;
}

std::string profile_summary(const codecs::lensfun::LensCorrection& match) {
    const std::string aperture = match.aperture ? " f/" + format_one_decimal(*match.aperture) : std::string();
    return fmt::format("{}{} ({}mm{}): distortion {}, vignetting {}.", kLensfunPrefix, match.model,
                       format_one_decimal(match.focal), aperture, match.distortion, match.vignetting);
}

std::optional<codecs::lensfun::LensCorrection> open_photo_match(const App& app) {
    if (!app.open_photo_id) return std::nullopt;
    const catalog::PhotoRecord* row = app.photo_row(*app.open_photo_id);
    if (!row) return std::nullopt;
    return codecs::lensfun::find_correction(row->camera, row->lens, row->focal, row->aperture);
}

// The picture on show must belong to the open photo, or the estimate would be reported for the
// wrong one. An empty busy text is needed too, so no run starts while other work is announced.
bool fringe_measure_ready(const App& app) {
    return app.open_photo_id && app.shown_picture && app.shown_picture->first == *app.open_photo_id &&
           app.shown_picture->second && app.busy_text.empty();
}

void start_fringe_measure(App& app) {
    if (!fringe_measure_ready(app)) return;
    const std::int64_t photo = app.shown_picture->first;
    // Sharing ownership keeps the picture alive for the worker even if the app moves on to another
    // photo.
    std::shared_ptr<const codecs::Picture> picture = app.shown_picture->second;
    app.set_busy(std::string(kMeasuring), {BusyWork::Kind::Fringes, photo, {}});
    // One message per run, whatever the estimate does: the busy text waits for it.
    app.spawn_worker([estimate = app.fringe_estimate, picture = std::move(picture), photo, tx = app.job_sender()] {
        // If the estimate throws, this default result is sent all the same.
        ai::CaEstimate result;
        try {
            result = estimate(*picture);
        } catch (const std::exception& e) {
            log::get("vantorel_ui::lens")->error("the fringe measurement failed: {}", e.what());
        } catch (...) {
            log::get("vantorel_ui::lens")->error("the fringe measurement failed");
        }
        tx.send(job::Fringes{photo, result});
    });
}

void lens_header(App& app, const Palette& p) {
    const auto match = open_photo_match(app);
    const std::string profile = match ? std::string(kLensfunPrefix) + match->model : std::string(kNoProfile);
    ImGui::PushID("lens_header");
    // A disabled pill reports no click, so the second test of match only guards the dereferences
    // below.
    if (pill_row(profile, kAutoProfile, match.has_value(), p) && match) {
        json::Object values;
        values.insert_or_assign("distortion", match->distortion);
        values.insert_or_assign("vignetting", match->vignetting);
        app.set_lens_params(values, std::string(kProfileLabel) + match->model);
        app.status_text = profile_summary(*match);
    }
    ImGui::Dummy(ImVec2(0, kRowGap));
    if (pill_row(kFringeHint, kAutoFringe, fringe_measure_ready(app), p)) start_fringe_measure(app);
    ImGui::PopID();
}

// Returns false because the slot's json::Object is left alone: a profile goes in through
// app.set_lens_params.
bool lens_header_slot(App& app, const edit_panel::ToolCard&, json::Object*, const Palette& palette) {
    lens_header(app, palette);
    return false;
}

}  // namespace vantorel::ui::views::lens_ui
