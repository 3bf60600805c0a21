/*
 * Finds the landmarks of a face by running a mesh model on a turned square crop of the picture.
 * landmarks_for_face places the first crop from the detection and a second, tighter to the face's
 * pose, from the points the first one found. A CropTransform leads from crop to picture
 * coordinates, and run_mesh uses the same one to sample the input and to carry the points back.
 */
#include "vantorel/ai/face_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <fmt/format.h>

namespace vantorel::ai::face_mesh {

// The mesh has three numbers per point, of which the third is not used; `last` is cut to the whole
// points present. With a = 2, b = 0 and tx = 10, x = 5 lands on 20.
std::vector<std::array<float, 2>> to_image_points(std::span<const float> mesh, std::size_t first, std::size_t last,
                                                  const faces::CropTransform& t) {
    std::vector<std::array<float, 2>> points;
    last = std::min(last, mesh.size() / 3);
    for (std::size_t i = first; i < last; ++i) {
        float x = mesh[3 * i], y = mesh[3 * i + 1];
        points.push_back({t.a * x - t.b * y + t.tx, t.a * y + t.b * x + t.ty});
    }
    return points;
}

}  // namespace vantorel::ai::face_mesh

namespace vantorel::ai::face_mesh {

namespace {

constexpr std::size_t kCropSide = 256;
constexpr std::size_t kPoints = 478;
constexpr float kLeastScore = 0.5f;
constexpr std::size_t kLeftEyeCorner = 33, kRightEyeCorner = 263;

using Outputs = std::map<std::string, std::vector<float>, std::less<>>;

std::expected<std::vector<float>, AiError> mesh_output(Outputs& outputs, std::string_view name) {
    auto found = outputs.find(name);
    if (found == outputs.end())
        return std::unexpected(AiError::runtime(fmt::format("{} has no {} output", faces::kFaceLandmarksModel, name)));
    // Moves the values out, so each output can be fetched only once.
    return std::move(found->second);
}

// A crop of side `side` centred on `centre`, turned by `angle`, onto the 256 x 256 grid.
faces::CropTransform crop_transform(float angle, float side, float cx, float cy) {
    float a = std::cos(angle) * side / kCropSide, b = std::sin(angle) * side / kCropSide;
    constexpr float kHalf = kCropSide / 2.0f;
    // The shift puts the crop's middle, (128, 128), exactly on (cx, cy) whatever the angle.
    return {a, b, cx - kHalf * (a - b), cy - kHalf * (b + a)};
}

}  // namespace

std::expected<MeshRun, AiError> run_mesh(const AiContext& context, const RgbFloatImage& image,
                                         const faces::CropTransform& t) {
    auto session = faces::face_session(context, faces::kFaceLandmarksModel);
    if (!session) return std::unexpected(session.error());
    // The length of (a, b) is the number of picture pixels per crop pixel. A side of 600 gives
    // 2.34 and so 3 samples, which keeps a shrunk crop from skipping detail.
    auto samples = static_cast<unsigned>(std::clamp(std::ceil(std::hypot(t.a, t.b)), 1.0f, 4.0f));
    const auto W = static_cast<float>(image.width), H = static_cast<float>(image.height);
    std::vector<float> input(kCropSide * kCropSide * 3, 0.0f);
    for (std::size_t v = 0; v < kCropSide; ++v)
        for (std::size_t u = 0; u < kCropSide; ++u) {
            // Tests the pixel's centre, hence the half; crop pixels more than one pixel outside
            // the picture keep the zeros of `input`.
            float su = static_cast<float>(u) + 0.5f, sv = static_cast<float>(v) + 0.5f;
            float x = t.a * su - t.b * sv + t.tx, y = t.b * su + t.a * sv + t.ty;
            if (!(x >= -1 && x <= W + 1 && y >= -1 && y <= H + 1)) continue;  // black beyond the edge
            auto rgb = faces::sample_pixel(image, t, u, v, samples);
            std::copy(rgb.begin(), rgb.end(), input.begin() + static_cast<std::ptrdiff_t>((v * kCropSide + u) * 3));
        }
    std::vector<sessions::Input> inputs;
    inputs.push_back({std::string("input_12"), {{1, kCropSide, kCropSide, 3}, std::move(input)}});
    std::vector<sessions::Slot> slots;
    // Asks for the outputs in the session's own order, so that position i below matches name i.
    for (std::size_t i = 0; i < session->output_names().size(); ++i) slots.emplace_back(i);
    auto run = session->run(std::move(inputs), slots);
    if (!run) return std::unexpected(run.error());
    Outputs outputs;
    for (std::size_t i = 0; i < run->size(); ++i) outputs[session->output_names()[i]] = std::move((*run)[i].values);
    auto mesh = mesh_output(outputs, "Identity");
    if (!mesh) return std::unexpected(mesh.error());
    auto score = mesh_output(outputs, "Identity_1");
    if (!score) return std::unexpected(score.error());
    // Guarantees all 478 points, which landmarks_for_face relies on when it indexes the eye
    // corners unchecked.
    if (mesh->size() < 3 * kPoints)
        return std::unexpected(AiError::runtime(
            fmt::format("{} gave {} numbers, want {}", faces::kFaceLandmarksModel, mesh->size(), 3 * kPoints)));
    MeshRun result{to_image_points(*mesh, 0, kPoints, t), score->empty() ? 0.0f : score->front()};
    // A score outside 0..1 is taken as a logit and put through the sigmoid: 3 becomes about 0.95.
    // NaN stays NaN and fails the caller's test.
    if (!(result.score >= 0.0f && result.score <= 1.0f)) result.score = 1.0f / (1.0f + std::exp(-result.score));
    return result;
}

// An empty optional means the first run saw no convincing face; an error means a run failed.
std::expected<std::optional<Points>, AiError> landmarks_for_face(const AiContext& context, const RgbFloatImage& image,
                                                                 const faces::FaceDetection& face) {
    // The line from the detection's first point to its second gives the tilt of the head.
    float angle = std::atan2(face[7] - face[5], face[6] - face[4]);
    // Half as much again as the longer side leaves a margin: a 100 x 120 box gives a crop of 180.
    float side = 1.5f * std::max(face[2], face[3]);
    auto first = run_mesh(context, image, crop_transform(angle, side, face[0] + face[2] / 2, face[1] + face[3] / 2));
    if (!first) return std::unexpected(first.error());
    if (!(first->score >= kLeastScore)) return std::optional<Points>{};

    // Once more around the points found, along the line of the outer eye corners.
    float low_x = INFINITY, low_y = INFINITY, high_x = -INFINITY, high_y = -INFINITY;
    for (const auto& [x, y] : first->points) {
        low_x = std::min(low_x, x), high_x = std::max(high_x, x);
        low_y = std::min(low_y, y), high_y = std::max(high_y, y);
    }
    const auto& left = first->points[kLeftEyeCorner];
    const auto& right = first->points[kRightEyeCorner];
    float refined_angle = std::atan2(right[1] - left[1], right[0] - left[0]);
    float refined_side = 1.5f * std::max(high_x - low_x, high_y - low_y);
    auto second = run_mesh(context, image,
                           crop_transform(refined_angle, refined_side, (low_x + high_x) / 2, (low_y + high_y) / 2));
    if (!second) return std::unexpected(second.error());
    // A weak second run falls back on the first run's points, which had already passed the same
    // limit.
    if (!(second->score >= kLeastScore)) return std::optional<Points>(std::move(first->points));
    return std::optional<Points>(std::move(second->points));
}

}  // namespace vantorel::ai::face_mesh
