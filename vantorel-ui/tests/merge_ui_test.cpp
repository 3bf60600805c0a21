/*
 * Tests the photo merge feature from its helper functions up to the drawn view. Fixture functions
 * write synthetic brackets, focus halves and panorama shots to a temporary library. MergeApp opens
 * an App over that library, imports the files, starts a merge and runs harness frames until the
 * background job's result has been applied. Pure helpers such as decode_cap and preview_rect are
 * checked with tables of inputs and expected values. MergeView adds window lookup, pointer probing
 * and pixel reads, so the view tests can find controls by hovering and compare colours with the
 * palette. Pixel checks need the pointer at rest and a frame drawn after the last change.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include "../../vantorel-merge/tests/pano_scene.hpp"
#include "library_undo_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/views/merge/merge_ui.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
using ui::merge_ui::MergeMode;

// ---- Fixtures ----

float srgb(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; }

// A display-encoded picture written as a file of its extension's format (JPEG at quality 100).
void write_display(const fs::path& path, std::uint32_t w, std::uint32_t h, const std::vector<float>& pixels) {
    // The extension .png switches the format; any other extension keeps the default of
    // ExportOptions. ASSERT_TRUE ends just this function when encoding fails, so the calling test
    // carries on and will usually stop at its import or at a later check.
    ExportOptions options;
    options.quality = 100;
    if (path.extension() == ".png") options.format = ExportFormat::Png;
    ASSERT_TRUE(codecs::export_::encode_file(path, w, h, pixels, options, true));
}

// One frame of an exposure bracket: a texture whose linear values reach 2.45, times `exposure`,
// clipped at white and shifted right by dx pixels.
void write_bracket(const fs::path& path, std::uint32_t w, std::uint32_t h, float exposure, float dx) {
    // Each frame builds its texture from the same argument, so the frames of a bracket differ just
    // in exposure and shift. Alignment and merging depend on that shared content.
    const merge_test::Texture texture(7);
    // The buffer starts at 1 in all four channels and the loop below writes three of them, which
    // leaves alpha opaque.
    std::vector<float> pixels(std::size_t{w} * h * 4, 1.0f);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Sampling at x - dx moves the content to the right: with dx = 2, the value at column
            // 0 of the unshifted frame appears at column 2. The exposure is applied to the linear
            // value and clipped before srgb() encodes it, as a camera's sensor would clip.
            const float v = 0.05f + 2.4f * texture(static_cast<float>(x) - dx, static_cast<float>(y));
            for (int c = 0; c < 3; ++c) pixels[(std::size_t{y} * w + x) * 4 + c] = srgb(std::min(1.0f, exposure * v));
        }
    write_display(path, w, h, pixels);
}

// Three brackets br1.jpg, br2.jpg and br3.jpg at ×0.25, ×1 and ×4, shifted a few pixels.
void write_brackets(const fs::path& folder, std::uint32_t w, std::uint32_t h) {
    // At ×0.25 the brightest value 2.45 is stored as 0.6125, so br1 keeps the highlights. At ×1
    // everything above 1 clips, and at ×4 everything above 0.25 does. The HDR test needs this
    // split, because its brightness check can be met just with what br1 recorded.
    write_bracket(folder / "br1.jpg", w, h, 0.25f, 2);
    write_bracket(folder / "br2.jpg", w, h, 1.0f, 0);
    write_bracket(folder / "br3.jpg", w, h, 4.0f, -1);
}

// Stores a picture through its 8-bit form: to_rgba8 gives the bytes, division by 255 brings them
// to the 0 to 1 range, and write_display encodes them without another srgb() call. The file
// therefore holds at most 256 levels per channel, even as a PNG.
void write_picture(const fs::path& path, const codecs::Picture& p) {
    const std::vector<std::uint8_t> bytes = p.to_rgba8();
    std::vector<float> display(bytes.begin(), bytes.end());
    for (float& v : display) v /= 255.0f;
    write_display(path, p.width, p.height, display);
}

// A PNG whose header claims 100000 × 100000 pixels (with a valid CRC), over the decode budget.
void write_huge_png(const fs::path& path) {
    // Starts from a real 2 × 2 PNG so that the signature and the chunk layout are valid, then
    // patches the header in memory. The pixel data is left as it was, so a reader has to judge the
    // size from the header alone.
    write_picture(path, merge_test::grey_picture(2, 2, [](float, float) { return 0.5f; }));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    // The same path is written again below, so the reading stream is closed first.
    in.close();
    const auto put_be32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // In a PNG the 8-byte signature is followed by the header chunk's length at 8, its type at 12,
    // the width at 16, the height at 20 and the checksum at 29. Numbers are big-endian: 100000
    // becomes the bytes 00 01 86 A0.
    put_be32(16, 100000);
    put_be32(20, 100000);
    std::uint32_t crc = 0xFFFFFFFFu;
    // The checksum covers the chunk's type and its 13 data bytes, offsets 12 to 28, but not the
    // length before them. It has to be computed after the two sizes are patched, or a decoder
    // would reject the file for a bad checksum instead of for its size.
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        // One bit at a time: 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put_be32(29, ~crc);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
}

// The fields start at zero and read_tiff returns them untouched when the file does not open. A
// test that expects a real width or bit depth then fails at its comparison instead of crashing.
struct TiffInfo {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, format = 0, samples = 0;
    std::vector<std::uint16_t> first_row16;  // 16-bit files only
};

TiffInfo read_tiff(const fs::path& path) {
    TiffInfo info;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return info;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &info.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &info.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &info.bits);
    // The defaulted getter reports unsigned integer when a file carries no sample format tag. The
    // plain getter would leave the field at 0 there.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &info.format);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &info.samples);
    if (info.bits == 16) {
        // The scanline size is in bytes, so half of it is the number of 16-bit samples in a row:
        // 120 pixels of three samples take 720 bytes and give 360 entries. A failed read empties
        // the vector, which callers notice by its size.
        info.first_row16.resize(TIFFScanlineSize(tif) / 2);
        if (TIFFReadScanline(tif, info.first_row16.data(), 0, 0) < 0) info.first_row16.clear();
    }
    TIFFClose(tif);
    return info;
}

// Names in a folder that start with a dot: temporary files left behind.
std::vector<std::string> hidden_files(const fs::path& folder) {
    // Looks at the folder itself and not into subfolders. Tests compare the result with an empty
    // list after a merge, whether it succeeded or failed.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
    return names;
}

// An App in the Merge view whose harness frames run App::ui_frame, over photos the test writes.
struct MergeApp {
    // The order of the members matters: folder is taken from lib, and members are destroyed in
    // reverse, so the app is gone before the library it has open.
    Library lib;
    fs::path folder;
    std::unique_ptr<ui::App> app;

    // The folder is made canonical so that symbolic links in the temporary path are resolved.
    // listed() compares paths as plain strings, so two spellings of one folder would count as
    // different files.
    explicit MergeApp(testing::UiHarness& harness) : folder(fs::canonical(lib.photos)) {
        auto o = lib.options();
        o.view = ui::ViewMode::Merge;
        auto made = make_app(harness, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
        // The frame body captures this. The object must therefore stay at its address, and the
        // harness must draw no frame after it is destroyed unless another body has been set. A
        // later MergeApp on the same harness puts its own body in place.
        harness.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {true}); });
    }

    // Imports files already written in the folder and selects them (the selection replaced).
    std::vector<std::int64_t> add(const std::vector<std::string>& names) {
        // The import writes to the catalog, and reload_photos then brings the new rows into the
        // app's list. Photos from earlier calls stay listed but lose their selection: adding br1
        // and then br2 and br3 leaves two selected, not three. A failed import leaves the
        // selection empty and returns no ids.
        std::vector<fs::path> paths;
        for (const std::string& n : names) paths.push_back(folder / n);
        auto report = catalog::import::import_files(app->catalog, paths);
        EXPECT_TRUE(report);
        app->reload_photos();
        app->selection.clear();
        if (report)
            for (std::int64_t id : report->added) app->selection.insert(id);
        return report ? report->added : std::vector<std::int64_t>{};
    }
    std::vector<std::int64_t> add_jpegs(const std::vector<std::string>& names) {
        // These files come out as 32 × 24 frames, a size that the expected summaries of several
        // merges below spell out.
        for (const std::string& n : names) write_jpeg(folder / n);
        return add(names);
    }
    // Counts the rows in the database itself, whereas listed() looks at the app's loaded list.
    // Together they show that a result reached both the catalog and the screen.
    std::int64_t photo_rows() const { return count_rows(lib.catalog, "SELECT COUNT(*) FROM photo"); }
    bool listed(const fs::path& path) const {
        return std::ranges::any_of(app->photos, [&](const catalog::PhotoRecord& p) { return p.path == path.string(); });
    }

    // Runs frames until the merge's message has been applied (at most two minutes).
    bool finish(testing::UiHarness& harness) {
        // The app leaves its running state while a frame is being drawn, so waiting without frames
        // would never end. The short sleep gives the worker threads processor time. When no merge
        // is running the loop is skipped and the result is true, so a test that needs a started
        // merge has to check merge_running itself.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (app->merge_running && std::chrono::steady_clock::now() < end) {
            harness.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return !app->merge_running;
    }
};

// ---- Pure parts ----

TEST(MergeModes, MostPhotosAndKindWords) {
    // The words are also what merge_output_path puts behind the photo's name, as in
    // IMG_0042-Pano.tif, so changing one renames the files that merges write.
    struct Case {
        MergeMode mode;
        std::size_t most;
        std::string_view word;
    };
    for (const Case& c : {Case{MergeMode::Hdr, 10, "HDR"}, Case{MergeMode::Panorama, 60, "Pano"},
                          Case{MergeMode::Focus, 100, "Focus"}}) {
        EXPECT_EQ(ui::merge_ui::max_photos(c.mode), c.most) << c.word;
        EXPECT_EQ(ui::merge_ui::kind_word(c.mode), c.word);
    }
}

TEST(MergeDecodeCap, AllFramesTogetherStayWithinTheBudget) {
    // The expected caps fit a budget of 125,000,000 pixels shared by the frames: the long side
    // times the square root of budget over total, rounded down. Three frames of 8000 × 6000 hold
    // 144,000,000 pixels, and 8000 × √(125/144) = 7453.6 gives 7453. An empty result means that
    // decoding runs at full size.
    struct Case {
        std::size_t count;
        std::uint32_t width, height;
        std::optional<std::uint32_t> cap;
    };
    const Case cases[] = {
        {2, 8000, 6000, std::nullopt},  // 96,000,000 pixels: full size
        {3, 8000, 6000, 7453},
        {10, 6000, 4000, 4330},
        {60, 6000, 4000, 1767},
        {10, 4000, 6000, 4330},           // the long side is capped, whichever it is
        {100, 0, 2000000, 1581138},       // a width of 0 counts as 1
        {3, 0, 0, std::nullopt},
        {1000, 4000, 4000, 512},          // never below 512
        {2, 1024, 768, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::merge_ui::decode_cap(c.count, c.width, c.height), c.cap)
            << c.count << " of " << c.width << " x " << c.height;
}

TEST(MergeFocusRadius, ScaledFromASixThousandPixelFrameAndRoundedHalfAway) {
    // The radius is blend × width / 6000: 16 at a width of 3000 gives 8. Converting NaN, a
    // negative number or infinity from float to an unsigned integer is undefined in C++, so the
    // last rows pin down explicit handling: 1 for NaN and for negative values, and the largest
    // integer for infinity.
    struct Case {
        std::uint32_t width;
        float blend;
        std::uint64_t radius;
    };
    const Case cases[] = {
        {3000, 16, 8},
        {1000, 4, 1},  // 0.667 rounds to 1
        {6000, 48, 48},
        {1000, 15, 3},  // 2.5 rounds away from zero
        {1000, 14, 2},  // 2.33
        {500, 4, 1},    // 0.33 rounds to 0: at least 1
        {0, 16, 1},
        {3000, -20, 1},
        {3000, std::numeric_limits<float>::quiet_NaN(), 1},
        {3000, std::numeric_limits<float>::infinity(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::merge_ui::focus_radius(c.width, c.blend), c.radius) << c.width << " " << c.blend;
}

TEST(MergeOutputPath, TheFirstFreeNameBesideTheFirstPhoto) {
    testing::TempDir dir;
    // The photo itself is never created here. The function needs just its path, and looks on disk
    // for the names it might hand out.
    const fs::path first = dir / "IMG_0042.CR3";
    using ui::merge_ui::merge_output_path;
    EXPECT_EQ(merge_output_path(first, MergeMode::Hdr), dir / "IMG_0042-HDR.tif");
    // The first name has no number and the next ones count from 2. What the existing file contains
    // does not matter, nor that it is no TIFF at all.
    std::ofstream(dir / "IMG_0042-HDR.tif") << "taken";
    EXPECT_EQ(merge_output_path(first, MergeMode::Hdr), dir / "IMG_0042-HDR-2.tif");
    fs::create_directory(dir / "IMG_0042-HDR-2.tif");  // a folder takes the name too
    EXPECT_EQ(merge_output_path(first, MergeMode::Hdr), dir / "IMG_0042-HDR-3.tif");
    // A check that follows links would report this name as free, because the link's target does
    // not exist. Writing there would then go through the link, so the link itself has to count as
    // taken.
    fs::create_symlink(dir / "nothing", dir / "IMG_0042-Focus.tif");  // so does a dangling link
    EXPECT_EQ(merge_output_path(first, MergeMode::Focus), dir / "IMG_0042-Focus-2.tif");
    EXPECT_EQ(merge_output_path(first, MergeMode::Panorama), dir / "IMG_0042-Pano.tif");

    // A leading dot belongs to the name and starts no extension, so .hidden is kept whole, and
    // a.b.jpg loses just its last part. A name that cannot be used as text falls back to Merge.
    // For lone.jpg the folder becomes ".", and since paths compare by their parts, ./lone-Pano.tif
    // is not equal to lone-Pano.tif.
    struct Case {
        fs::path first;
        MergeMode mode;
        fs::path expected;
    };
    const Case cases[] = {
        {dir / ".hidden", MergeMode::Hdr, dir / ".hidden-HDR.tif"},
        {dir / "a.b.jpg", MergeMode::Focus, dir / "a.b-Focus.tif"},
        {dir / "noext", MergeMode::Panorama, dir / "noext-Pano.tif"},
        {dir / "\xff\xfe.jpg", MergeMode::Hdr, dir / "Merge-HDR.tif"},  // not UTF-8
        {dir.path() / "", MergeMode::Hdr, dir / "Merge-HDR.tif"},     // no file name
        {"lone.jpg", MergeMode::Panorama, fs::path(".") / "lone-Pano.tif"},
    };
    for (const Case& c : cases) EXPECT_EQ(merge_output_path(c.first, c.mode), c.expected) << c.first;
    // Nothing was created by asking.
    EXPECT_FALSE(fs::exists(dir / "IMG_0042-Pano.tif"));
}

TEST(MergeExportOptions, SixteenBitSrgbUnlessHdr) {
    codecs::Picture picture;
    // Three RGBA pixels chosen to reach each branch of the encoding: 0.002 lies on the linear part
    // (12.92 × 0.002 = 0.02584), 0.0031308 on the joint, 1.5 and 3.5 above white and -0.2 below
    // black. The alphas 0.25, 1 and 0.5 must come through unencoded.
    picture.width = picture.source_width = 3;
    picture.height = picture.source_height = 1;
    picture.pixels = {0.0f, 0.002f, 0.5f, 0.25f, 1.5f, -0.2f, 0.0031308f, 1.0f, 1.0f, 0.18f, 3.5f, 0.5f};
    ExportOptions expected;
    expected.format = ExportFormat::Tiff;
    // The expected colour space is Rec.2020 for both depths. What changes with the depth is the
    // curve and the clipping: 16-bit values are sRGB-encoded and held within 0 to 1, while 32-bit
    // values stay linear and may exceed 1.
    expected.space = ColorSpace::Rec2020;
    expected.quality = 100;
    struct Case {
        const char* name;
        bool hdr;
        MergeMode mode;
        std::uint8_t bits;
        std::vector<float> pixels;
    };
    const Case cases[] = {
        {"a focus stack of JPEGs", false, MergeMode::Focus, 16,
         {0.0f, 0.02584f, 0.7353570f, 0.25f, 1.0f, 0.0f, 0.04045f, 1.0f, 1.0f, 0.4613561f, 1.0f, 0.5f}},
        {"a panorama of JPEGs", false, MergeMode::Panorama, 16,
         {0.0f, 0.02584f, 0.7353570f, 0.25f, 1.0f, 0.0f, 0.04045f, 1.0f, 1.0f, 0.4613561f, 1.0f, 0.5f}},
        {"an HDR-flagged raw result", true, MergeMode::Panorama, 32, picture.pixels},
        {"an HDR merge of JPEGs", false, MergeMode::Hdr, 32, picture.pixels},
    };
    for (const Case& c : cases) {
        // Either the picture's flag or the HDR mode is enough for 32 bits. The third case has just
        // the flag and the fourth just the mode.
        picture.hdr = c.hdr;
        const auto encoding = ui::merge_ui::merge_export_options(picture, c.mode);
        expected.bits = c.bits;
        EXPECT_EQ(encoding.options, expected) << c.name;
        // The span owns nothing: it views either the converted buffer or the picture's own pixels,
        // so both the encoding and the picture have to outlive it.
        const std::span<const float> pixels = encoding.pixels(picture);
        ASSERT_EQ(pixels.size(), c.pixels.size()) << c.name;
        for (std::size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_NEAR(pixels[i], c.pixels[i], 2e-6f) << c.name << " value " << i;
        // A 32-bit file is written from the picture itself.
        EXPECT_EQ(encoding.converted.empty(), c.bits == 32) << c.name;
    }
}

// ---- Which photos a merge takes ----

catalog::PhotoRecord record(std::int64_t id, std::string name, std::optional<std::int64_t> taken,
                            catalog::PhotoKind kind = catalog::PhotoKind::Image) {
    // Builds a record in memory only. The path under /photos names no file that the tests create,
    // so these records suit checks of choice and order but not an actual merge.
    catalog::PhotoRecord p;
    p.id = id;
    p.name = name;
    p.path = "/photos/" + name;
    p.taken_at = taken;
    p.kind = kind;
    return p;
}

std::vector<std::int64_t> ids_of(const std::vector<catalog::PhotoRecord>& photos) {
    std::vector<std::int64_t> ids;
    for (const auto& p : photos) ids.push_back(p.id);
    return ids;
}

TEST(MergeCandidates, SelectedStillsByCaptureTimeThenNameBytes) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness);
    ui::App& app = *o.app;
    using catalog::PhotoKind;
    // Tracing the order: -5 puts 11 first, then 4 at 0, then 9 and 10 at 50. At 200 the names put
    // a.jpg (2) before b.jpg (1), and at 300 come IMG_1, IMG_10, z.jpg and é.jpg. The comparison
    // has to treat bytes as unsigned, or é, which begins with C3, would sort to the front. The
    // clip drops out despite its time.
    app.photos = {
        record(1, "b.jpg", 200),
        record(2, "a.jpg", 200),
        record(3, "clip.mp4", 10, PhotoKind::Video),
        record(4, "c.jpg", std::nullopt),  // a missing time counts as 0
        record(5, "z.jpg", 300),
        record(6, "\xc3\xa9.jpg", 300),  // bytes above ASCII sort after "z"
        record(7, "IMG_10", 300),
        record(8, "IMG_1", 300),         // a prefix first
        record(9, "copy.jpg", 50),
        record(10, "copy.jpg", 50),      // equal keys keep the list's order
        record(11, "old.dng", -5, PhotoKind::Raw),
        record(12, "unselected.jpg", 1),
    };
    app.selection = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(ids_of(app.merge_candidates()), (std::vector<std::int64_t>{11, 4, 9, 10, 2, 1, 8, 7, 5, 6}));
    // Swapping the ids of the two equal records shows that their place in the list decides and not
    // their id: the expected order swaps too. An unstable sort, or one with the id as the last
    // key, would fail one of the two checks.
    app.photos[8].id = 10, app.photos[9].id = 9;
    EXPECT_EQ(ids_of(app.merge_candidates()), (std::vector<std::int64_t>{11, 4, 10, 9, 2, 1, 8, 7, 5, 6}));
    // Photos selected but no longer listed are not candidates.
    app.selection.insert(99);
    EXPECT_EQ(app.merge_candidates().size(), 10u);
}

TEST(MergeCandidates, WithNothingSelectedTheOpenPhotoUnlessItIsAVideo) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness);
    ui::App& app = *o.app;
    using catalog::PhotoKind;
    // The open photo steps in when no selected id is listed, and that is decided before videos are
    // removed. A selected clip therefore blocks the fallback and gives an empty result, while the
    // unlisted id 99 does not. In the last case b.jpg comes first because its time 2 is before 5.
    app.photos = {record(1, "a.jpg", 5), record(2, "clip.mp4", 1, PhotoKind::Video), record(3, "b.jpg", 2)};
    struct Case {
        const char* what;
        std::set<std::int64_t> selection;
        std::optional<std::int64_t> open;
        std::vector<std::int64_t> candidates;
    };
    const Case cases[] = {
        {"nothing selected: the open photo", {}, 3, {3}},
        {"nothing selected, a video open", {}, 2, {}},
        {"nothing selected or open", {}, std::nullopt, {}},
        {"a selected video keeps the open photo out", {2}, 3, {}},
        {"a selection not listed: the open photo", {99}, 1, {1}},
        {"the selection over the open photo", {1, 3}, 2, {3, 1}},
    };
    for (const Case& c : cases) {
        app.selection = c.selection;
        app.open_photo_id = c.open;
        EXPECT_EQ(ids_of(app.merge_candidates()), c.candidates) << c.what;
    }
}

TEST(MergePhotos, TheModesMostWithoutTheLeftOut) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness);
    ui::App& app = *o.app;
    app.photos.clear();
    app.selection.clear();
    // The names are padded to three digits and the records have no time, so the order by name
    // equals the order by id. Without the padding p10 would sort before p2. The count of 105 goes
    // past the largest limit, the 100 of a focus stack.
    for (std::int64_t id = 1; id <= 105; ++id) {
        app.photos.push_back(record(id, fmt::format("p{:03}.jpg", id), std::nullopt));
        app.selection.insert(id);
    }
    const auto first = [](std::int64_t n) {
        std::vector<std::int64_t> ids;
        for (std::int64_t id = 1; id <= n; ++id) ids.push_back(id);
        return ids;
    };
    struct Case {
        MergeMode mode;
        std::size_t selected;
        std::size_t merged;
    };
    for (const Case& c : {Case{MergeMode::Hdr, 12, 10}, Case{MergeMode::Panorama, 12, 12},
                          Case{MergeMode::Focus, 12, 12}, Case{MergeMode::Panorama, 105, 60},
                          Case{MergeMode::Focus, 105, 100}, Case{MergeMode::Hdr, 1, 1}}) {
        app.selection.clear();
        for (std::int64_t id = 1; id <= static_cast<std::int64_t>(c.selected); ++id) app.selection.insert(id);
        app.merge_mode = c.mode;
        EXPECT_EQ(ids_of(app.merge_photos()), first(static_cast<std::int64_t>(c.merged)))
            << ui::merge_ui::kind_word(c.mode) << " " << c.selected;
    }

    // HDR with twelve selected and the fourth left out: the eleventh moves in.
    app.merge_mode = MergeMode::Hdr;
    app.selection.clear();
    for (std::int64_t id = 1; id <= 12; ++id) app.selection.insert(id);
    // Photos left out are removed before the list is cut to the mode's limit. Twelve less the
    // fourth are eleven, and the first ten of those end at 11. Cutting first would give nine
    // photos.
    app.merge_left_out = {4};
    EXPECT_EQ(ids_of(app.merge_photos()), (std::vector<std::int64_t>{1, 2, 3, 5, 6, 7, 8, 9, 10, 11}));
    // Deselected and selected again, it stays left out.
    app.selection.erase(4);
    // merge_candidates ignores the left-out set, so the count follows the selection alone: 11 and
    // then 12 again. The view relies on this to keep showing a tile for a photo that was left out,
    // so that it can be clicked back in.
    EXPECT_EQ(ids_of(app.merge_candidates()).size(), 11u);
    app.selection.insert(4);
    EXPECT_EQ(ids_of(app.merge_candidates()).size(), 12u);
    EXPECT_EQ(ids_of(app.merge_photos()), (std::vector<std::int64_t>{1, 2, 3, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(app.merge_left_out, (std::set<std::int64_t>{4}));
}

// ---- Starting ----

TEST(StartMerge, FewerThanTwoPhotosStartNothing) {
    VANTOREL_UI_HARNESS(harness, 320, 200);
    MergeApp m(harness);
    const auto ids = m.add_jpegs({"a.jpg", "b.jpg"});
    // The clips hold plain text, yet they are imported as library entries. They are there to show
    // that videos don't count toward the two photos a merge needs, however many are selected.
    for (const char* clip : {"v1.mp4", "v2.mp4", "v3.mp4"}) std::ofstream(m.folder / clip) << "not a video";
    const auto clips = m.add({"v1.mp4", "v2.mp4", "v3.mp4"});
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_EQ(clips.size(), 3u);
    struct Case {
        const char* name;
        std::set<std::int64_t> selection;
        std::set<std::int64_t> left_out;
    };
    const Case cases[] = {
        {"one photo", {ids[0]}, {}},
        {"two, one left out", {ids[0], ids[1]}, {ids[1]}},
        {"one photo and three videos", {ids[0], clips[0], clips[1], clips[2]}, {}},
    };
    for (const Case& c : cases) {
        m.app->selection = c.selection;
        m.app->merge_left_out = c.left_out;
        m.app->merge_mode = MergeMode::Hdr;
        // The message is cleared before each start, so the text found afterwards comes from this
        // call and not from the case before.
        m.app->merge_result.clear();
        m.app->start_merge();
        EXPECT_EQ(m.app->merge_result, "Pick at least two photos in the Library.") << c.name;
        EXPECT_FALSE(m.app->merge_running) << c.name;
        // A few more frames would let a stray job's message arrive. The text has to be unchanged
        // after them, and the checks below the loop look for files left in the folder.
        harness.frames(3);
        EXPECT_EQ(m.app->merge_result, "Pick at least two photos in the Library.") << c.name;
    }
    EXPECT_TRUE(hidden_files(m.folder).empty());
    for (const auto& entry : fs::directory_iterator(m.folder)) EXPECT_NE(entry.path().extension(), ".tif");
}

TEST(StartMerge, ASecondClickWhileBusyStartsNothing) {
    VANTOREL_UI_HARNESS(harness, 320, 200);
    MergeApp m(harness);
    m.add_jpegs({"a.jpg", "b.jpg", "c.jpg"});
    const std::set<std::int64_t> all = m.app->selection;
    m.app->merge_mode = MergeMode::Hdr;
    // The set is ordered, so rbegin is the highest id, and erasing it leaves two photos for the
    // first click. The full selection is kept in `all` for the second click.
    m.app->selection.erase(*all.rbegin());
    m.app->start_merge();
    EXPECT_TRUE(m.app->merge_running);
    EXPECT_EQ(m.app->merge_result, "Merging 2 photos on all CPU cores\u2026");
    m.app->selection = all;
    // This time three photos are selected, so a start that got through would show as a message
    // about 3 photos, as a second TIFF named a-HDR-2.tif or as a fifth row. The four rows at the
    // end are three imports and one result.
    m.app->start_merge();
    EXPECT_EQ(m.app->merge_result, "Merging 2 photos on all CPU cores\u2026");
    ASSERT_TRUE(m.finish(harness));
    harness.frames(3);
    EXPECT_TRUE(fs::exists(m.folder / "a-HDR.tif"));
    EXPECT_FALSE(fs::exists(m.folder / "a-HDR-2.tif"));
    EXPECT_EQ(m.photo_rows(), 4);
}

TEST(StartMerge, TwelveSelectedMergeTheModesMost) {
    VANTOREL_UI_HARNESS(harness, 320, 200);
    MergeApp m(harness);
    std::vector<std::string> names;
    // Two digits keep the order by name equal to the order of the numbers, so the result is named
    // after f01.
    for (int i = 1; i <= 12; ++i) names.push_back(fmt::format("f{:02}.jpg", i));
    m.add_jpegs(names);
    m.app->merge_mode = MergeMode::Hdr;
    m.app->start_merge();
    EXPECT_EQ(m.app->merge_result, "Merging 10 photos on all CPU cores\u2026");
    ASSERT_TRUE(m.finish(harness));
    EXPECT_TRUE(m.app->merge_result.ends_with(" \u00b7 saved f01-HDR.tif (32-bit TIFF) to the library"))
        << m.app->merge_result;
    // All twelve go into a panorama; flat grey frames share no features.
    m.app->selection.clear();
    // The first merge added its TIFF to the library, so the loop passes over it to get back to the
    // original twelve. With it the count in the message would be 13.
    for (const auto& p : m.app->photos)
        if (p.name != "f01-HDR.tif") m.app->selection.insert(p.id);
    m.app->merge_mode = MergeMode::Panorama;
    // This merge starts normally and fails in the background. The reason then stands in
    // merge_result in place of a summary, and no panorama file is written.
    m.app->start_merge();
    EXPECT_EQ(m.app->merge_result, "Merging 12 photos on all CPU cores\u2026");
    ASSERT_TRUE(m.finish(harness));
    EXPECT_EQ(m.app->merge_result,
              "photos 1 and 2 don't overlap: shoot about a third of each frame again in the next one");
    EXPECT_FALSE(fs::exists(m.folder / "f01-Pano.tif"));
}

// ---- Whole merges ----

// The summary of an HDR merge of w × h frames, as a pattern.
std::string hdr_summary(std::uint32_t w, std::uint32_t h) {
    // Returns the source of a regular expression, so the text that callers append needs its dots
    // and parentheses escaped too. The string passes through fmt first, where braces mark fields:
    // a quantifier such as {2} would have to be written with doubled braces.
    return fmt::format("HDR {}x{} \u00b7 \\d+\\.\\d EV range \u00b7 aligned \\(max \\d+\\.\\d px\\) \u00b7 \\d+\\.\\d\\ds", w, h);
}

TEST(MergeJob, HdrBracketsBecomeAFloatTiffInTheLibrary) {
    VANTOREL_UI_HARNESS(harness, 320, 200);
    MergeApp m(harness);
    write_brackets(m.folder, 96, 64);
    // The files are added out of order on purpose. The result is still named after br1, which
    // shows that the sorted order decides the name and not the order of import.
    m.add({"br2.jpg", "br3.jpg", "br1.jpg"});
    // An earlier merge's picture, replaced by this one's.
    const std::vector<std::uint8_t> earlier(4 * 4 * 4, 255);
    // The small texture stands for an old result: 4 × 4 pixels of four bytes each. At the end the
    // same name has to lead to a texture of 96 × 64, so a preview left in place would be caught by
    // its size.
    m.app->merge_preview = harness.gui().textures().upload("merge-preview", 4, 4, earlier);
    m.app->merge_mode = MergeMode::Hdr;
    m.app->start_merge();
    EXPECT_EQ(m.app->merge_result, "Merging 3 photos on all CPU cores\u2026");
    ASSERT_TRUE(m.finish(harness));
    harness.frames(2);

    const fs::path tif = m.folder / "br1-HDR.tif";
    EXPECT_TRUE(std::regex_match(m.app->merge_result,
                                 std::regex(hdr_summary(96, 64) + " \u00b7 saved br1-HDR\\.tif \\(32-bit TIFF\\) to the library")))
        << m.app->merge_result;
    EXPECT_EQ(m.app->status_text, "Saved br1-HDR.tif to the library");
    const TiffInfo info = read_tiff(tif);
    EXPECT_EQ(info.width, 96u);
    EXPECT_EQ(info.height, 64u);
    EXPECT_EQ(info.bits, 32);
    EXPECT_EQ(info.format, SAMPLEFORMAT_IEEEFP);
    auto back = codecs::open_picture(tif);
    ASSERT_TRUE(back) << back.error().message();
    // The loop steps over RGBA groups and reads the green value of each pixel. The middle frame
    // clips at 1.0, so a merged value above 1.5 can come just from the darkest frame, where the
    // texture's peak of 2.45 was stored as 0.6125.
    float brightest = 0;
    for (std::size_t i = 0; i < back->pixels.size(); i += 4) brightest = std::max(brightest, back->pixels[i + 1]);
    // The highlights the darkest frame kept, above the middle frame's white.
    EXPECT_GT(brightest, 1.5f);
    EXPECT_TRUE(m.listed(tif));
    EXPECT_EQ(m.photo_rows(), 4);
    EXPECT_TRUE(hidden_files(m.folder).empty());
    auto& textures = harness.gui().textures();
    ASSERT_TRUE(m.app->merge_preview);
    EXPECT_EQ(textures.find("merge-preview"), m.app->merge_preview);
    EXPECT_EQ(textures.texture_size(*m.app->merge_preview), (ui::gui::TextureRegistry::Size{96, 64}));
}

TEST(MergeJob, AFocusStackOfJpegsWritesSixteenBits) {
    VANTOREL_UI_HARNESS(harness, 320, 200);
    MergeApp m(harness);
    const merge_test::FocusHalves halves;
    write_picture(m.folder / "left.jpg", halves.frame(0));
    write_picture(m.folder / "right.jpg", halves.frame(1));
    m.add({"left.jpg", "right.jpg"});
    m.app->merge_mode = MergeMode::Focus;
    m.app->start_merge();
    ASSERT_TRUE(m.finish(harness));
    const fs::path tif = m.folder / "left-Focus.tif";
    // The pattern is joined with the saved-file text below. The measured parts, the shift in
    // pixels and the seconds, are matched by their shape because they vary from run to run.
    const std::string pattern = "Focus Stack 2 frames \u00b7 120x80 \u00b7 aligned \\(max \\d+\\.\\d px\\) \u00b7 \\d+\\.\\d\\ds";
    EXPECT_TRUE(std::regex_match(m.app->merge_result,
                                 std::regex(pattern + " \u00b7 saved left-Focus\\.tif \\(16-bit TIFF\\) to the library")))
        << m.app->merge_result;
    EXPECT_EQ(m.app->status_text, "Saved left-Focus.tif to the library");
    const TiffInfo info = read_tiff(tif);
    EXPECT_EQ(info.bits, 16);
    EXPECT_EQ(info.format, SAMPLEFORMAT_UINT);
    // The stack's top-left pixel comes from the left frame, sharp there: its bytes as 16 bits.
    auto left = codecs::open_picture(m.folder / "left.jpg");
    ASSERT_TRUE(left);
    ASSERT_GE(info.first_row16.size(), 4u);
    // The left frame is read back from its JPEG and not taken from the fixture, because
    // compression changes the values. Multiplying by 257 stretches 8 bits over 16 bits exactly: 0
    // stays 0 and 255 becomes 65535. The tolerance of 4 leaves room for rounding in the
    // conversions between.
    const std::uint8_t byte = left->to_rgba8()[0];
    EXPECT_NEAR(info.first_row16[0], byte * 257, 4);
    EXPECT_TRUE(m.listed(tif));
}

TEST(MergeJob, APanoramaOfOverlappingShots) {
    VANTOREL_UI_HARNESS(harness, 320, 200);
    MergeApp m(harness);
    const merge_test::PanoScene scene(3);
    const auto frames = scene.frames();
    std::vector<std::string> names;
    // The shots are numbered from 0 in scene order, so sorting by name keeps neighbouring frames
    // side by side and names the result after shot0. PNG spares them compression noise.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        names.push_back(fmt::format("shot{}.png", i));
        write_picture(m.folder / names.back(), frames[i]);
    }
    m.add(names);
    m.app->start_merge();  // Panorama is the mode at start
    ASSERT_TRUE(m.finish(harness));
    // The projection setting is Auto at start, yet the summary names Perspective: it reports the
    // projection that was used, not the setting. The size here is joined by ×, while the HDR and
    // focus summaries use the letter x.
    const std::regex pattern("Panorama \\(3 frames \u00b7 Perspective\\) \\d+\u00d7\\d+ \u00b7 aligned to \\d+\\.\\d\\d px "
                             "\u00b7 overlap \\d+% \u00b7 \\d+ ms \u00b7 saved shot0-Pano\\.tif \\(16-bit TIFF\\) to the library");
    EXPECT_TRUE(std::regex_match(m.app->merge_result, pattern)) << m.app->merge_result;
    const TiffInfo info = read_tiff(m.folder / "shot0-Pano.tif");
    // The stitched width has to come back to the scene's own within 4 pixels. The height may be
    // smaller, since automatic cropping is on by default and cuts the uneven border away.
    EXPECT_NEAR(info.width, scene.width, 4);
    EXPECT_LE(info.height, scene.height);
    EXPECT_EQ(info.bits, 16);
    EXPECT_TRUE(m.listed(m.folder / "shot0-Pano.tif"));
}

TEST(MergeJob, AnOptionChangedWhileItRunsDoesNotReachIt) {
    VANTOREL_UI_HARNESS(harness, 320, 200);
    MergeApp m(harness);
    m.add_jpegs({"a.jpg", "b.jpg"});
    m.app->merge_mode = MergeMode::Hdr;
    m.app->start_merge();
    // Both options change right after the start, before a frame has run. The job has to work on
    // values copied when it was started: reading the app's fields later would give a focus stack
    // or a summary without the alignment part.
    m.app->merge_mode = MergeMode::Focus;
    m.app->hdr_align = false;
    ASSERT_TRUE(m.finish(harness));
    EXPECT_TRUE(std::regex_match(m.app->merge_result,
                                 std::regex(hdr_summary(32, 24) + " \u00b7 saved a-HDR\\.tif \\(32-bit TIFF\\) to the library")))
        << m.app->merge_result;
    EXPECT_FALSE(fs::exists(m.folder / "a-Focus.tif"));
    EXPECT_EQ(read_tiff(m.folder / "a-HDR.tif").bits, 32);
}

TEST(MergeJob, FailuresSayWhatFailedAndWriteNothing) {
    VANTOREL_UI_HARNESS(harness, 320, 200);
    // The steps of a case run in a fixed order: write makes the files, they are imported,
    // after_import may damage them, and the merge follows. The expected text is computed at the
    // end and from the folder, because each case gets a new temporary library. after_import may be
    // empty and is tested before the call.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;  // the photos' folder
        std::vector<std::string> photos;
        std::function<void(const fs::path&)> after_import;
        std::function<std::string(const fs::path&)> expected;
    };
    // 250 letters and .jpg make 254 bytes, which fits the usual limit of 255 for a file name. With
    // -HDR.tif in place of .jpg the name has 258 bytes and cannot be created. The letter l sorts
    // before m.jpg, so this photo is the one that names the result.
    const std::string long_stem(250, 'l');
    // Messages from the codec are obtained by making the same call again, so the cases don't
    // depend on its wording. The 7905 follows the decode budget: two frames counted at 100000 ×
    // 100000 are 20,000,000,000 pixels, and 100000 × √(125,000,000 / 20,000,000,000) = 7905.7,
    // rounded down.
    const Case cases[] = {
        {"a removed file",
         [](const fs::path& d) { write_jpeg(d / "a.jpg"), write_jpeg(d / "b.jpg"); },
         {"a.jpg", "b.jpg"},
         [](const fs::path& d) { fs::remove(d / "b.jpg"); },
         [](const fs::path& d) {
             return "Could not open " + (d / "b.jpg").string() + ": " +
                    codecs::open_picture(d / "b.jpg").error().message();
         }},
        {"frames of two sizes",
         [](const fs::path& d) { testing::write_jpeg(d / "a.jpg", 32, 24), testing::write_jpeg(d / "b.jpg", 40, 30); },
         {"a.jpg", "b.jpg"},
         nullptr,
         [](const fs::path&) { return std::string("photos must have matching dimensions for HDR/Focus merge"); }},
        {"a picture over the decode budget",
         [](const fs::path& d) { write_huge_png(d / "a.png"), write_jpeg(d / "b.jpg"); },
         {"a.png", "b.jpg"},
         nullptr,
         [](const fs::path& d) {
             // The catalogued 100000 × 100000 cap the decode at 7905 px.
             return "Could not open " + (d / "a.png").string() + ": " +
                    codecs::open_picture(d / "a.png", 7905).error().message();
         }},
        {"a TIFF that cannot be written",
         [&](const fs::path& d) {
             write_jpeg(d / "m.jpg");
             fs::copy_file(d / "m.jpg", d / (long_stem + ".jpg"));
         },
         {long_stem + ".jpg", "m.jpg"},
         nullptr,
         [&](const fs::path& d) {
             return "Could not save " + (d / (long_stem + "-HDR.tif")).string() + ": io error: " +
                    std::error_code(ENAMETOOLONG, std::generic_category()).message();
         }},
    };
    for (const Case& c : cases) {
        MergeApp m(harness);
        c.write(m.folder);
        ASSERT_EQ(m.add(c.photos).size(), 2u) << c.name;
        if (c.after_import) c.after_import(m.folder);
        // Rows and files are counted after after_import has run, because one case deletes a photo
        // there. Counted earlier, the numbers would differ without the merge having done anything.
        const std::int64_t rows = m.photo_rows();
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(m.folder)) files += entry.is_regular_file();
        m.app->merge_mode = MergeMode::Hdr;
        // A marker text: a failed merge reports in merge_result and has to leave the status line
        // as it was.
        m.app->status_text = "earlier";
        m.app->start_merge();
        ASSERT_TRUE(m.finish(harness)) << c.name;
        EXPECT_EQ(m.app->merge_result, c.expected(m.folder)) << c.name;
        EXPECT_EQ(m.app->status_text, "earlier") << c.name;
        EXPECT_FALSE(m.app->merge_preview) << c.name;
        std::size_t after = 0;
        for (const auto& entry : fs::directory_iterator(m.folder)) after += entry.is_regular_file();
        EXPECT_EQ(after, files) << c.name;
        EXPECT_EQ(m.photo_rows(), rows) << c.name;
        EXPECT_TRUE(hidden_files(m.folder).empty()) << c.name;
    }
}

TEST(MergeJob, AFailedImportKeepsTheTiffAndSaysSo) {
    VANTOREL_UI_HARNESS(harness, 320, 200);
    MergeApp m(harness);
    m.add_jpegs({"a.jpg", "b.jpg"});
    // The trigger makes SQLite refuse every new row in the photo table, so the merge and the TIFF
    // succeed and just the final import fails. It has to be created after the two photos are
    // added, or it would refuse those as well.
    exec_sql(m.lib.catalog, "CREATE TRIGGER refuse BEFORE INSERT ON photo BEGIN SELECT RAISE(ABORT, 'refused'); END");
    m.app->merge_mode = MergeMode::Hdr;
    m.app->status_text = "earlier";
    m.app->start_merge();
    ASSERT_TRUE(m.finish(harness));
    const fs::path tif = m.folder / "a-HDR.tif";
    EXPECT_TRUE(std::regex_match(
        m.app->merge_result,
        std::regex(hdr_summary(32, 24) + " \u00b7 saved " + tif.string() +
                   " but could not add it to the library: sqlite error: refused")))
        << m.app->merge_result;
    // A half success keeps what was achieved: the file stays on disk and the preview is shown,
    // while the status line does not claim that anything was saved to the library.
    EXPECT_EQ(m.app->status_text, "earlier");
    EXPECT_EQ(read_tiff(tif).bits, 32);
    EXPECT_FALSE(m.listed(tif));
    EXPECT_TRUE(m.app->merge_preview);
}

TEST(MergeJob, ANameTakenWhileItRunsIsLeftAlone) {
    VANTOREL_UI_HARNESS(harness, 320, 200);
    MergeApp m(harness);
    // Frames large enough that the merge is still decoding when the name is taken.
    write_brackets(m.folder, 640, 480);
    m.add({"br1.jpg", "br2.jpg", "br3.jpg"});
    m.app->merge_mode = MergeMode::Hdr;
    m.app->start_merge();
    const fs::path taken = m.folder / "br1-HDR.tif";
    // O_EXCL makes the call fail if the file already exists. A merge that finished first is
    // thereby reported as a lost race by the assertion, instead of having its TIFF overwritten by
    // this test.
    const int fd = ::open(taken.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << "the merge was done before the name could be taken";
    ASSERT_EQ(::write(fd, "mine", 4), 4);
    ::close(fd);
    ASSERT_TRUE(m.finish(harness));
    EXPECT_TRUE(m.app->merge_result.ends_with(" \u00b7 saved br1-HDR-2.tif (32-bit TIFF) to the library"))
        << m.app->merge_result;
    // The file still has to hold the four bytes written above. A name chosen when the merge
    // started is not enough: whether it is free has to be settled when the file is saved, and here
    // the result moves on to -2.
    std::ifstream in(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
    EXPECT_EQ(read_tiff(m.folder / "br1-HDR-2.tif").width, 640u);
    EXPECT_TRUE(m.listed(m.folder / "br1-HDR-2.tif"));
}

TEST(MergeJob, TheDecodeCapReducesEveryFrame) {
    testing::TempDir dir;
    write_bracket(dir / "a.jpg", 96, 64, 0.5f, 0);
    write_bracket(dir / "b.jpg", 96, 64, 1.0f, 0);
    // Runs the job without an app, on the test's own thread. run_merge_job has finished when it
    // returns, so a single try_recv without waiting has to find the message.
    auto [tx, rx] = ui::channel<ui::JobMsg>();
    ui::merge_ui::MergeJob job(tx);
    job.paths = {(dir / "a.jpg").string(), (dir / "b.jpg").string()};
    // The cap applies to the long side and keeps the proportions: 96 × 64 becomes 48 × 32. The
    // summary, the preview and the file have to agree on the reduced size.
    job.decode_cap = 48;
    job.mode = MergeMode::Focus;
    ui::merge_ui::run_merge_job(job);
    auto msg = rx.try_recv();
    ASSERT_TRUE(msg);
    // A message can be one of several kinds, so the pointer form of get_if is used: it gives null
    // for another kind, where the reference form of std::get would throw.
    auto* merged = std::get_if<ui::job::Merged>(&*msg);
    ASSERT_NE(merged, nullptr);
    ASSERT_TRUE(merged->result) << merged->result.error();
    EXPECT_EQ(merged->result->path, (dir / "a-Focus.tif").string());
    EXPECT_EQ(merged->result->bits, 16u);
    EXPECT_TRUE(merged->result->summary.starts_with("Focus Stack 2 frames \u00b7 48x32 \u00b7 ")) << merged->result->summary;
    EXPECT_EQ(merged->result->preview.width, 48u);
    EXPECT_EQ(read_tiff(dir / "a-Focus.tif").width, 48u);
    // With the UI gone, the message is dropped and nothing else happens.
    { auto gone = std::move(rx); }
    // The same job is run a second time. Since a-Focus.tif is there from the first run, the new
    // file takes the number 2, and its existence shows that the job ran to its end although its
    // message could not be delivered.
    ui::merge_ui::run_merge_job(job);
    EXPECT_TRUE(fs::exists(dir / "a-Focus-2.tif"));
}

// ---- The view ----

namespace merge_ui = ui::merge_ui;
using testing::Pixel;
using testing::pixel_of;

TEST(MergeViewTexts, ExtensionsUpperCasedInAsciiOnly) {
    // The label comes from the last dot of the file name: tar.Gz gives GZ, a dot in a folder's
    // name is ignored, and a leading or a trailing dot gives no label. Upper-casing leaves bytes
    // above ASCII alone, since changing single bytes of a UTF-8 letter would break it.
    struct Case {
        const char* path;
        const char* label;
    };
    const Case cases[] = {
        {"/p/a.jpg", "JPG"},          {"/p/b.tar.Gz", "GZ"},     {"/p/c", ""},
        {"/p/.hidden", ""},           {"/p.d/file", ""},         {"/p/x.dng", "DNG"},
        {"/p/y.j\xc3\xa9g", "J\xc3\xa9G"},  // é stays as it is
        {"z.Heic", "HEIC"},           {"/p/trailing.", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(merge_ui::extension_label(c.path), c.label) << c.path;
}

TEST(MergeViewTexts, InfoRowsAndStatusLine) {
    using Rows = std::vector<merge_ui::InfoRow>;
    // The projection row belongs to the panorama mode; the other modes leave it out even though a
    // projection is passed in. The number shown is the count the caller gives.
    EXPECT_EQ(merge_ui::info_rows(MergeMode::Panorama, merge::Projection::Cylindrical, 3),
              (Rows{{"Working space", "Linear Rec.2020"}, {"Projection", "Cylindrical"}, {"Selected photos", "3"}}));
    EXPECT_EQ(merge_ui::info_rows(MergeMode::Hdr, merge::Projection::Cylindrical, 10),
              (Rows{{"Working space", "Linear Rec.2020"}, {"Selected photos", "10"}}));
    EXPECT_EQ(merge_ui::info_rows(MergeMode::Focus, merge::Projection::Auto, 0),
              (Rows{{"Working space", "Linear Rec.2020"}, {"Selected photos", "0"}}));
    EXPECT_EQ(merge_ui::status_line(""), "Ready to merge");
    EXPECT_EQ(merge_ui::status_line("Pick at least two photos in the Library."), "Pick at least two photos in the Library.");
}

TEST(MergeViewTexts, PreviewScaledByTheSmallerRatio) {
    // The inset is taken once from each dimension, so half of it lies on each side. For 1000 × 200
    // with 24, the ratios are 376/1000 = 0.376 and 276/200 = 1.38. The smaller one gives 376 ×
    // 75.2, centred on (300, 200), which runs from x = 112 to 488. Sides of 0 count as 1.
    struct Case {
        const char* what;
        std::uint32_t w, h;
        float inset;
        ImVec2 min, max;
    };
    // The room is 400 x 300 at (100, 50).
    const Case cases[] = {
        {"wide, shrunk", 1000, 200, 24, {112, 162.4f}, {488, 237.6f}},
        {"tall, shrunk", 100, 1000, 40, {287, 70}, {313, 330}},
        {"small, enlarged", 10, 10, 24, {162, 62}, {438, 338}},
        {"no width counts as 1", 0, 2, 24, {231, 62}, {369, 338}},
        {"no sides", 0, 0, 40, {170, 70}, {430, 330}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [a, b] = merge_ui::preview_rect(ImVec2(100, 50), ImVec2(500, 350), c.w, c.h, c.inset);
        EXPECT_NEAR(a.x, c.min.x, 0.01);
        EXPECT_NEAR(a.y, c.min.y, 0.01);
        EXPECT_NEAR(b.x, c.max.x, 0.01);
        EXPECT_NEAR(b.y, c.max.y, 0.01);
    }
    // Less room than the inset draws nothing.
    const auto [a, b] = merge_ui::preview_rect(ImVec2(0, 0), ImVec2(20, 20), 4, 4, 24);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
}

constexpr std::uint32_t kViewW = 1860, kViewH = 720;

// The merge view driven in a harness wide enough for twelve tiles side by side.
struct MergeView {
    testing::UiHarness& h;
    MergeApp m;

    // The harness reference is set before the app, which needs it. Two frames follow at once so
    // that the windows exist when a test looks them up.
    explicit MergeView(testing::UiHarness& harness) : h(harness), m(harness) { h.frames(2); }

    ui::App& app() { return *m.app; }
    // Depends on the app's current theme, so it has to be called again after dark is changed; a
    // reference held from before would still name the other palette.
    const ui::theme::Palette& palette() const {
        return m.app->dark ? ui::theme::dark_palette() : ui::theme::light_palette();
    }
    // Finds a window by a part of its name. ImGui builds a child's name from its parent's, so a
    // search for the strip would also match the tiles inside it; not_part rules those out. ImGui
    // also keeps windows that are no longer drawn, hence the test for Active. The default not_part
    // is a control character that ordinary window names don't contain.
    ImGuiWindow* window(std::string_view part, std::string_view not_part = "\x01") {
        ImGui::SetCurrentContext(h.gui().context());
        for (ImGuiWindow* w : GImGui->Windows) {
            const std::string_view name(w->Name);
            if (w->Active && name.find(part) != std::string_view::npos && name.find(not_part) == std::string_view::npos)
                return w;
        }
        return nullptr;
    }
    ImGuiWindow* side() { return window(ui::views::kMergeRightId); }
    ImGuiWindow* tabs() { return window("merge-tabs"); }
    ImGuiWindow* strip() { return window("merge-strip", "merge-tiles"); }
    ImGuiWindow* tiles() { return window("merge-tiles"); }
    // The text one window drew in the last frame, without spaces.
    std::string text_in(ImGuiWindow* w) {
        // A child window draws into a list of its own, so the strip's text does not include the
        // tiles' labels. Without a window the result is a marker text, which differs from the
        // empty text of a window that drew nothing.
        ImGui::SetCurrentContext(h.gui().context());
        return w ? testing_text::frame_text(w->DrawList).text : std::string("(no window)");
    }
    // Expected texts go through the same removal of spaces as the drawn text. That is why the
    // tests can join separate labels as adjacent literals without caring about the gaps between
    // them.
    static std::string bare(std::string_view text) { return testing_text::without_spaces(text); }
    Pixel px(float x, float y) { return h.pixel(std::uint32_t(x), std::uint32_t(y)); }

    // Geometry: the side panel, the central panel's bars and the tiles (k from 0).
    static constexpr float kSideLeft = float(kViewW) - ui::views::kMergeRightWidth;
    static constexpr float kTop = ui::views::kTopBarHeight;
    static constexpr float kStripTop = float(kViewH) - merge_ui::kStripHeight;
    // Repeats the strip's layout: the margin and the header, then one tile width and one gap per
    // step. The x part doesn't depend on the size of the view, but the y part is measured from the
    // bottom of a view kViewH high.
    static ImVec2 tile_min(std::size_t k) {
        return {14 + merge_ui::kStripHeaderWidth + 8 + float(k) * (merge_ui::kTile.x + merge_ui::kTileGap),
                kStripTop + 10};
    }
    static ImVec2 tile_mid(std::size_t k) {
        return {tile_min(k).x + merge_ui::kTile.x / 2, tile_min(k).y + merge_ui::kTile.y / 2};
    }
    // Parks the pointer over the preview area, away from tabs, tiles and buttons. A hovered
    // control is drawn in another colour, which would upset the pixel checks.
    void rest_pointer() { h.move_to(ImVec2(300, 300)); }

    // A tile in the merge: its top outline in `accent` and its badge; else a `border` outline and none.
    void expect_tile(std::size_t k, bool in_merge) {
        // Reads pixels of the last frame drawn, so a change of state needs a new frame before this
        // call. The two outline points lie 30 along the top and 36 down the left side, clear of
        // the corners.
        SCOPED_TRACE(::testing::Message() << "tile " << k + 1);
        const ui::theme::Palette& p = palette();
        const ImVec2 t = tile_min(k);
        const float right = t.x + merge_ui::kTile.x;
        EXPECT_EQ(px(t.x + 30, t.y), pixel_of(in_merge ? p.accent : p.border));
        EXPECT_EQ(px(t.x, t.y + 36), pixel_of(in_merge ? p.accent : p.border));
        // The badge's right column, 5 in from the tile's right edge, and its top row 5 down.
        const float badge_right = right - merge_ui::kBadgeInset - 1, badge_top = t.y + merge_ui::kBadgeInset;
        if (in_merge) {
            // Pairs of points, one just inside an edge of the badge and one just outside, fix its
            // position and its width: from badge_right - 12 to badge_right are 13 pixels. Tiles 10
            // to 12 pass the same checks, so a number of two digits must not widen it.
            EXPECT_EQ(px(badge_right, badge_top + 6), pixel_of(p.accent));
            EXPECT_EQ(px(badge_right - 6, badge_top), pixel_of(p.accent));
            EXPECT_NE(px(badge_right + 1, badge_top + 6), pixel_of(p.accent));
            EXPECT_NE(px(badge_right - 6, badge_top - 1), pixel_of(p.accent));
            EXPECT_EQ(px(badge_right - 12, badge_top + 6), pixel_of(p.accent));
            EXPECT_NE(px(badge_right - 13, badge_top + 6), pixel_of(p.accent));
        } else {
            EXPECT_NE(px(badge_right, badge_top + 6), pixel_of(p.accent));
            EXPECT_NE(px(badge_right - 6, badge_top), pixel_of(p.accent));
        }
    }
    // Frames until the photos' thumbnails are in the cache (at most twenty seconds).
    bool thumbnails_in(const std::vector<std::int64_t>& ids) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Thumbnails arrive in the cache over several frames. The extra frame after the loop draws
        // the last of them, and the condition is evaluated once more at the end, so running out of
        // time returns false.
        const auto all_in = [&] {
            return std::ranges::all_of(ids, [&](std::int64_t id) { return m.app->thumb_cache.textures.contains(id); });
        };
        while (!all_in() && std::chrono::steady_clock::now() < end) {
            h.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        h.frame();
        return all_in();
    }
    // The stretch along the line over which the pointer hovers the item: its first and last points.
    struct Span {
        ImVec2 first, last;
        ImVec2 mid() const { return {(first.x + last.x) / 2, (first.y + last.y) / 2}; }
    };
    // Moves the pointer step by step and compares ImGui's hovered id after each move. The first
    // hit opens the stretch and the next miss closes it. The edges are as exact as the step: steps
    // of 1 give true pixel bounds, steps of 2 may be off by one. The pointer stays where the
    // search ended, so colours should be read after rest_pointer.
    std::optional<Span> span(ImGuiID id, ImVec2 from, ImVec2 step, int steps) {
        ImGui::SetCurrentContext(h.gui().context());
        std::optional<ImVec2> first, last;
        for (int i = 0; i < steps; ++i) {
            const ImVec2 at(from.x + step.x * float(i), from.y + step.y * float(i));
            h.move_to(at);
            if (GImGui->HoveredId == id) {
                if (!first) first = at;
                last = at;
            } else if (first) {
                break;
            }
        }
        if (!first) return std::nullopt;
        return Span{*first, *last};
    }
    std::optional<ImVec2> find(ImGuiID id, ImVec2 from, ImVec2 step, int steps) {
        const auto s = span(id, from, step, steps);
        return s ? std::optional(s->mid()) : std::nullopt;
    }
    // An item of the side panel found down the column `x`, 2 points at a time.
    std::optional<ImVec2> side_item(ImGuiID id, float x) {
        return find(id, ImVec2(x, kTop + 2), ImVec2(0, 2), int(kViewH - kTop) / 2 - 2);
    }
    std::optional<ImVec2> side_label_item(std::string_view label, float x = kSideLeft + 60) {
        ImGuiWindow* w = side();
        if (!w) return std::nullopt;
        // ImGui ids are hashed with the window's own seed, so the id has to be requested from the
        // window that holds the item. Both ends of the label are passed because a string_view need
        // not end with a zero.
        return side_item(w->GetID(label.data(), label.data() + label.size()), x);
    }
    // A tab of the tab bar, found along its middle.
    std::optional<ImVec2> tab(std::string_view text) {
        ImGuiWindow* w = tabs();
        if (!w) return std::nullopt;
        return find(w->GetID(text.data(), text.data() + text.size()), ImVec2(2, kTop + 15), ImVec2(2, 0), 250);
    }
    // Finds the tab by hovering and clicks it. The frame that takes the click may still show the
    // old mode, so two more are drawn before the caller reads texts or pixels. A failed assertion
    // leaves just this function, not the test that called it.
    void click_tab(MergeMode mode) {
        const auto at = tab(merge_ui::mode_texts(mode).tab);
        ASSERT_TRUE(at) << merge_ui::mode_texts(mode).tab;
        h.click(*at);
        rest_pointer();
        h.frames(2);
    }
};

// Twelve 48 x 32 JPEGs f01 to f12, selected; their ids in strip order.
std::vector<std::int64_t> twelve(MergeView& v) {
    std::vector<std::string> names;
    for (int i = 1; i <= 12; ++i) names.push_back(fmt::format("f{:02}.jpg", i));
    for (const std::string& n : names) testing::write_jpeg(v.m.folder / n, 48, 32);
    return v.m.add(names);
}

TEST(MergeView, NothingSelectedCountsNoPhotosAndShowsTheHint) {
    VANTOREL_UI_HARNESS(harness, kViewW, kViewH);
    MergeView v(harness);
    EXPECT_EQ(v.app().merge_mode, MergeMode::Panorama);
    // Excluding "/" leaves the central window itself, since the names of child windows contain
    // that character. The hint for an empty selection is drawn there directly.
    const std::string centre = v.text_in(v.window(ui::views::kMergeCenterId, "/"));
    EXPECT_EQ(centre, v.bare("Select 2+ photos in the Library, then click Merge."));
    EXPECT_EQ(v.text_in(v.tabs()), v.bare("HDR Merge" "Panorama" "Focus Stack" "0 photos"));
    EXPECT_EQ(v.text_in(v.strip()), v.bare("Panorama photos" "0 of 60 max" "Select 2+ photos in the Library first"));
    // An empty text and not the marker for an absent window: the tile area is drawn even when
    // there is no photo to show.
    EXPECT_EQ(v.text_in(v.tiles()), "");
    const std::string side = v.text_in(v.side());
    EXPECT_NE(side.find(v.bare("Working space" "Linear Rec.2020" "Projection" "Auto" "Selected photos" "0")),
              std::string::npos)
        << side;
    EXPECT_NE(side.find(v.bare("Ready to merge")), std::string::npos) << side;
}

TEST(MergeView, OptionsTabsAndStripTextsFollowTheMode) {
    VANTOREL_UI_HARNESS(harness, kViewW, kViewH);
    MergeView v(harness);
    // A single photo is enough to show the counts but too few for a merge, so the strip shows the
    // request to select two or more in each of the three modes.
    const auto ids = v.m.add_jpegs({"one.jpg"});
    harness.frame();
    struct Case {
        MergeMode mode;
        std::string side;  // the panel's text from its top to the RESULT box
        std::string strip;
        std::string button;
    };
    const Case cases[] = {
        {MergeMode::Hdr,
         "HDR Merge Options" "ALIGNMENT" "Auto Align" "Corrects handheld shift" "Deghost (EV)" "0.4",
         "HDR photos" "1 of 10 max" "Select 2+ photos in the Library first", "Merge HDR"},
        {MergeMode::Panorama,
         "Panorama Options" "PROJECTION" "Auto" "Spherical" "Cylindrical" "Perspective" "EDGES" "Auto Crop"
         "Cuts away the empty border" "Fill Edges" "Continues the picture into the empty border" "Boundary Warp" "0%",
         "Panorama photos" "1 of 60 max" "Select 2+ photos in the Library first", "Merge Panorama"},
        {MergeMode::Focus,
         "Focus Stack Options" "ALIGNMENT AND BLEND" "Auto Align" "Corrects shift and focus breathing" "Blend Radius"
         "16px" "Halo Suppression" "50%" "Contrast Weight" "70%",
         "Focus photos" "1 of 100 max" "Select 2+ photos in the Library first", "Merge Focus Stack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(merge_ui::mode_texts(c.mode).tab);
        v.click_tab(c.mode);
        EXPECT_EQ(v.app().merge_mode, c.mode);
        const std::string side = v.text_in(v.side());
        const std::string result = v.bare("RESULT" "TIFF · full size · 32-bit linear (16-bit from JPEGs)");
        // When the RESULT text is not found, find returns npos and substr gives the whole text.
        // The comparison then fails and prints everything the panel drew.
        EXPECT_EQ(side.substr(0, side.find(result)), v.bare(c.side));
        EXPECT_NE(side.find(v.bare(std::string(c.button) + "Back to Library")), std::string::npos) << side;
        EXPECT_EQ(v.text_in(v.strip()), v.bare(c.strip));
        EXPECT_EQ(v.text_in(v.tabs()), v.bare("HDR Merge" "Panorama" "Focus Stack" "1 photos"));
    }
    // Two candidates take the mode's hint.
    v.m.add_jpegs({"two.jpg", "three.jpg"});
    harness.frame();
    // The loop ended on the focus tab, so that mode's hint is read first. The count is 2 and not 3
    // because add_jpegs replaced the selection and one.jpg is no longer in it.
    EXPECT_EQ(v.text_in(v.strip()), v.bare("Focus photos" "2 of 100 max" "Same framing, focus moved step by step"));
    v.click_tab(MergeMode::Hdr);
    EXPECT_EQ(v.text_in(v.strip()), v.bare("HDR photos" "2 of 10 max" "One bracketed series, same size"));
    v.click_tab(MergeMode::Panorama);
    EXPECT_EQ(v.text_in(v.strip()), v.bare("Panorama photos" "2 of 60 max" "Overlap of about a third works best"));
    (void)ids;
}

TEST(MergeView, SlidersTakeTheirRangeStepAndResetAndTogglesFlipTheirField) {
    VANTOREL_UI_HARNESS(harness, kViewW, kViewH);
    MergeView v(harness);
    ui::App& app = v.app();
    // The field is a pointer to a member of App, so one loop can read and check sliders that
    // belong to different modes. Each start value has to equal the value that a double click
    // restores.
    struct Case {
        MergeMode mode;
        const char* label;
        float ui::App::*field;
        float min, max, middle, reset;
    };
    const Case cases[] = {
        {MergeMode::Hdr, "Deghost (EV)", &ui::App::hdr_deghost, 0, 1.5f, 0.75f, 0.42f},
        {MergeMode::Panorama, "Boundary Warp", &ui::App::pano_boundary_warp, 0, 100, 50, 0},
        {MergeMode::Focus, "Blend Radius", &ui::App::focus_blend_radius, 4, 48, 26, 16},
        {MergeMode::Focus, "Halo Suppression", &ui::App::focus_halo_suppression, 0, 100, 50, 50},
        {MergeMode::Focus, "Contrast Weight", &ui::App::focus_contrast_weight, 0, 100, 50, 70},
    };
    const float right = float(kViewW) - 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        v.click_tab(c.mode);
        EXPECT_EQ(app.*c.field, c.reset) << "the start value is the reset value";
        const auto row = v.side_label_item(c.label);
        ASSERT_TRUE(row);
        ImGui::SetCurrentContext(harness.gui().context());
        // Repeats the slider's layout to know where the rail lies: the label takes its measured
        // width plus 8, but at least the theme's minimum and at most half of the row, and the
        // number has a fixed width on the right. If the layout changes, the drags below miss the
        // ends.
        const float width = right - (MergeView::kSideLeft + 12);
        const float rail_start = MergeView::kSideLeft + 12 +
                                 std::min(std::max(ui::theme::measure(ui::theme::TextStyle::Label, c.label).x + 8.0f,
                                                   ui::theme::Metrics::slider_label_min),
                                          width / 2);
        const float rail_end = right - ui::theme::Metrics::slider_value_width;
        // The rail is dragged to its upper end, then to its lower end, then to the middle. The
        // middle drag stops 0.3 past the exact centre, and the value still has to be 0.75 for a
        // range of 0 to 1.5, since it is rounded to the slider's step.
        harness.drag(ImVec2(rail_start + 20, row->y), ImVec2(rail_end, row->y));
        EXPECT_EQ(app.*c.field, c.max);
        harness.drag(ImVec2(rail_end, row->y), ImVec2(rail_start, row->y));
        EXPECT_EQ(app.*c.field, c.min);
        // Half way lands on a multiple of the step.
        harness.drag(ImVec2(rail_start, row->y), ImVec2((rail_start + rail_end) / 2 + 0.3f, row->y));
        EXPECT_FLOAT_EQ(app.*c.field, c.middle);
        // Moves the clock on so that the press of the last drag is not counted as the first half
        // of the double click.
        harness.advance(1);
        harness.double_click(ImVec2(rail_start + 30, row->y));
        EXPECT_FLOAT_EQ(app.*c.field, c.reset);
        v.rest_pointer();
    }

    struct Toggle {
        MergeMode mode;
        bool ui::App::*field;
        bool start;
    };
    const Toggle toggles[] = {
        {MergeMode::Hdr, &ui::App::hdr_align, true},
        {MergeMode::Panorama, &ui::App::pano_auto_crop, true},
        {MergeMode::Panorama, &ui::App::pano_fill_edges, false},
        {MergeMode::Focus, &ui::App::focus_align, true},
    };
    for (const Toggle& t : toggles) {
        v.click_tab(t.mode);
        EXPECT_EQ(app.*t.field, t.start);
        // A toggle is identified by the address of the field it changes and not by its label, so
        // two toggles called Auto Align in different modes stay apart. Two clicks bring the field
        // back to its start value.
        const auto at = v.side_item(v.side()->GetID(&(app.*t.field)), right - 13);
        ASSERT_TRUE(at);
        harness.click(*at);
        EXPECT_EQ(app.*t.field, !t.start);
        harness.click(*at);
        EXPECT_EQ(app.*t.field, t.start);
        v.rest_pointer();
    }
}

TEST(MergeView, TheProjectionChooserSelectsOneOfFour) {
    VANTOREL_UI_HARNESS(harness, kViewW, kViewH);
    MergeView v(harness);
    ui::App& app = v.app();
    const ui::theme::Palette& p = v.palette();
    ASSERT_EQ(app.merge_mode, MergeMode::Panorama);
    // Probes down the column in steps of 1 to learn the exact top of the button row and its
    // middle. The search across the row then runs along that middle line.
    const auto column = v.span(v.side()->GetID("Auto"), ImVec2(MergeView::kSideLeft + 16, MergeView::kTop + 2),
                               ImVec2(0, 1), 300);
    ASSERT_TRUE(column);
    const float y = column->mid().y, top = column->first.y;
    struct Case {
        const char* name;
        merge::Projection value;
    };
    const Case cases[] = {{"Cylindrical", merge::Projection::Cylindrical},
                          {"Perspective", merge::Projection::Perspective},
                          {"Spherical", merge::Projection::Spherical},
                          {"Auto", merge::Projection::Auto}};
    // The four buttons along the row, left to right, 4 apart.
    std::vector<MergeView::Span> buttons;
    for (const char* name : {"Auto", "Spherical", "Cylindrical", "Perspective"}) {
        const auto s = v.span(v.side()->GetID(name), ImVec2(MergeView::kSideLeft + 12, y), ImVec2(1, 0), 290);
        ASSERT_TRUE(s) << name;
        if (!buttons.empty()) {
            EXPECT_EQ(s->first.x, buttons.back().last.x + 1 + 4) << name;
        }
        buttons.push_back(*s);
    }
    // The enum value is used as an index, so the list of names above has to stand in the order of
    // merge::Projection. The cases begin with Cylindrical and end with Auto, the start value, so
    // each click really changes the field.
    const auto button_of = [&](merge::Projection value) { return buttons[std::size_t(value)]; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.click(button_of(c.value).mid());
        EXPECT_EQ(app.pano_projection, c.value);
        v.rest_pointer();
        harness.frame();
        const std::string side = v.text_in(v.side());
        EXPECT_NE(side.find(v.bare(std::string("Projection") + c.name + "Selected photos")), std::string::npos);
        // The current one drawn selected, the others plain.
        for (const Case& other : cases) {
            // The sampled point lies 6 in from the button's left edge and 2 below its top, away
            // from the label. The selected fill is translucent, so the expected colour is its
            // blend over the panel.
            const Pixel inside = v.px(button_of(other.value).first.x + 6, top + 2);
            EXPECT_EQ(inside, other.value == c.value ? testing::over(p.accent_soft, p.panel) : pixel_of(p.surface))
                << other.name;
        }
    }
}

TEST(MergeView, TwelveSelectedInHdrMergeTenAndKeepTwelveTiles) {
    VANTOREL_UI_HARNESS(harness, kViewW, kViewH);
    MergeView v(harness);
    ui::App& app = v.app();
    const auto ids = twelve(v);
    ASSERT_EQ(ids.size(), 12u);
    // Tiles are compared by pixel, so the test first waits until the twelve thumbnails have been
    // loaded.
    ASSERT_TRUE(v.thumbnails_in(ids));
    v.rest_pointer();
    harness.frames(2);
    EXPECT_EQ(v.text_in(v.strip()), v.bare("Panorama photos" "12 of 60 max" "Overlap of about a third works best"));
    EXPECT_NE(v.text_in(v.side()).find(v.bare("Projection" "Auto" "Selected photos" "12")), std::string::npos);
    for (std::size_t k = 0; k < 12; ++k) v.expect_tile(k, true);

    v.click_tab(MergeMode::Hdr);
    EXPECT_EQ(v.text_in(v.tabs()), v.bare("HDR Merge" "Panorama" "Focus Stack" "10 photos"));
    EXPECT_EQ(v.text_in(v.strip()), v.bare("HDR photos" "10 of 10 max" "One bracketed series, same size"));
    const std::string side = v.text_in(v.side());
    EXPECT_NE(side.find(v.bare("Working space" "Linear Rec.2020" "Selected photos" "10")), std::string::npos) << side;
    EXPECT_EQ(side.find("Projection"), std::string::npos);
    // Badges number the strip's order; every tile names its file's extension.
    std::string tiles;
    // The tiles window goes on drawing twelve tiles although HDR takes ten. The labels therefore
    // run to 12, and just the outline and the badge tell which photos are in the merge.
    for (int k = 1; k <= 12; ++k) tiles += fmt::format("Photo{}JPG", k);
    EXPECT_EQ(v.text_in(v.tiles()), tiles);
    for (std::size_t k = 0; k < 12; ++k) v.expect_tile(k, k < 10);

    // The first tile left out: the eleventh moves in, the counts stay. The frame of the click
    // still draws the old state.
    harness.click(MergeView::tile_mid(0));
    EXPECT_EQ(app.merge_left_out, (std::set<std::int64_t>{ids[0]}));
    v.expect_tile(0, true);
    v.expect_tile(10, false);
    v.rest_pointer();
    harness.frame();
    v.expect_tile(0, false);
    v.expect_tile(10, true);
    v.expect_tile(11, false);
    EXPECT_EQ(v.text_in(v.tabs()), v.bare("HDR Merge" "Panorama" "Focus Stack" "10 photos"));
    EXPECT_EQ(v.text_in(v.tiles()), tiles);
    // The twelfth, beyond the most, left out too: nothing shows until the most no longer cuts it.
    harness.click(MergeView::tile_mid(11));
    v.rest_pointer();
    harness.frame();
    EXPECT_EQ(app.merge_left_out, (std::set<std::int64_t>{ids[0], ids[11]}));
    v.expect_tile(11, false);
    v.click_tab(MergeMode::Panorama);
    // Twelve selected less the two left out make 10, the same number as in HDR but for another
    // reason: the panorama's limit of 60 cuts nothing here. The eleventh tile is in and the
    // twelfth stays out because it was clicked before.
    EXPECT_EQ(v.text_in(v.tabs()), v.bare("HDR Merge" "Panorama" "Focus Stack" "10 photos"));
    v.expect_tile(11, false);
    v.expect_tile(10, true);
    // Taken back, one by one.
    harness.click(MergeView::tile_mid(11));
    harness.click(MergeView::tile_mid(0));
    v.rest_pointer();
    harness.frame();
    EXPECT_TRUE(app.merge_left_out.empty());
    EXPECT_EQ(v.text_in(v.tabs()), v.bare("HDR Merge" "Panorama" "Focus Stack" "12 photos"));
    for (std::size_t k = 0; k < 12; ++k) v.expect_tile(k, true);
    // In a panorama of twelve a left-out tile drops the counts.
    harness.click(MergeView::tile_mid(3));
    v.rest_pointer();
    harness.frame();
    v.expect_tile(3, false);
    EXPECT_EQ(v.text_in(v.tabs()), v.bare("HDR Merge" "Panorama" "Focus Stack" "11 photos"));
    EXPECT_NE(v.text_in(v.strip()).find(v.bare("11 of 60 max")), std::string::npos);
}

TEST(MergeView, TilesDrawTheirThumbnailBadgeAndLabelBoxInBothThemes) {
    VANTOREL_UI_HARNESS(harness, kViewW, kViewH);
    MergeView v(harness);
    ui::App& app = v.app();
    // A wide red photo and a tall blue one.
    testing::write_solid_png(v.m.folder / "a.png", 120, 40, {220, 20, 20});
    testing::write_solid_png(v.m.folder / "b.png", 40, 120, {20, 20, 220});
    const auto ids = v.m.add({"a.png", "b.png"});
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_TRUE(v.thumbnails_in(ids));
    app.merge_left_out = {ids[1]};
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        app.dark = dark;
        v.rest_pointer();
        harness.frames(2);
        const ui::theme::Palette& p = v.palette();
        v.expect_tile(0, true);
        v.expect_tile(1, false);
        // The tile's centre is at (54, 36), so 108 × 72 less 1.5 on each side leaves 105 × 69. The
        // 120 × 40 photo scales by 0.875 to 105 × 35, so 16 above the middle is red and 19 is
        // canvas. The 40 × 120 photo scales by 0.575 to 23 × 69, so 10 to the right is blue and 13
        // is canvas.
        const ImVec2 a = MergeView::tile_min(0), b = MergeView::tile_min(1);
        // The wide one fills the tile's width inset by 1.5, its height 35 centred; the tall one is
        // 23 wide, centred.
        const auto red = [&](Pixel q) { return q.r > 180 && q.g < 70 && q.b < 70; };
        const auto blue = [&](Pixel q) { return q.b > 180 && q.r < 70 && q.g < 70; };
        EXPECT_TRUE(red(v.px(a.x + 3, a.y + 36)));
        EXPECT_TRUE(red(v.px(a.x + 50, a.y + 36 - 16)));
        EXPECT_EQ(v.px(a.x + 50, a.y + 36 - 19), pixel_of(p.canvas));
        EXPECT_TRUE(blue(v.px(b.x + 54, b.y + 3)));
        EXPECT_TRUE(blue(v.px(b.x + 54 + 10, b.y + 36)));
        EXPECT_EQ(v.px(b.x + 54 + 13, b.y + 36), pixel_of(p.canvas));
        // The label box, its fixed colour over the tile's fill: 58 x 14 with its bottom left 4 in.
        const float box_left = b.x + 4, box_bottom = b.y + merge_ui::kTile.y - 4;
        // The box is checked on the tall photo's tile. Its thumbnail begins about 42 in from the
        // left, so the sampled points further left see the box over the bare canvas, and the
        // expected blend has one known colour beneath it.
        EXPECT_EQ(v.px(box_left + 1, box_bottom - 7), testing::over(merge_ui::kTileLabelFill, p.canvas));
        EXPECT_EQ(v.px(box_left + 30, box_bottom - 13), testing::over(merge_ui::kTileLabelFill, p.canvas));
        EXPECT_EQ(v.px(box_left - 1, box_bottom - 7), pixel_of(p.canvas));
        EXPECT_EQ(v.px(box_left + 20, box_bottom - 1 + 1), pixel_of(p.canvas));
        EXPECT_EQ(v.px(box_left + 20, box_bottom - 14 - 1), pixel_of(p.canvas));
        EXPECT_EQ(v.text_in(v.tiles()), "Photo1PNGPhoto2PNG");
        // The first merge photo's thumbnail in the preview area: the room minus 40 each way, red.
        const float room_w = MergeView::kSideLeft - 32, room_h = MergeView::kStripTop - (MergeView::kTop + 30) - 32;
        const float s = std::min((room_w - 40) / 120, (room_h - 40) / 40);
        const float cx = 16 + room_w / 2, cy = MergeView::kTop + 30 + 16 + room_h / 2;
        EXPECT_TRUE(red(v.px(cx - 60 * s + 2, cy)));
        EXPECT_EQ(v.px(cx - 60 * s - 2, cy), pixel_of(p.canvas));
        EXPECT_TRUE(red(v.px(cx + 60 * s - 2, cy + 20 * s - 2)));
        EXPECT_EQ(v.px(cx, cy + 20 * s + 2), pixel_of(p.canvas));
    }
    // Hovering a tile says what a click does.
    harness.move_to(MergeView::tile_mid(0));
    // The tooltip appears after the pointer has rested on the tile for a while, so many frames are
    // drawn first. It has a window of its own, which is why the text of the whole frame is
    // searched.
    harness.frames(40);
    EXPECT_NE(testing_text::frame_text().text.find(v.bare(merge_ui::kTileHover)), std::string::npos);
}

TEST(MergeView, PanelsBoxesAndButtonsInBothThemes) {
    VANTOREL_UI_HARNESS(harness, kViewW, kViewH);
    MergeView v(harness);
    ui::App& app = v.app();
    app.merge_mode = MergeMode::Hdr;
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        app.dark = dark;
        v.rest_pointer();
        harness.frames(2);
        const ui::theme::Palette& p = v.palette();
        const float left = MergeView::kSideLeft, top = MergeView::kTop;
        // The side panel: `panel` inside a 1-point `line`, 304 wide.
        EXPECT_EQ(v.px(left, 400), pixel_of(p.line));
        EXPECT_EQ(v.px(left + 1, 400), pixel_of(p.panel));
        EXPECT_EQ(v.px(left - 1, 400), pixel_of(p.canvas));
        EXPECT_EQ(v.px(kViewW - 1, 400), pixel_of(p.line));
        EXPECT_EQ(v.px(kViewW - 2, 400), pixel_of(p.panel));
        // The tab bar (30) and the strip (116) in `bar`, each with its line toward the preview.
        EXPECT_EQ(v.px(6, top + 15), pixel_of(p.bar));
        EXPECT_EQ(v.px(6, top + 29), pixel_of(p.line));
        EXPECT_EQ(v.px(6, top + 30), pixel_of(p.canvas));
        EXPECT_EQ(v.px(6, MergeView::kStripTop - 1), pixel_of(p.canvas));
        EXPECT_EQ(v.px(6, MergeView::kStripTop), pixel_of(p.line));
        EXPECT_EQ(v.px(6, MergeView::kStripTop + 1), pixel_of(p.bar));
        EXPECT_EQ(v.px(6, kViewH - 1), pixel_of(p.bar));
        // Down columns of the side panel clear of texts: the fills of the boxes and buttons.
        struct Run {
            Pixel colour;
            float first, last;
        };
        // Turns one pixel column into runs of equal colour with their first and last row. The
        // boxes can then be found by their fill and measured without knowing in advance where the
        // layout puts them.
        const auto runs_down = [&](float x) {
            std::vector<Run> runs;
            for (float y = top; y < kViewH; ++y) {
                const Pixel q = v.px(x, y);
                if (!runs.empty() && runs.back().colour == q) runs.back().last = y;
                else runs.push_back({q, y, y});
            }
            return runs;
        };
        const auto find_run = [](const std::vector<Run>& runs, Pixel colour, float length) -> std::optional<Run> {
            for (const Run& r : runs)
                if (r.colour == colour && r.last - r.first + 1 == length) return r;
            return std::nullopt;
        };
        // Takes the first run of at least nine rows in the wanted colour, so slivers left by text
        // or outlines are passed over. skip counts down just on runs that match both conditions.
        const auto run_of = [](const std::vector<Run>& runs, Pixel colour, std::size_t skip = 0) -> std::optional<Run> {
            for (const Run& r : runs)
                if (r.colour == colour && r.last - r.first >= 8 && skip-- == 0) return r;
            return std::nullopt;
        };
        // The RESULT box: `field` in a `border` outline, as wide as the panel's content.
        float x = kViewW - 22;
        const auto result = run_of(runs_down(x), pixel_of(p.field));
        ASSERT_TRUE(result);
        EXPECT_EQ(v.px(x, result->first - 1), pixel_of(p.border));
        EXPECT_EQ(v.px(x, result->last + 1), pixel_of(p.border));
        const float ry = (result->first + result->last) / 2;
        EXPECT_EQ(v.px(left + 12, ry), pixel_of(p.border));
        EXPECT_EQ(v.px(left + 11, ry), pixel_of(p.panel));
        EXPECT_EQ(v.px(kViewW - 13, ry), pixel_of(p.border));
        EXPECT_EQ(v.px(kViewW - 12, ry), pixel_of(p.panel));
        // The info box: `surface` in a `line` outline, 6 below, two rows of the control height.
        x = left + 150;
        const auto info = run_of(runs_down(x), pixel_of(p.surface));
        ASSERT_TRUE(info);
        // Counted in rows: last + 1 is the RESULT box's lower outline, six rows of gap follow, and
        // last + 8 is the info box's upper outline, which lies one above its fill.
        EXPECT_EQ(info->first - 1, result->last + 1 + 6 + 1);
        EXPECT_EQ(v.px(x, info->first - 1), pixel_of(p.line));
        EXPECT_EQ(v.px(left + 12, info->first + 4), pixel_of(p.line));
        ImGui::SetCurrentContext(harness.gui().context());
        // The fill has last - first + 1 rows and the two outlines add 2, hence the + 3. The box
        // has to be 16 of padding and two rows of ImGui's frame height, which needs the harness's
        // context to be current.
        EXPECT_EQ(info->last - info->first + 3, 16 + 2 * ImGui::GetFrameHeight());
        // The merge button: `accent`, 30 high; the bar 3 high above it; the back button 28 high at
        // the very bottom, `surface` in a `border`.
        x = left + 32;
        const auto buttons = runs_down(x);
        const auto bar = find_run(buttons, pixel_of(p.accent), 3);
        const auto merge = find_run(buttons, pixel_of(p.accent), 30);
        ASSERT_TRUE(bar);
        ASSERT_TRUE(merge);
        EXPECT_LT(bar->last, merge->first);
        // The last run of `surface` down the column (the info box comes first).
        std::optional<Run> back;
        // The loop keeps overwriting its result, so the lowest match remains, which is the back
        // button at the bottom of the panel.
        for (const Run& r : buttons)
            if (r.colour == pixel_of(p.surface) && r.last - r.first >= 8) back = r;
        ASSERT_TRUE(back);
        EXPECT_EQ(back->first - 1, merge->last + 1 + 6);
        EXPECT_EQ(back->last + 1, kViewH - 12 - 1);
        EXPECT_EQ(v.px(x, back->first - 1), pixel_of(p.border));
        const float back_mid = (back->first + back->last) / 2;
        harness.move_to(ImVec2(x, back_mid));
        harness.frame();
        EXPECT_EQ(v.px(x, back_mid), pixel_of(p.hover));
        v.rest_pointer();
    }
}

TEST(MergeView, TheButtonsMergeAndGoBack) {
    VANTOREL_UI_HARNESS(harness, kViewW, kViewH);
    MergeView v(harness);
    ui::App& app = v.app();
    app.merge_mode = MergeMode::Hdr;
    write_brackets(v.m.folder, 96, 64);
    // Three brackets are written but just one is imported, so the first click on the merge button
    // meets too few photos.
    const auto ids = v.m.add({"br1.jpg"});
    v.rest_pointer();
    harness.frame();
    const std::string side = v.text_in(v.side());
    EXPECT_NE(side.find(v.bare("Ready to merge")), std::string::npos);
    EXPECT_NE(side.find(v.bare("Runs on this computer in the background. Photos never leave it.")), std::string::npos);
    // The merge button: the accent run 30 high above the back button.
    const float x = MergeView::kSideLeft + 12 + 40;
    std::optional<float> merge_y;
    // Searches the 30 rows directly above the back button and keeps the last one in the accent
    // colour, the button's lowest row. Going 15 up from there gives a click point near its middle.
    for (float y = kViewH - 12 - 28 - 6 - 30; y < kViewH - 12 - 28 - 6; ++y)
        if (v.px(x, y) == pixel_of(v.palette().accent)) merge_y = y;
    ASSERT_TRUE(merge_y);
    const ImVec2 merge_at(x, *merge_y - 15);
    harness.click(merge_at);
    EXPECT_EQ(app.merge_result, "Pick at least two photos in the Library.");
    EXPECT_FALSE(app.merge_running);
    v.rest_pointer();
    harness.frame();
    EXPECT_NE(v.text_in(v.side()).find(v.bare("Pick at least two photos in the Library.")), std::string::npos);

    // Two brackets: the merge runs, its picture fills the preview and stays there whatever is selected.
    v.m.add({"br2.jpg", "br3.jpg"});
    harness.click(merge_at);
    ASSERT_TRUE(app.merge_running);
    EXPECT_EQ(app.merge_result, "Merging 2 photos on all CPU cores\u2026");
    v.rest_pointer();
    harness.frame();
    // A small merge may already be finished and applied when this frame is drawn. The texts of a
    // running merge are therefore checked just while it is still running; the later part of the
    // test covers the label without this race.
    if (app.merge_running) {
        EXPECT_NE(v.text_in(v.side()).find(v.bare(std::string("Merging 2 photos on all CPU cores\u2026") +
                                                  std::string(merge_ui::kNote) + "Merging\u2026")),
                  std::string::npos);
    }
    ASSERT_TRUE(v.m.finish(harness));
    harness.frames(2);
    ASSERT_TRUE(app.merge_preview);
    EXPECT_NE(v.text_in(v.side()).find(v.bare(app.merge_result)), std::string::npos);
    EXPECT_NE(v.text_in(v.side()).find(v.bare("Merge HDR")), std::string::npos);
    const auto size = harness.gui().textures().texture_size(*app.merge_preview);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 96u);
    // 96 x 64 enlarged to the room less 24.
    const float room_w = MergeView::kSideLeft - 32, room_h = MergeView::kStripTop - (MergeView::kTop + 30) - 32;
    const float s = std::min((room_w - 24) / 96, (room_h - 24) / 64);
    const float cx = 16 + room_w / 2, cy = MergeView::kTop + 30 + 16 + room_h / 2;
    const ui::theme::Palette& p = v.palette();
    // Looks 2 pixels outside and 2 pixels inside the left and the upper edge of the picture:
    // canvas outside and something else inside. The same function is used again after the
    // selection has changed, to show that the picture stayed where it was.
    const auto at_edges = [&] {
        return std::pair{v.px(cx - 48 * s - 2, cy) == pixel_of(p.canvas) && v.px(cx - 48 * s + 2, cy) != pixel_of(p.canvas),
                         v.px(cx, cy - 32 * s - 2) == pixel_of(p.canvas) && v.px(cx, cy - 32 * s + 2) != pixel_of(p.canvas)};
    };
    EXPECT_EQ(at_edges(), std::pair(true, true));
    app.selection = {ids[0]};
    v.m.add_jpegs({"other.jpg"});
    harness.frames(2);
    EXPECT_EQ(v.text_in(v.window(ui::views::kMergeCenterId, "/")), "");
    EXPECT_EQ(at_edges(), std::pair(true, true));

    // While a merge runs, the button says so.
    app.merge_running = true;
    harness.frame();
    EXPECT_NE(v.text_in(v.side()).find(v.bare("Merging\u2026" "Back to Library")), std::string::npos);
    app.merge_running = false;

    // The back button, at the bottom: the Library view.
    harness.click(ImVec2(x, kViewH - 12 - 14));
    // The click lands 14 above the button's lower edge, the middle of its height of 28.
    EXPECT_EQ(app.view, ui::ViewMode::Library);
}

TEST(MergeView, ShotsOfThreePhotosInBothThemes) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    MergeApp m(harness);
    testing::write_solid_png(m.folder / "a.png", 600, 400, {210, 30, 30});
    testing::write_solid_png(m.folder / "b.png", 600, 400, {30, 190, 60});
    testing::write_solid_png(m.folder / "c.png", 600, 400, {30, 60, 210});
    const auto ids = m.add({"a.png", "b.png", "c.png"});
    ASSERT_EQ(ids.size(), 3u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for three thumbnails with a time limit of twenty seconds. The assertion after the loop
    // tells a timeout apart from a wrong colour in the checks that follow.
    while (m.app->thumb_cache.textures.size() < 3 && std::chrono::steady_clock::now() < end) {
        harness.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(m.app->thumb_cache.textures.size(), 3u);
    for (const bool dark : {true, false}) {
        m.app->dark = dark;
        harness.move_to(ImVec2(300, 300));
        harness.frames(2);
        // The tiles show red, green and blue in name order.
        for (std::size_t k = 0; k < 3; ++k) {
            // This view is 900 high, so the y from tile_min, which belongs to a height of 720,
            // cannot be used. The strip is 116 high and the tiles begin 10 down, which gives 900 -
            // 106, and 36 more reaches the middle of a tile. The x part holds for any width.
            const Pixel q = harness.pixel(std::uint32_t(MergeView::tile_min(k).x + 54), 900 - 106 + 36);
            const std::array<std::uint8_t, 3> want = k == 0 ? std::array<std::uint8_t, 3>{210, 30, 30}
                                                  : k == 1 ? std::array<std::uint8_t, 3>{30, 190, 60}
                                                           : std::array<std::uint8_t, 3>{30, 60, 210};
            // The thumbnail has been scaled and encoded on its way to the screen, so each channel
            // may differ by up to 12 from the colour that was written.
            EXPECT_TRUE(q.near(Pixel{want[0], want[1], want[2], 255}, 12)) << k << ": " << q;
        }
        // The picture is kept after the colour checks, under a name for each theme, so that the
        // second pass doesn't replace the first.
        testing::keep_shot(harness, dark ? "merge_view_dark" : "merge_view_light");
    }
}

}  // namespace
}  // namespace vantorel::ui_test
