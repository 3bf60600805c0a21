/*
 * These tests cover how the engine turns asset names into textures in a GpuAssetCache: skies,
 * overlays, object masks, AI results, erase patches and camera profiles. Small writers create PNG
 * and profile files in a temporary folder, load_asset reads them, and a fetch pass brings the
 * texels back for comparison. Files are then spoiled or removed to show whether a load came from
 * the cache or from disk. For AI results the catalog path has to be set in the cache first, as
 * their folder is found beside it. The last test carries a profile through a whole render.
 */
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "vantorel/codecs/gain.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/patch.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/tiff_file.hpp"

namespace vantorel::engine {
namespace {

namespace fs = std::filesystem;
using codecs::assets::RenderAssets;

// The reflected CRC-32 that PNG chunks use, worked out bit by bit without a table. Inverting on
// entry and exit means an earlier result can be passed in as crc to continue over more data.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, as PNG and the Adler-32 checksum require: 0x01020304 is stored as
// 1, 2, 3, 4.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// The length field counts the data alone, while the checksum covers the type and the data. That is
// why the two are joined in body first. The type must have at least four characters.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()));
}

// An 8-bit RGBA PNG of the given pixels, its image data in stored (uncompressed) deflate blocks.
void write_png(const fs::path& path, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> raw;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Each row starts with its filter type; 0 means the bytes are stored as they are.
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + y * w * 4, rgba.begin() + (y + 1) * w * 4);
    }
    std::vector<std::uint8_t> z{0x78, 0x01};
    // A stored block holds at most 65535 bytes, so the 2600 by 20 picture, 208020 bytes with its
    // filter bytes, takes four blocks. The second condition lets empty data still produce one
    // final block.
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        // The lowest bit marks the last block and the zero bits above it select the stored type.
        // The length follows with its low byte first, and then its complement.
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
        // With no data at stays 0, and the loop condition alone would never end.
        if (n == 0) break;
    }
    // Adler-32 over the uncompressed bytes, filter bytes included. The first sum starts at 1, and
    // the second goes into the upper half.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    // Eight bits per channel, colour type 6 for RGBA, then the standard compression and filter
    // methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    // Callers name files in folders that do not exist yet, such as "skies" or "ai-results", and
    // rely on this to make them.
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before a test loads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Colours vary along both axes and with the seed, so swapped axes or a mixed-up file would show.
// Values wrap at 256 on wide pictures, and alpha stays opaque.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 9 + seed), static_cast<std::uint8_t>(y * 13),
                                     static_cast<std::uint8_t>(seed * 3 + x + y), 255});
    return rgba;
}

