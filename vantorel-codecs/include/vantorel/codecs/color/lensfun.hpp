#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::codecs::lensfun {

// One calibrated lens of the embedded table (Lensfun's data, CC-BY-SA 3.0).
struct LensEntry {
    std::string maker;
    std::string model;
    std::vector<std::array<double, 4>> distortion_rows;  // focal, a, b, c (ptlens)
    std::vector<std::array<double, 5>> vignetting_rows;  // focal, aperture, k1, k2, k3 (pa)
};

// The values of the "distortion" and "vignetting" sliders for a photo's lens.
struct LensCorrection {
    std::string maker;
    std::string model;
    std::optional<double> aperture;
    double distortion = 0;  // whole number, -100..100
    double vignetting = 0;  // whole number, -100..100
    double focal = 0;       // the focal length the values are for
};

// The embedded table, parsed once on first use.
const std::vector<LensEntry>& lens_table();

// Lower case with spaces between letters and numbers and before "f" and "mm", every character
// other than a-z, 0-9, ".", "+", "/" and "-" a space, runs of spaces collapsed.
std::string normalize_name(std::string_view name);

// The words of the normalised name without "f", "mm", "lens" and "compatibles".
std::vector<std::string> name_tokens(std::string_view name);

// The (k1, k2, k3) of the rows at exactly `focal`, interpolated by aperture.
std::array<double, 3> vignetting_terms(const std::vector<std::array<double, 5>>& rows, double focal, double aperture);

// The best fitting entry's slider values, or none.
std::optional<LensCorrection> find_correction(std::string_view camera, std::string_view lens,
                                              std::optional<double> focal, std::optional<double> aperture);

// The lookup over a given table (the embedded one for `find_correction`).
std::optional<LensCorrection> find_correction_in(const std::vector<LensEntry>& table, std::string_view camera,
                                                 std::string_view lens, std::optional<double> focal,
                                                 std::optional<double> aperture);

// The table read from its JSON text; empty when the text is not the expected object.
std::vector<LensEntry> parse_table(std::string_view json_text);

}  // namespace vantorel::codecs::lensfun
