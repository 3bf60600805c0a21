/*
 * Checks JPEGs that carry a second, smaller JPEG with the gain from an SDR picture to its HDR
 * version. The base image comes first, with XMP, ISO and MPF segments describing the gain image
 * appended after it; sizes and offsets in those segments must match the final byte layout. The
 * tests build a pair of renditions, export them, locate the gain image through the MPF data, and
 * compare segments byte for byte and pixels through libjpeg-turbo. Others call the pieces
 * directly: gain computation, segment building, container writing, ISO metadata, and rebuilding a
 * file around a new XMP packet.
 */
#include "vantorel/codecs/encode/gainmap.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "fixtures.hpp"
#include "vantorel/codecs/export/exif.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs::gainmap {
namespace {

using testing::TempDir;

// The explicit lengths keep the closing zero byte, which is part of both identifiers; built from
// the literal alone, the strings would stop before it. Later code relies on 29 and 28 as the
// offsets where the payload begins.
const std::string kXmpId("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string kIsoId("urn:iso:std:iso:ts:21496:-1\0", 28);
const std::string kHeader = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
const std::string kOpen =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
const std::string kClose = "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// The XMP fragment placed in the base image. Its one variable is the byte size of the gain image,
// so any change to that image's size must show up here. Tests compare the text exactly, including
// attribute order.
std::string directory(std::size_t length) {
    return "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" "
           "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
           "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" hdrgm:Version=\"1.0\">"
           "<Container:Directory><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><Container:Item "
           "Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/></rdf:li><rdf:li rdf:parseType=\"Resource\">"
           "<Container:Item Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" Item:Length=\"" +
           std::to_string(length) + "\"/></rdf:li></rdf:Seq></Container:Directory></rdf:Description>";
}

// The whole packet inside the gain image. The same text gmax serves as the largest gain and as the
// HDR capacity, so a writer that formats the two differently fails the comparison.
std::string gain_packet(const std::string& gmax) {
    return kHeader + kOpen +
           "<rdf:Description rdf:about=\"\" xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" "
           "hdrgm:Version=\"1.0\" hdrgm:GainMapMin=\"0.000000\" hdrgm:GainMapMax=\"" + gmax +
           "\" hdrgm:Gamma=\"1.0\" hdrgm:OffsetSDR=\"0.015625\" hdrgm:OffsetHDR=\"0.015625\" "
           "hdrgm:HDRCapacityMin=\"0.0\" hdrgm:HDRCapacityMax=\"" + gmax +
           "\" hdrgm:BaseRenditionIsHDR=\"False\"></rdf:Description>" + kClose;
}

std::string text_of(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> samples;
};

// What an ordinary viewer shows: libjpeg-turbo's decode of the file's first image.
Decoded decode(std::span<const std::uint8_t> jpeg, bool grey) {
    Decoded d;
    tjhandle t = tjInitDecompress();
    int sub = 0, cs = 0;
    EXPECT_EQ(tjDecompressHeader3(t, jpeg.data(), jpeg.size(), &d.width, &d.height, &sub, &cs), 0);
    d.samples.resize(std::size_t(d.width) * d.height * (grey ? 1 : 3));
    EXPECT_EQ(tjDecompress2(t, jpeg.data(), jpeg.size(), d.samples.data(), d.width, 0, d.height,
                            grey ? TJPF_GRAY : TJPF_RGB, 0),
              0);
    tjDestroy(t);
    return d;
}

// SDR pixels, display-encoded, and an HDR rendition equal to them in linear light except the
// left `bright` columns, which are four times brighter.
struct Renditions {
    std::uint32_t w, h;
    std::vector<float> sdr, hdr;
};
Renditions renditions(std::uint32_t w, std::uint32_t h, std::uint32_t bright) {
    Renditions r{w, h, {}, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Values run from 0.2 to just under 0.8, and the darkest channel is 0.16, above the
            // linear toe of the sRGB curve, so the power branch alone is enough to linearise them.
            // At 0.8 the linear value is about 0.6, and four times that is still under the HDR
            // limit of 4 used in the gain computation.
            const float v = 0.2f + 0.6f * static_cast<float>(x + y) / static_cast<float>(w + h);
            const float lin = std::pow((v + 0.055f) / 1.055f, 2.4f);
            r.sdr.insert(r.sdr.end(), {v, v * 0.9f, v * 0.8f, 1.0f});
            // One factor for all three channels, so the hue stays the same and a single grey gain
            // describes the difference.
            const float k = x < bright ? 4.0f : 1.0f;
            const float g = std::pow((v * 0.9f + 0.055f) / 1.055f, 2.4f), b = std::pow((v * 0.8f + 0.055f) / 1.055f, 2.4f);
            r.hdr.insert(r.hdr.end(), {lin * k, g * k, b * k, 1.0f});
        }
    return r;
}

ExportOptions jpeg_options() {
    ExportOptions o;
    o.quality = 92;
    o.space = ColorSpace::DisplayP3;
    exif::ExifFacts facts;
    facts.camera = "Test camera";
    // The EXIF block is built for the same colour space as the export. A test later looks for
    // these exact bytes in the written file.
    o.exif_block = exif::build_exif(facts, o.space);
    return o;
}

TEST(GainMapJpeg, SegmentsLengthsAndTheGainMapImage) {
    TempDir dir;
    // Neither 37 nor 22 is a multiple of 4, so the map size has to round up, while the 12 bright
    // columns cover exactly three map columns.
    const Renditions r = renditions(37, 22, 12);
    const ExportOptions o = jpeg_options();
    const auto path = dir / "hdr.jpg";
    auto written = export_with_gain_map(path, r.w, r.h, r.sdr, r.hdr, o);
    ASSERT_TRUE(written) << written.error().message();
    const auto file = fixtures::read_file(path);

    const auto found = find_mpf_gain_map(file);
    ASSERT_TRUE(found);
    // The gain image follows the base directly and reaches the end of the file, with no bytes
    // between or after.
    EXPECT_EQ(found->primary_size, found->start);
    EXPECT_EQ(found->start + found->size, file.size());
    const std::span<const std::uint8_t> primary(file.data(), found->primary_size);
    const std::span<const std::uint8_t> gain(file.data() + found->start, found->size);

    // Expected order: JFIF, EXIF, XMP, ISO identifier, MPF, then the colour profile. A segment's
    // offset points at its marker, and its data begins after the two length bytes.
    const auto segments = jpeg_segments(primary);
    ASSERT_GE(segments.size(), 6u);
    EXPECT_EQ(segments[0].marker, 0xE0);  // JFIF
    EXPECT_EQ(segments[1].marker, 0xE1);
    EXPECT_EQ(text_of(segments[1].data.first(6)), std::string("Exif\0\0", 6));
    EXPECT_TRUE(std::equal(o.exif_block.begin(), o.exif_block.end(), segments[1].data.begin() + 6));
    EXPECT_EQ(segments[2].marker, 0xE1);
    // The directory must quote the gain image's real size, which ties this text to the MPF entry
    // found above.
    EXPECT_EQ(text_of(segments[2].data), kXmpId + kHeader + kOpen + directory(found->size) + kClose);
    EXPECT_EQ(segments[3].marker, 0xE2);
    EXPECT_EQ(text_of(segments[3].data), kIsoId + std::string(4, '\0'));
    // The length field counts itself: 2 + 28 for the identifier + 4 zero bytes = 34.
    EXPECT_EQ(primary[segments[3].offset + 2] << 8 | primary[segments[3].offset + 3], 34);
    EXPECT_EQ(segments[4].marker, 0xE2);
    ASSERT_EQ(segments[4].data.size(), 86u);  // "MPF\0" and 82 bytes: length field 88
    EXPECT_EQ(text_of(segments[4].data.first(4)), std::string("MPF\0", 4));
    // P: the primary up to the ISO segment's end; R: the rest of the base after the MPF segment.
    const std::size_t p = segments[4].offset;
    const std::size_t rest = found->primary_size - (p + 90);
    // MPF offsets count from the MP header, which starts 8 bytes into the segment after marker,
    // length and "MPF\0". From there come the 82 bytes of MP data and the rest of the base, so
    // rest + 82 is the distance to the gain image.
    EXPECT_EQ(found->start, p + 8 + rest + 82);
    const auto mp = mpf_data(static_cast<std::uint32_t>(found->primary_size), static_cast<std::uint32_t>(found->size),
                             static_cast<std::uint32_t>(rest + 82));
    EXPECT_TRUE(std::equal(mp.begin(), mp.end(), segments[4].data.begin() + 4));
    EXPECT_EQ(segments[5].marker, 0xE2);
    EXPECT_EQ(text_of(segments[5].data.first(12)), std::string("ICC_PROFILE\0", 12));

    const auto gain_segments = jpeg_segments(gain);
    ASSERT_GE(gain_segments.size(), 3u);
    // In the gain image the metadata segments come first and JFIF third, unlike in the base.
    EXPECT_EQ(gain_segments[0].marker, 0xE1);
    const std::string packet = text_of(gain_segments[0].data).substr(29);
    const auto at = packet.find("hdrgm:GainMapMax=\"");
    ASSERT_NE(at, std::string::npos);
    // The searched text is 18 characters long, so the value starts at + 18 and runs to the next
    // quote. Rebuilding the packet from this value then checks everything around it.
    const std::string gmax = packet.substr(at + 18, packet.find('"', at + 18) - at - 18);
    EXPECT_EQ(packet, gain_packet(gmax));
    // Four times brighter is a little under two stops once the 1/64 offsets count.
    EXPECT_GT(std::stod(gmax), 1.6);
    EXPECT_LT(std::stod(gmax), 2.0);
    EXPECT_EQ(gain_segments[1].marker, 0xE2);
    // 2 for the length field + 28 for the identifier + 61 bytes of metadata = 91.
    EXPECT_EQ(gain[gain_segments[1].offset + 2] << 8 | gain[gain_segments[1].offset + 3], 91);
    const auto params = GainMapParams{0, std::stof(gmax), 1.0f / 64, std::stof(gmax)};
    const auto iso = iso_metadata(params);
    EXPECT_EQ(text_of(gain_segments[1].data), kIsoId + text_of(iso));
    EXPECT_EQ(gain_segments[2].marker, 0xE0);

    const Decoded map = decode(gain, true);
    EXPECT_EQ(map.width, 10);  // ceil(37 / 4)
    EXPECT_EQ(map.height, 6);  // ceil(22 / 4)
    for (int y = 0; y < map.height; ++y) {
        // Map columns 0 and 2 lie within the 12 bright pixel columns; column 6 covers pixels 24 to
        // 27, well away from the edge. The limits leave room for JPEG loss.
        EXPECT_GT(map.samples[y * 10 + 0], 150);
        EXPECT_GT(map.samples[y * 10 + 2], 150);
        EXPECT_LT(map.samples[y * 10 + 6], 8);
    }
    // Samples are scaled by the picture's own maximum gain, so the strongest spot lands near 255
    // whatever that maximum is.
    EXPECT_GE(*std::max_element(map.samples.begin(), map.samples.end()), 250);

    // An ordinary viewer shows the base exactly as a plain JPEG export of the same options.
    ExportOptions plain = o;
    ASSERT_TRUE(export_::encode_file(dir / "plain.jpg", r.w, r.h, r.sdr, plain, true));
    const auto plain_file = fixtures::read_file(dir / "plain.jpg");
    const Decoded shown = decode(file, false);
    const Decoded expected = decode(plain_file, false);
    EXPECT_EQ(shown.width, 37);
    EXPECT_EQ(shown.height, 22);
    // Exact equality is possible because both files hold the same compressed base; the extra
    // segments must not change its coding.
    EXPECT_EQ(shown.samples, expected.samples);
    // Compares red with the SDR input. The HDR values would be far off in the bright columns, so
    // this also shows which rendition became the base.
    for (std::size_t i = 0; i < shown.samples.size() / 3; ++i)
        ASSERT_NEAR(shown.samples[i * 3], r.sdr[i * 4] * 255.0f, 4.0f);
}

TEST(GainMapJpeg, NoBrighteningGivesTheSmallestMaximum) {
    TempDir dir;
    const Renditions r = renditions(9, 5, 0);
    ASSERT_TRUE(export_with_gain_map(dir / "flat.jpg", r.w, r.h, r.sdr, r.hdr, jpeg_options()));
    const auto file = fixtures::read_file(dir / "flat.jpg");
    const auto found = find_mpf_gain_map(file);
    ASSERT_TRUE(found);
    const std::span<const std::uint8_t> gain(file.data() + found->start, found->size);
    const auto segments = jpeg_segments(gain);
    // With no pixel brighter in HDR, the stated maximum is held at 0.05 instead of falling to
    // zero.
    EXPECT_EQ(text_of(segments[0].data), kXmpId + gain_packet("0.050000"));
    const Decoded map = decode(gain, true);
    EXPECT_EQ(map.width, 3);
    EXPECT_EQ(map.height, 2);
    // Small values instead of exact zeros are allowed for JPEG rounding.
    for (const std::uint8_t v : map.samples) EXPECT_LE(v, 3);
}

TEST(GainMapJpeg, GainValues) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::array<float, 4> sdr, hdr;
        float gain;  // stops
    };
    // The gain is log2((hdr + 1/64) / (sdr + 1/64)), with HDR limited to 4 and the result never
    // below 0. Black against 4 gives 4.015625 × 64 = 257, so log2(257), about 8.006 stops. In the
    // last case a single infinite channel is enough for the full gain.
    const Case cases[] = {
        {{0, 0, 0, 1}, {4, 4, 4, 1}, std::log2(257.0f)},
        {{0, 0, 0, 1}, {100, 100, 100, 1}, std::log2(257.0f)},  // HDR clamped to 4
        {{1, 1, 1, 1}, {1, 1, 1, 1}, 0},
        {{1, 1, 1, 1}, {0.25f, 0.25f, 0.25f, 1}, 0},  // darker: no negative gain
        {{-1, -1, -1, 1}, {-1, -1, -1, 1}, 0},
        {{0, 0, 0, 1}, {inf, 0, 0, 1}, std::log2(257.0f)},
    };
    for (const Case& c : cases) {
        const auto g = compute_gain(c.sdr, c.hdr);
        ASSERT_EQ(g.size(), 4u);
        // The function returns stops divided by 8, written alike to the three colour channels,
        // with alpha 1.
        EXPECT_NEAR(g[0] * 8, c.gain, 1e-4f);
        EXPECT_EQ(g[0], g[1]);
        EXPECT_EQ(g[0], g[2]);
        EXPECT_EQ(g[3], 1.0f);
    }
    // Pairs up to the shorter list; as many floats as the SDR list.
    const std::vector<float> sdr(12, 0.0f), hdr(4, 4.0f);
    const auto g = compute_gain(sdr, hdr);
    ASSERT_EQ(g.size(), 12u);
    EXPECT_GT(g[0], 1.0f);
    EXPECT_EQ(g[4], 0.0f);
    EXPECT_EQ(g[7], 1.0f);
}

