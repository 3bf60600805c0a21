/*
 * Follows a recipe's layers on their way into a layered PSD. The first tests need no GPU: they
 * check the plan, which gives a recipe for the background and one for each visible layer, and the
 * two helpers that recover transparency by comparing a render over white with one over black. The
 * fixture then renders such plans with a headless engine and looks at the pixels. The derived
 * fixture runs the whole export and reads the written files back, ending with the gain map that a
 * JPEG can carry for an HDR source.
 */
#include "vantorel/ui/export/psd_layers.hpp"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/encode/gainmap.hpp"
#include "vantorel/codecs/decode/psd_in.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/engine/asset_refs.hpp"
#include "vantorel/testing/psd_file.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/export/export_queue.hpp"

namespace vantorel::ui::psd_layers {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Small enough to render quickly, and divisible by 4, so the quarter-size gain map checked at the
// end is exactly 16 x 12.
constexpr std::uint32_t kW = 64, kH = 48;

// Opacity is a percentage here, 0 to 100. The name starts out equal to the id, so tests can
// recognise a layer by either.
Layer layer(std::string id, LayerKind kind, bool enabled, float opacity, BlendMode blend) {
    Layer l;
    l.id = std::move(id);
    // Copied from l.id, because the parameter has already been moved from.
    l.name = l.id;
    l.kind = kind;
    l.enabled = enabled;
    l.opacity = opacity;
    l.blend = blend;
    return l;
}

// A gradient straight down the middle, in coordinates relative to the picture: from the top edge
// at y 0 to the bottom edge at y 1. Rendered, it is full at the top, about half in the middle and
// close to none at the bottom.
Mask linear_mask() {
    MaskNode node;
    node.shape.shape = MaskShape::Linear{{0.5f, 0.0f}, {0.5f, 1.0f}};
    Mask mask;
    mask.nodes.push_back(node);
    return mask;
}

TEST(LayerPrefixes, VisibleLayersBottomFirstWithTheirUnderRecipes) {
    Recipe source;
    // An edit of the photo itself, not of a layer. It has to turn up in each item's recipe, or the
    // layers would be rendered over an undeveloped photo.
    source.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 0.5}})));
    // A is disabled and D has opacity 0, so B, C and E are expected, in that order.
    source.layers = {layer("A", LayerKind::Photo, false, 100, BlendMode::Normal),
                     layer("B", LayerKind::Photo, true, 50, BlendMode::Multiply),
                     layer("C", LayerKind::Image, true, 100, BlendMode::Screen),
                     layer("D", LayerKind::Photo, true, 0, BlendMode::Normal),
                     layer("E", LayerKind::Photo, true, 30, BlendMode::Overlay)};
    source.layers[1].mask = linear_mask();
    // A name of blanks alone counts as no name; the item is called "Layer" instead.
    source.layers[2].name = "  \t ";
    source.layers[2].mask = Mask{};  // no parts: no mask
    source.layers[4].name = "Überlagerung ✓";
    // Compared at the end to show that walking the layers leaves the caller's recipe alone.
    const Recipe copy = source;

    PsdLayerSource first;
    first.name = "Background";
    // The item passed in comes out first and unchanged; the prefixes of the source follow.
    LayerPrefixes prefixes(first, source);
    auto item = prefixes.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(*item, first);

    item = prefixes.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, "B");
    EXPECT_EQ(item->opacity, 50.0f);
    // The blend mode is handed on as a number. These tests meet 0 for Normal, 1 for Multiply, 2
    // for Screen and 6 for Darken.
    EXPECT_EQ(item->blend, 1);
    EXPECT_FALSE(item->picture);
    // A photo layer is rendered on top of what lies below it, so its recipe keeps the lower layers
    // as they are, even the disabled A.
    ASSERT_EQ(item->recipe.layers.size(), 2u);
    EXPECT_EQ(item->recipe.layers[0], source.layers[0]);
    EXPECT_EQ(item->recipe.layers[1].id, "B");
    // Opacity, blend mode and mask are neutral in the recipe because the item carries them
    // separately. Left in both places, they would take effect in the render and again when the PSD
    // is put together.
    EXPECT_EQ(item->recipe.layers[1].opacity, 100.0f);
    EXPECT_EQ(item->recipe.layers[1].blend, BlendMode::Normal);
    EXPECT_FALSE(item->recipe.layers[1].mask);
    EXPECT_EQ(item->recipe.edits, source.edits);
    ASSERT_TRUE(item->mask);
    // The mask is paired with a recipe of its own, which stops below the layer: here it holds A
    // but not B.
    EXPECT_EQ(item->mask->second, *source.layers[1].mask);
    ASSERT_EQ(item->mask->first.layers.size(), 1u);
    EXPECT_EQ(item->mask->first.layers[0], source.layers[0]);

    item = prefixes.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, "Layer");
    EXPECT_TRUE(item->picture);
    EXPECT_EQ(item->blend, 2);
    ASSERT_EQ(item->recipe.layers.size(), 1u);  // the picture alone over the developed photo
    EXPECT_EQ(item->recipe.layers[0].id, "C");
    EXPECT_EQ(item->recipe.layers[0].blend, BlendMode::Normal);
    EXPECT_EQ(item->recipe.edits, source.edits);
    // The mask was set but has no nodes, which is treated like no mask at all.
    EXPECT_FALSE(item->mask);

    item = prefixes.next();  // D at opacity 0 is skipped
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, "Überlagerung ✓");
    EXPECT_EQ(item->opacity, 30.0f);
    // All five layers are there: the picture layer C and the invisible D stay in the stack under
    // E. This differs from a picture layer's recipe, which holds that one layer.
    ASSERT_EQ(item->recipe.layers.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(item->recipe.layers[i], source.layers[i]);
    EXPECT_EQ(item->recipe.layers[4].opacity, 100.0f);

    // Asked twice, since the end has to be stable: a further call must not start again or run past
    // the list.
    EXPECT_FALSE(prefixes.next());
    EXPECT_FALSE(prefixes.next());
    EXPECT_EQ(source, copy);
}

