/*
 * Shows the current edits as a scrolling list under a header with the count and the save state. A
 * row does not change the list itself: edit_row reports a click as an EditsListAction, and show
 * passes the last one to carry_out after the child window is closed, so no edit is erased or moved
 * while rows are being walked. The on/off switch is the exception, as it works on the edit
 * directly and the action only announces it. summary condenses an edit's parameters to a short
 * text by comparing them with the tool's defaults.
 */
#include "vantorel/ui/views/edit/edits_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views::edits_list {

namespace {

using theme::Palette;
using theme::TextStyle;
using Kind = EditsListAction::Kind;

// The value a parameter of the wrong JSON type stands for: its default.
bool of_its_kind(const json::Value& v, const ParamValue& p) {
    switch (p.kind()) {
        case ParamValue::Kind::Number: return v.as_number() != nullptr;
        case ParamValue::Kind::Choice:
        case ParamValue::Kind::Color: return v.as_string() != nullptr;
        case ParamValue::Kind::Toggle: return v.as_bool() != nullptr;
        // A custom value is accepted with whatever JSON type it has, so summary does not drop it.
        case ParamValue::Kind::Custom: return true;
    }
    return true;
}

// References and internal data are computed, not what the user changed.
bool computed(const ToolParam& p) {
    const ParamValue::Custom* c = p.value.as_custom();
    return c && (c->kind == CustomKind::Asset || c->kind == CustomKind::Data);
}

// Finds the decimals needed to show one step: 0.05 gives 1.301, rounded up to 2. The 1e-9 keeps an
// exact power of ten from being pushed up a digit by a rounding error in log10. The step has to be
// above 0.
int decimals_for(double step) {
    if (step >= 1) return 0;
    return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

// Fixed decimals with halves rounded away from zero.
std::string fixed(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double units = std::round(value * scale);
    // Infinite or NaN values cannot become integers, and beyond about 9e15 a double no longer
    // holds every whole number, so these go to plain formatting.
    if (!std::isfinite(units) || std::abs(units) > 9e15) return fmt::format("{:.{}f}", value, decimals);
    const auto whole = static_cast<std::int64_t>(std::abs(units));
    const auto s = static_cast<std::int64_t>(scale);
    std::string text = units < 0 ? "-" : "";
    text += fmt::format("{}", whole / s);
    // The remainder is padded with zeros: 1.05 with two decimals is 105 units, and without padding
    // it would read "1.5".
    if (decimals > 0) text += fmt::format(".{:0{}}", whole % s, decimals);
    return text;
}

std::string number_summary(const ToolParam& p, const ParamValue::Number& n, const json::Object& params) {
    const json::Value* v = params.find(p.key);
    const double value = v && v->as_number() ? v->as_number()->to_f64() : n.default_;
    const int decimals = decimals_for(n.step);
    std::string text = fixed(value, decimals);
    // A text made up only of minus signs, zeros and dots is shown as plain zero. A value of 0.001
    // with step 0.01 therefore reads "0.00", not "+0.00".
    if (text.find_first_not_of("-0.") == std::string::npos) text = fixed(0, decimals);
    else if (n.min < 0 && value > 0) text = "+" + text;
    if (n.unit) {
        if (*n.unit != "%" && *n.unit != "\u00b0") text += ' ';
        text += *n.unit;
    }
    return text;
}

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters lie outside a to z, so they
// pass through whole.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void text_item(TextStyle style, std::string_view text, gui::Rgba colour) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 m = theme::measure(style, text);
    theme::draw_text(ImGui::GetWindowDrawList(), at, style, text, colour);
    ImGui::Dummy(m);
}

// Puts the cursor where an item `height` high sits in the middle of the row from `top`.
void centre(float top, float height) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + std::round((kRowHeight - height) / 2)));
}

// An edit whose tool is not known shows its raw tool id. A mask without nodes gets no mark.
std::string display_name(const Edit& edit) {
    const ToolSpec* spec = tools::find(edit.tool);
    std::string name(spec ? spec->label : std::string_view(edit.tool));
    if (edit.mask && !edit.mask->nodes.empty()) name += " \u00b7 mask";
    return name;
}

void header(const App& app, const Palette& p) {
    const std::string* layer_name = nullptr;
    // The selected layer may no longer be in the recipe; the title then leaves the name out.
    if (app.edit.selected_layer) {
        auto it = std::ranges::find(app.recipe.layers, *app.edit.selected_layer, &Layer::id);
        if (it != app.recipe.layers.end()) layer_name = &it->name;
    }
    const std::string t = title(app.recipe.edits.size(), layer_name);
    theme::want_glyphs(t);
    const float top = ImGui::GetCursorScreenPos().y;
    const float left = ImGui::GetCursorScreenPos().x;
    text_item(TextStyle::Overline, t, p.text_muted);
    // A pending history entry takes precedence, so "Not saved" appears only when nothing is
    // waiting to be recorded.
    const bool saving = app.pending_history_label.has_value();
    const bool unsaved = !saving && !app.recipe_saved;
    const char* state = saving ? "Saving\u2026" : unsaved ? "Not saved" : "Saved";
    // The title has already moved the cursor on, so it goes back to the row's start to put the
    // state on the same line.
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    gui::RightToLeft right;
    right.place(theme::measure(TextStyle::Fine, state).x);
    text_item(TextStyle::Fine, state, unsaved ? p.red : p.text_muted);
}

