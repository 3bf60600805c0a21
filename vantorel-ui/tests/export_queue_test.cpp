/*
 * Exercises photo export end to end on a headless engine: a synthetic photo is written to a
 * temporary folder, rendered through a recipe, and the file is decoded again for its size,
 * brightness or bytes. The render tests share a fixture that holds the engine and the default AI
 * and asset inputs, while the recipe helpers give pairs that differ in a single edit. Failure
 * tests compare the folder listing instead, so a leftover partial file shows up. The last tests
 * need no engine and cover how output names are built, kept unique and given metadata.
 */
#include "vantorel/ui/export/export_queue.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/testing/jpeg_file.hpp"
#include "vantorel/testing/recipes.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::ui::export_queue {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Both sides divide evenly by the fractions the recipes use, so expected sizes are exact: a
// half-width crop gives 32 x 48, with no rounding to allow for.
constexpr std::uint32_t kW = 64, kH = 48;

// A mid-grey photo with a faint horizontal ramp, written as an 8-bit PNG.
fs::path write_photo(const TempDir& dir, std::string_view name = "photo.png") {
    std::vector<float> px;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            // Runs from 0.35 at x = 0 to about 0.448 at x = 63, which leaves room for a doubling
            // of light before white.
            const float v = 0.35f + 0.1f * static_cast<float>(x) / kW;
            px.insert(px.end(), {v, v, v, 1.0f});
        }
    ExportOptions o;
    o.format = ExportFormat::Png;
    o.keep_metadata = false;
    const fs::path path = dir / name;
    auto written = codecs::export_::encode_file(path, kW, kH, px, o, true);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and so needs a void
    // function.
    EXPECT_TRUE(written) << written.error().message();
    return path;
}

Recipe cropped_recipe() {
    Recipe r;
    // The order is left, top, width, height as fractions of the frame: on 64 x 48 this keeps
    // columns 16 to 47 and all the rows.
    r.geometry.crop = {0.25f, 0.0f, 0.5f, 1.0f};
    return r;
}

// The cropped recipe with +1 stop of light through a linear mask full at the top, none at the bottom.
Recipe edited_recipe() {
    // Starting from the cropped recipe keeps the geometry equal, so an export of one can be
    // compared row by row with an export of the other.
    Recipe r = cropped_recipe();
    Edit light = Edit::new_("light", json::Object::from_members({{"exposure", 1.0}}));
    MaskNode node;
    // The crop keeps the full height, so the top and bottom of the mask are also the first and
    // last rows of the exported file.
    node.shape.shape = MaskShape::Linear{{0.5f, 0.0f}, {0.5f, 1.0f}};
    Mask mask;
    mask.nodes.push_back(node);
    light.mask = mask;
    r.edits.push_back(light);
    return r;
}

std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to compare with fixed lists. The
    // order is by byte: "out-2.jpg" comes before "out.jpg" because '-' sorts below '.'.
    std::sort(names.begin(), names.end());
    return names;
}

// Averages the green channel (offset 1 of 4) across one row. The row must be below the picture's
// height, as the index is not checked.
double mean_row(const codecs::Picture& p, std::uint32_t y) {
    double sum = 0;
    // The index is widened before the multiplication, so it is computed in std::size_t and not in
    // 32 bits.
    for (std::uint32_t x = 0; x < p.width; ++x) sum += p.pixels[(std::size_t{y} * p.width + x) * 4 + 1];
    return sum / p.width;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own engine and
// untouched AI and asset inputs.
class RenderPhoto : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating an engine can fail, so it is held in an optional and filled here. A fatal
        // failure in SetUp keeps the test body from running, which is why render can dereference
        // engine_ unchecked.
        auto made = engine::Engine::new_headless();
        ASSERT_TRUE(made) << made.error().message();
        engine_.emplace(std::move(*made));
    }
    // Runs one export to completion on the calling thread. It returns the path really written,
    // which can differ from the requested output when the collision mode is Unique.
    std::expected<fs::path, std::string> render(const fs::path& source, const Recipe& recipe, const fs::path& output,
                                                const ExportOptions& options, Collision collision = Collision::Replace,
                                                bool cancelled = false) {
        // The flag gets its value before the render starts, so a test can ask for an export that
        // is cancelled from the outset, not one interrupted halfway.
        std::atomic<bool> cancel{cancelled};
        return render_photo_to_file(*engine_, source, recipe, output, options, ai_, assets_, false, cancel, collision);
    }
    std::optional<engine::Engine> engine_;
    ai::AiContext ai_;
    codecs::assets::RenderAssets assets_;
};

