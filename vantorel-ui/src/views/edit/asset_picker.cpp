#include "vantorel/ui/views/edit/asset_picker.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "vantorel/codecs/decode/open.hpp"

namespace vantorel::ui::views::asset_picker {

namespace {

constexpr std::array<std::string_view, 8> kPictureExtensions{"png", "jpg", "jpeg", "tif", "tiff", "webp", "heic", "psd"};

// A regular file (links followed) whose extension is one of the pictures'.
bool picture_file(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (ext.size() < 2) return false;
    ext.erase(0, 1);
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::ranges::find(kPictureExtensions, ext) == kPictureExtensions.end()) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void load_job(const std::string& path, const AssetSender& tx) {
    AssetMsg msg{path, std::nullopt};
    if (picture_file(path))
        if (auto thumb = codecs::load_thumbnail(path, kThumbnailSide)) msg.picture = std::move(*thumb);
    tx.send(std::move(msg));
}

}  // namespace vantorel::ui::views::asset_picker
