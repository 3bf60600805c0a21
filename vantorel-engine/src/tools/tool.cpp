/*
 * Connects a tool's params to its shader through one slot table: the same rows and lanes that the
 * C++ side writes are turned into GLSL defines, so both sides agree on the layout. Lookups fall
 * back on the tool's row when the edit gives no usable value. The fused variants produce the same
 * names over a shared block in which each tool's rows start at an offset.
 */
#include "tools/tool.hpp"

#include <algorithm>
#include <string>

namespace vantorel::engine::develop {

float Params::number(std::string_view key) const {
    const ToolParam* p = row(key);
    const ParamValue::Number* n = p ? p->value.as_number() : nullptr;
    return param_f32(values_, key, n ? json::nearest_f32(n->default_) : 0.0f);
}

std::string_view Params::text(std::string_view key) const {
    std::string_view fallback;
    if (const ToolParam* p = row(key)) {
        if (const auto* c = p->value.as_choice()) fallback = c->default_;
        if (const auto* c = p->value.as_color()) fallback = c->default_;
    }
    return param_str(values_, key, fallback);
}

bool Params::toggle(std::string_view key) const {
    const json::Value* v = values_.find(key);
    // A stored false wins over a default of true; only a missing or non-boolean value goes on to
    // the row.
    if (v && v->as_bool()) return *v->as_bool();
    const ToolParam* p = row(key);
    const ParamValue::Toggle* t = p ? p->value.as_toggle() : nullptr;
    return t && t->default_;
}

std::size_t Params::choice(std::string_view key) const {
    const ToolParam* p = row(key);
    const ParamValue::Choice* c = p ? p->value.as_choice() : nullptr;
    if (!c) return 0;
    const auto place = [&](std::string_view text) {
        return static_cast<std::size_t>(std::find(c->options.begin(), c->options.end(), text) - c->options.begin());
    };
    // A missing key already yields the default text here; the second lookup is for a text outside
    // the options. With options a, b, c and default b, the text "x" is found at 3, past the end,
    // and gives 1.
    const std::size_t i = place(text(key));
    return i < c->options.size() ? i : place(c->default_);
}

// Nothing is checked: the row must be at most 6 and first + i at most 3.
float& at(PassUniforms& u, const Slot& slot, std::size_t i) {
    const std::array<Vec4*, 7> rows{&u.p0, &u.p1, &u.p2, &u.p3, &u.p4, &u.p5, &u.p6};
    return (*rows[slot.row])[slot.first + i];
}

void fill(const Params& params, PassUniforms& u, std::span<const Slot> slots) {
    // Slots without a key keep what they hold, so the tool's own case must write them. A percent
    // slot turns 50 into 0.5.
    for (const Slot& slot : slots)
        if (!slot.key.empty()) at(u, slot) = params.number(slot.key) / slot.per;
}

std::string slot_defines(std::span<const Slot> slots) {
    constexpr std::string_view kLanes = "xyzw";
    std::string out;
    for (std::size_t i = 0; i < kAuxFlagLane.size(); ++i)
        out.append("#define HAS_AUX").append(1, static_cast<char>('1' + i)).append(" (u.flags.")
            .append(1, kLanes[kAuxFlagLane[i]]).append(" > 0.5)\n");
    for (const Slot& s : slots) {
        out.append("#define ").append(s.name).append(" u.p").append(1, static_cast<char>('0' + s.row));
        // A two-lane slot CENTRE at row 1, lane 0 becomes u.p1.xy; a slot of four lanes names the
        // whole row without a swizzle.
        if (s.lanes < 4) out.append(".").append(kLanes.substr(s.first, s.lanes));
        out.append("\n");
    }
    return out;
}

std::string fused_slot_defines(std::span<const Slot> slots, std::size_t first_row) {
    constexpr std::string_view kLanes = "xyzw";
    std::string out;
    for (const Slot& s : slots) {
        // With first_row 4, a slot at row 1, lane 3 reads fu.q[5].w.
        out.append("#define ").append(s.name).append(" fu.q[").append(std::to_string(first_row + s.row)).append("]");
        if (s.lanes < 4) out.append(".").append(kLanes.substr(s.first, s.lanes));
        out.append("\n");
    }
    return out;
}

std::string fused_aux_defines(std::optional<std::size_t> row) {
    constexpr std::string_view kLanes = "xyzw";
    std::string out;
    for (std::size_t i = 0; i < kAuxFlagLane.size(); ++i) {
        const char n = static_cast<char>('1' + i);
        // The name may already be defined, and GLSL rejects a redefinition with a different body,
        // hence the undef first.
        out.append("#undef HAS_AUX").append(1, n).append("\n#define HAS_AUX").append(1, n);
        if (row) out.append(" (fu.q[").append(std::to_string(*row)).append("].").append(1, kLanes[kAuxFlagLane[i]]).append(" > 0.5)\n");
        else out.append(" false\n");
    }
    return out;
}

// Lets the next tool in a fused source define the same name, such as AMOUNT, for its own rows.
std::string slot_undefines(std::span<const Slot> slots) {
    std::string out;
    for (const Slot& s : slots) out.append("#undef ").append(s.name).append("\n");
    return out;
}

}  // namespace vantorel::engine::develop