TEST(LayerPlan, EmptyWithoutVisibleLayersElseBackgroundFirst) {
    Recipe r;
    // Without a visible layer there is not even a background entry. An empty plan is the sign for
    // a flat file.
    EXPECT_TRUE(layer_plan(r).empty());
    // One layer is hidden by its switch and one by its opacity, and neither counts as visible.
    r.layers = {layer("off", LayerKind::Photo, false, 100, BlendMode::Normal),
                layer("clear", LayerKind::Image, true, 0, BlendMode::Normal)};
    EXPECT_TRUE(layer_plan(r).empty());
    r.layers.push_back(layer("on", LayerKind::Photo, true, 60, BlendMode::Darken));
    const auto plan = layer_plan(r);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].name, "Background");
    // The background is the developed photo alone, so the recipe's layers are removed from it.
    EXPECT_TRUE(plan[0].recipe.layers.empty());
    EXPECT_EQ(plan[0].opacity, 100.0f);
    EXPECT_EQ(plan[0].blend, 0);
    EXPECT_FALSE(plan[0].picture);
    EXPECT_FALSE(plan[0].mask);
    EXPECT_EQ(plan[1].name, "on");
    EXPECT_EQ(plan[1].blend, 6);
}

TEST(Underlay, BottomLayerCoveringTheCanvas) {
    Recipe r;
    r.layers = {layer("top", LayerKind::Image, true, 70, BlendMode::Screen)};
    // The underlay goes in at the bottom and moves the recipe's own layers up by one.
    const Recipe out = with_underlay(r, kWhiteUnderlay, 300, 100);
    ASSERT_EQ(out.layers.size(), 2u);
    const Layer& fill = out.layers[0];
    EXPECT_EQ(fill.id, "fill-export:white");
    EXPECT_EQ(fill.name, "");
    EXPECT_EQ(fill.asset, std::optional<std::string>("export:white"));
    EXPECT_TRUE(fill.enabled);
    EXPECT_EQ(fill.opacity, 100.0f);
    EXPECT_EQ(fill.blend, BlendMode::Normal);
    // The numbers fit twice the long side over the short one: 2 * 300 / 100 = 6, enough to cover
    // the canvas. In the last check the width of 0 acts like 1, which gives 2 * 50 / 1 = 100 and
    // avoids a division by zero.
    EXPECT_EQ(fill.scale, 6.0f);
    EXPECT_EQ(fill.x, 0.5f);
    EXPECT_FALSE(fill.mask);
    EXPECT_TRUE(fill.edits.empty());
    EXPECT_EQ(out.layers[1], r.layers[0]);
    EXPECT_EQ(with_underlay(r, kBlackUnderlay, 0, 50).layers[0].scale, 100.0f);
}

