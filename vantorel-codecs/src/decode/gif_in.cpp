/*
 * Decodes the first picture of an in-memory GIF to RGBA. giflib pulls its bytes through read_fn,
 * which advances the position in a shared GifSource; decode_gif later uses that position to see
 * how much data is left for the frame. The records must be read in file order: extensions up to
 * the image descriptor, then the rows. Sizes are checked before any pixel buffer is made, and the
 * colour table is applied only once all indices are in.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <gif_lib.h>

#include "decode/formats.hpp"
#include "vantorel/codecs/lib.hpp"

namespace vantorel::codecs {

namespace {

// The position never passes file.size(); the unsigned subtractions that compute the remaining
// bytes rely on it.
struct GifSource {
    Bytes file;
    std::size_t position = 0;
};

int read_fn(GifFileType* gif, GifByteType* out, int n) {
    auto* s = static_cast<GifSource*>(gif->UserData);
    // A negative request counts as zero, and one beyond the end is cut to what is left. giflib
    // takes a count shorter than it asked for as a read error, which is how a truncated file shows
    // up.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), s->file.size() - s->position);
    if (count == 0) return 0;
    std::memcpy(out, s->file.data() + s->position, count);
    s->position += count;
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType* g) const {
        // The close call wants somewhere to put an error; it is dropped because the decode's
        // result is settled by then.
        int error = 0;
        DGifCloseFile(g, &error);
    }
};

constexpr std::uint64_t kMaxLzwPixelsPerByte = 8 * 4096;

CodecError gif_error(int code) {
    // GifErrorString gives null for a code it does not know, hence the fallback text.
    const char* text = GifErrorString(code);
    return CodecError::image(text ? text : "GIF decoding failed");
}

}  // namespace

// The first frame, painted on the logical screen (transparent where the frame does not cover it).
std::expected<Decoded, CodecError> decode_gif(Bytes file, const DecodeHints&) {
    GifSource source{file, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_fn, &error));
    if (!gif) return std::unexpected(gif_error(error));
    GifFileType* g = gif.get();

    // Indices are bytes, 0 to 255, so -1 matches none and every pixel is painted.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(g, &type) == GIF_ERROR) return std::unexpected(gif_error(g->Error));
        if (type == TERMINATE_RECORD_TYPE) return std::unexpected(CodecError::image("GIF file without a picture"));
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return std::unexpected(gif_error(g->Error));
            // ext[0] is the block's length, bit 0 of ext[1] says that a transparent index is
            // given, and ext[4] is that index: the bytes 4, 1, 10, 0, 5 make index 5 transparent.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
            // The remaining sub-blocks must be read up to the terminator, where ext becomes null,
            // or the next record type would be read from the middle of the extension.
            while (ext) {
                if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return std::unexpected(gif_error(g->Error));
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(g) == GIF_ERROR) return std::unexpected(gif_error(g->Error));
        break;
    }

    const GifImageDesc& d = g->Image;
    // The frame's own colour table takes precedence over the file's global one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
    if (!map) return std::unexpected(CodecError::image("GIF picture without a colour table"));
    if (d.Width <= 0 || d.Height <= 0) return std::unexpected(CodecError::image("GIF picture without pixels"));
    std::uint64_t w = static_cast<std::uint64_t>(g->SWidth), h = static_cast<std::uint64_t>(g->SHeight);
    // With no usable screen size the canvas reaches as far as the frame does: left 10 and width 90
    // make it 100 wide.
    if (w == 0 || h == 0) {
        w = static_cast<std::uint64_t>(d.Left) + d.Width;
        h = static_cast<std::uint64_t>(d.Top) + d.Height;
    }
    if (auto ok = check_pixel_budget(w, h); !ok) return std::unexpected(ok.error());
    // The frame may be larger than the screen and gets a buffer of its own, so it has to fit the
    // budget as well.
    if (auto ok = check_pixel_budget(static_cast<std::uint64_t>(d.Width), static_cast<std::uint64_t>(d.Height)); !ok) {
        return std::unexpected(ok.error());
    }

    // An LZW code takes at least one bit and stands for at most 4096 pixels (the table's size), so
    // the bytes after the descriptor bound the pixels the frame can hold: a shorter file fails here,
    // before any picture-sized buffer.
    const std::uint64_t frame_pixels = static_cast<std::uint64_t>(d.Width) * static_cast<std::uint64_t>(d.Height);
    // For a 1000 by 1000 frame at least 31 bytes must remain: 30 * 32768 = 983040 is still short
    // of the million pixels.
    if (frame_pixels > (source.file.size() - source.position) * kMaxLzwPixelsPerByte)
        return std::unexpected(gif_error(D_GIF_ERR_EOF_TOO_SOON));

    // The frame's indices are read whole before the canvas is made, so a file that ends early
    // fails in memory proportional to what it held. Interlaced rows arrive in four passes: every
    // 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    const std::size_t frame_w = static_cast<std::size_t>(d.Width);
    Buffer<GifByteType> frame(static_cast<std::size_t>(frame_pixels));
    // Decodes the next row in the stream and stores it as row y. The LZW data is continuous, so
    // the calls must follow the stream's order, not the picture's.
    const auto read_row = [&](int y) { return DGifGetLine(g, frame.data() + frame_w * static_cast<std::size_t>(y), d.Width); };
    if (d.Interlace) {
        const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            // With ten rows the passes fill 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
            for (int y = starts[pass]; y < d.Height; y += steps[pass])
                if (read_row(y) == GIF_ERROR) return std::unexpected(gif_error(g->Error));
        }
    } else {
        for (int y = 0; y < d.Height; ++y)
            if (read_row(y) == GIF_ERROR) return std::unexpected(gif_error(g->Error));
    }

    Buffer<std::uint8_t> canvas(static_cast<std::size_t>(w * h * 4));
    std::fill(canvas.begin(), canvas.end(), std::uint8_t{0});
    for (int row = 0; row < d.Height; ++row) {
        const std::uint64_t y = static_cast<std::uint64_t>(d.Top) + row;
        // Rows only go down from here, so the first one below the canvas ends the painting;
        // columns off the right edge are skipped one by one.
        if (y >= h) break;
        const GifByteType* line = frame.data() + frame_w * static_cast<std::size_t>(row);
        for (int x = 0; x < d.Width; ++x) {
            const std::uint64_t cx = static_cast<std::uint64_t>(d.Left) + x;
            if (cx >= w || line[x] == transparent) continue;
            std::uint8_t* px = canvas.data() + (y * w + cx) * 4;
            // An index beyond the colour table keeps the zeroed colour and still turns opaque
            // below, so it shows as black.
            if (line[x] < map->ColorCount) {
                const GifColorType& c = map->Colors[line[x]];
                px[0] = c.Red;
                px[1] = c.Green;
                px[2] = c.Blue;
            }
            px[3] = 255;
        }
    }
    Decoded out;
    out.image = SampleBuffer{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4, std::move(canvas)};
    out.source_width = static_cast<std::uint32_t>(w);
    out.source_height = static_cast<std::uint32_t>(h);
    return out;
}

}  // namespace vantorel::codecs
