#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vantorel/codecs/error.hpp"
#include "vantorel/codecs/picture.hpp"

// Contact sheets as PDF 1.4: pages of equal cells, one JPEG image object per picture.
namespace vantorel::codecs::pdf {

struct PdfPageLayout {
    std::uint64_t columns = 1;  // 0 counts as 1
    std::uint64_t rows = 1;     // 0 counts as 1
    float page_width = 612;     // points
    float page_height = 792;
    float margin = 36;
    float gap = 14;
    float dpi = 300;  // used by print_files only
    bool captions = false;
    bool border = false;
    bool crop_marks = false;
};

struct PrintItem {
    std::string caption;
    const Picture& picture;
};

// 8-bit RGBA samples, row-major.
struct PrintImage {
    std::string caption;
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A picture as the writer embeds it: its baseline JPEG bytes (8-bit sRGB, alpha dropped) with its
// size. A long print keeps these instead of the pixels until its PDF is written.
struct EncodedPrintImage {
    std::string caption;
    std::vector<std::uint8_t> jpeg;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The picture's JPEG as write_print_pdf embeds it; image "invalid image dimensions" when it holds
// fewer samples than its size needs.
std::expected<EncodedPrintImage, CodecError> encode_print_image(const PrintImage& image);

// One placed picture, in points with y from the page top.
struct PrintCell {
    std::uint64_t index = 0;
    float image_x = 0, image_top = 0, image_width = 0, image_height = 0;
    float caption_x = 0, caption_top = 0, caption_width = 0;

    bool operator==(const PrintCell&) const = default;
};

// The pages of `count` pictures of the given width-to-height ratios.
std::vector<std::vector<PrintCell>> cell_rects(const PdfPageLayout& layout, const std::vector<float>& ratios,
                                               std::uint64_t count);

// Unsupported "no images for PDF print" for an empty list; the file appears only when complete.
std::expected<void, CodecError> write_print_pdf(const std::filesystem::path& path, const std::vector<PrintImage>& images,
                                                const PdfPageLayout& layout);

// The same file write_print_pdf makes of the pictures these were encoded from.
std::expected<void, CodecError> write_encoded_print_pdf(const std::filesystem::path& path,
                                                        const std::vector<EncodedPrintImage>& images,
                                                        const PdfPageLayout& layout);

// Each picture fitted to its cell's pixel size at the layout's dpi, then written.
std::expected<void, CodecError> print_files(const std::filesystem::path& path, const std::vector<PrintItem>& items,
                                            const PdfPageLayout& layout);

// The long side in pixels of a picture in one cell at the layout's dpi (64..8192).
std::uint32_t print_long_side(const PdfPageLayout& layout);

// A picture as print_files embeds it: fitted within print_long_side, 8-bit sRGB.
PrintImage print_image(const Picture& picture, std::string caption, const PdfPageLayout& layout);

// The writer fed one picture at a time: `next(i)` is called once for each i from 0 to count - 1,
// in order, and its image is encoded before the next is asked for; its first error ends the call
// and leaves no file.
using NextImage = std::function<std::expected<PrintImage, CodecError>(std::uint64_t index)>;
std::expected<void, CodecError> write_print_pdf_streamed(const std::filesystem::path& path, std::uint64_t count,
                                                         const PdfPageLayout& layout, const NextImage& next);

}  // namespace vantorel::codecs::pdf