TEST(Unmatte, AlphaAndColourFromTheTwoRenders) {
    // What plain white comes out as in the render over white, for each channel. It is the spread
    // between the two renders that means fully transparent.
    const std::array<float, 3> level{1, 1, 1};
    struct Case {
        std::array<float, 4> white, black;
        float alpha;
        std::array<float, 3> colour;
    };
    // The third case by hand: the spread is 0.75 - 0.25 = 0.5, so alpha is 1 - 0.5 = 0.5. The
    // black render divided by alpha gives 0.25 / 0.5 = 0.5, and sRGB encoding turns that into
    // 0.735. So the renders are linear and the result is encoded.
    const Case cases[] = {
        {{0.2f, 0.5f, 1, 1}, {0.2f, 0.5f, 1, 1}, 1, {0.4845292f, 0.7353570f, 1}},  // opaque: its own colour
        {{1, 1, 1, 1}, {0, 0, 0, 1}, 0, {0, 0, 0}},                                   // transparent
        {{0.75f, 0.75f, 0.75f, 1}, {0.25f, 0.25f, 0.25f, 1}, 0.5f, {0.7353570f, 0.7353570f, 0.7353570f}},
    };
    for (const Case& c : cases) {
        // A copy, because unmatte writes its result over the black render.
        std::vector<float> black(c.black.begin(), c.black.end());
        unmatte(c.white, black, level);
        EXPECT_NEAR(black[3], c.alpha, 1e-6f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(black[k], c.colour[k], 1e-5f);
    }
    // The white level divides the spread: white rendered as 0.5 halves the difference needed.
    std::vector<float> black = {0, 0, 0, 1};
    // The spread is 0.5 and so is the level: 0.5 / 0.5 = 1, which makes alpha 0. Against a level
    // of 1 the same pixel would come out half transparent.
    unmatte(std::vector<float>{0.5f, 0.5f, 0.5f, 1}, black, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(black[3], 0.0f);
}

// ---- on the GPU ----

void write_png(const fs::path& path, std::uint32_t w, std::uint32_t h, const std::array<float, 4>& colour,
               std::uint8_t bits = 8) {
    // Four floats for each pixel, the same colour throughout.
    std::vector<float> px;
    for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), colour.begin(), colour.end());
    ExportOptions o;
    o.format = ExportFormat::Png;
    o.bits = bits;
    ASSERT_TRUE(codecs::export_::encode_file(path, w, h, px, o, true));
}

// Gives each test a headless engine, a grey photo of kW x kH and a small red picture to place on
// it. Tests go through render(), which loads what the recipe names before rendering.
class PsdRender : public ::testing::Test {
protected:
    void SetUp() override {
        // Made here and not in a constructor, because it can fail and the assertion then stops the
        // test before it uses an engine that is not there.
        auto made = engine::Engine::new_headless();
        ASSERT_TRUE(made) << made.error().message();
        engine_.emplace(std::move(*made));
        write_png(dir_ / "photo.png", kW, kH, {0.4f, 0.4f, 0.4f, 1});
        write_png(dir_ / "red.png", 16, 16, {1, 0, 0, 1});
    }
    // The recipe's layers rendered at the photo's size, with the assets it names loaded.
    std::vector<PsdLayerRender> render(const Recipe& recipe, bool sixteen) {
        auto picture = codecs::decode_still(dir_ / "photo.png");
        EXPECT_TRUE(picture);
        engine::GpuAssetCache cache;
        // The renderer finds pictures in the cache, so the assets the recipe refers to have to be
        // loaded first. The cache is new for each call and starts without overlays.
        for (const auto& [kind, name] : engine::Engine::asset_refs(recipe).assets)
            EXPECT_TRUE(engine_->load_asset(assets_, kind, name, cache)) << name;
        const engine::RenderTarget source = engine_->upload_picture(*picture);
        auto layers = render_layers(*engine_, source, false, recipe, cache, kW, kH, ColorSpace::Srgb, sixteen);
        EXPECT_TRUE(layers) << layers.error();
        // The white and black underlays are needed during the render alone. The cache belongs to
        // the caller and must not keep them.
        EXPECT_FALSE(cache.overlays.contains(std::string(kWhiteUnderlay)));
        EXPECT_FALSE(cache.overlays.contains(std::string(kBlackUnderlay)));
        // An error is recorded above and gives an empty list here, so a test that expects no
        // layers still fails when the render did.
        return layers ? std::move(*layers) : std::vector<PsdLayerRender>{};
    }
    Recipe with_red_picture(float opacity) const {
        Recipe r;
        Layer l = layer("red", LayerKind::Image, true, opacity, BlendMode::Screen);
        l.asset = (dir_ / "red.png").string();
        l.scale = 0.5f;  // 24 x 24 in the middle: x 20..44, y 12..36
        r.layers.push_back(l);
        return r;
    }
    // Rows follow each other without padding, four floats a pixel: (32, 24) starts at (24 * 64 +
    // 32) * 4 = 6272. The pointer is good for as long as the layer's pixels are.
    static const float* at(const PsdLayerRender& l, std::uint32_t x, std::uint32_t y) {
        return l.pixels.data() + (std::size_t{y} * l.width + x) * 4;
    }

