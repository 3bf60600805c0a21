/*
 * Checks the sizes the preview is rendered at and which look ends up in which texture or copy. The
 * first test covers the pure size functions; the others give an App a uniform picture as its
 * source, call render_preview and read the pixels back. One render can fill the main display
 * texture, a small copy that feeds the histogram, a copy of the unedited look kept per photo, and
 * the "before" texture for side by side. It does its work only when the source belongs to the open
 * photo and an engine exists; otherwise preview_dirty stays set.
 */
#include "vantorel/ui/app/preview.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/engine/histogram.hpp"

namespace vantorel::ui_test {
namespace {

namespace preview = ui::preview;
using preview::Size;

// An odd quarter swaps width and height. The crop is left, top, width and height as fractions of
// the picture: {0.25, 0, 0.5, 1} on 6000 x 4000 leaves 3000 x 4000.
Geometry turned(std::uint8_t quarter, std::array<float, 4> crop = {0, 0, 1, 1}) {
    Geometry g;
    g.quarter = quarter;
    g.crop = crop;
    return g;
}

TEST(PreviewSizes, CanvasHistogramAndUneditedCopies) {
    struct Case {
        std::uint32_t w, h;
        Geometry geometry;
        bool fitted;
        Size canvas, histogram;
    };
    // Fitted, the long side is at most 1800; otherwise it is at most 8192. The histogram's long
    // side is at most 256, and sizes are rounded but at least 1. So 6000 x 4000 fits as 1800 x
    // 1200, and 1200 * 256 / 1800 = 170.7 gives 171. Unfitted, 10000 x 2000 becomes 8192 x 1638.
    const Case cases[] = {
        {6000, 4000, {}, true, {1800, 1200}, {256, 171}},
        {6000, 4000, {}, false, {6000, 4000}, {256, 171}},
        {4000, 6000, turned(1), true, {1800, 1200}, {256, 171}},
        {4000, 6000, turned(3), false, {6000, 4000}, {256, 171}},
        {4000, 6000, turned(2), true, {1200, 1800}, {171, 256}},
        {10000, 2000, {}, false, {8192, 1638}, {256, 51}},
        {6000, 4000, turned(0, {0.25f, 0, 0.5f, 1}), true, {1350, 1800}, {192, 256}},
        {3, 5, turned(0, {0, 0, 0.5f, 0.1f}), true, {2, 1}, {2, 1}},
        {100, 100, turned(0, {0, 0, 0.001f, 0.001f}), true, {1, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " q" << int(c.geometry.quarter));
        const Size canvas = preview::canvas_size(c.w, c.h, c.geometry, c.fitted);
        EXPECT_EQ(canvas, c.canvas);
        EXPECT_EQ(preview::histogram_size(canvas), c.histogram);
    }
    struct Unedited {
        std::uint32_t w, h;
        Size copy;
    };
    // The long side is brought down to 256 first and then each side is raised to at least 16, even
    // if that changes the proportions. 1000 x 40 scales to 256 x 10 and becomes 256 x 16; an empty
    // picture gives 16 x 16.
    const Unedited unedited[] = {{6000, 4000, {256, 171}}, {2560, 1440, {256, 144}}, {256, 100, {256, 100}},
                                 {1000, 40, {256, 16}},    {40, 10, {40, 16}},       {10, 4, {16, 16}},
                                 {0, 0, {16, 16}},         {17, 300, {16, 256}}};
    for (const Unedited& u : unedited) EXPECT_EQ(preview::unedited_size(u.w, u.h), u.copy) << u.w << "x" << u.h;
}

// An App with a uniform picture of the given linear value as the source of photo `photo`, open.
struct PreviewRig {
    testing::UiHarness& harness;
    Library lib;
    // Stays null when the App cannot be made, so each test asserts it before use. Declared after
    // lib, it is destroyed while the library still exists.
    std::unique_ptr<ui::App> app;

    explicit PreviewRig(testing::UiHarness& h) : harness(h) {
        auto made = make_app(harness, lib.options());
        EXPECT_TRUE(made);
        if (made) app = std::move(*made);
    }

    void set_source(std::int64_t photo, std::uint32_t w, std::uint32_t h, float value) {
        codecs::Picture picture;
        picture.width = picture.source_width = w;
        picture.height = picture.source_height = h;
        picture.pixels.assign(std::size_t{w} * h * 4, value);
        // The assign above put the grey value into all four channels, so the alpha, at indices 3,
        // 7, 11 and so on, is set back to opaque.
        for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 1;
        // The upload has to come before the picture is moved into shown_picture below.
        app->source_texture = app->engine->upload_picture(picture);
        app->source_photo = photo;
        app->shown_picture.emplace(photo, std::make_shared<const codecs::Picture>(std::move(picture)));
    }

    void render() {
        // Marked dirty each time, so that a test which changes only a flag or the recipe still
        // gets a new picture.
        app->preview_dirty = true;
        app->render_preview(harness.gui().textures());
    }

    std::vector<std::uint8_t> display_pixels() {
        // The display texture exists only after a successful render, so call render first. A
        // failed read is reported and gives an empty vector.
        auto px = app->engine->read_texture(app->display_texture->texture, 4);
        EXPECT_TRUE(px);
        return px ? *px : std::vector<std::uint8_t>{};
    }
};

Recipe brighter() {
    Recipe r;
    json::Object light;
    light.insert_or_assign("exposure", 2.0);
    r.edits.push_back(Edit::new_("light", std::move(light)));
    return r;
}

TEST(PreviewRender, TexturesTakeTheFittedZoomedAndTurnedSizes) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    PreviewRig rig(harness);
    ASSERT_TRUE(rig.app);
    ui::App& a = *rig.app;
    struct Case {
        std::uint32_t w, h;
        std::uint8_t quarter;
        bool fit;
        Size display, histogram, unedited;
    };
    // The display takes the turned size but the unedited copy does not: 1000 x 2000 with one
    // quarter shows as 1800 x 900 while its copy is 128 x 256. The 40 x 10 picture shows that
    // fitting does not enlarge.
    const Case cases[] = {
        {2000, 1000, 0, true, {1800, 900}, {256, 128}, {256, 128}},
        {2000, 1000, 0, false, {2000, 1000}, {256, 128}, {256, 128}},
        {1000, 2000, 1, true, {1800, 900}, {256, 128}, {128, 256}},
        {40, 10, 0, true, {40, 10}, {40, 10}, {40, 16}},
    };
    std::int64_t photo = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " q" << int(c.quarter) << (c.fit ? " fitted" : " zoomed"));
        // Each case gets a photo id of its own, because the unedited copy is kept per photo and
        // would otherwise still have the previous case's size.
        a.open_photo_id = ++photo;
        rig.set_source(photo, c.w, c.h, 0.2f);
        a.recipe = Recipe();
        a.recipe.geometry.quarter = c.quarter;
        a.fit = c.fit;
        rig.render();
        ASSERT_TRUE(a.display_texture);
        EXPECT_FALSE(a.preview_dirty);
        EXPECT_EQ(a.display_texture->photo, photo);
        EXPECT_EQ(Size(a.display_texture->width, a.display_texture->height), c.display);
        EXPECT_EQ(Size(a.display_texture->texture.width, a.display_texture->texture.height), c.display);
        EXPECT_EQ(Size(a.preview_copies.preview_width, a.preview_copies.preview_height), c.histogram);
        EXPECT_EQ(a.preview_copies.preview_pixels.size(), std::size_t{c.histogram.first} * c.histogram.second * 4);
        EXPECT_EQ(a.preview_copies.unedited_photo, photo);
        EXPECT_EQ(Size(a.preview_copies.unedited_width, a.preview_copies.unedited_height), c.unedited);
        EXPECT_EQ(a.preview_copies.unedited_pixels.size(), std::size_t{c.unedited.first} * c.unedited.second * 4);
        EXPECT_EQ(a.histogram, engine::Histogram::from_rgba8(a.preview_copies.preview_pixels));
        EXPECT_NE(a.display_texture->id, nullptr);
        EXPECT_EQ(harness.gui().textures().find("preview-display"), a.display_texture->id);
    }
}

