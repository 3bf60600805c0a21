#pragma once

// The edit view's filmstrip: the open photo's position in the photo list and a row of small
// thumbnails through which the user moves from photo to photo and changes the selection.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/photo_action.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr float kFilmCellWidth = 90, kFilmCellHeight = 60;
inline constexpr float kFilmSpacing = 6;
inline constexpr float kFilmLabelGap = 8;
inline constexpr const char* kFilmCellsId = "filmstrip-cells";

// What one pass over the cells collected.
struct FilmstripPass {
    std::optional<std::int64_t> clicked;
    std::optional<PhotoAction> action;
    std::vector<std::int64_t> touched;                          // visible cells with a thumbnail
    std::vector<std::pair<std::int64_t, std::string>> requests; // visible cells without one
};

// "3 / 12": the open photo's 1-based place in the list (0 when not listed) and the list's length.
std::string filmstrip_position(const App& app);

// The label and the cells, then the thumbnail uses and requests, the click and the menu's action.
void filmstrip(gui::Gui& gui, App& app, const theme::Palette& palette);
// The cells of the photos in view inside the scroll area's row: the row reserves the width of
// every cell and lays out only those it shows.
void filmstrip_cells(const gui::TextureRegistry& textures, const App& app, const theme::Palette& palette,
                     FilmstripPass& pass);

}  // namespace vantorel::ui::views
