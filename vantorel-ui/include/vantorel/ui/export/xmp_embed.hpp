#pragma once

// The photo's catalog metadata as an XMP packet, and its embedding into written files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/catalog/catalog.hpp"

namespace vantorel::ui {

// The packet wrapper around a fresh XMP document of the photo's catalog fields (rating, pick flag,
// colour label, title, caption, creator, copyright, keywords), as sidecars have it; none when the
// catalog cannot be read or has no such photo.
std::optional<std::string> xmp_packet_for_photo(catalog::Catalog& catalog, std::int64_t photo);

}  // namespace vantorel::ui

namespace vantorel::ui::xmp_embed {

using Bytes = std::vector<std::uint8_t>;

// Each gives the new file bytes, or none when the file is not of its kind or the packet does not fit.
std::optional<Bytes> embed_png(std::span<const std::uint8_t> file, std::span<const std::uint8_t> packet);
// A simple lossless WebP is first rewritten into the extended layout; a simple lossy one gives none.
std::optional<Bytes> embed_webp(std::span<const std::uint8_t> file, std::span<const std::uint8_t> packet);
std::optional<Bytes> embed_tiff(std::span<const std::uint8_t> file, std::span<const std::uint8_t> packet);

// Embeds the packet into the file through a temporary file beside it that replaces the file once
// complete. Without a packet, for a file of another kind, or when reading or writing fails the file
// stays as it was (a failed rewrite is logged as a warning).
void embed_into_file(const std::filesystem::path& path, const std::optional<std::string>& packet);

}  // namespace vantorel::ui::xmp_embed

namespace vantorel::ui::photo_meta {

// An APP1 XMP segment after the start-of-image marker (and after a leading APP0 segment).
std::optional<xmp_embed::Bytes> embed_jpeg_xmp(std::span<const std::uint8_t> file, std::span<const std::uint8_t> packet);

}  // namespace vantorel::ui::photo_meta
