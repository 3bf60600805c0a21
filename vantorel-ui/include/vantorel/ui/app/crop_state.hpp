#pragma once

// The crop tool's state: what it saved when it started, its overlay, its canvas drag and ruler,
// and the frames "Find" suggested.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/contract/recipe.hpp"

namespace vantorel::ui {

// The overlay drawn inside the crop rectangle, stored as its index.
enum class CropGuides : std::uint8_t { Thirds, GoldenRatio, Diagonals, Grid, None };

// One suggested frame: an aspect text, the fixed reason text and a crop rectangle.
struct CropSuggestion {
    std::string aspect;
    std::string reason;
    std::array<float, 4> crop{0, 0, 1, 1};

    bool operator==(const CropSuggestion&) const = default;
};

struct CropState {
    std::optional<std::size_t> highlighted;  // the suggestion the canvas outlines
    std::vector<CropSuggestion> suggestions;  // of the last "Find", best first, at most 3
    std::string message;                      // the levelling result; empty shows nothing
    std::optional<Geometry> saved;            // the open photo's geometry when the tool started
    CropGuides guides = CropGuides::Thirds;
    std::optional<std::array<float, 4>> drag_start;  // the crop when a canvas handle drag began
    bool ruler = false;
    bool searched = false;  // "Find" gave a result since the last reset

    // Every field back to its start; the chosen overlay stays from one use of the tool to the next.
    void reset() {
        const CropGuides kept = guides;
        *this = CropState{};
        guides = kept;
    }
};

// The open photo's picture as the crop tool sees it: the size uploaded to the engine, which crops
// are fitted on, and the file's upright size, which the texts name.
struct CropPicture {
    std::uint32_t width = 1, height = 1;
    std::uint32_t photo_width = 1, photo_height = 1;
};

// A small render of the open photo for the crop analyses: RGBA, 8 bits a channel, rows from the
// top, transparent outside the photo.
struct AnalysisPicture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0, height = 0;
};

}  // namespace vantorel::ui
