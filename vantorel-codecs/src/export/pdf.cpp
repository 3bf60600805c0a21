/*
 * Arranges pictures in a grid on fixed-size pages and writes them as a PDF, each one as a JPEG
 * stream with an optional caption, border and crop marks. The public writers all end in
 * write_pages, which asks a callback for one encoded picture at a time, writes it out at once and
 * gathers the drawing operators until the page is full. Objects are numbered in the order they are
 * written, so that order must agree with the page numbers listed ahead in the page tree. PdfFile
 * keeps the byte offsets for the closing table, and the output is committed after that table is
 * written.
 */
#include "vantorel/codecs/export/pdf.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "encode/jpeg_write.hpp"
#include "output_file.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::codecs::pdf {
namespace {

constexpr float kCaptionStrip = 14.173229f;  // 5 mm
// Lengths are in PDF points, 72 to the inch, so a millimetre is 72 / 25.4. It is also the distance
// kept between a picture and its crop marks, and above a caption.
constexpr float kMillimetre = 2.8346457f;
constexpr float kCropMark = 8.503937f;  // 3 mm
constexpr int kJpegQuality = 92;

// The cell sizes shared by all pages. columns and rows are at least 1, so dividing by them or by
// their product is defined; area_height is the part of a cell left for the picture once the
// caption strip is taken off.
struct Grid {
    std::uint64_t columns, rows;
    float cap, cell_width, area_height;
};

Grid grid_of(const PdfPageLayout& l) {
    Grid g{};
    g.columns = std::max<std::uint64_t>(l.columns, 1);
    g.rows = std::max<std::uint64_t>(l.rows, 1);
    g.cap = l.captions ? kCaptionStrip : 0.0f;
    g.cell_width = std::max((l.page_width - 2 * l.margin - float(g.columns - 1) * l.gap) / float(g.columns), 1.0f);
    const float cell_height = (l.page_height - 2 * l.margin - float(g.rows - 1) * l.gap) / float(g.rows);
    g.area_height = std::max(std::max(cell_height, 1.0f) - g.cap, 1.0f);
    return g;
}

// Fits a picture of the given width-to-height ratio into its cell without cropping, and centres
// it. In an area of 255.5 by 234.49, a ratio of 1.5 gives 255.5 by 170.33, set 32.08 below the top
// of the area. Tops are measured down from the upper page edge. A ratio that is not a positive
// finite number counts as square.
PrintCell place(const PdfPageLayout& l, const Grid& g, std::uint64_t index, float ratio) {
    const float q = std::isfinite(ratio) && ratio > 0 ? ratio : 1.0f;
    // `index` runs over the whole job; the position repeats on each page.
    const std::uint64_t k = index % (g.columns * g.rows);
    const float column = float(k % g.columns), row = float(k / g.columns);
    PrintCell c;
    c.index = index;
    c.image_width = std::min(g.cell_width, q * g.area_height);
    c.image_height = std::min(g.area_height, g.cell_width / q);
    const float left = column * (g.cell_width + l.gap) + l.margin;
    c.image_x = left + (g.cell_width - c.image_width) / 2;
    const float top = row * (g.cap + g.area_height + l.gap) + l.margin;
    c.image_top = top + (g.area_height - c.image_height) / 2;
    c.caption_x = left;
    // Hangs from the bottom of the area, not of the picture, so captions in a row line up whatever
    // the pictures' shapes.
    c.caption_top = top + g.area_height + kMillimetre;
    c.caption_width = g.cell_width;
    return c;
}

// Fixed notation, because PDF numbers do not allow an exponent.
std::string real(float v) { return fmt::format("{:.2f}", v); }

// The caption as a PDF literal string's content and its character count; characters outside
// printable ASCII and Latin-1 are dropped.
std::pair<std::string, std::size_t> escape_caption(std::string_view text) {
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, n] = utf8_decode_at(text, i);
        i += n;
        // A bare parenthesis or backslash could end the string early or change what follows. The
        // Latin-1 characters go out as octal codes, which the font's WinAnsiEncoding maps to the
        // same characters: é, 0xE9, becomes \351.
        if (c == '(' || c == ')' || c == '\\') out += '\\', out += char(c);
        else if (c >= 0x20 && c <= 0x7E) out += char(c);
        else if (c >= 0xA0 && c <= 0xFF) out += fmt::format("\\{:03o}", unsigned(c));
        else continue;
        // Counts characters, not bytes written: \351 is one. The caption's centring relies on
        // that.
        ++kept;
    }
    return {out, kept};
}

