#pragma once

// Lateral chromatic aberration measured on a photo.

namespace vantorel::ai {

// The fringe sliders' values that cancel the measured fringes, and how sure the measurement is
// (0 to 1).
struct CaEstimate {
    float red = 0;
    float blue = 0;
    float confidence = 0;

    bool operator==(const CaEstimate&) const = default;
};

}  // namespace vantorel::ai