TEST_F(RenderPhoto, CropAndMaskedLightInEveryPlainFormat) {
    TempDir dir;
    const fs::path source = write_photo(dir);
    struct Case {
        ExportFormat format;
        std::uint8_t bits;
        const char* ext;
    };
    // PNG appears at both depths and shares one extension, so the bit depth is part of the file
    // name: plain-8.png and plain-16.png stay separate files.
    for (const Case c : {Case{ExportFormat::Jpeg, 8, "jpg"}, Case{ExportFormat::Png, 8, "png"},
                         Case{ExportFormat::Png, 16, "png"}, Case{ExportFormat::Tiff, 16, "tif"}}) {
        SCOPED_TRACE(c.ext);
        ExportOptions o;
        o.format = c.format;
        o.bits = c.bits;
        // The highest JPEG quality keeps compression error small beside the brightness margins
        // checked below.
        o.quality = 100;
        const fs::path plain_path = dir / fmt::format("plain-{}.{}", c.bits, c.ext);
        const fs::path edited_path = dir / fmt::format("edited-{}.{}", c.bits, c.ext);
        auto plain = render(source, cropped_recipe(), plain_path, o);
        ASSERT_TRUE(plain) << plain.error();
        EXPECT_EQ(*plain, plain_path);
        auto edited = render(source, edited_recipe(), edited_path, o);
        ASSERT_TRUE(edited) << edited.error();
        EXPECT_EQ(*edited, edited_path);

        auto a = codecs::decode_still(plain_path);
        auto b = codecs::decode_still(edited_path);
        // Both pictures must have decoded before the comparisons dereference them.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->width, kW / 2);
        EXPECT_EQ(a->height, kH);
        EXPECT_EQ(b->width, kW / 2);
        EXPECT_EQ(b->height, kH);
        // Full light at the top: about twice the linear value; none at the bottom.
        EXPECT_GT(mean_row(*b, 1), mean_row(*a, 1) * 1.6);
        EXPECT_NEAR(mean_row(*b, kH - 2), mean_row(*a, kH - 2), 0.02);
        // Halfway down, the mask is partly open, so the row must be brighter than the plain export
        // yet darker than the edited top row. Together the two checks rule out a mask that is
        // simply on or off.
        EXPECT_GT(mean_row(*b, kH / 2), mean_row(*a, kH / 2) * 1.05);
        EXPECT_LT(mean_row(*b, kH / 2), mean_row(*b, 1));
    }
}

TEST_F(RenderPhoto, MaxEdgeAndQuarterTurnShapeTheFile) {
    TempDir dir;
    const fs::path source = write_photo(dir);
    Recipe r = cropped_recipe();
    r.geometry.quarter = 1;
    r.geometry.crop = {0.0f, 0.0f, 0.5f, 0.5f};
    ExportOptions o;
    // Without the turn the same crop and limit would give 16 x 12, so the width and height checks
    // also show that the turn happened.
    o.max_edge = 16;
    auto out = render(source, r, dir / "turned.jpg", o);
    ASSERT_TRUE(out) << out.error();
    auto p = codecs::decode_still(*out);
    ASSERT_TRUE(p);
    // 48 x 64 upright after the turn, halved: 24 x 32, fitted to 16 on the long edge.
    EXPECT_EQ(p->width, 12u);
    EXPECT_EQ(p->height, 16u);
}

TEST_F(RenderPhoto, MissingSourceWritesNothing) {
    TempDir dir;
    // The source is never written, so the folder starts empty and must still be empty afterwards,
    // with neither an output nor a temporary file in it.
    auto out = render(dir / "gone.png", cropped_recipe(), dir / "out.jpg", ExportOptions{});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "The original file is missing. It may have been moved or deleted.");
    EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST_F(RenderPhoto, FailingEncoderLeavesNoFile) {
    TempDir dir;
    const fs::path source = write_photo(dir);
    ExportOptions o;
    // This border is what makes the export fail, after a source that exists and can be read. The
    // test asks for some error text but does not fix its wording.
    o.border = ExportBorder{1.0f, {0, 0, 0}, std::array<std::uint32_t, 2>{1, 4000000000u}};
    auto out = render(source, cropped_recipe(), dir / "out.jpg", o);
    ASSERT_FALSE(out);
    EXPECT_FALSE(out.error().empty());
    // An exact listing, not just a check that out.jpg is absent, also catches a temporary file
    // under another name.
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"photo.png"});
}

