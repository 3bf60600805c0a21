/*
 * Reads the flattened composite of a PSD or PSB file into float RGBA, together with its ICC
 * profile. read_composite moves a bounds-checked Cursor through the header, three length-prefixed
 * sections and the pixel data, so the reads must keep the order of the file. The planes are first
 * gathered in one buffer, one whole plane after another in big-endian samples, and then
 * interleaved in parallel through sample. A file that ends early fails as damaged, whereas a
 * PackBits row that unpacks short is filled up with zeros.
 */
#include "vantorel/codecs/decode/psd_in.hpp"

#include <bit>
#include <cstring>
#include <string>


#include "parallel.hpp"
#include "vantorel/codecs/lib.hpp"

namespace vantorel::codecs::psd_in {

CodecError damaged() { return CodecError::unsupported("This Photoshop file is damaged"); }

// Folds the bytes in from the highest down: 00 00 01 2C gives 300. Up to 8 bytes fit the result,
// and a failed read leaves the position where it was.
std::expected<std::uint64_t, CodecError> Cursor::read_be(std::size_t size) {
    auto bytes = take(size);
    if (!bytes) return std::unexpected(bytes.error());
    std::uint64_t v = 0;
    for (std::uint8_t b : *bytes) v = v << 8 | b;
    return v;
}

std::expected<std::span<const std::uint8_t>, CodecError> Cursor::take(std::uint64_t n) {
    // Comparing with what is left, rather than adding n to the position, keeps a huge 64-bit
    // length from wrapping round.
    if (n > bytes_.size() - position_) return std::unexpected(damaged());
    auto out = bytes_.subspan(position_, static_cast<std::size_t>(n));
    position_ += static_cast<std::size_t>(n);
    return out;
}

// Expands one PackBits row and appends exactly row_length bytes, whatever the input holds. With a
// row length of 5, FE 07 01 0A 0B becomes 07 07 07 0A 0B: 257 - 254 = 3 copies of 07, then 1 + 1 =
// 2 literal bytes.
void unpack_bits(std::span<const std::uint8_t> packed, std::size_t row_length, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    std::size_t p = 0;
    while (p < packed.size() && out.size() - start < row_length) {
        const std::uint8_t h = packed[p];
        if (h < 128) {
            // A literal run is clipped to the bytes present, while p still advances by the full
            // claimed run and so ends the loop.
            const std::size_t n = std::min<std::size_t>(std::size_t{h} + 1, packed.size() - (p + 1));
            out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(p + 1),
                       packed.begin() + static_cast<std::ptrdiff_t>(p + 1 + n));
            p += std::size_t{h} + 2;
        } else if (h == 128) {
            p += 1;
        } else {
            // A repeat header in the last byte has no value to repeat and adds nothing.
            if (p + 1 < packed.size()) out.insert(out.end(), std::size_t{257} - h, packed[p + 1]);
            p += 2;
        }
    }
    // Cuts off a run that overshot the row and pads a short one, so each row starts at the fixed
    // offset that sample computes.
    out.resize(start + row_length, 0);
}

float sample(std::span<const std::uint8_t> planes, std::size_t pixel_count, unsigned bytes_per_sample, unsigned ch,
             std::size_t i) {
    // With 100 pixels per plane and 2 bytes per sample, pixel 5 of channel 1 lies at (100 + 5) * 2
    // = 210. Integer samples come out in 0 to 1; 32-bit floats are returned as stored and may lie
    // outside that range.
    const std::uint8_t* p = planes.data() + (std::size_t{ch} * pixel_count + i) * bytes_per_sample;
    switch (bytes_per_sample) {
        case 1: return static_cast<float>(p[0]) / 255.0f;
        case 2: return static_cast<float>(p[0] << 8 | p[1]) / 65535.0f;
        default:
            return std::bit_cast<float>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                        std::uint32_t{p[2]} << 8 | p[3]);
    }
}

std::optional<std::vector<std::uint8_t>> find_icc_resource(std::span<const std::uint8_t> res) {
    std::size_t pos = 0;
    // The smallest block takes 12 bytes: signature 4, id 2, empty name 2, length 4. The check on
    // next below keeps pos within res, so the subtraction cannot wrap.
    while (res.size() - pos >= 12 && std::memcmp(res.data() + pos, "8BIM", 4) == 0) {
        const std::uint32_t id = res[pos + 4] << 8 | res[pos + 5];
        // The name is a length byte plus text, padded to an even total: length 0 takes 2 bytes, 3
        // takes 4, and 4 takes 6.
        const std::size_t name_length = (std::size_t{res[pos + 6]} + 2) & ~std::size_t{1};
        const std::size_t size_at = pos + 6 + name_length;
        if (size_at + 4 > res.size()) return std::nullopt;
        const std::uint64_t size = std::uint64_t{res[size_at]} << 24 | res[size_at + 1] << 16 |
                                   res[size_at + 2] << 8 | res[size_at + 3];
        const std::size_t data_at = size_at + 4;
        if (size > res.size() - data_at) return std::nullopt;
        // Resource 1039 holds the ICC profile; the bytes are copied, so the result does not depend
        // on the file's buffer.
        if (id == 1039) {
            return std::vector<std::uint8_t>(res.begin() + static_cast<std::ptrdiff_t>(data_at),
                                             res.begin() + static_cast<std::ptrdiff_t>(data_at + size));
        }
        // Data is padded to an even length as well, so 5 bytes occupy 6.
        const std::uint64_t next = data_at + ((size + 1) & ~std::uint64_t{1});
        if (next > res.size()) return std::nullopt;
        pos = static_cast<std::size_t>(next);
    }
    return std::nullopt;
}

