/*
 * Builds the whole file in memory, little-endian. dng_bytes renders the mosaic, collects the tags
 * as Entry values, works out from ifd_size where each block will land, patches those offsets into
 * the entries and only then writes. The sizes predicted by ifd_size must match what write_ifd
 * emits byte for byte, or the stored offsets point at the wrong data.
 */
#pragma once

// A small DNG writer for tests and benchmarks: a Bayer mosaic (RGGB, 16-bit, uncompressed) with
// the tags LibRaw needs, optionally behind a full JPEG preview in IFD0 with the mosaic in a SubIFD.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::codecs::dng_fixture {

struct Dng {
    std::uint32_t width = 64;
    std::uint32_t height = 48;
    std::string make = "Vantorel";
    std::string model = "TestCam";
    int orientation = 1;
    std::optional<std::string> date_time;      // IFD0 DateTime, "YYYY:MM:DD HH:MM:SS"
    std::vector<double> color_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // XYZ to camera, D65
    // One factor each for red, green and blue; dng_bytes indexes it by colour, so it needs at
    // least three values.
    std::vector<double> as_shot_neutral = {0.95047, 1.0, 1.08883};
    // When false only the tag is left out: the mosaic is still scaled by as_shot_neutral.
    bool write_neutral = true;  // the AsShotNeutral tag
    // Exposure tags in IFD0 when set: ExposureTime, FNumber, ISOSpeedRatings, FocalLength.
    std::optional<double> exposure_time, f_number, focal_length;
    std::optional<std::uint32_t> iso;
    // The mosaic: value of the scene's grey (0..1) at (x, y) times the neutral of the pixel's colour.
    double (*scene)(std::uint32_t x, std::uint32_t y) = nullptr;
    // A baseline JPEG stored as the preview (IFD0), of preview_width × preview_height.
    std::vector<std::uint8_t> preview_jpeg;
    // Copied into the preview's tags as given, not read from the JPEG, so both must agree with it.
    // Unused while preview_jpeg is empty.
    std::uint32_t preview_width = 0;
    std::uint32_t preview_height = 0;
};

namespace detail {

// One directory entry before layout. count is in units of the type, not bytes, and data holds the
// value already in file byte order: two SHORTs have count 2 and four bytes of data.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL
    std::uint32_t count;
    std::vector<std::uint8_t> data;
};

// Keeps only the low 16 bits of v, low byte first.
inline void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline Entry shorts(std::uint16_t tag, std::vector<std::uint32_t> v) {
    Entry e{tag, 3, static_cast<std::uint32_t>(v.size()), {}};
    for (auto x : v) put16(e.data, x);
    return e;
}
inline Entry longs(std::uint16_t tag, std::vector<std::uint32_t> v) {
    Entry e{tag, 4, static_cast<std::uint32_t>(v.size()), {}};
    for (auto x : v) put32(e.data, x);
    return e;
}
inline Entry bytes(std::uint16_t tag, std::vector<std::uint8_t> v) {
    return Entry{tag, 1, static_cast<std::uint32_t>(v.size()), std::move(v)};
}
// The terminating NUL is part of the value and is counted, so "TestCam" has count 8.
inline Entry ascii(std::uint16_t tag, const std::string& s) {
    std::vector<std::uint8_t> d(s.begin(), s.end());
    d.push_back(0);
    return Entry{tag, 2, static_cast<std::uint32_t>(d.size()), std::move(d)};
}
inline Entry rationals(std::uint16_t tag, const std::vector<double>& v, bool is_signed) {
    Entry e{tag, static_cast<std::uint16_t>(is_signed ? 10 : 5), static_cast<std::uint32_t>(v.size()), {}};
    for (double x : v) {
        // Each number becomes a fraction over 1000000, rounded half away from zero: 0.95047 is
        // stored as 950470/1000000. Going through int32 keeps the sign bits for SRATIONAL and
        // limits magnitudes to about 2147.
        put32(e.data, static_cast<std::uint32_t>(static_cast<std::int32_t>(x * 1000000.0 + (x < 0 ? -0.5 : 0.5))));
        put32(e.data, 1000000);
    }
    return e;
}

inline std::size_t ifd_size(const std::vector<Entry>& entries) {
    // Two bytes for the entry count, 12 per entry and four for the next-directory offset. The 15
    // raw entries all fit inline, so that directory takes 2 + 180 + 4 = 186 bytes.
    std::size_t size = 2 + entries.size() * 12 + 4;
    for (const auto& e : entries) {
        if (e.data.size() > 4) size += (e.data.size() + 1) & ~std::size_t{1};
    }
    return size;
}

// Appends the directory at b.size(), its long values right after it; entries in ascending tags.
inline void write_ifd(std::vector<std::uint8_t>& b, std::vector<Entry> entries) {
    // TIFF wants ascending tags, so callers may append entries in any order; the by-value
    // parameter leaves their list untouched.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& c) { return a.tag < c.tag; });
    const std::size_t start = b.size();
    // File offset of the first long value. It equals a position in b, so b must hold the file from
    // its very first byte.
    std::size_t data_at = start + 2 + entries.size() * 12 + 4;
    std::vector<std::uint8_t> data;
    put16(b, static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        put16(b, e.tag);
        put16(b, e.type);
        put32(b, e.count);
        if (e.data.size() <= 4) {
            // A value of up to four bytes sits in the offset field itself, left-aligned and
            // zero-filled: SHORT 1 becomes 01 00 00 00.
            std::vector<std::uint8_t> v = e.data;
            v.resize(4, 0);
            b.insert(b.end(), v.begin(), v.end());
        } else {
            put32(b, static_cast<std::uint32_t>(data_at + data.size()));
            data.insert(data.end(), e.data.begin(), e.data.end());
            // Keeps the next value on an even offset; ifd_size rounds up in the same way.
            if (data.size() % 2) data.push_back(0);
        }
    }
    // No directory follows in the chain; the raw one behind a preview is reached through tag 330
    // instead.
    put32(b, 0);
    b.insert(b.end(), data.begin(), data.end());
}

}  // namespace detail

