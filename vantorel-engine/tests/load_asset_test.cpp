#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::engine {
namespace {

namespace fs = std::filesystem;
using codecs::assets::RenderAssets;

std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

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
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + y * w * 4, rgba.begin() + (y + 1) * w * 4);
    }
    std::vector<std::uint8_t> z{0x78, 0x01};
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
        if (n == 0) break;
    }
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
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 9 + seed), static_cast<std::uint8_t>(y * 13),
                                     static_cast<std::uint8_t>(seed * 3 + x + y), 255});
    return rgba;
}

void overwrite_with_garbage(const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a picture"; }

// The texture's pixels as bytes, through a pass into a float target.
std::vector<int> bytes_of(Engine& engine, const RenderTarget& t) {
    const auto values = test::render(engine, "fetch", test::kFetch, t, t.width, t.height);
    std::vector<int> out;
    for (float v : values) out.push_back(static_cast<int>(std::lround(v * 255.0f)));
    return out;
}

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

    // An empty name loads the first sky under that sky's name, at its decoded size.
    ASSERT_TRUE(engine->load_asset(library, asset_kind::sky, "", cache));
    ASSERT_TRUE(cache.skies.contains("Dawn"));
    EXPECT_EQ(cache.skies.size(), 1u);
    EXPECT_EQ(cache.empty_names[asset_kind::sky], "Dawn");
    EXPECT_EQ(cache.picture(asset_kind::sky, ""), &cache.skies.at("Dawn"));
    const RenderTarget& sky = cache.skies.at("Dawn");
    EXPECT_EQ(sky.width, 24u);
    EXPECT_EQ(sky.height, 12u);
    EXPECT_EQ(sky.format, gpu::TextureFormat::Rgba8Unorm);
    const auto got = bytes_of(*engine, sky);
    ASSERT_EQ(got.size(), dawn.size());
    for (std::size_t i = 0; i < dawn.size(); ++i) EXPECT_NEAR(got[i], dawn[i], 1) << i;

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
    EXPECT_EQ(cache.overlays.at("Bird").width, 6u);
    const std::string picked = (dir / "picked" / "layer.png").string();
    EXPECT_TRUE(engine->load_asset(library, asset_kind::overlay, picked, cache));
    EXPECT_EQ(cache.overlays.at(picked).height, 8u);
    EXPECT_FALSE(engine->load_asset(library, asset_kind::sky, "Bird", cache));
    EXPECT_FALSE(engine->load_asset(RenderAssets{}, asset_kind::sky, "", cache));
    EXPECT_EQ(engine->device().stats().errors, 0u) << engine->device().last_error();
}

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

TEST(LoadAsset, RefusedNamesOpenNothingAndChangeNothing) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    testing::TempDir dir;
    write_png(dir / "elsewhere" / "mask.png", 4, 4, pattern(4, 4, 6));
    write_png(dir / "ai-results" / "p1-object-n2-5.png", 4, 4, pattern(4, 4, 7));
    write_png(dir / "skies" / "Dawn.png", 4, 4, pattern(4, 4, 8));
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.png");
    RenderAssets library;
    library.skies = {{"Dawn", dir / "skies" / "Dawn.png"}};

    GpuAssetCache cache;
    cache.places.catalog = dir / "photos.vantorel";
    struct Case {
        std::uint8_t kind;
        std::string name;
    };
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

    // LUTs, AI results, erase patches and profiles count when resident.
    write_png(dir / "ai-results" / "p1-restore-9.png", 4, 4, pattern(4, 4, 9));
    const std::string result = (dir / "ai-results" / "p1-restore-9.png").string();
    EXPECT_FALSE(engine->load_asset(library, asset_kind::ai_result, result, cache));
    cache.results.emplace(result, engine->target(4, 4, gpu::TextureFormat::Rgba16Float));
    EXPECT_TRUE(engine->load_asset(library, asset_kind::ai_result, result, cache));
    EXPECT_FALSE(engine->load_asset(library, asset_kind::erase_patch, result, cache));  // no rectangle
    cache.patch_rects.emplace(result, std::array<float, 4>{0.1f, 0.1f, 0.05f, 0.0333f});
    EXPECT_TRUE(engine->load_asset(library, asset_kind::erase_patch, result, cache));
}

}  // namespace
}  // namespace vantorel::engine