// The file stays in place with unreadable content. A later load that succeeds must have come from
// the cache, whereas a deleted file would make even a resident asset fail.
void overwrite_with_garbage(const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a picture"; }

// The texture's pixels as bytes, through a pass into a float target.
std::vector<int> bytes_of(Engine& engine, const RenderTarget& t) {
    const auto values = test::render(engine, "fetch", test::kFetch, t, t.width, t.height);
    std::vector<int> out;
    for (float v : values) out.push_back(static_cast<int>(std::lround(v * 255.0f)));
    return out;
}

// The steps build on each other: Dawn is loaded, then its file is spoiled, then removed, and each
// stage tells a cached load apart from a fresh read.
TEST(LoadAsset, SkiesAndOverlaysLoadOnceFromTheirListsOrPickedFiles) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    testing::TempDir dir;
    RenderAssets library;
    const auto dawn = pattern(24, 12, 1);
    write_png(dir / "skies" / "Dawn.png", 24, 12, dawn);
    write_png(dir / "skies" / "Dusk.png", 10, 10, pattern(10, 10, 2));
    write_png(dir / "objects" / "Bird.png", 6, 4, pattern(6, 4, 3));
    write_png(dir / "picked" / "layer.png", 8, 8, pattern(8, 8, 4));
    library.skies = {{"Dawn", dir / "skies" / "Dawn.png"}, {"Dusk", dir / "skies" / "Dusk.png"}};
    library.objects = {{"Bird", dir / "objects" / "Bird.png"}};
    GpuAssetCache cache;

    // An empty name loads the first sky under that sky's name, as its thumbnail of side 1600
    // (a small picture enlarged).
    const auto thumb = codecs::load_thumbnail(dir / "skies" / "Dawn.png", 1600);
    ASSERT_TRUE(thumb);
    ASSERT_TRUE(engine->load_asset(library, asset_kind::sky, "", cache));
    ASSERT_TRUE(cache.skies.contains("Dawn"));
    EXPECT_EQ(cache.skies.size(), 1u);
    EXPECT_EQ(cache.empty_names[asset_kind::sky], "Dawn");
    // Asking with the empty name must lead to the same entry and not to a second copy under an
    // empty key.
    EXPECT_EQ(cache.picture(asset_kind::sky, ""), &cache.skies.at("Dawn"));
    const RenderTarget& sky = cache.skies.at("Dawn");
    EXPECT_EQ(sky.width, 1600u);
    EXPECT_EQ(sky.height, 800u);
    EXPECT_EQ(sky.format, gpu::TextureFormat::Rgba8Unorm);
    const auto got = bytes_of(*engine, sky);
    ASSERT_EQ(got.size(), thumb->pixels.size());
    // A sample of the bytes is enough for a picture this size. Since 997 leaves a remainder of 1
    // when divided by 4, the samples move through all four channels.
    for (std::size_t i = 0; i < got.size(); i += 997) EXPECT_NEAR(got[i], thumb->pixels[i], 1) << i;

    // The second load of a sky reads no file: its file is garbage now and the load still holds.
    overwrite_with_garbage(dir / "skies" / "Dawn.png");
    EXPECT_TRUE(engine->load_asset(library, asset_kind::sky, "Dawn", cache));
    EXPECT_TRUE(engine->load_asset(library, asset_kind::sky, "", cache));
    overwrite_with_garbage(dir / "skies" / "Dusk.png");
    EXPECT_FALSE(engine->load_asset(library, asset_kind::sky, "Dusk", cache));  // read, and fails
    EXPECT_EQ(cache.skies.size(), 1u);

    // A resident asset whose file is gone is not found; its texture stays.
    fs::remove(dir / "skies" / "Dawn.png");
    EXPECT_FALSE(engine->load_asset(library, asset_kind::sky, "Dawn", cache));
    EXPECT_TRUE(cache.skies.contains("Dawn"));

    // Kind 1: a name only the objects list holds, and a picked file under its path.
    EXPECT_TRUE(engine->load_asset(library, asset_kind::overlay, "Bird", cache));
    // The 6 by 4 picture is enlarged to a long side of 2048, and its short side becomes 2048 * 4 /
    // 6 = 1365.
    EXPECT_EQ(cache.overlays.at("Bird").width, 2048u);
    EXPECT_EQ(cache.overlays.at("Bird").height, 1365u);
    const std::string picked = (dir / "picked" / "layer.png").string();
    EXPECT_TRUE(engine->load_asset(library, asset_kind::overlay, picked, cache));
    EXPECT_EQ(cache.overlays.at(picked).height, 2048u);
    // Each kind looks in its own list, so a name from the objects list means nothing to the sky
    // kind.
    EXPECT_FALSE(engine->load_asset(library, asset_kind::sky, "Bird", cache));
    // An empty library has no first sky to offer, and the Dawn texture still held in the cache
    // does not stand in for it.
    EXPECT_FALSE(engine->load_asset(RenderAssets{}, asset_kind::sky, "", cache));
    // Refused and failed loads have to end without leaving an error on the device.
    EXPECT_EQ(engine->device().stats().errors, 0u) << engine->device().last_error();
}

// One path is loaded as two kinds and ends up in two separate maps. The 2600 by 20 source shrinks
// to about 1600 by 12.3 as a sky and 2048 by 15.8 as an overlay, hence the tolerance of one texel.
// An absolute path needs no entry in the library.
TEST(LoadAsset, PicturesAreFittedToTheirKindsSide) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    testing::TempDir dir;
    write_png(dir / "wide.png", 2600, 20, pattern(2600, 20, 5));
    const std::string wide = (dir / "wide.png").string();
    GpuAssetCache cache;
    ASSERT_TRUE(engine->load_asset({}, asset_kind::sky, wide, cache));
    ASSERT_TRUE(engine->load_asset({}, asset_kind::overlay, wide, cache));
    EXPECT_EQ(cache.skies.at(wide).width, 1600u);
    EXPECT_NEAR(cache.skies.at(wide).height, 12.0, 1.0);
    EXPECT_EQ(cache.overlays.at(wide).width, 2048u);
    EXPECT_NEAR(cache.overlays.at(wide).height, 16.0, 1.0);
}

