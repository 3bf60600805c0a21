// Writes the seeds of the binary readers into <folder>/<target>/: a small picture in each format the
// project's encoders write (with an EXIF block where it takes one), a GIF and a BMP made byte by
// byte, the test helpers' files whose length fields claim far more than they hold, camera profiles
// made with the test helpers' TIFF writer, and Lightroom catalogs as the SQL the lrcat target runs.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/formats.hpp"
#include "vantorel/codecs/export/exif.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/claim_files.hpp"
#include "vantorel/testing/lightroom_catalog.hpp"
#include "vantorel/testing/tiff_file.hpp"

namespace fs = std::filesystem;
using namespace vantorel;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                       "\x02\x02\x44\x01\x00;",
                       35);
const std::string kBmp("BM>\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x08\0\0\0"
                       "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\0\0\xff\0\xff\0\0\0",
                       62);

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    write(path, std::string(bytes.begin(), bytes.end()));
}

// Profiles of each byte order and magic, with every tag the reader takes.
void write_profiles(const fs::path& folder) {
    using testing::tiff_file::Writer;
    Writer little(false);
    little.ascii(50936, "Seed look");
    little.ascii(50708, "Maker Camera");
    little.srationals(50721, {{9, 10}, {1, 10}, {0, 1}, {1, 20}, {1, 1}, {-1, 20}, {0, 1}, {1, 10}, {9, 10}});
    little.doubles(50964, {0.8, 0.1, 0.1, 0.2, 0.7, 0.1, 0.0, 0.1, 0.9});
    little.longs(50937, {6, 2, 1});
    std::vector<float> hue_sat;
    for (int i = 0; i < 12; ++i) hue_sat.insert(hue_sat.end(), {static_cast<float>(i * 5 - 30), 1.1f, 0.95f});
    little.floats(50938, hue_sat);
    little.floats(50940, {0, 0, 0.25f, 0.2f, 0.5f, 0.55f, 1, 1});
    write_bytes(folder / "seed-little", little.bytes());

    Writer big(true, 0x4352);
    big.floats(50721, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    big.longs(50981, {4, 2, 2});
    std::vector<float> look;
    for (int i = 0; i < 16; ++i) look.insert(look.end(), {static_cast<float>(i), 0.9f, 1.05f});
    big.floats(50982, look);
    big.floats(50940, {0, 1, 1, 0});
    write_bytes(folder / "seed-big", big.bytes());
}

// Lightroom catalogs: photos in the folder photos() names (a.jpg and b.png exist, c.jpg does not),
// metadata, keywords, collections, and develop settings as text and as the blob of a zlib stream.
void write_lightroom_catalogs(const fs::path& folder) {
    const std::string settings =
        "s = { Exposure2012 = 0.65, Contrast2012 = 12, Highlights2012 = -40, Temperature = 5600, Tint = 4, "
        "Vibrance = 15, ToneCurvePV2012 = { 0, 0, 128, 140, 255, 255 }, ConvertToGrayscale = false, "
        "CropLeft = 0.1, CropRight = 0.9, CropTop = 0, CropBottom = 1, CropAngle = 2.5, "
        "LensProfileEnable = 1, Look = { Name = \"Vivid\", }, ProcessVersion = \"11.0\", }";
    const std::string photos =
        "INSERT INTO AgLibraryRootFolder VALUES (1, photos());"
        "INSERT INTO AgLibraryFolder VALUES (1, 1, '');"
        "INSERT INTO AgLibraryFile VALUES (1, 1, 'a.jpg', 'a', 'jpg'), (2, 1, NULL, 'b', 'png'), (3, 1, 'c.jpg', 'c', 'jpg');"
        "INSERT INTO Adobe_images VALUES (1, 1, 4, 1, 'Red', NULL), (2, 2, 2.0, -1, NULL, NULL), (3, 3, 5, 0, '', NULL),"
        " (4, 1, 1, 0, NULL, 1);";
    write(folder / "seed-text",
          photos + "INSERT INTO Adobe_imageDevelopSettings(image, text) VALUES (1, " + testing::sql_text(settings) + ");" +
              "INSERT INTO AgLibraryIPTC(image, caption, copyright) VALUES (1, 'Harbour', '\u00a9 Ann');"
              "INSERT INTO AgInternedIptcCreator VALUES (1, 'Ann Lee');"
              "INSERT INTO AgHarvestedIptcMetadata(image, creatorRef) VALUES (1, 1), (2, 1);"
              "INSERT INTO AgLibraryKeyword VALUES (1, NULL, NULL), (2, 'Places', 1), (3, 'France', 2), (4, 'a|b', 3);"
              "INSERT INTO AgLibraryKeywordImage(image, tag) VALUES (1, 3), (1, 4), (2, 2);"
              "INSERT INTO AgLibraryCollection VALUES (1, 'Trip', 'com.adobe.ag.library.collection', 0),"
              " (2, 'Best', 'com.adobe.ag.library.smart_collection', 0), (3, 'Quick', '', 1);"
              "INSERT INTO AgLibraryCollectionImage(collection, image, positionInCollection) VALUES (1, 2, 1), (1, 1, 2);");
    write(folder / "seed-blob",
          photos + "INSERT INTO Adobe_imageDevelopSettings(image, text) VALUES (1, " +
              testing::sql_blob(std::string(4, '\0') + testing::zlib_compress(settings)) + "), (2, " +
              testing::sql_blob(testing::zlib_compress(settings)) + ");" +
              "DROP TABLE AgLibraryIPTC; CREATE VIEW AgLibraryIPTC AS SELECT 1 AS image, 2 AS caption, X'ff' AS copyright;");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantorel-fuzz-make-seeds <folder>\n");
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path scratch = out / "scratch";
    fs::create_directories(scratch);
    std::vector<float> pixels(16 * 12 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i % 97) / 96.0f;
    std::vector<std::pair<std::string, std::string>> files = {{"gif", kGif}, {"bmp", kBmp}};
    // Each with the EXIF block of a shot, where its format carries one.
    codecs::exif::ExifFacts shot;
    shot.camera = "Seed Camera";
    shot.lens = "Seed 35mm";
    shot.iso = 200;
    shot.aperture = 2.8;
    shot.shutter = 0.01;
    shot.focal = 35;
    for (ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Png, ExportFormat::Tiff, ExportFormat::Webp,
                                ExportFormat::Psd, ExportFormat::Jxl}) {
        ExportOptions options;
        options.format = format;
        options.exif_block = codecs::exif::build_exif(shot, ColorSpace::Srgb);
        const fs::path path = scratch / (std::string("seed.") + std::string(file_extension(format)));
        if (!codecs::export_::encode_file(path, 16, 12, pixels, options, true)) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
        files.emplace_back(std::string(file_extension(format)), read_all(path));
    }
    // Files whose one length field claims far more than follows.
    for (const testing::claim_files::ClaimFile& claim : testing::claim_files::all())
        files.emplace_back("claim-" + fs::path(claim.name).extension().string().substr(1),
                           std::string(claim.bytes.begin(), claim.bytes.end()));
    // The decoder target's first byte picks the reader among the rows with one, in table order.
    std::vector<const codecs::FileFormat*> readers;
    for (const codecs::FileFormat& f : codecs::file_formats())
        if (f.decode) readers.push_back(&f);
    for (const auto& [ext, bytes] : files) {
        write(out / "still_headers" / ("seed-" + ext), bytes);
        if (ext == "psd") write(out / "psd_composite" / "seed-psd", bytes);
        for (std::size_t i = 0; i < readers.size(); ++i) {
            if (codecs::guess_format(codecs::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                     "x." + ext) != readers[i])
                continue;
            write(out / "still_decoder" / ("seed-" + ext), std::string(1, static_cast<char>(i)) + bytes);
        }
    }
    write_profiles(out / "dcp_profile");
    write_lightroom_catalogs(out / "lrcat");
    fs::remove_all(scratch);
    return 0;
}