inline std::vector<std::uint8_t> dng_bytes(const Dng& d) {
    using namespace detail;
    std::vector<std::uint8_t> mosaic;
    mosaic.reserve(std::size_t{d.width} * d.height * 2);
    for (std::uint32_t y = 0; y < d.height; ++y) {
        for (std::uint32_t x = 0; x < d.width; ++x) {
            // Even row and column give 0 (red), odd row and column 2 (blue), the rest 1 (green),
            // matching the pattern 0, 1, 1, 2 in tag 33422.
            const int colour = (y % 2) * 2 + (x % 2) == 0 ? 0 : (y % 2 == 1 && x % 2 == 1) ? 2 : 1;
            const double grey = d.scene ? d.scene(x, y) : 0.3;
            // Clipped at the white level 65535 from tag 50717. The default grey 0.3 on a red pixel
            // gives 0.3 * 0.95047 * 65535, stored as 18687. There is no lower clip, so a scene
            // must not return negatives.
            const double v = std::min(1.0, grey * d.as_shot_neutral[colour]) * 65535.0;
            put16(mosaic, static_cast<std::uint32_t>(v + 0.5));
        }
    }
    const bool preview = !d.preview_jpeg.empty();
    // These describe the camera and shot and go into IFD0 in both layouts, never into the SubIFD.
    std::vector<Entry> common = {
        ascii(271, d.make), ascii(272, d.model), shorts(274, {static_cast<std::uint32_t>(d.orientation)}),
        bytes(50706, {1, 4, 0, 0}), ascii(50708, d.make + " " + d.model),
        rationals(50721, d.color_matrix, true), shorts(50778, {21}),
    };
    if (d.write_neutral) common.push_back(rationals(50728, d.as_shot_neutral, false));
    if (d.date_time) common.push_back(ascii(306, *d.date_time));
    if (d.exposure_time) common.push_back(rationals(33434, {*d.exposure_time}, false));
    if (d.f_number) common.push_back(rationals(33437, {*d.f_number}, false));
    if (d.iso) common.push_back(shorts(34855, {*d.iso}));
    if (d.focal_length) common.push_back(rationals(37386, {*d.focal_length}, false));
    std::vector<Entry> raw = {
        longs(254, {0}), longs(256, {d.width}), longs(257, {d.height}), shorts(258, {16}), shorts(259, {1}),
        shorts(262, {32803}), shorts(277, {1}), longs(278, {d.height}),
        longs(279, {static_cast<std::uint32_t>(mosaic.size())}), shorts(284, {1}), shorts(33421, {2, 2}),
        bytes(33422, {0, 1, 1, 2}), longs(50714, {0}), longs(50717, {65535}),
        longs(273, {0}),  // placeholder, same size as the final value
    };
    std::vector<Entry> first;
    if (preview) {
        first = common;
        // Tags 273 and 330 start as zero and are patched once the layout is known; a single LONG
        // is inline, so patching doesn't change the directory's size.
        for (Entry e : {longs(254, {1}), longs(256, {d.preview_width}), longs(257, {d.preview_height}),
                        shorts(258, {8, 8, 8}), shorts(259, {7}), shorts(262, {6}), shorts(277, {3}),
                        longs(278, {d.preview_height}),
                        longs(279, {static_cast<std::uint32_t>(d.preview_jpeg.size())}), shorts(284, {1}),
                        longs(273, {0}), longs(330, {0})}) {
            first.push_back(e);
        }
    } else {
        first = raw;
        first.insert(first.end(), common.begin(), common.end());
    }
    // Layout: header, IFD0, [raw IFD], [preview JPEG], mosaic.
    const std::size_t ifd0_at = 8;
    const std::size_t raw_ifd_at = ifd0_at + ifd_size(first);
    const std::size_t preview_at = raw_ifd_at + (preview ? ifd_size(raw) : 0);
    // Without a preview both optional parts are zero, so the mosaic directly follows IFD0. The
    // JPEG's length is rounded up to even, as the padding byte written below does.
    const std::size_t mosaic_at = preview_at + (preview ? (d.preview_jpeg.size() + 1) & ~std::size_t{1} : 0);
    // Replaces the value of an existing tag; a tag that isn't in the list is not added.
    const auto set = [](std::vector<Entry>& es, std::uint16_t tag, std::size_t v) {
        for (auto& e : es) {
            if (e.tag == tag) e = longs(tag, {static_cast<std::uint32_t>(v)});
        }
    };
    set(raw, 273, mosaic_at);
    if (preview) {
        set(first, 273, preview_at);
        set(first, 330, raw_ifd_at);
    } else {
        set(first, 273, mosaic_at);
    }
    // Little-endian mark and TIFF's number 42; with the IFD0 offset this makes the 8 bytes ifd0_at
    // counts on.
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
    put32(out, static_cast<std::uint32_t>(ifd0_at));
    // Blocks must be appended in the order the offsets were computed.
    write_ifd(out, first);
    if (preview) {
        write_ifd(out, raw);
        out.insert(out.end(), d.preview_jpeg.begin(), d.preview_jpeg.end());
        if (out.size() % 2) out.push_back(0);
    }
    out.insert(out.end(), mosaic.begin(), mosaic.end());
    return out;
}

}  // namespace vantorel::codecs::dng_fixture
