/*
 * Writes Photoshop files and reads them back by two routes: the project's own reader for the
 * merged image and profile, and a test parser for the layer records. Some tests go through the
 * export calls, others write straight into an output file that has to be committed before it can
 * be read, and the limits are also checked without writing. Expected samples are worked out here
 * from the same float pictures the writer receives, and compared exactly.
 */
#include "encode/psd_out.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "output_file.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/decode/psd_in.hpp"
#include "vantorel/testing/psd_file.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs::psd_out {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TempDir;

using ParsedLayer = testing::psd_file::Layer;
using Document = testing::psd_file::Document;

// A parse error is recorded as a failure and an empty document returned, so the caller can go on
// without touching a missing value.
Document parse(const Bytes& file) {
    auto d = testing::psd_file::parse(file);
    EXPECT_TRUE(d) << d.error();
    return d ? std::move(*d) : Document{};
}

// A picture whose pixels all differ, with values outside 0..1 and a NaN in places.
std::vector<float> picture(std::uint32_t w, std::uint32_t h, float alpha = 1.0f) {
    std::vector<float> px(std::size_t{w} * h * 4);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        px[i * 4] = static_cast<float>(i) / (w * h);
        px[i * 4 + 1] = 1.0f - static_cast<float>(i) / (w * h);
        px[i * 4 + 2] = static_cast<float>((i * 37) % 101) / 100.0f;
        px[i * 4 + 3] = alpha * static_cast<float>(i % 5) / 4.0f;
    }
    // Red of pixel 0, green of pixel 1 and blue of pixel 2 get the odd values. A 1 x 1 picture has
    // just 4 floats, so the guard keeps these writes inside the vector.
    if (px.size() > 10) {
        px[0] = -0.5f;
        px[5] = 1.5f;
        px[10] = std::numeric_limits<float>::quiet_NaN();
    }
    return px;
}

std::uint32_t expected_sample(float v, int bits) {
    // The order of the arguments matters: max(0, NaN) returns its first argument, so NaN becomes
    // 0. Swapped, it would pass through to the integer conversion.
    const float c = std::min(std::max(0.0f, v), 1.0f);
    // Adding 0.5 before the cut rounds to the nearest step: 0.25 at 8 bits is 63.75, then 64.25,
    // so 64.
    return static_cast<std::uint32_t>(c * (bits == 16 ? 65535.0f : 255.0f) + 0.5f);
}

