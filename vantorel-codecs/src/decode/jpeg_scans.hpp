#pragma once

// Progressive JPEG decoding with its scans spread over threads. The scans of a progressive file
// fall into chains that share no coefficient: the DC scans, and each component's AC scans whose
// spectral bands meet. Each chain is decoded by its own libjpeg decompressor, from the file with
// the other chains' scans left out, at the same time as the others; the coefficients are joined as
// the chains are done, and libjpeg's output pass (inverse DCT, upsampling, colour conversion) runs
// over them in bands of rows, each band by its own decompressor. The samples equal those of libjpeg
// decoding the whole file in one decompressor.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "buffers.hpp"
#include "decode/formats.hpp"

namespace vantorel::codecs::jpeg_scans {

// The file's scans as they lie in it; nothing when it is not a Huffman-coded progressive JPEG of
// well-formed segments up to its EOI marker.
struct Scan {
    std::uint32_t components = 0;  // bit c: component c (in frame order) is in the scan
    int ss = 0, se = 0, ah = 0, al = 0;
    std::size_t begin = 0, end = 0;  // the SOS segment and its entropy-coded data
};
struct Layout {
    int component_count = 0;
    std::vector<Scan> scans;
    // Everything else of the file in order (SOI, tables, markers, EOI), as byte ranges; a scan
    // lies between two of them where its `after` says.
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    std::vector<std::size_t> after;  // per scan: the count of segments before it
    bool tables_after_first_scan = false;  // a DQT after the first scan
};
std::optional<Layout> read_layout(Bytes file);

// The chain of each scan (0 .. count - 1), chains numbered by their first scan.
std::vector<int> chains_of(const Layout& layout);

// Interleaved 8-bit RGB samples of `width` x `height` (the file's size) decoded chain by chain in
// parallel, equal to those of one libjpeg decompressor (islow inverse DCT, fancy upsampling, no
// block smoothing). Nothing when the file is not one this route takes: not progressive, not three
// components, a single chain, tables redefined between scans, a scan sequence libjpeg warns about,
// coefficients left short of full precision (the one-pass decoder would smooth them), more than
// 500 scans, or any warning or error of libjpeg. The caller then decodes it in one pass.
std::optional<Buffer<std::uint8_t>> decode_rgb(Bytes file, std::uint32_t width, std::uint32_t height);

}  // namespace vantorel::codecs::jpeg_scans