// Adds one cell's drawing to the page's content stream. `k` is the position on the page and must
// match the /Im name write_pages lists in the page's resources.
void append_cell_operators(std::string& content, const PdfPageLayout& l, const PrintCell& c, std::uint64_t k,
                           std::string_view caption) {
    const float ph = l.page_height;
    // PDF measures up from the lower page edge, so the picture's corner is the page height less
    // its top and its height.
    const float y = ph - c.image_top - c.image_height;
    // An image is painted into a unit square, which cm stretches and moves into place; q and Q
    // keep that transform from reaching the operators after it.
    content += "q " + real(c.image_width) + " 0 0 " + real(c.image_height) + " " + real(c.image_x) + " " + real(y) +
               " cm /Im" + std::to_string(k) + " Do Q\n";
    if (l.border)
        content += "0 G 0.57 w " + real(c.image_x) + " " + real(y) + " " + real(c.image_width) + " " +
                   real(c.image_height) + " re S\n";
    if (l.crop_marks) {
        const float L = c.image_x, R = c.image_x + c.image_width, T = c.image_top, B = c.image_top + c.image_height;
        const float g = kMillimetre, s = kCropMark;
        // Two strokes at each corner, each starting a millimetre off the picture and running 3 mm
        // outwards: for a left edge at 100, from 88.66 to 97.17. The y values are still measured
        // from the top here and are flipped as they are written.
        const float pieces[8][4] = {{L - g - s, T, L - g, T}, {L - g - s, B, L - g, B}, {R + g, T, R + g + s, T},
                                    {R + g, B, R + g + s, B}, {L, T - g - s, L, T - g}, {R, T - g - s, R, T - g},
                                    {L, B + g, L, B + g + s}, {R, B + g, R, B + g + s}};
        content += "0 G 0.3 w ";
        for (const auto& p : pieces)
            content += real(p[0]) + " " + real(ph - p[1]) + " m " + real(p[2]) + " " + real(ph - p[3]) + " l ";
        // One stroke operator paints all eight lines gathered in the path.
        content += "S\n";
    }
    if (l.captions) {
        const auto [escaped, n] = escape_caption(caption);
        // Estimates the width at 4 points a character, half the font size: 30 characters in a cell
        // 250 wide start 65 in. A caption estimated wider than the cell starts at its left edge.
        const float x = c.caption_x + std::max((c.caption_width - 4.0f * float(n)) / 2, 0.0f);
        // Text is set on its baseline, so the 8 points of the font size are taken off to put the
        // letters below caption_top.
        const float baseline = ph - c.caption_top - 8;
        content += "BT /F1 8 Tf 0.13 0.13 0.13 rg " + real(x) + " " + real(baseline) + " Td (" + escaped + ") Tj ET\n";
    }
}

// Objects written as they are made, their offsets noted for the cross-reference table.
class PdfFile {
public:
    // The bytes above 127 in the second line mark the file as binary for tools that would
    // otherwise treat it as text.
    explicit PdfFile(OutputFile& out) : out_(out) { put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"); }

    // Returns the new object's number, which is its place in offsets_ counted from 1. The offset
    // is noted before the object's first byte, where the cross-reference table must point.
    std::uint64_t object(std::string_view head, std::span<const std::uint8_t> body = {}, std::string_view tail = {}) {
        offsets_.push_back(at_);
        put(std::to_string(offsets_.size()) + " 0 obj\n");
        put(head);
        put(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        put(tail);
        put("\nendobj\n");
        return offsets_.size();
    }

    // Must come after the last object. The table has one entry more than there are objects, for
    // the free entry 0, and each entry has to be exactly 20 bytes, which is why a space stands
    // before the newline. /Root names object 1, so the catalogue has to be written first.
    void finish() {
        const std::uint64_t xref = at_;
        std::string t = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
        for (const std::uint64_t o : offsets_) t += fmt::format("{:010d} 00000 n \n", o);
        t += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
        put(t);
    }

private:
    // Everything written passes through here, so at_ stays equal to the number of bytes sent;
    // writing to out_ directly would shift the offsets.
    void put(std::string_view s) {
        out_.write(s.data(), s.size());
        at_ += s.size();
    }

    OutputFile& out_;
    std::uint64_t at_ = 0;
    std::vector<std::uint64_t> offsets_;
};

}  // namespace

// Gives the placement of each picture without writing anything, through the same grid_of and place
// as the PDF, so both agree when the ratios do. Pictures without a ratio are taken as square, and
// a count of 0 gives no pages.
std::vector<std::vector<PrintCell>> cell_rects(const PdfPageLayout& layout, const std::vector<float>& ratios,
                                               std::uint64_t count) {
    std::vector<std::vector<PrintCell>> pages;
    const Grid g = grid_of(layout);
    const std::uint64_t per_page = g.columns * g.rows;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i % per_page == 0) pages.emplace_back();
        pages.back().push_back(place(layout, g, i, i < ratios.size() ? ratios[i] : 1.0f));
    }
    return pages;
}

