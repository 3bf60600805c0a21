/*
 * Turns the raw outputs of a face detector into face records. decode_detections makes boxes, five
 * points and a score in picture coordinates, suppress_overlaps keeps the best of those that cover
 * the same face, and to_face_records turns boxes into fractions of the picture, with an embedding
 * if asked. A detection holds left, top, width and height, then the points as x, y pairs, and the
 * score last.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vantorel/ai/faces.hpp"

namespace vantorel::ai::faces {

namespace {

constexpr unsigned kDetectorSide = 640;
constexpr float kLeastScore = 0.7f;
constexpr float kContained = 0.7f;

// NaN passes through both comparisons unchanged.
float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

}  // namespace

std::vector<FaceDetection> decode_detections(std::span<const StrideOutputs> strides, float scale, float ox, float oy) {
    std::vector<FaceDetection> found;
    for (const StrideOutputs& out : strides) {
        // Stride 8 gives 80 cells a side and up to 6400 anchors. A stride of 0 or above 640 gives
        // none, so the division by `cells` below is not reached.
        std::size_t cells = out.stride == 0 || out.stride > kDetectorSide ? 0 : kDetectorSide / out.stride;
        std::size_t anchors = std::min({out.cls.size(), cells * cells, out.obj.size()});
        auto t = static_cast<float>(out.stride);
        for (std::size_t j = 0; j < anchors; ++j) {
            // The geometric mean of both scores: 0.9 and 0.6 give about 0.73 and pass. The negated
            // test below also drops NaN.
            float score = std::sqrt(clamp01(out.cls[j]) * clamp01(out.obj[j]));
            if (!(score >= kLeastScore) || out.bbox.size() < 4 * (j + 1) || out.kps.size() < 10 * (j + 1)) continue;
            auto row = static_cast<float>(j / cells), column = static_cast<float>(j % cells);
            const float* box = &out.bbox[4 * j];
            const float* points = &out.kps[10 * j];
            float w = std::exp(box[2]) * t, h = std::exp(box[3]) * t;
            FaceDetection d{};
            // Offsets count in cells from the anchor's column and row. With stride 16, column 10,
            // box[0] = 0.5 and box[2] = 0, the centre is 168 and the width 16, so left is 160, or
            // 320 at scale 0.5 before ox is added.
            d[0] = ((box[0] + column) * t - w / 2) / scale + ox;
            d[1] = ((box[1] + row) * t - h / 2) / scale + oy;
            d[2] = w / scale;
            d[3] = h / scale;
            for (std::size_t k = 0; k < 5; ++k) {
                d[4 + 2 * k] = ((points[2 * k] + column) * t) / scale + ox;
                d[5 + 2 * k] = ((points[2 * k + 1] + row) * t) / scale + oy;
            }
            d[14] = score;
            found.push_back(d);
        }
    }
    return found;
}

std::vector<FaceDetection> suppress_overlaps(std::vector<FaceDetection> detections, float threshold) {
    // Highest score first under the total order of floats; equal scores keep their order.
    std::stable_sort(detections.begin(), detections.end(), [](const FaceDetection& a, const FaceDetection& b) {
        auto key = [](float v) {
            std::int32_t bits;
            std::memcpy(&bits, &v, 4);
            // Flips the lower 31 bits of negative values so that integer order matches float
            // order; NaN gets a fixed place too, which keeps the sort's ordering valid.
            return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
        };
        return key(a[14]) > key(b[14]);
    });
    std::vector<FaceDetection> kept;
    for (const FaceDetection& d : detections) {
        bool suppressed = std::any_of(kept.begin(), kept.end(), [&](const FaceDetection& k) {
            float overlap_w = std::min(d[0] + d[2], k[0] + k[2]) - std::max(d[0], k[0]);
            float overlap_h = std::min(d[1] + d[3], k[1] + k[3]) - std::max(d[1], k[1]);
            if (!(overlap_w > 0 && overlap_h > 0)) return false;
            float intersection = overlap_w * overlap_h;
            float area_d = d[2] * d[3], area_k = k[2] * k[3];
            float iou = intersection / (area_d + area_k - intersection);
            // The second test catches a small box inside a large one: 10 x 10 within 40 x 40 has
            // an IoU of only 0.0625 but is wholly covered.
            return iou > threshold || intersection / std::min(area_d, area_k) > kContained;
        });
        if (!suppressed) kept.push_back(d);
    }
    return kept;
}

std::expected<std::vector<catalog::FaceRecord>, AiError> to_face_records(std::span<const FaceDetection> detections,
                                                                         float width, float height, bool embeddings,
                                                                         const Embedder& embed) {
    std::vector<catalog::FaceRecord> records;
    for (const FaceDetection& d : detections) {
        catalog::FaceRecord record;
        record.box = {clamp01(d[0] / width), clamp01(d[1] / height), std::min(d[2] / width, 1.0f),
                      std::min(d[3] / height, 1.0f)};
        if (embeddings) {
            auto vector = embed(d);
            // One failed embedding ends the call, and the records made so far are dropped.
            if (!vector) return std::unexpected(vector.error());
            record.embedding = std::move(*vector);
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace vantorel::ai::faces