TEST(GainMapJpeg, ResizedAndFramedLikeTheBase) {
    TempDir dir;
    const Renditions r = renditions(40, 24, 40);  // bright everywhere
    ExportOptions o = jpeg_options();
    // The edge limit applies to the framed canvas, border included, so the base is 20 wide. The
    // map goes through the same resize and border, or it would not line up with the base.
    o.max_edge = 20;
    o.border = ExportBorder{50, {255, 255, 255}, std::nullopt};
    ASSERT_TRUE(export_with_gain_map(dir / "framed.jpg", r.w, r.h, r.sdr, r.hdr, o));
    const auto file = fixtures::read_file(dir / "framed.jpg");
    const Decoded base = decode(file, false);
    const auto found = find_mpf_gain_map(file);
    ASSERT_TRUE(found);
    const Decoded map = decode(std::span<const std::uint8_t>(file.data() + found->start, found->size), true);
    EXPECT_EQ(base.width, 20);
    EXPECT_EQ(map.width, (base.width + 3) / 4);
    EXPECT_EQ(map.height, (base.height + 3) / 4);
    // A 12 x 7 picture at (4, 4) of a 20 x 15 canvas: the corner block lies under the border (no
    // gain), block (1, 1) inside the picture (full gain).
    EXPECT_LE(map.samples[0], 20);
    // Index map.width + 1 is row 1, column 1, covering canvas pixels 4 to 7 both ways. The picture
    // spans 4 to 15 across and 4 to 10 down, so the block lies wholly inside it.
    EXPECT_GE(map.samples[map.width + 1], 230);
}

