#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// A small writer of one-directory TIFF-structured files (camera profiles and the like) for tests:
// entries are written in the order given, data longer than 4 bytes after the directory.
namespace vantorel::testing::tiff_file {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    Bytes data;  // already in the file's byte order
};

class Writer {
public:
    explicit Writer(bool big_endian, std::uint16_t magic = 42) : big_(big_endian), magic_(magic) {}

    void add(Entry e) { entries_.push_back(std::move(e)); }
    void ascii(std::uint16_t tag, const std::string_view& text);  // with a closing NUL
    void floats(std::uint16_t tag, const std::vector<float>& values);
    void doubles(std::uint16_t tag, const std::vector<double>& values);
    void longs(std::uint16_t tag, const std::vector<std::uint32_t>& values, std::uint16_t type = 4);
    void srationals(std::uint16_t tag, const std::vector<std::pair<std::int32_t, std::int32_t>>& values);

    void put16(Bytes& out, std::uint16_t v) const;
    void put32(Bytes& out, std::uint32_t v) const;

    Bytes bytes() const;

private:
    bool big_;
    std::uint16_t magic_;
    std::vector<Entry> entries_;
};

}  // namespace vantorel::testing::tiff_file
