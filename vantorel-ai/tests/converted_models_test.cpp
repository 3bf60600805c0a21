// The models scripts/models makes, from small inputs of the same layouts (testing/make_models.py
// converts them with the script's own functions), run through the program's own openers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "photos.hpp"
#include "runtime_required.hpp"
#include "vantorel/ai/enhance.hpp"
#include "vantorel/ai/restore.hpp"
#include "vantorel/ai/subject.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/random.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace ai = vantorel::ai;
namespace json = vantorel::json;
using vantorel::codecs::Picture;
using vantorel::testing::TempDir;

namespace {

// Channel means and deviations on the 0 to 1 scale, which is why subject_byte divides by 255
// before using them.
constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};

// The subject byte of a colour for the U²-Net-shaped graph: the sigmoid of the mean of the three
// ImageNet-normalised channels.
int subject_byte(int r, int g, int b) {
    const int rgb[3] = {r, g, b};
    double mean = 0.0;
    for (int c = 0; c < 3; ++c) mean += (rgb[c] / 255.0 - kMean[c]) / kStd[c] / 3.0;
    // Adding 0.5 before the truncating cast rounds to the nearest byte. White has normalised
    // channels of about 2.249, 2.429 and 2.640, so the mean is 2.439, the sigmoid 0.920 and the
    // byte 235; black ends at 31.
    return static_cast<int>(255.0 / (1.0 + std::exp(-mean)) + 0.5);
}

// A 64 x 64 photo: its top-left quadrant one colour, the rest another.
Picture quadrant_photo(const std::array<std::uint8_t, 3>& corner, const std::array<std::uint8_t, 3>& rest) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Both coordinates must be below 32, so the colour edge falls on a cell border of the
            // 16 x 16 network grid (4 photo pixels a cell) and at 512 in the 1024-pixel plane.
            const auto& c = x < 32 && y < 32 ? corner : rest;
            bytes.insert(bytes.end(), {c[0], c[1], c[2], 255});
        }
    return *Picture::from_srgb8(64, 64, bytes);
}

struct Layer {
    std::size_t in = 0, out = 0;
    std::vector<float> weight;  // out x in x 3 x 3
    std::vector<float> bias;
};

// Flattens nested arrays of any depth into document order with an explicit stack. Children are
// pushed last to first so that the first is popped first: [[1, 2], [3]] gives 1, 2, 3. Everything
// that is not an array must be a number.
std::vector<float> numbers(const json::Value& value) {
    std::vector<float> flat;
    std::vector<const json::Value*> stack{&value};
    while (!stack.empty()) {
        const json::Value* v = stack.back();
        stack.pop_back();
        if (const json::Array* a = v->as_array())
            for (auto it = a->rbegin(); it != a->rend(); ++it) stack.push_back(&*it);
        else
            flat.push_back(static_cast<float>(v->as_number()->to_f64()));
    }
    return flat;
}

// Expects a JSON array of objects that each hold the four keys read here. The weights keep the
// nesting order of the file, outermost index first, and vgg7 relies on that being output, input,
// row, column.
std::vector<Layer> waifu2x_layers(const std::string& text) {
    auto parsed = json::parse(text);
    std::vector<Layer> layers;
    for (const json::Value& entry : *parsed->as_array()) {
        const json::Object& o = *entry.as_object();
        Layer layer;
        layer.in = o.find("nInputPlane")->as_number()->as_u64();
        layer.out = o.find("nOutputPlane")->as_number()->as_u64();
        layer.weight = numbers(*o.find("weight"));
        layer.bias = numbers(*o.find("bias"));
        layers.push_back(std::move(layer));
    }
    return layers;
}

// vgg_7 by the book on planar channels of side n: the input mirrored by as many pixels as there
// are layers (the edge pixel not repeated), then unpadded 3 x 3 convolutions, leaky ReLU 0.1
// between them.
std::vector<float> vgg7(const std::vector<Layer>& layers, const std::vector<float>& planes, int n) {
    // Each unpadded 3 x 3 convolution takes 2 off the side, so one mirrored pixel per layer on
    // every edge brings the result back to n. With 7 layers and n = 384 the side starts at 398 and
    // ends at 384.
    const int pad = static_cast<int>(layers.size());
    int side = n + 2 * pad;
    // Index -1 reads pixel 1 and index n reads n - 2, so the edge pixel itself is not doubled. One
    // reflection is enough only while pad is smaller than n.
    const auto mirror = [n](int i) { return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i; };
    std::vector<float> x(3 * std::size_t(side) * side);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < side; ++y)
            for (int col = 0; col < side; ++col)
                x[(std::size_t(c) * side + y) * side + col] = planes[(std::size_t(c) * n + mirror(y - pad)) * n + mirror(col - pad)];
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const Layer& L = layers[l];
        const int out_side = side - 2;
        std::vector<float> y(L.out * std::size_t(out_side) * out_side);
        for (std::size_t o = 0; o < L.out; ++o)
            for (int r = 0; r < out_side; ++r)
                for (int q = 0; q < out_side; ++q) {
                    // The sum is kept in double so that the reference adds little rounding error
                    // of its own to the 1e-4 tolerance of the comparison.
                    double sum = L.bias[o];
                    for (std::size_t i = 0; i < L.in; ++i)
                        for (int ky = 0; ky < 3; ++ky)
                            for (int kx = 0; kx < 3; ++kx)
                                sum += double(L.weight[((o * L.in + i) * 3 + ky) * 3 + kx]) *
                                       x[(i * side + r + ky) * side + q + kx];
                    // The last layer stays linear; a leaky ReLU there would shrink negative
                    // outputs to a tenth and no longer match the plain definition.
                    const bool last = l + 1 == layers.size();
                    y[(o * out_side + r) * out_side + q] = static_cast<float>(last || sum > 0 ? sum : 0.1 * sum);
                }
        // The side must change together with the buffer, because the next layer computes its
        // strides from it.
        x = std::move(y);
        side = out_side;
    }
    return x;
}

}  // namespace