TEST(GainMapJpeg, Refusals) {
    TempDir dir;
    const std::vector<float> few(10, 0.5f), enough(4 * 4 * 4, 0.5f);
    // A 4 × 4 picture needs 64 floats and the HDR list has 10. The refusal must come before
    // anything is written.
    auto short_hdr = export_with_gain_map(dir / "a.jpg", 4, 4, enough, few, {});
    ASSERT_FALSE(short_hdr);
    EXPECT_EQ(short_hdr.error().message(), "unsupported format: invalid image dimensions");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The shortest data taken for a JPEG here: a start marker followed by an end marker.
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
    // The base is the first argument and the gain map the second, and each has its own message.
    EXPECT_EQ(assemble(jpeg, png, {}, std::nullopt).error().message(), "unsupported format: gain map is not a JPEG");
    EXPECT_EQ(assemble(png, jpeg, {}, std::nullopt).error().message(), "unsupported format: not a JPEG");
    // The identifier and 65,504 bytes fill a segment; one more byte does not fit.
    const std::vector<std::uint8_t> id(29, 'i');
    // The 16-bit length field counts itself, so 2 + 29 + 65504 = 65535 is the largest value it can
    // hold.
    EXPECT_TRUE(app_segment(0xE1, id, std::vector<std::uint8_t>(65504, 'x')));
    EXPECT_EQ(app_segment(0xE1, id, std::vector<std::uint8_t>(65505, 'x')).error().message(),
              "unsupported format: JPEG metadata segment too large");
    // A packet too long for one segment is refused, not split or shortened.
    const std::string huge = "<x:xmpmeta><rdf:RDF>" + std::string(70000, ' ') + "</rdf:RDF></x:xmpmeta>";
    EXPECT_EQ(write_container(jpeg, jpeg, huge).error().message(), "unsupported format: JPEG metadata segment too large");
}

