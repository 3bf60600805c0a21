// Recipe records as in-memory JSON values.

#include "json/emitter.hpp"
#include "json/record_writer.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel {

using json::detail::ValueEmitter;

// The emit_recipe that also produces recipe text drives a ValueEmitter here, so one walk over the
// record defines both forms.
json::Value Recipe::to_value() const {
    ValueEmitter e;
    json::detail::emit_recipe(e, *this);
    return e.take();
}

json::Value edits_to_value(const std::vector<Edit>& edits) {
    ValueEmitter e;
    json::detail::emit_edits(e, edits);
    return e.take();
}

json::Value Stroke::to_value() const {
    ValueEmitter e;
    json::detail::emit_stroke(e, *this);
    return e.take();
}

// The array lives only for this call; (0.25, 0.5) goes through the slice path as two elements, so
// pairs and slices are emitted alike.
json::Value value_from_f32_pair(float a, float b) {
    const float pair[2] = {a, b};
    return value_from_f32_slice(pair);
}

json::Value value_from_f32_slice(std::span<const float> values) {
    ValueEmitter e;
    json::detail::emit_floats(e, values);
    return e.take();
}

}  // namespace vantorel
