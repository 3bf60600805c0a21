#pragma once

#include <optional>
#include <string>

namespace vantorel {

// The capture values of one photo that its summary line shows; empty where the metadata lacks them.
struct CaptureFacts {
    std::optional<double> focal;     // millimetres
    std::optional<double> aperture;  // f-number
    std::optional<double> shutter;   // seconds
    std::optional<double> iso;
};

// "35 mm · f/2.8 · 1/250 s · ISO 100": the parts whose values are present and above 0.
std::string exposure_summary(const CaptureFacts& facts);

}  // namespace vantorel
