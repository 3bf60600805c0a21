/*
 * Checks that a photo's catalog fields become an XMP packet and that the packet lands in the right
 * place in JPEG, PNG, TIFF and WebP data. A sample catalog supplies the packet, the embed
 * functions insert it, and the tests read the result back byte by byte at offsets worked out from
 * each format's layout. Some cases call the in-memory functions, which return no value for data
 * they decline; others go through embed_into_file, which reports no result, so the file is read
 * again to see what happened. Decoding the picture afterwards shows that the insertion did not
 * break it.
 */
#include "vantorel/ui/export/xmp_embed.hpp"

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "vantorel/codecs/export/export.hpp"
#include "vantorel/catalog/xmp.hpp"
#include "vantorel/codecs/encode/gainmap.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/export/export_queue.hpp"

namespace vantorel::ui {
namespace {

namespace fs = std::filesystem;
using xmp_embed::Bytes;

// The empty braces are the end-of-stream iterator. A file that cannot be opened reads as empty
// bytes, so callers that compare two reads should know the file has content.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}
// The span only borrows the string's storage. A temporary string is fine within a single call
// expression, but the span must not be kept after it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
bool contains(const Bytes& hay, std::string_view needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}
// Each byte is widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24 as
// an int would run into the sign bit. There is no bounds check here or in the readers below, so
// the caller must know that enough bytes follow.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// A catalog with one photo (id 1) whose fields fill every owned XMP property but the caption.
struct SampleCatalog {
    testing::TempDir dir;
    // Initialized through open(), which needs dir and so relies on dir being declared first.
    // open() must not touch cat, which does not exist yet while it runs.
    catalog::Catalog cat = open();

