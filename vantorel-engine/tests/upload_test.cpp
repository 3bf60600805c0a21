/*
 * Takes pictures to the graphics device and back and checks that sizes, values and errors survive
 * the trip. The size fitting and the area average are first tested on the CPU alone and then serve
 * as the reference for uploads beyond the device's limit. Uploaded textures cannot be copied out
 * directly, so read_upload draws them into a target first. Pictures kept as 8-bit bytes are judged
 * against the same picture decoded to floats, and reading in bands is judged against reading the
 * whole target. Each GPU test makes its own engine, so pools and counters do not carry over
 * between tests.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "half.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/limits.hpp"
#include "vantorel/engine/row_bands.hpp"

namespace vantorel::engine {
namespace {

using gpu::TextureFormat;

TEST(Limits, FittedSizeKeepsAspectAndEndsAtTheLimit) {
    struct Case {
        std::uint32_t width, height, limit, want_width, want_height;
    };
    // The longer side ends at the limit and the other is scaled and rounded: 4000 * 4096 / 6000 is
    // 2730.67 and gives 2731. No side drops below 1, so 200 x 1 at 64 keeps its height although
    // 0.32 would round to 0, and a limit of 0 gives 1 x 1. Sizes within the limit stay as they
    // are, but for a zero side, which becomes 1.
    const Case cases[] = {
        {10000, 5000, 8192, 8192, 4096}, {8192, 8192, 8192, 8192, 8192}, {5000, 10000, 8192, 4096, 8192},
        {100, 50, 64, 64, 32},           {64, 64, 64, 64, 64},           {0, 5, 8192, 1, 5},
        {0, 0, 8192, 1, 1},              {3, 1, 2, 2, 1},                {200, 1, 64, 64, 1},
        {7, 7, 0, 1, 1},                 {6000, 4000, 4096, 4096, 2731},
    };
    for (const auto& c : cases) {
        const auto [w, h] = limits::fitted_size(c.width, c.height, c.limit);
        EXPECT_EQ(w, c.want_width) << c.width << " x " << c.height << " at " << c.limit;
        EXPECT_EQ(h, c.want_height) << c.width << " x " << c.height << " at " << c.limit;
    }
}

TEST(Limits, DownscaleAreaAveragesEachSourceBlockOnce) {
    // 3 x 3 to 2 x 2: columns 0 | 1-2 and rows 0 | 1-2.
    std::vector<float> px;
    // Pixel i holds i in red, 2 * i in green, a constant in blue and its column in alpha, so a
    // mix-up of channels, rows or columns changes some mean.
    for (int i = 0; i < 9; ++i) px.insert(px.end(), {float(i), float(i) * 2, 1.0f, float(i % 3)});
    const auto out = limits::downscale_area(px, 3, 3, 2, 2);
    ASSERT_EQ(out.size(), 16u);
    // The four blocks have different pixel counts, and each is divided by its own: the last one is
    // (4 + 5 + 7 + 8) / 4 = 6. Colour is not weighted by alpha, which would make the second block
    // (1 * 1 + 2 * 2) / 3 = 1.67 instead of 1.5.
    const float want_red[4] = {0.0f, (1 + 2) / 2.0f, (3 + 6) / 2.0f, (4 + 5 + 7 + 8) / 4.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(out[i * 4 + 0], want_red[i]) << "block " << i;
        EXPECT_FLOAT_EQ(out[i * 4 + 1], 2 * want_red[i]);
        EXPECT_FLOAT_EQ(out[i * 4 + 2], 1.0f);
    }
    // The last block covers columns 1 and 2 twice, so its alpha is 6 / 4. Alpha is averaged like
    // the other channels and not clamped to 1.
    EXPECT_FLOAT_EQ(out[3 * 4 + 3], 1.5f);

    // Every source pixel counts once: the mean survives shrinking by uneven factors.
    std::vector<float> ramp;
    // On a constant picture a block whose divisor differs from the number of pixels it summed
    // gives something other than 1. 10 to 3 and 6 to 4 both make blocks of unequal size.
    for (int i = 0; i < 10 * 6; ++i) ramp.insert(ramp.end(), {1.0f, 1.0f, 1.0f, 1.0f});
    for (float v : limits::downscale_area(ramp, 10, 6, 3, 4)) EXPECT_FLOAT_EQ(v, 1.0f);

    // A source with a zero side gives zeros, never 0 / 0.
    for (float v : limits::downscale_area({}, 0, 3, 1, 3)) EXPECT_EQ(v, 0.0f);
    // Target sides of 0 count as 1, so even the empty case returns one pixel of four floats.
    EXPECT_EQ(limits::downscale_area({}, 0, 0, 0, 0).size(), 4u);
}

// Copies a sampled-only upload into a target of its own size, which can be read back.
std::vector<float> read_upload(Engine& e, const RenderTarget& upload, TextureFormat format = TextureFormat::Rgba32Float) {
    // With the default 32-bit float target the drawing loses nothing of a half-float texel, so a
    // difference seen by a test comes from the upload. A caller that passes another format gets
    // that format's rounding on top.
    return test::render(e, "test_fetch", test::kFetch, upload, upload.width, upload.height, {}, format);
}

// Makes an engine whose device allows only small textures, so that a picture of 100 x 50 already
// has to be fitted. A missing adapter or a refused device comes back as an error for the caller to
// assert on.
std::expected<Engine, EngineError> engine_with_side_limit(std::uint32_t side) {
    auto adapter = gpu::Instance::create().request_adapter();
    if (!adapter) return std::unexpected(EngineError::no_adapter());
    gpu::Limits limits = gpu::Limits::defaults();
    limits.max_texture_dimension_1d = limits.max_texture_dimension_2d = side;
    auto device = adapter->request_device({"small", limits});
    if (!device) return std::unexpected(EngineError::device(device.error().message));
    // Fetched before the next line, which moves the device away into the engine.
    auto queue = (*device)->queue();
    return Engine::new_(std::move(*device), std::move(queue));
}

TEST(Upload, PictureBeyondTheDeviceLimitIsFittedByAreaAverage) {
    auto engine = engine_with_side_limit(64);
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    // A fixed seed gives the same pixels in each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Reaches below 0 and above 1, since an upload must not clamp to the display range.
    std::uniform_real_distribution<float> value(-0.5f, 4.0f);
    struct Case {
        std::uint32_t width, height, want_width, want_height;
    };
    // Shrunk by width, left alone at exactly the limit, and shrunk by height: 30 * 64 / 130 is
    // 14.8 and gives 15.
    const Case cases[] = {{100, 50, 64, 32}, {64, 64, 64, 64}, {30, 130, 15, 64}};
    for (const auto& c : cases) {
        codecs::Picture picture;
        picture.width = c.width;
        picture.height = c.height;
        picture.pixels.resize(std::size_t{c.width} * c.height * 4);
        for (float& v : picture.pixels) v = value(random);
        RenderTarget uploaded = e.upload_picture(picture);
        ASSERT_EQ(uploaded.width, c.want_width);
        ASSERT_EQ(uploaded.height, c.want_height);
        EXPECT_EQ(uploaded.format, TextureFormat::Rgba16Float);
        EXPECT_EQ(uploaded.texture.label(), "vantorel-src-16f");
        EXPECT_EQ(uploaded.texture.usage(), gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst);

        // A picture that fits must arrive with its own pixels. The others are compared with the
        // CPU average at the same target size, which the Limits tests above check by hand-made
        // numbers.
        const auto want = (c.width == c.want_width && c.height == c.want_height)
                              ? picture.pixels
                              : limits::downscale_area(picture.pixels, c.width, c.height, c.want_width, c.want_height);
        const auto got = read_upload(e, uploaded);
        ASSERT_EQ(got.size(), want.size());
        // The texture holds half floats with a 10-bit mantissa, so rounding alone moves a value by
        // up to about 0.0005 of itself. The bound is twice that.
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(got[i], want[i], std::fabs(want[i]) * 1e-3f) << c.width << " x " << c.height << " at " << i;
    }
}

TEST(Upload, PictureWithAZeroSideUploadsAsTransparentBlack) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    struct Case {
        std::uint32_t width, height, want_width, want_height;
    };
    // The zero side becomes 1 and the other side is kept, since a texture needs at least one texel
    // each way.
    const Case cases[] = {{0, 3, 1, 3}, {4, 0, 4, 1}, {0, 0, 1, 1}};
    for (const auto& c : cases) {
        codecs::Picture picture;
        picture.width = c.width;
        picture.height = c.height;
        // The pixel list is still empty here while the texture has up to four texels, so the
        // upload has to supply the zeros itself.
        RenderTarget uploaded = engine->upload_picture(picture);
        EXPECT_EQ(uploaded.width, c.want_width);
        EXPECT_EQ(uploaded.height, c.want_height);
        const auto px = read_upload(*engine, uploaded);
        ASSERT_EQ(px.size(), std::size_t{c.want_width} * c.want_height * 4);
        for (float v : px) EXPECT_EQ(v, 0.0f) << c.width << " x " << c.height;
    }
}

TEST(Upload, EightBitAndGreyUploadsReadBackExactly) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;

    // 100 pixels a row: 400 bytes, which the readback buffer pads to 512.
    std::vector<std::uint8_t> bytes(100 * 3 * 4);
    // i / 400 is the row number. Together with the step of 37 it makes neighbouring rows differ:
    // byte 0 is 0 and byte 400, right below it, is 209. A wrong row stride therefore shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 400);
    RenderTarget rgba = e.upload_rgba8(100, 3, bytes);
    EXPECT_EQ(rgba.format, TextureFormat::Rgba8Unorm);
    EXPECT_EQ(rgba.texture.label(), "vantorel-rgba8");
    // The target has the format of the upload, so each code passes through the shader as code /
    // 255 and rounds back to the same code. That is what allows an exact comparison.
    RenderTarget copied = e.target(100, 3, TextureFormat::Rgba8Unorm);
    gpu::CommandEncoder encoder = e.device().create_command_encoder();
    e.run_pass(encoder, "test_fetch", test::kFetch, copied, rgba, nullptr, nullptr, nullptr, {});
    e.queue().submit(encoder.finish());
    auto read = Engine::read_texture(e.device(), e.queue(), copied, 4);
    ASSERT_TRUE(read) << read.error().message();
    // The result is 1200 bytes without gaps, so the padding of each row must have been dropped on
    // the way.
    EXPECT_EQ(*read, bytes);

    const std::uint8_t grey[] = {128, 0, 255, 7};
    // One byte a pixel goes in, and sampling gives it back in red, green and blue with alpha 1, as
    // the expected bytes below spell out.
    RenderTarget plane = e.upload_gray8(2, 2, grey);
    RenderTarget plane_copy = e.target(2, 2, TextureFormat::Rgba8Unorm);
    encoder = e.device().create_command_encoder();
    e.run_pass(encoder, "test_fetch", test::kFetch, plane_copy, plane, nullptr, nullptr, nullptr, {});
    e.queue().submit(encoder.finish());
    auto grey_read = Engine::read_texture(e.device(), e.queue(), plane_copy, 4);
    ASSERT_TRUE(grey_read);
    EXPECT_EQ(*grey_read, (std::vector<std::uint8_t>{128, 128, 128, 255, 0, 0, 0, 255, 255, 255, 255, 255, 7, 7, 7, 255}));

    const std::uint8_t pixel[] = {255, 0, 128, 255};
    // The same kind of upload read as floats: 128 / 255 is 0.50196, so bytes arrive as plain
    // fractions with no colour curve applied.
    const auto floats = read_upload(e, e.upload_rgba8(1, 1, pixel), TextureFormat::Rgba8Unorm);
    ASSERT_EQ(floats.size(), 4u);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], 0.0f);
    EXPECT_NEAR(floats[2], 0.50196f, 1e-5f);
    EXPECT_EQ(floats[3], 1.0f);
}

// A picture kept as 8-bit bytes with a colour step: every code in every channel, varied alpha.
codecs::Picture encoded_picture(std::uint32_t w, std::uint32_t h, bool srgb) {
    codecs::Picture p;
    p.width = p.source_width = w;
    p.height = p.source_height = h;
    codecs::Encoded8 e;
    e.rgba.resize(std::size_t{w} * h * 4);
    // Within one channel i moves by 4, and 4 * 37 alone would reach just 64 of the 256 codes. The
    // slow i / 7 term shifts the sequence so that the others occur too.
    for (std::size_t i = 0; i < e.rgba.size(); ++i) e.rgba[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const float x = static_cast<float>(v) / 255.0f;
            // The sRGB case gives the three channels the same curve. The other case uses powers of
            // 1.8, 2.0 and 2.2, so curves applied to the wrong channel change the result.
            e.curves[c][v] = srgb ? (x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f))
                                  : std::pow(x, 1.8f + 0.2f * static_cast<float>(c));
        }
    // Each row of both matrices sums to 1, so a grey keeps its value. The second has a negative
    // entry: a pure red gives a slightly negative third channel, which the upload has to keep.
    e.to_rec2020 = srgb ? std::array<std::array<float, 3>, 3>{{{0.6274039f, 0.3292830f, 0.0433131f},
                                                               {0.0690973f, 0.9195404f, 0.0113623f},
                                                               {0.0163914f, 0.0880133f, 0.8955953f}}}
                        : std::array<std::array<float, 3>, 3>{{{0.7538f, 0.1986f, 0.0476f},
                                                               {0.0457f, 0.9418f, 0.0125f},
                                                               {-0.0012f, 0.0176f, 0.9836f}}};
    // The picture now carries bytes but no float pixels. A test that wants those calls
    // decode_encoded8 on a copy.
    p.encoded8 = std::move(e);
    return p;
}

TEST(Upload, EightBitPictureLinearisedOnTheGpuMatchesItsFloatUpload) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    for (const bool srgb : {true, false}) {
        const codecs::Picture bytes = encoded_picture(67, 31, srgb);  // rows of odd length
        // A copy decoded on the CPU serves as the reference, while the original keeps its bytes
        // and takes the GPU route.
        codecs::Picture floats = bytes;
        floats.decode_encoded8();
        const RenderTarget gpu_made = e.upload_picture(bytes);
        EXPECT_EQ(gpu_made.width, 67u);
        EXPECT_EQ(gpu_made.height, 31u);
        EXPECT_EQ(gpu_made.format, TextureFormat::Rgba16Float);
        const auto want = read_upload(e, e.upload_picture(floats));
        const auto got = read_upload(e, gpu_made);
        ASSERT_EQ(got.size(), want.size());
        // Both are half floats: at most one step of the half's 10-bit mantissa apart.
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_NEAR(got[i], want[i], std::fabs(want[i]) * 0x1p-10f + 0x1p-24f) << "srgb " << srgb << " at " << i;
    }

    // The 8-bit output of an edited render is the same from either upload (within one step).
    Recipe recipe;
    // Both edits change tones and colours strongly enough for a small difference between the
    // uploads to grow, so the comparison is made after them, on the bytes a user would get.
    Edit light;
    light.tool = "light";
    light.params = json::Object::from_members({{"exposure", 0.3}, {"contrast", 15}, {"highlights", -30}, {"shadows", 25}});
    recipe.edits.push_back(light);
    Edit colour;
    colour.tool = "color";
    colour.params = json::Object::from_members({{"vibrance", 20}, {"saturation", 5}});
    recipe.edits.push_back(colour);
    const codecs::Picture bytes = encoded_picture(96, 64, true);
    codecs::Picture floats = bytes;
    floats.decode_encoded8();
    const auto output = [&](const codecs::Picture& picture) {
        RenderOptions o;
        o.width = 96;
        o.height = 64;
        const RenderTarget display =
            e.render(e.upload_picture(picture), false, recipe, GpuAssetCache{}, o, TextureFormat::Rgba8Unorm, false);
        // The lambda returns the bytes, so a fatal gtest assertion cannot be used in it. A failed
        // readback throws from value() and fails the test that way.
        return Engine::read_texture(e.device(), e.queue(), display, 4).value();
    };
    const auto want = output(floats);
    const auto got = output(bytes);
    ASSERT_EQ(got.size(), want.size());
    // Collects the largest difference over all bytes, so a failure reports one number instead of
    // one line for each byte.
    int worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int{got[i]} - int{want[i]}));
    EXPECT_LE(worst, 1);
}

TEST(Upload, SourcePreparedBeforeTheDecodeIsTakenByTheUpload) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    const codecs::Picture bytes = encoded_picture(96, 64, true);
    RenderOptions o;
    o.width = 96;
    o.height = 64;
    const auto output = [&] {
        const RenderTarget display =
            e.render(e.upload_picture(bytes), false, Recipe{}, GpuAssetCache{}, o, TextureFormat::Rgba8Unorm, false);
        return Engine::read_texture(e.device(), e.queue(), display, 4).value();
    };
    // This first run has to come before any counting. It leaves the things that are made once in
    // place, so the counts below cover what a single picture needs.
    const auto want = output();  // also makes the decoding table and the pool's one-pixel target

    struct Case {
        std::uint32_t width, height;
        std::uint64_t new_textures;  // by the upload and the render after prepare_still
    };
    // Of the picture's size: the source is the prepared one, the bytes and display textures are
    // new; of another size it is not taken and the three are made as without (with the one-pixel
    // target that the release_pool before let go).
    for (const Case c : {Case{96, 64, 2}, Case{50, 40, 4}}) {
        // For 50 x 40 the prepared texture does not match the 96 x 64 picture. It must be neither
        // used nor allowed to change the output.
        e.prepare_still(c.width, c.height);
        // Read after prepare_still, so the prepared texture itself is not part of the difference.
        const auto before = e.device().stats().textures_created;
        EXPECT_EQ(output(), want) << c.width;
        EXPECT_EQ(e.device().stats().textures_created - before, c.new_textures) << c.width;
        // Empties the pool between the cases, which makes their order matter: the first still
        // finds the one-pixel target there, the second has to make it again and so counts 4.
        e.release_pool();
    }
}

TEST(Upload, EightBitPictureBeyondTheDeviceLimitIsFittedAsFloats) {
    auto engine = engine_with_side_limit(64);
    ASSERT_TRUE(engine) << engine.error().message();
    const codecs::Picture bytes = encoded_picture(100, 50, false);
    codecs::Picture floats = bytes;
    floats.decode_encoded8();
    const RenderTarget uploaded = engine->upload_picture(bytes);
    EXPECT_EQ(uploaded.width, 64u);
    EXPECT_EQ(uploaded.height, 32u);
    // Equality is exact here, without the one step allowed for pictures that fit. A picture that
    // must shrink is averaged from its decoded floats, and averaging the encoded bytes would give
    // other values.
    EXPECT_EQ(read_upload(*engine, uploaded), read_upload(*engine, engine->upload_picture(floats)));
    // Too few bytes for its size: transparent black, as a float picture without its pixels.
    codecs::Picture short_bytes = bytes;
    // 10 bytes stand against the 20000 that 100 x 50 pixels need. The size fields are unchanged,
    // so the upload has to compare the two before it reads.
    short_bytes.encoded8->rgba.resize(10);
    for (float v : read_upload(*engine, engine->upload_picture(short_bytes))) ASSERT_EQ(v, 0.0f);
}

TEST(Readback, FloatTargetsReadBackAsFloats) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    // Covers negative values, fractions that a half float must round, an exact zero, and 70000,
    // which is beyond the largest half float, 65504.
    const std::vector<float> values = {0.1f, -3.5f, 70000.0f, 1.0f, 0.0f, 2.0f / 3.0f, 1e-3f, 0.5f,
                                       -0.25f, 8.0f, 123.456f, 0.999f};
    RenderTarget input = test::float_texture(e, 3, 1, values);

    // A 32-bit float target stores the inputs unchanged, so they are compared without tolerance.
    EXPECT_EQ(read_upload(e, input, TextureFormat::Rgba32Float), values);

    // A half-float target reads back 8 bytes a pixel, widened to floats, not zeros.
    const auto halves = read_upload(e, input, TextureFormat::Rgba16Float);
    ASSERT_EQ(halves.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The expected value goes through the CPU's half conversion first, so the rounding of the
        // format is not counted as an error.
        const float want = float_from_half(half_from_float(values[i]));
        // Out of range, a device may store infinity or the largest finite half. Both are accepted,
        // and the relative check below is skipped because it means nothing for infinity.
        if (std::fabs(values[i]) > 65504.0f) {
            EXPECT_TRUE(std::isinf(halves[i]) || std::fabs(halves[i]) == 65504.0f) << "out of half range at " << i;
            continue;
        }
        EXPECT_NEAR(halves[i], want, std::fabs(want) * 1e-3f) << i;
        if (values[i] != 0.0f) {
            EXPECT_NE(halves[i], 0.0f) << i;
        }
    }
}

TEST(Readback, FailuresAreErrorsNeverZeros) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    struct Case {
        const char* what;
        TextureFormat format;
        std::uint32_t bytes_per_pixel;  // 0: read_picture
        EngineError::Kind kind;
    };
    // The first two have a channel count that read_picture does not take. The last two state a
    // texel size that is not the format's, 16 bytes for rgba32float and 4 for rgba8unorm, and must
    // be refused rather than read in part.
    const Case cases[] = {
        {"one-channel float picture", TextureFormat::R32Float, 0, EngineError::Kind::ReadbackFormat},
        {"one-channel half picture", TextureFormat::R16Float, 0, EngineError::Kind::ReadbackFormat},
        {"4 bytes a pixel of rgba32float", TextureFormat::Rgba32Float, 4, EngineError::Kind::ReadbackFormat},
        {"16 bytes a pixel of rgba8unorm", TextureFormat::Rgba8Unorm, 16, EngineError::Kind::ReadbackFormat},
    };
    for (const auto& c : cases) {
        RenderTarget t = e.target(4, 4, c.format);
        if (c.bytes_per_pixel == 0) {
            auto result = e.read_picture(t);
            // Fatal, because error() may not be called on a result that holds a value.
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error().kind(), c.kind) << c.what;
            EXPECT_TRUE(result.error().message().starts_with("unsupported readback format: ")) << result.error().message();
        } else {
            auto result = Engine::read_texture(e.device(), e.queue(), t, c.bytes_per_pixel);
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error().kind(), c.kind) << c.what;
        }
    }

    // A readback buffer the device cannot hold fails to map.
    auto adapter = gpu::Instance::create().request_adapter();
    ASSERT_TRUE(adapter);
    gpu::Limits small = gpu::Limits::defaults();
    // 1 MiB, while the 1024 x 1024 target below needs 4 MiB to read back. The limit is on buffers,
    // so the texture can still be made and the failure comes at the readback.
    small.max_buffer_size = 1 << 20;
    auto device = adapter->request_device({"small-buffers", small});
    ASSERT_TRUE(device);
    auto queue = (*device)->queue();
    Engine limited = Engine::new_(*device, queue);
    RenderTarget big = limited.target(1024, 1024, TextureFormat::Rgba8Unorm);
    auto result = limited.read_picture(big);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "buffer map error");
}

// A target drawn from varied values (every texel its own), read whole and band by band.
TEST(Readback, RowsInBandsAreTheRowsOfTheWholeReadback) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    constexpr std::uint32_t w = 37, h = 45;  // rows of odd length; bands that do not divide the height
    std::vector<float> values(std::size_t{w} * h * 4);
    // Each value is a whole number of 255ths, which an 8-bit target stores exactly. The pattern
    // shifts from row to row, so a band copied from a wrong offset does not match.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>((i * 37 + i / 7) % 256) / 255.0f;
    const RenderTarget input = test::float_texture(e, w, h, values);
    struct Case {
        TextureFormat format;
        std::uint32_t bytes_per_pixel;
        std::uint32_t band_rows;  // asked for; fewer than 16 reads as 16, more than the height as the height
    };
    const Case cases[] = {
        {TextureFormat::Rgba8Unorm, 4, 4},
        {TextureFormat::Rgba8Unorm, 4, 16},
        {TextureFormat::Rgba8Unorm, 4, 128},
        {TextureFormat::Rgba16Float, 8, 20},
    };
    for (const Case& c : cases) {
        RenderTarget t = e.target(w, h, c.format);
        gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
        e.run_pass(encoder, "test_fetch", test::kFetch, t, input, nullptr, nullptr, nullptr, {});
        e.queue().submit(encoder.finish());
        const auto whole = Engine::read_texture(e.device(), e.queue(), t, c.bytes_per_pixel);
        ASSERT_TRUE(whole);
        const std::size_t row_bytes = std::size_t{w} * c.bytes_per_pixel;
        RowBands bands(e, t, c.bytes_per_pixel, c.band_rows);
        // The band size that RowBands is expected to settle on: 4 becomes 16, 20 stays, and 128
        // becomes the height of 45.
        const std::uint32_t band = std::min(std::max(c.band_rows, 16u), h);
        // Holds views into the memory of bands and not copies, so comparing them again later tests
        // how long a returned row stays valid.
        std::vector<std::span<const std::byte>> got(h);
        for (std::uint32_t y = 0; y < h; ++y) {
            auto row = bands.row(y);
            ASSERT_TRUE(row) << row.error().message();
            ASSERT_EQ(row->size(), row_bytes);
            got[y] = *row;
            // This row and every row of the band before are still readable and right.
            const std::uint32_t kept_from = y / band == 0 ? 0 : (y / band - 1) * band;
            // With bands of 20, row 41 lies in the third band and the check starts at row 20.
            // Views of rows 0 to 19 are no longer read, since their band is not promised to be
            // kept.
            for (std::uint32_t k = kept_from; k <= y; ++k)
                ASSERT_EQ(std::memcmp(got[k].data(), whole->data() + k * row_bytes, row_bytes), 0)
                    << gpu::format_name(c.format) << " band " << c.band_rows << " row " << k << " after " << y;
        }
        // Read in order, each band is copied once, with the last one cut short: 45 rows take 3
        // copies at 16 or 20 rows and 1 at 45.
        EXPECT_EQ(bands.copies(), (h + band - 1) / band) << c.band_rows;
        // Read again from the top: the band is read again.
        auto again = bands.row(0);
        ASSERT_TRUE(again);
        EXPECT_EQ(std::memcmp(again->data(), whole->data(), row_bytes), 0);
        // The height is one past the last row. It gives an error and not the last row again.
        auto past = bands.row(h);
        ASSERT_FALSE(past);
        EXPECT_EQ(past.error().kind(), EngineError::Kind::BufferMap);
    }
    // A texel size that is not the format's is an error for every row.
    RenderTarget t = e.target(w, h, TextureFormat::Rgba8Unorm);
    // Making the object with a wrong texel size does not fail by itself. The error comes with the
    // first row, and no copy is issued for it.
    RowBands wrong(e, t, 8);
    auto row = wrong.row(0);
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().kind(), EngineError::Kind::ReadbackFormat);
    EXPECT_EQ(wrong.copies(), 0u);

    // A writer's rows of an 8-bit target are its rows; of another target, zeros and the reason.
    RenderTarget bytes = e.target(w, h, TextureFormat::Rgba8Unorm);
    gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
    e.run_pass(encoder, "test_fetch", test::kFetch, bytes, input, nullptr, nullptr, nullptr, {});
    e.queue().submit(encoder.finish());
    const auto whole = Engine::read_texture(e.device(), e.queue(), bytes, 4);
    ASSERT_TRUE(whole);
    // Here row() returns a bare pointer and cannot carry an error, so the reason is kept aside and
    // has to be asked for through failure() once the rows are read.
    TargetRows8 rows(e, bytes);
    for (std::uint32_t y = 0; y < h; ++y)
        ASSERT_EQ(std::memcmp(rows.row(y), whole->data() + std::size_t{y} * w * 4, std::size_t{w} * 4), 0) << y;
    EXPECT_FALSE(rows.failure());
    RenderTarget halves = e.target(w, h, TextureFormat::Rgba16Float);
    TargetRows8 refused(e, halves);
    const std::uint8_t* zero = refused.row(0);
    // Even a refused target yields a full row of w * 4 readable bytes, so a writer can finish its
    // loop and look at failure() afterwards.
    EXPECT_TRUE(std::all_of(zero, zero + std::size_t{w} * 4, [](std::uint8_t v) { return v == 0; }));
    // Fatal, since the next line reads the text inside the optional.
    ASSERT_TRUE(refused.failure());
    EXPECT_TRUE(refused.failure()->starts_with("unsupported readback format: ")) << *refused.failure();
}

}  // namespace
}  // namespace vantorel::engine
