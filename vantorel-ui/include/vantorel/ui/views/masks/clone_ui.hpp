#pragma once

// Heal and clone spots: the JSON form of a spot in the "clone" edit's "spots" list, the state the
// canvas tool and the panel share between frames, and the panel of the "clone" card.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "vantorel/contract/json.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::clone_ui {

// The tool's UI-only state, one per GUI context, never saved and not tied to a photo: any index in
// it counts only while it is smaller than the current number of spots.
struct CloneUiState {
    std::optional<std::size_t> selected;
    std::optional<std::size_t> pending;  // the spot placed by the press-and-drag under way
    double size = 0.06;                  // new spots: diameter as a fraction of the long side
    double softness = 60.0;
    double opacity = 100.0;
    bool placing = false;  // "Place spots" is on
    bool heal = true;      // new spots heal (false: clone)
    bool operator==(const CloneUiState&) const = default;
};

// The key of the state in the GUI context's temporary memory.
inline constexpr std::string_view kStateKey = "vantorel_clone_ui";
ImGuiID state_id();
CloneUiState load_state(gui::TempMemory& memory);
void store_state(gui::TempMemory& memory, const CloneUiState& state);

using Point = std::array<float, 2>;

// A spot object holding exactly "mode", "from", "to", "size", "softness" and "opacity"; the points
// from single-precision values, a non-finite number as null.
json::Value spot_record(bool heal, Point to, Point from, double size, double softness, double opacity);
// The spot's point under `key` ("to" or "from"): each of the array's first two elements when it is a
// number, else 0.5; (0.5, 0.5) without an array or an object.
Point spot_point(const json::Value& spot, std::string_view key);
// The spot's "size" when it is a number, else 0.05 (for drawing).
double spot_size(const json::Value& spot);
// The "spots" list of the params; empty when absent or not an array.
json::Array spot_list(const json::Object& params);
// Sets one key of a spot; an entry that is no object becomes an object holding just that key.
void set_spot_key(json::Value& spot, std::string_view key, json::Value value);

// The open recipe's first "clone" edit; null without one.
Edit* clone_edit(Recipe& recipe);
const Edit* clone_edit(const Recipe& recipe);
// The list written back as a new "spots" array of the "clone" edit (made first when missing), the
// edit switched on and the preview marked dirty.
void write_spots(App& app, json::Array spots);

// Appends a spot at `pos` with the state's mode and settings and its source set off toward the
// photo's middle line by 1.4 x size x max(aspect, 1), selects it and returns `index`, the number of
// spots before the call.
std::size_t place_spot(std::size_t index, float aspect, App& app, CloneUiState& state, Point pos);

// Whether another canvas tool is on, which ends placing.
bool other_canvas_tool_on(const App& app);

// The panel of the "clone" card over the card's params: "Place spots" / "Finish", "Heal" /
// "Clone", the sliders of the selected spot and of new spots, the count and "Remove". True when
// it rewrote "spots"; the card then stores the params and records the step.
bool spots_panel(App& app, gui::Gui& gui, json::Object& params, const theme::Palette& palette);

// The texts of the panel.
inline constexpr std::string_view kPlaceSpots = "Place spots";
inline constexpr std::string_view kFinish = "Finish";
inline constexpr std::string_view kHeal = "Heal";
inline constexpr std::string_view kClone = "Clone";
inline constexpr std::string_view kRemove = "Remove";
inline constexpr std::string_view kPlacingHint = "Click a place to cover it, or press and drag to choose the source.";
std::string count_text(std::size_t count);

}  // namespace vantorel::ui::views::clone_ui
