/*
 * Draws the program's widgets into the current toolkit window and reports what the pointer did to
 * them. An interactive widget reserves its rectangle through `interact`, applies a click or drag
 * to the caller's value, and paints just when the item is visible, with colours passed through
 * `look` to dim them when disabled. Values and flags belong to the caller and change before
 * painting, so the new state shows in the same frame. The button size functions are the ones the
 * buttons themselves use, so a layout can be measured ahead. Labels often double as ids, which
 * makes them matter beyond their looks.
 */
#include "vantorel/ui/gui/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui_internal.h>

namespace vantorel::ui::widgets {

namespace {

// Hover alone changes what `interact` does. Click and Drag take the same path; the slider gets its
// drag by reading `held` frame after frame.
enum class Sense : std::uint8_t { Hover, Click, Drag };

// Allocates `size` at the cursor as one item and reads the pointer for it with the toolkit's
// button behaviour.
Response interact(ImGuiID id, ImVec2 size, Sense sense) {
    Response r;
    // A hover item has no id, so it cannot become the active item or take a click.
    r.id = sense == Sense::Hover ? 0 : id;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Read before `ItemSize`, which moves the cursor on to the next item.
    const ImVec2 pos = window->DC.CursorPos;
    r.min = pos;
    r.max = ImVec2(pos.x + size.x, pos.y + size.y);
    const ImRect bb(r.min, r.max);
    ImGui::ItemSize(size);
    // A clipped item has already taken its space in the layout, so scrolling stays right. Its
    // response carries the id and rectangle and otherwise keeps its defaults.
    if (!ImGui::ItemAdd(bb, sense == Sense::Hover ? 0 : id)) {
        r.visible = false;
        return r;
    }
    if (sense == Sense::Hover) {
        r.hovered = ImGui::IsItemHovered();
        gui::read_item_state(r);
        return r;
    }
    bool hovered = false, held = false;
    // A disabled item is never hovered, so the toolkit's behaviour neither clicks nor holds it.
    r.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
    r.hovered = hovered;
    r.held = held;
    // True in the frame of the second press, thus earlier than `clicked`, which waits for the
    // release.
    r.double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    // Looks at the release alone: the right button may have been pressed elsewhere.
    r.secondary_clicked = hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    gui::read_item_state(r);
    return r;
}

// The colours a widget draws with: dimmed in a disabled block (the toolkit's disabled alpha is in
// the style's alpha there).
Palette look(const Palette& palette, const Response& r) {
    return r.disabled ? theme::faded(palette, ImGui::GetStyle().Alpha) : palette;
}
Rgba look(Rgba colour, const Response& r) { return r.disabled ? gui::faded(colour, ImGui::GetStyle().Alpha) : colour; }

Response interact(std::string_view id, ImVec2 size, Sense sense) {
    // The id is hashed from the text within the current id scope, so two widgets with the same
    // text in one scope share an id and need a `PushID` around them. Passing both ends allows text
    // without a terminating zero.
    return interact(ImGui::GetID(id.data(), id.data() + id.size()), size, sense);
}

using theme::Metrics;
using theme::TextStyle;

// Holds a view, so the string behind it must outlive the drawing; formatted text is therefore kept
// in a named local first.
struct Text {
    TextStyle style;
    std::string_view text;

