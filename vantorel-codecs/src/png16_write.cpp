/*
 * Writes 16-bit RGBA samples to a PNG file through libpng. save_rgba16 checks its input, writes to
 * a temporary file beside the target and renames it over the target once libpng, the flush and the
 * close have succeeded. libpng reports errors through error_fn, which stores the text in the
 * shared WriteState and jumps back into write_png.
 */
#include "png16_write.hpp"

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

namespace vantorel::codecs {

namespace {

struct WriteState {
    std::FILE* file = nullptr;
    char error[256] = {};
};

void error_fn(png_structp png, png_const_charp message) {
    auto* s = static_cast<WriteState*>(png_get_error_ptr(png));
    std::snprintf(s->error, sizeof s->error, "%s", message);
    // libpng requires an error handler not to return, so control goes back to the setjmp in
    // write_png.
    png_longjmp(png, 1);
}

void warning_fn(png_structp, png_const_charp) {}

// The libpng calls; no C++ object lives in this frame across the setjmp.
bool write_png(png_structp png, png_infop info, WriteState& s, std::uint32_t w, std::uint32_t h, png_bytepp rows) {
    // The first pass gets 0 and goes on; a jump from error_fn lands here with 1 and becomes false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, s.file);
    png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Set after png_write_info because libpng ignores the swap until the header has given it a bit
    // depth of 16.
    png_set_swap(png);  // PNG samples are big-endian
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

bool has_png_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return ext == ".png";
}

}  // namespace

std::expected<void, CodecError> make_parent_folder(const std::filesystem::path& path) {
    const auto folder = path.parent_path();
    if (folder.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(CodecError::io(ec));
    return {};
}

std::expected<void, CodecError> save_rgba16(const std::filesystem::path& path, std::uint32_t width,
                                            std::uint32_t height, std::span<const std::uint16_t> samples) {
    if (!has_png_extension(path)) {
        return std::unexpected(CodecError::image("no encoder of 16-bit RGBA pictures for the extension of " +
                                                 path.filename().string()));
    }
    // A 2 by 3 picture needs exactly 24 samples; the row pointers below rely on this count.
    if (width == 0 || height == 0 || samples.size() != std::size_t{width} * height * 4) {
        return std::unexpected(CodecError::image("16-bit RGBA picture with a wrong sample count"));
    }
    const auto temporary = path.parent_path() / (path.filename().string() + ".tmp-" + std::to_string(::getpid()));
    WriteState s;
    s.file = std::fopen(temporary.c_str(), "wbx");
    if (!s.file) return std::unexpected(CodecError::image(std::generic_category().message(errno)));
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // libpng takes non-const rows but swaps bytes in its own row buffer, so the caller's
        // samples stay unchanged.
        rows[y] = reinterpret_cast<png_bytep>(const_cast<std::uint16_t*>(samples.data() + std::size_t{y} * width * 4));
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, error_fn, warning_fn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info && write_png(png, info, s, width, height, rows.data());
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // The call stands before "&& ok" so that the file is flushed and closed even after a failed
    // write.
    ok = std::fflush(s.file) == 0 && ok;
    ok = std::fclose(s.file) == 0 && ok;
    std::error_code ec;
    // Both names share a folder, so the rename stays on one file system and readers of the target
    // don't see a half-written picture.
    if (ok) std::filesystem::rename(temporary, path, ec);
    if (!ok || ec) {
        std::filesystem::remove(temporary, ec);
        return std::unexpected(CodecError::image(s.error[0] ? s.error : "the PNG file could not be written"));
    }
    return {};
}

}  // namespace vantorel::codecs
