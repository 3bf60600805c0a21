/*
 * Turns the raw scores of a face parsing model into four byte masks. Scores lie class after class,
 * n pixels each, so class k of pixel i is at k * n + i.
 */
#include "vantorel/ai/models.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vantorel::ai::models {

namespace {

constexpr std::size_t kClasses = 19;
// The parsing model's labels.
constexpr std::size_t kSkin = 1, kLeftEye = 4, kRightEye = 5, kNose = 10, kUpperLip = 12, kLowerLip = 13,
                      kNeck = 14, kCloth = 16, kHair = 17;

// Rounds and caps: 0.5 gives 127.5 and so 128, and anything above 1 gives 255.
std::uint8_t to_byte(float p) {
    float v = std::round(p * 255.0f);
    return v > 0.0f ? static_cast<std::uint8_t>(std::min(v, 255.0f)) : 0;  // NaN gives 0
}

}  // namespace

std::expected<FacePartPlanes, AiError> face_parts_from_logits(std::span<const float> logits, std::size_t n) {
    if (logits.size() < kClasses * n)
        return std::unexpected(
            AiError::runtime(fmt::format("model gave {} values, expected {}", logits.size(), kClasses * n)));
    FacePartPlanes planes;
    for (auto* plane : {&planes.skin, &planes.eyes, &planes.lips, &planes.hair}) plane->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Subtracting the pixel's highest score keeps exp from overflowing and leaves the softmax
        // ratios unchanged.
        float high = logits[i];
        for (std::size_t k = 1; k < kClasses; ++k) high = std::max(high, logits[k * n + i]);
        float p[kClasses];
        float sum = 0.0f;
        for (std::size_t k = 0; k < kClasses; ++k) sum += p[k] = std::exp(logits[k * n + i] - high);
        sum = std::max(sum, 1e-12f);
        for (float& v : p) v /= sum;
        planes.skin[i] = to_byte(p[kSkin] + p[kNose] + p[kNeck]);
        planes.eyes[i] = to_byte(p[kLeftEye] + p[kRightEye]);
        planes.lips[i] = to_byte(p[kUpperLip] + p[kLowerLip]);
        // Hair fades where cloth is likely: whole up to 0.12, gone from 0.42. Hair 0.5 with cloth
        // 0.27 is halved to 0.25, byte 64.
        planes.hair[i] = to_byte(p[kHair] * (1.0f - std::clamp((p[kCloth] - 0.12f) / 0.3f, 0.0f, 1.0f)));
    }
    return planes;
}

}  // namespace vantorel::ai::models