    ImVec2 measure() const { return theme::measure(style, text); }
    void draw(ImDrawList* list, ImVec2 top_left, Rgba colour) const { theme::draw_text(list, top_left, style, text, colour); }
    // With its left edge and vertical middle on the point.
    void draw_left_centre(ImDrawList* list, ImVec2 at, Rgba colour) const {
        draw(list, ImVec2(at.x, at.y - measure().y / 2), colour);
    }
    void draw_right_centre(ImDrawList* list, ImVec2 at, Rgba colour) const {
        const ImVec2 m = measure();
        draw(list, ImVec2(at.x - m.x, at.y - m.y / 2), colour);
    }
};

void icon_in_square(ImDrawList* list, ImVec2 centre, float side, Icon icon, Rgba colour) {
    icons::paint_icon(list, ImVec2(centre.x - side / 2, centre.y - side / 2), ImVec2(centre.x + side / 2, centre.y + side / 2),
                      icon, colour);
}

float middle(const Response& r) { return (r.min.y + r.max.y) / 2; }

}  // namespace

void frame(ImDrawList* list, ImVec2 min, ImVec2 max, std::optional<Rgba> fill, std::optional<Rgba> stroke, float radius) {
    // The fill goes first so that the stroke lies on top of it. Either may be absent.
    if (fill) list->AddRectFilled(min, max, gui::to_toolkit(*fill), radius);
    if (stroke) list->AddRect(min, max, gui::to_toolkit(*stroke), radius, ImDrawFlags_None, 1.0f);
}

// Follows the style's frame padding, with a floor on the height. With a padding of 8, a text 40
// wide gives a button 56 wide.
ImVec2 theme_button_size(std::string_view text) {
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 m = theme::measure(TextStyle::Small, text);
    return {m.x + 2 * padding.x, std::max(m.y + 2 * padding.y, Metrics::button_height)};
}

ImVec2 pill_button_size(Icon icon, std::string_view text, bool caret) {
    const float width =
        theme::measure(TextStyle::Small, text).x + (icon != Icon::None ? 29.0f : 14.0f) + (caret ? 13.0f : 0.0f);
    return {width, Metrics::button_height};
}

ImVec2 icon_button_size(float icon_size) {
    return {icon_size + Metrics::icon_button_margin, icon_size + Metrics::icon_button_margin};
}

ImVec2 icon_text_button_size(Icon icon, std::string_view text) {
    // 10 of padding on both sides makes 20, and the 17 that `icon_text_button` leaves for an icon
    // makes 37.
    return {theme::measure(TextStyle::Strong, text).x + (icon != Icon::None ? 37.0f : 20.0f), Metrics::primary_height};
}

// The reverse of `from_byte`: a track turned into a byte and back keeps its kind, and for
// temperature also `show_kelvin`. The value 3 is not produced.
std::uint8_t SliderTrack::byte() const {
    switch (kind) {
        case Kind::Temperature: return show_kelvin ? 1 : 0;
        case Kind::Plain: return 2;
        case Kind::Tint: return 4;
    }
    return 2;
}

// Accepts any byte: 2 is plain, and so are values that `byte` does not produce, such as 3 or 200.
SliderTrack SliderTrack::from_byte(std::uint8_t byte) {
    switch (byte) {
        case 0: return temperature(false);
        case 1: return temperature(true);
        case 4: return tint();
        default: return plain();
    }
}

// The text is label and id at once. Hovering changes nothing in the drawing; just `selected` does.
Response theme_button(std::string_view text, bool selected, const Palette& palette) {
    const Text label{TextStyle::Small, text};
    const ImVec2 m = label.measure();
    const Response r = interact(text, theme_button_size(text), Sense::Click);
    if (!r.visible) return r;
    const Palette p = look(palette, r);
    ImDrawList* list = ImGui::GetWindowDrawList();
    frame(list, r.min, r.max, selected ? p.accent_soft : p.surface, selected ? p.accent_line : p.border, Metrics::radius);
    label.draw(list, ImVec2((r.min.x + r.max.x - m.x) / 2, middle(r) - m.y / 2), selected ? p.accent : p.text_dim);
    return r;
}

Response pill_button(Icon icon, std::string_view text, bool caret, bool selected, const Palette& palette) {
    const Text label{TextStyle::Small, text};
    const ImVec2 m = label.measure();
    const bool has_icon = icon != Icon::None;
    const Response r = interact(text, pill_button_size(icon, text, caret), Sense::Click);
    if (!r.visible) return r;
    const Palette p = look(palette, r);
    const Rgba content = selected ? p.accent : p.text_dim;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Selection wins over hovering, so a selected pill keeps its fill under the pointer.
    const Rgba fill = selected ? p.accent_soft : r.hovered ? p.hover : p.surface;
    frame(list, r.min, r.max, fill, selected ? p.accent_line : p.border, Metrics::radius);
    float x = r.min.x + 7;
    if (has_icon) {
        // Centred at 12.5 with a side of 11, the icon spans 7 to 18 from the left edge; the label
        // then starts at 22, leaving a gap of 4.
        icon_in_square(list, ImVec2(r.min.x + 12.5f, middle(r)), 11, icon, content);
        x += 15;
    }
    label.draw(list, ImVec2(x, middle(r) - m.y / 2), content);
    // The caret spans 14.5 to 5.5 from the right edge, inside the 13 reserved for it and the right
    // padding.
    if (caret) icon_in_square(list, ImVec2(r.max.x - 10, middle(r)), 9, Icon::ChevronDown, p.text_muted);
    return r;
}

Response icon_button(Icon icon, float size, Rgba colour, bool selected, Rgba selected_colour, Rgba hover_fill) {
    // The item name is the same for all icon buttons, so the icon's number tells them apart. The
    // same icon twice in one scope still needs an outer `PushID`.
    ImGui::PushID(static_cast<int>(icon));
    const Response r = interact("##icon", icon_button_size(size), Sense::Click);
    ImGui::PopID();
    if (!r.visible) return r;
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (selected) {
        // The selected colour at alpha 36.
        frame(list, r.min, r.max, look(gui::faded(selected_colour, 36.0f / 255.0f), r), std::nullopt, Metrics::radius);
    } else if (r.hovered) {
        // Not dimmed through `look`, because a disabled item is never hovered.
        frame(list, r.min, r.max, hover_fill, std::nullopt, Metrics::radius);
    }
    icon_in_square(list, ImVec2((r.min.x + r.max.x) / 2, middle(r)), size, icon, look(selected ? selected_colour : colour, r));
    return r;
}

Response icon_text_button(Icon icon, std::string_view text, const Palette& palette) {
    const Text label{TextStyle::Strong, text};
    const ImVec2 m = label.measure();
    const bool has_icon = icon != Icon::None;
    const Response r = interact(text, icon_text_button_size(icon, text), Sense::Click);
    if (!r.visible) return r;
    const Palette p = look(palette, r);
    ImDrawList* list = ImGui::GetWindowDrawList();
    frame(list, r.min, r.max, r.hovered ? p.accent_hover : p.accent, std::nullopt, Metrics::radius);
    float x = r.min.x + 10;
    if (has_icon) {
        // Spans 10 to 22 from the left edge, with the label following at 27.
        icon_in_square(list, ImVec2(r.min.x + 16, middle(r)), 12, icon, p.on_accent);
        x += 17;
    }
    label.draw(list, ImVec2(x, middle(r) - m.y / 2), p.on_accent);
    return r;
}

namespace {

Response switch_keyed(ImGuiID id, bool& flag, const Palette& palette) {
    Response r = interact(id, ImVec2(Metrics::switch_width, Metrics::switch_height), Sense::Click);
    // The flag flips before anything is drawn, so the knob already stands on its new side in this
    // frame.
    if (r.clicked) {
        flag = !flag;
        r.changed = true;
        // Lets the toolkit's own queries about edited items notice the change, as they do for its
        // built-in widgets.
        ImGui::MarkItemEdited(r.id);
    }
    if (!r.visible) return r;
    const Palette p = look(palette, r);
    ImDrawList* list = ImGui::GetWindowDrawList();
    frame(list, r.min, r.max, flag ? p.accent : p.track, flag ? p.accent : p.border_strong, Metrics::radius_switch);
    const float x = flag ? r.max.x - 7 : r.min.x + 7;
    list->AddCircleFilled(ImVec2(x, middle(r)), 4.8f, gui::to_toolkit(flag ? p.on_accent : p.text));
    return r;
}

}  // namespace

// The id comes from the flag's address, so the flag must stay at one place between press and
// release. For a flag that is copied or rebuilt per frame, use the overload with an explicit id.
Response toggle_switch(bool& flag, const Palette& palette) { return switch_keyed(ImGui::GetID(&flag), flag, palette); }

Response toggle_switch(std::string_view id, bool& flag, const Palette& palette) {
    return switch_keyed(ImGui::GetID(id.data(), id.data() + id.size()), flag, palette);
}

// The step decides the precision: 0.5 with step 0.01 gives "+0.50", 1.5 with step 0.1 gives "1.5",
// and steps from 0.5 up give whole numbers. The unit is appended last.
std::string slider_value_text(double value, double step, std::optional<std::string_view> unit, SliderTrack track,
                              double base_kelvin) {
    std::string text;
    if (track.kind == SliderTrack::Kind::Temperature && track.show_kelvin) {
        const double v = value;
        // Works in mired, a million divided by kelvin, where the value acts as a shift with a
        // cubic part. Base 5000 is 200 mired; value 10 takes off 10.38, leaving 189.62, about 5274
        // K, shown as "5270 K". The floor of 20 keeps the divisor positive and equals the upper
        // limit of 50000 K.
        const double mired = std::max(1'000'000.0 / base_kelvin - (0.00038 * v * v * v + v), 20.0);
        const double kelvin = 10.0 * std::round(std::clamp(1'000'000.0 / mired, 2000.0, 50000.0) / 10.0);
        text = fmt::format("{} K", static_cast<std::int64_t>(kelvin));
    } else if (step < 0.05) {
        text = fmt::format("{:+.2f}", value);
    } else if (step < 0.5) {
        text = fmt::format("{:.1f}", value);
    } else if (unit == "EV" && value > 0) {
        text = fmt::format("+{}", static_cast<std::int64_t>(std::round(value)));
    } else {
        // Rounded half away from zero, saturating; not-a-number gives 0.
        const double rounded = std::round(value);
        // Converting a double outside the integer's range is undefined, so the limits are tested
        // before the cast. The constant is 2 to the power 63, one above the largest integer, which
        // a double cannot hold exactly.
        std::int64_t n = 0;
        if (std::isnan(rounded)) n = 0;
        else if (rounded >= 9.2233720368547758e18) n = std::numeric_limits<std::int64_t>::max();
        else if (rounded <= -9.2233720368547758e18) n = std::numeric_limits<std::int64_t>::min();
        else n = static_cast<std::int64_t>(rounded);
        // The plus sign is for positive numbers without a unit: 12 gives "+12", but "12%" with a
        // percent unit. A value of -0.4 passes through the integer and shows "0", not "-0".
        text = (!unit && n > 0) ? fmt::format("+{}", n) : fmt::format("{}", n);
    }
    if (unit) {
        if (*unit == "EV") text += " EV";
        else text += *unit;
    }
    return text;
}

// Shows a numeric parameter as label, rail and number in one row, and writes `value` on a drag or
// double click. `track` and `base_kelvin` affect the look of the rail and the text, not the value.
Response param_slider(const ToolParam& param, double& value, SliderTrack track, double base_kelvin,
                      const Palette& palette) {
    const ParamValue::Number* number = param.value.as_number();
    // A parameter that is not a number adds no item and takes no space in the layout.
    if (!number) return Response{.visible = false};
    const std::string_view label = param.label;
    const double min = number->min, max = number->max, default_value = number->default_, step = number->step;
    const std::optional<std::string_view> unit = number->unit;
    const float row_width = std::max(ImGui::GetContentRegionAvail().x, 180.0f);
    Response r = interact(label, ImVec2(row_width, Metrics::row_height), Sense::Drag);
    const Text label_text{TextStyle::Label, label};
    // The rail begins 8 after the label but not before the common minimum, which lines up rows
    // with short labels. Half the row is the limit: in a row 300 wide, a label 200 wide still has
    // its rail start at 150.
    const float rail_start =
        r.min.x + std::min(std::max(label_text.measure().x + 8.0f, Metrics::slider_label_min), row_width / 2);
    const float rail_end = r.max.x - Metrics::slider_value_width;
    // At least 1, because the pointer position is divided by it.
    const float rail_length = std::max(rail_end - rail_start, 1.0f);

    if (r.double_clicked) {
        // The default is written as stored, without the snapping and clamping a drag goes through.
        value = default_value;
        r.changed = true;
    } else if (r.held) {
        const float x = ImGui::GetIO().MousePos.x;
        // Presses on the label or the number do nothing. The margin of 6 makes both ends easy to
        // reach, since positions within it clamp to the minimum or maximum.
        if (x >= rail_start - 6 && x <= rail_end + 6) {
            const double t = std::clamp(static_cast<double>(x - rail_start) / rail_length, 0.0, 1.0);
            double v = min + t * (max - min);
            // Snaps to multiples of the step counted from zero, not from `min`. Rounding can leave
            // the range, hence the clamp after it: with a maximum of 10 and step 4, the right end
            // rounds to 12 and becomes 10. A step of zero leaves the value continuous.
            if (step > 0) v = std::round(v / step) * step;  // half away from zero
            v = std::clamp(v, min, max);
            // A pointer held still gives the same value again, which must not be reported as a
            // change in each frame.
            if (std::fabs(v - value) > 0.000001) {
                value = v;
                r.changed = true;
            }
        }
    }

    if (r.changed) ImGui::MarkItemEdited(r.id);
    if (!r.visible) return r;
    const Palette p = look(palette, r);
    const bool modified = std::fabs(value - default_value) > 0.0001;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float mid = middle(r);
    label_text.draw_left_centre(list, ImVec2(r.min.x, mid), modified ? p.text : p.text_dim);

    const auto position = [&](double v) {
        // An empty range puts the knob at the start instead of dividing by zero, and a value
        // outside the range stays at the nearer end. For -100 to 100, value 50 gives 0.75 of the
        // rail.
        const double t = max > min ? std::clamp((v - min) / (max - min), 0.0, 1.0) : 0.0;
        return rail_start + static_cast<float>(t) * (rail_end - rail_start);
    };
    const float top = mid - 1.5f, bottom = mid + 1.5f;
    if (track.kind == SliderTrack::Kind::Plain) {
        list->AddRectFilled(ImVec2(rail_start, top), ImVec2(rail_end, bottom), gui::to_toolkit(p.slider_track), 2);
        float anchor = rail_start;
        // For a range across zero the bar grows from the default, to either side; otherwise it
        // grows from the start. With -100 to 100, default 0 and value -50, it covers the second
        // quarter of the rail, so its ends must be put in order below.
        if (min < 0 && 0 < max) {
            anchor = position(default_value);
            list->AddLine(ImVec2(anchor, mid - 3.5f), ImVec2(anchor, mid + 3.5f),
                          gui::to_toolkit(p.slider_tick), 1.0f);
        }
        const float at = position(value);
        list->AddRectFilled(ImVec2(std::min(anchor, at), top), ImVec2(std::max(anchor, at), bottom),
                            gui::to_toolkit(modified ? p.accent : p.slider_rest), 1);
    } else {
        const bool temperature = track.kind == SliderTrack::Kind::Temperature;
        // Red, green and blue at the left end in `a` and at the right end in `b`; they are the
        // same in both themes.
        const int a[3] = {temperature ? 76 : 82, temperature ? 134 : 184, temperature ? 214 : 114};
        const int b[3] = {temperature ? 220 : 204, temperature ? 182 : 86, temperature ? 74 : 166};
        // Twelve flat pieces stand in for a gradient. Dividing by 11 makes the last one reach `b`
        // exactly: for temperature, red runs from 76 through 141 at piece 5 to 220. The extra half
        // pixel of width hides seams between pieces.
        const float segment = (rail_end - rail_start) / 12;
        for (int i = 0; i < 12; ++i) {
            std::uint8_t c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = static_cast<std::uint8_t>(std::clamp(a[k] + (b[k] - a[k]) * i / 11.0, 0.0, 255.0));
            const float x0 = rail_start + segment * static_cast<float>(i);
            list->AddRectFilled(ImVec2(x0, top), ImVec2(x0 + segment + 0.5f, bottom), IM_COL32(c[0], c[1], c[2], 255));
        }
    }

    const ImVec2 knob(position(value), mid);
    // `held` counts too, as the pointer may leave the row during a drag.
    const float radius = (r.hovered || r.held) ? 5.2f : 4.2f;
    list->AddCircleFilled(knob, radius, gui::to_toolkit(p.knob));
    list->AddCircle(knob, radius, gui::to_toolkit(r.held ? p.accent : p.knob_ring), 0, 1.2f);

    const std::string shown = slider_value_text(value, step, unit, track, base_kelvin);
    Text{TextStyle::Small, shown}.draw_right_centre(list, ImVec2(r.max.x, mid), modified ? p.text : p.text_muted);
    return r;
}

// The name is also the id, so rows with equal names in one scope need separate id scopes. Without
// a count, the right side stays empty.
bool sidebar_row(Icon icon, std::string_view name, std::optional<std::int64_t> count, bool selected, const Palette& palette) {
    const Response r = interact(name, ImVec2(ImGui::GetContentRegionAvail().x, Metrics::row_height), Sense::Click);
    if (!r.visible) return r.clicked;
    const Palette p = look(palette, r);
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (selected) frame(list, r.min, r.max, p.accent_soft, std::nullopt, Metrics::radius);
    else if (r.hovered) frame(list, r.min, r.max, p.hover, std::nullopt, Metrics::radius);
    const Rgba icon_colour = selected ? p.accent : p.text_muted;
    const float mid = middle(r);
    icon_in_square(list, ImVec2(r.min.x + 14, mid), 12.5f, icon, icon_colour);
    Text{TextStyle::Body, name}.draw_left_centre(list, ImVec2(r.min.x + 26, mid), selected ? p.text : p.text_dim);
    if (count) {
        const std::string digits = fmt::format("{}", *count);
        Text{TextStyle::Small, digits}.draw_right_centre(list, ImVec2(r.max.x - 8, mid), icon_colour);
    }
    return r.clicked;
}

bool welcome_card(float width, bool selected, std::string_view title, std::string_view subtitle, Icon icon,
                  const Palette& palette) {
    const Response r = interact(title, ImVec2(width, Metrics::card_height), Sense::Click);
    if (!r.visible) return r.clicked;
    const Palette p = look(palette, r);
    ImDrawList* list = ImGui::GetWindowDrawList();
    frame(list, r.min, r.max, r.hovered ? p.hover : p.surface, selected ? p.accent_line : p.border, Metrics::radius_card);
    const ImVec2 tile(r.min.x + 12, r.min.y + 12);
    frame(list, tile, ImVec2(tile.x + 30, tile.y + 30), selected ? p.accent_soft : p.panel, std::nullopt,
          Metrics::radius_card);
    // An inset of 6 in the 30 wide tile leaves a square of 18. The texts start at 54: the 12
    // before the tile, its 30, and 12 after it.
    icons::paint_icon(list, ImVec2(tile.x + 6, tile.y + 6), ImVec2(tile.x + 24, tile.y + 24), icon,
                      selected ? p.accent : p.text_dim);
    Text{TextStyle::Title, title}.draw(list, ImVec2(r.min.x + 54, r.min.y + 14), p.text);
    // The subtitle is shortened to the room between the text's left edge and 10 before the card's
    // right edge: 236 on a card 300 wide.
    const std::string cut = gui::elide(TextStyle::Small, subtitle, (r.max.x - 10) - (r.min.x + 54));
    Text{TextStyle::Small, cut}.draw(list, ImVec2(r.min.x + 54, r.min.y + 32), p.text_muted);
    return r.clicked;
}

void paint_histogram_channel(ImDrawList* painter, ImVec2 min, ImVec2 max, std::span<const float, 256> channel,
                             Rgba colour) {
    const float height = max.y - min.y;
    const float w = std::max((max.x - min.x) / 128.0f, 1.0f);
    const ImU32 col = gui::to_toolkit(colour);
    for (int i = 0; i < 128; ++i) {
        // Neighbouring pairs of the 256 bins are averaged into 128 bars: 0.2 and 0.4 give 0.3, or
        // 15 in a plot 50 high. Values above 1 fill the full height.
        const float h = (channel[2 * i] + channel[2 * i + 1]) / 2;
        // Written as a negation so that not-a-number is skipped along with bars too low to see.
        if (!(h > 0.004f)) continue;
        const float x = min.x + static_cast<float>(i) * w;
        painter->AddRectFilled(ImVec2(x, max.y - std::clamp(h, 0.0f, 1.0f) * height), ImVec2(x + w + 0.4f, max.y), col);
    }
}

void histogram_widget(const HistogramData& data, bool& flag, const Palette& palette) {
    const Response r =
        interact("##histogram", ImVec2(ImGui::GetContentRegionAvail().x, Metrics::histogram_height), Sense::Click);
    // A click anywhere on the plot flips the flag. The drawing does not depend on it, so acting on
    // it is up to the caller.
    if (r.clicked) {
        flag = !flag;
        ImGui::MarkItemEdited(r.id);
    }
    if (!r.visible) return;
    const Palette p = look(palette, r);
    ImDrawList* list = ImGui::GetWindowDrawList();
    frame(list, r.min, r.max, p.canvas, p.line, Metrics::radius_chip);
    const float width = r.max.x - r.min.x;
    for (int q = 1; q <= 3; ++q) {
        const float x = r.min.x + width * static_cast<float>(q) / 4;  // the toolkit centres it on the pixel
        list->AddLine(ImVec2(x, r.min.y + 1), ImVec2(x, r.max.y - 1), gui::to_toolkit(p.hist_grid), 1.0f);
    }
    const ImVec2 plot_min(r.min.x + 2, r.min.y + 4), plot_max(r.max.x - 2, r.max.y - 4);
    const Rgba colours[4] = {p.hist_red, p.hist_green, p.hist_blue, p.hist_luma};
    // Later channels are painted over earlier ones, with luma last.
    for (int c = 0; c < 4; ++c) paint_histogram_channel(list, plot_min, plot_max, data.channels[c], colours[c]);
    const auto mark = [&](float x, Rgba colour) {
        // The tip is the smaller y and so points up. Both marks are drawn regardless of clipping,
        // which changes their colour alone.
        list->AddTriangleFilled(ImVec2(x, r.min.y + 5), ImVec2(x + 4, r.min.y + 12.2f), ImVec2(x - 4, r.min.y + 12.2f),
                                gui::to_toolkit(colour));
    };
    mark(r.min.x + 9, data.shadows_clipped ? p.blue : p.text_faint);
    mark(r.max.x - 9, data.highlights_clipped ? p.clip_red : p.text_faint);
}

void paint_rating_stars(ImDrawList* painter, float right, float centre_y, std::uint8_t rating, float size, Rgba filled,
                        Rgba empty) {
    const float step = size + 2;
    for (int k = 1; k <= 5; ++k) {
        // Counted back from the right edge, where the fifth star ends. With size 10 the centres
        // run from 53 to 5 left of it, and the row is 58 wide. A rating above 5 simply fills all
        // five. No layout item is added.
        const float cx = right - static_cast<float>(5 - k) * step - size / 2;
        const bool on = rating >= k;
        icons::paint_icon(painter, ImVec2(cx - size / 2, centre_y - size / 2), ImVec2(cx + size / 2, centre_y + size / 2),
                          on ? Icon::StarFilled : Icon::StarEmpty, on ? filled : empty);
    }
}

void brand_mark(float size, Rgba disc, Rgba bite) {
    const Response r = interact(ImGuiID{0}, ImVec2(size, size), Sense::Hover);
    if (!r.visible) return;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 c((r.min.x + r.max.x) / 2, middle(r));
    const float radius = 0.44f * size;
    list->AddCircleFilled(c, radius, gui::to_toolkit(disc));
    // The bite is painted over the disc rather than cut out, and reaches beyond its edge on the
    // right: at size 100 the disc's radius is 44, the bite's 35.2, with its centre 15.84 right and
    // 6.16 up.
    list->AddCircleFilled(ImVec2(c.x + 0.36f * radius, c.y - 0.14f * radius), 0.8f * radius, gui::to_toolkit(bite));
}

void label(std::string_view text, TextStyle style, Rgba colour, std::optional<float> wrap) {
    ImGui::PushFont(theme::font_at(style));
    ImGui::PushStyleColor(ImGuiCol_Text, gui::to_toolkit_vec(colour));
    // Wrap positions count from the window's left side, so the cursor is added: at 20 with a width
    // of 200, lines break at 220. Zero or less wraps at the window's edge, and no value leaves the
    // wrapping in force untouched.
    if (wrap) ImGui::PushTextWrapPos(*wrap > 0 ? ImGui::GetCursorPosX() + *wrap : 0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

std::string shortcut_text_for_windows(std::string_view text) {
    constexpr std::pair<std::string_view, std::string_view> kWords[] = {
        {"\u21E7", "Shift+"}, {"\u2325", "Alt+"}, {"\u2318", "Ctrl+"}, {"\u232B", "Del"}};
    std::string out(text);
    for (const auto& [symbol, word] : kWords) {
        for (std::size_t at = out.find(symbol); at != std::string::npos; at = out.find(symbol, at + word.size()))
            out.replace(at, symbol.size(), word);
    }
    return out;
}

}  // namespace vantorel::ui::widgets