namespace {

constexpr std::uint64_t kPsdMaxSide = 30000;   // Photoshop's limit for PSD
constexpr std::uint64_t kPsbMaxSide = 300000;  // and for PSB

// Expects a mode that read_composite has already accepted, so what is neither 1 nor 3 is CMYK.
unsigned planes_for_mode(std::uint64_t mode) { return mode == 1 ? 1 : mode == 3 ? 3 : 4; }

}  // namespace

std::expected<Composite, CodecError> read_composite(std::span<const std::uint8_t> file) {
    if (file.size() < 6 || std::memcmp(file.data(), "8BPS", 4) != 0) return std::unexpected(damaged());
    const unsigned version = file[4] << 8 | file[5];
    if ((version != 1 && version != 2) || file.size() < 12) return std::unexpected(damaged());
    const bool psb = version == 2;

    // Starts after the signature, the version and six reserved bytes.
    Cursor cur(file, 12);
    std::uint64_t header[5];
    const std::size_t sizes[5] = {2, 4, 4, 2, 2};
    for (int i = 0; i < 5; ++i) {
        auto v = cur.read_be(sizes[i]);
        if (!v) return std::unexpected(v.error());
        header[i] = *v;
    }
    const auto [channels, height, width, depth, mode] = header;
    if (mode != 1 && mode != 3 && mode != 4) {
        return std::unexpected(CodecError::unsupported("Photoshop color mode " + std::to_string(mode) +
                                                       " (Grayscale, RGB and CMYK open)"));
    }
    const unsigned k = planes_for_mode(mode);
    // More channels than the mode needs are accepted; only the first k planes are used.
    if (channels < k || (depth != 8 && depth != 16 && depth != 32) || width == 0 || height == 0) {
        return std::unexpected(damaged());
    }
    // A side beyond what the format allows is damage; a size beyond the pixel budget is refused.
    const std::uint64_t max_side = psb ? kPsbMaxSide : kPsdMaxSide;
    // This also bounds the products below: row * height * k reaches at most 300000 * 4 * 300000 *
    // 4, about 1.44e12, which fits easily in 64 bits.
    if (width > max_side || height > max_side) return std::unexpected(damaged());
    if (auto budget = check_pixel_budget(width, height); !budget) return std::unexpected(budget.error());

    Composite out;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.is_float = depth == 32;

    // Colour mode data, image resources, layer and mask information.
    for (int section = 0; section < 3; ++section) {
        // Only the third section has an 8-byte length in PSB. Sections that are not used are still
        // taken, to move the cursor past them.
        auto length = cur.read_be(section == 2 && psb ? 8 : 4);
        if (!length) return std::unexpected(length.error());
        auto bytes = cur.take(*length);
        if (!bytes) return std::unexpected(bytes.error());
        if (section == 1) out.icc = find_icc_resource(*bytes);
    }

    auto compression = cur.read_be(2);
    if (!compression) return std::unexpected(compression.error());
    const unsigned b = static_cast<unsigned>(depth / 8);
    const std::uint64_t row = width * b;
    const std::uint64_t pixel_count = width * height;
    std::vector<std::uint8_t> planes;
    if (*compression == 0) {
        auto raw = cur.take(row * height * k);
        if (!raw) return std::unexpected(raw.error());
        planes.assign(raw->begin(), raw->end());
    } else if (*compression == 1) {
        const unsigned entry = psb ? 4 : 2;
        // The table counts the rows of all channels in the file, so it is taken whole to reach the
        // first packed row. A PSD with 4 channels of 100 rows has 800 bytes of counts, of which
        // RGB uses the first 600.
        auto table = cur.take(channels * height * entry);
        if (!table) return std::unexpected(table.error());
        planes.reserve(static_cast<std::size_t>(row * height * k));
        Cursor counts(*table);
        for (std::uint64_t r = 0; r < height * k; ++r) {
            const std::uint64_t n = *counts.read_be(entry);  // inside the table taken above
            auto packed = cur.take(n);
            if (!packed) return std::unexpected(packed.error());
            unpack_bits(*packed, static_cast<std::size_t>(row), planes);
        }
    } else {
        return std::unexpected(CodecError::unsupported("ZIP-compressed Photoshop composite"));
    }

    // The fill of 1.0 supplies the opaque alpha, as the loop below writes the three colours only.
    out.rgba.assign(static_cast<std::size_t>(pixel_count) * 4, 1.0f);
    const std::size_t n = static_cast<std::size_t>(pixel_count);
    parallel_rows(out.height, out.width, [&](std::uint32_t y) {
        for (std::size_t i = std::size_t{y} * out.width; i < (std::size_t{y} + 1) * out.width; ++i) {
            float* px = out.rgba.data() + i * 4;
            if (k == 1) {
                px[0] = px[1] = px[2] = sample(planes, n, b, 0, i);
            } else if (k == 3) {
                for (unsigned c = 0; c < 3; ++c) px[c] = sample(planes, n, b, c, i);
            } else {
                // Photoshop stores CMYK inverted (1.0 is no ink): (1 - C)(1 - K) and so on.
                const float key = sample(planes, n, b, 3, i);
                // A stored cyan of 0.8 with a stored key of 0.5 gives a red of 0.4.
                for (unsigned c = 0; c < 3; ++c) px[c] = sample(planes, n, b, c, i) * key;
            }
        }
    });
    return out;
}

}  // namespace vantorel::codecs::psd_in