TEST_F(RenderPhoto, CancelledRenderWritesNothing) {
    TempDir dir;
    const fs::path source = write_photo(dir);
    auto out = render(source, cropped_recipe(), dir / "out.jpg", ExportOptions{}, Collision::Replace, true);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Cancelled");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"photo.png"});
}

TEST_F(RenderPhoto, NoReplaceTakesTheNextNameReplaceOverwrites) {
    TempDir dir;
    const fs::path source = write_photo(dir);
    ExportOptions o;
    // The first export finds out.jpg free and takes it; the second finds it on disk and moves on
    // to out-2.jpg. The suffix starts at 2 because the plain name counts as the first.
    auto first = render(source, cropped_recipe(), dir / "out.jpg", o, Collision::Unique);
    auto second = render(source, cropped_recipe(), dir / "out.jpg", o, Collision::Unique);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, dir / "out.jpg");
    EXPECT_EQ(*second, dir / "out-2.jpg");

    // The edited recipe makes the new content recognisable: out.jpg must turn brighter while
    // out-2.jpg keeps the plain picture.
    auto replaced = render(source, edited_recipe(), dir / "out.jpg", o, Collision::Replace);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(*replaced, dir / "out.jpg");
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"out-2.jpg", "out.jpg", "photo.png"}));
    auto a = codecs::decode_still(dir / "out.jpg");
    auto b = codecs::decode_still(dir / "out-2.jpg");
    ASSERT_TRUE(a && b);
    EXPECT_GT(mean_row(*a, 1), mean_row(*b, 1) * 1.6);
}

TEST(RenderPhotoThreads, TwoExportsAtOnceNeverOverwriteEachOther) {
    TempDir dir;
    const fs::path source = write_photo(dir);
    // Both slots start as errors because a default-constructed std::expected holds a value: a
    // thread that left early would otherwise look like a success with an empty path.
    std::array<std::expected<fs::path, std::string>, 2> results{std::unexpected(std::string("not run")),
                                                                 std::unexpected(std::string("not run"))};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            auto engine = engine::Engine::new_headless();
            if (!engine) return;
            std::atomic<bool> cancel{false};
            results[i] = render_photo_to_file(*engine, source, i == 0 ? cropped_recipe() : edited_recipe(),
                                              dir / "same.jpg", ExportOptions{}, ai::AiContext{},
                                              codecs::assets::RenderAssets{}, false, cancel, Collision::Unique);
        });
    // Joining comes before the results are read; it makes the threads' writes visible here.
    for (auto& t : threads) t.join();
    ASSERT_TRUE(results[0]) << results[0].error();
    ASSERT_TRUE(results[1]) << results[1].error();
    // Which thread gets same.jpg depends on timing, so the test asks for two different paths and
    // checks the pair of names, not who owns which.
    EXPECT_NE(*results[0], *results[1]);
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"photo.png", "same-2.jpg", "same.jpg"}));
}

TEST_F(RenderPhoto, MissingSkyModelIsLoggedOnceAndTheExportGoesOn) {
    TempDir dir;
    const fs::path source = write_photo(dir);
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    // The pattern keeps the bare message, without time or level, so the line can be matched from
    // its first character.
    sink->set_pattern("%v");
    auto logger = log::get("vantorel_ui::export_queue");
    const auto level = logger->level();
    // Messages below warning are dropped, so the count of one further down covers warnings and
    // above.
    logger->set_level(spdlog::level::warn);
    logger->sinks().push_back(sink);
    Recipe r = cropped_recipe();
    r.edits.push_back(vantorel::testing::ai_masked_light_edit(AiTarget::Sky));
    auto out = render(source, r, dir / "sky.jpg", ExportOptions{});
    // pop_back removes this sink because it was the last one added. Sink and level are restored
    // before the assertions, since a failed ASSERT returns at once and would leave them changed
    // for later tests.
    logger->sinks().pop_back();
    logger->set_level(level);
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(fs::exists(*out));
    const std::vector<std::string> lines = sink->last_formatted();
    ASSERT_EQ(lines.size(), 1u);
    // Only the fixed start is compared, as rfind with position 0 matches at the beginning alone;
    // the reason that follows the colon is left open.
    EXPECT_EQ(lines[0].rfind("export: Sky, map not made, tools that use it fall back: ", 0), 0u) << lines[0];
}

