/*
 * Tests writing edited photos back over the files they came from, from the choice of encoder
 * settings to the button in the top bar. Small pictures are encoded or assembled byte by byte,
 * then the file, its folder and the trash are compared after a run. A job goes in order: options
 * are read from the file, begin() claims the single slot, a worker renders and replaces the file,
 * and its result is picked up by take_results() or by a frame of the App. The slot, the waiting
 * results and the trash outlive one test, so both fixtures clear the trash and drain old results
 * in SetUp.
 */
#include "vantorel/ui/export/save_back.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ui_shots.hpp"
#include "vantorel/codecs/color/icc.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/trash_home.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;
namespace save_back = ui::save_back;
using Bytes = std::vector<std::uint8_t>;

// ---- Files the tests write ----

struct Written {
    ExportFormat format = ExportFormat::Png;
    // Per sample. The float TIFF of the options test is written with 32.
    std::uint8_t bits = 8;
    ColorSpace space = ColorSpace::Srgb;
    Bytes icc;  // written in place of the encoder's own profile when not empty
};
Written as(ExportFormat format, std::uint8_t bits = 8, ColorSpace space = ColorSpace::Srgb, Bytes icc = {}) {
    return {format, bits, space, std::move(icc)};
}

// A grey picture of `value` (display-encoded) written by the project's encoder.
fs::path write_grey(const fs::path& path, const Written& w, float value = 0.25f, std::uint32_t width = 32,
                    std::uint32_t height = 24) {
    std::vector<float> pixels;
    // Four floats for each pixel, red, green, blue and an opaque alpha, so the default 32 x 24
    // picture holds 3072 values.
    for (std::uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {value, value, value, 1.0f});
    ExportOptions o;
    o.format = w.format;
    o.bits = w.bits;
    o.space = w.space;
    o.icc_profile = w.icc;
    o.keep_metadata = false;
    auto written = codecs::export_::encode_file(path, width, height, pixels, o, true);
    // A failed write only marks the test as failed and the path is still returned. The streamed
    // message is evaluated on failure alone, so error() is not asked of a successful result.
    EXPECT_TRUE(written) << written.error().message();
    return path;
}

// A file that cannot be opened gives an empty vector, not an error, so comparing two missing files
// would pass.
Bytes bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put_bytes(const fs::path& path, const Bytes& bytes) {
    // The stream is a temporary, closed at the end of this statement: the file is complete before
    // the caller reads it back. An existing file is truncated first.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// TIFF fields here are little-endian and ICC fields big-endian, hence the flag. With v =
// 0x02100000, `big` stores 02 10 00 00 and otherwise 00 00 10 02. The four bytes from `at` must
// already exist in `b`.
void put32(Bytes& b, std::size_t at, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A little-endian 2 x 2 RGB TIFF of 8-bit samples, uncompressed, without a profile.
fs::path write_tiff8(const fs::path& path) {
    // An 8-byte header, a 2-byte entry count, nine 12-byte entries and a 4-byte link to the next
    // directory put the depth array at 122. Its three 16-bit values take 6 bytes, so the pixels
    // start at 128 and the file is 140 bytes long.
    constexpr std::size_t kEntries = 9, kBits = 8 + 2 + kEntries * 12 + 4, kPixels = kBits + 6;
    Bytes b(kPixels + 12, 0);
    b[0] = 'I', b[1] = 'I', b[2] = 42;
    // The first directory follows the header directly, at offset 8. The link after its last entry
    // stays zero from the initial fill, which marks it as the last directory.
    put32(b, 4, 8, false);
    put16(b, 8, kEntries);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    // Directory entries must be in ascending tag order. Type 3 is a 16-bit value and 4 a 32-bit
    // one. Three depths need 6 bytes and do not fit the 4-byte value field, so tag 258 holds their
    // offset instead; tag 279 is the strip's size, 2 x 2 x 3 = 12 bytes.
    const Entry entries[kEntries] = {
        {256, 3, 1, 2}, {257, 3, 1, 2}, {258, 3, 3, kBits}, {259, 3, 1, 1}, {262, 3, 1, 2},
        {273, 4, 1, kPixels}, {277, 3, 1, 3}, {278, 3, 1, 2}, {279, 4, 1, 12},
    };
    for (std::size_t i = 0; i < kEntries; ++i) {
        const std::size_t at = 10 + i * 12;
        put16(b, at, entries[i].tag);
        put16(b, at + 2, entries[i].type);
        put32(b, at + 4, entries[i].count, false);
        // Writing a 16-bit value as 32 bits is right only because the file is little-endian: the
        // value lands in the first two bytes of the field, where readers look for it.
        put32(b, at + 8, entries[i].value, false);
    }
    for (int c = 0; c < 3; ++c) put16(b, kBits + 2 * c, 8);
    for (std::size_t i = 0; i < 12; ++i) b[kPixels + i] = static_cast<std::uint8_t>(60 + i * 10);
    put_bytes(path, b);
    return path;
}

// A monochrome display profile (version 2): white point and an identity grey curve.
Bytes grey_profile() {
    // Header, tag count, two 12-byte tag entries, then 20 bytes of white point and 12 of curve:
    // 188 bytes. The offsets 156 and 176 in the tag table below follow from this layout and must
    // change with it.
    Bytes b(128 + 4 + 2 * 12 + 20 + 12, 0);
    put32(b, 0, static_cast<std::uint32_t>(b.size()), true);
    put32(b, 8, 0x02100000, true);
    // Three four-character fields in a row: display class, grey data, XYZ connection space. The
    // trailing space belongs to the last one.
    std::memcpy(b.data() + 12, "mntrGRAYXYZ ", 12);
    std::memcpy(b.data() + 36, "acsp", 4);
    // Signed 16.16 fixed point, rounded to nearest for the positive values used here: 1.0 becomes
    // 65536 and 0.9642 becomes 63190.
    const auto s15 = [](double v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536 + 0.5)); };
    put32(b, 68, s15(0.9642), true);
    put32(b, 72, s15(1.0), true);
    put32(b, 76, s15(0.8249), true);
    put32(b, 128, 2, true);
    std::memcpy(b.data() + 132, "wtpt", 4);
    put32(b, 136, 156, true);
    put32(b, 140, 20, true);
    std::memcpy(b.data() + 144, "kTRC", 4);
    put32(b, 148, 176, true);
    put32(b, 152, 12, true);
    std::memcpy(b.data() + 156, "XYZ ", 4);
    put32(b, 164, s15(0.9642), true);
    put32(b, 168, s15(1.0), true);
    put32(b, 172, s15(0.8249), true);
    // The curve's entry count, at 184, is left zero, and a curve without entries is the identity.
    std::memcpy(b.data() + 176, "curv", 4);
    return b;
}