// Each refused name fails for its own reason, and afterwards the maps must still be empty. The
// second half then shows that the right folder, or a texture already resident, does make a load
// succeed.
TEST(LoadAsset, RefusedNamesOpenNothingAndChangeNothing) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    testing::TempDir dir;
    write_png(dir / "elsewhere" / "mask.png", 4, 4, pattern(4, 4, 6));
    write_png(dir / "ai-results" / "p1-object-n2-5.png", 4, 4, pattern(4, 4, 7));
    write_png(dir / "skies" / "Dawn.png", 4, 4, pattern(4, 4, 8));
    // Opening a pipe for reading waits until something writes to it, so a load that tried to open
    // this one would hang the test instead of failing.
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.png");
    RenderAssets library;
    library.skies = {{"Dawn", dir / "skies" / "Dawn.png"}};

    GpuAssetCache cache;
    // Only the path matters here: the catalog file itself is never created, and the AI-results
    // folder is taken from its parent.
    cache.places.catalog = dir / "photos.vantorel";
    struct Case {
        std::uint8_t kind;
        std::string name;
    };
    // In order: a mask outside the AI-results folder, a bare file name, a path that leaves the
    // folder through "..", a pipe, a directory named like a picture, a device, a relative path, a
    // list name with a path in it, and a picture offered as a lookup table.
    const Case refused[] = {
        {asset_kind::object_mask, (dir / "elsewhere" / "mask.png").string()},
        {asset_kind::object_mask, "p1-object-n2-5.png"},
        {asset_kind::object_mask, (dir / "ai-results" / ".." / "elsewhere" / "mask.png").string()},
        {asset_kind::sky, (dir / "pipe.png").string()},
        {asset_kind::overlay, (dir / "folder.png").string()},
        {asset_kind::overlay, "/dev/zero"},
        {asset_kind::sky, "skies/Dawn.png"},
        {asset_kind::sky, "../skies/Dawn"},
        {asset_kind::lut, (dir / "skies" / "Dawn.png").string()},
    };
    for (const Case& c : refused) EXPECT_FALSE(engine->load_asset(library, c.kind, c.name, cache)) << c.name;
    EXPECT_TRUE(cache.overlays.empty() && cache.skies.empty() && cache.luts.empty());

    // The object mask from the AI-results folder beside the catalog loads into the overlays.
    const std::string stored = (dir / "ai-results" / "p1-object-n2-5.png").string();
    EXPECT_TRUE(engine->load_asset(library, asset_kind::object_mask, stored, cache));
    EXPECT_TRUE(cache.overlays.contains(stored));

    // An unreadable AI result is not loaded; one a caller made resident counts.
    const std::string result = (dir / "ai-results" / "p1-restore-9.png").string();
    write_png(result, 4, 4, pattern(4, 4, 9));
    overwrite_with_garbage(result);
    EXPECT_FALSE(engine->load_asset(library, asset_kind::ai_result, result, cache));
    // The file on disk is still garbage, so the load that follows can only succeed because this
    // texture is already in the results map.
    cache.results.emplace(result, engine->target(4, 4, gpu::TextureFormat::Rgba16Float));
    EXPECT_TRUE(engine->load_asset(library, asset_kind::ai_result, result, cache));
    EXPECT_FALSE(engine->load_asset(library, asset_kind::erase_patch, result, cache));  // no rectangle, no patch
    // An erase patch counts as resident only with both its texture and its rectangle; the load
    // above failed with the texture alone.
    cache.patch_rects.emplace(result, std::array<float, 4>{0.1f, 0.1f, 0.05f, 0.0333f});
    EXPECT_TRUE(engine->load_asset(library, asset_kind::erase_patch, result, cache));
}