// A file that can't be opened gives an empty vector, not an error, so callers must check the size
// before trusting that two files are equal.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An unedited or cropped JPEG export of a progressive photo (its scans decoded on several threads)
// is byte for byte the export of its baseline copy, which one decompressor decodes in one pass.
TEST_F(RenderPhoto, AProgressiveJpegExportsByteForByteAsItsBaselineCopy) {
    namespace jf = testing::jpeg_file;
    TempDir dir;
    // Neither side is a multiple of 8 or 16 (331 = 20 x 16 + 11, 219 = 13 x 16 + 11), so the
    // blocks at the right and bottom edges are only partly filled in both sampling modes.
    constexpr std::uint32_t w = 331, h = 219;
    for (const int luma_v : {1, 2}) {
        const jf::Bytes progressive = jf::write(w, h, jf::texture(w, h, 11), {2, luma_v, 92, jf::Script::Standard, 0});
        const jf::Bytes baseline = jf::baseline_copy(progressive);
        // If the copy were identical to the progressive file, the comparison below would prove
        // nothing.
        ASSERT_NE(progressive, baseline);
        // The unnamed stream closes at the end of the statement, so the bytes are on disk before
        // render opens the file.
        std::ofstream(dir / "progressive.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(progressive.data()), static_cast<std::streamsize>(progressive.size()));
        std::ofstream(dir / "baseline.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(baseline.data()), static_cast<std::streamsize>(baseline.size()));
        ExportOptions o;
        o.format = ExportFormat::Jpeg;
        o.quality = 90;
        o.keep_metadata = false;
        for (const Recipe& recipe : {Recipe{}, cropped_recipe()}) {
            auto a = render(dir / "progressive.jpg", recipe, dir / "a.jpg", o);
            auto b = render(dir / "baseline.jpg", recipe, dir / "b.jpg", o);
            ASSERT_TRUE(a && b);
            const std::vector<std::uint8_t> from_progressive = file_bytes(dir / "a.jpg");
            // Guards the equality check, which two missing or empty files would also pass.
            EXPECT_GT(from_progressive.size(), 1000u);
            EXPECT_TRUE(from_progressive == file_bytes(dir / "b.jpg")) << "luma sampling 2x" << luma_v;
        }
    }
}

// A photo kept as 8-bit bytes whose edit needs a plane: the plane's step reads a float copy and
// the GPU takes the bytes. The PNG stays within one 8-bit step of the export of the same photo
// handed over as floats (the picture uploaded as half floats), through a structure edit that
// strengthens every difference.
TEST_F(RenderPhoto, PlaneEditOfBytesKeptMatchesTheFloatUploadWithinAStep) {
    TempDir dir;
    std::vector<float> px;
    constexpr std::uint32_t w = 96, h = 64;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float fx = static_cast<float>(x) / w, fy = static_cast<float>(y) / h;
            // A checkerboard of 8-pixel tiles in green gives hard edges for the structure edit to
            // strengthen, on top of smooth ramps in red and blue.
            const bool tile = (x / 8 + y / 8) % 2 == 0;
            px.insert(px.end(), {0.05f + 0.8f * fx, tile ? 0.6f : 0.1f + 0.3f * fy, 0.02f + 0.5f * fx * fy, 1.0f});
        }
    ExportOptions png;
    png.format = ExportFormat::Png;
    png.keep_metadata = false;
    const fs::path source = dir / "photo.png";
    ASSERT_TRUE(codecs::export_::encode_file(source, w, h, px, png, true));
    Recipe r;
    r.edits.push_back(vantorel::testing::ai_masked_light_edit(AiTarget::Sky));
    r.edits.push_back(Edit::new_("structure", json::Object::from_members({{"amount", 40}, {"clarity", 20}})));

    auto kept = decode_source(source);
    ASSERT_TRUE(kept) << kept.error();
    ASSERT_TRUE(kept->encoded8.has_value()) << "the route under test takes the 8-bit bytes";
    // Decoded a second time because decode_encoded8 changes the picture in place; the first copy
    // has to keep its bytes.
    auto floats = decode_source(source);
    floats->decode_encoded8();
    std::atomic<bool> cancel{false};
    // Both calls name the same source, recipe and options and differ in the picture handed over
    // through the last argument, so any difference in the files comes from the upload route.
    auto by_bytes = render_photo_to_file(*engine_, source, r, dir / "bytes.png", png, ai_, assets_, false, cancel,
                                         Collision::Replace, &kept);
    auto by_floats = render_photo_to_file(*engine_, source, r, dir / "floats.png", png, ai_, assets_, false, cancel,
                                          Collision::Replace, &floats);
    ASSERT_TRUE(by_bytes) << by_bytes.error();
    ASSERT_TRUE(by_floats) << by_floats.error();
    // Reading the files back as 8-bit data compares the stored values themselves, with no float
    // conversion in between.
    auto a = codecs::decode_still_keeping_8bit(*by_bytes);
    auto b = codecs::decode_still_keeping_8bit(*by_floats);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->encoded8 && b->encoded8);
    const std::vector<std::uint8_t>& x = a->encoded8->rgba;
    const std::vector<std::uint8_t>& y = b->encoded8->rgba;
    ASSERT_EQ(x.size(), std::size_t{w} * h * 4);
    ASSERT_EQ(y.size(), x.size());
    int largest = 0;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        largest = std::max(largest, std::abs(int{x[i]} - int{y[i]}));
        differ += x[i] != y[i];
    }
    EXPECT_LE(largest, 1);
    // For 96 x 64 pixels there are 24576 bytes, alpha included, so fewer than 2457 may differ, and
    // by the check above each by one step at most.
    EXPECT_LT(differ, x.size() / 10) << "the routes differ by half-float roundings only";
}