TEST(PreviewRender, BeforeFlagHoverPreviewAndSideBySide) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    PreviewRig rig(harness);
    ASSERT_TRUE(rig.app);
    ui::App& a = *rig.app;
    a.open_photo_id = 5;
    rig.set_source(5, 64, 32, 0.1f);
    a.recipe = brighter();
    rig.render();
    const std::vector<std::uint8_t> unedited = a.preview_copies.unedited_pixels;
    const std::vector<std::uint8_t> edited = rig.display_pixels();
    // The 64 x 32 source is small enough that the display, the histogram copy and the unedited
    // copy all keep its size, which is what lets this test compare their bytes directly.
    ASSERT_EQ(unedited.size(), 64u * 32 * 4);
    // If the two looks were equal, none of the comparisons below could tell them apart.
    ASSERT_NE(edited, unedited);
    EXPECT_EQ(a.preview_copies.preview_pixels, edited);
    const ImTextureID id = a.display_texture->id;

    // Backslash held: the unedited look in the main picture and the histogram; the recipe stays.
    a.backslash_held = true;
    rig.render();
    EXPECT_EQ(rig.display_pixels(), unedited);
    EXPECT_EQ(a.preview_copies.preview_pixels, unedited);
    EXPECT_EQ(a.histogram, engine::Histogram::from_rgba8(unedited));
    EXPECT_EQ(a.recipe.edits.size(), 1u);
    EXPECT_EQ(a.display_texture->id, id);  // the registration is updated in place
    a.backslash_held = false;
    rig.render();
    EXPECT_EQ(rig.display_pixels(), edited);

    // A hover preview changes the main picture only; the histogram follows the open recipe.
    a.recipe = Recipe();
    a.preset_preview = ui::PresetPreview{"hover", "Brighter", brighter()};
    rig.render();
    EXPECT_EQ(rig.display_pixels(), edited);
    EXPECT_EQ(a.preview_copies.preview_pixels, unedited);
    a.preset_preview.reset();

    // Side by side: the before texture holds the unedited look, except while "Before" is on.
    a.recipe = brighter();
    a.compare_mode = ui::CompareMode::Side;
    // With "Before" on, the main picture already shows the unedited look, so no second texture is
    // made even in side by side.
    a.before_toggle = true;
    rig.render();
    EXPECT_FALSE(a.before_texture);
    a.before_toggle = false;
    rig.render();
    ASSERT_TRUE(a.before_texture);
    auto before = a.engine->read_texture(a.before_texture->texture, 4);
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, unedited);
    EXPECT_EQ(rig.display_pixels(), edited);
    EXPECT_EQ(harness.gui().textures().find("preview-before"), a.before_texture->id);
}