// Only green and blue are flat; red climbs by 0.01 per pixel so that texels in the wrong place
// would be noticed. Giving the source the same size marks the picture as not scaled down.
codecs::Picture flat_picture(std::uint32_t w, std::uint32_t h, float base) {
    codecs::Picture p;
    p.width = p.source_width = w;
    p.height = p.source_height = h;
    for (std::uint32_t i = 0; i < w * h; ++i) p.pixels.insert(p.pixels.end(), {base + 0.01f * i, base, base * 0.5f, 1.0f});
    return p;
}

// Four floats per pixel of an Rgba16Float texture, through a pass into a float target.
std::vector<float> floats_of(Engine& engine, const RenderTarget& t) {
    return test::render(engine, "fetch", test::kFetch, t, t.width, t.height);
}

// The first picture is the state before and the second the state after; the file stores the change
// between them, and the texture must hold it as the base 2 logarithm of their ratio.
TEST(LoadAsset, AiResultsLoadAsGainsInStops) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    testing::TempDir dir;
    GpuAssetCache cache;
    cache.places.catalog = dir / "photos.vantorel";
    const fs::path file = dir / "ai-results" / "p1-denoise-3.png";
    ASSERT_TRUE(codecs::gain::write_gain_image(file, flat_picture(5, 3, 0.2f), flat_picture(5, 3, 0.6f), 4.0f));
    // The expected values are read from the file through the codec. This has to happen before the
    // file is spoiled further down.
    const auto plane = codecs::gain::read_gray_plane(file);
    ASSERT_TRUE(plane);
    ASSERT_TRUE(engine->load_asset({}, asset_kind::ai_result, file.string(), cache));
    const RenderTarget& t = cache.results.at(file.string());
    EXPECT_EQ(t.width, 5u);
    EXPECT_EQ(t.height, 3u);
    EXPECT_EQ(t.format, gpu::TextureFormat::Rgba16Float);
    const auto got = floats_of(*engine, t);
    ASSERT_EQ(got.size(), plane->values.size());
    // Half floats: about 3 significant digits.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], plane->values[i], 2e-3f) << i;
    // Index 1 is the green of the first pixel, which is exactly the base value in both pictures.
    // With 0.015 added to each side the gain is log2(0.615 / 0.215), about 1.52 stops.
    EXPECT_NEAR(got[1], std::log2((0.6f + 0.015f) / (0.2f + 0.015f)), 3e-3f);
    // Loaded once: the file is not read again.
    overwrite_with_garbage(file);
    EXPECT_TRUE(engine->load_asset({}, asset_kind::ai_result, file.string(), cache));
    // Outside the AI-results folders nothing is read.
    const fs::path elsewhere = dir / "other" / "gain.png";
    // This file is well formed, so its location is the only reason left for the refusal.
    ASSERT_TRUE(codecs::gain::write_gain_image(elsewhere, flat_picture(2, 2, 0.2f), flat_picture(2, 2, 0.2f), 4.0f));
    EXPECT_FALSE(engine->load_asset({}, asset_kind::ai_result, elsewhere.string(), cache));
    EXPECT_EQ(cache.results.size(), 1u);
}