TEST(GainMapJpeg, NewSegmentsFollowTheLeadingRun) {
    const auto seg = [](std::uint8_t marker, std::string data) {
        // Builds a segment with an empty identifier, so the given text makes up the whole payload.
        return *app_segment(marker, {}, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    };
    const std::vector<std::uint8_t> gain_image = {0xFF, 0xD8, 0xFF, 0xD9};
    const auto app0 = seg(0xE0, "JFIF");
    const auto exif = seg(0xE1, std::string("Exif\0\0MM", 8));
    const auto icc = seg(0xE2, "ICC_PROFILE");
    // A scan header without fields, two bytes of picture data and the end marker: enough to find
    // the end of the segments and to check that later bytes are kept.
    const std::vector<std::uint8_t> scan = {0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22, 0xFF, 0xD9};
    struct Case {
        std::vector<std::vector<std::uint8_t>> parts;
        std::size_t run;  // segments before the new ones
    };
    // The run consists of the JFIF and EXIF segments at the very start, in either order. In the
    // second case a profile comes first, so the run is empty and the new segments go right after
    // the start marker, before the later JFIF.
    for (const Case& c : {Case{{app0, exif, icc}, 2}, Case{{icc, app0}, 0}, Case{{exif, app0, icc}, 2}}) {
        std::vector<std::uint8_t> base = {0xFF, 0xD8};
        for (const auto& part : c.parts) base.insert(base.end(), part.begin(), part.end());
        base.insert(base.end(), scan.begin(), scan.end());
        auto file = write_container(base, gain_image, std::nullopt);
        ASSERT_TRUE(file);
        const auto segments = jpeg_segments(*file);
        // Three are added: XMP, ISO and MPF. The XMP is written even though no packet was given.
        ASSERT_EQ(segments.size(), c.parts.size() + 3);
        EXPECT_EQ(segments[c.run].marker, 0xE1);
        EXPECT_EQ(text_of(segments[c.run].data.first(29)), kXmpId);
        EXPECT_EQ(text_of(segments[c.run + 1].data.first(28)), kIsoId);
        EXPECT_EQ(text_of(segments[c.run + 2].data.first(4)), std::string("MPF\0", 4));
        // The base's own bytes around them are unchanged; the gain image ends the file.
        EXPECT_TRUE(std::equal(scan.begin(), scan.end(), file->end() - 4 - static_cast<std::ptrdiff_t>(scan.size())));
        const auto found = find_mpf_gain_map(*file);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->start, file->size() - 4);
        EXPECT_EQ(found->size, 4u);
    }
}

