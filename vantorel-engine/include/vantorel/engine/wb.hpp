#pragma once

#include <array>
#include <optional>
#include <utility>

// White balance as a von Kries adaptation between two Planckian lights in a fixed cone space.
namespace vantorel::engine::wb {

using Lms = std::array<double, 3>;
using Matrix = std::array<float, 9>;  // row-major

// Linear working RGB to the balance's cone space, rows.
inline constexpr std::array<std::array<double, 3>, 3> kBalanceLms{{
    {0.513541, 0.54262, -0.01557},
    {-0.220037, 1.147699, 0.063332},
    {0.002561, 0.052085, 1.006256},
}};

// The CAT16 cone response of a black body at `kelvin`, for Y = 1 (CIE 1931 2-degree observer
// after Wyman, Sloan and Shirley's multi-lobe fit, 380 to 780 nm every 5 nm).
Lms planck_lms(double kelvin);

// The matrix that moves white from the as-shot temperature (clamped to 2000 to 50000 K; 5500
// when not finite) by `temp` (slider units, mired shift t + 0.00038 t^3) and `tint`, keeping the
// luma of white.
Matrix balance_matrix(double temp, double tint, double as_shot_kelvin);

// The (temp, tint) that make the linear colour neutral under the as-shot temperature; none for
// near-white, near-black or non-positive colours.
std::optional<std::pair<double, double>> temp_tint_from_rgb(double r, double g, double b, double as_shot_kelvin);

}  // namespace vantorel::engine::wb
