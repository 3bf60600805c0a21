#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel::codecs {

// The facts the catalog import stores for a file. `width` and `height` are upright (the
// orientation applied), what aspect ratios and listings use.
struct PhotoInfo {
    std::optional<double> iso;
    std::optional<double> aperture;
    std::optional<double> shutter;  // seconds
    std::optional<double> focal;    // millimetres
    std::optional<std::int64_t> taken;  // milliseconds since 1970-01-01 00:00 UTC
    std::string camera;
    std::string lens;
    std::optional<std::string> dhash;   // always none here
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t orientation = 1;  // EXIF orientation 1 to 8 of the file

    bool operator==(const PhotoInfo&) const = default;
};

}  // namespace vantorel::codecs