Bytes plane(const std::vector<float>& px, int c, int bits) {
    Bytes out;
    for (std::size_t i = 0; i < px.size() / 4; ++i) {
        const std::uint32_t v = expected_sample(px[i * 4 + c], bits);
        // The high byte goes first, as the format is big-endian.
        if (bits == 16) out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

PsdLayer layer(std::string name, std::uint32_t w, std::uint32_t h, std::uint8_t blend = 0) {
    PsdLayer l;
    l.name = std::move(name);
    l.width = w;
    l.height = h;
    // The alpha factor of 0.9 keeps the layer's alpha below full, so its plane differs from that
    // of the flat picture.
    l.pixels = picture(w, h, 0.9f);
    l.blend = blend;
    return l;
}

ExportOptions psd_options(std::uint8_t bits) {
    ExportOptions o;
    o.format = ExportFormat::Psd;
    o.bits = bits;
    return o;
}

TEST(PsdWriter, MergedImageReadsBackAtItsDepthWithTheProfile) {
    TempDir dir;
    constexpr std::uint32_t w = 13, h = 7;
    const auto px = picture(w, h);
    for (const std::uint8_t bits : {8, 16, 32}) {
        SCOPED_TRACE(bits);
        const auto path = dir / "flat.psd";
        ExportOptions o = psd_options(bits);
        o.space = ColorSpace::DisplayP3;
        ASSERT_TRUE(export_::encode_file(path, w, h, px, o, true));
        const Bytes file = fixtures::read_file(path);
        const Document d = parse(file);
        // A request for 32 bits is written at 8; 16 is the one deeper choice.
        const int depth = bits == 16 ? 16 : 8;
        EXPECT_EQ(d.depth, static_cast<std::uint64_t>(depth));
        EXPECT_EQ(d.layer_section_length, 0u);
        auto composite = psd_in::read_composite(file);
        ASSERT_TRUE(composite) << composite.error().message();
        ASSERT_EQ(composite->width, w);
        ASSERT_EQ(composite->height, h);
        const float step = depth == 16 ? 65535.0f : 255.0f;
        // The merged colours must equal the rounded inputs exactly. Alpha varies from pixel to
        // pixel in the source, so this also shows that the colours are not multiplied by it.
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(composite->rgba[i * 4 + c], static_cast<float>(expected_sample(px[i * 4 + c], depth)) / step)
                    << i << " " << c;
        const auto profile = export_::output_profile(ColorSpace::DisplayP3);
        ASSERT_TRUE(profile && composite->icc);
        EXPECT_EQ(*composite->icc, *profile);
        // Resource block: signature, id 1039, empty name, size, profile, a fill byte when odd.
        ASSERT_GE(d.resources.size(), 12u);
        EXPECT_EQ(std::string(d.resources.begin(), d.resources.begin() + 4), "8BIM");
        EXPECT_EQ(d.resources[4] << 8 | d.resources[5], 1039);
        // 12 is the signature 4, id 2, empty name 2 and size 4.
        EXPECT_EQ(d.resources.size(), 12 + profile->size() + profile->size() % 2);
    }
}

TEST(PsdWriter, WithoutProfileOrLayersTheSectionsAreEmptyAndOddProfilesArePadded) {
    TempDir dir;
    const auto px = picture(4, 3);
    struct Case {
        export_::Profile icc;
        std::size_t resources;  // section length
    };
    // Three profile bytes make 12 + 3 + 1 = 16 and four make 12 + 4 = 16, so both lengths give the
    // same section size and differ in the fill byte.
    for (const Case& c : {Case{std::nullopt, 0}, Case{Bytes{1, 2, 3}, 16}, Case{Bytes{1, 2, 3, 4}, 16}}) {
        for (const std::uint8_t bits : {8, 16}) {
            const auto path = dir / "plain.psd";
            auto out = OutputFile::create(path);
            ASSERT_TRUE(out);
            ASSERT_TRUE(write_psd(*out, px, 4, 3, bits, c.icc, {}));
            // The file has to be committed before it is read back from its path.
            ASSERT_TRUE(out->commit());
            const Bytes file = fixtures::read_file(path);
            // Header 26, colour mode 4, resources, layer section 4, compression 2, planes.
            const std::size_t bps = bits / 8;
            // 4 x 3 pixels in three planes: without a profile at 8 bits this is 26 + 4 + 4 + 0 + 4
            // + 2 + 36 = 76 bytes, and with one at 16 bits 128.
            ASSERT_EQ(file.size(), 26 + 4 + 4 + c.resources + 4 + 2 + 3 * 12 * bps);
            // The section length sits at 26 + 4 = 30, so its contents start at 34 and the profile
            // at 34 + 12 = 46.
            EXPECT_EQ(Bytes(file.begin() + 30, file.begin() + 34),
                      (Bytes{0, 0, 0, static_cast<std::uint8_t>(c.resources)}));
            // With no layers the layer section is just its own length field, four zero bytes.
            const std::size_t after = 34 + c.resources;
            EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(after), file.begin() + static_cast<std::ptrdiff_t>(after + 4)),
                      (Bytes{0, 0, 0, 0}));
            if (c.icc && c.icc->size() % 2 == 1) {
                EXPECT_EQ(file[34 + 12 + 3], 0) << "fill byte after an odd profile";
                EXPECT_EQ(Bytes(file.begin() + 46, file.begin() + 49), (Bytes{1, 2, 3}));
            }
            auto composite = psd_in::read_composite(file);
            ASSERT_TRUE(composite);
            EXPECT_EQ(composite->icc.has_value(), c.icc.has_value());
        }
    }
}