// The encoder's sRGB profile with its red colorant's X moved by 0.01: other primaries.
Bytes other_rgb_profile() {
    // A copy is altered, so the size, the tag table and everything but one number stay those of a
    // valid profile.
    Bytes b = *codecs::export_::output_profile(ColorSpace::Srgb);
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    // The tag table follows the 128-byte header: a count, then 12-byte entries of signature, data
    // offset and size.
    const std::uint32_t tags = be32(128);
    for (std::uint32_t i = 0; i < tags; ++i) {
        const std::size_t entry = 132 + i * 12;
        if (std::memcmp(b.data() + entry, "rXYZ", 4) != 0) continue;
        // The entry's second field is the offset of the tag's data. The 8 bytes skipped are the
        // type signature and a reserved word; X is the first number after them.
        const std::size_t x = be32(entry + 4) + 8;
        // In 16.16 fixed point 655 is 655 / 65536, about 0.01.
        put32(b, x, be32(x) + 655, true);
    }
    return b;
}

using testing::mean_red;

// Hidden names are listed too, so a temporary file left behind shows up in a comparison. The
// listing does not descend into subfolders, and it throws when the folder does not exist.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// One exposure edit of +1, which doubles the light: a change large enough to be seen in the
// pixels, and a recipe that differs from the neutral one.
Recipe brighter() {
    Recipe r;
    json::Object light;
    light.insert_or_assign("exposure", 1.0);
    r.edits.push_back(Edit::new_("light", std::move(light), r));
    return r;
}

// ---- The file's own options ----