TEST_F(RenderPhoto, SourceIsNeverTheTarget) {
    TempDir dir;
    const fs::path source = write_photo(dir, "photo.jpg");
    std::ifstream in(source, std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(in), {}};
    // Replace may overwrite other files but not the photo being exported. The edited recipe would
    // change the bytes, so a write would show in the comparison.
    auto out = render(source, edited_recipe(), source, ExportOptions{}, Collision::Replace);
    ASSERT_FALSE(out);
    std::ifstream again(source, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), before);

    // Unique sees the source as a taken name and steps to photo-2.jpg, so the same request
    // succeeds.
    auto unique = render(source, edited_recipe(), source, ExportOptions{}, Collision::Unique);
    ASSERT_TRUE(unique) << unique.error();
    EXPECT_EQ(*unique, dir / "photo-2.jpg");
}

TEST(UniqueOutputPath, JobNamesAndDiskNamesStayApart) {
    TempDir dir;
    // The set remembers names given out during one job, before their files exist. The second call
    // gets IMG_1-2.jpg although the folder is still empty.
    std::set<std::string> used;
    EXPECT_EQ(unique_output_path(dir.path(), "IMG_1.jpg", "jpg", used), dir / "IMG_1.jpg");
    EXPECT_EQ(unique_output_path(dir.path(), "IMG_1.jpg", "jpg", used), dir / "IMG_1-2.jpg");
    EXPECT_EQ(unique_output_path(dir.path(), "IMG_2.jpg", "jpg", used), dir / "IMG_2.jpg");
    for (const char* name : {"IMG_1.jpg", "IMG_1-2.jpg", "IMG_2.jpg"}) std::ofstream(dir / name) << "x";
    // A fresh set stands for a new job, so now the disk decides: IMG_1 and IMG_1-2 exist, giving
    // -3, and the next call gives -4 because -3 is in the set but not on disk.
    std::set<std::string> second;
    EXPECT_EQ(unique_output_path(dir.path(), "IMG_1.jpg", "jpg", second), dir / "IMG_1-3.jpg");
    EXPECT_EQ(unique_output_path(dir.path(), "IMG_1.jpg", "jpg", second), dir / "IMG_1-4.jpg");
    EXPECT_EQ(unique_output_path(dir.path(), "IMG_2.jpg", "jpg", second), dir / "IMG_2-2.jpg");
}

