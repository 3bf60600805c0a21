#pragma once

// The asset picker of the tools that take a picture or a colour table, and the background loader
// behind its thumbnails and the layer pictures.

#include <string>

#include "vantorel/ui/views/masks/asset_cache.hpp"

namespace vantorel::ui::views::asset_picker {

// The longer side of the thumbnails the loader makes.
inline constexpr std::uint32_t kThumbnailSide = 160;

// The body of one load of the layer picture cache: a thumbnail of the file fitting 160 px, sent
// with the path (none when it cannot be decoded). Only a regular file with a picture extension
// is opened, so that a FIFO or device named in a recipe never blocks a loader.
void load_job(const std::string& path, const AssetSender& tx);

}  // namespace vantorel::ui::views::asset_picker
