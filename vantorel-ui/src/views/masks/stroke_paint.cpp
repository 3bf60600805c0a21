/*
 * Turns brush points into strokes, either in a mask's brush part or in the parameters of a tool's
 * edit. Each point arrives as a one-point stroke carrying the current brush settings; the start of
 * a drag adds it as a new stroke, and later points extend the last one. Tool strokes live as JSON
 * inside the edit, and those of "erase" are first mapped from the screen to the image. Both paint
 * functions mark the preview dirty and leave the history alone.
 */
#include "vantorel/ui/views/masks/stroke_paint.hpp"

#include <algorithm>
#include <span>

#include "vantorel/contract/tools.hpp"

namespace vantorel::ui::views::stroke_paint {

namespace {

Stroke one_point_stroke(const BrushSettings& brush, std::array<float, 2> p) {
    Stroke s;
    s.points = {{p[0], p[1]}};
    s.size = brush.size;
    s.softness = brush.softness;
    s.flow = brush.flow;
    if (brush.erase) s.erase = true;
    return s;
}

// The brush part a point goes into: the selected one, else the last one, else a new one.
MaskShape::Brush& brush_part(App& app) {
    // A selected part that is gone or is not a brush falls through to the search from the end. The
    // returned reference points into `mask.nodes`, so it holds only until that vector changes.
    Mask& mask = app.target_mask_mut();
    const auto brush = [](MaskNode& n) { return std::get_if<MaskShape::Brush>(&n.shape.shape); };
    if (app.mask_part) {
        const auto selected = std::ranges::find(mask.nodes, *app.mask_part, &MaskNode::id);
        if (selected != mask.nodes.end())
            if (MaskShape::Brush* b = brush(*selected)) return *b;
    }
    for (auto it = mask.nodes.rbegin(); it != mask.nodes.rend(); ++it)
        if (MaskShape::Brush* b = brush(*it)) return *b;
    MaskNode node;
    node.id = fresh_id(app.recipe);
    node.name = "Brush";
    node.shape = MaskShape{MaskShape::Brush{}};
    mask.nodes.push_back(std::move(node));
    return std::get<MaskShape::Brush>(mask.nodes.back().shape.shape);
}

}  // namespace

// Creates the list under `key` if it is absent or not an array. With `drag_started` false and a
// last stroke in object form, only the points are added, so that stroke keeps the size, softness
// and flow it began with. An empty list, or a last stroke without a "points" array, gets a whole
// new stroke instead.
void push_stroke_point(json::Object& params, std::string_view key, bool drag_started, const Stroke& stroke) {
    json::Value* slot = params.find(key);
    if (!slot) slot = &params.insert_or_assign(std::string(key), json::Array{});
    if (!slot->as_array()) *slot = json::Array{};
    json::Array& list = *slot->as_array();
    if (!drag_started && !list.empty()) {
        if (json::Object* last = list.back().as_object()) {
            if (json::Value* points = last->find("points"); points && points->as_array()) {
                for (const std::vector<float>& point : stroke.points)
                    points->as_array()->push_back(value_from_f32_slice(std::span<const float>(point)));
                return;
            }
        }
    }
    list.push_back(stroke.to_value());
}

// A stored result no longer fits once the marks change. The stroke overlay also hides the marks
// while "result" is a non-empty string, so dropping it brings them back into view.
void clear_erase_results(std::string_view tool, json::Object& params) {
    if (tool != "erase") return;
    for (const std::string_view key : {"result", "maskAsset"}) {
        const json::Value* v = params.find(key);
        if (v && v->as_string() && !v->as_string()->empty()) params.erase(key);
    }
}

std::string_view stroke_label(const std::optional<BrushTarget>& target) {
    if (!target) return "Brush Mask";
    if (target->tool == "background") return "Background: marked";
    if (target->tool == "erase") return "Erase: marked";
    return target->param == "dark" ? "Dodge and burn: darken" : "Dodge and burn: lighten";
}

void paint_mask(App& app, std::array<float, 2> p, bool begin) {
    MaskShape::Brush& part = brush_part(app);
    // A continued drag can meet a part with no strokes, where back() would have nothing to refer
    // to.
    if (begin || part.strokes.empty()) part.strokes.push_back(one_point_stroke(app.edit.brush, p));
    else part.strokes.back().points.push_back({p[0], p[1]});
    app.preview_dirty = true;
}

void paint_tool(App& app, const BrushTarget& target, std::array<float, 2> p, bool begin, const ScreenRect& screen) {
    Stroke stroke = one_point_stroke(app.edit.brush, p);
    if (target.tool == "erase") {
        // The texture's size and the recipe's geometry apply only when the texture belongs to the
        // open photo. Otherwise a plain geometry on a 1 by 1 image is used, the same fallback the
        // overlay draws with.
        const bool loaded = app.source_texture && app.source_photo && app.source_photo == app.open_photo_id;
        stroke = loaded ? stroke_to_image_space(stroke, app.recipe.geometry, app.source_texture->width,
                                                app.source_texture->height, screen)
                        : stroke_to_image_space(stroke, Geometry{}, 1, 1, screen);
    }
    auto edit = std::ranges::find(app.recipe.edits, target.tool, &Edit::tool);
    if (edit == app.recipe.edits.end()) {
        app.recipe.edits.push_back(Edit::new_(target.tool, tools::default_params(target.tool), app.recipe));
        edit = app.recipe.edits.end() - 1;
    }
    edit->enabled = true;
    // The stroke goes in before the old results are cleared, and both act on the same edit's
    // parameters.
    push_stroke_point(edit->params, target.param, begin, stroke);
    clear_erase_results(target.tool, edit->params);
    app.preview_dirty = true;
}

}  // namespace vantorel::ui::views::stroke_paint
