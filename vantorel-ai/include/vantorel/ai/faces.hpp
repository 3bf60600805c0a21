#pragma once

#include <array>
#include <expected>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/ai/sessions.hpp"
#include "vantorel/catalog/face.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai::faces {

inline constexpr std::string_view kFaceDetectModel = "face-detect.onnx";
inline constexpr std::string_view kFaceLandmarksModel = "face-landmarks.onnx";
inline constexpr std::string_view kFaceEmbedModel = "face-embed.onnx";

// The 478 face-mesh points of one face, (x, y) as fractions of the photo's width and height.
struct FaceLandmarks {
    std::vector<std::array<float, 2>> points;

    bool operator==(const FaceLandmarks&) const = default;
};

// One candidate face in pixels of the searched copy: box left, top, width, height; five key points
// as (x, y) pairs; score.
using FaceDetection = std::array<float, 15>;

// A similarity from crop positions (u, v) to source positions (a u - b v + tx, b u + a v + ty).
struct CropTransform {
    float a = 1, b = 0, tx = 0, ty = 0;
};

// The detector's outputs of one stride: a class and an objectness score per anchor, 4 box offsets
// (dx, dy, dw, dh) and 10 key-point offsets per anchor.
struct StrideOutputs {
    std::vector<float> cls, obj, bbox, kps;
    unsigned stride = 8;
};

// Candidates scoring at least 0.7 (the root of class x objectness, each clamped to 0..1), strides
// in the given order, anchors row-major; positions divided by `scale` and offset by (ox, oy).
std::vector<FaceDetection> decode_detections(std::span<const StrideOutputs> strides, float scale, float ox, float oy);

// Best score first (a stable sort); a candidate goes when it overlaps a kept one with an
// intersection over union above the threshold, or over the smaller area above 0.7.
std::vector<FaceDetection> suppress_overlaps(std::vector<FaceDetection> detections, float threshold);

using Embedder = std::function<std::expected<std::vector<float>, AiError>(const FaceDetection&)>;

// The records of the detections on a copy of width x height: the box as fractions (left and top
// clamped to 0..1, width and height capped at 1) and, when asked for, the embedding; the first
// embedder error is the result.
std::expected<std::vector<catalog::FaceRecord>, AiError> to_face_records(std::span<const FaceDetection> detections,
                                                                         float width, float height, bool embeddings,
                                                                         const Embedder& embed);

// The picture's 8-bit sRGB rendering as floats (byte / 255), alpha dropped, at its own size.
RgbFloatImage rgb_image(const codecs::Picture& picture);

// The mean of n x n bilinear samples of the output pixel (x, y) mapped into the image.
std::array<float, 3> sample_pixel(const RgbFloatImage& image, const CropTransform& transform, std::size_t x,
                                  std::size_t y, unsigned n);

// The shared session of a face model (2 intra-op threads), through the model opener.
std::expected<sessions::ModelSession, AiError> face_session(const AiContext& context, std::string_view file_name);

// A region of the image in pixels.
struct Region {
    float x = 0, y = 0, width = 0, height = 0;
};

// The detector's candidates in a region of the image, in image pixels.
std::expected<std::vector<FaceDetection>, AiError> run_detector(const AiContext& context, const RgbFloatImage& image,
                                                                const Region& region);

// The faces of the image: the whole and, above 900 px, overlapping tiles of 640 px; duplicates
// suppressed, faces under 12 px dropped, the largest first.
std::expected<std::vector<FaceDetection>, AiError> detect_faces(const AiContext& context, const RgbFloatImage& image);

// The unit-length embedding of the face aligned by its five points to the 112 x 112 template.
std::expected<std::vector<float>, AiError> embed_face(const AiContext& context, const RgbFloatImage& image,
                                                      const FaceDetection& face);

// The faces of the photo, searched on a copy of at most 1600 px; embeddings only when asked for.
std::expected<std::vector<catalog::FaceRecord>, AiError> find_faces(const AiContext& context,
                                                                    const codecs::Picture& photo, bool embeddings);

// The landmarks of up to 24 faces. A picture without pixels gives an empty list; otherwise the
// runtime is checked, then the detector's model file, then the mesh model's.
std::expected<std::vector<FaceLandmarks>, AiError> face_landmarks(const AiContext& context,
                                                                  const codecs::Picture& photo);

}  // namespace vantorel::ai::faces
