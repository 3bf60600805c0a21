#include "vantorel/codecs/lib.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "file_io.hpp"
#include "vantorel/contract/text.hpp"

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

namespace {

constexpr std::array<std::string_view, 13> kRawExtensions = {"arw", "cr2", "cr3", "nef", "nrw", "dng", "raf",
                                                             "orf", "rw2", "pef", "srw", "iiq", "3fr"};

}  // namespace

bool is_raw_path(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return false;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = ascii_lower(name.substr(dot + 1));
    // Only ASCII texts can match, so a non-UTF-8 extension is never raw.
    if (ext.size() != 3) return false;
    return std::ranges::find(kRawExtensions, ext) != kRawExtensions.end();
}

std::expected<std::vector<std::uint8_t>, CodecError> read_head(const std::filesystem::path& path) {
    return read_file_prefix(path, 64);
}

}  // namespace vantorel::codecs