    catalog::Catalog open() {
        auto opened = catalog::Catalog::open(dir / "catalog.db");
        EXPECT_TRUE(opened) << opened.error().text();
        sqlite3* db = nullptr;
        // Catalog::open has created the tables by now, so a second plain SQLite connection can
        // insert rows directly. It is closed before the catalog is handed out.
        EXPECT_EQ(sqlite3_open((dir / "catalog.db").c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        sqlite3_exec(db,
                     "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, rating, flag, label, "
                     "title, creator, copyright) VALUES (1, '/photos/a.jpg', 'a.jpg', 'a.jpg', 'jpg', '/photos', "
                     "'image', 0, 4, 'pick', 'red', 'Harbour & <Boats>', 'Ada Maker', '(c) Ada');"
                     "INSERT INTO keyword(id, name) VALUES (1, 'sea'), (2, 'boat'), (3, 'Places|Harbour');"
                     "INSERT INTO photo_keyword VALUES (1, 1), (1, 2), (1, 3);",
                     nullptr, nullptr, &error);
        EXPECT_EQ(error, nullptr) << error;
        sqlite3_free(error);
        sqlite3_close(db);
        return std::move(*opened);
    }
    catalog::PhotoRecord record() {
        // A named variable because the span needs an address to point at.
        const std::int64_t id = 1;
        auto rows = cat.photos_by_ids(std::span(&id, 1));
        EXPECT_TRUE(rows && rows->size() == 1);
        return rows && !rows->empty() ? (*rows)[0] : catalog::PhotoRecord{};
    }
    // A missing packet becomes an empty string, which then fails the comparisons in the tests
    // rather than throwing here.
    std::string packet() { return xmp_packet_for_photo(cat, 1).value_or(""); }
};

// Writes an 8 by 6 picture of uniform 0.5 values, four floats per pixel. A failing ASSERT leaves
// only this helper, not the test that called it.
void write_picture(const fs::path& path, ExportFormat format, std::uint8_t bits) {
    std::vector<float> px(8 * 6 * 4, 0.5f);
    ExportOptions o;
    o.format = format;
    o.bits = bits;
    o.keep_metadata = false;
    ASSERT_TRUE(codecs::export_::encode_file(path, 8, 6, px, o, true));
}

TEST(XmpPacket, WrapsTheCatalogsSidecarDocument) {
    SampleCatalog sample;
    const std::string p = sample.packet();
    auto fields = sample.cat.xmp_fields(1);
    ASSERT_TRUE(fields && *fields);
    auto document = catalog::xmp::write_sidecar(std::nullopt, (*fields)->second);
    ASSERT_TRUE(document);
    std::string trimmed = *document;
    // The sidecar's outer white space is dropped so that the wrapper's own newlines are the only
    // ones around the document. The front goes first; the end position is then found in the
    // shortened string.
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
    trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
    EXPECT_EQ(p, "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + trimmed +
                     "\n<?xpacket end=\"w\"?>");
    EXPECT_EQ(p.find("<?xpacket begin"), 0u);
    // The first newline is the one closing the xpacket line, so x:xmpmeta must follow at once with
    // no XML declaration between them.
    EXPECT_EQ(p.find("\n<x:xmpmeta"), p.find('\n'));
    for (const char* wanted : {"xmp:Rating=\"4\"", "xmpDM:pick=\"1\"", "xmp:Label=\"Red\"", "Harbour &amp; &lt;Boats&gt;",
                               "<rdf:li>Ada Maker</rdf:li>", "<rdf:li xml:lang=\"x-default\">(c) Ada</rdf:li>",
                               "<lr:hierarchicalSubject>", "<rdf:li>Places|Harbour</rdf:li>"})
        EXPECT_NE(p.find(wanted), std::string::npos) << wanted;
    // The sample row sets no caption, so its property must be left out, not written empty.
    EXPECT_EQ(p.find("dc:description"), std::string::npos);
    // Keywords in name order.
    EXPECT_LT(p.find("<rdf:li>boat</rdf:li>"), p.find("<rdf:li>sea</rdf:li>"));
    // The catalog holds only photo 1, and an unknown id gives no packet.
    EXPECT_FALSE(xmp_packet_for_photo(sample.cat, 2));
}

TEST(XmpJpeg, AfterApp0OrStartOfImageAndSizeLimit) {
    const std::string packet = "<x/>";
    // Start of image, a quantization table segment with no content, and end of image: no APP0, so
    // the new segment belongs at offset 2.
    const Bytes plain{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xD9};
    auto a = photo_meta::embed_jpeg_xmp(plain, bytes_of(packet));
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[2], 0xFF);
    EXPECT_EQ((*a)[3], 0xE1);
    // The length field counts its own 2 bytes, the 29-byte identifier and the packet: 2 + 29 + 4 =
    // 35 here.
    EXPECT_EQ(((*a)[4] << 8) | (*a)[5], static_cast<int>(packet.size() + 31));
    // The explicit length 29 keeps the identifier's closing NUL, where a plain C string would stop
    // one byte short.
    EXPECT_EQ(std::string(a->begin() + 6, a->begin() + 35), std::string("http://ns.adobe.com/xap/1.0/\0", 29));
    EXPECT_EQ(std::string(a->begin() + 35, a->begin() + 39), packet);
    EXPECT_TRUE(std::equal(plain.begin() + 2, plain.end(), a->begin() + 39));

    // APP0 has length 4, so with its 2-byte marker it ends at offset 8, and the XMP segment must
    // begin there.
    const Bytes jfif{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46, 0xFF, 0xD9};
    auto b = photo_meta::embed_jpeg_xmp(jfif, bytes_of(packet));
    ASSERT_TRUE(b);
    EXPECT_TRUE(std::equal(jfif.begin(), jfif.begin() + 8, b->begin()));
    EXPECT_EQ((*b)[8], 0xFF);
    EXPECT_EQ((*b)[9], 0xE1);

    // A segment length has 16 bits: 65504 + 31 = 65535 just fits, and one byte more would need
    // 65536.
    EXPECT_TRUE(photo_meta::embed_jpeg_xmp(plain, bytes_of(std::string(65504, 'x'))));
    EXPECT_FALSE(photo_meta::embed_jpeg_xmp(plain, bytes_of(std::string(65505, 'x'))));
    EXPECT_FALSE(photo_meta::embed_jpeg_xmp(Bytes{0x89, 0x50, 0x4E, 0x47}, bytes_of(packet)));
}

TEST(XmpPng, ChunkAfterHeaderWithValidCrc) {
    testing::TempDir dir;
    write_picture(dir / "a.png", ExportFormat::Png, 8);
    const Bytes file = read_file(dir / "a.png");
    SampleCatalog sample;
    const std::string packet = sample.packet();
    auto out = xmp_embed::embed_png(file, bytes_of(packet));
    ASSERT_TRUE(out);
    // The header chunk starts after the 8-byte signature and takes 12 bytes beyond its data. With
    // 13 data bytes the next chunk starts at 13 + 20 = 33.
    const std::size_t at = be32(file, 8) + 20;
    // The 22 extra bytes are the 17-byte keyword, its NUL, the compression flag and method, and
    // the NULs of an empty language tag and an empty translated keyword.
    EXPECT_EQ(be32(*out, at), packet.size() + 22);
    EXPECT_EQ(std::string(out->begin() + at + 4, out->begin() + at + 30), std::string("iTXtXML:com.adobe.xmp\0\0\0\0\0", 26));
    const std::size_t data_end = at + 8 + packet.size() + 22;
    // A PNG checksum covers the chunk type and data but not the length, hence 4 + 22 = 26 bytes
    // besides the packet.
    const auto crc = static_cast<std::uint32_t>(crc32(0, out->data() + at + 4, static_cast<uInt>(packet.size() + 26)));
    EXPECT_EQ(be32(*out, data_end), crc);
    EXPECT_TRUE(std::equal(file.begin() + at, file.end(), out->begin() + data_end + 4));

    xmp_embed::embed_into_file(dir / "a.png", packet);
    EXPECT_EQ(read_file(dir / "a.png"), *out);
    auto decoded = codecs::decode_still(dir / "a.png");
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->width, 8u);
}

TEST(XmpTiff, OneTag700InAscendingOrder) {
    testing::TempDir dir;
    write_picture(dir / "a.tif", ExportFormat::Tiff, 16);
    SampleCatalog sample;
    const std::string packet = sample.packet();
    xmp_embed::embed_into_file(dir / "a.tif", packet);
    // Embedding again must replace the first packet; the count of tag 700 below would be 2 if it
    // were added instead.
    xmp_embed::embed_into_file(dir / "a.tif", packet);
    const Bytes file = read_file(dir / "a.tif");
    const std::uint32_t ifd = le32(file, 4);
    const std::uint16_t n = le16(file, ifd);
    int xmp_tags = 0;
    std::uint16_t last = 0;
    for (std::uint16_t i = 0; i < n; ++i) {
        // A TIFF directory is a 2-byte entry count followed by 12-byte entries: tag, type, count,
        // then value or offset.
        const std::size_t at = ifd + 2 + std::size_t{i} * 12;
        const std::uint16_t tag = le16(file, at);
        EXPECT_GE(tag, last);
        last = tag;
        if (tag != 700) continue;
        ++xmp_tags;
        EXPECT_EQ(le16(file, at + 2), 1);
        EXPECT_EQ(le32(file, at + 4), packet.size());
        // Values longer than 4 bytes do not fit in the entry, so this field holds the packet's
        // offset in the file.
        const std::uint32_t q = le32(file, at + 8);
        EXPECT_EQ(std::string(file.begin() + q, file.begin() + q + packet.size()), packet);
    }
    EXPECT_EQ(xmp_tags, 1);
    auto decoded = codecs::decode_still(dir / "a.tif");
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->height, 6u);
    // A big-endian header is declined; the helpers and checks above read little-endian files.
    EXPECT_FALSE(xmp_embed::embed_tiff(Bytes{0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8}, bytes_of(packet)));
}

TEST(XmpWebp, LosslessBecomesExtendedWithXmpLast) {
    Bytes file;
    auto put = [&](std::string_view t) { file.insert(file.end(), t.begin(), t.end()); };
    auto put32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) file.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    put("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for WEBP, 8 for the chunk header and 10 of
    // data make 22.
    put32(22);
    put("WEBP");
    put("VP8L");
    put32(10);
    file.push_back(0x2F);
    // A lossless header stores width and height less one in 14 bits each, so 7 and 5 mean 8 by 6.
    // With the signature byte and five zeros this fills the 10 data bytes.
    put32(7u | (5u << 14));
    file.insert(file.end(), 5, 0);
    ASSERT_EQ(file.size(), 30u);
    const std::string packet = "<x/>!";
    auto out = xmp_embed::embed_webp(file, bytes_of(packet));
    ASSERT_TRUE(out);
    const Bytes& o = *out;
    EXPECT_EQ(std::string(o.begin() + 12, o.begin() + 16), "VP8X");
    EXPECT_EQ(le32(o, 16), 10u);
    // Only the XMP bit is set in the VP8X flags.
    EXPECT_EQ(o[20], 0x04);
    // The canvas size is also stored less one, as two 24-bit little-endian numbers.
    EXPECT_EQ(Bytes(o.begin() + 24, o.begin() + 30), (Bytes{7, 0, 0, 5, 0, 0}));
    EXPECT_TRUE(std::equal(file.begin() + 12, file.end(), o.begin() + 30));
    const std::size_t chunk = 30 + 18;
    EXPECT_EQ(std::string(o.begin() + chunk, o.begin() + chunk + 4), "XMP ");
    EXPECT_EQ(le32(o, chunk + 4), packet.size());
    EXPECT_EQ(std::string(o.begin() + chunk + 8, o.begin() + chunk + 8 + 5), packet);
    // The chunk states its true size of 5, but RIFF chunks are padded to an even length, so 6
    // bytes follow the header.
    EXPECT_EQ(o.size(), chunk + 8 + 6);
    EXPECT_EQ(le32(o, 4), o.size() - 8);

    Bytes lossy = file;
    // Byte 15 is the last letter of the chunk name, so VP8L turns into the lossy "VP8 ", which is
    // declined.
    lossy[15] = ' ';
    EXPECT_FALSE(xmp_embed::embed_webp(lossy, bytes_of(packet)));
}

TEST(XmpEmbed, OtherFilesAndNoPacketStayUnchanged) {
    testing::TempDir dir;
    std::ofstream(dir / "a.psd") << "8BPS and more bytes here";
    const Bytes before = read_file(dir / "a.psd");
    xmp_embed::embed_into_file(dir / "a.psd", std::string("<x/>"));
    EXPECT_EQ(read_file(dir / "a.psd"), before);
    write_picture(dir / "b.png", ExportFormat::Png, 8);
    const Bytes png = read_file(dir / "b.png");
    xmp_embed::embed_into_file(dir / "b.png", std::nullopt);
    EXPECT_EQ(read_file(dir / "b.png"), png);
    xmp_embed::embed_into_file(dir / "missing.png", std::string("<x/>"));
    EXPECT_FALSE(fs::exists(dir / "missing.png"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // Just a.psd and b.png: neither a temporary file nor one for the missing path may be left
    // behind.
    EXPECT_EQ(names.size(), 2u);
}

TEST(XmpEmbed, FailedRewriteKeepsTheFileAndWarns) {
    // A name of 250 bytes leaves no room for the temporary file's longer name beside it.
    testing::TempDir dir;
    // 246 letters plus ".png" make the 250 bytes. The picture is encoded under a short name first
    // and then renamed to this one.
    const fs::path path = dir / (std::string(246, 'n') + ".png");
    write_picture(dir / "a.png", ExportFormat::Png, 8);
    fs::rename(dir / "a.png", path);
    const Bytes before = read_file(path);
    ASSERT_FALSE(before.empty());
    std::ostringstream logged;
    auto logger = log::get("vantorel_ui::export_queue");
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    // Only level and message are printed, which keeps times and thread ids out of the comparison
    // below.
    sink->set_pattern("%l %v");
    logger->sinks().push_back(sink);
    xmp_embed::embed_into_file(path, std::string("<x/>"));
    // The logger is shared and outlives this test, while the sink writes to a local stream, so it
    // has to come off again. pop_back relies on it still being the last sink.
    logger->sinks().pop_back();
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(logged.str().rfind("warning export: metadata not embedded into " + path.string() + ": ", 0), 0u)
        << logged.str();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(XmpEmbed, RenderedExportsCarryThePhotosPacket) {
    auto engine = engine::Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    testing::TempDir dir;
    write_picture(dir / "photo.png", ExportFormat::Png, 8);
    SampleCatalog sample;
    const catalog::PhotoRecord record = sample.record();
    std::atomic<bool> cancel{false};
    struct Case {
        ExportFormat format;
        std::uint8_t bits;
        const char* name;
    };
    for (const Case c : {Case{ExportFormat::Jpeg, 8, "out.jpg"}, Case{ExportFormat::Png, 16, "out.png"},
                         Case{ExportFormat::Tiff, 16, "out.tif"}}) {
        SCOPED_TRACE(c.name);
        ExportOptions o;
        o.format = c.format;
        o.bits = c.bits;
        const ExportOptions photo = export_queue::export_options_for_photo(o, record);
        auto out = export_queue::render_photo_to_file(*engine, dir / "photo.png", Recipe{}, dir / c.name, photo,
                                                      ai::AiContext{}, codecs::assets::RenderAssets{}, false, cancel,
                                                      export_queue::Collision::Unique);
        ASSERT_TRUE(out) << out.error();
        // Rendering and embedding are separate steps, and the second works on the path that the
        // first returned rather than on dir / c.name.
        xmp_embed::embed_into_file(*out, xmp_packet_for_photo(sample.cat, 1));
        const Bytes file = read_file(*out);
        // A plain byte search is enough because the packet is stored uncompressed in these
        // formats.
        EXPECT_TRUE(contains(file, "xmp:Rating=\"4\""));
        EXPECT_TRUE(contains(file, "<rdf:li>boat</rdf:li>"));
        EXPECT_TRUE(contains(file, "Ada Maker"));
        auto decoded = codecs::decode_still(*out);
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(decoded->width, 8u);
    }
}

TEST(XmpEmbed, GainMapJpegKeepsItsGainMap) {
    testing::TempDir dir;
    std::vector<float> sdr(8 * 6 * 4, 0.5f), hdr(8 * 6 * 4, 0.8f);
    const fs::path path = dir / "hdr.jpg";
    ASSERT_TRUE(codecs::gainmap::export_with_gain_map(path, 8, 6, sdr, hdr, ExportOptions{}));
    const Bytes before = read_file(path);
    const auto found = codecs::gainmap::find_mpf_gain_map(before);
    ASSERT_TRUE(found);
    // Everything from the gain map's start to the end of the file, kept for comparison after the
    // rewrite.
    const Bytes gain(before.begin() + static_cast<std::ptrdiff_t>(found->start), before.end());

    SampleCatalog sample;
    xmp_embed::embed_into_file(path, sample.packet());
    const Bytes after = read_file(path);
    // Embedding makes the primary image longer and moves the gain map, so it is looked up afresh;
    // its bytes must be the same at the new offset.
    const auto again = codecs::gainmap::find_mpf_gain_map(after);
    ASSERT_TRUE(again);
    EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(again->start), after.end()), gain);
    std::size_t packets = 0;
    // The span ends with the primary image, so segments inside the gain map's own JPEG are not
    // counted.
    for (const auto& s : codecs::gainmap::jpeg_segments(std::span(after.data(), again->primary_size))) {
        const std::string t(s.data.begin(), s.data.end());
        // Marker 0xE1 is shared with Exif, so the identifier decides whether a segment is XMP.
        if (s.marker != 0xE1 || !t.starts_with("http://ns.adobe.com/xap/1.0/")) continue;
        ++packets;
        EXPECT_NE(t.find("xmp:Rating=\"4\""), std::string::npos);
        // The gain map's container entries and the catalog's fields must share one packet, with
        // the catalog's fields ahead of the directory.
        EXPECT_NE(t.find("Item:Semantic=\"GainMap\""), std::string::npos);
        EXPECT_LT(t.find("Ada Maker"), t.find("<Container:Directory>"));
    }
    EXPECT_EQ(packets, 1u);
    auto decoded = codecs::decode_still(path);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->width, 8u);
}

}  // namespace
}  // namespace vantorel::ui
