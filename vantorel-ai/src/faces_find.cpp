/*
 * Detects faces, describes them by an embedding vector and turns them into catalogue records.
 * find_faces reduces the photo; detect_faces runs the detector over the whole image and, for
 * larger images, over overlapping tiles as well, then merges the boxes. run_detector maps one
 * region onto the detector's square input, and embed_face warps a face onto a fixed template
 * before its model runs; both read pixels through sample_pixel. Boxes and key points stay in
 * pixels of the reduced image until to_face_records receives them with that image's size.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "model_output.hpp"
#include "vantorel/ai/faces.hpp"

namespace vantorel::ai::faces {

namespace {

constexpr float kDetectorSide = 640.0f;
constexpr std::uint32_t kSearchSide = 1600;
constexpr float kTiledAbove = 900.0f;
constexpr float kTileMargin = 4.0f;
constexpr float kOverlap = 0.35f;
constexpr float kSmallestFace = 12.0f;
constexpr std::size_t kEmbedSide = 112;
constexpr unsigned kStrides[] = {8, 16, 32};

// The five-point face template of the 112 x 112 embedding crop.
constexpr float kTemplate[5][2] = {
    {38.2946f, 51.6963f}, {73.5318f, 51.5014f}, {56.0252f, 71.7366f}, {41.5493f, 92.3655f}, {70.7299f, 92.2041f}};

using Outputs = std::map<std::string, std::vector<float>, std::less<>>;

// Moves the values out of the map, so a name can be asked for just once per run; a second request
// would find an emptied vector, not an error.
std::expected<std::vector<float>, AiError> detector_output(Outputs& outputs, std::string_view name) {
    auto found = outputs.find(name);
    if (found == outputs.end())
        return std::unexpected(AiError::runtime(fmt::format("{} has no {} output", kFaceDetectModel, name)));
    return std::move(found->second);
}

// Strictly inside the tile shrunk by the margin.
bool inside_tile(const FaceDetection& d, const Region& tile) {
    // A face cut by a tile's edge gives a box of its visible part only, which would compete with
    // the full box. For a tile at x = 480 with side 640, a box must start right of 484 and end
    // left of 1116.
    return d[0] > tile.x + kTileMargin && d[1] > tile.y + kTileMargin &&
           d[0] + d[2] < tile.x + tile.width - kTileMargin && d[1] + d[3] < tile.y + tile.height - kTileMargin;
}

}  // namespace

RgbFloatImage rgb_image(const codecs::Picture& picture) {
    std::vector<std::uint8_t> rgba = picture.to_rgba8();
    RgbFloatImage image{{}, picture.width, picture.height};
    std::size_t count = image.width * image.height;
    image.pixels.resize(count * 3);
    // Alpha is dropped; the result is interleaved RGB in 0..1, the layout sample_pixel indexes.
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < 3; ++c) image.pixels[i * 3 + c] = static_cast<float>(rgba[i * 4 + c]) / 255.0f;
    return image;
}

std::array<float, 3> sample_pixel(const RgbFloatImage& image, const CropTransform& t, std::size_t x, std::size_t y,
                                  unsigned n) {
    // Averages n x n bilinear reads spread evenly over output pixel (x, y), each mapped into the
    // image by t. With n = 2 the reads sit at offsets 0.25 and 0.75. A larger n keeps fine detail
    // from aliasing when the crop shrinks the image.
    std::array<float, 3> sum{};
    if (image.width == 0 || image.height == 0 || n == 0) return sum;
    // Stopping just short of the last pixel keeps x0 + 1 inside the image: at width 640 the limit
    // is 638.999, so x0 is at most 638. An image one pixel wide gets limit 0, and x1 then falls
    // back onto x0.
    const float max_x = std::max(static_cast<float>(image.width) - 1.001f, 0.0f);
    const float max_y = std::max(static_cast<float>(image.height) - 1.001f, 0.0f);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) {
            float s = static_cast<float>(x) + (static_cast<float>(j) + 0.5f) / static_cast<float>(n);
            float u = static_cast<float>(y) + (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
            // The half pixel converts from positions where pixel centres lie at .5 to array
            // indexes. Positions outside the image repeat its edge.
            float px = std::clamp(t.a * s - t.b * u + t.tx - 0.5f, 0.0f, max_x);
            float py = std::clamp(t.b * s + t.a * u + t.ty - 0.5f, 0.0f, max_y);
            auto x0 = static_cast<std::size_t>(px), y0 = static_cast<std::size_t>(py);
            std::size_t x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
            float fx = px - static_cast<float>(x0), fy = py - static_cast<float>(y0);
            auto at = [&](std::size_t xx, std::size_t yy, std::size_t c) {
                return image.pixels[(yy * image.width + xx) * 3 + c];
            };
            for (std::size_t c = 0; c < 3; ++c)
                sum[c] += (at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx) * (1 - fy) +
                          (at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx) * fy;
        }
    for (float& v : sum) v /= static_cast<float>(n * n);
    return sum;
}

std::expected<sessions::ModelSession, AiError> face_session(const AiContext& context, std::string_view file_name) {
    return sessions::open_model(context, file_name, {sessions::Route::Cached, 2});
}

std::expected<std::vector<FaceDetection>, AiError> run_detector(const AiContext& context, const RgbFloatImage& image,
                                                                const Region& region) {
    auto session = face_session(context, kFaceDetectModel);
    if (!session) return std::unexpected(session.error());
    // The smaller ratio makes the whole region fit. A region of 1600 x 1200 gives scale 0.4, 640
    // columns, 480 rows and, from 1 / 0.4 = 2.5 rounded up, 3 x 3 samples a pixel.
    float scale = std::min(kDetectorSide / region.width, kDetectorSide / region.height);
    auto columns = static_cast<std::size_t>(std::clamp(std::round(region.width * scale), 1.0f, kDetectorSide));
    auto rows = static_cast<std::size_t>(std::clamp(std::round(region.height * scale), 1.0f, kDetectorSide));
    auto samples = static_cast<unsigned>(std::clamp(std::ceil(1.0f / scale), 1.0f, 4.0f));

    // Blue, green, red planes of 0..255 values; the scaled region in the top-left corner.
    constexpr std::size_t kSide = 640, kCount = kSide * kSide;
    std::vector<float> input(3 * kCount, 0.0f);
    const CropTransform transform{1.0f / scale, 0.0f, region.x, region.y};
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < columns; ++x) {
            auto rgb = sample_pixel(image, transform, x, y, samples);
            input[y * kSide + x] = rgb[2] * 255.0f;
            input[kCount + y * kSide + x] = rgb[1] * 255.0f;
            input[2 * kCount + y * kSide + x] = rgb[0] * 255.0f;
        }

    std::vector<sessions::Slot> slots;
    // Asks for the outputs in index order, so that result i below belongs to output_names()[i].
    for (std::size_t i = 0; i < session->output_names().size(); ++i) slots.emplace_back(i);
    std::vector<sessions::Input> inputs;
    inputs.push_back({std::size_t{0}, {{1, 3, kSide, kSide}, std::move(input)}});
    auto run = session->run(std::move(inputs), slots);
    if (!run) return std::unexpected(run.error());
    Outputs outputs;
    for (std::size_t i = 0; i < run->size(); ++i) outputs[session->output_names()[i]] = std::move((*run)[i].values);

    std::vector<StrideOutputs> strides;
    for (unsigned stride : kStrides) {
        StrideOutputs out;
        out.stride = stride;
        for (auto [word, list] : {std::pair{"cls", &out.cls}, {"obj", &out.obj}, {"bbox", &out.bbox}, {"kps", &out.kps}}) {
            auto values = detector_output(outputs, fmt::format("{}_{}", word, stride));
            if (!values) return std::unexpected(values.error());
            *list = std::move(*values);
        }
        strides.push_back(std::move(out));
    }
    // The scale and the region's origin go along so that boxes come back in image pixels;
    // detect_faces compares them with tile bounds and merges them across tiles.
    return decode_detections(strides, scale, region.x, region.y);
}

std::expected<std::vector<FaceDetection>, AiError> detect_faces(const AiContext& context, const RgbFloatImage& image) {
    const auto W = static_cast<float>(image.width), H = static_cast<float>(image.height);
    auto found = run_detector(context, image, {0, 0, W, H});
    if (!found) return std::unexpected(found.error());
    std::vector<FaceDetection> candidates = std::move(*found);
    // The whole-image pass shrinks a large image to the detector's size, which can make small
    // faces too small to find. Tiles give them more pixels, while the first pass still covers
    // faces larger than a tile.
    if (std::max(W, H) > kTiledAbove) {
        float side = std::min({W, H, kDetectorSide});
        // Tiles overlap by at least a fifth of their side. For W = 1600 and side 640, (1600 - 128)
        // / 512 = 2.875 gives 3 columns, spread evenly at x = 0, 480 and 960, so the last one ends
        // exactly at the image's edge.
        auto count = [&](float length) { return std::max(1.0f, std::ceil((length - 0.2f * side) / (0.8f * side))); };
        float columns = count(W), rows = count(H);
        for (float r = 0; r < rows; ++r)
            for (float i = 0; i < columns; ++i) {
                Region tile{columns > 1 ? i * (W - side) / (columns - 1) : 0.0f,
                            rows > 1 ? r * (H - side) / (rows - 1) : 0.0f, side, side};
                auto in_tile = run_detector(context, image, tile);
                if (!in_tile) return std::unexpected(in_tile.error());
                for (const FaceDetection& d : *in_tile)
                    if (inside_tile(d, tile)) candidates.push_back(d);
            }
    }
    std::vector<FaceDetection> kept = suppress_overlaps(std::move(candidates), kOverlap);
    // Written as a negated comparison so that a NaN minimum is dropped as well.
    std::erase_if(kept, [](const FaceDetection& d) { return !(std::min(d[2], d[3]) >= kSmallestFace); });
    // Largest first: face_landmarks relies on this order when it caps the number of faces.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const FaceDetection& a, const FaceDetection& b) { return a[2] * a[3] > b[2] * b[3]; });
    return kept;
}

std::expected<std::vector<float>, AiError> embed_face(const AiContext& context, const RgbFloatImage& image,
                                                      const FaceDetection& face) {
    // Least-squares similarity from the key points to the template (Umeyama, no reflection).
    float mx = 0, my = 0, tx = 0, ty = 0;
    // Values 4 to 13 of a detection are the five key points as x, y pairs, in the same order as
    // the template's rows.
    for (std::size_t k = 0; k < 5; ++k) {
        mx += face[4 + 2 * k] / 5, my += face[5 + 2 * k] / 5;
        tx += kTemplate[k][0] / 5, ty += kTemplate[k][1] / 5;
    }
    // along / spread is the scale times the cosine of the rotation, and across / spread the scale
    // times its sine. Key points at twice the template's size and upright give A = 0.5 and B = 0.
    float spread = 0, along = 0, across = 0;
    for (std::size_t k = 0; k < 5; ++k) {
        float dx = face[4 + 2 * k] - mx, dy = face[5 + 2 * k] - my;
        float ex = kTemplate[k][0] - tx, ey = kTemplate[k][1] - ty;
        spread += dx * dx + dy * dy;
        along += dx * ex + dy * ey;
        across += dx * ey - dy * ex;
    }
    // Five coinciding key points have no spread; the floor avoids dividing by zero.
    spread = std::max(spread, 1e-9f);
    float A = along / spread, B = across / spread;
    // The inverse maps crop positions to the photo.
    float norm = std::max(A * A + B * B, 1e-12f);
    // Inverting a rotation with scale negates B and divides by the squared scale. A = 0.5, B = 0
    // gives norm 0.25 and inverse.a = 2, so one crop pixel spans two image pixels and takes 2 x 2
    // samples.
    CropTransform inverse{A / norm, -B / norm, 0, 0};
    // The shift is chosen so that the template's centre lands on the centre of the key points.
    inverse.tx = mx - (inverse.a * tx - inverse.b * ty);
    inverse.ty = my - (inverse.b * tx + inverse.a * ty);
    auto samples = static_cast<unsigned>(std::clamp(std::ceil(std::hypot(inverse.a, inverse.b)), 1.0f, 4.0f));

    constexpr std::size_t kCount = kEmbedSide * kEmbedSide;
    std::vector<float> input(3 * kCount);
    for (std::size_t y = 0; y < kEmbedSide; ++y)
        for (std::size_t x = 0; x < kEmbedSide; ++x) {
            auto rgb = sample_pixel(image, inverse, x, y, samples);
            // Planes in red, green, blue order here, unlike the detector's input, though with the
            // same 0..255 range.
            for (std::size_t c = 0; c < 3; ++c) input[c * kCount + y * kEmbedSide + x] = rgb[c] * 255.0f;
        }
    auto session = face_session(context, kFaceEmbedModel);
    if (!session) return std::unexpected(session.error());
    auto output = session->run_first_output("data", {1, 3, kEmbedSide, kEmbedSide}, std::move(input));
    if (!output) return std::unexpected(output.error());
    if (auto enough = expect_values(*output, 1); !enough) return std::unexpected(enough.error());
    float length = 0;
    for (float v : output->values) length += v * v;
    // Scaling to unit length makes the dot product of two embeddings their cosine similarity; the
    // floor keeps an all-zero output from dividing by zero.
    length = std::max(std::sqrt(length), 1e-8f);
    for (float& v : output->values) v /= length;
    return std::move(output->values);
}

std::expected<std::vector<catalog::FaceRecord>, AiError> find_faces(const AiContext& context,
                                                                    const codecs::Picture& photo, bool embeddings) {
    if (photo.width == 0 || photo.height == 0) return std::vector<catalog::FaceRecord>{};
    RgbFloatImage image = rgb_image(photo.fit_within(kSearchSide));
    auto found = detect_faces(context, image);
    if (!found) return std::unexpected(found.error());
    // The size passed is that of the reduced image, because the boxes are in its pixels. The
    // callback embeds from that same image, which it holds by reference, so it must not outlive
    // this call.
    return to_face_records(*found, static_cast<float>(image.width), static_cast<float>(image.height), embeddings,
                           [&](const FaceDetection& face) { return embed_face(context, image, face); });
}

}  // namespace vantorel::ai::faces
