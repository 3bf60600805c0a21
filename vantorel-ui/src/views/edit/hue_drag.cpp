/*
 * Turns a vertical drag on the photo into changes of the "hsl" edit for the colour bands found
 * under the press. On the press, interact samples the colour, weighs it against eight hue bands
 * and keeps the bands, their starting values and the press height in the temp memory. While the
 * canvas is held and the pointer has moved, it works out the values from that stored state, writes
 * them to the first "hsl" edit, or to a new one, and reports the change; release drops the state.
 * As the values follow from the start and the whole distance, dragging back to the press height
 * brings back the starting values, rounded.
 */
#include "vantorel/ui/views/edit/hue_drag.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "vantorel/ui/app/tool_cards.hpp"

namespace vantorel::ui::views::hue_drag {

namespace {

// The bands' centres on the OKLab hue circle turned by 29 degrees, in band order.
constexpr std::array<float, 8> kCentres{0, 32, 65, 118, 175, 228, 278, 324};
// In degrees: a band's weight falls from 1 at its centre to 0 this far away. The widest gap
// between centres is 57 degrees, from 118 to 175, so a hue is at most 28.5 degrees from one and
// its best weight is at least about 0.4.
constexpr float kHalfWidth = 48;
constexpr float kGreyChroma = 0.012f;
constexpr float kKeptShare = 0.18f;

constexpr float kRingRadius = 7.0f;
constexpr float kRingStroke = 1.4f;

bool inside(ImVec2 p, ImVec2 min, ImVec2 max) { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }

// Halves away from zero; a negative zero comes out as zero.
double rounded(double v) { return std::round(v) + 0.0; }

// A parameter's value as the drag reads it: a number of any kind, else 0.
double number_or_zero(const json::Object& params, std::string_view key) {
    const json::Value* v = params.find(key);
    const json::Number* n = v ? v->as_number() : nullptr;
    return n ? n->to_f64() : 0.0;
}

}  // namespace

std::string param_key(std::size_t band, char letter) {
    std::string key(kBands.at(band).key);
    key.push_back(letter);
    return key;
}

// Weights become shares of the strongest, which itself gets 1. Weights of 0.9, 0.3 and 0.1 give
// shares of 1, 0.33 and 0.11, and the last is dropped as not above kKeptShare. The sort is stable,
// so equal shares stay in band order.
std::vector<Item> strongest_bands(const std::array<float, 8>& weights) {
    const float m = *std::ranges::max_element(weights);
    std::vector<Item> items;
    if (!(m > 0)) return items;
    for (std::uint32_t i = 0; i < weights.size(); ++i) {
        const float share = weights[i] / m;
        if (share > kKeptShare) items.push_back({i, share});
    }
    std::ranges::stable_sort(items, std::greater<>{}, &Item::weight);
    return items;
}

std::vector<Item> band_weights(const std::array<float, 3>& rgb) {
    const float r = std::max(rgb[0], 0.0f), g = std::max(rgb[1], 0.0f), b = std::max(rgb[2], 0.0f);
    // OKLab from linear Rec. 2020 primaries.
    const float l = std::cbrt(0.6167558f * r + 0.3601984f * g + 0.0230458f * b);
    const float m = std::cbrt(0.265133f * r + 0.6358394f * g + 0.0990276f * b);
    const float s = std::cbrt(0.1001026f * r + 0.2039065f * g + 0.6959908f * b);
    const float a = 1.9779985f * l - 2.4285922f * m + 0.4505937f * s;
    const float bb = 0.02590404f * l + 0.78277177f * m - 0.80867577f * s;
    // Near grey the hue angle means little, so no band is returned. Written as a negation, the
    // test also catches a NaN chroma.
    if (!(std::hypot(a, bb) >= kGreyChroma)) return {};
    // atan2 gives -180 to 180 degrees, so after the turn by 29 the hue can be negative, and fmod
    // keeps the sign; the next line lifts it into the circle. An angle of 10 becomes -19 and then
    // 341.
    float hue = std::fmod(std::atan2(bb, a) * 57.29578f - 29.0f, 360.0f);
    if (hue < 0) hue += 360.0f;
    std::array<float, 8> weights{};
    for (std::size_t i = 0; i < kCentres.size(); ++i) {
        float d = std::abs(hue - kCentres[i]);
        // Takes the shorter way round the circle. Hue 341 is 341 from the centre at 0 one way but
        // 19 the other, which gives a weight of 1 - 19/48, about 0.6.
        if (const float other = 360.0f - d; !std::isnan(other)) d = std::min(d, other);
        weights[i] = std::max(0.0f, 1.0f - d / kHalfWidth);
    }
    return strongest_bands(weights);
}

// Each value is its base plus share times scale times distance, held within -100 to 100 and
// rounded to a whole number. From a base of 10 with a share of 1, a distance of 40 gives 30, or 12
// when fine. Items and bases pair up by index.
std::vector<std::pair<std::string, double>> drag_values(const std::vector<Item>& items, const std::vector<double>& base,
                                                        char letter, float distance, bool fine) {
    const double scale = fine ? 0.05 : 0.5;
    std::vector<std::pair<std::string, double>> out;
    const std::size_t n = std::min(items.size(), base.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double moved = base[i] + double(items[i].weight) * scale * double(distance);
        out.emplace_back(param_key(items[i].band, letter), rounded(std::clamp(moved, -100.0, 100.0)));
    }
    return out;
}

std::string status_text(const std::vector<std::pair<std::string, double>>& values) {
    std::string out;
    for (const auto& [key, value] : values) {
        if (!out.empty()) out += " \u00b7 ";
        out += fmt::format("{} {:+.0f}", key, value);
    }
    return out;
}

// Seeded with the canvas's ID, so each canvas has a drag state of its own.
ImGuiID state_id(ImGuiID canvas) { return ImHashStr("hue_drag_state", 0, canvas); }

void interact(gui::TempMemory& memory, App& app, ImVec2 image_min, ImVec2 image_max, const gui::Response& canvas,
              const theme::Palette& palette) {
    if (!app.edit.hue_drag) return;
    const char letter = *app.edit.hue_drag;
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
    const ImGuiID id = state_id(canvas.id);

    if (canvas.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        if (pointer_known && inside(io.MousePos, image_min, image_max))
            ImGui::GetWindowDrawList()->AddCircle(io.MousePos, kRingRadius, gui::to_toolkit(palette.accent), 0,
                                                  kRingStroke);
    }

    const ImVec2 press = io.MouseClickedPos[ImGuiMouseButton_Left];
    // Tests where the button went down, not where the pointer is now, so a drag must begin on the
    // image but may leave it afterwards.
    if (canvas.activated && inside(press, image_min, image_max)) {
        // Whatever an earlier press stored goes first, so a press that finds no colour leaves no
        // state to drag with.
        memory.remove(id);
        const float w = std::max(image_max.x - image_min.x, 1.0f), h = std::max(image_max.y - image_min.y, 1.0f);
        const double u = std::clamp((press.x - image_min.x) / w, 0.0f, 1.0f);
        const double v = std::clamp((press.y - image_min.y) / h, 0.0f, 1.0f);
        const std::optional<std::array<float, 3>> colour = app.sample_preview_color(u, v);
        std::vector<Item> items = colour ? band_weights(*colour) : std::vector<Item>{};
        if (items.empty()) {
            app.status_text = std::string(kNoColour);
        } else {
            // The bases are filled in the order of the items, as drag_values relies on. Without an
            // "hsl" edit they start at 0.
            HueDragState state{std::move(items), {}, press.y};
            const auto hsl = first_edit_of(app.recipe.edits, "hsl");
            for (const Item& item : state.items)
                state.base.push_back(hsl ? number_or_zero(app.recipe.edits[*hsl].params, param_key(item.band, letter))
                                         : 0.0);
            memory.insert(id, std::move(state));
        }
    }

    HueDragState* state = memory.get<HueDragState>(id);
    if (!state) return;
    if (!canvas.held) {
        memory.remove(id);
        return;
    }
    // A press that has not moved yet changes nothing: a click alone makes no step.
    if (!pointer_known || io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] <= 0) return;
    // Screen y grows downwards, so dragging up gives a positive distance and raises the values.
    const float distance = state->press_y - io.MousePos.y;
    // Shift is read anew here and scales the whole distance, not just the part moved since it went
    // down: at 40 points and a share of 1, the change goes from 20 to 2.
    const auto values = drag_values(state->items, state->base, letter, distance, io.KeyShift);
    app.status_text = status_text(values);

    // Looked up again instead of kept from the press, since the first moving frame may add the
    // edit and later ones must then find it.
    const auto hsl = first_edit_of(app.recipe.edits, "hsl");
    if (hsl) {
        Edit& edit = app.recipe.edits[*hsl];
        for (const auto& [key, value] : values) edit.params.insert_or_assign(key, json::Value(value));
        edit.enabled = true;
    } else {
        // Only the dragged keys: the others read as 0 wherever the edit is read.
        Edit edit = Edit::new_("hsl", {}, app.recipe);
        edit.params = {};
        for (const auto& [key, value] : values) edit.params.insert_or_assign(key, json::Value(value));
        app.recipe.edits.push_back(std::move(edit));
    }
    app.edit_changed(kHistoryLabel);
}

}  // namespace vantorel::ui::views::hue_drag