TEST(ConvertedModels, TheAdaptedU2NetGivesTheSubjectPlaneOfItsFirstMap) {
    REQUIRE_RUNTIME();
    TempDir models;
    vantorel::testing::copy_stand_in("converted_subject.onnx", models.path(), std::string(ai::kSubjectModel));
    const ai::AiContext context{models.path(), true, {}};
    struct Case {
        std::array<std::uint8_t, 3> corner, rest;
    };
    // Black and white give the extreme bytes, 31 and 235. The second pair has unequal channels, so
    // the normalisation of each one counts; it gives about 91 for the corner and 155 for the rest.
    for (const Case& c : {Case{{255, 255, 255}, {0, 0, 0}}, Case{{10, 200, 30}, {240, 120, 60}}}) {
        auto plane = ai::subject_mask(context, quadrant_photo(c.corner, c.rest));
        ASSERT_TRUE(plane) << plane.error().message();
        ASSERT_EQ(plane->width, 1024u);
        ASSERT_EQ(plane->height, 1024u);
        const int corner = subject_byte(c.corner[0], c.corner[1], c.corner[2]);
        const int rest = subject_byte(c.rest[0], c.rest[1], c.rest[2]);
        // With equal bytes the position checks below would pass whatever the layout of the plane.
        ASSERT_NE(corner, rest);
        // Well inside each quadrant (the network works at 16 x 16: 64 plane pixels a cell).
        for (const auto& [x, y, expected] : {std::tuple{100, 100, corner}, std::tuple{400, 400, corner},
                                            std::tuple{900, 100, rest}, std::tuple{100, 900, rest},
                                            std::tuple{900, 900, rest}, std::tuple{0, 0, corner}})
            EXPECT_NEAR(plane->pixels[std::size_t(y) * 1024 + x], expected, 1) << x << ", " << y;
    }
}

// Computes the same network twice, once from the converted model through run_tiled and once from
// the JSON weights through vgg7, and compares every value. An error in weight order, padding or
// activation on either side shows up as a difference.
TEST(ConvertedModels, TheConvertedWaifu2xWeightsComputeVgg7WithMirroredEdges) {
    REQUIRE_RUNTIME();
    TempDir models;
    vantorel::testing::copy_stand_in("converted_denoise.onnx", models.path(), ai::restore::kDenoiseModel);
    const std::vector<Layer> layers =
        waifu2x_layers(vantorel::testing::file_bytes(vantorel::testing::stand_in_model("tiny_waifu2x.json")));
    // vgg7 takes its padding from the layer count, so a wrong count would also change the mirrored
    // border.
    ASSERT_EQ(layers.size(), 7u);

    // One tile, so the runner's blend weights are all 1 and its output is the clamped model output.
    constexpr int n = 384;
    const std::vector<float> rgb = vantorel::testing::random_floats(std::size_t(n) * n * 3, 65, 0.0f, 1.0f);
    auto out = ai::enhance::run_tiled(ai::AiContext{models.path(), true, {}}, ai::restore::kDenoiseModel, "image",
                                      rgb, n, n);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_EQ(out->size(), rgb.size());

    std::vector<float> planes(rgb.size());
    // run_tiled works on interleaved pixels and vgg7 on one plane per channel, so value i * 3 + c
    // moves to c * n * n + i; the comparison below uses the same mapping.
    for (std::size_t i = 0; i < std::size_t(n) * n; ++i)
        for (std::size_t c = 0; c < 3; ++c) planes[c * n * n + i] = rgb[i * 3 + c];
    const std::vector<float> expected = vgg7(layers, planes, n);
    std::size_t off = 0, inside = 0;
    for (std::size_t i = 0; i < std::size_t(n) * n; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            // The reference is unclamped, so it gets the runner's 0 to 1 clamp before the two are
            // compared.
            const float want = std::clamp(expected[c * n * n + i], 0.0f, 1.0f);
            off += std::fabs((*out)[i * 3 + c] - want) > 1e-4f;
            // Values clamped to 0 or 1 can agree even when the raw outputs differ, so only those
            // strictly between count as evidence. More than a quarter of the 442368 values must be
            // of that kind.
            inside += want > 0.0f && want < 1.0f;
        }
    // Mismatches are counted and asserted once, so a broken model gives one failure instead of
    // hundreds of thousands.
    EXPECT_EQ(off, 0u);
    EXPECT_GT(inside, rgb.size() / 4) << "the weights clamp too much of the output to test it";
}
