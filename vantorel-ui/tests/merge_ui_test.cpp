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
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/views/merge/merge_ui.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
using ui::merge_ui::MergeMode;

// ---- Fixtures ----

float srgb(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; }

// A display-encoded picture written as a file of its extension's format (JPEG at quality 100).
void write_display(const fs::path& path, std::uint32_t w, std::uint32_t h, const std::vector<float>& pixels) {
    ExportOptions options;
    options.quality = 100;
    if (path.extension() == ".png") options.format = ExportFormat::Png;
    ASSERT_TRUE(codecs::export_::encode_file(path, w, h, pixels, options, true));
}

// One frame of an exposure bracket: a texture whose linear values reach 2.45, times `exposure`,
// clipped at white and shifted right by dx pixels.
void write_bracket(const fs::path& path, std::uint32_t w, std::uint32_t h, float exposure, float dx) {
    const merge_test::Texture texture(7);
    std::vector<float> pixels(std::size_t{w} * h * 4, 1.0f);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float v = 0.05f + 2.4f * texture(static_cast<float>(x) - dx, static_cast<float>(y));
            for (int c = 0; c < 3; ++c) pixels[(std::size_t{y} * w + x) * 4 + c] = srgb(std::min(1.0f, exposure * v));
        }
    write_display(path, w, h, pixels);
}

// Three brackets br1.jpg, br2.jpg and br3.jpg at ×0.25, ×1 and ×4, shifted a few pixels.
void write_brackets(const fs::path& folder, std::uint32_t w, std::uint32_t h) {
    write_bracket(folder / "br1.jpg", w, h, 0.25f, 2);
    write_bracket(folder / "br2.jpg", w, h, 1.0f, 0);
    write_bracket(folder / "br3.jpg", w, h, 4.0f, -1);
}

void write_picture(const fs::path& path, const codecs::Picture& p) {
    const std::vector<std::uint8_t> bytes = p.to_rgba8();
    std::vector<float> display(bytes.begin(), bytes.end());
    for (float& v : display) v /= 255.0f;
    write_display(path, p.width, p.height, display);
}

// A PNG whose header claims 100000 × 100000 pixels (with a valid CRC), over the decode budget.
void write_huge_png(const fs::path& path) {
    write_picture(path, merge_test::grey_picture(2, 2, [](float, float) { return 0.5f; }));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const auto put_be32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put_be32(16, 100000);
    put_be32(20, 100000);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put_be32(29, ~crc);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
}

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
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &info.format);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &info.samples);
    if (info.bits == 16) {
        info.first_row16.resize(TIFFScanlineSize(tif) / 2);
        if (TIFFReadScanline(tif, info.first_row16.data(), 0, 0) < 0) info.first_row16.clear();
    }
    TIFFClose(tif);
    return info;
}

// Names in a folder that start with a dot: temporary files left behind.
std::vector<std::string> hidden_files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
    return names;
}

// An App in the Merge view whose harness frames run App::ui_frame, over photos the test writes.
struct MergeApp {
    Library lib;
    fs::path folder;
    std::unique_ptr<ui::App> app;

    explicit MergeApp(testing::UiHarness& harness) : folder(fs::canonical(lib.photos)) {
        auto o = lib.options();
        o.view = ui::ViewMode::Merge;
        auto made = make_app(harness, o);
        EXPECT_TRUE(made);
        app = std::move(*made);
        harness.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {true}); });
    }

    // Imports files already written in the folder and selects them (the selection replaced).
    std::vector<std::int64_t> add(const std::vector<std::string>& names) {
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
        for (const std::string& n : names) write_jpeg(folder / n);
        return add(names);
    }
    std::int64_t photo_rows() const { return count_rows(lib.catalog, "SELECT COUNT(*) FROM photo"); }
    bool listed(const fs::path& path) const {
        return std::ranges::any_of(app->photos, [&](const catalog::PhotoRecord& p) { return p.path == path.string(); });
    }

    // Runs frames until the merge's message has been applied (at most two minutes).
    bool finish(testing::UiHarness& harness) {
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
    const fs::path first = dir / "IMG_0042.CR3";
    using ui::merge_ui::merge_output_path;
    EXPECT_EQ(merge_output_path(first, MergeMode::Hdr), dir / "IMG_0042-HDR.tif");
    std::ofstream(dir / "IMG_0042-HDR.tif") << "taken";
    EXPECT_EQ(merge_output_path(first, MergeMode::Hdr), dir / "IMG_0042-HDR-2.tif");
    fs::create_directory(dir / "IMG_0042-HDR-2.tif");  // a folder takes the name too
    EXPECT_EQ(merge_output_path(first, MergeMode::Hdr), dir / "IMG_0042-HDR-3.tif");
    fs::create_symlink(dir / "nothing", dir / "IMG_0042-Focus.tif");  // so does a dangling link
    EXPECT_EQ(merge_output_path(first, MergeMode::Focus), dir / "IMG_0042-Focus-2.tif");
    EXPECT_EQ(merge_output_path(first, MergeMode::Panorama), dir / "IMG_0042-Pano.tif");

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
    picture.width = picture.source_width = 3;
    picture.height = picture.source_height = 1;
    picture.pixels = {0.0f, 0.002f, 0.5f, 0.25f, 1.5f, -0.2f, 0.0031308f, 1.0f, 1.0f, 0.18f, 3.5f, 0.5f};
    ExportOptions expected;
    expected.format = ExportFormat::Tiff;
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
        picture.hdr = c.hdr;
        const auto encoding = ui::merge_ui::merge_export_options(picture, c.mode);
        expected.bits = c.bits;
        EXPECT_EQ(encoding.options, expected) << c.name;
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
    app.photos[8].id = 10, app.photos[9].id = 9;
    EXPECT_EQ(ids_of(app.merge_candidates()), (std::vector<std::int64_t>{11, 4, 10, 9, 2, 1, 8, 7, 5, 6}));
    // Photos selected but no longer listed are not candidates.
    app.selection.insert(99);
    EXPECT_EQ(app.merge_candidates().size(), 10u);
}

