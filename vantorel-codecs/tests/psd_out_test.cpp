#include "psd_out.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "output_file.hpp"
#include "vantorel/codecs/export.hpp"
#include "vantorel/codecs/psd_in.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs::psd_out {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::TempDir;

// Big-endian reads over the written bytes; a read past the end fails the test.
struct Reader {
    const Bytes& b;
    std::size_t at = 0;
    std::uint64_t be(std::size_t n) {
        EXPECT_LE(at + n, b.size());
        if (at + n > b.size()) return 0;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v << 8 | b[at++];
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(be(4))); }
    std::string text(std::size_t n) {
        std::string s(reinterpret_cast<const char*>(b.data()) + at, std::min(n, b.size() - at));
        at += n;
        return s;
    }
    Bytes take(std::size_t n) {
        Bytes out(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return out;
    }
};

struct ParsedLayer {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<std::pair<std::int16_t, std::uint32_t>> channels;
    std::string signature, key;
    std::uint8_t opacity = 0, clipping = 0, flags = 0;
    std::string byte_name;
    std::u16string unicode;
    std::vector<Bytes> data;  // per channel, after its compression word
    std::uint32_t unicode_length = 0;
    std::size_t byte_name_field = 0;  // bytes of the padded byte name
};

std::vector<ParsedLayer> parse_layer_info(const Bytes& b, std::size_t start, std::uint64_t n) {
    Reader r{b, start};
    const auto count = r.be(2);
    std::vector<ParsedLayer> layers(count);
    for (auto& l : layers) {
        l.top = r.i32(), l.left = r.i32(), l.bottom = r.i32(), l.right = r.i32();
        const auto channels = r.be(2);
        for (std::uint64_t c = 0; c < channels; ++c) {
            const auto id = static_cast<std::int16_t>(r.be(2));
            l.channels.emplace_back(id, static_cast<std::uint32_t>(r.be(4)));
        }
        l.signature = r.text(4);
        l.key = r.text(4);
        l.opacity = static_cast<std::uint8_t>(r.be(1));
        l.clipping = static_cast<std::uint8_t>(r.be(1));
        l.flags = static_cast<std::uint8_t>(r.be(1));
        EXPECT_EQ(r.be(1), 0u);
        const auto extra = r.be(4);
        const std::size_t extra_end = r.at + extra;
        EXPECT_EQ(r.be(4), 0u);
        EXPECT_EQ(r.be(4), 0u);
        const std::size_t name_at = r.at;
        const auto name_length = r.be(1);
        l.byte_name = r.text(name_length);
        r.at = name_at + ((name_length + 1 + 3) & ~std::size_t{3});
        l.byte_name_field = r.at - name_at;
        EXPECT_EQ(r.text(8), "8BIMluni");
        l.unicode_length = static_cast<std::uint32_t>(r.be(4));
        const std::size_t units_end = r.at + l.unicode_length;
        const auto units = r.be(4);
        for (std::uint64_t u = 0; u < units; ++u) l.unicode.push_back(static_cast<char16_t>(r.be(2)));
        EXPECT_EQ(units_end, extra_end);
        r.at = extra_end;
    }
    for (auto& l : layers) {
        for (const auto& [id, length] : l.channels) {
            EXPECT_EQ(r.be(2), 0u) << "raw channel data";
            l.data.push_back(r.take(length - 2));
        }
    }
    EXPECT_EQ(n % 4, 0u);
    EXPECT_LE(r.at, start + n);
    for (std::size_t i = r.at; i < start + n; ++i) EXPECT_EQ(b[i], 0) << "fill";
    return layers;
}

struct Document {
    std::uint64_t depth = 0;
    Bytes icc_section;
    std::uint64_t layer_section_length = 0;
    std::vector<ParsedLayer> layers;
    bool lr16 = false;
};