TEST(SaveBackFormat, TheExtensionDecidesAndEveryOtherKindIsRefused) {
    struct Case {
        const char* path;
        std::optional<ExportFormat> format;
    };
    // Case does not matter and only the last extension counts, so a.tar.png is a PNG. A bare .png
    // is a hidden file without an extension, and an extension with an invalid byte is refused like
    // an unknown one. None of these files exists, so a supported name gets options even when
    // nothing can be read from disk.
    const Case cases[] = {
        {"/p/IMG_1.JPG", ExportFormat::Jpeg}, {"/p/a.jpeg", ExportFormat::Jpeg}, {"/p/Scan.TIFF", ExportFormat::Tiff},
        {"/p/b.tif", ExportFormat::Tiff},     {"/p/a.tar.png", ExportFormat::Png}, {"/p/x.PsD", ExportFormat::Psd},
        {"/p/photo.jpe", std::nullopt},       {"/p/photo.webp", std::nullopt},     {"/p/photo.dng", std::nullopt},
        {"/p/.png", std::nullopt},            {"/p/noextension", std::nullopt},    {"/p/a.", std::nullopt},
        {"/p/..", std::nullopt},              {"/p/dir/", std::nullopt},           {"/p/a.p\xFFg", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(save_back::format_for_path(c.path), c.format);
        auto options = save_back::options_for_file(c.path);
        if (c.format) {
            ASSERT_TRUE(options) << options.error();
            EXPECT_EQ(options->format, *c.format);
        } else {
            ASSERT_FALSE(options);
            EXPECT_EQ(options.error(), "This kind of file cannot be saved back. Export it instead.");
        }
    }
}

TEST(SaveBackFormat, TheTemporaryFileLiesBesideTheFileUnderAHiddenName) {
    EXPECT_EQ(save_back::temporary_path("/a/b.png"), fs::path("/a/.b.png.vantorel-back"));
    EXPECT_EQ(save_back::temporary_path("/a/IMG_1.JPG"), fs::path("/a/.IMG_1.JPG.vantorel-back"));
    // A name that is not valid text is replaced whole by "photo", its extension included, so the
    // temporary path can always be written as text.
    EXPECT_EQ(save_back::temporary_path("/a/\xFF.png"), fs::path("/a/.photo.vantorel-back"));
}

TEST(SaveBackOptions, DepthAndColoursComeFromTheFileItself) {
    testing::TempDir dir;
    const Bytes adobe = *codecs::export_::output_profile(ColorSpace::AdobeRgb);
    const Bytes srgb = *codecs::export_::output_profile(ColorSpace::Srgb);
    const Bytes linear_srgb = *codecs::export_::linear_output_profile(ColorSpace::Srgb);
    fs::path damaged = write_grey(dir / "damaged.png", as(ExportFormat::Png));
    {
        Bytes b = bytes_of(damaged);
        // The PNG signature takes 8 bytes and the chunk length 4, so the chunk's type starts at
        // byte 12.
        b[12] = 'X';  // the first chunk is no longer IHDR
        put_bytes(damaged, b);
    }
    struct Case {
        fs::path file;
        std::uint8_t bits;
        Bytes profile;  // as source_depth_and_profile reads it
        ColorSpace space;
        Bytes kept;  // the options' icc_profile
    };
    // A profile is kept only if it matches one of the known colour spaces; the grey and the
    // altered RGB profile are read, then dropped in favour of plain sRGB. The float TIFF keeps the
    // linear profile. The PSD written with 8 bits and the damaged PNG both come out as 16 bits
    // without a profile.
    const Case cases[] = {
        {write_grey(dir / "a.jpg", as(ExportFormat::Jpeg)), 8, srgb, ColorSpace::Srgb, srgb},
        {write_grey(dir / "deep.png", as(ExportFormat::Png, 16)), 16, srgb, ColorSpace::Srgb, srgb},
        {write_tiff8(dir / "eight.tif"), 8, {}, ColorSpace::Srgb, {}},
        {write_grey(dir / "sixteen.tif", as(ExportFormat::Tiff, 16)), 16, srgb, ColorSpace::Srgb, srgb},
        {write_grey(dir / "float.tif", as(ExportFormat::Tiff, 32)), 32, linear_srgb, ColorSpace::Srgb, linear_srgb},
        {write_grey(dir / "layers.psd", as(ExportFormat::Psd, 8)), 16, {}, ColorSpace::Srgb, {}},
        {damaged, 16, {}, ColorSpace::Srgb, {}},
        {write_grey(dir / "adobe.png", as(ExportFormat::Png, 8, ColorSpace::AdobeRgb)), 8, adobe, ColorSpace::AdobeRgb,
         adobe},
        {write_grey(dir / "grey.jpg", as(ExportFormat::Jpeg, 8, ColorSpace::Srgb, grey_profile())), 8, grey_profile(),
         ColorSpace::Srgb, {}},
        {write_grey(dir / "other.jpg", as(ExportFormat::Jpeg, 8, ColorSpace::Srgb, other_rgb_profile())), 8,
         other_rgb_profile(), ColorSpace::Srgb, {}},
        // A JPEG named as a PNG goes back as a PNG, with the depth the reader decodes.
        {write_grey(dir / "named.png", as(ExportFormat::Jpeg)), 8, srgb, ColorSpace::Srgb, srgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        // Dereferenced unchecked, so a case added to the table needs an extension that
        // format_for_path accepts.
        const ExportFormat format = *save_back::format_for_path(c.file);
        const save_back::DepthAndProfile read = save_back::source_depth_and_profile(c.file, format);
        EXPECT_EQ(read.bits, c.bits);
        EXPECT_EQ(read.profile, c.profile);
        auto o = save_back::options_for_file(c.file);
        ASSERT_TRUE(o) << o.error();
        EXPECT_EQ(o->format, format);
        EXPECT_EQ(o->bits, c.bits);
        EXPECT_EQ(o->space, c.space);
        EXPECT_EQ(o->icc_profile, c.kept);
        // From here on the values are the same whatever the file: nothing may resize, frame, mark
        // or sharpen the picture, and its metadata stays, because the result takes the place of
        // the original.
        EXPECT_EQ(o->quality, 95);
        EXPECT_FALSE(o->max_edge || o->ai_enlarge || o->border);
        EXPECT_FALSE(o->watermark || o->sharpen_for_screen || o->hdr_gain_map || o->copyright_only);
        EXPECT_TRUE(o->keep_metadata);
        EXPECT_EQ(o->name_template, "{name}");
        EXPECT_TRUE(o->exif_block.empty());
    }
    // A file that cannot be read falls back by format, to 16 bits for a PNG and 8 for a JPEG, with
    // an empty profile. The options can therefore be made for a missing file, and the failure is
    // reported later by the render.
    EXPECT_EQ(save_back::source_depth_and_profile(dir / "missing.png", ExportFormat::Png),
              (save_back::DepthAndProfile{16, {}}));
    EXPECT_EQ(save_back::source_depth_and_profile(dir / "missing.jpg", ExportFormat::Jpeg),
              (save_back::DepthAndProfile{8, {}}));
}

TEST(SaveBackOptions, OnlyTheSpacesOwnProfilesMatch) {
    // The index is cast straight to the enum, which relies on the names being listed in the order
    // of the values, counted from zero.
    for (std::size_t i = 0; i < EnumNames<ColorSpace>::names.size(); ++i) {
        const auto space = static_cast<ColorSpace>(i);
        SCOPED_TRACE(EnumNames<ColorSpace>::names[i]);
        EXPECT_EQ(codecs::icc::matching_space(*codecs::export_::output_profile(space), false), space);
        EXPECT_EQ(codecs::icc::matching_space(*codecs::export_::linear_output_profile(space), true), space);
        // Display-encoded samples are never labelled with a linear profile, nor the reverse.
        EXPECT_EQ(codecs::icc::matching_space(*codecs::export_::linear_output_profile(space), false), std::nullopt);
        // The second argument tells whether the samples are linear. The same profile must match
        // under one setting and be refused under the other, or the picture would be shown with the
        // wrong brightness.
        EXPECT_EQ(codecs::icc::matching_space(*codecs::export_::output_profile(space), true), std::nullopt);
    }
    EXPECT_EQ(codecs::icc::matching_space(grey_profile(), false), std::nullopt);
    EXPECT_EQ(codecs::icc::matching_space(other_rgb_profile(), false), std::nullopt);
    EXPECT_EQ(codecs::icc::matching_space(Bytes{1, 2, 3}, false), std::nullopt);
    EXPECT_EQ(codecs::icc::matching_space(Bytes{}, false), std::nullopt);
}

// ---- The worker ----

fs::path trash() { return testing::trash_folder(); }

// Runs the real worker without an App. A run needs a graphics device, so the tests are skipped
// with the reason where none can be made.
class SaveBackRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests compare the exact contents of the trash, so files from an earlier test would
        // make them fail.
        fs::remove_all(trash());
        std::string why;
        device = testing::ui_device(&why);
        if (!device) GTEST_SKIP() << why;
        (void)save_back::take_results();
    }

    // Options that cannot be made fail the test but still leave a job with default options. A
    // missing file and a folder named b.png both pass this point, so their errors come from the
    // worker.
    save_back::SaveBackJob job_for(const fs::path& source) {
        save_back::SaveBackJob job;
        job.source = source;
        job.recipe = brighter();
        auto options = save_back::options_for_file(source);
        EXPECT_TRUE(options);
        if (options) job.options = *options;
        job.device = device;
        job.queue = device->queue();
        // The folder is not made here, and the listings after a run expect b.png alone, so the
        // worker must not create it either.
        job.models_dir = dir / "models";
        // An arbitrary id without a catalog behind it; a successful run hands it back as its
        // result.
        job.photo = 42;
        return job;
    }

    // Runs the worker on a thread of its own, as the App starts it: its one result.
    save_back::SaveBackResult run(save_back::SaveBackJob job) {
        // The slot is claimed before the thread starts, as run() is the body of a job already
        // counted as busy.
        EXPECT_TRUE(save_back::begin());
        EXPECT_TRUE(save_back::busy());
        std::thread worker(save_back::run, std::move(job));
        worker.join();
        // Taken after the join, when the worker has delivered its result and can add no more.
        save_back::Taken taken = save_back::take_results();
        EXPECT_FALSE(taken.busy);
        EXPECT_EQ(taken.results.size(), 1u);
        // The size check above does not stop the test, so an empty list is turned into an error
        // here instead of being indexed.
        return taken.results.empty() ? save_back::SaveBackResult(std::unexpected(std::string("none"))) : taken.results[0];
    }

    std::shared_ptr<gpu::Device> device;
    testing::TempDir dir{"vantorel-save-back-photos"};
};

