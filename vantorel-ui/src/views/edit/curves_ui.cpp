/*
 * Draws the curve editor and edits the point list or the zone values of one channel at a time. On
 * each frame show() takes working copies of both out of the JSON parameters, applies pointer,
 * preset and slider input to them, and writes back the part that belongs to the current mode. The
 * chosen channel, the mode and the index of the dragged point live in the GUI memory between
 * frames. The line on screen is the point curve passed through the zone curve. Drag handling runs
 * before the line and the knobs are drawn, so a moved point shows in the same frame.
 */
#include "vantorel/ui/views/edit/curves_ui.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "vantorel/contract/mask.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views::curves_ui {

namespace {

using theme::Palette;
using theme::TextStyle;
namespace curves = engine::curves;

constexpr float kAreaRadius = 4, kButtonRadius = 3;

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// The curve area on the screen: curve (x, y) at left + x w, bottom - y h.
struct Area {
    ImVec2 min, max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    // Clamps before mapping, so a point outside 0..1 is drawn on the border. In an area from (10,
    // 20) to (210, 120), the point (0.25, 0.8) lands at x = 10 + 50 = 60 and y = 120 - 80 = 40.
    ImVec2 at(Point p) const {
        return {min.x + std::clamp(p[0], 0.0f, 1.0f) * width(), max.y - std::clamp(p[1], 0.0f, 1.0f) * height()};
    }
    // The inverse of at(). It divides by the width and height, so neither may be zero. A pointer
    // outside the area gives the nearest border value, which lets a drag go on past the edge.
    Point curve(ImVec2 pointer) const {
        return {std::clamp((pointer.x - min.x) / width(), 0.0f, 1.0f),
                std::clamp((max.y - pointer.y) / height(), 0.0f, 1.0f)};
    }
};

float distance(ImVec2 a, ImVec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The nearest point among indices [first, last) to the pointer on the screen, with its distance.
std::optional<std::size_t> nearest(const std::vector<Point>& points, const Area& area, ImVec2 pointer, std::size_t first,
                                   std::size_t last) {
    std::optional<std::size_t> best;
    float best_distance = std::numeric_limits<float>::infinity();
    // The second test keeps a range that runs past the list within bounds. An empty range leaves
    // best unset.
    for (std::size_t i = first; i < last && i < points.size(); ++i) {
        const float d = distance(area.at(points[i]), pointer);
        // The strict comparison keeps the lowest index when two points are equally far away.
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    // The limit itself is excluded: a point at exactly kGrabDistance is not grabbed.
    if (best && best_distance < kGrabDistance) return best;
    return std::nullopt;
}

json::Value points_value(const std::vector<Point>& points) {
    json::Array out;
    out.reserve(points.size());
    for (const Point& p : points) out.push_back(value_from_f32_pair(p[0], p[1]));
    return out;
}

// One channel button: its fill, outline and centred text; true when clicked.
bool channel_button(const Channel& channel, bool selected, const Palette& p) {
    // Only the pointer to the label is passed on, so the label's characters must end in a null, as
    // a string literal's do.
    const gui::Response r = gui::allocate_exact(channel.label.data(), ImVec2(channel.button_width, kChannelButtonHeight));
    // A button that is not visible skips the drawing but still reports its click state.
    if (!r.visible) return r.clicked;
    const gui::Rgba colour = channel_colour(channel, p);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    widgets::frame(painter, r.min, r.max, selected ? p.raised : p.surface, selected ? colour : p.border, kButtonRadius);
    const ImVec2 m = theme::measure(TextStyle::Fine, channel.label);
    // Centres the text and rounds to whole coordinates: a button from x = 100 to 131 with text 20
    // wide gives (231 - 20) / 2 = 105.5, drawn at 106.
    theme::draw_text(painter, ImVec2(std::round((r.min.x + r.max.x - m.x) / 2), std::round((r.min.y + r.max.y - m.y) / 2)),
                     TextStyle::Fine, channel.label, selected ? colour : p.text_dim);
    return r.clicked;
}

void paint_area(const Area& area, const engine::Histogram& histogram, const Channel& channel, const Palette& p) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    widgets::frame(painter, area.min, area.max, p.canvas, p.border, kAreaRadius);
    // Inset by one point on each side so that the histogram does not cover the frame's outline. It
    // has to follow the frame, whose fill would otherwise hide it.
    widgets::paint_histogram_channel(painter, ImVec2(area.min.x + 1, area.min.y + 1),
                                     ImVec2(area.max.x - 1, area.max.y - 1), histogram.channels[channel.histogram],
                                     gui::faded(p.text, kHistogramShade));
    const ImU32 grid = gui::to_toolkit(p.hist_grid);
    for (int q = 1; q <= 3; ++q) {
        // The toolkit centres a 1-point line on the pixel of its coordinate.
        const float x = area.min.x + area.width() * static_cast<float>(q) / 4;
        const float y = area.min.y + area.height() * static_cast<float>(q) / 4;
        painter->AddLine(ImVec2(x, area.min.y + 1), ImVec2(x, area.max.y - 1), grid, 1.0f);
        painter->AddLine(ImVec2(area.min.x + 1, y), ImVec2(area.max.x - 1, y), grid, 1.0f);
    }
    // The diagonal from bottom left to top right is where output equals input, a reference for the
    // curve drawn over it.
    painter->AddLine(ImVec2(area.min.x, area.max.y), ImVec2(area.max.x, area.min.y), gui::to_toolkit(p.border), 1.0f);
}

}  // namespace

gui::Rgba channel_colour(const Channel& channel, const Palette& palette) {
    return channel.colour ? *channel.colour : palette.text;
}

// GetID hashes the name together with the current ID stack, so these three functions give matching
// keys only when called at the same stack level. show() calls them before it pushes an ID of its
// own.
ImGuiID channel_id() { return ImGui::GetID("curves_channel"); }
ImGuiID mode_id() { return ImGui::GetID("curves_mode"); }
ImGuiID dragged_id() { return ImGui::GetID("curves_dragged"); }

float curve_at(const std::vector<Point>& points, const std::vector<Point>& zone_points, float x) {
    // The order matters: the points map x first, and the zone curve then maps that result.
    return curves::eval_points(zone_points, curves::eval_points(points, x));
}

std::string readout_text(float x, float y) {
    // Scales 0..1 to 0..255 and rounds to the nearest whole number: 0.25 gives 63.75 and reads 64,
    // while 0.5 gives 127.5 and reads 128.
    return fmt::format("In {} \u00b7 Out {}", std::lround(double(x) * 255), std::lround(double(y) * 255));
}

Point dragged_to(const std::vector<Point>& points, std::size_t index, float x, float y) {
    const float cy = std::clamp(y, 0.0f, 1.0f);
    // The first and last points keep x at 0 and 1 and move only up and down, so the list goes on
    // spanning the full input range. A list of one point is treated as its first.
    if (index == 0) return {0, cy};
    if (index + 1 >= points.size()) return {1, cy};
    const float left = points[index - 1][0], right = points[index + 1][0];
    // An inner point must stay kInnerGap away from both neighbours, which keeps the list in order
    // of x and the dragged index valid. With neighbours at 0.2 and 0.6, x is held between 0.2 +
    // kInnerGap and 0.6 - kInnerGap.
    const float lo = left + kInnerGap, hi = right - kInnerGap;
    // Neighbours closer than twice the gap leave no room: the point keeps to their middle.
    if (!(lo <= hi)) return {(left + right) / 2, cy};
    // std::clamp requires lo <= hi, which the test above has established.
    return {std::clamp(x, lo, hi), cy};
}

std::size_t add_point(std::vector<Point>& points, Point at) {
    points.push_back(at);
    // Sorting can move the new point, so its index is looked up again by x afterwards. Adding x =
    // 0.3 to points at 0, 0.5 and 1 gives 0, 0.3, 0.5, 1 and returns 1.
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a[0] < b[0]; });
    for (std::size_t i = 0; i < points.size(); ++i)
        if (std::fabs(points[i][0] - at[0]) <= 0.0001f) return i;
    return points.size() - 1;
}