Document parse(const Bytes& b) {
    Document d;
    Reader r{b};
    EXPECT_EQ(r.text(4), "8BPS");
    EXPECT_EQ(r.be(2), 1u);
    r.at += 6;
    EXPECT_EQ(r.be(2), 3u);
    r.at += 8;
    d.depth = r.be(2);
    EXPECT_EQ(r.be(2), 3u);
    EXPECT_EQ(r.be(4), 0u);
    const auto resources = r.be(4);
    d.icc_section = r.take(resources);
    d.layer_section_length = r.be(4);
    const std::size_t section_end = r.at + d.layer_section_length;
    if (d.layer_section_length > 0) {
        const auto info = r.be(4);
        if (info > 0) {
            d.layers = parse_layer_info(b, r.at, info);
            r.at += info;
            EXPECT_EQ(r.be(4), 0u);
        } else {
            EXPECT_EQ(r.be(4), 0u);
            EXPECT_EQ(r.text(8), "8BIMLr16");
            const auto n = r.be(4);
            d.lr16 = true;
            d.layers = parse_layer_info(b, r.at, n);
            r.at += n;
        }
    }
    EXPECT_EQ(r.at, section_end);
    return d;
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
    if (px.size() > 10) {
        px[0] = -0.5f;
        px[5] = 1.5f;
        px[10] = std::numeric_limits<float>::quiet_NaN();
    }
    return px;
}

std::uint32_t expected_sample(float v, int bits) {
    const float c = std::min(std::max(0.0f, v), 1.0f);
    return static_cast<std::uint32_t>(c * (bits == 16 ? 65535.0f : 255.0f) + 0.5f);
}

Bytes plane(const std::vector<float>& px, int c, int bits) {
    Bytes out;
    for (std::size_t i = 0; i < px.size() / 4; ++i) {
        const std::uint32_t v = expected_sample(px[i * 4 + c], bits);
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
        const int depth = bits == 16 ? 16 : 8;
        EXPECT_EQ(d.depth, static_cast<std::uint64_t>(depth));
        EXPECT_EQ(d.layer_section_length, 0u);
        auto composite = psd_in::read_composite(file);
        ASSERT_TRUE(composite) << composite.error().message();
        ASSERT_EQ(composite->width, w);
        ASSERT_EQ(composite->height, h);
        const float step = depth == 16 ? 65535.0f : 255.0f;
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(composite->rgba[i * 4 + c], static_cast<float>(expected_sample(px[i * 4 + c], depth)) / step)
                    << i << " " << c;
        const auto profile = export_::output_profile(ColorSpace::DisplayP3);
        ASSERT_TRUE(profile && composite->icc);
        EXPECT_EQ(*composite->icc, *profile);
        // Resource block: signature, id 1039, empty name, size, profile, a fill byte when odd.
        ASSERT_GE(d.icc_section.size(), 12u);
        EXPECT_EQ(std::string(d.icc_section.begin(), d.icc_section.begin() + 4), "8BIM");
        EXPECT_EQ(d.icc_section[4] << 8 | d.icc_section[5], 1039);
        EXPECT_EQ(d.icc_section.size(), 12 + profile->size() + profile->size() % 2);
    }
}