EditsListAction edit_row(Edit& edit, std::size_t i, std::size_t count, const Palette& p) {
    EditsListAction action;
    ImGui::PushID(static_cast<int>(i));
    const float top = ImGui::GetCursorScreenPos().y;
    const float left = ImGui::GetCursorScreenPos().x;

    centre(top, theme::Metrics::switch_height);
    // The switch flips edit.enabled itself. Toggle changes no data in carry_out, it only reports
    // the edit as changed.
    if (widgets::toggle_switch(edit.enabled, p).changed) action = {Kind::Toggle, i, 0};

    const std::string name = display_name(edit);
    theme::want_glyphs(name);
    const ImVec2 m = theme::measure(TextStyle::Label, name);
    ImGui::SetCursorScreenPos(ImVec2(left + theme::Metrics::switch_width + 8, top + std::round((kRowHeight - m.y) / 2)));
    const gui::Response named = gui::allocate_exact("name", m);
    theme::draw_text(ImGui::GetWindowDrawList(), named.min, TextStyle::Label, name, p.text);
    if (named.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    gui::hover_text("Open this tool");
    if (named.clicked) action = {Kind::Open, i, 0};

    // Back at the row's start, the items are placed from the right edge inwards, so Delete is
    // outermost and the summary takes what is left.
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    gui::RightToLeft right;
    const ImVec2 icon = widgets::icon_button_size(kIconSize);
    const auto button = [&](icons::Icon glyph, const char* tip) {
        right.place(icon.x);
        centre(top, icon.y);
        const bool clicked = widgets::icon_button(glyph, kIconSize, p.text_muted, false, p.text, p.hover).clicked;
        gui::hover_text(tip);
        return clicked;
    };
    if (button(icons::Icon::Cross, "Delete")) action = {Kind::Delete, i, 0};
    // The last row has no down arrow and the first no up arrow, which keeps the target index
    // inside the list. A left-out arrow claims no room, so the next item moves into its place.
    if (i + 1 < count && button(icons::Icon::ChevronDown, "Move down")) action = {Kind::Move, i, i + 1};
    if (i > 0 && button(icons::Icon::ChevronUp, "Move up")) action = {Kind::Move, i, i - 1};
    // The summary is the first thing to give way. With 200 points remaining, a summary of 60 and a
    // name ending at 150, only 140 would be left, so it is not drawn.
    if (const std::string s = summary(edit); !s.empty()) {
        const ImVec2 sm = theme::measure(TextStyle::Fine, s);
        // Only where it leaves the name its room.
        if (right.remaining() - sm.x >= named.max.x - left) {
            right.place(sm.x);
            centre(top, sm.y);
            text_item(TextStyle::Fine, s, p.text_muted);
        }
    }
    // The items above moved the cursor about. One Dummy from the row's start gives each row the
    // same height, which the list clipper in show relies on.
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    ImGui::Dummy(ImVec2(0, kRowHeight));
    ImGui::PopID();
    return action;
}

// The index refers to the list as drawn in this frame, so the action has to be carried out before
// anything else changes the edits.
void carry_out(App& app, const EditsListAction& action) {
    std::vector<Edit>& edits = app.recipe.edits;
    switch (action.kind) {
        case Kind::None: return;
        case Kind::Toggle: app.edit_changed("Edit toggle"); return;
        case Kind::Open: {
            const std::string& tool = edits.at(action.index).tool;
            // The group changes only for a known tool; the section is marked open either way.
            if (const ToolSpec* spec = tools::find(tool)) app.tool_group = static_cast<std::uint8_t>(spec->group);
            app.edit.coach_panel = false;
            app.open_tool_sections.insert(tool);
            return;
        }
        case Kind::Move:
            if (move_edit(edits, action.index, action.to)) app.edit_changed("Reorder edits");
            return;
        case Kind::Delete: {
            // The label needs the edit's tool, so it is built before the erase. Afterwards the
            // index would mean the next edit or none.
            const ToolSpec* spec = tools::find(edits.at(action.index).tool);
            const std::string label = fmt::format("Delete {}", spec ? spec->label : std::string_view("edit"));
            edits.erase(edits.begin() + static_cast<std::ptrdiff_t>(action.index));
            app.edit_changed(label);
            return;
        }
    }
}

}  // namespace

