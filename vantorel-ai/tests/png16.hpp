/*
 * Decodes a whole PNG into one row-major vector of 16-bit samples and keeps the header fields
 * beside it, so a test can check the format as well as the values. A file that cannot be opened
 * gives nullopt.
 */
#pragma once

// Reads the 16-bit RGBA PNG files the AI tools write, sample by sample, with libpng.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

struct Png16 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int color_type = 0;
    // This count holds for 16-bit RGBA; in general it is half the decoded byte count.
    std::vector<std::uint16_t> samples;  // width * height * 4
};

inline std::optional<Png16> read_png16(const std::filesystem::path& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Png16 out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return std::nullopt;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    out.color_type = png_get_color_type(png, info);
    // PNG stores 16-bit samples high byte first. Swapping puts the low byte first, which the
    // joining loop below relies on: bytes 0x34, 0x12 become 0x1234 on any host.
    if (out.bit_depth == 16) png_set_swap(png);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    std::vector<std::uint8_t> rows(row_bytes * out.height);
    std::vector<png_bytep> pointers(out.height);
    // libpng wants one pointer per row; all of them point into the single buffer.
    for (std::uint32_t y = 0; y < out.height; ++y) pointers[y] = rows.data() + y * row_bytes;
    png_read_image(png, pointers.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    out.samples.resize(rows.size() / 2);
    for (std::size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = static_cast<std::uint16_t>(rows[2 * i] | (rows[2 * i + 1] << 8));
    return out;
}
