#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vantorel/engine/engine.hpp"

// The body tool's processor side: figures found as regions of a reduced person plane, their
// outlines, and the split of a group into one figure per face. Lengths are fractions of the
// picture (x of its width, y of its height).
namespace vantorel::engine::body_pass {

// The reduced plane: `values` row by row, each 0 to 1.
struct Grid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> values;

    float at(std::uint32_t x, std::uint32_t y) const { return values[std::size_t{y} * width + x]; }
};

// A connected region of cells of at least 0.5: per row from y0 its left edge min(x + 1 - m) and
// right edge max(x + m) in cells (no cell in a row: left above right).
struct Region {
    std::uint32_t y0 = 0;
    std::uint32_t y1 = 0;
    std::uint32_t n = 0;
    std::vector<float> left;
    std::vector<float> right;
};

struct BodyOutline {
    float top = 0;
    float bottom = 0;
    std::array<float, 32> centre{};
    std::array<float, 32> half{};
    bool cut = false;  // reaches the frame's bottom edge
};

// A face of the landmark list: centre, face height (forehead to chin) and chin line.
struct FaceMark {
    float x = 0;
    float y = 0;
    float fh = 0;
    float chin = 0;
};

struct BodyItem {
    BodyOutline outline;
    bool has_face = false;
    FaceMark face;
};

// Head size, neck line and waist line of a figure.
struct FigureLines {
    float head = 0;
    float neck = 0;
    float waist = 0;
};

// The regions in order of discovery (cells visited row by row, flood fill over four neighbours).
std::vector<Region> regions(const Grid& grid);
// The region's outline; none for a region under five rows or under 0.4 % of the grid.
std::optional<BodyOutline> outline_of(const Region& region, const Grid& grid);
// The outlines of the grid's regions, tallest first, ties in order of discovery.
std::vector<BodyOutline> outlines(const Grid& grid);
// One mark per face of at least 478 points, in list order.
std::vector<FaceMark> face_marks(std::span<const std::vector<std::array<float, 2>>> faces, std::uint32_t w,
                                 std::uint32_t h);
// The figures to warp: one per outline, or one per face of an outline that holds two or more.
std::vector<BodyItem> split_by_faces(std::span<const BodyOutline> outlines, std::span<const FaceMark> marks);
// `aspect` is the picture's width over its height.
FigureLines figure_lines(const BodyItem& item, float aspect);

// How the reduced grid is read back; tests put a failing reader in place. Per thread; null
// restores the engine's own readback.
using GridReader = std::function<std::expected<std::vector<std::uint8_t>, EngineError>(Engine&, const RenderTarget&)>;
void set_grid_reader(GridReader reader);

}  // namespace vantorel::engine::body_pass