void write_zones(json::Object& params, std::string_view key, const Zones& zones) {
    json::Value* stored = params.find("zones");
    // Creates the "zones" object when it is absent or holds another JSON type. An existing object
    // is kept, so the zones of the other channels survive the write.
    if (!stored || !stored->as_object()) stored = &params.insert_or_assign("zones", json::Object{});
    json::Array values;
    for (const float z : zones) values.emplace_back(static_cast<double>(z));
    stored->as_object()->insert_or_assign(std::string(key), std::move(values));
}

bool show(gui::TempMemory& memory, json::Object& params, const engine::Histogram& histogram, const Palette& p) {
    const ImGuiID channel_key = channel_id(), mode_key = mode_id(), dragged_key = dragged_id();
    const unsigned* stored_channel = memory.get<unsigned>(channel_key);
    const unsigned* stored_mode = memory.get<unsigned>(mode_key);
    // A stored index is used only if it is within kChannels; otherwise the first channel is shown.
    std::size_t channel = stored_channel && *stored_channel < kChannels.size() ? *stored_channel : 0;
    Mode mode = stored_mode && *stored_mode == unsigned(Mode::Zones) ? Mode::Zones : Mode::Points;
    // Held by reference, so setting or resetting it below carries over to the next frame without
    // another insert.
    std::optional<std::size_t>& dragged = memory.get_or_insert<std::optional<std::size_t>>(dragged_key);

    // 1-4: the channel row and the mode row.
    ImGui::PushID("curve_channels");
    for (std::size_t i = 0; i < kChannels.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        if (channel_button(kChannels[i], i == channel, p)) {
            channel = i;
            memory.insert(channel_key, static_cast<unsigned>(i));
            // The index refers to the previous channel's list and would mean a different point in
            // the new one.
            dragged.reset();
        }
    }
    ImGui::PopID();
    space(3);
    ImGui::PushID("curve_mode");
    for (const Mode m : {Mode::Points, Mode::Zones}) {
        if (m == Mode::Zones) ImGui::SameLine();
        if (widgets::theme_button(m == Mode::Points ? "Points" : "Zones", m == mode, p).clicked) {
            mode = m;
            memory.insert(mode_key, static_cast<unsigned>(m));
            // Zones mode does not run the release test further down, so an index left here would
            // keep the readout on that point.
            dragged.reset();
        }
    }
    ImGui::PopID();
    space(4);

    // 5: the channel's working list and zones.
    const Channel& ch = kChannels[channel];
    // These are working copies: changes reach params only through the writes at the end of the
    // function.
    std::vector<Point> points = curves::points_param(params, ch.key);
    Zones zones = curves::zones_param(params, ch.key);
    // The list is read afresh on each frame and may be shorter than when the drag began, so the
    // index is checked before it is used again.
    if (dragged && *dragged >= points.size()) dragged.reset();

    // 6-7: the area and, in points mode, the pointer on it.
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), kAreaHeight);
    gui::Response r;
    if (mode == Mode::Points) {
        r = gui::allocate_exact("curve_area", size);
    } else {
        // In Zones mode the area takes up the same space but is no press target, so its rectangle
        // and hover state are read from the dummy item for the painting and the readout.
        ImGui::Dummy(size);
        r.min = ImGui::GetItemRectMin();
        r.max = ImVec2(r.min.x + size.x, r.min.y + size.y);
        r.hovered = ImGui::IsItemHovered();
    }
    const Area area{r.min, r.max};
    paint_area(area, histogram, ch, p);

    bool changed = false;
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    if (mode == Mode::Points) {
        // IsMouseDragging waits until the pointer has moved past the toolkit's drag threshold, so
        // a plain click or a double click adds no point.
        if (r.held && !dragged && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            // The drag starts where the button went down.
            const ImVec2 origin = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
            // The search covers the end points too. A press with no point in reach adds one there,
            // and the drag goes on with that new point.
            dragged = nearest(points, area, origin, 0, points.size());
            if (!dragged) {
                dragged = add_point(points, area.curve(origin));
                changed = true;
            }
        }
        // Also runs in the frame that starts the drag, moving the point from the press position to
        // the current pointer at once.
        if (r.held && dragged) {
            const Point to = area.curve(pointer);
            points[*dragged] = dragged_to(points, *dragged, to[0], to[1]);
            changed = true;
        }
        if (!r.held) dragged.reset();
        // Double-clicking removes an inner point. With three or more points the range 1 to size()
        // - 1 is not empty, and the two end points lie outside it. The size test also keeps the
        // subtraction from wrapping on an empty list.
        if (r.double_clicked && points.size() >= 3) {
            if (const auto inner = nearest(points, area, pointer, 1, points.size() - 1)) {
                points.erase(points.begin() + static_cast<std::ptrdiff_t>(*inner));
                dragged.reset();
                changed = true;
            }
        }
        if (changed) ImGui::MarkItemEdited(r.id);
    }

    // 8-9: the curve and the knobs.
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const gui::Rgba colour = channel_colour(ch, p);
    const std::vector<Point> zone_points = curves::zone_curve(zones);
    std::array<ImVec2, kSamples> line;
    for (int k = 0; k < kSamples; ++k) {
        // Dividing by kSamples - 1 puts the last sample at exactly x = 1. Five samples, for
        // example, would fall at 0, 0.25, 0.5, 0.75 and 1.
        const float x = static_cast<float>(k) / (kSamples - 1);
        line[static_cast<std::size_t>(k)] = area.at({x, curve_at(points, zone_points, x)});
    }
    painter->AddPolyline(line.data(), kSamples, gui::to_toolkit(colour), ImDrawFlags_None, kCurveWidth);
    if (mode == Mode::Points) {
        // The knobs show the points' own coordinates, before the zone curve, so the line can pass
        // beside them when zones are set.
        for (const Point& point : points) {
            const ImVec2 c = area.at(point);
            painter->AddCircleFilled(c, kKnobRadius, gui::to_toolkit(p.knob), 16);
            painter->AddCircle(c, kKnobRadius, gui::to_toolkit(colour), 16, kKnobRing);
        }
    }

    // 10-11: the readout and the hint row.
    std::optional<Point> readout;
    // During a drag the readout gives the point's own coordinates; on hover it gives the full
    // curve, zones included, at the pointer's x.
    if (dragged) readout = points[*dragged];
    else if (r.hovered) {
        const float x = area.curve(pointer)[0];
        readout = Point{x, curve_at(points, zone_points, x)};
    }
    {
        const std::string_view hint = mode == Mode::Points ? kPointsHint : kZonesHint;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        ImVec2 m = theme::measure(TextStyle::Badge, hint);
        theme::draw_text(painter, at, TextStyle::Badge, hint, p.text_muted);
        if (readout) {
            const std::string text = readout_text((*readout)[0], (*readout)[1]);
            const ImVec2 t = theme::measure(TextStyle::Badge, text);
            theme::draw_text(painter, ImVec2(at.x + width - t.x, at.y), TextStyle::Badge, text, p.text_dim);
            // The row is as tall as the taller of the two texts. Both are drawn straight to the
            // draw list, so the dummy item below reserves their space.
            m.y = std::max(m.y, t.y);
        }
        ImGui::Dummy(ImVec2(width, m.y));
    }

    if (mode == Mode::Points) {
        // 12: the presets, then the list written back.
        space(4);
        ImGui::PushID("curve_presets");
        for (std::size_t i = 0; i < kPresets.size(); ++i) {
            if (i > 0) ImGui::SameLine();
            if (widgets::theme_button(kPresets[i].label, false, p).clicked) {
                // Takes just the first count entries of the preset's array. The curve has already
                // been drawn at this point, so the preset shows on the next frame.
                points.assign(kPresets[i].points.begin(), kPresets[i].points.begin() + kPresets[i].count);
                dragged.reset();
                changed = true;
            }
        }
        ImGui::PopID();
        // Written only after a change, so merely viewing a channel adds no entry to params.
        if (changed) params.insert_or_assign(std::string(ch.key), points_value(points));
    } else {
        // 13: the zone rows.
        bool moved = false;
        ImGui::PushID("curve_zones");
        for (std::size_t i = 0; i < kZones.size(); ++i) {
            const ToolParam row{kZones[i].label, kZones[i].label,
                                ParamValue{ParamValue::Number{-100, 100, 0, 1, std::nullopt}}};
            // The slider works on a double while zones hold floats, so the value is copied back
            // only when the slider reports a change.
            double value = zones[i];
            if (widgets::param_slider(row, value, widgets::SliderTrack::plain(), 5000.0, p).changed) {
                zones[i] = static_cast<float>(value);
                moved = true;
            }
        }
        ImGui::PopID();
        // One write after the loop stores all zones of the channel together; the point list is
        // left alone in this mode.
        if (moved) {
            write_zones(params, ch.key, zones);
            changed = true;
        }
    }
    return changed;
}

bool curves_slot(App& app, const edit_panel::ToolCard&, json::Object* params, const Palette& palette) {
    gui::Gui* gui = gui::Gui::current();
    // Without a current Gui there is no memory to keep the state in, and without params nothing to
    // edit, so nothing is drawn and no change is reported.
    if (!gui || !params) return false;
    return show(gui->memory(), *params, app.histogram, palette);
}

}  // namespace vantorel::ui::views::curves_ui
