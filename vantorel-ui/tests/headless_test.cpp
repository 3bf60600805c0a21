/*
 * Exercises the headless screenshot path: the loop that draws until the view has settled, the
 * check that decides when it has, and small helpers for the pixel read-back and for quoting text.
 * The first two tests run the whole loop through `render_ui` and look at the frame, the time and
 * the file. The table test writes App fields by hand and asks `view_ready` without drawing a
 * frame. The broken photo test goes through a real load, with `drain_until` waiting for its
 * outcome. The last three need neither a window nor an App.
 */
#include "vantorel/ui/app/headless.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <fstream>
#include <vector>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/codecs/decode/open.hpp"

namespace vantorel::ui_test {
namespace {

using ui::ViewMode;
namespace headless = ui::headless;

// No picture is added, so there is no thumbnail to wait for, and the capture comes at frame 5, far
// below the loop's bound. The `out` folder is not made by the test, while the PNG is expected to
// exist in it afterwards.
TEST(Headless, ReadyViewIsCapturedAtFrameFive) {
    Library lib;
    auto o = lib.options();
    o.screenshot = lib.dir / "out" / "shot.png";
    auto shot = headless::render_ui(o, *o.screenshot, 320, 200);
    // The error is a variant. Its text is printed when it holds a string; another alternative is
    // reported just as "catalog".
    ASSERT_TRUE(shot) << (std::holds_alternative<std::string>(shot.error()) ? std::get<std::string>(shot.error()) : "catalog");
    EXPECT_EQ(shot->frame, 5u);
    EXPECT_TRUE(std::filesystem::is_regular_file(*o.screenshot));
}

TEST(Headless, LibraryWhoseThumbnailsNeverArriveIsCapturedAtTheLoopsBound) {
    Library lib;
    lib.add_jpegs({"a.jpg"});
    auto o = lib.options();
    o.screenshot = lib.dir / "shot.png";
    // The grid asks for the thumbnail; its decode is held until the screenshot is written, so the
    // thumbnail stays in flight for the whole loop (the App's pool waits for it on the way out).
    std::atomic<int> decodes{0};
    // A copy of the path, made before the loop starts, which the decode function polls to learn
    // that the screenshot is on disk.
    const std::filesystem::path written = *o.screenshot;
    auto shot = headless::render_ui(o, *o.screenshot, 320, 200,
                                    [&](const std::filesystem::path&) -> std::expected<codecs::Rgba8Image, std::string> {
                                        ++decodes;
                                        // At most 6000 waits of 10 ms, about 60 s. That outlasts
                                        // the loop's own limit of 20 s, yet a screenshot that is
                                        // never written ends in failed expectations and not in a
                                        // hang.
                                        for (int i = 0; i < 6000 && !std::filesystem::exists(written); ++i)
                                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                        return std::unexpected(std::string("held"));
                                    });
    ASSERT_TRUE(shot);
    // One decode over the whole loop: a thumbnail in flight is not asked for again by the frames
    // that follow.
    EXPECT_EQ(decodes.load(), 1);
    // 400 frames with 16 ms between them, unless 20 s pass first.
    EXPECT_TRUE(shot->frame == headless::kMaxFrames - 1 || shot->seconds > headless::kTimeLimit) << shot->frame;
    // 400 frames have 399 gaps, so at least 399 * 0.016 = 6.384 s. The bound also holds when the
    // loop stops at its time limit, which is longer.
    EXPECT_GE(shot->seconds, 399 * 0.016);
    EXPECT_TRUE(std::filesystem::is_regular_file(*o.screenshot));
}

TEST(Headless, ReadinessByView) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    // One row is one complete App state. `view` is a raw byte so that the table can also hold 7,
    // and `thumbnails` is the number of leading photos, from id 1 up, that have a texture.
    struct Case {
        const char* name;
        std::uint8_t view;
        std::size_t photos, thumbnails;
        bool thumb_in_flight;
        std::optional<std::int64_t> open;
        std::optional<std::int64_t> display;  // the photo the display texture shows
        bool dirty;
        bool ai_in_flight;
        std::optional<std::int64_t> failed;
        bool ready;
    };
    // The rows sit on both sides of each threshold. The library needs a thumbnail for all its
    // photos up to 12: 3 of 3 or 12 of 500 pass, 2 of 3 or 11 of 500 do not. Merge stops at 5 and
    // the edit view's filmstrip at 8. In the library and edit views a thumbnail in flight blocks
    // readiness even if enough are there; the welcome view ignores it.
    const Case cases[] = {
        // name, view, photos, thumbnails, thumbnail in flight, open, display, dirty, AI in flight, failed, ready
        {"library of 3 with 3 thumbnails", 1, 3, 3, false, std::nullopt, std::nullopt, false, false, std::nullopt, true},
        {"library of 3 with 2 thumbnails", 1, 3, 2, false, std::nullopt, std::nullopt, false, false, std::nullopt, false},
        {"library of 3, one more in flight", 1, 3, 3, true, std::nullopt, std::nullopt, false, false, std::nullopt, false},
        {"library of 500 with 11", 1, 500, 11, false, std::nullopt, std::nullopt, false, false, std::nullopt, false},
        {"library of 500 with 12", 1, 500, 12, false, std::nullopt, std::nullopt, false, false, std::nullopt, true},
        {"empty library", 1, 0, 0, false, std::nullopt, std::nullopt, false, false, std::nullopt, true},
        {"merge of 500 with 4", 4, 500, 4, false, std::nullopt, std::nullopt, false, false, std::nullopt, false},
        {"merge of 500 with 5", 4, 500, 5, false, std::nullopt, std::nullopt, false, false, std::nullopt, true},
        {"edit, no photo open", 2, 0, 0, false, std::nullopt, std::nullopt, false, false, std::nullopt, true},
        {"edit, preview not rendered yet", 2, 1, 0, false, 1, std::nullopt, false, false, std::nullopt, false},
        {"edit, preview of another photo", 2, 1, 0, false, 1, 2, false, false, std::nullopt, false},
        {"edit, preview dirty", 2, 1, 0, false, 1, 1, true, false, std::nullopt, false},
        {"edit, preview rendered", 2, 1, 1, false, 1, 1, false, false, std::nullopt, true},
        {"edit, preview rendered, the filmstrip's thumbnail missing", 2, 1, 0, false, 1, 1, false, false, std::nullopt, false},
        {"edit of 500, preview rendered, 8 thumbnails", 2, 500, 8, false, 1, 1, false, false, std::nullopt, true},
        {"edit of 500, preview rendered, 7 thumbnails", 2, 500, 7, false, 1, 1, false, false, std::nullopt, false},
        {"edit, AI plane in flight", 2, 1, 0, false, 1, 1, false, true, std::nullopt, false},
        {"edit, thumbnail in flight", 2, 1, 0, true, 1, 1, false, false, std::nullopt, false},
        {"edit, decode failed", 2, 1, 0, false, 1, std::nullopt, false, false, 1, true},
        {"edit, another photo's decode failed", 2, 1, 0, false, 1, std::nullopt, false, false, 2, false},
        {"welcome", 0, 500, 0, true, std::nullopt, std::nullopt, false, false, std::nullopt, true},
        // Compare waits for its panes' previews (its own tests); never drawn here, it is not ready.
        {"compare, not drawn yet", 3, 500, 0, false, std::nullopt, std::nullopt, false, false, std::nullopt, false},
        {"people", 5, 500, 0, false, std::nullopt, std::nullopt, false, false, std::nullopt, true},
        // Duplicates waits for its scan and its cards' thumbnails (its own tests); never drawn here, it
        // has not scanned and is not ready.
        {"duplicates, not scanned yet", 6, 500, 0, false, std::nullopt, std::nullopt, false, false, std::nullopt, false},
        {"view byte 7", 7, 500, 0, false, std::nullopt, std::nullopt, false, false, std::nullopt, true},
    };
    auto app = make_app(harness, lib.options());
    ASSERT_TRUE(app);
    ui::App& a = **app;
    const std::vector<std::uint8_t> black{0, 0, 0, 255};
    // One App serves all rows, so each field that a row describes is set or cleared here. A field
    // left over from the row before would decide the next result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.view = static_cast<ViewMode>(c.view);
        a.photos.assign(c.photos, catalog::PhotoRecord{});
        // Ids count from 1, matching the texture keys below and the open photo 1 in the edit rows.
        for (std::size_t i = 0; i < c.photos; ++i) a.photos[i].id = static_cast<std::int64_t>(i + 1);
        a.thumb_cache.textures.clear();
        // The texture handles are just the numbers 1, 2, 3 and so on. No frame is drawn in this
        // loop, so nothing tries to show them.
        for (std::size_t i = 0; i < c.thumbnails; ++i)
            a.thumb_cache.textures.emplace(static_cast<std::int64_t>(i + 1), reinterpret_cast<ImTextureID>(i + 1));
        a.thumb_cache.in_flight.clear();
        // 999 is beyond the largest list of 500 photos: a thumbnail in flight counts even when its
        // photo is not listed.
        if (c.thumb_in_flight) a.thumb_cache.in_flight.insert(999);
        a.open_photo_id = c.open;
        a.display_texture.reset();
        // The third member is the photo id that must equal the open photo. With 2 here and photo 1
        // open, the preview does not count.
        if (c.display) a.display_texture = ui::ShownTexture{a.engine->upload_rgba8(1, 1, black), nullptr, *c.display, 1, 1};
        a.preview_dirty = c.dirty;
        a.ai_in_flight.clear();
        if (c.ai_in_flight) a.ai_in_flight.insert(AiTarget::Sky);
        // A failure settles the edit view when it belongs to the open photo: 1 with photo 1 open
        // is ready, 2 is not.
        a.load_failed_photo = c.failed;
        EXPECT_EQ(headless::view_ready(a), c.ready);
    }
}