TEST(FileNameFor, TemplateNamesThenUniquePaths) {
    TempDir dir;
    ExportOptions options;
    catalog::PhotoRecord record;
    record.name = "IMG_1.CR2";
    // A template that is empty or holds just spaces or a tab falls back to the photo's own name
    // with the export's extension.
    for (const char* blank : {"", "   ", "\t"}) {
        options.name_template = blank;
        EXPECT_EQ(file_name_for(options, record, 0, "jpg").value_or("?"), "IMG_1.jpg") << '"' << blank << '"';
    }
    options.name_template = "{name}_{seq:2}";
    // The index counts from zero but the sequence number from one, and :2 pads to two digits, so
    // index 4 becomes 05.
    EXPECT_EQ(file_name_for(options, record, 4, "tif").value_or("?"), "IMG_1_05.tif");
    options.name_template = "{nope}";
    EXPECT_EQ(file_name_for(options, record, 0, "jpg").error(),
              "\"{nope}\" is not a name token. Use {name} {date} {seq} {camera} \u2026");
    // Three photos named IMG_1, IMG_1 and IMG_2 in one job into an empty folder.
    options.name_template = "{name}";
    std::set<std::string> used;
    std::vector<std::filesystem::path> written;
    // The CR2 and NEF files differ only in extension, so both templates resolve to IMG_1.jpg;
    // unique_output_path then separates them through the shared set.
    for (const char* name : {"IMG_1.CR2", "IMG_1.NEF", "IMG_2.CR2"}) {
        record.name = name;
        auto file = file_name_for(options, record, written.size(), "jpg");
        ASSERT_TRUE(file);
        written.push_back(unique_output_path(dir.path(), *file, "jpg", used).value());
    }
    EXPECT_EQ(written, (std::vector<std::filesystem::path>{dir / "IMG_1.jpg", dir / "IMG_1-2.jpg", dir / "IMG_2.jpg"}));
}

TEST(UniqueOutputPath, SearchEndsWithAnErrorWhenEveryNameIsTaken) {
    TempDir dir;
    std::set<std::string> used{"full.jpg"};
    // Filling the set takes each candidate name without creating thousands of files. The bound is
    // inclusive, matching the last name in the error text.
    for (std::uint64_t n = 2; n <= kUniqueNameTries; ++n) used.insert("full-" + std::to_string(n) + ".jpg");
    auto got = unique_output_path(dir.path(), "full.jpg", "jpg", used);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "No free file name for full in " + dir.path().string() + ": full-2 to full-10000 are all taken.");
    // A name whose bytes stop at a NUL would name the folder itself, which always exists.
    std::set<std::string> none;
    // The explicit length 7 keeps the NUL inside the string, as building it from the literal alone
    // would stop after "a". Such a name is dropped in favour of "export".
    EXPECT_EQ(unique_output_path(dir.path(), std::string("a\0b.jpg", 7), "jpg", none), dir / "export.jpg");
}

TEST(UniqueOutputPath, Stems) {
    // Only the last extension and any folder part are removed, and a leading dot belongs to the
    // name. An empty name or one with a byte that is not valid UTF-8 becomes "export".
    EXPECT_EQ(output_stem(".hidden"), ".hidden");
    EXPECT_EQ(output_stem("a.b.c"), "a.b");
    EXPECT_EQ(output_stem("dir/name.tif"), "name");
    EXPECT_EQ(output_stem("plain"), "plain");
    EXPECT_EQ(output_stem(""), "export");
    EXPECT_EQ(output_stem("bad\xff.jpg"), "export");
}

TEST(ExportOptionsForPhoto, MetadataChoices) {
    catalog::PhotoRecord record;
    record.camera = "Testcam Z9";
    record.lens = "Prime 50";
    record.creator = "Ada Maker";
    record.copyright = "(c) Ada Maker";
    record.iso = 400;
    record.taken_at = 1'700'000'000'000;
    // Searches the raw block for the text's bytes, so the check does not depend on where a tag is
    // stored.
    auto contains = [](const std::vector<std::uint8_t>& block, std::string_view text) {
        return std::search(block.begin(), block.end(), text.begin(), text.end()) != block.end();
    };
    ExportOptions o;
    o.max_edge = 300;
    o.keep_metadata = false;
    // Stale bytes already in the options must be cleared when metadata is off, while unrelated
    // settings such as max_edge pass through.
    o.exif_block = {1, 2, 3};
    const ExportOptions none = export_options_for_photo(o, record);
    EXPECT_TRUE(none.exif_block.empty());
    EXPECT_EQ(none.max_edge, o.max_edge);

    o.keep_metadata = true;
    const ExportOptions all = export_options_for_photo(o, record);
    EXPECT_TRUE(contains(all.exif_block, "Testcam Z9"));
    EXPECT_TRUE(contains(all.exif_block, "Prime 50"));
    EXPECT_TRUE(contains(all.exif_block, "Ada Maker"));

    o.copyright_only = true;
    const ExportOptions some = export_options_for_photo(o, record);
    EXPECT_FALSE(contains(some.exif_block, "Testcam Z9"));
    EXPECT_FALSE(contains(some.exif_block, "Prime 50"));
    EXPECT_TRUE(contains(some.exif_block, "(c) Ada Maker"));
}

}  // namespace
}  // namespace vantorel::ui::export_queue