TEST(PsdWriter, LayerRecordsNamesBlendsAndChannelsAtEightAndSixteenBits) {
    TempDir dir;
    constexpr std::uint32_t w = 9, h = 6;
    const auto flat = picture(w, h);
    std::vector<PsdLayer> layers;
    // The blend number equals the layer's index, so keys[i] below is the expected key of layer i.
    for (std::uint8_t b = 0; b <= 10; ++b) layers.push_back(layer("Layer " + std::to_string(b), w, h, b));
    layers[1].name = "Ciel été 🌅";  // é and the emoji outside printable ASCII
    layers[2].name = "";
    layers[3].visible = false;
    layers[4].opacity = 50;
    // Above 100 percent on purpose; it must be written as 255, not wrapped round in a byte.
    layers[5].opacity = 250;
    layers[7].opacity = 70;
    // Layers may start outside the canvas, so the rectangle has to be written as signed numbers.
    layers[6].x = -10, layers[6].y = -20;
    const char* keys[] = {"norm", "mul ", "scrn", "over", "sLit", "hLit", "dark", "lite", "diff", "colr", "lum "};
    for (const std::uint8_t bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const auto path = dir / "layers.psd";
        auto out = OutputFile::create(path);
        ASSERT_TRUE(out);
        ASSERT_TRUE(write_psd(*out, flat, w, h, bits, std::nullopt, layers));
        ASSERT_TRUE(out->commit());
        const Bytes file = fixtures::read_file(path);
        const Document d = parse(file);
        // At 16 bits the layers sit in a tagged block of their own instead of the plain layer
        // section.
        EXPECT_EQ(d.lr16, bits == 16);
        ASSERT_EQ(d.layers.size(), layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i) {
            SCOPED_TRACE(i);
            const ParsedLayer& p = d.layers[i];
            EXPECT_EQ(p.signature, "8BIM");
            EXPECT_EQ(p.key, keys[i]);
            EXPECT_EQ(p.clipping, 0);
            // 0x08 is set on each layer here, and 0x02 is added for the hidden one, layer 3.
            EXPECT_EQ(p.flags, i == 3 ? 0x0A : 0x08);
            EXPECT_EQ(p.top, layers[i].y);
            EXPECT_EQ(p.left, layers[i].x);
            EXPECT_EQ(p.bottom, layers[i].y + static_cast<std::int32_t>(h));
            EXPECT_EQ(p.right, layers[i].x + static_cast<std::int32_t>(w));
            ASSERT_EQ(p.channels.size(), 4u);
            // Alpha has the id -1 and comes first in the file, although it is the fourth float of
            // a pixel; source maps the file order back to the float order.
            const std::int16_t ids[] = {-1, 0, 1, 2};
            const int source[] = {3, 0, 1, 2};
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(p.channels[c].first, ids[c]);
                // Two bytes of compression marker come before the samples: 54 + 2 = 56 at 8 bits
                // and 108 + 2 = 110 at 16.
                EXPECT_EQ(p.channels[c].second, w * h * (bits / 8) + 2);
                EXPECT_EQ(p.data[c], plane(layers[i].pixels, source[c], bits));
            }
        }
        // 50 percent of 255 is 127.5, rounded up.
        EXPECT_EQ(d.layers[4].opacity, 128);
        EXPECT_EQ(d.layers[5].opacity, 255);
        EXPECT_EQ(d.layers[7].opacity, 179);  // 178.5 rounded up
        EXPECT_EQ(d.layers[0].opacity, 255);
        EXPECT_EQ(d.layers[6].top, -20);
        // The top of -20 plus the height of 6.
        EXPECT_EQ(d.layers[6].bottom, -14);
        // One underscore stands for one character, not for one byte: é takes two bytes in UTF-8
        // and the emoji four.
        EXPECT_EQ(d.layers[1].byte_name, "Ciel _t_ _");
        EXPECT_EQ(d.layers[1].unicode, u"Ciel été 🌅");
        EXPECT_EQ(d.layers[2].byte_name, "");
        // The length byte alone, padded to a multiple of 4.
        EXPECT_EQ(d.layers[2].byte_name_field, 4u);
        EXPECT_EQ(d.layers[2].unicode_length, 4u);
        EXPECT_EQ(d.layers[0].byte_name, "Layer 0");
        EXPECT_EQ(d.layers[0].byte_name_field, 8u);  // seven characters and the length byte
        EXPECT_EQ(d.layers[0].unicode_length, 20u);  // 4 + 14, two zero bytes
        // The merged image after the layer section is still read by the project's reader.
        auto composite = psd_in::read_composite(file);
        ASSERT_TRUE(composite) << composite.error().message();
        EXPECT_EQ(composite->width, w);
    }
}