TEST(GainMapJpeg, RebuildWithAPacketKeepsTheGainMap) {
    TempDir dir;
    const Renditions r = renditions(21, 13, 6);
    ASSERT_TRUE(export_with_gain_map(dir / "hdr.jpg", r.w, r.h, r.sdr, r.hdr, jpeg_options()));
    const auto file = fixtures::read_file(dir / "hdr.jpg");
    const auto before = find_mpf_gain_map(file);
    ASSERT_TRUE(before);
    // A copy of the gain image's bytes, to be found unchanged at the end of the rebuilt file.
    const std::vector<std::uint8_t> gain(file.begin() + static_cast<std::ptrdiff_t>(before->start), file.end());

    // The line breaks around the xmpmeta element are deliberate: the packet has to come back with
    // its own spacing and only the directory inserted.
    const std::string packet = kHeader + "\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                                         "xmp:Rating=\"4\"/></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    // Returns the whole file again, with the given packet in place of the old XMP and the gain map
    // still attached. The base changes length, so the MPF offsets have to be computed anew.
    auto rebuilt = read_gain_map(file, packet);
    ASSERT_TRUE(rebuilt);
    const auto after = find_mpf_gain_map(*rebuilt);
    ASSERT_TRUE(after);
    EXPECT_EQ(std::vector<std::uint8_t>(rebuilt->begin() + static_cast<std::ptrdiff_t>(after->start), rebuilt->end()), gain);
    // The base's scan data is untouched: both decode to the same pixels.
    EXPECT_EQ(decode(*rebuilt, false).samples, decode(file, false).samples);
    // Limited to the base, so the XMP and ISO segments of the gain image cannot enter the counts.
    const auto segments = jpeg_segments(std::span(rebuilt->data(), after->primary_size));
    int xmp = 0, mpf = 0, iso = 0;
    for (const Segment& s : segments) {
        const std::string t = text_of(s.data);
        if (s.marker == 0xE1 && t.starts_with(kXmpId)) {
            ++xmp;
            // The directory goes in right before the closing RDF tag, after the packet's own
            // description.
            const std::string expected = kHeader +
                                         "\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                                         "xmp:Rating=\"4\"/>" + directory(gain.size()) +
                                         "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
            EXPECT_EQ(t.substr(29), expected);
        }
        mpf += s.marker == 0xE2 && t.starts_with(std::string("MPF\0", 4));
        iso += s.marker == 0xE2 && t.starts_with(kIsoId);
    }
    // The old segments must be removed before new ones are added, or each rebuild would leave one
    // more of each.
    EXPECT_EQ(xmp, 1);
    EXPECT_EQ(mpf, 1);
    EXPECT_EQ(iso, 1);
    EXPECT_EQ(rebuilt->size(), after->primary_size + gain.size());

    // Twice rebuilt: still one of each, and two closings give two directories.
    const std::string twice = "<rdf:RDF></rdf:RDF><rdf:RDF></rdf:RDF>";
    auto again = read_gain_map(*rebuilt, twice);
    ASSERT_TRUE(again);
    const auto again_segments = jpeg_segments(*again);
    const std::string dir_text = directory(gain.size());
    // Index 2 is the XMP, after JFIF and EXIF. The directory is inserted before every closing RDF
    // tag, here twice.
    EXPECT_EQ(text_of(again_segments[2].data).substr(29),
              "<rdf:RDF>" + dir_text + "</rdf:RDF><rdf:RDF>" + dir_text + "</rdf:RDF>");
}

