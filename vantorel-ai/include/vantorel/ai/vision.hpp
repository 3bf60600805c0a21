#pragma once

// The search model: texts and pictures to the unit vectors that description search compares.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/sessions.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai::vision {

inline constexpr std::string_view kTextModel = "clip-text.onnx";
inline constexpr std::string_view kImageModel = "clip-vision.onnx";
inline constexpr std::string_view kTokenizerFile = "clip-tokenizer.json";

inline constexpr std::size_t kTokenCount = 77;
inline constexpr std::int64_t kStartToken = 49406;
inline constexpr std::int64_t kEndToken = 49407;
inline constexpr std::size_t kImageSide = 224;

using Tokens = std::array<std::int64_t, kTokenCount>;

// Token text to id: "model"."vocab" of a tokenizer file, its entries with 64-bit integer values.
using Vocabulary = std::unordered_map<std::string, std::int64_t>;

// The vocabulary of the tokenizer file's text; empty for text that is not one JSON document or
// lacks the object.
Vocabulary read_vocabulary(std::string_view tokenizer_json);

// The start id, the ids of the text's words (at most 75), the end id, then zeros. Words are cut
// at white space after full lower-casing and keep only letters and numbers; each is looked up
// with "</w>", then bare, then covered from the left by its longest known leading parts.
Tokens tokenize(std::string_view text, const Vocabulary& vocabulary);
// The same with the vocabulary built from the tokenizer file's text, or none.
Tokens tokenize(std::string_view text, std::optional<std::string_view> tokenizer_json);

// One unit vector per text from "clip-text.onnx" with the models folder's "clip-tokenizer.json".
std::expected<std::vector<std::vector<float>>, AiError> embed_texts(const AiContext& context,
                                                                    std::span<const std::string> texts);

// The unit-length embedding of the picture stretched to 224 x 224, on an open "clip-vision.onnx".
std::expected<std::vector<float>, AiError> embed_image(sessions::ModelSession& session, const codecs::Picture& picture);

}  // namespace vantorel::ai::vision
