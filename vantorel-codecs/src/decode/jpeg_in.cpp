/*
 * Turns JPEG bytes into 8-bit grey or RGB samples with TurboJPEG, while a marker walk of its own
 * collects the EXIF block and the ICC profile. decode_jpeg reads the header, checks the pixel
 * budget, announces the stored size, picks a DCT scale, and only then decodes, either through the
 * parallel scan decoder or in one tjDecompress2 call. CMYK is folded to RGB afterwards.
 * Orientation is reported, not applied. Header and pixel decoding accept the same one kind of
 * warning.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <turbojpeg.h>

#include "buffers.hpp"
#include "decode/exif_orientation.hpp"
#include "decode/formats.hpp"
#include "decode/jpeg_scans.hpp"
#include "vantorel/codecs/lib.hpp"

namespace vantorel::codecs {

namespace {

// The exif member is a view into the file's bytes, "Exif\0\0" prefix included, and is valid only
// as long as they are; icc owns its copy.
struct JpegMarkers {
    Bytes exif;
    IccBytes icc;
};

// APP1 "Exif" and the APP2 "ICC_PROFILE" chunks (ICC.1 Annex B.4: sequence number, chunk count,
// data), read from the markers before the first scan.
JpegMarkers read_markers(Bytes b) {
    JpegMarkers out;
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return out;
    std::vector<Bytes> chunks;
    int chunk_count = -1;
    bool chunks_valid = true;
    std::size_t pos = 2;
    while (pos + 4 <= b.size() && b[pos] == 0xFF) {
        const std::uint8_t marker = b[pos + 1];
        // Extra 0xFF bytes may pad the space before a marker; moving one byte at a time pairs the
        // last of them with the marker code.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        // These markers stand alone without a length field, so reading one would misplace
        // everything after them.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        // After start of scan comes entropy-coded data, which cannot be walked by segment lengths.
        if (marker == 0xDA || marker == 0xD9) break;
        // The length counts its own two bytes but not the marker: 16 means 14 bytes of payload and
        // the next marker at pos + 18.
        const std::size_t length = std::size_t{b[pos + 2]} << 8 | b[pos + 3];
        if (length < 2 || pos + 2 + length > b.size()) break;
        const Bytes payload = b.subspan(pos + 4, length - 2);
        if (marker == 0xE1 && out.exif.empty() && payload.size() >= 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
            out.exif = payload;
        } else if (marker == 0xE2 && payload.size() >= 14 && std::memcmp(payload.data(), "ICC_PROFILE\0", 12) == 0) {
            const int seq = payload[12], count = payload[13];
            // The first chunk fixes the count; a later chunk that disagrees spoils the whole
            // profile.
            if (chunk_count < 0) {
                chunk_count = count;
                chunks.assign(static_cast<std::size_t>(count), Bytes{});
            }
            // Sequence numbers start at 1. A non-null data pointer marks a slot as filled, so a
            // repeated number is caught, while a chunk with no data after its 14-byte head still
            // counts as present.
            if (count != chunk_count || seq < 1 || seq > count || chunks[seq - 1].data()) chunks_valid = false;
            else chunks[seq - 1] = payload.subspan(14);
        }
        pos += 2 + length;
    }
    // All or nothing: a missing, repeated or contradictory chunk leaves no profile instead of a
    // partial one. The slots put the chunks in sequence order, whatever their order in the file.
    if (chunk_count > 0 && chunks_valid && std::ranges::all_of(chunks, [](Bytes c) { return c.data() != nullptr; })) {
        std::vector<std::uint8_t> icc;
        for (Bytes c : chunks) icc.insert(icc.end(), c.begin(), c.end());
        out.icc = std::move(icc);
    }
    return out;
}

struct TjDestroy {
    void operator()(void* h) const { tjDestroy(h); }
};

// libjpeg reports damage it can decode past as a warning; only damage that leaves no holes in the
// pixels ("extraneous bytes" between segments, common in camera files) is accepted.
bool tolerable_warning(const char* text) { return std::strstr(text, "extraneous bytes") != nullptr; }

// The smallest DCT scale at which both sides still cover the fitted size.
tjscalingfactor choose_scale(int w, int h, std::optional<std::uint32_t> max_side) {
    tjscalingfactor best{1, 1};
    if (!max_side) return best;
    const auto [tw, th] = thumbnail_size(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), *max_side);
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        // TurboJPEG also lists factors that enlarge; they are of no use here.
        if (f.num > f.denom) continue;
        const int sw = TJSCALED(w, f), sh = TJSCALED(h, f);
        // Comparing with the best width so far makes the result independent of the list's order.
        // For a 4000 by 3000 picture with a fitted size of 1000 by 750, 1/4 covers it exactly,
        // while 1/8 gives 500 by 375 and is rejected.
        if (static_cast<std::uint32_t>(sw) >= tw && static_cast<std::uint32_t>(sh) >= th && sw < TJSCALED(w, best)) {
            best = f;
        }
    }
    return best;
}

// The header's size and colour space. A header read that meets tolerable damage before the first
// scan still has them: TurboJPEG reports the warning as a failure of the whole read.
bool read_header(void* tj, Bytes file, int& w, int& h, int& subsampling, int& colorspace) {
    if (tjDecompressHeader3(tj, file.data(), static_cast<unsigned long>(file.size()), &w, &h, &subsampling,
                            &colorspace) == 0)
        return true;
    return tjGetErrorCode(tj) == TJERR_WARNING && tolerable_warning(tjGetErrorStr2(tj));
}

}  // namespace

IccBytes jpeg_icc(Bytes file) { return read_markers(file).icc; }

std::optional<StillHeader> jpeg_header(Bytes file) {
    std::unique_ptr<void, TjDestroy> tj(tjInitDecompress());
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (!tj || !read_header(tj.get(), file, w, h, subsampling, colorspace) || w <= 0 || h <= 0) {
        return std::nullopt;
    }
    // The marker walk is separate from TurboJPEG's header read. The view is copied into the
    // result, which may then outlive the file's bytes.
    const Bytes exif = read_markers(file).exif;
    return StillHeader{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), exif_orientation(exif),
                       std::vector<std::uint8_t>(exif.begin(), exif.end()), 8};
}

std::expected<Decoded, CodecError> decode_jpeg(Bytes file, const DecodeHints& hints) {
    std::unique_ptr<void, TjDestroy> tj(tjInitDecompress());
    // Without a handle the error text can only be asked for with null.
    if (!tj) return std::unexpected(CodecError::image(tjGetErrorStr2(nullptr)));
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (!read_header(tj.get(), file, w, h, subsampling, colorspace)) {
        return std::unexpected(CodecError::image(tjGetErrorStr2(tj.get())));
    }
    if (w <= 0 || h <= 0) return std::unexpected(CodecError::image("JPEG picture without pixels"));
    if (auto ok = check_pixel_budget(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)); !ok) {
        return std::unexpected(ok.error());
    }

    // Comes after the budget check, so a refused picture never announces a size, and gives the
    // stored size, not the reduced one.
    hints.size_known(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    const tjscalingfactor scale = choose_scale(w, h, hints.max_side);
    const int sw = TJSCALED(w, scale), sh = TJSCALED(h, scale);
    const bool grey = colorspace == TJCS_GRAY;
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    // TurboJPEG turns YCCK into CMYK and YCbCr into RGB itself, so three output layouts cover the
    // colour spaces.
    const int pixel_format = grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
    const int channels = tjPixelSize[pixel_format];
    // A progressive colour file at full size: its scans decoded on several threads.
    std::optional<Buffer<std::uint8_t>> parallel;
    // The parallel decoder is asked only for unscaled colour that needs no CMYK step. When it
    // returns nothing, the ordinary decode below does the work.
    if (!grey && !cmyk && sw == w && sh == h)
        parallel = jpeg_scans::decode_rgb(file, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    Buffer<std::uint8_t> pixels = parallel ? std::move(*parallel) : Buffer<std::uint8_t>(std::size_t(sw) * sh * channels);
    // The pitch of 0 means rows without padding, as the buffer size assumes. TJFLAG_LIMITSCANS
    // makes an excessive number of progressive scans an error, since a small file could otherwise
    // take very long.
    if (!parallel && tjDecompress2(tj.get(), file.data(), static_cast<unsigned long>(file.size()), pixels.data(), sw, 0, sh,
                      pixel_format, TJFLAG_LIMITSCANS) != 0) {
        const char* text = tjGetErrorStr2(tj.get());
        // A tolerable warning falls through with the pixels kept; anything else discards them.
        if (tjGetErrorCode(tj.get()) == TJERR_FATAL || !tolerable_warning(text)) {
            return std::unexpected(CodecError::image(text));
        }
    }
    if (cmyk) {
        // Adobe CMYK JPEGs store inverted samples: R = (1 - C)(1 - K) becomes C' K'.
        Buffer<std::uint8_t> rgb(std::size_t(sw) * sh * 3);
        for (std::size_t i = 0; i < std::size_t(sw) * sh; ++i) {
            const unsigned k = pixels[i * 4 + 3];
            // Adding 127 rounds the division to nearest: C' = 200 and K' = 128 give (25600 + 127)
            // / 255 = 100.
            for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<std::uint8_t>((pixels[i * 4 + c] * k + 127) / 255);
        }
        pixels = std::move(rgb);
    }

    JpegMarkers markers = read_markers(file);
    Decoded out;
    // After the CMYK step channels is still 4 while the buffer holds 3 per pixel, hence the
    // override.
    out.image = SampleBuffer{static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh),
                             static_cast<std::uint8_t>(cmyk ? 3 : channels), std::move(pixels)};
    // The stored size goes along with the possibly smaller image, so the caller can tell that it
    // was reduced.
    out.source_width = static_cast<std::uint32_t>(w);
    out.source_height = static_cast<std::uint32_t>(h);
    out.icc = std::move(markers.icc);
    out.orientation = exif_orientation(markers.exif);
    return out;
}

}  // namespace vantorel::codecs
