/*
 * Checks a picture's sides against the decode limit, tells whether a path belongs to a raw format,
 * and reads the first 64 bytes of a file.
 */
#include "vantorel/codecs/lib.hpp"

#include <fmt/format.h>

#include "decode/formats.hpp"
#include "file_io.hpp"

namespace vantorel::codecs {

std::expected<void, CodecError> check_pixel_budget(std::uint64_t width, std::uint64_t height) {
    // Both factors come from 32-bit fields at most, so the product cannot wrap.
    if (width > 0xFFFF'FFFFull || height > 0xFFFF'FFFFull || width * height > kDecodePixelBudget) {
        return std::unexpected(CodecError::unsupported(
            fmt::format("a picture of {} x {} pixels is larger than the decode limit of {} megapixels", width,
                        height, kDecodePixelBudget / 1'000'000)));
    }
    return {};
}

bool is_raw_path(const std::filesystem::path& path) {
    const FileFormat* format = format_of_path(path);
    return format && format->kind == FileKind::Raw;
}

std::expected<std::vector<std::uint8_t>, CodecError> read_head(const std::filesystem::path& path) {
    return read_file_prefix(path, 64);
}

}  // namespace vantorel::codecs