TEST(PsdWriter, LongNamesAreCutTo255Units) {
    const std::string ascii(300, 'a');
    std::string emoji;
    for (int i = 0; i < 128; ++i) emoji += "😀";  // 256 UTF-16 units
    // b and 128 emoji come to 257 units, so the limit of 255 falls between characters only because
    // of the leading b.
    std::vector<PsdLayer> layers = {layer(ascii, 1, 1), layer("b" + emoji, 1, 1)};
    // The layer block is built on its own here, so names can be checked without a file around
    // them.
    const Bytes info = layer_info(layers, 8);
    const auto layers_read = testing::psd_file::parse_layer_info(info, 0, info.size());
    ASSERT_TRUE(layers_read) << layers_read.error();
    const auto& parsed = *layers_read;
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].byte_name, std::string(255, 'a'));
    EXPECT_EQ(parsed[0].unicode.size(), 255u);
    EXPECT_EQ(parsed[1].byte_name.size(), 129u);  // b and 128 underscores
    // b and 127 whole pairs: the 128th pair would need units 256 and 257.
    EXPECT_EQ(parsed[1].unicode.size(), 255u);
    // The low half of the emoji's surrogate pair, which shows that the last pair was kept whole.
    EXPECT_EQ(parsed[1].unicode.back(), 0xDE00);
}

TEST(PsdWriter, RefusesWhatTheFormatCannotHold) {
    TempDir dir;
    const std::string tail = "choose a smaller size or another format";
    const auto path = dir / "big.psd";
    {
        std::vector<float> px(std::size_t{30001} * 4, 0.5f);
        auto wide = export_::encode_file(path, 30001, 1, px, psd_options(8), true);
        ASSERT_FALSE(wide);
        EXPECT_EQ(wide.error().message(), "unsupported format: PSD holds at most 30000 px a side; " + tail);
    }
    {
        PsdLayer huge;
        // 30000 * 30000 * 4 channels * 2 bytes is past what a 32-bit length can hold. The pixels
        // stay empty, as the size is judged from width and height before they are counted.
        huge.width = huge.height = 30000;  // 7.2 GB of 16-bit channels
        const std::vector<PsdLayer> layers = {huge};
        auto refused = check_document(10, 10, 16, 0, layers);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "unsupported format: PSD layer section beyond 4 GB; " + tail);
        // At 8 bits the section fits; the missing pixels are what is refused.
        auto short_pixels = check_document(10, 10, 8, 0, layers);
        ASSERT_FALSE(short_pixels);
        EXPECT_EQ(short_pixels.error().message(),
                  "unsupported format: PSD layer 1 holds 0 values for 30000 x 30000 pixels");
    }
    {
        std::vector<PsdLayer> layers = {layer("a", 4, 4)};
        // One float too many: 4 * 4 * 4 is 64, and this makes 65.
        layers[0].pixels.push_back(0.0f);
        const std::vector<float> px(64, 0.5f);
        auto wrong = export_::encode_file(path, 4, 4, px, psd_options(8), true, layers);
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().message(), "unsupported format: PSD layer 1 holds 65 values for 4 x 4 pixels");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // The refused exports must leave nothing in the directory, neither the target nor a partly
    // written file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PsdWriter, WriteExportPlacesLayersOnTheFramedCanvas) {
    TempDir dir;
    ExportOptions o = psd_options(8);
    o.border = ExportBorder{10, {255, 0, 0}, std::nullopt};
    const auto flat = picture(40, 30);
    // The second layer has half the picture's width and height, to show that layers are brought to
    // the picture's size.
    const std::vector<PsdLayer> layers = {layer("Background", 40, 30), layer("Top", 20, 15, 2)};
    const auto path = dir / "framed.psd";
    ASSERT_TRUE(export_::write_export(path, 40, 30, flat, o, layers));
    const Bytes file = fixtures::read_file(path);
    const Document d = parse(file);
    ASSERT_EQ(d.layers.size(), 2u);
    auto composite = psd_in::read_composite(file);
    ASSERT_TRUE(composite);
    // The border takes 3 px on each side here: 40 + 6 and 30 + 6.
    EXPECT_EQ(composite->width, 46u);
    EXPECT_EQ(composite->height, 36u);
    for (const ParsedLayer& p : d.layers) {
        // Both layers cover the picture area inside the frame, from 3 to 3 + 40 = 43 across and 3
        // to 3 + 30 = 33 down, so the smaller one has been scaled up.
        EXPECT_EQ(p.left, 3);
        EXPECT_EQ(p.top, 3);
        EXPECT_EQ(p.right, 43);
        EXPECT_EQ(p.bottom, 33);
    }
    EXPECT_EQ(d.layers[1].key, "scrn");
    EXPECT_EQ(d.layers[1].unicode, u"Top");
}

}  // namespace
}  // namespace vantorel::codecs::psd_out
