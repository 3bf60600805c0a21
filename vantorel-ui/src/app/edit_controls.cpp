/*
 * Starts and ends cropping, stores geometry changes in the recipe, and carries out an EditIntent
 * on the App. Cropping edits the live recipe: start_crop keeps a copy of the geometry, and
 * end_crop either drops that copy or puts it back through change_geometry. State that alters the
 * picture sets preview_dirty to ask for a new preview.
 */
#include "vantorel/ui/app/edit_controls.hpp"

#include <imgui.h>

#include "vantorel/ui/views/edit/coach.hpp"
#include "vantorel/ui/views/edit/crop_math.hpp"

namespace vantorel::ui {

// The geometry is saved after the reset, so that the reset cannot clear it.
void App::start_crop() {
    crop_state.reset();
    crop_state.saved = recipe.geometry;
    crop_active = true;
    brush_active = false;
    preview_dirty = true;
}

void App::end_crop(bool keep) {
    // Does nothing without a running crop, so the brush toggles can call it unconditionally.
    if (!crop_active) return;
    // Takes the copy out of crop_state before change_geometry runs. When the crop is kept the copy
    // is simply dropped, as the recipe already holds the new geometry.
    std::optional<Geometry> saved = std::exchange(crop_state.saved, std::nullopt);
    if (!keep && saved) change_geometry(std::move(*saved), "Crop: cancelled");
    crop_state.reset();
    crop_active = false;
    preview_dirty = true;
}

void App::swap_crop_sides() {
    const std::optional<CropPicture> picture = crop_picture();
    if (!picture) return;
    change_geometry(views::crop_math::swap_sides(recipe.geometry, picture->width, picture->height,
                                                 picture->photo_width, picture->photo_height),
                    "Crop: swap sides");
}

// Gives a result only when both the source texture and the shown picture belong to the open photo;
// otherwise sizes of two different photos could be mixed while another one loads.
std::optional<CropPicture> App::crop_picture() const {
    if (!open_photo_id || !source_texture || source_photo != open_photo_id || !shown_picture ||
        shown_picture->first != *open_photo_id || !shown_picture->second)
        return std::nullopt;
    const codecs::Picture& shown = *shown_picture->second;
    // A picture that does not know its file's size names the size it has.
    const bool known = shown.source_width > 0 && shown.source_height > 0;
    // The file's size counts only if both sides are positive: with 6000 x 0 the width and height
    // of the shown picture are used instead, never one side from each.
    return CropPicture{source_texture->width, source_texture->height, known ? shown.source_width : shown.width,
                       known ? shown.source_height : shown.height};
}

bool App::change_geometry(Geometry geometry, std::string_view label) {
    // An unchanged geometry returns before edit_changed, so it is not reported as an edit.
    if (geometry == recipe.geometry) return false;
    recipe.geometry = std::move(geometry);
    edit_changed(label);
    return true;
}

void run_edit_intent(App& app, const EditIntent& intent) {
    using Kind = EditIntent::Kind;
    switch (intent.kind) {
        case Kind::LeftTab: app.edit.left_tab = intent.value; break;
        case Kind::RightTab:
            app.edit.coach_panel = intent.value != 0;
            // Suggestions are requested when the coach panel is chosen, not when it is left.
            if (app.edit.coach_panel) coach_suggestions(app, ImGui::GetTime());
            break;
        case Kind::Compare:
            app.compare_mode = static_cast<CompareMode>(intent.value);
            app.preview_dirty = true;
            break;
        case Kind::ToggleBefore:
            app.before_toggle = !app.before_toggle;
            app.preview_dirty = true;
            break;
        case Kind::ToggleCrop:
            if (app.crop_active) app.end_crop(true);
            else app.start_crop();
            break;
        case Kind::ToggleBrush:
            app.brush_active = !app.brush_active;
            // The target is cleared in both directions, so switching the brush on does not resume
            // an earlier one.
            app.edit.brush_target.reset();
            app.end_crop(true);
            break;
        case Kind::ToggleMaskOverlay:
            app.mask_overlay = !app.mask_overlay;
            app.preview_dirty = true;
            break;
        case Kind::ToggleClipping:
            app.clipping = !app.clipping;
            app.preview_dirty = true;
            break;
        case Kind::Undo: app.undo(); break;
        case Kind::Redo: app.redo(); break;
        case Kind::CopyEdits:
            if (app.open_photo_id) app.run_photo_action(photo_action::CopyEdits{*app.open_photo_id});
            break;
        case Kind::PasteEdits: app.paste_edits(app.selected_ids()); break;
        case Kind::FullResolution: app.start_full_res_render(); break;
        case Kind::Fit:
            app.fit = true;
            app.zoom = 1.0f;
            app.edit.pan = ImVec2(0, 0);
            break;
        case Kind::None: break;
    }
}

}  // namespace vantorel::ui
