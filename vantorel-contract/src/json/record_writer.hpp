/*
 * Walks a recipe from the top record down to single mask points, turning its fields into calls on
 * an emitter E. Each function writes one complete value, so a caller inside an object must have
 * written the key just before. The begin and end calls have to pair up, since the emitters track
 * open containers on a stack. Text output shows the order of the calls; in-memory objects sort
 * their keys instead.
 */
#pragma once

// The recipe records walked once for every target of emitter.hpp: members in declaration order,
// absent optional members left out.

#include <span>
#include <vector>

#include "vantorel/contract/mask.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::json::detail {

// Takes a span so that fixed-size arrays of different lengths share one function. A value that is
// not finite comes out as null in both emitters.
template <class E>
void emit_floats(E& e, std::span<const float> values) {
    e.begin_array();
    for (float f : values) e.f32(f);
    e.end_array();
}

template <class E>
void emit_stroke(E& e, const Stroke& s) {
    e.begin_object();
    e.key("points");
    e.begin_array();
    for (const auto& point : s.points) emit_floats(e, point);
    e.end_array();
    // The comma operator guarantees that the key is emitted before its value; the same pattern
    // runs through all the records.
    e.key("size"), e.f32(s.size);
    e.key("softness"), e.f32(s.softness);
    e.key("flow"), e.f32(s.flow);
    // Tests presence, not the value: an erase that is set to false is still written.
    if (s.erase) e.key("erase"), e.boolean(*s.erase);
    e.end_object();
}

// The type tag and the members of the active alternative share one flat object, with the tag
// first.
template <class E>
void emit_shape(E& e, const MaskShape& shape) {
    e.begin_object();
    e.key("type"), e.str(name_of(shape.kind()));
    auto number = [&](std::string_view k, float f) { e.key(k), e.f32(f); };
    auto floats = [&](std::string_view k, std::span<const float> f) { e.key(k), emit_floats(e, f); };
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // The branches are chosen at compile time because the alternatives have different
            // members; a plain if would not compile.
            if constexpr (std::is_same_v<S, MaskShape::Brush>) {
                e.key("strokes");
                e.begin_array();
                for (const Stroke& stroke : s.strokes) emit_stroke(e, stroke);
                e.end_array();
            } else if constexpr (std::is_same_v<S, MaskShape::Linear>) {
                floats("from", s.from), floats("to", s.to);
            } else if constexpr (std::is_same_v<S, MaskShape::Radial>) {
                floats("center", s.center), floats("radius", s.radius);
                number("angle", s.angle), number("feather", s.feather);
            } else if constexpr (std::is_same_v<S, MaskShape::Color>) {
                floats("color", s.color), number("range", s.range), number("softness", s.softness);
            } else if constexpr (std::is_same_v<S, MaskShape::Luma>) {
                number("low", s.low), number("high", s.high), number("softness", s.softness);
            } else if constexpr (std::is_same_v<S, MaskShape::Depth>) {
                number("near", s.near), number("far", s.far), number("softness", s.softness);
            } else if constexpr (std::is_same_v<S, MaskShape::Ai>) {
                e.key("target"), e.str(name_of(s.target));
            } else {
                // Takes whatever alternative has no branch above. A new shape type lands here and
                // fails to compile unless it too has points and asset.
                e.key("points");
                e.begin_array();
                for (const ClickPoint& p : s.points) {
                    // A point is a bare array told apart by position alone: x 0.5, y 0.25 and
                    // label 1 give [0.5,0.25,1].
                    e.begin_array();
                    e.f32(p.x), e.f32(p.y), e.uint(p.label);
                    e.end_array();
                }
                e.end_array();
                e.key("asset"), e.str(s.asset);
            }
        },
        shape.shape);
    e.end_object();
}

