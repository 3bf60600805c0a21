/*
 * Builds a small TIFF in memory with a single directory, in either byte order. The typed methods
 * encode their values with put16 and put32 and pass an entry to add; bytes then lays out header,
 * directory and larger values. Values are encoded in the writer's byte order when added, and bytes
 * copies them as they are.
 */
#include "vantorel/testing/tiff_file.hpp"

#include <bit>

namespace vantorel::testing::tiff_file {

void Writer::put16(Bytes& out, std::uint16_t v) const {
    if (big_) out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}

void Writer::put32(Bytes& out, std::uint32_t v) const {
    // Big-endian shifts run 24, 16, 8, 0 and little-endian ones 0, 8, 16, 24.
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (big_ ? 24 - 8 * i : 8 * i)));
}

void Writer::ascii(std::uint16_t tag, const std::string_view& text) {
    Bytes d(text.begin(), text.end());
    // The closing NUL counts towards the size, as TIFF asks: "abc" has a count of 4.
    d.push_back(0);
    add({tag, 2, static_cast<std::uint32_t>(d.size()), d});
}

void Writer::floats(std::uint16_t tag, const std::vector<float>& values) {
    Bytes d;
    for (float v : values) put32(d, std::bit_cast<std::uint32_t>(v));
    add({tag, 11, static_cast<std::uint32_t>(values.size()), d});
}

void Writer::doubles(std::uint16_t tag, const std::vector<double>& values) {
    Bytes d;
    for (double v : values) {
        const auto u = std::bit_cast<std::uint64_t>(v);
        // put32 orders bytes only within a half, so the halves must be ordered here.
        if (big_) put32(d, std::uint32_t(u >> 32)), put32(d, std::uint32_t(u));
        else put32(d, std::uint32_t(u)), put32(d, std::uint32_t(u >> 32));
    }
    add({tag, 12, static_cast<std::uint32_t>(values.size()), d});
}

// The type changes only the tag's label; each value still takes four bytes.
void Writer::longs(std::uint16_t tag, const std::vector<std::uint32_t>& values, std::uint16_t type) {
    Bytes d;
    for (auto v : values) put32(d, v);
    add({tag, type, static_cast<std::uint32_t>(values.size()), d});
}

void Writer::srationals(std::uint16_t tag, const std::vector<std::pair<std::int32_t, std::int32_t>>& values) {
    Bytes d;
    for (auto [n, den] : values) put32(d, std::uint32_t(n)), put32(d, std::uint32_t(den));
    add({tag, 10, static_cast<std::uint32_t>(values.size()), d});
}

Bytes Writer::bytes() const {
    Bytes out = big_ ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    put16(out, magic_);
    put32(out, 8);
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    // Where the tail starts: header, entry count, 12 bytes an entry and the next-directory offset.
    // Two entries give 8 + 2 + 24 + 4 = 38.
    std::uint32_t data_at = static_cast<std::uint32_t>(8 + 2 + entries_.size() * 12 + 4);
    Bytes tail;
    for (const Entry& e : entries_) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        // Up to 4 bytes sit in the entry itself, padded with zeros at the end; longer data goes to
        // the tail and the entry holds its offset.
        if (e.data.size() <= 4) {
            Bytes v = e.data;
            v.resize(4, 0);
            out.insert(out.end(), v.begin(), v.end());
        } else {
            put32(out, data_at + static_cast<std::uint32_t>(tail.size()));
            tail.insert(tail.end(), e.data.begin(), e.data.end());
            // Keeps the next value at an even offset: 5 bytes take 6, while the count stays 5.
            if (tail.size() % 2) tail.push_back(0);
        }
    }
    // A zero offset ends the chain of directories.
    put32(out, 0);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

}  // namespace vantorel::testing::tiff_file