TEST_F(SaveBackRun, TheEditsReplaceTheFileAndTheOldVersionGoesToTheTrash) {
    const fs::path photo = write_grey(dir / "b.png", as(ExportFormat::Png));
    // Narrower than the usual mode of a new file, so the later check shows that the replacement
    // takes over the old file's permissions.
    fs::permissions(photo, fs::perms::owner_read | fs::perms::owner_write);
    const Bytes old = bytes_of(photo);
    // Measured now because the run replaces the file at this path. The bound of 1.6 below leaves
    // room under the factor of 2 that the exposure aims at.
    const double before = mean_red(photo);
    auto result = run(job_for(photo));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, 42);
    EXPECT_EQ(fs::status(photo).permissions(), fs::perms::owner_read | fs::perms::owner_write) << "still private";
    EXPECT_GT(mean_red(photo), before * 1.6) << "an exposure of +1 doubles the light";
    EXPECT_EQ(*codecs::icc::profile_of_file(photo), *codecs::export_::output_profile(ColorSpace::Srgb));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"b.png"})) << "no temporary file, no copy beside it";
    EXPECT_EQ(names_in(trash() / "files"), (std::set<std::string>{"b.png"}));
    EXPECT_EQ(bytes_of(trash() / "files" / "b.png"), old);

    // Saved back again: the next render starts from the new file.
    const Bytes second = bytes_of(photo);
    auto again = run(job_for(photo));
    ASSERT_TRUE(again) << again.error();
    // The trash already holds a b.png, so the second old version must be stored under another name
    // without overwriting the first.
    EXPECT_EQ(names_in(trash() / "files").size(), 2u);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"b.png"}));
    // The recipe is applied on top of the already brightened picture, so the bytes change again.
    EXPECT_NE(bytes_of(photo), second);
}

