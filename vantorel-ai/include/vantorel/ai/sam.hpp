#pragma once

// Click-to-select: the image encoder run once per photo, the mask decoder run per set of clicks,
// and the decoding of its candidate masks.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai::sam {

inline constexpr std::string_view kEncoderModel = "sam-encoder.onnx";
inline constexpr std::string_view kDecoderModel = "sam-decoder.onnx";
inline constexpr std::uint32_t kWorkingSide = 1024;

// The encoder's answer for one photo: what the decoder needs, without links to a session.
struct SamEmbedding {
    std::vector<std::int64_t> shape;  // of "image_embeddings" as the encoder gave it
    std::vector<float> values;
    std::vector<float> guide;  // the photo at the working size, interleaved RGB in 0..1
    std::uint32_t width = 0;   // the photo's size
    std::uint32_t height = 0;
};

// One embedding serves every decode of its photo; jobs pass it on by reference count.
using SharedEmbedding = std::shared_ptr<const SamEmbedding>;

struct SamClick {
    float x = 0;  // fractions of the photo's width and height
    float y = 0;
    std::uint8_t include = 1;  // 1 on the object, 0 outside it
};

struct WorkingSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const WorkingSize&) const = default;
};

// The photo scaled to a long side of 1024: round(side x 1024 / long side), each at least 1.
WorkingSize working_size(std::uint32_t width, std::uint32_t height);

// Runs "sam-encoder.onnx" on the photo at the working size (RGB 0..255, shape [h, w, 3]).
std::expected<SharedEmbedding, AiError> encode_image(const AiContext& context, const codecs::Picture& photo);

// The object under the clicks as a mask of the working size: the decoder's best candidate,
// upsampled, refined against the guide and sharpened.
std::expected<GrayMask, AiError> decode_mask(const AiContext& context, const SamEmbedding& embedding,
                                             std::span<const SamClick> clicks);

inline constexpr std::size_t kMaskSide = 256;
inline constexpr std::size_t kMaskValues = kMaskSide * kMaskSide;

// Which of the four candidate masks (256 x 256 logits each) to use: mask 0 unless exactly one point
// was clicked; then among masks 1 to 3 scoring above the best of them less 0.06, the one with the
// most positive logits (the lower index on equal counts).
std::size_t pick_mask(std::span<const float> scores, std::span<const float> masks, bool one_click);

// width x height probabilities 1 / (1 + e^(-1.5 v)) of one 256 x 256 logit mask, interpolated
// bilinearly over the extent (in mask cells) that covers the picture. Empty for a short mask.
std::vector<float> upsample_logits(std::span<const float> mask, float extent_width, float extent_height,
                                   std::size_t width, std::size_t height);

}  // namespace vantorel::ai::sam
