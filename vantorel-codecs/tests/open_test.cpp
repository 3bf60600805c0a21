/*
 * Checks what is read from a photo file around and through its decoding: capture time, camera
 * facts, upright size, sample depth, thumbnails and the difference hash. Helpers build small EXIF
 * blocks byte by byte and splice them into JPEG and PNG files, while the fixtures write the other
 * formats. The first tests hand such blocks straight to the EXIF reader; later ones put them in
 * files and go through read_photo_info, open_picture and load_thumbnail. Many files carry a name
 * that does not match their content, to show which of the two decides. Cut blocks and files must
 * end in an answer or an error.
 */
#include "vantorel/codecs/decode/open.hpp"

#include <cmath>
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "checked_picture.hpp"
#include "fixtures.hpp"
#include "vantorel/codecs/decode/dhash.hpp"
#include "vantorel/codecs/decode/exif_in.hpp"
#include "vantorel/codecs/export/exif.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;
using fx::Bytes;

// Milliseconds in a day; the capture times below are milliseconds since 1970.
constexpr std::int64_t kDay = 86'400'000;

TEST(ExifDates, ParseDateTime) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> ms;
    };
    const std::int64_t may6 = exif::days_from_civil(2024, 5, 6) * kDay;
    // Ranges are checked field by field and the sum is left to carry. 30 February passes as a day
    // up to 31 and becomes 1 March in 2024, and hour 25 becomes 01:00 the next day. Month 0 or 13,
    // day 32 and the year 1799 give nothing. A missing or unreadable time means midnight, and the
    // separators are not compared, so dashes work as well as colons.
    const Case cases[] = {
        {"2021:06:01 12:00:00", 1'622'548'800'000},
        {"2024:02:30 10:00:00", exif::days_from_civil(2024, 3, 1) * kDay + 10 * 3'600'000},
        {"2024:13:01 00:00:00", std::nullopt},
        {"1799:12:31 23:59:59", std::nullopt},
        {"2024:05:06", may6},
        {"2024:05:06 25:00:00", may6 + kDay + 3'600'000},
        {"2024-05-06 10:00:00", may6 + 10 * 3'600'000},
        {"  2024:05:06 10:00:00 \n", may6 + 10 * 3'600'000},
        {std::string("2024:05:06 10:00:00\0\0", 21), may6 + 10 * 3'600'000},
        {"    :  :     :  :  ", std::nullopt},
        {"", std::nullopt},
        {"1970:01:01 00:00:01", 1000},
        {"2024:00:10 00:00:00", std::nullopt},
        {"2024:05:32 00:00:00", std::nullopt},
        {"2024:05:06 1x:00:00", may6},
    };
    for (const auto& c : cases) EXPECT_EQ(exif::parse_date_time(c.text), c.ms) << c.text;
}