// The pixels needed along the longer side of the picture area at the layout's dpi: 360 points at
// 300 dpi are 1500. The result is held between 64 and 8192, with 64 for a value that is not
// finite.
std::uint32_t print_long_side(const PdfPageLayout& layout) {
    const Grid g = grid_of(layout);
    const float cell_height = (layout.page_height - 2 * layout.margin - float(g.rows - 1) * layout.gap) / float(g.rows);
    const float area = std::max(cell_height, 1.0f) - g.cap;
    const double side = std::round(double(std::max(g.cell_width, area)) / 72.0 * double(layout.dpi));
    return static_cast<std::uint32_t>(std::clamp(std::isfinite(side) ? side : 64.0, 64.0, 8192.0));
}

PrintImage print_image(const Picture& picture, std::string caption, const PdfPageLayout& layout) {
    const Picture fitted = picture.fit_within(print_long_side(layout));
    return {std::move(caption), fitted.to_rgba8(), fitted.width, fitted.height};
}

namespace {

// The encoded picture at an index: one the caller holds, or one made into `made`.
using NextEncoded =
    std::function<std::expected<const EncodedPrintImage*, CodecError>(std::uint64_t index, EncodedPrintImage& made)>;

// The file of `count` pictures, each asked for encoded in order as its page is written.
std::expected<void, CodecError> write_pages(const std::filesystem::path& path, std::uint64_t count,
                                              const PdfPageLayout& layout, const NextEncoded& next) {
    // Checked before the directory or the file is created.
    if (count == 0) return std::unexpected(CodecError::unsupported("no images for PDF print"));
    const Grid g = grid_of(layout);
    const std::uint64_t per_page = g.columns * g.rows;
    // Rounds up: 7 pictures at 6 a page need 2 pages.
    const std::uint64_t pages = (count + per_page - 1) / per_page;

    std::error_code ignored;
    // An error here is dropped; creating the file is the step that is checked.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    auto out = OutputFile::create(path);
    if (!out) return std::unexpected(out.error());
    PdfFile pdf(*out);

    // Page objects follow their pictures and content stream, so their numbers are known ahead.
    std::string kids;
    // Objects 1 to 3 are the catalogue, the page tree and the font. Each page then takes one
    // object per picture, one for its content and one for itself, which comes last. With 7
    // pictures at 6 a page, the page objects are 11 and 14. Adding or moving an object below means
    // changing this count.
    std::uint64_t number = 3;
    for (std::uint64_t p = 0; p < pages; ++p) {
        number += std::min(per_page, count - p * per_page) + 2;
        kids += std::to_string(number) + " 0 R ";
    }
    // These three calls must stay in this order, as the text of other objects names them by the
    // numbers 1, 2 and 3.
    pdf.object("<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>");
    pdf.object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");

    // Left open inside the /XObject dictionary; each page adds its own image names and then closes
    // it.
    const std::string page_head = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + real(layout.page_width) + " " +
                                  real(layout.page_height) + "] /Resources << /Font << /F1 3 0 R >> /XObject << ";
    for (std::uint64_t p = 0; p < pages; ++p) {
        std::string content, resources;
        for (std::uint64_t k = 0; k < per_page && p * per_page + k < count; ++k) {
            const std::uint64_t i = p * per_page + k;
            // Holds the picture when the callback makes one, so the pointer it returns stays good
            // until the end of this pass of the loop.
            EncodedPrintImage made;
            auto next_image = next(i, made);
            // The first failure ends the job before the closing table and the commit.
            if (!next_image) return std::unexpected(next_image.error());
            const EncodedPrintImage* image = *next_image;
            const float ratio = float(image->width) / float(std::max<std::uint32_t>(image->height, 1));
            // The JPEG goes straight to the output, so what is kept for the page is its text
            // operators and the list of names.
            const std::uint64_t n = pdf.object("<< /Type /XObject /Subtype /Image /Width " +
                                                   std::to_string(image->width) + " /Height " +
                                                   std::to_string(image->height) +
                                                   " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                                                   std::to_string(image->jpeg.size()) + " >>\nstream\n",
                                               image->jpeg, "\nendstream");
            resources += "/Im" + std::to_string(k) + " " + std::to_string(n) + " 0 R ";
            append_cell_operators(content, layout, place(layout, g, i, ratio), k, image->caption);
        }
        // /Length covers `content` alone. Its last operator ends in a newline, so endstream starts
        // on a line of its own.
        const std::uint64_t s = pdf.object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                           "endstream");
        pdf.object(page_head + resources + ">> >> /Contents " + std::to_string(s) + " 0 R >>");
    }
    pdf.finish();
    // Comes after finish(), since the table it writes is part of the file being committed.
    return out->commit();
}

}  // namespace

