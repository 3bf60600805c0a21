#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::codecs {

// One layer of a layered PSD export, prepared by the export encoder and written by the PSD writer.
struct PsdLayer {
    std::string name;
    std::vector<float> pixels;  // RGBA, row-major, width * height quadruples, values 0..1
    float opacity = 100;        // percent, 0 to 100
    std::int32_t x = 0;         // top-left corner in the document; may be negative
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool visible = true;
    std::uint8_t blend = 0;  // recipe layer blend code 0 to 10

    bool operator==(const PsdLayer&) const = default;
};

}  // namespace vantorel::codecs