TEST(ExifDates, ParseField) {
    struct Case {
        std::string text;
        std::size_t start, end;
        std::optional<std::int64_t> value;
    };
    // The range is half open and in bytes. Surrounding blanks and one sign are allowed, blanks
    // between digits are not, and a range past the end gives nothing, as does one that starts
    // inside a two-byte character. That literal is split because a hex escape would otherwise
    // swallow the digit 1 after it.
    const Case cases[] = {{"2024", 0, 4, 2024},  {" 12 ", 0, 4, 12},       {"+7", 0, 2, 7},   {"-7", 0, 2, -7},
                          {"1 2", 0, 3, std::nullopt}, {"ab", 0, 2, std::nullopt}, {"12", 0, 3, std::nullopt},
                          {"+", 0, 1, std::nullopt},   {"\xC3\xA9" "1", 1, 3, std::nullopt},
                          {"99999999999999999999", 0, 20, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(exif::parse_field(c.text, c.start, c.end), c.value) << c.text;
}

// Low byte first, to match the "II" mark at the head of the blocks: 0x1234 is stored as 34 12.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

struct Tag {
    std::uint16_t tag;
    std::uint16_t type;
    std::string text;  // ASCII value (NUL added) for type 2 or 7
};

// A little-endian EXIF block: IFD0 with `ifd0` and, when `exif` is not empty, an Exif IFD.
Bytes exif_with(const std::vector<Tag>& ifd0, const std::vector<Tag>& exif, int orientation = 1) {
    // The mark "II", the number 42 and the offset of the first directory, which follows straight
    // after these 8 bytes.
    Bytes b = {'I', 'I', 42, 0};
    put32(b, 8);
    // Long values go behind both directories, at offsets not known yet. Their entries are written
    // with 0 and remembered here so that the last loop can fill them in.
    std::vector<std::pair<std::size_t, Bytes>> pending;  // entry value field position, data
    Bytes data;
    // The entry count comes before the entries, so the caller passes in extra how many it will add
    // by hand after this call.
    const auto write_ifd = [&](const std::vector<Tag>& tags, std::size_t extra) {
        put16(b, static_cast<std::uint32_t>(tags.size() + extra));
        for (const Tag& t : tags) {
            put16(b, t.tag);
            put16(b, t.type);
            Bytes v(t.text.begin(), t.text.end());
            // The closing NUL is part of the count: a date of 19 characters is stored as 20.
            v.push_back(0);
            put32(b, static_cast<std::uint32_t>(v.size()));
            // TIFF keeps a value of up to four bytes inside the entry itself, padded here to four;
            // a longer one is replaced by its offset.
            if (v.size() <= 4) {
                v.resize(4, 0);
                b.insert(b.end(), v.begin(), v.end());
            } else {
                pending.emplace_back(b.size(), v);
                put32(b, 0);
            }
        }
    };
    // The two conditions must mirror the two blocks below. A wrong count would make a reader take
    // the next-directory offset for an entry, or miss an entry.
    write_ifd(ifd0, (exif.empty() ? 0 : 1) + (orientation != 1 ? 1 : 0));
    if (orientation != 1) {
        // Orientation is one 16-bit number. Written as 32 bits with the low byte first, it lands
        // in the first two bytes of the field, where a reader expects it.
        put16(b, 274);
        put16(b, 3);
        put32(b, 1);
        put32(b, static_cast<std::uint32_t>(orientation));
    }
    std::size_t exif_pointer = 0;
    if (!exif.empty()) {
        put16(b, 34665);
        put16(b, 4);
        put32(b, 1);
        // The Exif directory starts only after this one ends, so the position of the pointer is
        // kept and filled in later.
        exif_pointer = b.size();
        put32(b, 0);
    }
    // A next-directory offset of 0 ends the chain.
    put32(b, 0);
    if (!exif.empty()) {
        const std::uint32_t at = static_cast<std::uint32_t>(b.size());
        std::memcpy(b.data() + exif_pointer, &at, 4);
        write_ifd(exif, 0);
        put32(b, 0);
    }
    for (auto& [field, value] : pending) {
        // Offsets count from the start of the block, which is the current length of the buffer.
        const std::uint32_t at = static_cast<std::uint32_t>(b.size());
        std::memcpy(b.data() + field, &at, 4);
        b.insert(b.end(), value.begin(), value.end());
    }
    return b;
}

TEST(ExifDates, CaptureTimeFromBlocksAndTiffFiles) {
    // Three different dates, so the result shows which tag it came from.
    const std::string dto = "2020:01:02 03:04:05", dtd = "2019:01:01 00:00:00", dt = "2018:01:01 00:00:00";
    const auto ms = [](const std::string& s) { return exif::parse_date_time(s); };
    struct Case {
        std::string name;
        Bytes bytes;
        std::optional<std::int64_t> taken;
    };
    // This six-byte prefix stands before the block in JPEG files. Offsets still count from the
    // byte after it.
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes plain = exif_with({{306, 2, dt}}, {{36867, 2, dto}});
    prefixed.insert(prefixed.end(), plain.begin(), plain.end());
    // The original date comes first, then the digitized one, then DateTime. A field of blanks and
    // colons counts as missing and passes the choice on. DateTime must be stored as text: the same
    // characters under type 7 are not accepted.
    const std::vector<Case> cases = {
        {"original", plain, ms(dto)},
        {"with Exif prefix", prefixed, ms(dto)},
        {"blank original: digitized", exif_with({{306, 2, dt}}, {{36867, 2, "    :  :     :  :  "}, {36868, 2, dtd}}), ms(dtd)},
        {"blank original, no digitized: DateTime", exif_with({{306, 2, dt}}, {{36867, 2, "    :  :     :  :  "}}), ms(dt)},
        {"DateTime only", exif_with({{306, 2, "2021:06:01 12:00:00"}}, {}), 1'622'548'800'000},
        {"DateTime of type UNDEFINED", exif_with({{306, 7, dt}}, {}), std::nullopt},
        {"no tags", exif_with({}, {}), std::nullopt},
        {"too short", Bytes{'I', 'I', 42}, std::nullopt},
        {"no byte order", Bytes(16, 0), std::nullopt},
        {"IFD outside", Bytes{'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(exif::read_capture_time(c.bytes), c.taken) << c.name;
    // Every cut of a block: an answer or none, never a read outside.
    for (std::size_t n = 0; n < plain.size(); ++n) (void)exif::read_capture_time(Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n)));
}

// A JPEG whose APP1 holds `exif`.
Bytes jpeg_with_exif(const fs::path& scratch, const fx::Image& image, const Bytes& exif) {
    fx::write_jpeg(scratch, image);
    Bytes jpeg = fx::read_file(scratch);
    // The segment length counts its own two bytes and the six of the prefix, hence 8 more than the
    // block, high byte first. A block of 100 bytes gives 00 6C. Sixteen bits limit the block to
    // 65,527 bytes.
    Bytes segment = {0xFF, 0xE1, static_cast<std::uint8_t>((exif.size() + 8) >> 8),
                     static_cast<std::uint8_t>((exif.size() + 8) & 0xFF), 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), exif.begin(), exif.end());
    // The segment goes right after the two-byte start marker, ahead of the other segments.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// The checksum that PNG uses, computed bit by bit. It starts from all ones and is inverted at the
// end.
std::uint32_t crc32(const Bytes& b) {
    std::uint32_t c = 0xFFFFFFFF;
    for (std::uint8_t x : b) {
        c ^= x;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// A PNG with an eXIf chunk before IEND.
Bytes png_with_exif(const fs::path& scratch, const fx::Image& image, const Bytes& exif) {
    fx::write_png(scratch, image);
    Bytes png = fx::read_file(scratch);
    Bytes chunk = {'e', 'X', 'I', 'f'};
    chunk.insert(chunk.end(), exif.begin(), exif.end());
    // The checksum covers the chunk type and the data, while the length written in front counts
    // the data alone.
    const std::uint32_t crc = crc32(chunk);
    Bytes full = {static_cast<std::uint8_t>(exif.size() >> 24), static_cast<std::uint8_t>(exif.size() >> 16),
                  static_cast<std::uint8_t>(exif.size() >> 8), static_cast<std::uint8_t>(exif.size())};
    full.insert(full.end(), chunk.begin(), chunk.end());
    for (int s : {24, 16, 8, 0}) full.push_back(static_cast<std::uint8_t>(crc >> s));
    // The closing IEND chunk is 12 bytes: a zero length, the type and a checksum. Inserting 12
    // bytes before the end puts the new chunk in front of it.
    png.insert(png.end() - 12, full.begin(), full.end());
    return png;
}

TEST(PhotoFacts, StillsGiveUprightSizeOrientationAndTime) {
    testing::TempDir dir;
    const fx::Image wide = fx::pattern(20, 10, 3, 8);
    const Bytes dated = exif_with({}, {{36867, 2, "2020:01:02 03:04:05"}}, 6);
    const auto taken = exif::parse_date_time("2020:01:02 03:04:05");
    fx::write_file(dir / "rot.jpg", jpeg_with_exif(dir / "s.jpg", wide, dated));
    fx::write_file(dir / "png.jpg", png_with_exif(dir / "s.png", wide, exif_with({}, {{36867, 2, "2020:01:02 03:04:05"}})));
    fx::write_file(dir / "a.png", png_with_exif(dir / "s.png", wide, dated));
    fx::write_tiff(dir / "a.tif", wide, {.icc = std::nullopt, .orientation = 8});
    // One DateTime entry of 20 characters, NUL included. Its text follows the 8-byte header, the
    // 2-byte count, one 12-byte entry and the 4-byte next offset, so it starts at 14 + 12 = 26.
    // The file has no width or height, so 0 x 0 is expected below.
    fx::write_file(dir / "dated.tif", fx::tiff_with_entries(false, {{306, 2, 20, 14 + 12, {}}}, [] {
        const std::string t = "2021:06:01 12:00:00";
        return Bytes(t.begin(), t.end() + 1);
    }()));
    fx::write_webp(dir / "a.webp", wide, {.icc = std::nullopt, .orientation = 6});
    fx::write_gif(dir / "a.gif", fx::pattern(7, 5, 3, 8));
    fx::write_bmp(dir / "a.bmp", fx::pattern(7, 5, 3, 8));
    fx::write_jxl(dir / "a.jxl", wide, 6);
    fx::Psd psd;
    psd.width = 9;
    psd.height = 5;
    for (int c = 0; c < 3; ++c) psd.planes.push_back(fx::plane(fx::pattern(9, 5, 1, 8).values, 8));
    fx::write_file(dir / "a.psd", fx::psd_bytes(psd));
    fx::write_file(dir / "psd.jxl", fx::psd_bytes(psd));
    fx::write_file(dir / "psd", fx::psd_bytes(psd));
    fx::write_jxl(dir / "jxl.psd", wide, 6);
    // Only the start of a file type box is there, so no size can be found.
    fx::write_file(dir / "a.heic", Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'});
    struct Case {
        std::string file;
        std::uint32_t width, height;
        std::uint8_t orientation;
        std::optional<std::int64_t> taken;
    };
    const Case cases[] = {
        // Orientation 6 is reported and the size is the upright one (portrait).
        {"rot.jpg", 10, 20, 6, taken},
        // A PNG named .jpg: no size from the JPEG reader, but its EXIF time is found by content.
        {"png.jpg", 0, 0, 1, taken},
        {"a.png", 10, 20, 6, taken},
        {"a.tif", 10, 20, 8, std::nullopt},
        {"dated.tif", 0, 0, 1, 1'622'548'800'000},
        {"a.webp", 10, 20, 6, std::nullopt},
        {"a.gif", 7, 5, 1, std::nullopt},
        {"a.bmp", 7, 5, 1, std::nullopt},
        {"a.jxl", 10, 20, 6, std::nullopt},
        {"a.psd", 9, 5, 1, std::nullopt},
        // Photoshop and JPEG XL files are also known by their signature, whatever their name.
        {"psd.jxl", 9, 5, 1, std::nullopt},
        {"psd", 9, 5, 1, std::nullopt},
        {"jxl.psd", 10, 20, 6, std::nullopt},
        {"a.heic", 0, 0, 1, std::nullopt},
        {"missing.jpg", 0, 0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        // There is no error to check: whatever cannot be read stays at its default, 0 x 0 with
        // orientation 1 and no time, as for the missing file.
        const PhotoInfo info = read_photo_info(dir / c.file);
        EXPECT_EQ(info.width, c.width) << c.file;
        EXPECT_EQ(info.height, c.height) << c.file;
        EXPECT_EQ(info.orientation, c.orientation) << c.file;
        EXPECT_EQ(info.taken, c.taken) << c.file;
        // None of these files holds camera facts, and the difference hash is not filled in here
        // either.
        EXPECT_TRUE(info.camera.empty() && info.lens.empty() && !info.iso && !info.dhash) << c.file;
    }
}

// A little-endian TIFF structure: IFD0 with `ifd0` and a pointer to an Exif IFD with `sub`, then
// `tail`, whose offset an IFD0 entry of tag 273 (StripOffsets) is given.
Bytes tiff_structure(std::vector<exif::Entry> ifd0, const std::vector<exif::Entry>& sub, const Bytes& tail = {}) {
    // A placeholder for the pointer to the second directory. It is added before sorting because
    // TIFF keeps entries in ascending order of tag.
    ifd0.push_back({34665, std::uint32_t{0}});
    std::ranges::sort(ifd0, {}, &exif::Entry::tag);
    const auto layout = [&] {
        Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
        exif::write_ifd(b, ifd0);
        const auto sub_at = static_cast<std::uint32_t>(b.size());
        exif::write_ifd(b, sub);
        return std::pair{b, sub_at};
    };
    // The first pass, with zeros in place of the offsets, serves to measure. Putting the real
    // 32-bit offsets in changes no length, so the second pass has the same layout and the offsets
    // are right.
    const auto [first, sub_at] = layout();
    for (exif::Entry& e : ifd0) {
        if (e.tag == 34665) e.value = sub_at;
        // The tail is appended right after both directories, so it begins where the first pass
        // ended.
        if (e.tag == 273) e.value = static_cast<std::uint32_t>(first.size());
    }
    Bytes b = layout().first;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

const std::vector<exif::Entry> kCanonIfd0 = {{271, std::string("Canon")}, {272, std::string("Canon EOS 400D DIGITAL")}};
// Fractions are stored as two whole numbers: 4/10 is the 0.4 second exposure and 35/10 the
// aperture 3.5. The spaces around the lens name must be trimmed.
const std::vector<exif::Entry> kCanonShot = {{33434, exif::Rational{4, 10}}, {33437, exif::Rational{35, 10}},
                                             {34855, std::uint16_t{400}}, {37386, exif::Rational{18, 1}},
                                             {42036, std::string(" EF-S18-55mm f/3.5-5.6 ")}};
// What the two lists above must give. The model already begins with the make, so the camera name
// does not repeat it.
const exif::CaptureFacts kCanonFacts{"Canon EOS 400D DIGITAL", "EF-S18-55mm f/3.5-5.6", 400.0, 3.5, 0.4, 18.0};

TEST(ExifFacts, CameraLensAndExposureFromBlocksAndTiffFiles) {
    using exif::Entry;
    using exif::Rational;
    struct Case {
        std::string name;
        Bytes bytes;
        exif::CaptureFacts facts;
    };
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes canon = tiff_structure(kCanonIfd0, kCanonShot);
    prefixed.insert(prefixed.end(), canon.begin(), canon.end());
    // The make is put before the model unless the model already begins with the make's first word.
    // A number is taken from the Exif directory first and from the main one otherwise, so 1/250
    // there gives 0.004 seconds. A zero denominator, a zero value or a number stored as text
    // counts as missing.
    const std::vector<Case> cases = {
        {"Canon", canon, kCanonFacts},
        {"with Exif prefix", prefixed, kCanonFacts},
        {"make not repeated by the model", tiff_structure({{271, std::string("SONY")}, {272, std::string("ILCE-7M3")}}, {}),
         {"SONY ILCE-7M3", "", {}, {}, {}, {}}},
        {"make's first word begins the model",
         tiff_structure({{271, std::string("NIKON CORPORATION")}, {272, std::string("NIKON D750")}}, {}),
         {"NIKON D750", "", {}, {}, {}, {}}},
        {"model only", tiff_structure({{272, std::string("Camera")}}, {}), {"Camera", "", {}, {}, {}, {}}},
        {"make only", tiff_structure({{271, std::string(" Leica ")}}, {}), {"Leica", "", {}, {}, {}, {}}},
        // Numbers of IFD0 (TIFF/EP files) where the Exif IFD has none; ISOSpeed when ISOSpeedRatings is 0.
        {"numbers in IFD0",
         tiff_structure({{33434, Rational{1, 250}}, {34855, std::uint16_t{0}}, {34867, std::uint32_t{3200}}}, {}),
         {"", "", 3200.0, {}, 1.0 / 250, {}}},
        {"zero denominator and zero values",
         tiff_structure({}, {{33434, Rational{1, 0}}, {33437, Rational{0, 10}}, {37386, std::string("18")}}),
         {}},
        {"no byte order", Bytes(32, 0), {}},
        {"IFD outside", Bytes{'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xFF}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(exif::read_capture_facts(c.bytes), c.facts) << c.name;
    // Every cut of a block: an answer or none, never a read outside.
    for (std::size_t n = 0; n < canon.size(); ++n)
        (void)exif::read_capture_facts(Bytes(canon.begin(), canon.begin() + static_cast<std::ptrdiff_t>(n)));
}

// Every still's EXIF gives the facts the raw path records: JPEG, PNG, WebP and JPEG XL files written
// with the block, and a TIFF file carrying them in its own directories.
TEST(PhotoFacts, StillsGiveCameraLensAndExposure) {
    testing::TempDir dir;
    const Bytes block = tiff_structure(kCanonIfd0, kCanonShot);
    const std::vector<float> pixels(16 * 11 * 4, 0.5f);
    for (const auto& [name, format] : {std::pair{"a.jpg", ExportFormat::Jpeg}, std::pair{"a.png", ExportFormat::Png},
                                       std::pair{"a.webp", ExportFormat::Webp}, std::pair{"a.jxl", ExportFormat::Jxl}}) {
        ExportOptions options;
        options.format = format;
        options.exif_block = block;
        // Encoding goes through the program's own export, so this also shows that the block
        // written to each format can be found again.
        ASSERT_TRUE(export_::encode_file(dir / name, 16, 11, pixels, options, true)) << name;
    }
    std::vector<exif::Entry> ifd0 = kCanonIfd0;
    // The entries a plain grey TIFF needs: 4 x 2 pixels, 8 bits, one sample, in a single strip of
    // 8 bytes. The strip offset of 0 is replaced in tiff_structure, which places the 8 bytes of
    // tail there.
    for (const exif::Entry& e : std::vector<exif::Entry>{{256, std::uint16_t{4}}, {257, std::uint16_t{2}},
                                                         {258, std::uint16_t{8}}, {262, std::uint16_t{1}},
                                                         {273, std::uint32_t{0}}, {277, std::uint16_t{1}},
                                                         {278, std::uint16_t{2}}, {279, std::uint32_t{8}}})
        ifd0.push_back(e);
    fx::write_file(dir / "a.tif", tiff_structure(ifd0, kCanonShot, Bytes(8, 128)));
    for (const std::string name : {"a.jpg", "a.png", "a.webp", "a.jxl", "a.tif"}) {
        const PhotoInfo info = read_photo_info(dir / name);
        // Gathers the separate fields into one value, so a single comparison covers them all and a
        // failure shows the whole set.
        const exif::CaptureFacts got{info.camera, info.lens, info.iso, info.aperture, info.shutter, info.focal};
        EXPECT_EQ(got, kCanonFacts) << name;
        EXPECT_NE(info.width, 0u) << name;
    }
}

TEST(OpenPicture, ChoosesTheDecoderByExtension) {
    testing::TempDir dir;
    // A PNG under a .tif name still opens: the extension leads to the still pictures, and the
    // content settles the format.
    fx::write_png(dir / "scan.tif", fx::pattern(6, 4, 3, 8));
    auto still = open_picture(dir / "scan.tif");
    ASSERT_TRUE(still) << still.error().message();
    EXPECT_EQ(still->width, 6u);
    // Content that LibRaw does not read, under a raw extension.
    fx::write_file(dir / "b.nef", Bytes(100, 'x'));
    auto raw = open_picture(dir / "b.nef");
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().kind(), CodecError::Kind::Raw);
    // This part needs ffprobe and is passed over where the tool is not found.
    if (video::ffprobe_path()) {
        fx::write_file(dir / "clip.MOV", Bytes(100, 'x'));
        auto clip = open_picture(dir / "clip.MOV");
        ASSERT_FALSE(clip);
        EXPECT_EQ(clip.error().message(),
                  "unsupported format: Not a readable video: " + (dir / "clip.MOV").string());
    }
    // Upright: a JPEG with orientation 6 opens as portrait.
    fx::write_jpeg(dir / "rot.jpg", fx::pattern(20, 10, 3, 8), {.icc = std::nullopt, .orientation = 6});
    // The limit of 10 applies to the long edge: 20 x 10 is halved to 10 x 5, and orientation 6
    // turns it into 5 x 10.
    auto rot = open_picture(dir / "rot.jpg", 10);
    ASSERT_TRUE(rot);
    EXPECT_EQ(rot->width, 5u);
    EXPECT_EQ(rot->height, 10u);
}

TEST(Thumbnails, FitTheSquareUprightAndEnlargeSmallPictures) {
    testing::TempDir dir;
    fx::write_png(dir / "a.png", fx::solid(100, 50, {0.5f, 0.25f, 1.0f}));
    fx::write_jpeg(dir / "rot.jpg", fx::pattern(40, 20, 3, 8), {.icc = std::nullopt, .orientation = 6});
    fx::write_png(dir / "png.jpg", fx::solid(30, 10, {0.2f, 0.4f, 0.6f}));
    fx::write_tiff(dir / "f.tif", fx::pattern(8, 4, 4, 16));
    fx::write_webp(dir / "a.webp", fx::solid(100, 50, {0.5f, 0.25f, 1.0f}));
    fx::write_webp(dir / "rot.webp", fx::solid(100, 50, {0.5f, 0.25f, 1.0f}), {.icc = std::nullopt, .orientation = 6});
    fx::write_file(dir / "a.avif", Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'});
    struct Case {
        std::string file;
        std::uint32_t side, width, height;
    };
    // The longer upright edge is brought to the given side, upwards as well: 100 x 50 becomes 1600
    // x 800. The rotated 40 x 20 JPEG stands as 20 x 40 and so fits a side of 10 as 5 x 10.
    const Case cases[] = {{"a.png", 1600, 1600, 800}, {"a.png", 10, 10, 5}, {"rot.jpg", 10, 5, 10},
                          {"png.jpg", 15, 15, 5},     {"f.tif", 2, 2, 1},      {"a.webp", 10, 10, 5},
                          {"rot.webp", 10, 5, 10},    {"a.webp", 200, 200, 100}};
    for (const auto& c : cases) {
        auto t = load_thumbnail(dir / c.file, c.side);
        ASSERT_TRUE(t) << c.file << ": " << t.error().message();
        EXPECT_EQ(t->width, c.width) << c.file;
        EXPECT_EQ(t->height, c.height) << c.file;
        ASSERT_EQ(t->pixels.size(), std::size_t{c.width} * c.height * 4) << c.file;
    }
    // The fast path takes the stored 8-bit samples as they are.
    auto t = load_thumbnail(dir / "a.png", 1600);
    ASSERT_TRUE(t);
    // 0.5 is stored as 127.5 rounded to 128, and 0.25 as 63.75 rounded to 64. Enlarging a single
    // colour must not change it, so these match exactly.
    EXPECT_EQ(t->pixels[0], 128);
    EXPECT_EQ(t->pixels[1], 64);
    EXPECT_EQ(t->pixels[2], 255);
    EXPECT_EQ(t->pixels[3], 255);
    // WebP reduced by the reader's own scaler while decoding.
    t = load_thumbnail(dir / "a.webp", 10);
    ASSERT_TRUE(t);
    for (std::size_t i = 0; i < t->pixels.size(); i += 4) {
        // One step of difference is allowed because this picture goes through the WebP scaler.
        EXPECT_NEAR(t->pixels[i], 128, 1);
        EXPECT_NEAR(t->pixels[i + 1], 64, 1);
        EXPECT_NEAR(t->pixels[i + 2], 255, 1);
    }
    EXPECT_EQ(load_thumbnail(dir / "a.avif", 64).error().message(),
              "unsupported format: HEIC/AVIF pictures open on macOS only in this build");
    EXPECT_EQ(load_thumbnail(dir / "none.png", 64).error().kind(), CodecError::Kind::Io);
}

TEST(DifferenceHash, GradientsAndFlatRows) {
    testing::TempDir dir;
    fx::Image falling{90, 40, 1, 8, {}};
    fx::Image rows{90, 40, 1, 8, {}};
    for (std::uint32_t y = 0; y < 40; ++y) {
        for (std::uint32_t x = 0; x < 90; ++x) {
            // Runs from 255 at the left edge to 0 at the right, so each sample is brighter than
            // its neighbour further right once the picture is reduced.
            falling.values.push_back(static_cast<float>(std::lround(255.0 * (89 - x) / 89.0)) / 255.0f);
            // Each row is one flat tone, and the last is 39 * 6 = 234, still within 8 bits.
            rows.values.push_back(static_cast<float>(y * 6) / 255.0f);
        }
    }
    fx::write_png(dir / "falling.png", falling);
    fx::write_png(dir / "rows.png", rows);
    struct Case {
        std::string file, hash;
    };
    // Neighbours are compared along a row, 64 times for 16 hex digits. Falling brightness sets
    // every bit. Equal neighbours set none, and the change from row to row does not count.
    for (const Case& c : {Case{"falling.png", "ffffffffffffffff"}, Case{"rows.png", "0000000000000000"}}) {
        auto h = dhash_file(dir / c.file);
        ASSERT_TRUE(h) << h.error().message();
        EXPECT_EQ(*h, c.hash) << c.file;
    }
    EXPECT_EQ(dhash_file(dir / "none.png").error().kind(), CodecError::Kind::Io);
}

TEST(PictureSizes, ConstructorsRefuseWrongValueCounts) {
    struct Case {
        std::uint32_t w, h;
        std::size_t values;
        bool ok;
    };
    // Each pixel needs exactly four values: 2 x 2 takes 16, and 15 or 17 are refused. 65536 x
    // 65536 is 2 to the power 32, which would wrap to 0 in 32 bits and then seem to match an empty
    // list.
    const Case cases[] = {{2, 2, 16, true}, {2, 2, 15, false}, {2, 2, 17, false}, {0, 0, 0, true},
                          {65536, 65536, 0, false}, {1, 1, 4, true}};
    for (const auto& c : cases) {
        auto p = checked_picture(c.w, c.h, std::vector<float>(c.values, 0.5f));
        EXPECT_EQ(p.has_value(), c.ok) << c.w << "x" << c.h << " " << c.values;
        if (!p) {
            EXPECT_EQ(p.error().kind(), CodecError::Kind::Unsupported);
        }
        const std::vector<std::uint8_t> bytes(c.values, 7);
        // The constructor from 8-bit samples must accept and refuse the same counts as the one
        // from floats.
        EXPECT_EQ(Picture::from_srgb8(c.w, c.h, bytes).has_value(), c.ok) << c.w << "x" << c.h << " " << c.values;
    }
}

// Cut files of every kind: facts, thumbnails and hashes give an answer or an error, never a crash.
TEST(DamagedOpenFiles, FactsThumbnailsAndHashesNeverCrash) {
    testing::TempDir dir;
    const fx::Image img = fx::pattern(12, 9, 3, 8);
    fx::write_jpeg(dir / "s.jpg", img, {.icc = std::nullopt, .orientation = 6});
    fx::write_png(dir / "s.png", img, {.icc = std::nullopt, .orientation = 3});
    fx::write_tiff(dir / "s.tif", img);
    fx::write_webp(dir / "s.webp", img);
    fx::write_gif(dir / "s.gif", img);
    fx::write_bmp(dir / "s.bmp", img);
    fx::write_jxl(dir / "s.jxl", img);
    for (const char* name : {"s.jpg", "s.png", "s.tif", "s.webp", "s.gif", "s.bmp", "s.jxl"}) {
        const Bytes bytes = fx::read_file(dir / name);
        const fs::path cut = dir / (std::string("cut-") + name);
        // At most about 60 cuts a file: 600 bytes give a step of 11 and 55 cuts, starting with the
        // empty file.
        for (std::size_t n = 0; n < bytes.size(); n += 1 + bytes.size() / 60) {
            fx::write_file(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
            (void)read_photo_info(cut);
            // A cut file may still give a thumbnail, but then its buffer must match the size it
            // reports.
            if (auto t = load_thumbnail(cut, 8)) {
                EXPECT_EQ(t->pixels.size(), std::size_t{t->width} * t->height * 4) << name;
            }
            (void)dhash_file(cut);
        }
    }
}

// The depth the reader decodes to, from the header alone; the kind from the content, never the
// extension; Photoshop and JPEG XL files have no general reader.
TEST(SampleBits, TheHeaderTellsTheDepthTheReaderDecodesTo) {
    vantorel::testing::TempDir dir;
    const auto grey = fx::solid(4, 3, {0.5f}, 8);
    const auto rgb8 = fx::solid(4, 3, {0.5f, 0.25f, 0.75f}, 8);
    const auto rgb16 = fx::solid(4, 3, {0.5f, 0.25f, 0.75f}, 16);
    // The value 2.5 lies above white, which a float file can hold.
    const auto rgb32 = fx::solid(4, 3, {2.5f, 0.25f, 0.75f}, 32);
    fx::write_jpeg(dir / "a.jpg", rgb8);
    fx::write_png(dir / "grey.png", grey);
    fx::write_png(dir / "deep.png", rgb16);
    fx::write_tiff(dir / "eight.tif", rgb8);
    fx::write_tiff(dir / "sixteen.tif", rgb16);
    fx::write_tiff(dir / "float.tif", rgb32);
    fx::write_webp(dir / "a.webp", rgb8);
    fx::write_gif(dir / "a.gif", rgb8);
    fx::write_bmp(dir / "a.bmp", rgb8);
    fx::write_png(dir / "png-named.jpg", rgb16);
    fx::Psd psd;
    psd.planes = {fx::plane({0.5f}, 8), fx::plane({0.5f}, 8), fx::plane({0.5f}, 8)};
    fx::write_file(dir / "a.psd", fx::psd_bytes(psd));
    fx::write_file(dir / "notes.png", Bytes{'n', 'o', 't', 'e', 's'});
    Bytes damaged = fx::read_file(dir / "deep.png");
    // The first chunk's type starts at byte 12, after the 8-byte signature and the 4-byte length.
    // The file still begins like a PNG, but its header can no longer be read.
    damaged[12] = 'X';  // the first chunk is no longer IHDR
    fx::write_file(dir / "damaged.png", damaged);
    struct Case {
        const char* file;
        std::optional<int> bits;
    };
    const Case cases[] = {
        {"a.jpg", 8},         {"grey.png", 8}, {"deep.png", 16},         {"eight.tif", 8},
        {"sixteen.tif", 16},  {"float.tif", 32}, {"a.webp", 8},          {"a.gif", 8},
        {"a.bmp", 8},         {"png-named.jpg", 16}, {"a.psd", std::nullopt}, {"notes.png", std::nullopt},
        {"damaged.png", std::nullopt}, {"missing.png", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bits = sample_bits(dir / c.file);
        // Success is compared first and ends the test on a mismatch, so the values below are read
        // only when both sides have one.
        ASSERT_EQ(bits.has_value(), c.bits.has_value()) << (bits ? "" : bits.error().message());
        if (bits) {
            EXPECT_EQ(*bits, *c.bits);
        }
    }
    // Io means that the file could not be read at all, as for a missing file or a folder. The
    // Photoshop file can be read but has no general reader, so it is Unsupported.
    EXPECT_EQ(sample_bits(dir / "missing.png").error().kind(), CodecError::Kind::Io);
    EXPECT_EQ(sample_bits(dir.path()).error().kind(), CodecError::Kind::Io) << "a folder";
    EXPECT_EQ(sample_bits(dir / "a.psd").error().kind(), CodecError::Kind::Unsupported);
}

}  // namespace
}  // namespace vantorel::codecs
