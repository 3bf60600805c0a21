#pragma once

// 10,000 JPEGs with EXIF made from one real photograph under different names, shared by the
// import benchmarks.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "vantorel/testing/temp_dir.hpp"

namespace bench_photos {

namespace fs = std::filesystem;
using vantorel::testing::TempDir;

inline constexpr int kFiles = 10'000;
// A real photograph (Debian's mate-backgrounds).
inline constexpr const char* kPhotograph = "/usr/share/backgrounds/mate/nature/FreshFlower.jpg";

inline void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
inline void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void entry(std::string& s, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    put16(s, tag);
    put16(s, type);
    put32(s, count);
    put32(s, value);
}

// An APP1 EXIF segment (little-endian TIFF): Make, Model, FNumber, ISO and DateTimeOriginal.
inline std::string exif_segment() {
    std::string t = "II*";
    t += '\0';
    put32(t, 8);
    put16(t, 3);  // IFD0 at 8, data from 50
    entry(t, 0x010F, 2, 6, 50);
    entry(t, 0x0110, 2, 7, 56);
    entry(t, 0x8769, 4, 1, 64);
    put32(t, 0);
    t += std::string("Canon\0", 6);
    t += std::string("EOS R5\0\0", 8);  // padded to 64
    put16(t, 3);  // Exif IFD at 64, data from 106
    entry(t, 0x829D, 5, 1, 126);
    entry(t, 0x8827, 3, 1, 400);
    entry(t, 0x9003, 2, 20, 106);
    put32(t, 0);
    t += std::string("2023:05:07 10:00:00\0", 20);
    put32(t, 28);
    put32(t, 10);  // f/2.8
    std::string seg = "\xFF\xE1";
    const std::size_t length = 2 + 6 + t.size();
    seg += static_cast<char>(length >> 8);
    seg += static_cast<char>(length & 0xFF);
    seg += std::string("Exif\0\0", 6);
    return seg + t;
}

// The folder of copies, made once per process.
inline const fs::path& photo_folder() {
    static TempDir dir("vantorel-bench-photos");
    static const fs::path folder = [] {
        std::ifstream in(kPhotograph, std::ios::binary);
        const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const fs::path out = dir / "photos";
        fs::create_directories(out);
        if (jpeg.size() < 4) return out;
        const std::string bytes = jpeg.substr(0, 2) + exif_segment() + jpeg.substr(2);
        for (int i = 0; i < kFiles; ++i) {
            std::ofstream f(out / fmt::format("IMG_{:05}.JPG", i), std::ios::binary);
            f << bytes;
        }
        return out;
    }();
    return folder;
}

}  // namespace bench_photos