TEST(GainMapJpeg, OtherFilesHaveNoGainMap) {
    TempDir dir;
    const Renditions r = renditions(8, 8, 4);
    // An ordinary export has EXIF and a profile but no MPF segment, so there is no gain map to
    // keep.
    ASSERT_TRUE(export_::encode_file(dir / "plain.jpg", r.w, r.h, r.sdr, jpeg_options(), true));
    EXPECT_FALSE(read_gain_map(fixtures::read_file(dir / "plain.jpg"), "<x/>"));
    EXPECT_FALSE(read_gain_map(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0, 0, 0, 0}, "<x/>"));

    ASSERT_TRUE(export_with_gain_map(dir / "hdr.jpg", r.w, r.h, r.sdr, r.hdr, jpeg_options()));
    auto file = fixtures::read_file(dir / "hdr.jpg");
    ASSERT_TRUE(find_mpf_gain_map(file));
    for (const Segment& s : jpeg_segments(file)) {
        if (s.marker != 0xE2 || text_of(s.data.first(4)) != std::string("MPF\0", 4)) continue;
        // Skips 2 marker bytes, 2 length bytes and "MPF\0" to reach the byte-order mark of the MP
        // data.
        const std::size_t mm = s.offset + 8;
        file[mm] = 'I', file[mm + 1] = 'I';  // little-endian MP data is not read
    }
    EXPECT_FALSE(find_mpf_gain_map(file));
    // A rebuild needs the gain map to be found first, so it gives nothing here either.
    EXPECT_FALSE(read_gain_map(file, "<x/>"));
}