TEST(PsdWriter, WithoutProfileOrLayersTheSectionsAreEmptyAndOddProfilesArePadded) {
    TempDir dir;
    const auto px = picture(4, 3);
    struct Case {
        export_::Profile icc;
        std::size_t resources;  // section length
    };
    for (const Case& c : {Case{std::nullopt, 0}, Case{Bytes{1, 2, 3}, 16}, Case{Bytes{1, 2, 3, 4}, 16}}) {
        for (const std::uint8_t bits : {8, 16}) {
            const auto path = dir / "plain.psd";
            auto out = OutputFile::create(path);
            ASSERT_TRUE(out);
            ASSERT_TRUE(write_psd(*out, px, 4, 3, bits, c.icc, {}));
            ASSERT_TRUE(out->commit());
            const Bytes file = fixtures::read_file(path);
            // Header 26, colour mode 4, resources, layer section 4, compression 2, planes.
            const std::size_t bps = bits / 8;
            ASSERT_EQ(file.size(), 26 + 4 + 4 + c.resources + 4 + 2 + 3 * 12 * bps);
            EXPECT_EQ(Bytes(file.begin() + 30, file.begin() + 34),
                      (Bytes{0, 0, 0, static_cast<std::uint8_t>(c.resources)}));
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
    for (std::uint8_t b = 0; b <= 10; ++b) layers.push_back(layer("Layer " + std::to_string(b), w, h, b));
    layers[1].name = "Ciel été 🌅";  // é and the emoji outside printable ASCII
    layers[2].name = "";
    layers[3].visible = false;
    layers[4].opacity = 50;
    layers[5].opacity = 250;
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
        EXPECT_EQ(d.lr16, bits == 16);
        ASSERT_EQ(d.layers.size(), layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i) {
            SCOPED_TRACE(i);
            const ParsedLayer& p = d.layers[i];
            EXPECT_EQ(p.signature, "8BIM");
            EXPECT_EQ(p.key, keys[i]);
            EXPECT_EQ(p.clipping, 0);
            EXPECT_EQ(p.flags, i == 3 ? 0x0A : 0x08);
            EXPECT_EQ(p.top, layers[i].y);
            EXPECT_EQ(p.left, layers[i].x);
            EXPECT_EQ(p.bottom, layers[i].y + static_cast<std::int32_t>(h));
            EXPECT_EQ(p.right, layers[i].x + static_cast<std::int32_t>(w));
            ASSERT_EQ(p.channels.size(), 4u);
            const std::int16_t ids[] = {-1, 0, 1, 2};
            const int source[] = {3, 0, 1, 2};
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(p.channels[c].first, ids[c]);
                EXPECT_EQ(p.channels[c].second, w * h * (bits / 8) + 2);
                EXPECT_EQ(p.data[c], plane(layers[i].pixels, source[c], bits));
            }
        }
        EXPECT_EQ(d.layers[4].opacity, 128);
        EXPECT_EQ(d.layers[5].opacity, 255);
        EXPECT_EQ(d.layers[0].opacity, 255);
        EXPECT_EQ(d.layers[6].top, -20);
        EXPECT_EQ(d.layers[6].bottom, -14);
        EXPECT_EQ(d.layers[1].byte_name, "Ciel _t_ _");
        EXPECT_EQ(d.layers[1].unicode, u"Ciel été 🌅");
        EXPECT_EQ(d.layers[2].byte_name, "");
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
    std::vector<PsdLayer> layers = {layer(ascii, 1, 1), layer("b" + emoji, 1, 1)};
    const Bytes info = layer_info(layers, 8);
    const auto parsed = parse_layer_info(info, 0, info.size());
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].byte_name, std::string(255, 'a'));
    EXPECT_EQ(parsed[0].unicode.size(), 255u);
    EXPECT_EQ(parsed[1].byte_name.size(), 129u);  // b and 128 underscores
    // b and 127 whole pairs: the 128th pair would need units 256 and 257.
    EXPECT_EQ(parsed[1].unicode.size(), 255u);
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
        layers[0].pixels.push_back(0.0f);
        const std::vector<float> px(64, 0.5f);
        auto wrong = export_::encode_file(path, 4, 4, px, psd_options(8), true, layers);
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().message(), "unsupported format: PSD layer 1 holds 65 values for 4 x 4 pixels");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PsdWriter, WriteExportPlacesLayersOnTheFramedCanvas) {
    TempDir dir;
    ExportOptions o = psd_options(8);
    o.border = ExportBorder{10, {255, 0, 0}, std::nullopt};
    const auto flat = picture(40, 30);
    const std::vector<PsdLayer> layers = {layer("Background", 40, 30), layer("Top", 20, 15, 2)};
    const auto path = dir / "framed.psd";
    ASSERT_TRUE(export_::write_export(path, 40, 30, flat, o, layers));
    const Bytes file = fixtures::read_file(path);
    const Document d = parse(file);
    ASSERT_EQ(d.layers.size(), 2u);
    auto composite = psd_in::read_composite(file);
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->width, 46u);
    EXPECT_EQ(composite->height, 36u);
    for (const ParsedLayer& p : d.layers) {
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