TEST(Headless, FailedDecodeOfTheOpenPhotoSettlesTheEditView) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    const std::filesystem::path bad = lib.photos / "broken.jpg";
    // The bytes begin with a JPEG's signature, but no image data follows. The temporary stream
    // closes at the end of the statement, so the file is complete before its path is resolved and
    // the App opens it.
    std::ofstream(bad, std::ios::binary) << "\xFF\xD8\xFF this is not a JPEG";
    auto o = lib.options();
    o.files = {std::filesystem::canonical(bad)};
    o.view = ViewMode::Edit;
    auto app = make_app(harness, o);
    ASSERT_TRUE(app);
    ui::App& a = **app;
    ASSERT_TRUE(a.open_photo_id);
    // The decode has given no answer yet: there is neither a preview nor a recorded failure.
    EXPECT_FALSE(headless::view_ready(a));
    ASSERT_TRUE(drain_until(a, harness.gui(), [&] { return a.load_failed_photo.has_value(); }));
    EXPECT_EQ(a.load_failed_photo, a.open_photo_id);
    EXPECT_TRUE(headless::view_ready(a));
    // Decodes the same file directly to obtain the expected error, so the status text is compared
    // with the codec's own message and not with a fixed wording.
    const auto decoded = codecs::open_picture(bad, 2560);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(a.status_text, "The photo could not be opened: " + decoded.error().message());
    EXPECT_EQ(a.busy_text, "");
    // Decoding it again waits for that decode's answer.
    a.load_current_photo();
    // A new load forgets the old failure at once, before its own answer arrives. Otherwise the
    // view would count as ready on an outdated result.
    EXPECT_FALSE(a.load_failed_photo);
    EXPECT_FALSE(headless::view_ready(a));
    ASSERT_TRUE(drain_until(a, harness.gui(), [&] { return a.load_failed_photo.has_value(); }));
}