    // Declared first and therefore destroyed last, so the files are still there while the engine
    // and the assets go.
    TempDir dir_;
    std::optional<engine::Engine> engine_;
    codecs::assets::RenderAssets assets_;
};

TEST_F(PsdRender, PictureLayerIsTransparentOutsideThePlacedPicture) {
    const auto layers = render(with_red_picture(60), false);
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].name, "Background");
    EXPECT_EQ(layers[0].opacity, 100.0f);
    EXPECT_EQ(layers[1].name, "red");
    EXPECT_EQ(layers[1].opacity, 60.0f);
    EXPECT_EQ(layers[1].blend, 2);
    for (const auto& l : layers) {
        EXPECT_EQ(l.width, kW);
        EXPECT_EQ(l.height, kH);
        ASSERT_EQ(l.pixels.size(), std::size_t{kW} * kH * 4);
    }
    // The background: the photo everywhere, opaque.
    EXPECT_NEAR(at(layers[0], 32, 24)[0], 0.4f, 0.02f);
    EXPECT_EQ(at(layers[0], 32, 24)[3], 1.0f);
    // Alpha is 1 here although the layer's opacity is 60: the opacity is a property of the layer
    // and must not be in its pixels as well.
    const float* inside = at(layers[1], 32, 24);
    EXPECT_NEAR(inside[3], 1.0f, 0.02f);
    EXPECT_NEAR(inside[0], 1.0f, 0.02f);
    EXPECT_NEAR(inside[1], 0.0f, 0.02f);
    EXPECT_NEAR(inside[2], 0.0f, 0.02f);
    // Two points near opposite corners, one that misses the picture sideways and one that misses
    // it above, so a wrong extent in either direction shows.
    for (const auto& [x, y] : {std::pair{2u, 2u}, std::pair{60u, 45u}, std::pair{10u, 24u}, std::pair{32u, 5u}}) {
        EXPECT_EQ(at(layers[1], x, y)[3], 0.0f) << x << "," << y;
        EXPECT_EQ(at(layers[1], x, y)[0], 0.0f);
    }
}

TEST_F(PsdRender, PhotoLayerAlphaIsItsMaskValue) {
    Recipe r;
    Layer lit = layer("lit", LayerKind::Photo, true, 80, BlendMode::Normal);
    lit.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 1.0}})));
    r.layers.push_back(lit);
    const auto plain = render(r, true);
    ASSERT_EQ(plain.size(), 2u);
    // Starts at the first alpha value and goes from pixel to pixel. The assertion stops at the
    // first wrong one instead of reporting up to 3072.
    for (std::size_t i = 3; i < plain[1].pixels.size(); i += 4) ASSERT_EQ(plain[1].pixels[i], 1.0f);
    // The layer's own edit at full strength: brighter than the background everywhere.
    EXPECT_GT(at(plain[1], 10, 40)[0], at(plain[0], 10, 40)[0] + 0.1f);

    // Otherwise the same recipe, so a difference from the first render comes from the mask or the
    // bit depth.
    r.layers[0].mask = linear_mask();
    const auto masked = render(r, false);
    ASSERT_EQ(masked.size(), 2u);
    // Same colour, alpha from the mask: full at the top, none at the bottom.
    EXPECT_NEAR(at(masked[1], 10, 40)[0], at(plain[1], 10, 40)[0], 0.01f);
    EXPECT_GT(at(masked[1], 32, 1)[3], 0.9f);
    EXPECT_LT(at(masked[1], 32, kH - 1)[3], 0.1f);
    // Above any alpha value, so the first row passes; after that each sampled row may be at most
    // as opaque as the one before it.
    float previous = 2.0f;
    for (std::uint32_t y = 0; y < kH; y += 4) {
        const float a = at(masked[1], 32, y)[3];
        EXPECT_LE(a, previous + 1e-6f);
        previous = a;
    }
    EXPECT_NEAR(at(masked[1], 32, kH / 2)[3], 0.5f, 0.1f);
}