// A patch fills two maps under one name: the texture goes into the results and its place in the
// frame into patch_rects. Failed loads must leave both as they were.
TEST(LoadAsset, ErasePatchesLoadTheirPixelsAndRectangle) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    testing::TempDir dir;
    GpuAssetCache cache;
    cache.places.catalog = dir / "photos.vantorel";
    codecs::patch::ErasePatch patch;
    patch.frame_width = 200;
    patch.frame_height = 100;
    patch.left = 50;
    patch.top = 20;
    patch.width = 4;
    patch.height = 2;
    // Red climbs to 1.75, blue is 2 and alpha is 0.5, so a path that clipped at 1 or forced alpha
    // to opaque would fail the comparison.
    for (int i = 0; i < 8; ++i) patch.pixels.insert(patch.pixels.end(), {0.25f * i, 1.0f, 2.0f, 0.5f});
    const fs::path file = dir / "ai-results" / "p1-erase-4.png";
    ASSERT_TRUE(codecs::patch::write_patch(file, patch));
    ASSERT_TRUE(engine->load_asset({}, asset_kind::erase_patch, file.string(), cache));
    // The rectangle is stored as left, top, width and height in fractions of the frame: 50 / 200,
    // 20 / 100, 4 / 200 and 2 / 100.
    const auto rect = cache.patch_rects.at(file.string());
    EXPECT_FLOAT_EQ(rect[0], 0.25f);
    EXPECT_FLOAT_EQ(rect[1], 0.2f);
    EXPECT_FLOAT_EQ(rect[2], 0.02f);
    EXPECT_FLOAT_EQ(rect[3], 0.02f);
    const RenderTarget& t = cache.results.at(file.string());
    EXPECT_EQ(t.width, 4u);
    EXPECT_EQ(t.height, 2u);
    const auto got = floats_of(*engine, t);
    ASSERT_EQ(got.size(), patch.pixels.size());
    // The tolerance grows with the value because half floats have relative precision: 0.001 at
    // zero, 0.005 at 2.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], patch.pixels[i], 2e-3f * patch.pixels[i] + 1e-3f) << i;

    // A picture that is no patch: false, and nothing changes.
    const fs::path photo = dir / "ai-results" / "p1-erase-5.png";
    write_png(photo, 4, 4, pattern(4, 4, 1));
    EXPECT_FALSE(engine->load_asset({}, asset_kind::erase_patch, photo.string(), cache));
    EXPECT_EQ(cache.results.size(), 1u);
    EXPECT_EQ(cache.patch_rects.size(), 1u);
    // A patch whose rectangle lies outside its frame is refused too.
    patch.left = 198;
    const fs::path outside = dir / "ai-results" / "p1-erase-6.png";
    ASSERT_TRUE(codecs::patch::write_patch(outside, patch));
    EXPECT_FALSE(engine->load_asset({}, asset_kind::erase_patch, outside.string(), cache));
    EXPECT_EQ(cache.results.size(), 1u);
    EXPECT_EQ(engine->device().stats().errors, 0u) << engine->device().last_error();
}

}  // namespace
}  // namespace vantorel::engine

