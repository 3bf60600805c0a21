#pragma once

// Decoding of the face-parsing model's output.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vantorel/ai/error.hpp"

namespace vantorel::ai::models {

// The four part planes of one parsing crop, one byte per pixel of the parsing input.
struct FacePartPlanes {
    std::vector<std::uint8_t> skin, eyes, lips, hair;

    bool operator==(const FacePartPlanes&) const = default;
};

// Per pixel a softmax over the 19 class planes (n values each, class after class): skin = classes
// 1 + 10 + 14, eyes = 4 + 5, lips = 12 + 13, hair = 17 fading out where cloth (16) exceeds 0.12;
// bytes round(p x 255). Fewer than 19 n logits: AiError::Runtime.
std::expected<FacePartPlanes, AiError> face_parts_from_logits(std::span<const float> logits, std::size_t n);

}  // namespace vantorel::ai::models