TEST(MergePhotos, TheModesMostWithoutTheLeftOut) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness);
    ui::App& app = *o.app;
    app.photos.clear();
    app.selection.clear();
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
    app.merge_left_out = {4};
    EXPECT_EQ(ids_of(app.merge_photos()), (std::vector<std::int64_t>{1, 2, 3, 5, 6, 7, 8, 9, 10, 11}));
    // Deselected and selected again, it stays left out.
    app.selection.erase(4);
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
        m.app->merge_result.clear();
        m.app->start_merge();
        EXPECT_EQ(m.app->merge_result, "Pick at least two photos in the Library.") << c.name;
        EXPECT_FALSE(m.app->merge_running) << c.name;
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
    m.app->selection.erase(*all.rbegin());
    m.app->start_merge();
    EXPECT_TRUE(m.app->merge_running);
    EXPECT_EQ(m.app->merge_result, "Merging 2 photos on all CPU cores\u2026");
    m.app->selection = all;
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
    for (const auto& p : m.app->photos)
        if (p.name != "f01-HDR.tif") m.app->selection.insert(p.id);
    m.app->merge_mode = MergeMode::Panorama;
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
    return fmt::format("HDR {}x{} \u00b7 \\d+\\.\\d EV range \u00b7 aligned \\(max \\d+\\.\\d px\\) \u00b7 \\d+\\.\\d\\ds", w, h);
}

TEST(MergeJob, HdrBracketsBecomeAFloatTiffInTheLibrary) {
    VANTOREL_UI_HARNESS(harness, 320, 200);
    MergeApp m(harness);
    write_brackets(m.folder, 96, 64);
    m.add({"br2.jpg", "br3.jpg", "br1.jpg"});
    // An earlier merge's picture, replaced by this one's.
    const std::vector<std::uint8_t> earlier(4 * 4 * 4, 255);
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
    for (std::size_t i = 0; i < frames.size(); ++i) {
        names.push_back(fmt::format("shot{}.png", i));
        write_picture(m.folder / names.back(), frames[i]);
    }
    m.add(names);
    m.app->start_merge();  // Panorama is the mode at start
    ASSERT_TRUE(m.finish(harness));
    const std::regex pattern("Panorama \\(3 frames \u00b7 Perspective\\) \\d+\u00d7\\d+ \u00b7 aligned to \\d+\\.\\d\\d px "
                             "\u00b7 overlap \\d+% \u00b7 \\d+ ms \u00b7 saved shot0-Pano\\.tif \\(16-bit TIFF\\) to the library");
    EXPECT_TRUE(std::regex_match(m.app->merge_result, pattern)) << m.app->merge_result;
    const TiffInfo info = read_tiff(m.folder / "shot0-Pano.tif");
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
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;  // the photos' folder
        std::vector<std::string> photos;
        std::function<void(const fs::path&)> after_import;
        std::function<std::string(const fs::path&)> expected;
    };
    const std::string long_stem(250, 'l');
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
        const std::int64_t rows = m.photo_rows();
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(m.folder)) files += entry.is_regular_file();
        m.app->merge_mode = MergeMode::Hdr;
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
    const int fd = ::open(taken.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << "the merge was done before the name could be taken";
    ASSERT_EQ(::write(fd, "mine", 4), 4);
    ::close(fd);
    ASSERT_TRUE(m.finish(harness));
    EXPECT_TRUE(m.app->merge_result.ends_with(" \u00b7 saved br1-HDR-2.tif (32-bit TIFF) to the library"))
        << m.app->merge_result;
    std::ifstream in(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
    EXPECT_EQ(read_tiff(m.folder / "br1-HDR-2.tif").width, 640u);
    EXPECT_TRUE(m.listed(m.folder / "br1-HDR-2.tif"));
}

TEST(MergeJob, TheDecodeCapReducesEveryFrame) {
    testing::TempDir dir;
    write_bracket(dir / "a.jpg", 96, 64, 0.5f, 0);
    write_bracket(dir / "b.jpg", 96, 64, 1.0f, 0);
    auto [tx, rx] = ui::channel<ui::JobMsg>();
    ui::merge_ui::MergeJob job(tx);
    job.paths = {(dir / "a.jpg").string(), (dir / "b.jpg").string()};
    job.decode_cap = 48;
    job.mode = MergeMode::Focus;
    ui::merge_ui::run_merge_job(job);
    auto msg = rx.try_recv();
    ASSERT_TRUE(msg);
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
    ui::merge_ui::run_merge_job(job);
    EXPECT_TRUE(fs::exists(dir / "a-Focus-2.tif"));
}

}  // namespace
}  // namespace vantorel::ui_test