namespace vantorel::engine {
namespace {

// A camera profile with only a tone curve through the given points.
void write_profile(const std::filesystem::path& path, const std::vector<float>& curve) {
    testing::tiff_file::Writer w(false);
    w.ascii(50936, "Test look");
    // The curve is a flat list of input and output pairs: {0, 1, 1, 0} sends 0 to 1 and 1 to 0. An
    // empty list leaves the entry out, which makes the profile an identity.
    if (!curve.empty()) w.floats(50940, curve);
    w.floats(50721, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const auto bytes = w.bytes();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A profile becomes a table of 17 steps per channel, laid out as 17 tiles side by side, one per
// blue level. The identity and the inverted curve have known values in every cell, so single cells
// can be checked directly.
TEST(LoadAsset, CameraProfilesLoadAsTiledTables) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    testing::TempDir dir;
    const std::string identity = (dir.path() / "Plain.dcp").string(), inverted = (dir.path() / "Negative.dcp").string();
    write_profile(identity, {});
    write_profile(inverted, {0, 1, 1, 0});
    // The content is a valid profile and only the extension differs, so its refusal below depends
    // on the name alone.
    write_profile(dir.path() / "look.txt", {});
    ASSERT_EQ(mkfifo((dir.path() / "pipe.dcp").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.path() / "folder.dcp");
    RenderAssets library;
    GpuAssetCache cache;
    for (const char* refused : {"pipe.dcp", "folder.dcp", "look.txt", "missing.dcp"})
        EXPECT_FALSE(engine->load_asset(library, asset_kind::camera_profile, (dir.path() / refused).string(), cache))
            << refused;
    EXPECT_TRUE(cache.profiles.empty());

    ASSERT_TRUE(engine->load_asset(library, asset_kind::camera_profile, identity, cache));
    ASSERT_TRUE(engine->load_asset(library, asset_kind::camera_profile, inverted, cache));
    for (const auto& [name, flip] : {std::pair{identity, false}, std::pair{inverted, true}}) {
        const LutTexture& t = cache.profiles.at(name);
        EXPECT_EQ(t.texture.width, 289u);
        EXPECT_EQ(t.texture.height, 17u);
        EXPECT_EQ(t.n, 17u);
        const auto cells = floats_of(*engine, t.texture);
        // Red r, green g, blue b at column b * 17 + r of row g; half floats hold 1e-3.
        for (const auto [r, g, b] : {std::array<int, 3>{0, 0, 0}, {16, 3, 9}, {5, 16, 2}, {8, 8, 8}}) {
            // For r, g, b = 16, 3, 9 this is row 3, column 9 * 17 + 16 = 169. The cell holds 1,
            // 0.1875 and 0.5625 with the identity, and 0, 0.8125 and 0.4375 with the inverted
            // curve.
            const float* cell = &cells[(std::size_t(g) * 289 + std::size_t(b) * 17 + std::size_t(r)) * 4];
            const float want[3] = {r / 16.0f, g / 16.0f, b / 16.0f};
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(cell[c], flip ? 1 - want[c] : want[c], 2e-3) << name << " " << r << g << b;
        }
    }
}

// The standard sRGB curve from encoded to linear, with its straight part near black.
double srgb_decode(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }

// A float TIFF's grey ramp through the output pass with a camera profile from a ".dcp" file: the
// identity profile shows the ramp's plain sRGB bytes, a curve from 1 to 0 their complements.
TEST(LoadAsset, CameraProfilesShapeTheRenderOfAFloatSource) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    testing::TempDir dir;
    constexpr std::uint32_t w = 256, h = 2;
    std::vector<float> ramp;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Column x holds the linear value whose sRGB encoding is x / 255, so after the output
            // pass encodes it again the expected byte is simply x.
            const auto v = static_cast<float>(srgb_decode(x / 255.0));
            ramp.insert(ramp.end(), {v, v, v, 1.0f});
        }
    ExportOptions tiff;
    tiff.format = ExportFormat::Tiff;
    tiff.bits = 32;
    const std::filesystem::path source_file = dir.path() / "ramp.tif";
    ASSERT_TRUE(codecs::export_::encode_file(source_file, w, h, ramp, tiff, false));
    auto picture = codecs::open_picture(source_file);
    ASSERT_TRUE(picture) << picture.error().message();
    ASSERT_TRUE(picture->hdr);  // float samples are scene-referred: the output pass gives them the look
    const RenderTarget source = engine->upload_picture(*picture);

    const std::string identity = (dir.path() / "Plain.dcp").string(), inverted = (dir.path() / "Negative.dcp").string();
    write_profile(identity, {});
    write_profile(inverted, {0, 1, 1, 0});
    GpuAssetCache cache;
    // The recipe refers to a profile by name only, so both have to be in the cache before render8
    // uses them.
    ASSERT_TRUE(engine->load_asset({}, asset_kind::camera_profile, identity, cache));
    ASSERT_TRUE(engine->load_asset({}, asset_kind::camera_profile, inverted, cache));
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.color_space = static_cast<std::uint8_t>(ColorSpace::Srgb);
    const auto render8 = [&](const std::string& profile) {
        Recipe recipe;
        recipe.profileAsset = profile;
        const RenderTarget out = engine->render(source, picture->hdr, recipe, cache, o, gpu::TextureFormat::Rgba8Unorm, false);
        auto bytes = Engine::read_texture(engine->device(), engine->queue(), out, 4);
        EXPECT_TRUE(bytes) << bytes.error().message();
        // A failed read is reported and gives an empty vector, which the size checks below turn
        // into a stop before any pixel is indexed.
        return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
    };
    const auto plain = render8(identity), negative = render8(inverted);
    ASSERT_EQ(plain.size(), std::size_t{w} * h * 4);
    ASSERT_EQ(negative.size(), plain.size());
    // Half-float source and table: within one step of 255.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = (std::size_t{y} * w + x) * 4 + c;
                EXPECT_NEAR(plain[i], x, 1) << x << " " << c;
                // The inverted curve acts on the encoded scale here: column 64 has to come out as
                // 191, the complement of its byte and not of its linear light.
                EXPECT_NEAR(negative[i], 255 - int(x), 1) << x << " " << c;
            }
    // Alpha is checked on its own, since the loop above covers only the three colour channels.
    EXPECT_EQ(plain[3], 255);
    EXPECT_EQ(engine->device().stats().errors, 0u) << engine->device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
