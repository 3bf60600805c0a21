/*
 * Turns mask actions into changes of the recipe. An action works on the slot that mask_target
 * names, and where no usable target exists a new Light edit is made to carry the mask. Changes end
 * in edit_changed with a label, while sync_mask_overlay separately brings the drawn overlay in
 * line with the targeted mask.
 */
#include <fmt/format.h>

#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

MaskTarget App::ensure_mask_target() {
    // A remembered target can outlive its edit, so it counts only while the recipe still has a
    // slot for it.
    if (mask_target && recipe.mask_slot(*mask_target)) return *mask_target;
    recipe.edits.push_back(Edit::new_("light", tools::default_params("light"), recipe));
    open_tool_sections.insert("light");
    status_text = "New Light edit for this mask. Move its sliders, or choose another tool first next time.";
    mask_target = MaskTarget{MaskTarget::Kind::Edit, recipe.edits.back().id};
    return *mask_target;
}

// The reference points into the recipe itself, so finish with it before edits are added or
// removed.
Mask& App::target_mask_mut() {
    std::optional<Mask>& slot = *recipe.mask_slot(ensure_mask_target());
    if (!slot) slot = Mask{};
    return *slot;
}

void App::set_mask(const MaskTarget& target, std::optional<Mask> mask, std::string_view label) {
    std::optional<Mask>* slot = recipe.mask_slot(target);
    if (!slot) return;
    // A mask without nodes is stored as no mask at all, and the block below then drops the target
    // and the selected part if they pointed here.
    if (mask && mask->nodes.empty()) mask.reset();
    *slot = std::move(mask);
    if (!*slot && mask_target == target) {
        mask_target.reset();
        mask_part.reset();
    }
    edit_changed(label);
}

void App::paste_mask() {
    if (!mask_clipboard) return;
    Mask m = mask_clipboard->with_fresh_ids();
    const MaskTarget target = ensure_mask_target();
    if (m.nodes.empty()) mask_part.reset();
    else mask_part = m.nodes.back().id;
    set_mask(target, std::move(m), "Mask: pasted");
}

void App::add_mask_part(const MaskPartTemplate& part, MaskOp op) {
    MaskNode node = MaskNode::from_template(part, op);
    // The id must be settled before mask_part copies it, or the selection would name another node.
    if (recipe.uses_id(node.id)) node.id = fresh_id(recipe);
    mask_part = node.id;
    switch (node.shape.kind()) {
        case MaskShape::Kind::Brush: brush_active = true; break;
        case MaskShape::Kind::Color: edit.picking_mask_color = true; break;
        case MaskShape::Kind::Object:
            edit.clicking_object = true;
            status_text = "Click the object on the photo. Right-click or Alt-click to take areas away.";
            break;
        default: break;
    }
    target_mask_mut().nodes.push_back(std::move(node));
    mask_overlay = true;
    edit.left_tab = 0;
    edit_changed(fmt::format("Mask: {}", part.name));
}

void App::sync_mask_overlay() {
    const Mask* shown = mask_target ? recipe.mask_of(*mask_target) : nullptr;
    if (!shown) {
        // Only an overlay that was on screen needs a redraw to vanish.
        if (overlay) preview_dirty = true;
        overlay.reset();
        return;
    }
    // The engine's overlay styles come in the views' order.
    MaskOverlay want{*shown, static_cast<OverlayStyle>(mask_view), mask_overlay_color};
    // An unchanged overlay returns here, so repeated calls do not keep marking the preview dirty.
    if (overlay && overlay->mask == want.mask && overlay->style == want.style && overlay->color == want.color) return;
    overlay = std::move(want);
    preview_dirty = true;
}

}  // namespace vantorel::ui