// The buffer must hold 4 bytes a pixel. A shorter one is an error; bytes past the needed size are
// ignored.
std::expected<EncodedPrintImage, CodecError> encode_print_image(const PrintImage& image) {
    const std::size_t need = std::size_t{image.width} * image.height * 4;
    if (image.rgba.size() < need) return std::unexpected(CodecError::image("invalid image dimensions"));
    auto jpeg = jpeg_out::rgba8_bytes(image.width, image.height, std::span(image.rgba).first(need), kJpegQuality);
    if (!jpeg) return std::unexpected(CodecError::image(jpeg.error()));
    return EncodedPrintImage{image.caption, std::move(*jpeg), image.width, image.height};
}

namespace {

// Each picture of `at` encoded as its page is written.
template <class At>
std::expected<void, CodecError> write_encoding(const std::filesystem::path& path, std::uint64_t count,
                                               const PdfPageLayout& layout, const At& at) {
    return write_pages(path, count, layout,
                         [&](std::uint64_t i, EncodedPrintImage& made) -> std::expected<const EncodedPrintImage*, CodecError> {
                             auto image = at(i);
                             if (!image) return std::unexpected(image.error());
                             auto encoded = encode_print_image(**image);
                             if (!encoded) return std::unexpected(encoded.error());
                             // `made` belongs to write_pages, so the encoded bytes outlive this
                             // call while `image` and `encoded` end with it.
                             made = std::move(*encoded);
                             return &made;
                         });
}

}  // namespace

// Asks `next` for each picture once, from index 0 up, and stops at the first error. One unencoded
// picture is held at a time, which keeps memory from growing with the count.
std::expected<void, CodecError> write_print_pdf_streamed(const std::filesystem::path& path, std::uint64_t count,
                                                         const PdfPageLayout& layout, const NextImage& next) {
    // Lives outside the callback because write_encoding reads the picture through the returned
    // pointer after the callback has ended.
    std::optional<PrintImage> held;
    return write_encoding(path, count, layout, [&](std::uint64_t i) -> std::expected<const PrintImage*, CodecError> {
        held.reset();  // the picture before is encoded: it goes before the next is made
        auto image = next(i);
        if (!image) return std::unexpected(image.error());
        held = std::move(*image);
        return &*held;
    });
}

// The callback hands out pointers into `images`, so the vector must not change until the call
// returns.
std::expected<void, CodecError> write_print_pdf(const std::filesystem::path& path, const std::vector<PrintImage>& images,
                                                const PdfPageLayout& layout) {
    return write_encoding(path, images.size(), layout,
                          [&](std::uint64_t i) -> std::expected<const PrintImage*, CodecError> { return &images[i]; });
}

// Writes JPEG data made earlier as it stands, so `made` goes unused. The stored width and height
// go into the image's dictionary and set its shape on the page, so they have to match the data.
std::expected<void, CodecError> write_encoded_print_pdf(const std::filesystem::path& path,
                                                        const std::vector<EncodedPrintImage>& images,
                                                        const PdfPageLayout& layout) {
    return write_pages(path, images.size(), layout,
                         [&](std::uint64_t i, EncodedPrintImage&) -> std::expected<const EncodedPrintImage*, CodecError> {
                             return &images[i];
                         });
}

// Each picture is fitted to its cell's print size when its turn comes, so the reduced copies do
// not pile up.
std::expected<void, CodecError> print_files(const std::filesystem::path& path, const std::vector<PrintItem>& items,
                                            const PdfPageLayout& layout) {
    return write_print_pdf_streamed(path, items.size(), layout, [&](std::uint64_t i) -> std::expected<PrintImage, CodecError> {
        return print_image(items[i].picture, items[i].caption, layout);
    });
}

}  // namespace vantorel::codecs::pdf
