/*
 * Reads a narrow kind of PSD (version 1, three channels, RGB, raw channel data) into a Document,
 * and refuses anything else with a message. parse walks the header and the sections in file order
 * and hands the layer info to parse_layer_info, which returns the layers. Both read through a
 * Reader, whose failure sticks: after one read past the end, each later read gives 0 or nothing,
 * so a check for failure can wait until a record is done.
 */
#include "vantorel/testing/psd_file.hpp"

namespace vantorel::testing::psd_file {

namespace {

struct Reader {
    const Bytes& b;
    std::size_t at = 0;
    bool failed = false;

    // Never clears the flag, so one failed check makes all later ones fail too, even for sizes
    // that would fit.
    bool has(std::uint64_t n) {
        if (at + n > b.size()) failed = true;
        return !failed;
    }
    std::uint64_t be(std::size_t n) {
        if (!has(n)) return 0;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v << 8 | b[at++];
        return v;
    }
    // Goes through the unsigned 32-bit type so that the top bit becomes the sign: FF FF FF FE
    // gives -2.
    std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(be(4))); }
    Bytes take(std::uint64_t n) {
        if (!has(n)) return {};
        Bytes out(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return out;
    }
    std::string text(std::size_t n) {
        const Bytes t = take(n);
        return {t.begin(), t.end()};
    }
};

// Returns a bare unexpected, which converts to the result of either parse function although their
// value types differ.
std::unexpected<std::string> fail(std::string what) { return std::unexpected(std::move(what)); }

}  // namespace

std::expected<std::vector<Layer>, std::string> parse_layer_info(const Bytes& file, std::size_t start, std::uint64_t n) {
    if (n % 4 != 0) return fail("layer info length not a multiple of 4");
    Reader r{file, start};
    std::vector<Layer> layers(r.be(2));
    for (Layer& l : layers) {
        l.top = r.i32(), l.left = r.i32(), l.bottom = r.i32(), l.right = r.i32();
        const auto channels = r.be(2);
        // Stops at the first failed read, so a false count in a short file does not add thousands
        // of empty channels.
        for (std::uint64_t c = 0; c < channels && !r.failed; ++c) {
            const auto id = static_cast<std::int16_t>(r.be(2));
            l.channels.emplace_back(id, static_cast<std::uint32_t>(r.be(4)));
        }
        l.signature = r.text(4);
        l.key = r.text(4);
        l.opacity = static_cast<std::uint8_t>(r.be(1));
        l.clipping = static_cast<std::uint8_t>(r.be(1));
        l.flags = static_cast<std::uint8_t>(r.be(1));
        if (r.be(1) != 0) return fail("filler not zero");
        const std::uint64_t extra = r.be(4);
        // Counted from just after the length field, since be has already moved r.at past it.
        const std::size_t extra_end = r.at + extra;
        if (r.be(4) != 0 || r.be(4) != 0) return fail("layer mask or blending ranges present");
        const std::size_t name_at = r.at;
        const auto name_length = r.be(1);
        l.byte_name = r.text(name_length);
        // The length byte and the name together are padded to a multiple of 4: a name of 5 takes 8
        // bytes, one of 3 takes 4, an empty one 4.
        r.at = name_at + ((name_length + 1 + 3) & ~std::size_t{3});
        l.byte_name_field = r.at - name_at;
        if (r.text(8) != "8BIMluni") return fail("no Unicode name block");
        l.unicode_length = static_cast<std::uint32_t>(r.be(4));
        const std::size_t units_end = r.at + l.unicode_length;  // after the length field
        const auto units = r.be(4);
        for (std::uint64_t u = 0; u < units && !r.failed; ++u) l.unicode.push_back(static_cast<char16_t>(r.be(2)));
        // The Unicode name must be the last block of the extra data; any further block is refused
        // here.
        if (units_end != extra_end) return fail("extra data length does not end with the Unicode name");
        // Skips padding after the units: 3 units take 4 + 6 bytes, so a block length of 12 leaves
        // 2 to pass over.
        r.at = extra_end;
        if (r.failed) return fail("layer record beyond the file");
    }
    // Channel data comes after all the records, in the same order of layers and channels, hence a
    // second pass.
    for (Layer& l : layers) {
        for (const auto& [id, length] : l.channels) {
            // The length includes the 2-byte compression code, where 0 is raw: a length of 10
            // leaves 8 bytes of samples.
            if (length < 2 || r.be(2) != 0) return fail("channel data not raw");
            l.data.push_back(r.take(length - 2));
        }
    }
    if (r.failed || r.at > start + n) return fail("channel data beyond the layer info");
    for (std::size_t i = r.at; i < start + n; ++i)
        if (file[i] != 0) return fail("fill not zero");
    return layers;
}

std::expected<Document, std::string> parse(const Bytes& file) {
    Document d;
    Reader r{file};
    if (r.text(4) != "8BPS" || r.be(2) != 1) return fail("not a version 1 PSD");
    r.at += 6;
    if (r.be(2) != 3) return fail("not three channels");
    d.height = static_cast<std::uint32_t>(r.be(4));
    d.width = static_cast<std::uint32_t>(r.be(4));
    d.depth = static_cast<std::uint32_t>(r.be(2));
    if (r.be(2) != 3) return fail("not RGB");
    if (r.be(4) != 0) return fail("colour mode data present");
    d.resources = r.take(r.be(4));
    d.layer_section_length = r.be(4);
    const std::size_t section_end = r.at + d.layer_section_length;
    if (d.layer_section_length > 0) {
        const auto info = r.be(4);
        std::expected<std::vector<Layer>, std::string> layers;
        if (info > 0) {
            layers = parse_layer_info(file, r.at, info);
            // parse_layer_info has a Reader of its own, so this one must be moved past the layer
            // info here.
            r.at += info;
            if (r.be(4) != 0) return fail("global layer mask present");
        } else {
            // With an empty layer info, the global mask length comes next and must be 0; the
            // layers then sit in an Lr16 block.
            if (r.be(4) != 0 || r.text(8) != "8BIMLr16") return fail("no Lr16 block");
            const auto n = r.be(4);
            d.lr16 = true;
            layers = parse_layer_info(file, r.at, n);
            r.at += n;
        }
        if (!layers) return std::unexpected(layers.error());
        d.layers = std::move(*layers);
    }
    if (r.failed || r.at != section_end) return fail("layer section length does not match its content");
    return d;
}

}  // namespace vantorel::testing::psd_file
