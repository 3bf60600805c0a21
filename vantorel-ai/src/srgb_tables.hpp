#pragma once

// The sRGB transfer curve by tables with linear interpolation, for per-pixel conversions of the
// erase: within 1e-6 of the curve computed with pow, at a fraction of its cost.

namespace vantorel::ai::srgb_tables {

// Linear light to display values in [0, 1]: values at or below the curve's linear toe, at or
// above 1, and NaN take the exact curve.
float encode(float linear);

// Display values in [0, 1] to linear light; values outside [0, 1] are clamped first.
float decode(float display);

}  // namespace vantorel::ai::srgb_tables