TEST(Headless, PaddedRowsAreCopiedUprightWithoutPadding) {
    // A row takes 4 bytes a pixel, rounded up to a multiple of 256: 1440 * 4 = 5760 becomes 5888,
    // 64 * 4 = 256 stays, and 65 * 4 = 260 becomes 512.
    EXPECT_EQ(ui::gui::padded_row_bytes(1440), 5888u);
    EXPECT_EQ(ui::gui::padded_row_bytes(64), 256u);
    EXPECT_EQ(ui::gui::padded_row_bytes(65), 512u);
    EXPECT_EQ(ui::gui::padded_row_bytes(1), 256u);
    // 3 x 2 pixels in rows of 256 bytes, padding filled with 0xEE; buffer row 0 is the bottom row.
    const std::uint32_t padded = 256;
    std::vector<std::byte> mapped(padded * 2, std::byte{0xEE});
    // Buffer row 0 holds the bytes 0 to 11 and row 1 the bytes 100 to 111, so a swapped row or a
    // copied padding byte shows in the result.
    for (std::uint32_t row = 0; row < 2; ++row)
        for (std::uint32_t i = 0; i < 12; ++i) mapped[row * padded + i] = std::byte(row * 100 + i);
    const codecs::Rgba8Image image = ui::gui::upright_rows(mapped, 3, 2, padded);
    // Row 1 comes first because the buffer starts at the bottom. The result is 24 bytes, 12 for
    // each row, without a 0xEE among them.
    std::vector<std::uint8_t> expected;
    for (std::uint32_t i = 0; i < 12; ++i) expected.push_back(static_cast<std::uint8_t>(100 + i));
    for (std::uint32_t i = 0; i < 12; ++i) expected.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.pixels, expected);
}

TEST(Headless, ReadbackCallbackSendsOnceAndDropsItsSender) {
    auto [tx, rx] = ui::channel<gpu::MapStatus>();
    std::optional<ui::Sender<gpu::MapStatus>> sender(std::move(tx));
    headless::readback_callback(sender, gpu::MapStatus::Aborted);
    EXPECT_FALSE(sender);
    // The first call emptied the optional, so this one finds no sender and must do nothing. The
    // receiver then gets Aborted and no second status.
    headless::readback_callback(sender, gpu::MapStatus::Success);
    EXPECT_EQ(rx.try_recv(), gpu::MapStatus::Aborted);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Headless, DebugQuotedEscapes) {
    // Quotes, the backslash and the newline each become a two-character escape, and the whole text
    // is put in quotes.
    EXPECT_EQ(headless::debug_quoted("save PNG: a \"b\" c\\d\n"), "\"save PNG: a \\\"b\\\" c\\\\d\\n\"");
}

}  // namespace
}  // namespace vantorel::ui_test