TEST_F(SaveBackRun, ARecycleBinThatRefusesChangesNothing) {
    const fs::path photo = write_grey(dir / "b.png", as(ExportFormat::Png));
    const Bytes old = bytes_of(photo);
    fs::create_directories(trash().parent_path());
    // A plain file where the trash folder should be: the folder for trashed files cannot be
    // created inside it, so the move fails. The rendered picture must then be removed and the
    // original left byte for byte as it was.
    std::ofstream(trash()) << "not a folder";
    auto result = run(job_for(photo));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "The old file could not be moved to the trash, so nothing was changed.");
    EXPECT_EQ(bytes_of(photo), old);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"b.png"}));
    // Puts the path back into a state where a trash folder can be created again.
    fs::remove(trash());
}

TEST_F(SaveBackRun, AFileGoneOrAFolderInItsPlaceLeavesNothingBehind) {
    // Gone before the render: the renderer's sentence.
    auto missing = run(job_for(dir / "gone.png"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The original file is missing. It may have been moved or deleted.");
    // A folder at its path after the render.
    fs::create_directories(dir / "b.png");
    const fs::path rendered = save_back::temporary_path(dir / "b.png");
    write_grey(rendered, as(ExportFormat::Png));
    // Called directly with a finished render, since a whole run would already fail while rendering
    // a folder. On failure it removes the rendered file, as the listing below shows.
    auto placed = save_back::put_in_place(dir / "b.png", rendered);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "The photo was not saved back: Is a directory");
    EXPECT_TRUE(fs::is_directory(dir / "b.png"));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"b.png"}));
    // The folder is refused without anything reaching the trash. Existence is asked for because
    // names_in would throw on a folder that is not there.
    EXPECT_FALSE(fs::exists(trash() / "files"));
    // A folder at its path before the render: the render fails.
    auto folder = run(job_for(dir / "b.png"));
    ASSERT_FALSE(folder);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"b.png"}));
}

// ---- The window ----

constexpr float kMiddle = 19;  // of the top bar