TEST_F(PsdRender, NoVisibleLayerGivesNoLayers) {
    // Opacity 0 with the layer enabled, then opacity 50 with it disabled: either one alone hides
    // the layer.
    Recipe r = with_red_picture(0);
    EXPECT_TRUE(render(r, false).empty());
    r.layers[0].opacity = 50;
    r.layers[0].enabled = false;
    EXPECT_TRUE(render(r, false).empty());
}

// ---- through the export renderer ----

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Adds the way through the export renderer to the fixture, with the same engine, assets and source
// files.
class LayeredExport : public PsdRender {
protected:
    std::expected<fs::path, std::string> export_(const fs::path& source, const Recipe& recipe, const fs::path& output,
                                                 const ExportOptions& options) {
        // Stays false for the whole call: these exports run to their end.
        std::atomic<bool> cancel{false};
        // Replacing is needed because the PSD test writes the same file name once for each bit
        // depth.
        return export_queue::render_photo_to_file(*engine_, source, recipe, output, options, ai::AiContext{}, assets_,
                                                  false, cancel, export_queue::Collision::Replace);
    }
};

TEST_F(LayeredExport, PsdCarriesTheBackgroundAndThePictureLayer) {
    Recipe r = with_red_picture(60);
    // Chosen for its characters outside ASCII: the Unicode name keeps them, while the byte name
    // has one underscore for each of them, not one for each of their bytes.
    r.layers[0].name = "Rote Fläche ✓";
    for (const std::uint8_t bits : {8, 16}) {
        SCOPED_TRACE(bits);
        ExportOptions o;
        o.format = ExportFormat::Psd;
        o.bits = bits;
        const fs::path out = dir_ / "layered.psd";
        auto written = export_(dir_ / "photo.png", r, out, o);
        ASSERT_TRUE(written) << written.error();
        const auto file = read_file(out);
        auto doc = testing::psd_file::parse(file);
        ASSERT_TRUE(doc) << doc.error();
        EXPECT_EQ(doc->depth, bits);
        // PSD keeps the layers of a 16-bit file in a block of its own, "Lr16", so the parser has
        // to find them there at that depth and not at 8 bits.
        EXPECT_EQ(doc->lr16, bits == 16);
        ASSERT_EQ(doc->layers.size(), 2u);
        EXPECT_EQ(doc->layers[0].unicode, u"Background");
        EXPECT_EQ(doc->layers[0].opacity, 255);
        EXPECT_EQ(doc->layers[0].key, "norm");
        EXPECT_EQ(doc->layers[1].unicode, u"Rote Fläche ✓");
        EXPECT_EQ(doc->layers[1].byte_name, "Rote Fl_che _");
        // 60 percent of 255 is 153.
        EXPECT_EQ(doc->layers[1].opacity, 153);
        EXPECT_EQ(doc->layers[1].key, "scrn");
        // Transparency channel of the picture layer: opaque in the middle, clear in the corner.
        const auto& alpha = doc->layers[1].data[0];
        // The index is scaled by the sample size. PSD stores the high byte first, so at 16 bits
        // the byte read is the upper half and the same limit of 250 serves both depths.
        const std::size_t bps = bits / 8;
        ASSERT_EQ(alpha.size(), std::size_t{kW} * kH * bps);
        EXPECT_GE(alpha[(24 * kW + 32) * bps], 250);
        EXPECT_EQ(alpha[(2 * kW + 2) * bps], 0);
        auto composite = codecs::psd_in::read_composite(file);
        ASSERT_TRUE(composite) << composite.error().message();
        EXPECT_EQ(composite->width, kW);
        // The flattened picture shows the red picture screened over the photo at 60 %.
        EXPECT_GT(composite->rgba[(24 * kW + 32) * 4], composite->rgba[(2 * kW + 2) * 4] + 0.2f);
    }
}