// Inversion exists at two levels, once per node and once for the mask as a whole, and both are
// written.
template <class E>
void emit_mask(E& e, const Mask& m) {
    e.begin_object();
    e.key("nodes");
    e.begin_array();
    for (const MaskNode& n : m.nodes) {
        e.begin_object();
        e.key("id"), e.str(n.id);
        e.key("name"), e.str(n.name);
        e.key("op"), e.str(name_of(n.op));
        e.key("invert"), e.boolean(n.invert);
        e.key("enabled"), e.boolean(n.enabled);
        e.key("opacity"), e.f32(n.opacity);
        e.key("shape"), emit_shape(e, n.shape);
        e.end_object();
    }
    e.end_array();
    e.key("invert"), e.boolean(m.invert);
    e.key("feather"), e.f32(m.feather);
    e.key("shift"), e.f32(m.shift);
    e.key("density"), e.f32(m.density);
    e.end_object();
}

template <class E>
void emit_edit(E& e, const Edit& edit) {
    e.begin_object();
    e.key("id"), e.str(edit.id);
    e.key("tool"), e.str(edit.tool);
    e.key("enabled"), e.boolean(edit.enabled);
    // The parameters are free JSON, so their floats print in the 64-bit form, unlike the 32-bit
    // fields of the records.
    e.key("params"), e.object(edit.params);
    // The comma keeps key and mask under the one condition; as two statements without braces, an
    // absent mask would still be dereferenced.
    if (edit.mask) e.key("mask"), emit_mask(e, *edit.mask);
    e.end_object();
}

// An empty list is written as an empty array, not left out.
template <class E>
void emit_edits(E& e, const std::vector<Edit>& edits) {
    e.begin_array();
    for (const Edit& edit : edits) emit_edit(e, edit);
    e.end_array();
}

// Only asset and mask can be missing from a layer; its edits take the same form as those of the
// recipe itself.
template <class E>
void emit_layer(E& e, const Layer& l) {
    e.begin_object();
    e.key("id"), e.str(l.id);
    e.key("name"), e.str(l.name);
    e.key("kind"), e.str(name_of(l.kind));
    if (l.asset) e.key("asset"), e.str(*l.asset);
    e.key("enabled"), e.boolean(l.enabled);
    e.key("opacity"), e.f32(l.opacity);
    e.key("blend"), e.str(name_of(l.blend));
    e.key("x"), e.f32(l.x);
    e.key("y"), e.f32(l.y);
    e.key("scale"), e.f32(l.scale);
    e.key("rotate"), e.f32(l.rotate);
    e.key("flipX"), e.boolean(l.flipX);
    if (l.mask) e.key("mask"), emit_mask(e, *l.mask);
    e.key("edits"), emit_edits(e, l.edits);
    e.end_object();
}

// No member is optional here, so the object has the same nine keys for any geometry.
template <class E>
void emit_geometry(E& e, const Geometry& g) {
    e.begin_object();
    e.key("crop"), emit_floats(e, g.crop);
    e.key("aspect"), e.str(g.aspect);
    e.key("angle"), e.f32(g.angle);
    e.key("quarter"), e.uint(g.quarter);
    e.key("flipX"), e.boolean(g.flipX);
    e.key("flipY"), e.boolean(g.flipY);
    e.key("vertical"), e.f32(g.vertical);
    e.key("horizontal"), e.f32(g.horizontal);
    e.key("scaleX"), e.f32(g.scaleX);
    e.end_object();
}

// Entry point for a complete recipe. The two profile details are left out when absent, while
// edits, layers and geometry are written even if empty or at their defaults.
template <class E>
void emit_recipe(E& e, const Recipe& r) {
    e.begin_object();
    e.key("version"), e.uint(r.version);
    e.key("profile"), e.str(name_of(r.profile));
    if (r.profileAsset) e.key("profileAsset"), e.str(*r.profileAsset);
    if (r.profileName) e.key("profileName"), e.str(*r.profileName);
    e.key("edits"), emit_edits(e, r.edits);
    e.key("layers");
    e.begin_array();
    for (const Layer& l : r.layers) emit_layer(e, l);
    e.end_array();
    e.key("geometry"), emit_geometry(e, r.geometry);
    e.end_object();
}

}  // namespace vantorel::json::detail