// Drives a whole App through a headless window of 1200 x 400. Tests either let a real worker
// finish or call begin() and finish() themselves, which holds the button in a chosen state without
// a thread.
class SaveBackButton : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(trash());
        (void)save_back::take_results();
        auto made = testing::UiHarness::create(1200, 400);
        if (!made) GTEST_SKIP() << made.error();
        harness = std::move(*made);
        framed = std::make_unique<Framed>(*harness, ui::ViewMode::Library);
        app = framed->app.get();
    }
    // Two PNGs handed over as another program would: both marked, the first open in the editor.
    void hand_over() {
        // Resolved before the files are written: canonical() needs an existing path, and the
        // folder exists already.
        const fs::path folder = fs::canonical(framed->lib.photos);
        handed = write_grey(folder / "handed.png", as(ExportFormat::Png));
        // Another grey, so the two files do not hold the same bytes.
        write_grey(folder / "second.png", as(ExportFormat::Png), 0.5f);
        app->open_paths({handed, folder / "second.png"});
        ASSERT_EQ(app->view, ui::ViewMode::Edit);
        ASSERT_TRUE(app->open_photo_id);
        photo = *app->open_photo_id;
        harness->frames(2);
    }
    // Gives the left and right x of the button with this label, or nothing if the bar does not
    // show it, so it serves both to aim a click and to prove a button absent.
    std::optional<std::pair<float, float>> find(const char* label) {
        return hover_span(*harness, ui::views::kTopBarId, label, kMiddle, 700, 1200, 2);
    }
    // Frames until `done` holds (workers run meanwhile), at most 30 s.
    template <class Done>
    bool frames_until(Done done) {
        // A monotonic clock, so a change of the system time cannot shorten or stretch the wait.
        // The condition is tested after each frame because frames pick up what workers deliver;
        // the short sleep leaves the workers time to run.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            harness->frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool frames_until_status(std::string_view text) {
        return frames_until([&] { return app->status_text == text; });
    }
    // A failed ASSERT here leaves this helper only; the calling test goes on without a click.
    void click_save_back() {
        const auto span = find("Save back");
        ASSERT_TRUE(span);
        harness->click(ImVec2((span->first + span->second) / 2, kMiddle));
    }

    // Declared before `framed`, which is built on it: members are destroyed in reverse order, so
    // the harness outlives the App.
    std::unique_ptr<testing::UiHarness> harness;
    std::unique_ptr<Framed> framed;
    // Owned by `framed`.
    ui::App* app = nullptr;
    fs::path handed;
    // The id of the first handed-over photo, valid once hand_over() has run.
    std::int64_t photo = 0;
};

TEST_F(SaveBackButton, OnlyAHandedOverOpenPhotoInTheEditViewHasIt) {
    // Photos opened from the library are not handed over.
    app->show_view(ui::ViewMode::Edit);
    harness->frames(2);
    ASSERT_TRUE(app->open_photo_id);
    EXPECT_FALSE(save_back::is_handed_over(*app->open_photo_id));
    EXPECT_FALSE(find("Save back"));
    hand_over();
    for (const auto& row : app->photos)
        EXPECT_EQ(save_back::is_handed_over(row.id), row.name == "handed.png" || row.name == "second.png") << row.name;
    const auto button = find("Save back");
    ASSERT_TRUE(button);
    const auto export_button = find("Export");
    ASSERT_TRUE(export_button);
    EXPECT_LT(button->second, export_button->first) << "left of Export, where the gear follows";
    testing::keep_shot(*harness, "save_back_button");
    // Its hover text.
    ImGui::SetCurrentContext(harness->gui().context());
    harness->move_to(ImVec2((button->first + button->second) / 2, kMiddle));
    // A tooltip appears only after the pointer has rested for a while, so enough frames must pass
    // with it held still.
    harness->frames(40);
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active);
    // The window keeps no text to compare, so the width of its content stands for the sentence,
    // measured with the same context's font.
    EXPECT_FLOAT_EQ(tip->ContentSize.x,
                    ImGui::CalcTextSize("Write the edits into the file the other program sent, so it shows them").x);
    // No other view shows it.
    app->show_view(ui::ViewMode::Library);
    harness->frames(2);
    EXPECT_FALSE(find("Save back"));
    // Another photo, not handed over, opened in the editor.
    app->show_view(ui::ViewMode::Edit);
    app->select_only_and_open(framed->ids[0]);
    harness->frames(2);
    EXPECT_FALSE(find("Save back"));
}