TEST(GainMapJpeg, IsoMetadataBytes) {
    // The fields are the smallest gain, the largest gain, the offset and the HDR capacity.
    const auto b = iso_metadata({0.0f, 2.5f, 1.0f / 64, 2.5f});
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    EXPECT_EQ(b[0] | b[1] | b[2] | b[3], 0);
    EXPECT_EQ(b[4], 0x40);
    // After four zero bytes and a flag byte come 14 big-endian numbers, in pairs of numerator and
    // denominator with 1,000,000 below the line: 2.5 becomes 2500000 and 1/64 becomes 15625. The
    // offset appears twice, once each for SDR and HDR.
    const std::uint32_t expected[] = {0,       1000000, 2500000, 1000000, 0,     1000000, 2500000, 1000000,
                                      1000000, 1000000, 15625,   1000000, 15625, 1000000};
    for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(u32(5 + i * 4), expected[i]) << i;
    const auto negative = iso_metadata({-1.5f, std::numeric_limits<float>::quiet_NaN(), 1e9f, -3.0f});
    // Number i starts at byte 5 + 4i, so byte 21 opens number 4, the smallest gain; 13 opens
    // number 2, the capacity; and 45 opens number 10, the first offset. The gain keeps its sign,
    // while 1e9 × 1,000,000 exceeds 32 bits and is held at the largest signed value.
    EXPECT_EQ(negative[21], 0xFF);  // -1,500,000 as i32
    EXPECT_EQ(negative[13] | negative[14] | negative[15] | negative[16], 0);  // negative capacity: 0
    EXPECT_EQ(negative[45], 0x7F);  // clamped to 2147483647
}

}  // namespace
}  // namespace vantorel::codecs::gainmap
