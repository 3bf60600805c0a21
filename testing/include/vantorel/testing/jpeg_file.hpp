#pragma once

#include <cstdint>
#include <vector>

// JPEG files for tests, written with libjpeg from given RGB samples: progressive with a chosen scan
// script or baseline, any luma sampling, restart intervals; and lossless baseline copies.
namespace vantorel::testing::jpeg_file {

using Bytes = std::vector<std::uint8_t>;

enum class Script : std::uint8_t {
    Baseline,     // one interleaved sequential scan
    Standard,     // libjpeg's jpeg_simple_progression: ten scans with successive approximation
    SplitBands,   // DC, luma AC 1-5, luma AC 6-63, each chroma's AC: full precision, no refinement
    ShortLuma,    // the standard DC, chroma AC in full; luma AC 1-63 left at half precision
};

struct Options {
    int luma_h = 2, luma_v = 2;  // sampling factors of Y; chroma is 1 x 1
    int quality = 90;
    Script script = Script::Standard;
    int restart_rows = 0;  // a restart marker every so many MCU rows (0: none)
};

// The file of `rgb` (width * height * 3 samples).
Bytes write(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb, const Options& options);

// The same coefficients written as a baseline file (as jpegtran copies one): it decodes to the same
// samples as `jpeg` where no block smoothing applies.
Bytes baseline_copy(const Bytes& jpeg);

// Detailed RGB samples: gradients, edges and pseudo-random noise, so that every coefficient is used.
std::vector<std::uint8_t> texture(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

}  // namespace vantorel::testing::jpeg_file