TEST_F(SaveBackButton, WhileOneRunsItReadsSavingAndCannotBePressedAndTheFrameAsksForRepaints) {
    hand_over();
    // Waits for the preview to finish first, so that the repaint requests counted later do not
    // stem from its rendering.
    ASSERT_TRUE(frames_until([&] { return app->source_photo == photo && !app->preview_dirty; }));
    harness->frames(2);
    // Claims the slot with no worker behind it, so the saving state lasts until finish() is called
    // below.
    ASSERT_TRUE(save_back::begin());
    EXPECT_FALSE(save_back::begin()) << "one at a time";
    harness->frames(2);
    EXPECT_FALSE(find("Save back"));
    const auto saving = find("Saving\u2026");
    ASSERT_TRUE(saving);
    // Disabled: drawn dimmed, and a click starts nothing.
    const testing::Pixel accent = testing::pixel_of(ui::theme::dark_palette().accent);
    // Samples 4 points inside the left edge and above the middle row, where the button's fill
    // shows and not its label.
    const auto fill = [&](const std::pair<float, float>& span) {
        return harness->pixel(static_cast<std::uint32_t>(span.first + 4), 10);
    };
    EXPECT_NE(fill(*saving), accent);
    testing::keep_shot(*harness, "save_back_saving");
    harness->click(ImVec2((saving->first + saving->second) / 2, kMiddle));
    EXPECT_EQ(app->status_text, "");
    EXPECT_TRUE(save_back::busy());
    // One entry is recorded for each frame: three frames must add three requests, each asking for
    // the next repaint after 0.15. Without them an idle window would not notice that the worker is
    // done.
    const std::size_t before = harness->repaints().size();
    harness->frames(3);
    ASSERT_EQ(harness->repaints().size(), before + 3);
    for (std::size_t i = before; i < harness->repaints().size(); ++i) {
        ASSERT_TRUE(harness->repaints()[i]);
        EXPECT_DOUBLE_EQ(*harness->repaints()[i], 0.15);
    }
    // Delivers a failure as the worker would. The next frames show its text in the status and give
    // the button its usual label back.
    save_back::finish(std::unexpected(std::string("The photo was not saved back: test")));
    harness->frames(2);
    EXPECT_EQ(app->status_text, "The photo was not saved back: test");
    const auto ready = find("Save back");
    ASSERT_TRUE(ready);
    // Moves the pointer off the button, which find() had hovered, so the plain fill is compared
    // and not the hover shade.
    harness->move_to(ImVec2(0, 200));
    EXPECT_EQ(fill(*ready), accent);
}

TEST_F(SaveBackButton, ASavedBackPhotoOpensAgainWithTheNeutralRecipe) {
    hand_over();
    const Bytes old = bytes_of(handed);
    const std::uint8_t rgba[16] = {};
    // Plants a thumbnail of the old picture, 2 x 2 pixels of 4 bytes each, to see later that the
    // save drops it.
    app->thumb_cache.arrived(photo, 2, 2, rgba, harness->gui().textures());
    ASSERT_TRUE(app->thumb_cache.textures.contains(photo));
    // A step still being gathered (a drag) is recorded before the job takes the recipe.
    app->recipe = brighter();
    app->pending_history_label = "Light";
    app->spawn_save_back();
    EXPECT_EQ(app->status_text, "Saving handed.png back\u2026");
    EXPECT_FALSE(app->pending_history_label);
    // Read before another frame has run, so the pending step must have been written by
    // spawn_save_back() itself.
    auto gathered = app->catalog.history(photo);
    ASSERT_TRUE(gathered);
    ASSERT_EQ(gathered->size(), 1u);
    EXPECT_EQ(gathered->front().label, "Light");
    ASSERT_TRUE(frames_until_status("Saved. Switch back to the other program to see it."));
    EXPECT_FALSE(save_back::busy());
    // The edits are now part of the file's pixels; a recipe left in the catalog would apply the
    // exposure a second time.
    EXPECT_EQ(*app->catalog.load_recipe(photo), Recipe());
    auto history = app->catalog.history(photo);
    ASSERT_TRUE(history);
    ASSERT_FALSE(history->empty());
    // The newest step comes first, so the reset is recorded on top of "Light" and the history is
    // kept.
    EXPECT_EQ(history->front().label, "Saved back to the file");
    EXPECT_EQ(app->open_photo_id, photo);
    EXPECT_EQ(app->recipe, Recipe());
    EXPECT_EQ(app->history_rows.front().label, "Saved back to the file");
    EXPECT_FALSE(app->thumb_cache.textures.contains(photo));
    EXPECT_NE(bytes_of(handed), old);
    EXPECT_EQ(bytes_of(trash() / "files" / "handed.png"), old);
    // The new file is decoded and shown.
    ASSERT_TRUE(drain_until(*app, harness->gui(), [&] { return app->source_photo == photo; }));
}