TEST_F(LayeredExport, WithoutVisibleLayersThePsdIsFlat) {
    ExportOptions o;
    o.format = ExportFormat::Psd;
    const fs::path out = dir_ / "flat.psd";
    ASSERT_TRUE(export_(dir_ / "photo.png", with_red_picture(0), out, o));
    auto doc = testing::psd_file::parse(read_file(out));
    ASSERT_TRUE(doc) << doc.error();
    // A length of 0 means that no layer section was written, not even one with the background
    // alone.
    EXPECT_EQ(doc->layer_section_length, 0u);
}

TEST_F(LayeredExport, HdrSourceToJpegCarriesAGainMapWhenAskedFor) {
    // A float TIFF with highlights above white: an HDR source.
    std::vector<float> px;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            // The left half is an ordinary shade, the right half lies three times above white.
            const float v = x < kW / 2 ? 0.2f : 3.0f;
            px.insert(px.end(), {v, v, v, 1.0f});
        }
    ExportOptions tiff;
    tiff.format = ExportFormat::Tiff;
    tiff.bits = 32;
    ASSERT_TRUE(codecs::export_::encode_file(dir_ / "hdr.tif", kW, kH, px, tiff, false));
    auto source = codecs::decode_still(dir_ / "hdr.tif");
    ASSERT_TRUE(source);
    // The rest depends on this: a source not recognised as HDR would get no gain map, whatever the
    // option says.
    ASSERT_TRUE(source->hdr);

    ExportOptions o;
    o.hdr_gain_map = true;
    auto with_map = export_(dir_ / "hdr.tif", Recipe{}, dir_ / "hdr.jpg", o);
    ASSERT_TRUE(with_map) << with_map.error();
    const auto file = read_file(dir_ / "hdr.jpg");
    // Gives the place of the map inside the JPEG as a start and a size in bytes.
    const auto found = codecs::gainmap::find_mpf_gain_map(file);
    ASSERT_TRUE(found);
    auto base = codecs::decode_still(dir_ / "hdr.jpg");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->width, kW);
    // A view into the bytes of the file, so that buffer has to stay alive until the map has been
    // written out.
    const std::span<const std::uint8_t> gain(file.data() + found->start, found->size);
    const auto gain_jpeg = dir_ / "gain.jpg";
    // Saved as a file of its own so that the normal decoder can open it, which also shows that the
    // range found is a complete JPEG.
    std::ofstream(gain_jpeg, std::ios::binary).write(reinterpret_cast<const char*>(gain.data()),
                                                     static_cast<std::streamsize>(gain.size()));
    auto map = codecs::decode_still(gain_jpeg);
    ASSERT_TRUE(map) << map.error().message();
    // The map has a quarter of the picture's width and height: 64 x 48 becomes 16 x 12.
    EXPECT_EQ(map->width, kW / 4);
    EXPECT_EQ(map->height, kH / 4);
    // The highlights on the right gain, the shadows on the left do not.
    EXPECT_GT(map->pixels[(6 * map->width + 14) * 4], map->pixels[(6 * map->width + 1) * 4] + 0.3f);

    // A map needs both the option and an HDR source, so each is now taken away in turn.
    o.hdr_gain_map = false;
    ASSERT_TRUE(export_(dir_ / "hdr.tif", Recipe{}, dir_ / "plain.jpg", o));
    EXPECT_FALSE(codecs::gainmap::find_mpf_gain_map(read_file(dir_ / "plain.jpg")));
    o.hdr_gain_map = true;  // an SDR source gives a plain JPEG
    ASSERT_TRUE(export_(dir_ / "photo.png", Recipe{}, dir_ / "sdr.jpg", o));
    EXPECT_FALSE(codecs::gainmap::find_mpf_gain_map(read_file(dir_ / "sdr.jpg")));
}

}  // namespace
}  // namespace vantorel::ui::psd_layers
