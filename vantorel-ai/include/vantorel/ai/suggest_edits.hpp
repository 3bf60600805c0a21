#pragma once

// Edits proposed from the tonal and colour statistics of a small rendition of the photo.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vantorel/contract/json.hpp"

namespace vantorel::ai {

// One proposed edit: the tool whose edit it changes and the parameters to merge into it.
struct Suggestion {
    std::string title;
    std::string reason;
    std::string tool;  // "light", "color" or "structure"
    json::Object params;

    bool operator==(const Suggestion&) const = default;
};

// Up to three suggestions from RGBA8 pixels (whole pixels only; every fourth pixel is sampled);
// none for fewer than 4 bytes.
std::vector<Suggestion> suggest_edits(std::span<const std::uint8_t> rgba);

}  // namespace vantorel::ai