TEST_F(SaveBackButton, ARecipeThatCannotBeResetIsReported) {
    hand_over();
    app->recipe = brighter();
    app->edit_changed("Light");
    // The trigger aborts only the history entry of the reset, so the "Light" step is still
    // recorded and the file is still saved. Its text travels through the database error into the
    // status line, which must tell the user that the old edits remain.
    exec_sql(framed->lib.catalog, "CREATE TRIGGER refuse BEFORE INSERT ON history WHEN NEW.label = 'Saved back to the "
                                  "file' BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    click_save_back();
    ASSERT_TRUE(frames_until_status("Saved, but the edits could not be reset: sqlite error: disk says no. Reset them "
                                    "before editing again."));
}

TEST_F(SaveBackButton, AResultForAPhotoNoLongerOpenLeavesTheOpenOneAlone) {
    hand_over();
    const std::int64_t other = framed->ids[0];
    app->select_only_and_open(other);
    harness->frames(1);
    const Recipe edited = brighter();
    app->recipe = edited;
    app->edit_changed("Light");
    const std::uint8_t rgba[16] = {};
    app->thumb_cache.arrived(photo, 2, 2, rgba, harness->gui().textures());
    // Delivers a success for the first photo while another one is open. The result is matched by
    // photo id: the catalog entry and thumbnail of the saved photo are reset, while the recipe in
    // the editor belongs to the other and must stay.
    save_back::finish(photo);
    harness->frames(1);
    EXPECT_EQ(app->status_text, "Saved. Switch back to the other program to see it.");
    EXPECT_FALSE(app->thumb_cache.textures.contains(photo));
    EXPECT_EQ(app->open_photo_id, other);
    EXPECT_EQ(app->recipe, edited);
    EXPECT_EQ(*app->catalog.load_recipe(other), edited);
    auto history = app->catalog.history(photo);
    ASSERT_TRUE(history);
    // Only the reset is recorded, because this photo was handed over without being edited.
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->front().label, "Saved back to the file");
}

TEST_F(SaveBackButton, AFileOfAnotherKindIsReportedWhenPressed) {
    // The folder is resolved and not the file, which does not exist yet; canonical() would throw
    // on it.
    const fs::path webp = fs::canonical(framed->lib.photos) / "c.webp";
    write_grey(webp, as(ExportFormat::Webp));
    app->open_paths({webp});
    harness->frames(2);
    click_save_back();
    // The refusal is there as soon as the click returns, with no wait for a worker, and the slot
    // stays free for the next save.
    EXPECT_EQ(app->status_text, "This kind of file cannot be saved back. Export it instead.");
    EXPECT_FALSE(save_back::busy());
}

// The headless screenshot of a handed-over PNG: the Edit view with the button in the top bar.
TEST(SaveBackScreenshot, TheHandedOverPhotoShowsTheButton) {
    testing::trash_home();
    Library lib;
    const fs::path png = write_grey(lib.photos / "handed.png", as(ExportFormat::Png), 0.6f, 300, 200);
    auto o = lib.options();
    o.files = {png};
    const fs::path shot = lib.dir / "shot.png";
    VANTOREL_SCREENSHOT(s, o, shot, 1200, 500);
    // Copies the picture out for viewing only when the variable names a folder; an unset or empty
    // one skips it.
    if (const char* folder = std::getenv("VANTOREL_UI_SHOTS"); folder && *folder)
        fs::copy_file(shot, fs::path(folder) / "save_back_screenshot.png", fs::copy_options::overwrite_existing);
    // The same photo opened from the catalog is not handed over: no button.
    ui::clear_handed_over_photos();
    auto plain = lib.options();
    plain.view = ui::ViewMode::Edit;
    plain.photo = "handed.png";
    VANTOREL_SCREENSHOT(t, plain, lib.dir / "plain.png", 1200, 500);
    // The accent fills of the right-hand action buttons: Export alone, or Save back left of it.
    const testing::Pixel accent = testing::pixel_of(ui::theme::dark_palette().accent);
    // Scans the middle row of the bar from x = 600 to the right and gives the first pixel within 2
    // of the accent, or the width if there is none. The left half is left out, so accents there
    // cannot be taken for a button.
    const auto leftmost_accent = [&](const Screenshot& shot) {
        for (int x = 600; x < shot.width; ++x)
            if (shot.at(x, static_cast<int>(kMiddle)).near(accent, 2)) return x;
        return shot.width;
    };
    // If Export began at x = 1100 and Save back at 1015, these would be 1015 and 1100, a
    // difference of 85 and inside the limits below.
    const int with_button = leftmost_accent(s), without = leftmost_accent(t);
    ASSERT_LT(without, 1200) << "Export is drawn";
    // "Save back" in 12-point semibold with 10 points each side, and the row's spacing.
    EXPECT_GE(without - with_button, 70) << with_button << " " << without;
    EXPECT_LE(without - with_button, 110) << with_button << " " << without;
    // The photo is shown in both.
    EXPECT_EQ(s.at(600, 250), t.at(600, 250));
}

}  // namespace
}  // namespace vantorel::ui_test