TEST(PreviewRender, OnlyTheOpenPhotosSourceRendersAndTheUneditedCopyOncePerPhoto) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    PreviewRig rig(harness);
    ASSERT_TRUE(rig.app);
    ui::App& a = *rig.app;
    // The source still shows photo 1 while photo 2 is open: nothing renders, the flag stays.
    a.open_photo_id = 2;
    rig.set_source(1, 32, 32, 0.3f);
    rig.render();
    EXPECT_FALSE(a.display_texture);
    EXPECT_TRUE(a.preview_dirty);
    EXPECT_FALSE(a.preview_copies.unedited_photo);
    // Without an engine nothing renders either.
    a.open_photo_id = 1;
    std::optional<engine::Engine> engine = std::move(a.engine);
    // Moving from an optional leaves it holding a moved-from value, so it must be reset to count
    // as empty.
    a.engine.reset();
    // Called directly rather than through the rig, since the flag is still set from the render
    // that did nothing.
    rig.app->render_preview(harness.gui().textures());
    EXPECT_TRUE(a.preview_dirty);
    a.engine = std::move(engine);

    rig.render();
    ASSERT_TRUE(a.display_texture);
    EXPECT_EQ(a.preview_copies.unedited_photo, 1);
    const auto first = a.preview_copies.unedited_pixels;
    // A new picture of the same photo keeps the copy; another photo's picture replaces it.
    rig.set_source(1, 32, 32, 0.8f);
    rig.render();
    EXPECT_EQ(a.preview_copies.unedited_pixels, first);
    a.open_photo_id = 3;
    rig.set_source(3, 32, 32, 0.8f);
    rig.render();
    EXPECT_EQ(a.preview_copies.unedited_photo, 3);
    // Photo 3 has the same 0.8 picture that photo 1 was just given, so the difference comes from
    // the copy being made anew for the new id.
    EXPECT_NE(a.preview_copies.unedited_pixels, first);
    EXPECT_EQ(a.preview_copies.unedited_source_flag, 0);
}

}  // namespace
}  // namespace vantorel::ui_test