// Layer "Sky" with three edits gives "EDITS · SKY (3)".
std::string title(std::size_t count, const std::string* layer_name) {
    if (layer_name) return fmt::format("EDITS \u00b7 {} ({})", upper(*layer_name), count);
    return fmt::format("EDITS ({})", count);
}

// A key missing on either side stands for the parameter's own default, so an absent value is not a
// change by itself. Numbers are compared by value with a tolerance of 1e-9, so 0.1 + 0.2 still
// equals 0.3; other types must match exactly.
bool param_changed(const json::Object& params, const json::Object& defaults, const ToolParam& param) {
    const json::Value fallback = param.value.to_json();
    const json::Value* v = params.find(param.key);
    const json::Value* d = defaults.find(param.key);
    const json::Value& value = v ? *v : fallback;
    const json::Value& base = d ? *d : fallback;
    if (value.as_number() && base.as_number())
        return std::abs(value.as_number()->to_f64() - base.as_number()->to_f64()) > 1e-9;
    return !(value == base);
}

// Returns an empty text for an unknown tool or when nothing differs from the defaults. Otherwise
// the first changed number, in the tool's parameter order, is shown, with the count of changes if
// there are several, such as "+0.50 · 3". Without a number it shows the size of the first changed
// array, and failing that "On".
std::string summary(const Edit& edit) {
    const ToolSpec* spec = tools::find(edit.tool);
    if (!spec) return {};
    const json::Object defaults = tools::default_params(edit.tool);
    // A value of the wrong JSON type counts as the default. Only the tool's keys are looked up, so
    // the params serve as they are unless one must be dropped (a copy of long stroke lists per frame
    // costs more than the frame).
    const auto wrong_kind = [&](const ToolParam& p) {
        const json::Value* v = edit.params.find(p.key);
        return v && !of_its_kind(*v, p.value);
    };
    const bool dropping = std::ranges::any_of(spec->params, wrong_kind);
    json::Object kept;
    if (dropping)
        for (const ToolParam& p : spec->params)
            if (const json::Value* v = edit.params.find(p.key); v && !wrong_kind(p))
                kept.insert_or_assign(std::string(p.key), *v);
    // Both branches are existing objects, so the reference binds to one of them without copying.
    // kept has to live until the end of the function.
    const json::Object& params = dropping ? kept : edit.params;
    if (edit.tool == "curves") {
        const auto n = std::ranges::count_if(spec->params, [&](const ToolParam& p) {
            return param_changed(params, defaults, p);
        });
        if (n == 0) return {};
        return n == 1 ? "1 curve" : fmt::format("{} curves", n);
    }
    std::vector<const ToolParam*> changed;
    for (const ToolParam& p : spec->params)
        if (!computed(p) && param_changed(params, defaults, p)) changed.push_back(&p);
    if (changed.empty()) return {};
    for (const ToolParam* p : changed) {
        const ParamValue::Number* n = p->value.as_number();
        if (!n) continue;
        std::string text = number_summary(*p, *n, params);
        if (changed.size() > 1) text += fmt::format(" \u00b7 {}", changed.size());
        return text;
    }
    for (const ToolParam* p : changed)
        if (const json::Value* v = params.find(p->key); v && v->as_array()) return fmt::format("{}", v->as_array()->size());
    return "On";
}

// `to` is the index the edit has afterwards. Moving A in A B C D from 0 to 2 first leaves B C D,
// then gives B C A D. Equal or out-of-range indexes change nothing and return false, so carry_out
// records no history for them.
bool move_edit(std::vector<Edit>& edits, std::size_t from, std::size_t to) {
    if (from == to || from >= edits.size() || to >= edits.size()) return false;
    Edit moving = std::move(edits[from]);
    edits.erase(edits.begin() + static_cast<std::ptrdiff_t>(from));
    edits.insert(edits.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
    return true;
}

void show(App& app, const Palette& p) {
    header(app, p);
    ImGui::Dummy(ImVec2(0, 4));
    EditsListAction action;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    const bool open = ImGui::BeginChild(kScrollId, ImVec2(0, 0), false, ImGuiWindowFlags_NoSavedSettings);
    // The child takes its background colour when it begins, so the style is popped at once and
    // does not reach the rows.
    ImGui::PopStyleColor();
    if (open) {
        // Only the rows in view are laid out: a long list costs what its visible rows cost.
        const std::size_t count = app.recipe.edits.size();
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(count));
        while (clipper.Step())
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const auto i = static_cast<std::size_t>(row);
                if (EditsListAction a = edit_row(app.recipe.edits[i], i, count, p); a.kind != Kind::None) action = a;
            }
    }
    // EndChild has to be called even when BeginChild returned false.
    ImGui::EndChild();
    carry_out(app, action);
}

}  // namespace vantorel::ui::views::edits_list
